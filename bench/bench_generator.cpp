// Times the random problem generator: cost functions generated per second
// for a few sizes, each row from its own seed.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/cvnwcspinterface.h"
#include "search/cvnsolverinterface.h"

using Clock = std::chrono::steady_clock;

int main()
{
    // The whole of p goes to the generator; its first entry is also what the tightness column
    // prints.
    struct {
        int n, m;
        std::vector<int> p;
    } rows[] = {
        { 1000, 2, { 0, 20000 } },
        { 1000, 2, { 0, 100000 } },
        { 300, 3, { 30, 2000, 2000 } },
        { 100000, 2, { 0, 0, 0, 0, 2000 } },
    };
    cvninit();
    Corvane::verbose = -1;
    printf("variables values tightness cost-functions seconds cost-functions/s\n");
    int seed = 1;
    for (auto& row : rows) {
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        Clock::time_point start = Clock::now();
        // The rows get seeds 1 to 4 in order, so inserting or moving a row changes the problems of
        // those after it. The solver is built before the clock starts.
        solver->read_random(row.n, row.m, row.p, seed++, false);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Counted on the generated problem rather than taken from p, so the rate reflects what the
        // problem really holds.
        unsigned int count = solver->getWCSP()->numberOfConstraints();
        printf("%d %d %d %u %.3f %.0f\n", row.n, row.m, row.p[0], count, seconds, count / seconds);
    }
    return 0;
}
