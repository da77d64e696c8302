// Times the flow network alone on the shapes the flow-based cost functions
// build: minimum-cost flows and projections on all-different networks, and
// the memory of a layered regular network of 200 positions and 50 states.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <sys/resource.h>

#include "globals/cvngraph.h"

using Clock = std::chrono::steady_clock;

static double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

static long peakKilobytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Source, one vertex per variable, one per value, sink; each variable takes
// every value, a repeated value costs `base` per extra use.
static void allDifferentRow(int arity, int values, unsigned seed)
{
    std::mt19937 rng(seed);
    Store store(16);
    int n = arity + values + 2, sink = n - 1;
    Graph g(n, arity, &store);
    for (int i = 0; i < arity; i++) {
        g.addEdge(0, i + 1, 0, 1);
        for (int v = 0; v < values; v++) {
            g.addEdge(i + 1, arity + 1 + v, -Cost(rng() % 5), 1);
            g.addEdge(arity + 1 + v, sink, i == 0 ? 0 : 10, 1);
        }
    }
    Clock::time_point start = Clock::now();
    Cost cost = g.minCostFlow(0, sink).second;
    double flowTime = seconds(start);
    StoreCost minCost(cost, &store.costTrail);
    start = Clock::now();
    int projections = 0;
    while (seconds(start) < 0.5) {
        store.store();
        // Projections on a network without negative cycles, then a cost
        // move on every variable and the cancelling that follows it.
        for (int i = 0; i < arity; i++) {
            g.augment(arity + 1 + rng() % values, i + 1, false);
            projections++;
        }
        for (int i = 0; i < arity; i++)
            g.increaseCost(i + 1, arity + 1 + rng() % values, -1);
        g.removeNegativeCycles(minCost);
        store.restore();
    }
    std::printf("all-different network, arity %d, %d values: flow %.6f s, %.0f projections/s\n", arity, values, flowTime,
        projections / seconds(start));
}

static void regularMemoryRow(int arity, int states, int values)
{
    long before = peakKilobytes();
    Store store(16);
    Graph g((arity + 1) * states + 2, arity, &store);
    Clock::time_point start = Clock::now();
    g.addEdge(0, 1, 0, 1);
    for (int j = 0; j < arity; j++)
        for (int k = 0; k < states; k++)
            for (int step = 1; step <= 2; step++) {
                int l = (k + step) % states;
                for (int v = 0; v < values; v++)
                    g.addEdge(j * states + k + 1, (j + 1) * states + l + 1, v == step ? 0 : 1, 1, v);
            }
    for (int q = 0; q < states; q++)
        g.addEdge(arity * states + q + 1, (arity + 1) * states + 1, 0, 1);
    std::printf("regular network, arity %d, %d states, %d values: built in %.3f s, peak memory grew by %ld kB\n", arity,
        states, values, seconds(start), peakKilobytes() - before);
}

int main()
{
    cvninit();
    Corvane::verbose = -1;
    for (int arity : { 10, 30, 60 })
        for (int values : { 10, 30 })
            allDifferentRow(arity, values, 7);
    regularMemoryRow(200, 50, 10);
    return 0;
}
