/* A host written in C that calls nothing but the Max-2SAT entry: no option
 * of the solver has been set before the first call. Each answer is checked
 * against the cost of every assignment. Exit status 0 when all agree. */
#include <stdio.h>
#include <stdlib.h>

#include "search/cvnmax2sat.h"

/* Cost of signs sol (1 or -1 for variables 1..n) under the terms: a term on
 * two variables weighs twice as much as one on a single variable. */
static double termsCost(int m, const int* posx, const int* posy, const double* cost, const int* sol)
{
    double total = 0;
    for (int k = 0; k < m; k++) {
        int x = sol[posx[k] - 1], y = sol[posy[k] - 1];
        if (posx[k] == posy[k]) {
            if ((cost[k] > 0 && x == -1) || (cost[k] < 0 && x == 1))
                total += (cost[k] > 0) ? cost[k] : -cost[k];
        } else if ((cost[k] > 0 && x != y) || (cost[k] < 0 && x == y))
            total += 2 * ((cost[k] > 0) ? cost[k] : -cost[k]);
    }
    return total;
}

static double bestCost(int n, int m, const int* posx, const int* posy, const double* cost)
{
    int sol[16];
    double best = -1;
    for (int mask = 0; mask < (1 << n); mask++) {
        for (int i = 0; i < n; i++)
            sol[i] = (mask >> i & 1) ? -1 : 1;
        double c = termsCost(m, posx, posy, cost, sol);
        if (best < 0 || c < best)
            best = c;
    }
    return best;
}

static int check(const char* name, int n, int m, int* posx, int* posy, double* cost)
{
    int sol[16];
    for (int i = 0; i < n; i++)
        sol[i] = 0;
    if (solvesymmax2sat_(&n, &m, posx, posy, cost, sol) != 1) {
        printf("%s: no solution returned\n", name);
        return 1;
    }
    for (int i = 0; i < n; i++)
        if (sol[i] != 1 && sol[i] != -1) {
            printf("%s: sign %d of variable %d\n", name, sol[i], i + 1);
            return 1;
        }
    double got = termsCost(m, posx, posy, cost, sol), best = bestCost(n, m, posx, posy, cost);
    if (got > best + 1e-9) {
        printf("%s: returned cost %g, optimum %g\n", name, got, best);
        return 1;
    }
    return 0;
}

int main(void)
{
    int failures = 0;
    /* First call of the process: the options still hold what static
     * initialisation gave them. */
    {
        int posx[] = { 1, 2, 1 }, posy[] = { 2, 3, 1 };
        double cost[] = { 3, 2, 1 };
        failures += check("three terms", 3, 3, posx, posy, cost);
    }
    srand(7);
    for (int round = 0; round < 40; round++) {
        int n = 2 + rand() % 7, m = 1 + rand() % 12;
        int posx[12], posy[12];
        double cost[12];
        for (int k = 0; k < m; k++) {
            posx[k] = 1 + rand() % n;
            posy[k] = (rand() % 4 == 0) ? posx[k] : 1 + rand() % n;
            cost[k] = (double)(rand() % 19 - 9);
        }
        char name[32];
        snprintf(name, sizeof name, "round %d", round);
        failures += check(name, n, m, posx, posy, cost);
    }
    if (failures)
        printf("%d wrong answers\n", failures);
    return failures ? 1 : 0;
}
