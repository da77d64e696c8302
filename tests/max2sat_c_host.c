/* A host program written in C: it reaches the solver through the header
 * alone, passing every argument by address. */
#include "search/cvnmax2sat.h"

int solveFromCHost(int n, int m, int* posx, int* posy, double* cost, int* sol)
{
    return solvesymmax2sat_(&n, &m, posx, posy, cost, sol);
}
