// Search methods and outputs that this build does not provide yet: each
// ends the run with a one-line error instead of a wrong answer.
#include <cstdlib>
#include <iostream>

#include "search/cvnsolver.h"

void unavailable(const char* what)
{
    stop(stopText("Error: ", what, " is not available in this version."));
}

