// Times the search methods on random binary networks: depth-first branch
// and bound, hybrid best-first search, limited discrepancy search and
// restarts. Nodes and backtracks per second, the time at which the optimum
// was found, and for best-first search the share of replayed nodes and the
// largest open list.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_networks.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"
#include "search/cvnsolver.h"

using Clock = std::chrono::steady_clock;

// Shared with the solution callback, which captures nothing and so needs a variable outside main.
// It is reset before each search.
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
    // nbPairs counts draws, not tables: a pair of equal variables or one already linked is skipped
    // without a new draw. The network may therefore have fewer binary tables than the "e" in its
    // printed name.
    for (int k = 0; k < nbPairs; k++) {
        int x = var(rng), y = var(rng);
        if (x == y || linked[x][y])
            continue;
        // Marked in both directions, so that drawing (y, x) after (x, y) is recognised as a
        // repeat.
        linked[x][y] = linked[y][x] = true;
        std::vector<Cost> costs(d * d);
        // About one tuple in ten gets MAX_COST, the same value as the solver's initial upper
        // bound; the others cost 0 to 9.
        for (Cost& c : costs)
            c = (percent(rng) < 10) ? MAX_COST : cost(rng);
        wcsp->postBinaryConstraint(x, y, costs);
    }
    finishRandomNetwork(wcsp, n, d, rng, cost);
}

// Time per node of the variable choice alone: unary costs only, so that a
// node costs what choosing its variable costs. Each run is stopped after a
// fixed time; the time per node is averaged over the nodes it reached.
static void variableChoiceRows()
{
    struct Heuristic {
        const char* name;
        bool staticOrder;
        int weightedDegree;
        bool lastConflict;
    } heuristics[] = {
        { "static order", true, 10000, false },
        { "domain/degree", false, 0, false },
        { "dom/deg, last conflict", false, 0, true },
        { "domain/weighted degree", false, 10000, false },
        { "dom/wdeg, last conflict", false, 10000, true },
    };
    std::printf("\n%-26s %10s %10s %14s\n", "variable choice", "variables", "nodes", "us per node");
    for (const Heuristic& h : heuristics) {
        // Time per node at 2000 variables, the base of the ratio printed in the last row. The
        // sizes must keep 2000 first.
        double first = 0;
        for (int n : { 2000, 20000, 200000 }) {
            cvninit();
            Corvane::verbose = -1;
            Corvane::elimDegree = -1;
            Corvane::preprocessFunctional = 0;
            // Dead-end elimination would decide every variable of a unary problem.
            Corvane::DEE = 0;
            Corvane::DEE_ = 0;
            Corvane::Static_variable_ordering = h.staticOrder;
            Corvane::weightedDegree = h.weightedDegree;
            Corvane::lastConflict = h.lastConflict;
            std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
            WeightedCSP* wcsp = solver->getWCSP();
            // The same seed for each size, with two draws per variable, makes a smaller network
            // the beginning of a larger one.
            std::mt19937 rng(2024);
            for (int i = 0; i < n; i++) {
                wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, 1);
                std::vector<Cost> costs = { (Cost)(rng() % 10), (Cost)(rng() % 10) };
                wcsp->postUnary(i, costs);
            }
            wcsp->sortConstraints();
            wcsp->histogram();
            Corvane::interrupted = false;
            // Sleeps for its full 1.5 s even when the search ends sooner, so each row takes at
            // least that long. The total is read before the join and does not include this wait.
            std::thread stopper([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                Corvane::interrupted = true;
            });
            Clock::time_point start = Clock::now();
            try {
                solver->solve();
            } catch (const TimeOut&) {
            }
            double total = std::chrono::duration<double>(Clock::now() - start).count();
            stopper.join();
            // The stopper has set the flag by now; it is cleared after the join, since clearing it
            // earlier could be undone by the thread.
            Corvane::interrupted = false;
            long long nodes = (long long)solver->getNbNodes();
            // In microseconds: 300,000 nodes in 1.5 s give 5. With no node reached the result is
            // 0, which also prevents the ratio.
            double perNode = nodes > 0 ? 1e6 * total / nodes : 0;
            if (n == 2000)
                first = perNode;
            std::printf("%-26s %10d %10lld %14.3f", h.name, n, nodes, perNode);
            // The network is 100 times larger than at the start. A ratio near 1 means the choice
            // does not slow down with size, while a scan of all variables at each node would push
            // it towards 100.
            if (n == 200000 && first > 0)
                std::printf("   ratio to 2,000: %.1f", perNode / first);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}
// A column of the comparison: set changes the global options for one search. It is a plain
// function pointer, so the lambdas given to it cannot capture anything.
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
            // Called for each pair of network and method, ahead of the option assignments; the
            // method's own settings come last and so override the common ones.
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
            // The plain solver, as the command line runs it.
            Solver solver(16, MAX_COST);
            // The fixed seed gives the methods identical networks for the same sizes, so their
            // optima can be compared directly.
            postRandomNetwork(solver.getWCSP(), r.n, r.d, r.pairs, 2024);
            Clock::time_point start = Clock::now();
            // Starts equal to the start time, so a search that reports no solution shows 0 instead
            // of a time from the previous run.
            lastSolution = start;
            solver.solve();
            double total = std::chrono::duration<double>(Clock::now() - start).count();
            // Each new solution overwrites the time, so what remains is that of the last one. The
            // gap between this and the total is the time spent proving that nothing better exists.
            double found = std::chrono::duration<double>(lastSolution - start).count();
            std::vector<Value> solution;
            Cost optimum = solver.getSolution(solution);
            // Replayed nodes as a percentage of all nodes: 50 out of 200 give 25. The test avoids
            // dividing by zero when the problem is solved without branching.
            double redundancy = solver.getNbNodes() ? 100.0 * solver.getNbReplayedNodes() / solver.getNbNodes() : 0.0;
            char name[64];
            std::fflush(stdout);
            std::snprintf(name, sizeof(name), "n%d d%d e%d %s", r.n, r.d, r.pairs, r.binaryBranching ? "binary" : "n-ary");
            std::printf("%-24s %-11s %10lld %10lld %12.0f %14.0f %10lld %9.3fs %9.3fs %9.2f%% %8zu\n", name, m.name,
                (long long)solver.getNbNodes(), (long long)solver.getNbBacktracks(), solver.getNbNodes() / total,
                solver.getNbBacktracks() / total, (long long)optimum, found, total, redundancy,
                solver.getLargestOpenList());
        }
    variableChoiceRows();
    return 0;
}
