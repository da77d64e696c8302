#include "readers/cvnapplications.h"

#include <iostream>

// The pedigree and haplotype readers do not exist yet.
bool createPedigreeApplication()
{
    std::cerr << "pedigree files are not supported yet" << std::endl;
    return false;
}

bool createHaplotypeApplication()
{
    std::cerr << "pedigree files are not supported yet" << std::endl;
    return false;
}
