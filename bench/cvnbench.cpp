// Speed of the innermost loops of search on random binary networks: support
// checks of the binary tables, and propagations after a decision; then the
// lower bound that the first propagation reaches with EDAC alone and with
// virtual arc consistency on top, and its time; last, the preprocessing of
// one sparse n-ary table. Every row builds its network from its own seed.
//   cvnbench [--quick]
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnstore.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"

namespace {

struct Network {
    Store store;
    WCSP* wcsp;
    std::vector<BinaryConstraint*> tables;
    std::vector<TernaryConstraint*> ternaries;
    int naries = 0;
    Network()
        : store(16)
        , wcsp((WCSP*)WeightedCSP::makeWeightedCSP(&store, MAX_COST, nullptr))
    {
    }
    ~Network() { delete wcsp; }
};

// n variables of d values, each pair a table with probability density/1000,
// costs in 0..9 with a third of them 0.
void build(Network& net, int n, int d, int density, bool propagate = true)
{
    for (int i = 0; i < n; i++)
        net.wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, d - 1);
    std::vector<Cost> table(d * d);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            if (lrand48() % 1000 >= density)
                continue;
            for (Cost& c : table)
                c = (lrand48() % 3 == 0) ? 0 : lrand48() % 10;
            int index = net.wcsp->postBinaryConstraint(i, j, table);
            net.tables.push_back((BinaryConstraint*)net.wcsp->getCtr(index));
        }
    net.wcsp->sortConstraints();
    net.wcsp->histogram();
    if (propagate)
        net.wcsp->propagate();
}

// n variables of d values, t ternary tables on random triples (costs as
// above) and m n-ary tables of the given arity, each with a default cost of 2
// and tuples listed for a tenth of its Cartesian product (at most 2000).
void buildTables(Network& net, int n, int d, int t, int m, int arity)
{
    for (int i = 0; i < n; i++)
        net.wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, d - 1);
    auto randomScope = [&](int k) {
        std::vector<int> scope;
        while ((int)scope.size() < k) {
            int v = lrand48() % n;
            bool seen = false;
            for (int w : scope)
                seen = seen || w == v;
            if (!seen)
                scope.push_back(v);
        }
        return scope;
    };
    std::vector<Cost> table(d * d * d);
    for (int k = 0; k < t; k++) {
        std::vector<int> s = randomScope(3);
        for (Cost& c : table)
            c = (lrand48() % 3 == 0) ? 0 : lrand48() % 10;
        int index = net.wcsp->postTernaryConstraint(s[0], s[1], s[2], table);
        net.ternaries.push_back((TernaryConstraint*)net.wcsp->getCtr(index));
    }
    long long product = 1;
    for (int k = 0; k < arity; k++)
        product *= d;
    std::vector<Value> tuple(arity);
    for (int k = 0; k < m; k++) {
        std::vector<int> s = randomScope(arity);
        int index = net.wcsp->postNaryConstraintBegin(s.data(), arity, 2);
        for (long long r = 0; r < std::min(product / 10, 2000LL); r++) {
            for (Value& v : tuple)
                v = lrand48() % d;
            net.wcsp->postNaryConstraintTuple(index, tuple.data(), arity, lrand48() % 4);
        }
        net.wcsp->postNaryConstraintEnd(index);
        net.naries++;
    }
    net.wcsp->sortConstraints();
    net.wcsp->propagate();
}

// Values whose full support is checked per second in the ternary tables.
double ternarySupportsPerSecond(Network& net, double seconds)
{
    long long checks = 0;
    double start = cpuTime();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (TernaryConstraint* t : net.ternaries) {
            if (!t->connected())
                continue;
            for (int i = 0; i < 3; i++) {
                t->findFullSupportEAC(i);
                checks += t->getVar(i)->getDomainSize();
            }
        }
        elapsed = cpuTime() - start;
    }
    return checks / elapsed;
}

// Values whose support is checked per second: every table checks every
// value of both variables, in the full-support direction.
double supportsPerSecond(Network& net, double seconds)
{
    long long checks = 0;
    double start = cpuTime();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (BinaryConstraint* b : net.tables) {
            b->findFullSupportEAC(0);
            b->findFullSupportEAC(1);
            checks += b->getVar(0)->getDomainSize() + b->getVar(1)->getDomainSize();
        }
        elapsed = cpuTime() - start;
    }
    return checks / elapsed;
}

// Decisions per second: open a level, assign a random variable to a random
// value, propagate, restore.
double propagationsPerSecond(Network& net, int n, double seconds)
{
    long long count = 0;
    double start = cpuTime();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int k = 0; k < 64; k++) {
            int var = lrand48() % n;
            if (net.wcsp->assigned(var))
                continue;
            net.store.store();
            try {
                net.wcsp->assign(var, net.wcsp->getSupport(var));
                net.wcsp->propagate();
            } catch (const Contradiction&) {
                net.wcsp->whenContradiction();
            }
            net.store.restore();
            count++;
        }
        elapsed = cpuTime() - start;
    }
    return count / elapsed;
}

