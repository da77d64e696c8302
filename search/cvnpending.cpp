// Search methods and outputs that this build does not provide yet: each
// ends the run with a one-line error instead of a wrong answer.
#include <cstdlib>
#include <iostream>

#include "search/cvnsolver.h"

void unavailable(const char* what)
{
    std::cerr << "Error: " << what << " is not available in this version." << std::endl;
    exit(EXIT_FAILURE);
}

Cost Solver::narycsp(std::string, std::vector<Value>&)
{
    unavailable("local search");
}

bool Solver::solve_symmax2sat(int, int, int*, int*, double*, int*)
{
    unavailable("the Max-2SAT entry");
}
