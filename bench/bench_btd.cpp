// Times search on a tree decomposition on problems of small treewidth
// (chains of cliques of three variables): the build of the decomposition
// with its width, height and number of clusters, then nodes, backtracks
// and time to the optimum under depth-first search (-B 0), BTD (-B 1),
// BTD with best-first search in clusters (-B 1 -hbfs) and Russian doll
// search (-B 2).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_networks.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolverinterface.h"

using Clock = std::chrono::steady_clock;

// Variables 0..n-1, each triple (i, i+1, i+2) a clique of binary tables.
static void postChainOfCliques(WeightedCSP* wcsp, int n, int d, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cost(0, 20);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < n; i++)
        wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, d - 1);
    for (int i = 0; i + 1 < n; i++)
        for (int j = i + 1; j <= i + 2 && j < n; j++) {
            std::vector<Cost> costs(d * d);
            for (Cost& c : costs)
                c = (percent(rng) < 5) ? MAX_COST : cost(rng);
            // Every value keeps a finite cost so that posting removes nothing.
            for (int a = 0; a < d; a++)
                costs[a * d + a] = cost(rng);
            wcsp->postBinaryConstraint(i, j, costs);
        }
    finishRandomNetwork(wcsp, n, d, rng, cost);
}

struct Mode {
    const char* name;
    int btd;
    int hbfs;
};


// Options shared by every run: no elimination before the search, so that
// the search has the whole chain to decide.
static void setOptions(int btd, int hbfs, int verbose)
{
    cvninit();
    Corvane::verbose = verbose;
    Corvane::btdMode = btd;
    Corvane::hbfs = hbfs;
    Corvane::hbfsGlobalLimit = hbfs ? 16384 : 0;
    Corvane::elimDegree = -1;
    Corvane::elimDegree_preprocessing = -1;
}

// The number after `label` in the decomposition's report.
static int reported(const std::string& text, const std::string& label)
{
    size_t at = text.find(label);
    return (at == std::string::npos) ? -1 : std::atoi(text.c_str() + at + label.size());
}

int main()
{
    const Mode modes[] = { { "-B 0", 0, 0 }, { "-B 1", 1, 0 }, { "-B 1 -hbfs", 1, 1 }, { "-B 2", 2, 0 } };
    std::printf("%-6s %10s %6s %7s %9s\n", "vars", "build (s)", "width", "height", "clusters");
    for (int n : { 200, 1000, 5000 }) {
        setOptions(1, 0, 0);
        std::ostringstream report;
        std::streambuf* old = std::cout.rdbuf(report.rdbuf());
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        postChainOfCliques(solver->getWCSP(), n, 3, 7);
        Clock::time_point start = Clock::now();
        solver->getWCSP()->buildTreeDecomposition();
        double build = std::chrono::duration<double>(Clock::now() - start).count();
        std::cout.rdbuf(old);
        std::printf("%-6d %10.3f %6d %7d %9d\n", n, build, reported(report.str(), "Tree decomposition width  : "),
            reported(report.str(), "Tree decomposition height : "), reported(report.str(), "Number of clusters        : "));
    }
    std::printf("\n%-6s %-11s %12s %12s %10s %14s\n", "vars", "method", "nodes", "backtracks", "time (s)", "optimum");
    for (int n : { 200, 1000, 5000 })
        for (const Mode& m : modes) {
            // Depth-first search alone does not end on the longer chains in
            // minutes; Russian doll search solves every subtree alone.
            if ((m.btd == 0 && n > 200) || (m.btd == 2 && n > 1000))
                continue;
            setOptions(m.btd, m.hbfs, -1);
            std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
            postChainOfCliques(solver->getWCSP(), n, 3, 7);
            Clock::time_point start = Clock::now();
            bool found = solver->solve();
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("%-6d %-11s %12lld %12lld %10.3f %14lld\n", n, m.name, (long long)solver->getNbNodes(),
                (long long)solver->getNbBacktracks(), seconds, found ? (long long)solver->getWCSP()->getUb() : -1LL);
            std::fflush(stdout);
        }
    return 0;
}
