// Symmetric Max-2SAT given as arrays: Boolean variables, pair tables scaled
// into costs, solved by Russian doll search on a path of clusters.
#include "search/cvnmax2sat.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "search/cvnsolver.h"

// The arrays come from outside: anything the problem cannot be built from
// is refused with one line, the host going on.
static bool refuse(const char* why)
{
    std::cerr << "Error: symmetric Max-2SAT input refused: " << why << "." << std::endl;
    return false;
}

static bool acceptable(WeightedCSP* wcsp, int n, int m, int* posx, int* posy, double* cost, int* sol)
{
    if (n < 0 || m < 0)
        return refuse("negative number of variables or terms");
    if ((m > 0 && (!posx || !posy || !cost)) || (n > 0 && !sol))
        return refuse("missing array");
    if (wcsp->numberOfVariables() > 0)
        return refuse("the solver already holds a problem");
    for (int k = 0; k < m; k++) {
        if (posx[k] < 1 || posx[k] > n || posy[k] < 1 || posy[k] > n)
            return refuse(("term " + std::to_string(k + 1) + " has a variable outside 1.." + std::to_string(n)).c_str());
        if (!std::isfinite(cost[k]))
            return refuse(("term " + std::to_string(k + 1) + " has a weight that is not finite").c_str());
    }
    return true;
}

bool Solver::solve_symmax2sat(int n, int m, int* posx, int* posy, double* cost, int* sol)
{
    if (!acceptable(wcsp, n, m, posx, posy, cost, sol))
        return false;
    if (n == 0)
        return true;
    if (m == 0) {
        // Without terms every assignment is optimal.
        for (int i = 0; i < n; i++)
            sol[i] = 1;
        return true;
    }
    Corvane::setvalue = nullptr;
    for (int i = 0; i < n; i++)
        wcsp->makeEnumeratedVariable(std::to_string(i), 0, 1);
    std::vector<Cost> c0(n, MIN_COST), c1(n, MIN_COST);
    Double sum = 0;
    for (int k = 0; k < m; k++)
        sum += (Double)(2.0 * std::fabs(cost[k]));
    // All weights 0: every assignment costs 0.
    const Double scale = (sum > 0) ? (Double)MAX_COST / sum / 3 : 0;
    for (int k = 0; k < m; k++) {
        const int x = posx[k] - 1, y = posy[k] - 1;
        const Double w = cost[k];
        if (x == y) {
            if (w > 0)
                c1[x] += (Cost)(w * scale);
            else
                c0[x] += (Cost)(-w * scale);
            continue;
        }
        std::vector<Cost> table(4, MIN_COST);
        if (w > 0)
            table[1] = table[2] = (Cost)(2 * scale * w);
        else
            table[0] = table[3] = (Cost)(-2 * scale * w);
        wcsp->postBinaryConstraint(x, y, table);
    }
    wcsp->sortConstraints();
    for (int i = 0; i < n; i++)
        if (c0[i] > MIN_COST || c1[i] > MIN_COST) {
            std::vector<Cost> unary { c0[i], c1[i] };
            wcsp->postUnary(i, unary);
        }
    wcsp->histogram();
    if (Corvane::verbose >= 0)
        std::cout << "Read " << n << " variables, with " << 2 << " values at most, and " << m << " cost functions." << std::endl;
    Corvane::btdMode = 3;
    Corvane::minProperVarSize = 4;
    Corvane::elimDegree_preprocessing = 12;
    bool found = solve();
    if (found) {
        const std::vector<Value>& solution = *wcsp->getSolution();
        for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++)
            sol[i] = (solution[i] == 0) ? 1 : -1;
    }
    return found;
}

int solveSymMax2SAT(int n, int m, int* posx, int* posy, double* cost, int* sol)
{
    // A C or Fortran host cannot set the options itself: every option the
    // search reads starts from its default here.
    cvninit();
    Corvane::verbose = -1;
    Solver solver(16, MAX_COST);
    Corvane::startCpuTime = cpuTime();
    return solver.solve_symmax2sat(n, m, posx, posy, cost, sol) ? 1 : 0;
}

int solvesymmax2sat_(int* n, int* m, int* posx, int* posy, double* cost, int* sol)
{
    if (!n || !m)
        return refuse("missing array") ? 1 : 0;
    return solveSymMax2SAT(*n, *m, posx, posy, cost, sol);
}
