// The propagated global cost functions are not part of the program yet;
// none can be posted, so the propagation loop never reaches these.
#include "globals/cvnglobalconstr.h"

#include <cstdlib>
#include <iostream>

[[noreturn]] static void globalCostFunctionsNotAvailable()
{
    std::cerr << "Global cost functions are not available" << std::endl;
    std::exit(1);
}

void GlobalConstraint::init() { globalCostFunctionsNotAvailable(); }
void GlobalConstraint::end() {}
void GlobalConstraint::read(std::istream&) { globalCostFunctionsNotAvailable(); }
