// Times depth-first branch and bound where most nodes fail: weighted random
// binary networks and Max-2SAT-like problems, whose chains of forced
// assignments make every backtrack leave a long propagation.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cvnwcspinterface.h"
#include "search/cvnsolverinterface.h"

using Clock = std::chrono::steady_clock;

// Every pair drawn gets a table of costs 0 to maxCost (the same pair drawn
// twice adds up); a Max-2SAT-like clause is a table with a single cost.
struct Network {
    int n, d, pairs;
    bool clauses;
    Cost maxCost;
};

static void postNetwork(WeightedCSP* wcsp, const Network& net, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> var(0, net.n - 1);
    std::uniform_int_distribution<Cost> cost(0, net.maxCost);
    for (int i = 0; i < net.n; i++)
        wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, net.d - 1);
    for (int k = 0; k < net.pairs; k++) {
        int x = var(rng), y = var(rng);
        if (x == y)
            continue;
        std::vector<Cost> table(net.d * net.d, 0);
        if (net.clauses)
            table[rng() % table.size()] = 1 + cost(rng);
        else
            for (Cost& c : table)
                c = cost(rng);
        wcsp->postBinaryConstraint(x, y, table);
    }
    wcsp->sortConstraints();
    wcsp->histogram();
}

int main(int argc, char** argv)
{
    const Network runs[] = {
        { 50, 10, 100, false, 9 },
        { 100, 2, 450, true, 9 },
    };
    int repeats = (argc > 1) ? std::atoi(argv[1]) : 3;
    const char* only = (argc > 2) ? argv[2] : nullptr; // "wcsp" or "2sat"
    std::printf("%-24s %10s %10s %12s %10s\n", "network", "nodes", "backtracks", "nodes/s", "optimum");
    for (const Network& r : runs)
        for (int seed = 1; seed <= repeats; seed++) {
            if (only && std::string(only) != (r.clauses ? "2sat" : "wcsp"))
                continue;
            cvninit();
            Corvane::verbose = -1;
            std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
            postNetwork(solver->getWCSP(), r, seed);
            Clock::time_point start = Clock::now();
            solver->solve();
            double total = std::chrono::duration<double>(Clock::now() - start).count();
            std::vector<Value> solution;
            Cost optimum = solver->getSolution(solution);
            char name[64];
            std::snprintf(name, sizeof(name), "n%d d%d e%d %s s%d", r.n, r.d, r.pairs, r.clauses ? "2sat" : "wcsp", seed);
            std::printf("%-24s %10lld %10lld %12.0f %10lld\n", name, (long long)solver->getNbNodes(),
                (long long)solver->getNbBacktracks(), solver->getNbNodes() / total, (long long)optimum);
            std::fflush(stdout);
        }
    return 0;
}
