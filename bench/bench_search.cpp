// Times the search methods on random binary networks: depth-first branch
// and bound, hybrid best-first search, limited discrepancy search and
// restarts. Nodes and backtracks per second, the time at which the optimum
// was found, and for best-first search the share of replayed nodes and the
// largest open list.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"

using Clock = std::chrono::steady_clock;

static Clock::time_point lastSolution;

static void postRandomNetwork(WeightedCSP* wcsp, int n, int d, int nbPairs, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cost(0, 9);
    std::uniform_int_distribution<int> var(0, n - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < n; i++)
        wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, d - 1);
    std::vector<std::vector<bool>> linked(n, std::vector<bool>(n, false));
    for (int k = 0; k < nbPairs; k++) {
        int x = var(rng), y = var(rng);
        if (x == y || linked[x][y])
            continue;
        linked[x][y] = linked[y][x] = true;
        std::vector<Cost> costs(d * d);
        for (Cost& c : costs)
            c = (percent(rng) < 10) ? MAX_COST : cost(rng);
        wcsp->postBinaryConstraint(x, y, costs);
    }
    wcsp->sortConstraints();
    for (int i = 0; i < n; i++) {
        std::vector<Cost> costs(d);
        for (Cost& c : costs)
            c = cost(rng);
        wcsp->postUnary(i, costs);
    }
    wcsp->histogram();
}

// The statistics of best-first search that the report does not give.
class MeasuredSolver : public Solver {
public:
    MeasuredSolver()
        : Solver(16, MAX_COST)
    {
    }
    double redundancy() const { return nbNodes ? 100.0 * replayedNodes / nbNodes : 0.0; }
    size_t largestOpenList() const { return open ? open->largest : 0; }
};

struct Method {
    const char* name;
    void (*set)();
};

int main()
{
    struct {
        int n, d, pairs;
        bool binaryBranching;
    } runs[] = {
        { 40, 6, 110, true },
        { 40, 6, 110, false },
        { 30, 12, 70, true },
        { 50, 5, 160, true },
    };
    const Method methods[] = {
        { "dfbb", [] {} },
        { "-hbfs", [] { Corvane::hbfs = 1; Corvane::hbfsGlobalLimit = 10000; } },
        { "-l", [] { Corvane::lds = 4; } },
        { "-L -seed 1", [] { Corvane::restart = 10000; srand48(1); } },
    };
    std::printf("%-24s %-11s %10s %10s %12s %14s %10s %10s %10s %10s %8s\n", "network", "method", "nodes", "backtracks",
        "nodes/s", "backtracks/s", "optimum", "found at", "proved at", "redundancy", "open");
    for (const auto& r : runs)
        for (const Method& m : methods) {
            cvninit();
            Corvane::verbose = -1;
            // Branching does the work: no elimination before or during search.
            Corvane::elimDegree = -1;
            Corvane::preprocessFunctional = 0;
            Corvane::binaryBranching = r.binaryBranching;
            m.set();
            // Best-first search branches in two.
            if (Corvane::hbfs && !r.binaryBranching)
                continue;
            Corvane::newsolution = [](int, void*) { lastSolution = Clock::now(); };
            MeasuredSolver solver;
            postRandomNetwork(solver.getWCSP(), r.n, r.d, r.pairs, 2024);
            Clock::time_point start = Clock::now();
            lastSolution = start;
            solver.solve();
            double total = std::chrono::duration<double>(Clock::now() - start).count();
            double found = std::chrono::duration<double>(lastSolution - start).count();
            std::vector<Value> solution;
            Cost optimum = solver.getSolution(solution);
            char name[64];
            std::fflush(stdout);
            std::snprintf(name, sizeof(name), "n%d d%d e%d %s", r.n, r.d, r.pairs, r.binaryBranching ? "binary" : "n-ary");
            std::printf("%-24s %-11s %10lld %10lld %12.0f %14.0f %10lld %9.3fs %9.3fs %9.2f%% %8zu\n", name, m.name,
                (long long)solver.getNbNodes(), (long long)solver.getNbBacktracks(), solver.getNbNodes() / total,
                solver.getNbBacktracks() / total, (long long)optimum, found, total, solver.redundancy(),
                solver.largestOpenList());
        }
    return 0;
}
