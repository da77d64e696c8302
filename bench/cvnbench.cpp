// Speed of the innermost loops of search on random binary networks: support
// checks of the binary tables, and propagations after a decision; then the
// lower bound that the first propagation reaches with EDAC alone and with
// virtual arc consistency on top, and its time; last, the preprocessing of
// one sparse n-ary table; last, the reading speed of large generated CNF and
// weighted CNF files (clauses per second) and UAI models (table entries per
// second). Every row builds its network from its own seed.
//   cvnbench [--quick]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnstore.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "bench/cvnbenchscratch.h"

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

// k distinct variables among n, drawn with lrand48.
std::vector<int> randomScope(int n, int k)
{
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
}

// n variables of d values, t ternary tables on random triples (costs as
// above) and m n-ary tables of the given arity, each with a default cost of 2
// and tuples listed for a tenth of its Cartesian product (at most 2000).
void buildTables(Network& net, int n, int d, int t, int m, int arity)
{
    for (int i = 0; i < n; i++)
        net.wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, d - 1);
    std::vector<Cost> table(d * d * d);
    for (int k = 0; k < t; k++) {
        std::vector<int> s = randomScope(n, 3);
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
        std::vector<int> s = randomScope(n, arity);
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


// Clauses read per second from a generated file of m clauses on n variables:
// lengths 1 to `longest`, weights up to 10^17 and a top above them when
// weighted; with `hub`, variable 1 is in every clause, so that one variable
// meets every table.
double clausesPerSecond(int n, int m, int longest, bool weighted, bool hub, long seed)
{
    srand48(seed);
    std::string path = benchScratch("cvnbench-") + std::to_string(getpid()) + (weighted ? ".wcnf" : ".cnf");
    {
        std::ofstream out(path);
        const long long top = 400000000000000000LL;
        out << "c generated\n" << (weighted ? "p wcnf " : "p cnf ") << n << " " << m;
        if (weighted)
            out << " " << top;
        out << "\n";
        for (int c = 0; c < m; c++) {
            int length = 1 + lrand48() % longest;
            // Hard unit clauses would soon contradict each other.
            if (weighted)
                out << ((length > 1 && lrand48() % 10 == 0) ? top : (lrand48() % 100000000000000000LL) + 1) << " ";
            for (int i = 0; i < length; i++) {
                long var = (hub && i == 0) ? 1 : 1 + lrand48() % n;
                out << ((lrand48() % 2) ? var : -var) << " ";
            }
            out << "0\n";
        }
    }
    Network net;
    Corvane::wcnf = true;
    double start = cpuTime();
    try {
        net.wcsp->read_wcsp(path.c_str());
    } catch (const Contradiction&) {
        // Proved infeasible while reading: the time is still that of a read.
    }
    double elapsed = cpuTime() - start;
    Corvane::wcnf = false;
    std::remove(path.c_str());
    return m / elapsed;
}

// A Markov model of n variables of d values with the given numbers of
// functions of arity 2, 3 and 4 on random scopes, entries drawn in (0, 1]
// with one in ten 0, written to path; returns its number of table entries.
long long writeUaiModel(const std::string& path, int n, int d, const int (&functions)[3], long seed)
{
    srand48(seed);
    std::ofstream out(path);
    out << "MARKOV\n" << n << "\n";
    for (int i = 0; i < n; i++)
        out << d << " ";
    out << "\n" << functions[0] + functions[1] + functions[2] << "\n";
    std::vector<int> arities;
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < functions[k]; j++) {
            arities.push_back(k + 2);
            out << k + 2;
            for (int v : randomScope(n, k + 2))
                out << " " << v;
            out << "\n";
        }
    long long total = 0;
    for (int arity : arities) {
        long long entries = 1;
        for (int i = 0; i < arity; i++)
            entries *= d;
        total += entries;
        out << entries << "\n";
        for (long long e = 0; e < entries; e++)
            out << ((lrand48() % 10 == 0) ? 0.0 : (lrand48() % 1000 + 1) / 1000.0) << " ";
        out << "\n";
    }
    return total;
}

// Wall-clock seconds to read a UAI model into a fresh problem, with an empty
// evidence file.
double readUaiModel(const std::string& path, const std::string& evidence)
{
    Corvane::uai = 1;
    Corvane::evidence_file = evidence;
    Network net;
    std::streambuf* out = std::cout.rdbuf(nullptr);
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    net.wcsp->read_wcsp(path.c_str());
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout.rdbuf(out);
    Corvane::uai = 0;
    return elapsed;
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
    // Last row: tables of some 200 MB, well beyond the last-level cache
    // whatever the size of a cell.
    std::vector<Size> searchSizes = sizes;
    if (!quick)
        searchSizes.push_back({ 1000, 50, 10 });
    double seconds = quick ? 0.2 : 2.0;
    std::cout << "level variables domain tables supports/s propagations/s" << std::endl;
    for (int level : { 1, 3, 4 }) {
        for (size_t row = 0; row < searchSizes.size(); row++) {
            const Size& s = searchSizes[row];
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
                                                    { 40, 4, 20, 20, 5 }, { 60, 3, 40, 30, 8 },
                                                    { 300, 20, 600, 0, 0 } };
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
    std::cout << "read: format variables clauses longest hub clauses/s" << std::endl;
    struct ReadSize {
        int n, m, longest;
        bool weighted, hub;
    };
    std::vector<ReadSize> readSizes = quick ? std::vector<ReadSize> { { 10000, 50000, 3, false, false }, { 10000, 50000, 6, true, true } }
                                            : std::vector<ReadSize> { { 100000, 430000, 3, false, false },
                                                  { 1000000, 1000000, 6, true, false }, { 200000, 500000, 3, true, true } };
    for (size_t row = 0; row < readSizes.size(); row++) {
        const ReadSize& s = readSizes[row];
        double cps = clausesPerSecond(s.n, s.m, s.longest, s.weighted, s.hub, 3000 + row);
        std::cout << (s.weighted ? "wcnf " : "cnf ") << s.n << " " << s.m << " " << s.longest << " " << s.hub << " "
                  << (long long)cps << std::endl;
    }
    std::cout << "UAI reading: variables domain binary ternary 4-ary entries seconds entries/s" << std::endl;
    struct UaiSize {
        int n, d;
        int functions[3];
    };
    std::vector<UaiSize> uaiSizes = quick ? std::vector<UaiSize> { { 1000, 4, { 5000, 0, 0 } } }
                                          : std::vector<UaiSize> { { 10000, 4, { 50000, 0, 0 } }, { 2000, 10, { 20000, 0, 0 } },
                                                { 2000, 5, { 0, 10000, 0 } }, { 1000, 6, { 0, 0, 2000 } } };
    std::string stem = benchScratch("cvnbench-") + std::to_string(getpid());
    std::ofstream(stem + ".evid") << "0\n";
    for (size_t row = 0; row < uaiSizes.size(); row++) {
        const UaiSize& s = uaiSizes[row];
        long long entries = writeUaiModel(stem + ".uai", s.n, s.d, s.functions, 3000 + row);
        double elapsed = readUaiModel(stem + ".uai", stem + ".evid");
        std::cout << s.n << " " << s.d << " " << s.functions[0] << " " << s.functions[1] << " " << s.functions[2] << " "
                  << entries << " " << elapsed << " " << (long long)(entries / elapsed) << std::endl;
    }
    unlink((stem + ".uai").c_str());
    unlink((stem + ".evid").c_str());
    return 0;
}
