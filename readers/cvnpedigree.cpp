// The pedigree application saves itself only once its reader exists; until
// then no pedigree object is ever made.
#include "readers/cvnpedigree.h"

#include <cstdlib>
#include <iostream>

void Pedigree::save(const char*, WCSP*, bool, bool)
{
    std::cerr << "Pedigree files are not available" << std::endl;
    std::exit(1);
}
