// Virtual arc consistency is not part of the program yet; a problem asked
// for it stops at its creation, so no extension ever exists.
#include "costfunctions/cvnvac.h"

#include <cstdlib>
#include <iostream>

VACExtension::~VACExtension()
{
    std::cerr << "Virtual arc consistency is not available" << std::endl;
    std::exit(1);
}
