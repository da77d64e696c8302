// The random problem generator. The order of the lrand48 draws is part of
// its behaviour: a seed names one problem, cost for cost.
#include "readers/cvnrandomgen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

namespace {

// Far above any draw of lrand48 (below 2^31) plus any number of cost
// functions (an int): saturating a count there changes no draw.
const int64_t SATURATED_COUNT = (int64_t)1 << 62;

Cost drawnCost(long r) { return (Cost)((double)r * Corvane::costMultiplier); }

// A cost in [a, b] from one draw.
Cost costBetween(Cost a, Cost b) { return drawnCost(a + lrand48() % (b - a + 1)); }

// Number of tuples of nonzero cost per table of this arity.
long tuplesPerTable(int tightness, int m, int arity)
{
    double tuples = (double)tightness / 100.0 * std::pow((double)m, (double)arity);
    return (tuples >= (double)LONG_MAX) ? LONG_MAX : (long)tuples;
}

} // namespace

int64_t naryRandom::scopeCount(int64_t n, int64_t k)
{
    if (k < 0 || n < k)
        return 0;
    k = std::min(k, n - k);
    int64_t count = 1;
    // Each partial product is itself a binomial coefficient, so every
    // division is exact.
    for (int64_t i = 1; i <= k && count < SATURATED_COUNT; i++) {
        __int128 next = (__int128)count * (n - k + i) / i;
        count = (next >= SATURATED_COUNT) ? SATURATED_COUNT : (int64_t)next;
    }
    return count;
}

// The increasing list of that rank in lexicographic order. At each
// position, the lists whose entry there lies in [c, c'] number
// C(n - c, r + 1) - C(n - c' - 1, r + 1), r entries being left after it:
// the entry is found by bisection, not by stepping through the values.
void naryRandom::unrank(int64_t rank, int arity, std::vector<int>& index)
{
    index.resize(arity);
    int64_t n = variableCount;
    int64_t c = 0;
    for (int j = 0; j < arity; j++, c++) {
        int64_t rest = arity - 1 - j;
        int64_t from = scopeCount(n - c, rest + 1);
        if (from < SATURATED_COUNT) {
            int64_t low = c, high = n - 1 - rest;
            while (low < high) {
                int64_t mid = low + (high - low) / 2;
                if (from - scopeCount(n - mid - 1, rest + 1) > rank)
                    high = mid;
                else
                    low = mid + 1;
            }
            rank -= from - scopeCount(n - low, rest + 1);
            c = low;
        } else {
            // Counts this large only arise where the first candidate
            // already holds more lists than any rank drawn.
            for (int64_t withC; rank >= (withC = scopeCount(n - 1 - c, rest)); c++)
                rank -= withC;
        }
        index[j] = (int)c;
    }
}