// Lower bound and time of the first propagation of the network
// made from the given seed, with VAC off (0) or on before search (1).
std::pair<Cost, double> firstPropagation(int n, int d, int density, long seed, int vac)
{
    Corvane::vac = vac;
    srand48(seed);
    Network net;
    build(net, n, d, density, false);
    // VAC prints its starting bound on its first run.
    std::streambuf* out = std::cout.rdbuf(nullptr);
    // Well below the tick of the processor clock: timed on the wall clock.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    net.wcsp->propagate();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout.rdbuf(out);
    Cost lb = net.wcsp->getLb();
    Corvane::vac = 0;
    return std::make_pair(lb, elapsed);
}

// Seconds to reduce one table of the given arity on d values to its allowed
// tuples and project it onto binary tables: default cost 3, the given number
// of tuples at random with costs in 0..9.
double naryPreprocessing(int arity, int d, int tupleCount, long seed)
{
    srand48(seed);
    Network net;
    std::vector<int> scope;
    for (int i = 0; i < arity; i++) {
        net.wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, d - 1);
        scope.push_back(i);
    }
    net.wcsp->updateUb(1000);
    int index = net.wcsp->postNaryConstraintBegin(scope.data(), arity, 3);
    std::vector<Value> tuple(arity);
    for (int r = 0; r < tupleCount; r++) {
        for (Value& v : tuple)
            v = lrand48() % d;
        net.wcsp->postNaryConstraintTuple(index, tuple.data(), arity, lrand48() % 10);
    }
    net.wcsp->postNaryConstraintEnd(index);
    net.wcsp->sortConstraints();
    double start = cpuTime();
    NaryConstraintMap* nary = (NaryConstraintMap*)net.wcsp->getCtr(index);
    if (nary->keepAllowedTuples(net.wcsp->getUb()))
        nary->preprojectall2();
    return cpuTime() - start;
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    cvninit();
    Corvane::verbose = -1;
    struct Size {
        int n, d, density;
    };
    std::vector<Size> sizes = quick ? std::vector<Size> { { 50, 5, 200 }, { 100, 20, 50 } }
                                    : std::vector<Size> { { 50, 5, 200 }, { 100, 10, 100 }, { 200, 20, 50 },
                                          { 500, 10, 20 }, { 100, 50, 50 }, { 500, 50, 10 } };
    double seconds = quick ? 0.2 : 2.0;
    std::cout << "level variables domain tables supports/s propagations/s" << std::endl;
    for (int level : { 1, 3, 4 }) {
        for (size_t row = 0; row < sizes.size(); row++) {
            const Size& s = sizes[row];
            Corvane::LcLevel = level;
            srand48(1000 * level + row + 1);
            Network net;
            build(net, s.n, s.d, s.density);
            double sps = supportsPerSecond(net, seconds);
            // Search always starts from a propagated problem.
            net.wcsp->propagate();
            double pps = propagationsPerSecond(net, s.n, seconds);
            std::cout << level << " " << s.n << " " << s.d << " " << net.tables.size() << " " << (long long)sps << " "
                      << (long long)pps << std::endl;
        }
    }
    std::cout << "level variables domain ternary n-ary arity ternary-supports/s propagations/s" << std::endl;
    struct TableSize {
        int n, d, ternaries, naries, arity;
    };
    std::vector<TableSize> tableSizes = quick ? std::vector<TableSize> { { 50, 5, 100, 0, 0 }, { 40, 4, 20, 20, 5 } }
                                              : std::vector<TableSize> { { 50, 5, 100, 0, 0 }, { 100, 10, 300, 0, 0 },
                                                    { 40, 4, 20, 20, 5 }, { 60, 3, 40, 30, 8 } };
    for (int level : { 1, 3, 4 }) {
        for (size_t row = 0; row < tableSizes.size(); row++) {
            const TableSize& s = tableSizes[row];
            Corvane::LcLevel = level;
            srand48(2000 * level + row + 1);
            Network net;
            buildTables(net, s.n, s.d, s.ternaries, s.naries, s.arity);
            double sps = ternarySupportsPerSecond(net, seconds);
            net.wcsp->propagate();
            double pps = propagationsPerSecond(net, s.n, seconds);
            std::cout << level << " " << s.n << " " << s.d << " " << net.ternaries.size() << " " << net.naries << " "
                      << s.arity << " " << (long long)sps << " " << (long long)pps << std::endl;
        }
    }
    Corvane::LcLevel = 4;
    std::cout << "variables domain density seed EDAC-lb EDAC-s VAC-lb VAC-s" << std::endl;
    for (const Size& s : sizes) {
        for (long seed = 1; seed <= (quick ? 1 : 3); seed++) {
            std::pair<Cost, double> edac = firstPropagation(s.n, s.d, s.density, seed, 0);
            std::pair<Cost, double> vac = firstPropagation(s.n, s.d, s.density, seed, 1);
            std::cout << s.n << " " << s.d << " " << s.density << " " << seed << " " << edac.first << " " << edac.second
                      << " " << vac.first << " " << vac.second << std::endl;
        }
    }
    std::cout << "n-ary preprocessing: arity domain tuples seconds" << std::endl;
    for (int tupleCount : { 2000, 20000 }) {
        double elapsed = naryPreprocessing(8, 5, tupleCount, tupleCount);
        std::cout << 8 << " " << 5 << " " << tupleCount << " " << elapsed << std::endl;
    }
    return 0;
}
