// Shared end of the benchmarks' random networks.
#ifndef CVN_BENCH_NETWORKS_H
#define CVN_BENCH_NETWORKS_H

#include <random>
#include <vector>

#include "core/cvnwcspinterface.h"

// After the tables: one random unary table per variable of domain d, then
// the problem's own end of reading.
template <class Rng, class Draw>
void finishRandomNetwork(WeightedCSP* wcsp, int n, int d, Rng& rng, Draw& cost)
{
    wcsp->sortConstraints();
    for (int i = 0; i < n; i++) {
        std::vector<Cost> costs(d);
        for (Cost& c : costs)
            c = cost(rng);
        wcsp->postUnary(i, costs);
    }
    wcsp->histogram();
}

#endif
