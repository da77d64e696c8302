// Small cost function networks for the tests: a description that can be
// posted into a problem and evaluated by brute force on its own.
#ifndef CVN_TEST_NETWORK_H
#define CVN_TEST_NETWORK_H

#include <cstdlib>
#include <functional>
#include <vector>

#include "core/cvnstore.h"
#include "core/cvnwcsp.h"

// Describes a small cost function network as plain tables, so that the same data can be posted
// into a problem and costed independently by enumeration. A network is filled by hand or by
// random(), then post() hands its tables to the problem while optimum() runs cost() over every
// assignment from forEach(). Values are indexes from 0, shared by the tables and the posted
// domains.
struct TestBinary {
    int x, y;
    std::vector<Cost> costs; // row-major, x's value first
};

struct TestNetwork {
    std::vector<int> sizes;
    // One entry per variable; an empty table means no unary cost.
    std::vector<std::vector<Cost>> unary;
    std::vector<TestBinary> binaries;
    Cost lb = 0;

    Cost cost(const std::vector<Value>& t) const
    {
        Cost c = lb;
        for (size_t i = 0; i < sizes.size(); i++)
            if (!unary[i].empty())
                c += unary[i][t[i]];
        // With sizes[b.y] = 3, x = 1 and y = 2 read entry 1 * 3 + 2 = 5.
        for (const TestBinary& b : binaries)
            c += b.costs[t[b.x] * sizes[b.y] + t[b.y]];
        return c;
    }

    // Calls f on every complete assignment, last variable fastest.
    void forEach(const std::function<void(const std::vector<Value>&)>& f) const
    {
        std::vector<Value> t(sizes.size(), 0);
        while (true) {
            f(t);
            int i = (int)sizes.size() - 1;
            // Counts like an odometer: with sizes {2, 3}, 02 wraps to 00 and carries to 10. Every
            // size must be at least 1, or the equality is never met.
            while (i >= 0 && ++t[i] == sizes[i])
                t[i--] = 0;
            if (i < 0)
                return;
        }
    }

    Cost optimum() const
    {
        Cost best = MAX_COST;
        forEach([&](const std::vector<Value>& t) { best = std::min(best, cost(t)); });
        return best;
    }

    // Posts the network; binaries first, so that unary costs find them.
    void post(WCSP* wcsp) const
    {
        for (size_t i = 0; i < sizes.size(); i++)
            wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, sizes[i] - 1);
        for (const TestBinary& b : binaries) {
            // Passing a copy keeps the network's own table intact for cost().
            std::vector<Cost> costs = b.costs;
            wcsp->postBinaryConstraint(b.x, b.y, costs);
        }
        wcsp->sortConstraints();
        for (size_t i = 0; i < sizes.size(); i++)
            if (!unary[i].empty()) {
                std::vector<Cost> costs = unary[i];
                wcsp->postUnary(i, costs);
            }
    }

    // Sizes range from 2 to maxSize, which must be at least 2 for the modulo; density is a
    // percentage of the variable pairs.
    static TestNetwork random(unsigned int seed, int n, int maxSize, int density, int maxCost)
    {
        srand(seed);
        TestNetwork net;
        for (int i = 0; i < n; i++) {
            net.sizes.push_back(2 + rand() % (maxSize - 1));
            std::vector<Cost> u;
            if (rand() % 2)
                for (int a = 0; a < net.sizes.back(); a++)
                    u.push_back(rand() % (maxCost + 1));
            // Pushed even when empty, to keep unary aligned with sizes.
            net.unary.push_back(u);
        }
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (rand() % 100 < density) {
                    TestBinary b;
                    // Either variable may come first, so scopes are not always in increasing
                    // order.
                    b.x = (rand() % 2) ? i : j;
                    b.y = (b.x == i) ? j : i;
                    for (int k = 0; k < net.sizes[b.x] * net.sizes[b.y]; k++)
                        b.costs.push_back((rand() % 3 == 0) ? 0 : rand() % (maxCost + 1));
                    net.binaries.push_back(b);
                }
        return net;
    }
};

// A problem on its own store, as the solver would make it.
struct TestProblem {
    // Declared before wcsp so that it exists when the problem receives its address, and outlives
    // the delete in the destructor.
    Store store;
    WCSP* wcsp;
    explicit TestProblem(Cost ub)
        : store(10)
        , wcsp((WCSP*)WeightedCSP::makeWeightedCSP(&store, ub, nullptr))
    {
    }
    ~TestProblem() { delete wcsp; }
    // A copy would delete the same problem twice.
    TestProblem(const TestProblem&) = delete;
    TestProblem& operator=(const TestProblem&) = delete;
};

#endif
