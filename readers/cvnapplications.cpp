#include "readers/cvnapplications.h"

#include <iostream>
#include <memory>

#include "core/cvntypes.h"
#include "readers/cvnhaplotype.h"
#include "readers/cvnpedigree.h"

// Lives until the process ends, as the options that point at it; a later
// run in the same process replaces it.
bool createPedigreeApplication()
{
    static std::unique_ptr<Pedigree> made;
    made = std::make_unique<Pedigree>();
    Corvane::pedigree = made.get();
    return true;
}

bool createHaplotypeApplication()
{
    static std::unique_ptr<Haplotype> made;
    made = std::make_unique<Haplotype>();
    Corvane::haplotype = made.get();
    return true;
}
