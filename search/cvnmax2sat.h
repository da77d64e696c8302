/* Symmetric Max-2SAT for host programs: n Boolean variables (1 to n) and m
 * weighted terms on pairs of them (posx[k], posy[k]; equal for a term on one
 * variable). A term of positive weight costs twice its weight when its two
 * variables differ (on one variable: its weight when it is false), one of
 * negative weight when they agree (when it is true). On success sol[i] is 1 or -1 for
 * variable i + 1 and the result is 1; otherwise 0, sol untouched. */
#ifndef CVN_MAX2SAT_H
#define CVN_MAX2SAT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Every argument by address, for Fortran callers. */
int solvesymmax2sat_(int* n, int* m, int* posx, int* posy, double* cost, int* sol);

#ifdef __cplusplus
}

int solveSymMax2SAT(int n, int m, int* posx, int* posy, double* cost, int* sol);
#endif

#endif