// The rank of the d-th scope not used yet, in lexicographic order: the
// least rank with d + 1 unused ranks up to it.
int64_t naryRandom::unusedRank(int64_t d)
{
    int64_t low = d, high = d + (int64_t)usedScopes.size();
    while (low < high) {
        int64_t mid = low + (high - low) / 2;
        if (mid + 1 - (int64_t)usedScopes.order_of_key(mid + 1) >= d + 1)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// count cells of the zero table on the scope receive a cost, each in one of
// the cells still at zero.
void naryRandom::generateTable(const std::vector<int>& scope, long count, Cost a, Cost b)
{
    size_t cells = 1;
    for (int var : scope)
        cells *= problem->getDomainInitSize(var);
    std::vector<Cost> costs(cells, MIN_COST);
    size_t zeros = cells;
    for (long t = 0; t < count && zeros > 0; t++) {
        size_t target = (size_t)lrand48() % zeros;
        size_t cell = 0;
        for (;; cell++)
            if (costs[cell] == MIN_COST && target-- == 0)
                break;
        costs[cell] = costBetween(a, b);
        if (costs[cell] != MIN_COST)
            zeros--;
    }
    if (scope.size() == 2)
        problem->postBinaryConstraint(scope[0], scope[1], costs);
    else
        problem->postTernaryConstraint(scope[0], scope[1], scope[2], costs);
}

void naryRandom::generateBinCtr(int x, int y, long count, Cost a, Cost b)
{
    generateTable({ x, y }, count, a, b);
}

void naryRandom::generateTernCtr(int x, int y, int z, long count, Cost a, Cost b)
{
    generateTable({ x, y, z }, count, a, b);
}

void naryRandom::generateSubModularBinCtr(int x, int y, Cost a, Cost b)
{
    int mx = (int)problem->getDomainInitSize(x);
    int my = (int)problem->getDomainInitSize(y);
    std::vector<Cost> costs((size_t)mx * my, MIN_COST);
    auto addToCells = [&](int rowFrom, int rowTo, int colFrom, int colTo, Cost c) {
        for (int i = rowFrom; i < rowTo; i++)
            for (int j = colFrom; j < colTo; j++)
                costs[(size_t)i * my + j] += c;
    };
    for (int i = 0; i < mx; i++)
        if (lrand48() % 2)
            addToCells(i, i + 1, 0, my, costBetween(a, b));
    for (int j = 0; j < my; j++)
        if (lrand48() % 2)
            addToCells(0, mx, j, j + 1, costBetween(a, b));
    long blocks = lrand48() % mx;
    for (long k = 0; k < blocks; k++) {
        long c = lrand48();
        long r1 = lrand48();
        long r2 = lrand48();
        // A one-value domain has no proper last rows or first columns.
        int u = (mx > 1) ? (int)(r1 % (mx - 1)) : 0;
        int v = (my > 1) ? (int)(r2 % (my - 1)) : 0;
        if (u > 0)
            addToCells(mx - u, mx, 0, v, drawnCost(a + c % (b - a + 1)));
    }
    problem->postBinaryConstraint(x, y, costs);
}

void naryRandom::generateNaryCtr(std::vector<int>& scope, long count, Cost a, Cost b)
{
    int arity = (int)scope.size();
    int index = problem->postNaryConstraintBegin(scope.data(), arity, std::min(problem->getUb(), (Cost)3));
    std::vector<Value> tuple(arity);
    for (long t = 0; t < count; t++) {
        for (int i = 0; i < arity; i++)
            tuple[i] = (Value)(lrand48() % problem->getDomainInitSize(scope[i]));
        problem->postNaryConstraintTuple(index, tuple.data(), arity, drawnCost(lrand48() % (b + 1)));
    }
    problem->postNaryConstraintEnd(index);
}

void naryRandom::Input(int n, int m, std::vector<int>& p, bool submodular)
{
    variableCount = n;
    domainSize = m;
    int tightness = p[0];
    int maxArity = (int)p.size();
    std::vector<long> count(maxArity + 1, 0);
    for (int k = 2; k <= maxArity; k++)
        count[k] = p[k - 1];
    long submodularTables = 0;
    if (submodular) {
        maxArity--;
        submodularTables = (long)p[maxArity - 1] * p[maxArity] / 100;
    }

    for (int i = 0; i < n; i++)
        problem->makeEnumeratedVariable(std::to_string(i), 0, m - 1);

    std::vector<int> scope;
    for (int arity = maxArity; arity >= 2; arity--) {
        long tuples = tuplesPerTable(tightness, m, arity);
        int64_t unused = scopeCount(n, arity);
        if (count[arity] > unused) {
            std::cout << count[arity] << "  " << arity << "ary constraints and the maximum is " << unused << std::endl;
            count[arity] = unused;
        }
        usedScopes.clear();
        while (count[arity] > 0) {
            int64_t rank = unusedRank(lrand48() % unused);
            unrank(rank, arity, scope);
            usedScopes.insert(rank);
            if (arity == 2) {
                if (submodular && count[2] <= submodularTables)
                    generateSubModularBinCtr(scope[0], scope[1], 1, 3);
                else
                    generateBinCtr(scope[0], scope[1], tuples, 1, 3);
            } else if (arity == 3)
                generateTernCtr(scope[0], scope[1], scope[2], tuples, 1, 3);
            else
                generateNaryCtr(scope, tuples, 0, 3);
            count[arity]--;
            unused--;
        }
    }

    for (int i = 0; i < n; i++) {
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(problem->getVar(i));
        for (Value a = 0; a < m; a++) {
            Cost c = drawnCost(lrand48() % 4);
            if (c > MIN_COST)
                x->project(a, c, false);
        }
        x->findSupport();
    }
    if (submodular)
        for (int i = 0; i < n; i++)
            static_cast<EnumeratedVariable*>(problem->getVar(i))->permuteDomain(10);
}

void WCSP::read_random(int n, int m, std::vector<int>& p, int seed, bool forceSubModular)
{
    if (p.empty())
        readerError("Error: the random problem needs at least its tightness");
    if (p[0] < 0 || p[0] > 100)
        readerError("Error: the tightness of a random problem must lie in 0..100, not " + std::to_string(p[0]));
    if (m < 1)
        readerError("Error: the domain size of a random problem must be at least 1, not " + std::to_string(m));
    if (forceSubModular && p.size() < 3)
        readerError("Error: a random problem with submodular tables needs a tightness, a count and a percentage");
    srand48(seed);
    naryRandom generator(this);
    generator.Input(n, m, p, forceSubModular);
    Corvane::nbvar = n;
    unsigned int nbCostFunctions = numberOfConstraints();
    sortConstraints();
    histogram();
    if (Corvane::verbose >= 0)
        std::cout << "Generated random problem " << n << " variables, with " << m << " values, and " << nbCostFunctions
                  << " cost functions." << std::endl;
}
