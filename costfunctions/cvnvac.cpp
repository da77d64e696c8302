// Virtual arc consistency is not part of the program yet; a problem asked
// for it stops at its creation, so no extension ever exists.
#include "costfunctions/cvnvac.h"

#include <cstdlib>
#include <iostream>

[[noreturn]] static void vacNotAvailable()
{
    std::cerr << "Virtual arc consistency is not available" << std::endl;
    std::exit(1);
}

VACExtension::~VACExtension() { vacNotAvailable(); }
void VACExtension::minsumDiffusion() { vacNotAvailable(); }
void VACExtension::printStat(bool) { vacNotAvailable(); }
