#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cvnproblemfixture.h"
#include "tests/search_problems.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "costfunctions/cvnvac.h"
#include "costfunctions/cvnvacutils.h"
#include "search/cvnsolverinterface.h"
#include "probe_constraint.h"

namespace {

std::string captured(std::function<void()> f)
{
    std::stringstream buffer;
    // Standard output comes back also when f throws.
    struct Restore {
        std::streambuf* old;
        ~Restore() { std::cout.rdbuf(old); }
    } restore { std::cout.rdbuf(buffer.rdbuf()) };
    f();
    return buffer.str();
}

// A binary network given as plain tables, solved by enumeration.
struct Net {
    std::vector<int> sizes;
    std::vector<std::vector<Cost>> unaries;
    struct Bin {
        int x, y;
        std::vector<Cost> costs;
    };
    std::vector<Bin> bins;
    // Tables of arity 3 and more: listed tuples, the others at the default.
    struct Table {
        std::vector<int> scope;
        Cost def;
        std::map<std::vector<Value>, Cost> tuples;
    };
    std::vector<Table> tables;

    Cost cost(const std::vector<Value>& t) const
    {
        Cost c = 0;
        for (size_t i = 0; i < sizes.size(); i++)
            c += unaries[i][t[i]];
        for (const Bin& b : bins)
            c += b.costs[t[b.x] * sizes[b.y] + t[b.y]];
        for (const Table& tab : tables) {
            std::vector<Value> key;
            for (int v : tab.scope)
                key.push_back(t[v]);
            auto it = tab.tuples.find(key);
            c += (it == tab.tuples.end()) ? tab.def : it->second;
        }
        return c;
    }
    // A few ternary tables (every tuple listed) and n-ary ones (some
    // listed) on top of a random binary network.
    static Net mixed(std::mt19937& rng, int n, int d, int maxCost)
    {
        Net net = random(rng, n, d, 30, maxCost);
        for (int k = 0; k < 3; k++) {
            int arity = (k < 2) ? 3 : 4;
            if (arity > n)
                continue;
            Table tab;
            std::vector<int> all(n);
            for (int i = 0; i < n; i++)
                all[i] = i;
            std::shuffle(all.begin(), all.end(), rng);
            tab.scope.assign(all.begin(), all.begin() + arity);
            tab.def = (arity == 3) ? 0 : rng() % 3;
            std::vector<Value> t(arity, 0);
            for (;;) {
                if (arity == 3 || rng() % 3 == 0)
                    tab.tuples[t] = rng() % (maxCost + 1);
                int i = arity - 1;
                while (i >= 0 && ++t[i] == net.sizes[tab.scope[i]])
                    t[i--] = 0;
                if (i < 0)
                    break;
            }
            net.tables.push_back(tab);
        }
        return net;
    }
    void post(WeightedCSP* p) const
    {
        for (size_t i = 0; i < sizes.size(); i++)
            p->makeEnumeratedVariable("x" + std::to_string(i), 0, sizes[i] - 1);
        for (size_t i = 0; i < sizes.size(); i++) {
            std::vector<Cost> u = unaries[i];
            p->postUnary(i, u);
        }
        for (const Bin& b : bins) {
            std::vector<Cost> c = b.costs;
            p->postBinaryConstraint(b.x, b.y, c);
        }
        for (const Table& tab : tables) {
            std::vector<int> scope = tab.scope;
            if (scope.size() == 3) {
                std::vector<Cost> c;
                for (auto& e : tab.tuples)
                    c.push_back(e.second);
                p->postTernaryConstraint(scope[0], scope[1], scope[2], c);
                continue;
            }
            int index = p->postNaryConstraintBegin(scope.data(), scope.size(), tab.def);
            for (auto& e : tab.tuples) {
                std::vector<Value> values = e.first;
                p->postNaryConstraintTuple(index, values.data(), scope.size(), e.second);
            }
            p->postNaryConstraintEnd(index);
        }
        p->sortConstraints();
        p->histogram();
    }
    template <class F>
    void forEachTuple(F f) const
    {
        std::vector<Value> t(sizes.size(), 0);
        for (;;) {
            f(t);
            size_t i = 0;
            while (i < t.size() && ++t[i] == sizes[i])
                t[i++] = 0;
            if (i == t.size())
                return;
        }
    }
    // Every cost of every table, defaults included.
    template <class F>
    void forEachCost(F f)
    {
        for (std::vector<Cost>& u : unaries)
            for (Cost& c : u)
                f(c);
        for (Bin& b : bins)
            for (Cost& c : b.costs)
                f(c);
        for (Table& t : tables) {
            f(t.def);
            for (auto& e : t.tuples)
                f(e.second);
        }
    }
    Cost optimum() const
    {
        Cost best = MAX_COST;
        forEachTuple([&](const std::vector<Value>& t) { best = std::min(best, cost(t)); });
        return best;
    }
    Cost maxTotal() const
    {
        Cost m = 0;
        forEachTuple([&](const std::vector<Value>& t) { m = std::max(m, cost(t)); });
        return m;
    }
    static Net random(std::mt19937& rng, int n, int d, int density, int maxCost)
    {
        Net net;
        for (int i = 0; i < n; i++) {
            net.sizes.push_back(2 + rng() % (d - 1));
            std::vector<Cost> u(net.sizes[i]);
            for (Cost& c : u)
                c = (rng() % 3 == 0) ? rng() % (maxCost + 1) : 0;
            net.unaries.push_back(u);
        }
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                if ((int)(rng() % 100) >= density)
                    continue;
                Bin b { i, j, std::vector<Cost>(net.sizes[i] * net.sizes[j]) };
                for (Cost& c : b.costs)
                    c = (rng() % 2) ? rng() % (maxCost + 1) : 0;
                net.bins.push_back(b);
            }
        return net;
    }
};

struct VacFixture : ProblemFixture {
    VacFixture()
        : ProblemFixture(8, -1)
    {
    }
    // Builds the network with VAC on (vac > 0) or off, as a reader would:
    // every posted cost goes to the histogram, then the scale is built.
    void build(const Net& net, Cost ub, int vac)
    {
        Corvane::vac = vac;
        make(ub);
        for (size_t i = 0; i < net.sizes.size(); i++)
            problem->makeEnumeratedVariable("x" + std::to_string(i), 0, net.sizes[i] - 1);
        for (size_t i = 0; i < net.sizes.size(); i++) {
            for (size_t a = 0; a < net.unaries[i].size(); a++) {
                wcsp->histogram(net.unaries[i][a]);
                if (net.unaries[i][a] > 0)
                    var(i)->project(a, net.unaries[i][a]);
            }
            var(i)->findSupport();
            var(i)->queueNC();
        }
        for (const Net::Bin& b : net.bins) {
            std::vector<Cost> c = b.costs;
            for (Cost v : c)
                wcsp->histogram(v);
            BinaryConstraint* table = vac ? new VACBinaryConstraint(wcsp, var(b.x), var(b.y), c, &store->costTrail)
                                          : new BinaryConstraint(wcsp, var(b.x), var(b.y), c, &store->costTrail);
            table->propagate();
        }
        problem->histogram();
    }
    Cost lbAfterPropagation(const Net& net, Cost ub, int vac)
    {
        build(net, ub, vac);
        captured([&] { problem->propagate(); });
        return problem->getLb();
    }
    EnumeratedVariable* var(int i) { return static_cast<EnumeratedVariable*>(wcsp->getVar(i)); }
    VACVariable* vvar(int i) { return static_cast<VACVariable*>(wcsp->getVar(i)); }
    VACExtension* vac() { return wcsp->vacExtension; }
    // Arc consistency of Bool(P) at threshold 1, computed afresh: zero costs
    // and costs below the own thresholds allow. False when some domain of
    // Bool(P) becomes empty.
    bool boolPArcConsistent()
    {
        int n = problem->numberOfVariables();
        std::vector<std::vector<bool>> d(n);
        for (int i = 0; i < n; i++)
            for (Value a = 0; a < (Value)var(i)->getDomainInitSize(); a++)
                d[i].push_back(var(i)->canbe(a) && (var(i)->getCost(a) == 0 || var(i)->getCost(a) < vvar(i)->getThreshold()));
        for (bool changed = true; changed;) {
            changed = false;
            for (Constraint* ctr : wcsp->costFunctions) {
                if (!ctr->connected() || ctr->arity() != 2)
                    continue;
                VACBinaryConstraint* b = static_cast<VACBinaryConstraint*>(ctr);
                for (int side = 0; side < 2; side++) {
                    EnumeratedVariable* v = static_cast<EnumeratedVariable*>(b->getVar(side));
                    EnumeratedVariable* w = static_cast<EnumeratedVariable*>(b->getVar(1 - side));
                    for (Value a = 0; a < (Value)d[v->wcspIndex].size(); a++) {
                        if (!d[v->wcspIndex][a])
                            continue;
                        bool supported = false;
                        for (Value u = 0; u < (Value)d[w->wcspIndex].size() && !supported; u++)
                            supported = d[w->wcspIndex][u] && (b->getCost(v, w, a, u) == 0 || b->getCost(v, w, a, u) < b->getThreshold());
                        if (!supported) {
                            d[v->wcspIndex][a] = false;
                            changed = true;
                        }
                    }
                }
            }
        }
        for (int i = 0; i < n; i++)
            if (std::find(d[i].begin(), d[i].end(), true) == d[i].end())
                return false;
        return true;
    }
    // Cost of a complete assignment in the current problem: the lower bound,
    // the unary costs and the current costs of every connected table of
    // arity 2 or 3, summed without overflow.
    __int128 exactCost(const std::vector<Value>& t)
    {
        __int128 c = problem->getLb();
        for (size_t i = 0; i < t.size(); i++)
            c += var(i)->getCost(t[i]);
        for (Constraint* ctr : wcsp->costFunctions) {
            if (!ctr->connected())
                continue;
            Value v[3];
            for (int i = 0; i < ctr->arity() && i < 3; i++)
                v[i] = t[ctr->getVar(i)->wcspIndex];
            if (ctr->arity() == 2)
                c += static_cast<BinaryConstraint*>(ctr)->getCost(v[0], v[1]);
            else if (TernaryConstraint* tc = dynamic_cast<TernaryConstraint*>(ctr))
                c += tc->getCost(v[0], v[1], v[2]);
        }
        return c;
    }
    Cost currentCost(const std::vector<Value>& t) { return static_cast<Cost>(exactCost(t)); }
};

typedef VacFixture VacBound;

// x0, x1 in {0, 1}; unary costs x0(0) = 1 and x1(0) = 1; the table costs 1
// on (1, 1) only. Every value has a zero-cost support and a zero unary cost
// is left in each domain, so arc consistency stays at 0 while the optimum
// is 1. In Bool(P) at threshold 1, x0 = 0 and x1 = 0 are forbidden and
// (1, 1) is too. x1 entered its node-consistency bucket first (the queue is
// served last in, first out), so pass 1 revises x0 against x1 first: x0
// loses its last value, killed by x1. Pass 2 asks one quantum of x1(0)
// (cost 1) and of the pair (1, 1) (cost 1): lambda = 1, one value in the
// trace-back, k at most 1.
TEST_F(VacBound, HandCheckedCaseReachesTheOptimum)
{
    Net net;
    net.sizes = { 2, 2 };
    net.unaries = { { 1, 0 }, { 1, 0 } };
    net.bins.push_back({ 0, 1, { 0, 0, 0, 1 } });
    ASSERT_EQ(net.optimum(), 1);
    Corvane::LcLevel = 1;
    EXPECT_EQ(lbAfterPropagation(net, 10, 0), 0);

    build(net, 10, 1);
    Corvane::verbose = 1;
    std::string out = captured([&] { problem->propagate(); });
    Corvane::verbose = -1;
    EXPECT_EQ(problem->getLb(), 1);
    EXPECT_NE(out.find("Lb before VAC: 0\nVAC Lb: 0    incvar: 0    minlambda: 1      itThreshold: 1\n"), std::string::npos) << out;
    net.forEachTuple([&](const std::vector<Value>& t) { EXPECT_EQ(currentCost(t), net.cost(t)); });
    EXPECT_TRUE(vac()->isVAC());
    out = captured([&] { vac()->printStat(true); });
    EXPECT_EQ(out, "VAC mean lb/incr: 1     total increments: 1     cyclesize: 1     k: 1 (mean), 1 (max)\nLb after VAC: 1\n");
    out = captured([&] { vac()->printStat(false); });
    EXPECT_EQ(out, "VAC mean lb/incr: 0     total increments: 0     cyclesize: 0     k: 0 (mean), 0 (max)\n");

    build(net, 10, 1);
    Corvane::verbose = 2;
    out = captured([&] { problem->propagate(); });
    Corvane::verbose = -1;
    EXPECT_NE(out.find("minLambda: 1\t\t (lb = 0, ub = 10)\nVAC Lb: 0    incvar: 0"), std::string::npos) << out;
}

// x0, x1, x2 in {0, 1}; x1(0) = 2 and three tables on a cycle:
// c01(0, 1) = 2, c12(1, 0) = 2, c02(1, 1) = 1. The optimum is 1 at
// (1, 1, 1). EDAC under the index order moves x1(0) through c01 onto x0(0)
// and stops: every value then has a full support and each domain keeps a
// value of unary cost 0, so its bound stays 0. In Bool(P) at threshold 1,
// x0 = 0 is forbidden, so x2 = 1 loses its support (c02), so x1 = 1 does
// (c12), so x0 = 1 does (c01): one quantum around the cycle raises the
// bound to 1.
TEST_F(VacBound, HandCheckedCycleBeyondEdac)
{
    Net net;
    net.sizes = { 2, 2, 2 };
    net.unaries = { { 0, 0 }, { 2, 0 }, { 0, 0 } };
    net.bins.push_back({ 0, 1, { 0, 2, 0, 0 } });
    net.bins.push_back({ 0, 2, { 0, 0, 0, 1 } });
    net.bins.push_back({ 1, 2, { 0, 0, 2, 0 } });
    ASSERT_EQ(net.optimum(), 1);
    ASSERT_EQ(Corvane::LcLevel, 4);
    EXPECT_EQ(lbAfterPropagation(net, 10, 0), 0);
    EXPECT_EQ(lbAfterPropagation(net, 10, 1), 1);
    net.forEachTuple([&](const std::vector<Value>& t) { EXPECT_EQ(currentCost(t), net.cost(t)); });
    std::string out = captured([&] { vac()->printStat(true); });
    EXPECT_EQ(out, "VAC mean lb/incr: 1     total increments: 1     cyclesize: 3     k: 1 (mean), 1 (max)\nLb after VAC: 1\n");
}

TEST_F(VacBound, EdacBelowVacBelowOptimumOnRandomNetworks)
{
    std::mt19937 rng(12345);
    int stronger = 0;
    for (int trial = 0; trial < 300; trial++) {
        Net net = Net::random(rng, 3 + trial % 4, 3 + trial % 2, 70, 1 + trial % 5);
        Cost opt = net.optimum();
        Cost ub = net.maxTotal() + 1;
        Cost edac = lbAfterPropagation(net, ub, 0);
        Cost vacLb = lbAfterPropagation(net, ub, 1);
        Corvane::minsumDiffusion = 3;
        build(net, ub, 1);
        captured([&] { vac()->minsumDiffusion(); });
        ASSERT_LE(problem->getLb(), opt) << "trial " << trial << " after min-sum diffusion";
        net.forEachTuple([&](const std::vector<Value>& t) {
            ASSERT_EQ(currentCost(t), net.cost(t)) << "trial " << trial << " after min-sum diffusion";
        });
        Corvane::minsumDiffusion = 0;
        vacLb = lbAfterPropagation(net, ub, 1);
        ASSERT_LE(edac, vacLb) << "trial " << trial;
        ASSERT_LE(vacLb, opt) << "trial " << trial;
        if (vacLb > edac)
            stronger++;
        // Every assignment keeps its cost: VAC only moves costs around.
        net.forEachTuple([&](const std::vector<Value>& t) {
            for (size_t i = 0; i < t.size(); i++)
                ASSERT_TRUE(var(i)->canbe(t[i])) << "trial " << trial;
            ASSERT_EQ(currentCost(t), net.cost(t)) << "trial " << trial;
        });
    }
    EXPECT_GT(stronger, 0) << "VAC never did better than EDAC";
}


// A problem with VAC on and only unary costs, for the parts of the engine
// that need no table.
struct VacUnary : VacFixture {
    void make(Cost ub, const std::vector<int>& sizes)
    {
        Corvane::vac = 1;
        problem.reset();
        problem.reset(WeightedCSP::makeWeightedCSP(store.get(), ub, nullptr));
        wcsp = static_cast<WCSP*>(problem.get());
        for (size_t i = 0; i < sizes.size(); i++)
            problem->makeEnumeratedVariable("x" + std::to_string(i), 0, sizes[i] - 1);
    }
    std::vector<Value> domain(int i)
    {
        std::vector<Value> d;
        for (EnumeratedVariable::iterator it = var(i)->begin(); it != var(i)->end(); ++it)
            d.push_back(*it);
        return d;
    }
};

TEST_F(VacUnary, EveryVariableCarriesVacData)
{
    make(100, { 3, 2 });
    ASSERT_NE(vac(), nullptr);
    VACVariable* x = dynamic_cast<VACVariable*>(wcsp->getVar(0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getThreshold(), 0);
    EXPECT_EQ(x->getK(2, 0), 0);
    EXPECT_FALSE(x->isMarked(2, 1));
}

TEST_F(VacUnary, SilentReductionsAreUndoneByTheStore)
{
    make(100, { 6 });
    VACVariable* x = vvar(0);
    struct {
        const char* what;
        std::function<bool(VACVariable*)> op;
        bool wipeOut;
        std::vector<Value> after;
    } cases[] = {
        { "remove interior", [](VACVariable* v) { return v->removeVAC(3); }, false, { 0, 1, 2, 4, 5 } },
        { "remove lower bound", [](VACVariable* v) { return v->removeVAC(0); }, false, { 1, 2, 3, 4, 5 } },
        { "remove upper bound", [](VACVariable* v) { return v->removeVAC(5); }, false, { 0, 1, 2, 3, 4 } },
        { "increase onto a removed value", [](VACVariable* v) { v->removeVAC(2); return v->increaseVAC(2); }, false, { 3, 4, 5 } },
        { "decrease onto a removed value", [](VACVariable* v) { v->removeVAC(3); return v->decreaseVAC(3); }, false, { 0, 1, 2 } },
        { "increase beyond the domain", [](VACVariable* v) { return v->increaseVAC(6); }, true, { 0, 1, 2, 3, 4, 5 } },
        { "decrease below the domain", [](VACVariable* v) { return v->decreaseVAC(-1); }, true, { 0, 1, 2, 3, 4, 5 } },
        { "remove the last value", [](VACVariable* v) { v->increaseVAC(4); v->decreaseVAC(4); return v->removeVAC(4); }, true, { 4 } },
        { "remove an absent value", [](VACVariable* v) { v->removeVAC(3); return v->removeVAC(3); }, false, { 0, 1, 2, 4, 5 } },
    };
    for (auto& c : cases) {
        size_t ncQueue = wcsp->ncQueue.getSize();
        size_t acQueue = wcsp->acQueue.getSize();
        store->store();
        EXPECT_EQ(c.op(x), c.wipeOut) << c.what;
        EXPECT_EQ(domain(0), c.after) << c.what;
        EXPECT_EQ((size_t)wcsp->ncQueue.getSize(), ncQueue) << c.what << ": silent reductions queue nothing";
        EXPECT_EQ((size_t)wcsp->acQueue.getSize(), acQueue) << c.what;
        store->restore();
        EXPECT_EQ(domain(0), std::vector<Value>({ 0, 1, 2, 3, 4, 5 })) << c.what;
        EXPECT_EQ(x->getInf(), 0) << c.what;
        EXPECT_EQ(x->getSup(), 5) << c.what;
    }
}

struct HistogramCase {
    const char* what;
    std::vector<std::pair<Cost, int>> posted; // cost, times posted
    std::vector<Cost> scale;
    std::string line;
};

TEST_F(VacUnary, ThresholdScaleFromTheCostHistogram)
{
    std::vector<std::pair<Cost, int>> thirty;
    std::vector<Cost> evens;
    std::string evensLine = "Reverse Costs Range and Scale: 30";
    for (Cost c = 1; c <= 30; c++)
        thirty.push_back({ c, 52 });
    for (Cost c = 30; c >= 2; c -= 2) {
        evens.push_back(c);
        evensLine += " " + std::to_string(c);
    }
    evensLine += " 1\n";
    HistogramCase cases[] = {
        { "no cost posted", {}, {}, "" },
        { "zero costs are ignored", { { 0, 500 } }, {}, "" },
        { "counts never above 50", { { 3, 20 }, { 7, 31 } }, {}, "Reverse Costs Range and Scale: 7 3\n" },
        { "a cost posted once counts 0", { { 1, 1 }, { 2, 52 } }, { 2 }, "Reverse Costs Range and Scale: 2 2 1\n" },
        { "sum carried from cost to cost", { { 1, 30 }, { 5, 30 }, { 10, 60 } }, { 10, 5 }, "Reverse Costs Range and Scale: 10 10 5 1\n" },
        { "more than 20 thresholds doubles the bucket", thirty, evens, evensLine },
    };
    for (auto& c : cases) {
        make(1000, { 2 });
        for (auto& p : c.posted)
            for (int n = 0; n < p.second; n++)
                wcsp->histogram(p.first);
        Corvane::verbose = 1;
        std::string out = captured([&] { problem->histogram(); });
        Corvane::verbose = -1;
        EXPECT_EQ(out, c.line) << c.what;
        EXPECT_EQ(std::vector<Cost>(vac()->getScale().begin(), vac()->getScale().end()), c.scale) << c.what;
    }
}

TEST_F(VacUnary, ThresholdScheduleDownToTheFloor)
{
    struct {
        const char* what;
        std::vector<std::pair<Cost, int>> posted;
        Cost ub;
        Cost floorPre;
        std::vector<Cost> thresholds;
    } cases[] = {
        { "empty scale starts at the upper bound and halves", {}, 20, 1, { 20, 10, 5, 2, 1 } },
        { "scale first, then halving", { { 10, 52 }, { 5, 52 } }, 100, 1, { 10, 5, 2, 1 } },
        { "upper bound below the first threshold", { { 10, 52 }, { 5, 52 } }, 8, 1, { 8, 5, 2, 1 } },
        { "floor ends the schedule", { { 10, 52 }, { 5, 52 } }, 100, 3, { 10, 5 } },
    };
    for (auto& c : cases) {
        make(c.ub, { 2 });
        Corvane::costThresholdPre = c.floorPre;
        for (auto& p : c.posted)
            for (int n = 0; n < p.second; n++)
                wcsp->histogram(p.first);
        problem->histogram();
        std::vector<Cost> seen;
        vac()->iniThreshold();
        while (vac()->getThreshold() != 0 && seen.size() < 100) {
            seen.push_back(vac()->getThreshold());
            vac()->nextScaleCost();
        }
        EXPECT_EQ(seen, c.thresholds) << c.what;
    }
}

TEST_F(VacUnary, StatisticsWithoutIncrementsAreZero)
{
    make(100, { 2 });
    std::string out = captured([&] { vac()->printStat(true); });
    EXPECT_EQ(out, "VAC mean lb/incr: 0     total increments: 0     cyclesize: 0     k: 0 (mean), 0 (max)\nLb after VAC: 0\n");
    out = captured([&] { problem->printVACStat(); });
    EXPECT_EQ(out, "VAC mean lb/incr: 0     total increments: 0     cyclesize: 0     k: 0 (mean), 0 (max)\n");
}

TEST_F(VacUnary, SingletonRemovalsKeyedByVariableAndValue)
{
    // A value of 2000 or more must not be read back as a value of the next
    // variable.
    make(100, { 2001, 2 });
    Corvane::singletonConsistency = true;
    problem->iniSingleton();
    EXPECT_EQ(vac()->getSingletons().size(), 2003u);
    store->store();
    vvar(0)->removeFast(2000);
    vvar(0)->removeFast(7);
    store->restore();
    problem->updateSingleton();
    store->store();
    vvar(0)->removeFast(2000);
    store->restore();
    problem->updateSingleton();
    EXPECT_EQ(vac()->getSingletons(), (std::set<std::pair<int, Value>>({ { 0, 2000 } })));
    captured([&] { problem->removeSingleton(); });
    EXPECT_FALSE(var(0)->canbe(2000));
    EXPECT_TRUE(var(0)->canbe(7));
    EXPECT_TRUE(var(1)->canbe(0));
    EXPECT_EQ(var(1)->getDomainSize(), 2u);
}

TEST_F(VacUnary, NoTrialRemovesNothing)
{
    // The search tries no value of an interval variable: nothing follows.
    make(100, { 2, 3 });
    problem->makeIntervalVariable("i", 0, 9);
    Corvane::singletonConsistency = true;
    problem->iniSingleton();
    captured([&] { problem->removeSingleton(); });
    EXPECT_EQ(var(0)->getDomainSize(), 2u);
    EXPECT_EQ(var(1)->getDomainSize(), 3u);
    EXPECT_EQ(problem->getDomainSize(2), 10u);
}

TEST_F(VacUnary, RemovalsRecordedOnlyUnderSingletonConsistency)
{
    make(100, { 4 });
    problem->iniSingleton();
    Corvane::singletonConsistency = false;
    vvar(0)->removeFast(2);
    problem->updateSingleton();
    EXPECT_TRUE(vac()->getSingletons().empty());
    EXPECT_FALSE(var(0)->canbe(2));
}


// x0 in {0, 1, 2}, x1 in {0, 1} with x1(0) = 5; the table costs 1 on
// (0, 1). Arc consistency leaves 0 as x0's support (its support x1 = 0 is
// free in the table). In Bool(P) at threshold 1, x1 = 0 is forbidden, so
// x0 = 0 loses its support and the value heuristic moves x0's support to 1.
// Once VAC is done, Bool(P) at the last threshold is arc consistent, also
// on networks where pass 1 stops with variables left in its queue; only a
// call that gave up after six zero amounts may leave it otherwise.
TEST_F(VacBound, EndsWithBoolPArcConsistent)
{
    std::mt19937 rng(31);
    int checked = 0;
    int gaveUp = 0;
    for (int trial = 0; trial < 60; trial++) {
        Net net = Net::random(rng, 20 + trial % 20, 4, 25, 9);
        build(net, MAX_COST, 1);
        captured([&] { problem->propagate(); });
        if (vac()->getBreakCycles() > 5) {
            gaveUp++;
            EXPECT_TRUE(vac()->isVAC()) << "trial " << trial << ": giving up ends the call as arc consistent";
            continue;
        }
        checked++;
        EXPECT_TRUE(boolPArcConsistent()) << "trial " << trial;
    }
    EXPECT_GT(checked, 30);
    EXPECT_GT(gaveUp, 0);
}

TEST_F(VacBound, ValueHeuristicTakesSupportsFromBoolP)
{
    Net net;
    net.sizes = { 3, 2 };
    net.unaries = { { 0, 0, 0 }, { 5, 0 } };
    net.bins.push_back({ 0, 1, { 0, 1, 0, 0, 0, 0 } });
    Corvane::LcLevel = 1;
    for (bool heuristic : { false, true }) {
        Corvane::vacValueHeuristic = heuristic;
        build(net, 100, 1);
        Corvane::verbose = 1;
        std::string out = captured([&] { problem->propagate(); });
        Corvane::verbose = -1;
        EXPECT_EQ(problem->getLb(), 0);
        EXPECT_EQ(problem->getSupport(0), heuristic ? 1 : 0);
        EXPECT_EQ(problem->getSupport(1), 1);
        EXPECT_EQ(out.find("CHANGE SUPPORT x0 from 0 to 1\n") != std::string::npos, heuristic) << out;
        EXPECT_EQ(out.find("CHANGE SUPPORT x1"), std::string::npos) << out;
    }
}

// Revisions at threshold 1 of (x0, 0) against x1 in {0, 1, 2}, whose last
// support is x1 = 0 (the lower bound at creation); nothing is propagated.
TEST_F(VacBound, RevisionInBoolP)
{
    struct {
        const char* what;
        std::vector<Cost> unaryX1;
        std::vector<Cost> row; // costs of (x0 = 0, x1 = b)
        bool unsupported;
        std::vector<Value> x1After;
    } cases[] = {
        { "last support still null", { 0, 0, 5 }, { 0, 1, 1 }, false, { 0, 1, 2 } },
        { "support with a unary cost is removed, new support found", { 2, 0, 0 }, { 0, 1, 0 }, false, { 1, 2 } },
        { "no support: every pair costs", { 0, 7, 0 }, { 1, 0, 1 }, true, { 0, 2 } },
        { "no support after the wrap-around", { 3, 0, 4 }, { 0, 2, 0 }, true, { 1 } },
    };
    for (auto& c : cases) {
        Net net;
        net.sizes = { 2, 3 };
        net.unaries = { { 0, 0 }, c.unaryX1 };
        net.bins.push_back({ 0, 1, { c.row[0], c.row[1], c.row[2], 0, 0, 0 } });
        build(net, 100, 1);
        for (int n = 0; n < 52; n++)
            wcsp->histogram(1);
        problem->histogram();
        vac()->iniThreshold();
        ASSERT_EQ(vac()->getThreshold(), 1);
        VACBinaryConstraint* b = static_cast<VACBinaryConstraint*>(wcsp->costFunctions[0]);
        store->store();
        EXPECT_EQ(b->revise(vvar(0), 0), c.unsupported) << c.what;
        std::vector<Value> d;
        for (EnumeratedVariable::iterator it = var(1)->begin(); it != var(1)->end(); ++it)
            d.push_back(*it);
        EXPECT_EQ(d, c.x1After) << c.what;
        store->restore();
        EXPECT_EQ(var(1)->getDomainSize(), 3u) << c.what;
    }
}

// Depth-first branch and bound over the problem interface, with VAC at
// every node above the depth limit; every leaf below the upper bound
// lowers it.
void branchAndBound(WeightedCSP* p, Store* store, int n)
{
    int var = -1;
    for (int i = 0; i < n && var < 0; i++)
        if (p->unassigned(i))
            var = i;
    if (var < 0) {
        p->updateUb(p->getLb());
        return;
    }
    std::vector<Value> values(p->getDomainSize(var));
    p->getEnumDomain(var, values.data());
    for (Value v : values) {
        store->store();
        try {
            p->assign(var, v);
            p->propagate();
            branchAndBound(p, store, n);
        } catch (const Contradiction&) {
            p->whenContradiction();
        }
        store->restore();
    }
}

TEST_F(VacBound, SearchWithVacFindsTheOptimumAndRestoresExactly)
{
    std::mt19937 rng(99);
    for (int trial = 0; trial < 60; trial++) {
        Net net = Net::random(rng, 4 + trial % 3, 4, 60, 6);
        Cost opt = net.optimum();
        for (int level : { 0, 1, 2, 3, 4 }) {
            for (int vacDepth : { 1, 2, 100 }) {
                Corvane::LcLevel = level;
                Corvane::vacValueHeuristic = (trial % 2 == 0);
                build(net, 1000, vacDepth);
                std::vector<Cost> before;
                net.forEachTuple([&](const std::vector<Value>& t) { before.push_back(currentCost(t)); });
                store->store();
                captured([&] {
                    try {
                        problem->propagate();
                        branchAndBound(problem.get(), store.get(), net.sizes.size());
                    } catch (const Contradiction&) {
                        problem->whenContradiction();
                    }
                });
                store->restore();
                std::string where = "trial " + std::to_string(trial) + " level " + std::to_string(level) + " vac " + std::to_string(vacDepth);
                EXPECT_EQ(problem->getUb(), opt) << where;
                std::vector<Cost> after;
                net.forEachTuple([&](const std::vector<Value>& t) {
                    for (size_t i = 0; i < t.size(); i++)
                        ASSERT_TRUE(var(i)->canbe(t[i])) << where;
                    after.push_back(currentCost(t));
                });
                EXPECT_EQ(after, before) << where;
            }
        }
    }
}

TEST_F(VacBound, VacRunsOnlyAboveTheDepthLimit)
{
    Net net;
    net.sizes = { 2, 2, 2 };
    net.unaries = { { 0, 0 }, { 2, 0 }, { 0, 0 } };
    net.bins.push_back({ 0, 1, { 0, 2, 0, 0 } });
    net.bins.push_back({ 0, 2, { 0, 0, 0, 1 } });
    net.bins.push_back({ 1, 2, { 0, 0, 2, 0 } });
    for (int vacDepth : { 1, 2 }) {
        build(net, 10, vacDepth);
        store->store();
        captured([&] { problem->propagate(); });
        // Depth 1: the limit 1 keeps VAC for preprocessing only.
        EXPECT_EQ(problem->getLb(), vacDepth > 1 ? 1 : 0) << vacDepth;
        EXPECT_EQ(vac()->getNbIterations() > 0, vacDepth > 1) << vacDepth;
        store->restore();
    }
}

TEST_F(VacBound, RawCostMovesOfPassThree)
{
    Net net;
    net.sizes = { 2, 3 };
    net.unaries = { { 0, 0 }, { 0, 0, 0 } };
    net.bins.push_back({ 0, 1, { 1, 2, 3, 4, 5, 6 } });
    struct {
        const char* what;
        Cost unary; // x0(0) before the moves, against the upper bound 10
        Cost unaryAfterExtend;
    } cases[] = {
        { "below the upper bound the unary cost pays", 5, 2 },
        { "a unary cost at the upper bound stays", 10, 10 },
    };
    for (auto& c : cases) {
        build(net, 10, 1);
        var(0)->project(0, c.unary, true);
        VACBinaryConstraint* b = static_cast<VACBinaryConstraint*>(wcsp->costFunctions[0]);
        store->store();
        b->VACextend(vvar(0), 0, 3);
        EXPECT_EQ(var(0)->getCost(0), c.unaryAfterExtend) << c.what;
        for (Value v = 0; v < 3; v++)
            EXPECT_EQ(b->getCost(0, v), 1 + v + 3) << c.what;
        b->VACproject(vvar(1), 2, 2);
        EXPECT_EQ(var(1)->getCost(2), 2) << c.what;
        EXPECT_EQ(b->getCost(0, 2), 4) << c.what;
        EXPECT_EQ(b->getCost(1, 2), 4) << c.what;
        store->restore();
        EXPECT_EQ(var(0)->getCost(0), c.unary) << c.what;
        EXPECT_EQ(b->getCost(1, 2), 6) << c.what;
    }
}

TEST_F(VacBound, PoolMemberGrowsItsCountsWhenBound)
{
    Net net;
    net.sizes = { 3, 4, 2 };
    net.unaries = { { 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0 } };
    build(net, 10, 1);
    VACBinaryConstraint* b = new VACBinaryConstraint(wcsp, &store->costTrail);
    wcsp->binaryPool.push_back(b);
    b->fillElimConstr(var(0), var(1));
    b->VACfillElimConstr();
    b->setK(vvar(0), 2, 5, 7);
    b->setK(vvar(1), 3, 4, 7);
    EXPECT_EQ(b->getK(vvar(0), 2, 7), 5);
    EXPECT_EQ(b->getK(vvar(1), 3, 7), 4);
    EXPECT_EQ(b->getK(vvar(1), 3, 8), 0) << "a stale count reads 0";
    // Rebound to smaller domains, the counts keep their room.
    b->fillElimConstr(var(2), var(0));
    b->VACfillElimConstr();
    b->setK(vvar(0), 2, 1, 9);
    EXPECT_EQ(b->getK(vvar(0), 2, 9), 1);
}

// x3(0) = 1; c13 and c23 cost 1 on (1, 1), c01 on (0, 0), c02 on (1, 0).
// In Bool(P) at threshold 1 the removal of x3 = 0 kills x1 = 1 and x2 = 1,
// which kill x0 = 0 and x0 = 1: x0 is wiped out, and x3(0) must give one
// quantum along each of the two paths, two quanta of a cost of 1. The
// amount moved would be 1 / 2, so nothing moves: x3's own threshold rises
// to 2, which makes its cost null and Bool(P) arc consistent.
TEST_F(VacBound, ZeroLambdaBreaksTheCycleThroughTheBottleneck)
{
    Net net;
    net.sizes = { 2, 2, 2, 2 };
    net.unaries = { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1, 0 } };
    net.bins.push_back({ 0, 1, { 1, 0, 0, 0 } });
    net.bins.push_back({ 0, 2, { 0, 0, 1, 0 } });
    net.bins.push_back({ 1, 3, { 0, 0, 0, 1 } });
    net.bins.push_back({ 2, 3, { 0, 0, 0, 1 } });
    ASSERT_EQ(net.optimum(), 1);
    Corvane::LcLevel = 1;
    build(net, 10, 1);
    Corvane::verbose = 2;
    std::string out = captured([&] { problem->propagate(); });
    Corvane::verbose = -1;
    EXPECT_NE(out.find("VAC Lb: 0    incvar: 0    minlambda: 0      itThreshold: 1\n"), std::string::npos) << out;
    EXPECT_EQ(problem->getLb(), 0);
    EXPECT_EQ(vvar(3)->getThreshold(), 2);
    EXPECT_TRUE(vac()->isVAC());
    EXPECT_EQ(vac()->getNbIncrements(), 0);
}

// A table over any scope for the averaging of cost functions of arity 3
// and more: listed tuples, the others at the default cost. Its iteration
// delivers the listed tuples of the current domains, as n-ary tables do;
// listing every tuple makes it read like a ternary table.
class TupleTable : public ProbeConstraint {
    std::vector<EnumeratedVariable*> vars;
    std::map<std::wstring, Cost>::iterator pos;
    std::vector<Value> lex;
    bool lexDone = true;

public:
    std::map<std::wstring, Cost> tuples;
    Cost def;

    TupleTable(WCSP* w, std::vector<EnumeratedVariable*> scope, Cost defaultCost)
        : ProbeConstraint(w, std::vector<Variable*>(scope.begin(), scope.end()))
        , vars(scope)
        , def(defaultCost)
    {
    }
    bool extension() const override { return true; }
    Cost getDefCost() override { return def; }
    Cost cost(const std::wstring& t) const
    {
        auto it = tuples.find(t);
        return it == tuples.end() ? def : it->second;
    }
    void first() override { pos = tuples.begin(); }
    bool next(std::wstring& t, Cost& c) override
    {
        if (pos == tuples.end())
            return false;
        t = pos->first;
        c = pos->second;
        ++pos;
        return true;
    }
    void firstlex() override
    {
        lex.assign(vars.size(), 0);
        lexDone = false;
    }
    bool nextlex(std::wstring& t, Cost& c) override
    {
        if (lexDone)
            return false;
        t.clear();
        for (Value v : lex)
            t.push_back(v + CHAR_FIRST);
        c = cost(t);
        int i = vars.size() - 1;
        while (i >= 0 && ++lex[i] == (Value)vars[i]->getDomainInitSize())
            lex[i--] = 0;
        lexDone = (i < 0);
        return true;
    }
    void setTuple(std::wstring& t, Cost c, EnumeratedVariable**) override { tuples[t] = c; }
    void addtoTuple(std::wstring& t, Cost c, EnumeratedVariable**) override { tuples[t] = cost(t) + c; }
};

TEST_F(VacBound, AveragingTablesOfArityThreeAndMore)
{
    struct {
        const char* what;
        int arity;
        Cost def;
        bool listAll;
        Cost u; // unary cost of x0 = 0
        Cost tupleCost; // cost of the listed tuples with x0 = 0
        bool moved;
        Cost uAfter;
    } cases[] = {
        { "ternary: u 3, m 6", 3, 0, true, 3, 6, true, 4 },
        { "ternary: u 3, m 4 moves nothing", 3, 0, true, 3, 4, false, 3 },
        { "n-ary listed tuples, default at ub", 4, 10, false, 8, 2, true, 5 },
        { "n-ary default below ub and below the listed costs", 4, 1, false, 9, 6, true, 5 },
    };
    for (auto& c : cases) {
        Net net;
        net.sizes.assign(c.arity, 2);
        net.unaries.assign(c.arity, { 0, 0 });
        net.unaries[0][0] = c.u;
        build(net, 10, 1);
        std::vector<EnumeratedVariable*> scope;
        for (int i = 0; i < c.arity; i++)
            scope.push_back(var(i));
        TupleTable* table = new TupleTable(wcsp, scope, c.def);
        // Listed: every tuple with x0 = 0 (all tuples when listAll), the
        // tuple of ones at 0.
        std::vector<std::wstring> all;
        for (int n = 0; n < (1 << c.arity); n++) {
            std::wstring s;
            for (int i = 0; i < c.arity; i++)
                s.push_back(((n >> (c.arity - 1 - i)) & 1) + CHAR_FIRST);
            all.push_back(s);
            if (s[0] == CHAR_FIRST)
                table->tuples[s] = c.tupleCost + (n & 1);
            else if (c.listAll || n == (1 << c.arity) - 1)
                table->tuples[s] = 0;
        }
        std::map<std::wstring, Cost> before;
        for (std::wstring& s : all)
            before[s] = table->cost(s) + var(0)->getCost(s[0] - CHAR_FIRST);
        EXPECT_EQ(vvar(0)->averaging(), c.moved) << c.what;
        EXPECT_EQ(var(0)->getCost(0), c.uAfter) << c.what;
        for (std::wstring& s : all) {
            Cost now = table->cost(s) + var(0)->getCost(s[0] - CHAR_FIRST);
            EXPECT_EQ(std::min(now, (Cost)10), std::min(before[s], (Cost)10)) << c.what;
            if (s[0] != CHAR_FIRST) {
                EXPECT_EQ(table->cost(s), (c.listAll || s == all.back()) ? 0 : c.def) << c.what << ": other values keep their costs";
            }
        }
        if (c.def < 10 && c.moved) {
            for (std::wstring& s : all) {
                if (s[0] == CHAR_FIRST) {
                    EXPECT_EQ(table->tuples.count(s), 1u) << c.what << ": every tuple with the value is listed";
                }
            }
        }
    }
}

typedef VacFixture MinSum;

TEST_F(MinSum, AveragingMovesHalfTheGapInWholeUnits)
{
    struct {
        const char* what;
        Cost ub;
        Cost u;
        std::vector<Cost> row; // costs of (x = 0, y = b)
        bool moved;
        Cost uAfter;
        std::vector<Cost> rowAfter;
    } cases[] = {
        { "u 3, m 4: half a unit stays", 100, 3, { 4, 5, 9 }, false, 3, { 4, 5, 9 } },
        { "u 3, m 6: one unit to the unary cost", 100, 3, { 6, 7, 8 }, true, 4, { 5, 6, 7 } },
        { "u 9, m 2: three units into the table", 100, 9, { 2, 2, 5 }, true, 6, { 5, 5, 8 } },
        { "a forbidden entry takes nothing", 100, 9, { 2, 100, 5 }, true, 6, { 5, 100, 8 } },
        { "the forbidden entry above the bound neither", 100, 9, { 2, 130, 5 }, true, 6, { 5, 130, 8 } },
        { "a forbidden entry gives like the others", 100, 3, { 6, 100, 8 }, true, 4, { 5, 99, 7 } },
        // The mean of MAX_COST - 1 and 0 in double is 256204778801521536.
        { "an entry below the bound stops at MAX_COST", MAX_COST, MAX_COST - 1, { 0, MAX_COST - 10, 7 }, true,
            INT64_C(256204778801521536), { INT64_C(256204778801521563), MAX_COST, INT64_C(256204778801521570) } },
    };
    for (auto& c : cases) {
        Net net;
        net.sizes = { 2, 3 };
        net.unaries = { { c.u, 0 }, { 0, 0, 0 } };
        net.bins.push_back({ 0, 1, { c.row[0], c.row[1], c.row[2], 0, 0, 0 } });
        build(net, c.ub, 1);
        BinaryConstraint* b = static_cast<BinaryConstraint*>(wcsp->costFunctions[0]);
        EXPECT_EQ(vvar(0)->averaging(), c.moved) << c.what;
        EXPECT_EQ(var(0)->getCost(0), c.uAfter) << c.what;
        for (Value v = 0; v < 3; v++) {
            EXPECT_EQ(b->getCost(0, v), c.rowAfter[v]) << c.what;
            EXPECT_EQ(b->getCost(1, v), 0) << c.what;
        }
        // Exact below the bound; what was forbidden stays so.
        net.forEachTuple([&](const std::vector<Value>& t) {
            if (net.cost(t) < c.ub) {
                EXPECT_EQ(currentCost(t), net.cost(t)) << c.what;
            } else {
                EXPECT_GE(currentCost(t), c.ub) << c.what;
            }
        });
    }
}

TEST_F(MinSum, NothingToMoveEndsEachRunAfterOneIteration)
{
    Net net;
    net.sizes = { 2, 2 };
    net.unaries = { { 0, 0 }, { 0, 0 } };
    net.bins.push_back({ 0, 1, { 0, 0, 0, 0 } });
    build(net, 100, 1);
    Corvane::minsumDiffusion = 5;
    std::string out = captured([&] { vac()->minsumDiffusion(); });
    std::string run = "MinSumDiffusion: \n   max iterations 5\n   C0 = 0\n   done iterations: 1\n";
    EXPECT_EQ(out, run + "Lb before VAC: 0\n   C0 = 0\n" + run + "   C0 = 0\n");
}

TEST_F(MinSum, PreprocessingRunsDiffusionThenPrintsTheStatistics)
{
    Net net;
    net.sizes = { 2, 2, 2 };
    net.unaries = { { 0, 0 }, { 2, 0 }, { 0, 0 } };
    net.bins.push_back({ 0, 1, { 0, 2, 0, 0 } });
    net.bins.push_back({ 0, 2, { 0, 0, 0, 1 } });
    net.bins.push_back({ 1, 2, { 0, 0, 2, 0 } });
    for (int iterations : { 0, 4 }) {
        Corvane::minsumDiffusion = iterations;
        Corvane::verbose = 0;
        build(net, 10, 1);
        std::string out = captured([&] {
            problem->propagate();
            problem->preprocessing();
        });
        Corvane::verbose = -1;
        size_t diffusion = out.find("MinSumDiffusion: \n   max iterations 4\n");
        EXPECT_EQ(diffusion != std::string::npos, iterations > 0) << out;
        if (iterations > 0) {
            EXPECT_NE(out.find("MinSumDiffusion: \n", diffusion + 1), std::string::npos) << out;
        }
        size_t stat = out.find("Preprocessing VAC mean lb/incr: ");
        ASSERT_NE(stat, std::string::npos) << out;
        EXPECT_GT(stat, diffusion == std::string::npos ? 0 : diffusion) << out;
        EXPECT_NE(out.find("\nLb after VAC: 1\n", stat), std::string::npos) << out;
        EXPECT_EQ(problem->getLb(), 1);
    }
}

// Networks of ternary and binary tables at costs near 10^17, a third of the
// entries forbidden, large unary costs that averaging pushes into the
// tables. However many iterations run, every current cost stays between 0
// and MAX_COST, and every assignment keeps its cost, or a cost of at least
// the bound when it had one.
TEST_F(MinSum, DiffusionKeepsCostsWithinRangeAtLargeScale)
{
    std::mt19937_64 rng(12);
    auto draw = [&](int forbidden) -> Cost {
        int r = rng() % 10;
        if (r < forbidden)
            return MAX_COST;
        if (r < forbidden + 5)
            return 0;
        return INT64_C(100000000000000000) + static_cast<Cost>(rng() % UINT64_C(400000000000000000));
    };
    int checked = 0;
    for (int trial = 0; trial < 60; trial++) {
        Net net;
        int n = 4 + trial % 3;
        for (int i = 0; i < n; i++) {
            net.sizes.push_back(2 + rng() % 2);
            std::vector<Cost> u(net.sizes[i]);
            for (Cost& c : u)
                c = draw(0);
            net.unaries.push_back(u);
        }
        for (int k = 0; k < 4; k++) {
            Net::Table tab;
            std::vector<int> all(n);
            for (int i = 0; i < n; i++)
                all[i] = i;
            std::shuffle(all.begin(), all.end(), rng);
            tab.scope.assign(all.begin(), all.begin() + 3);
            std::sort(tab.scope.begin(), tab.scope.end());
            tab.def = 0;
            std::vector<Value> t(3, 0);
            for (;;) {
                tab.tuples[t] = draw(3);
                int i = 2;
                while (i >= 0 && ++t[i] == net.sizes[tab.scope[i]])
                    t[i--] = 0;
                if (i < 0)
                    break;
            }
            net.tables.push_back(tab);
        }
        for (int k = 0; k < 2; k++) {
            int x = rng() % n, y = (x + 1 + rng() % (n - 1)) % n;
            Net::Bin b { std::min(x, y), std::max(x, y), {} };
            for (int e = 0; e < net.sizes[b.x] * net.sizes[b.y]; e++)
                b.costs.push_back(draw(3));
            net.bins.push_back(b);
        }
        const Cost ub = MAX_COST;
        Corvane::vac = 1;
        make(ub);
        // The iterations of one diffusion run, without the propagation that
        // ends it; a bound reached while posting or moving proves nothing here.
        try {
            net.post(problem.get());
            for (int iteration = 0; iteration < 100; iteration++)
                for (int i = 0; i < n; i++)
                    if (vvar(i)->averaging())
                        vvar(i)->findSupport();
        } catch (const Contradiction&) {
            continue;
        }
        checked++;
        std::string where = "trial " + std::to_string(trial);
        for (Constraint* ctr : wcsp->costFunctions) {
            if (!ctr->connected())
                continue;
            std::wstring t;
            Cost c;
            ctr->first();
            while (ctr->next(t, c)) {
                EXPECT_GE(c, MIN_COST) << where;
                EXPECT_LE(c, MAX_COST) << where;
            }
        }
        for (int i = 0; i < n; i++)
            for (EnumeratedVariable::iterator it = var(i)->begin(); it != var(i)->end(); ++it)
                EXPECT_GE(var(i)->getCost(*it), MIN_COST) << where;
        net.forEachTuple([&](const std::vector<Value>& t) {
            Cost before = net.cost(t);
            for (int i = 0; i < n; i++) {
                if (var(i)->cannotbe(t[i])) {
                    EXPECT_GE(before, ub) << where << ": a removed value had a solution";
                    return;
                }
            }
            __int128 now = exactCost(t);
            if (before < ub) {
                EXPECT_TRUE(now == before) << where << ": " << before << " became " << (double)now;
            } else {
                EXPECT_TRUE(now >= ub) << where << ": a forbidden assignment fell to " << (double)now;
            }
        });
    }
    EXPECT_GE(checked, 12);
}

// Whole runs through the solver: the optimum does not depend on VAC, its
// value heuristic, min-sum diffusion or singleton consistency.
struct VacSolve : ::testing::Test {
    void SetUp() override { cvninit(); }
    void TearDown() override { cvninit(); }

    static Cost solve(const Net& net, Cost ub, std::function<void()> options, std::string& out)
    {
        cvninit();
        Corvane::verbose = 0;
        options();
        std::unique_ptr<WeightedCSPSolver> solver;
        out = captured([&] {
            solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
            net.post(solver->getWCSP());
            solver->solve();
        });
        std::vector<Value> sol;
        Cost best = solver->getSolution(sol);
        if (best < ub) {
            EXPECT_EQ(net.cost(sol), best) << "the solution costs what is reported";
        }
        return best;
    }
};

// Options of one run, named as on the command line or by what they do.
struct Setting {
    const char* what;
    std::function<void()> set;
};

TEST_F(VacSolve, OptimumIndependentOfVacOptions)
{
    Setting settings[] = {
        { "VAC in preprocessing", [] { Corvane::vac = 1; } },
        { "VAC with its value heuristic", [] { Corvane::vac = 1; Corvane::vacValueHeuristic = true; } },
        { "VAC during search", [] { Corvane::vac = 100; Corvane::vacValueHeuristic = true; } },
        { "min-sum diffusion", [] { Corvane::vac = 1; Corvane::minsumDiffusion = 10; } },
        { "VAC thresholds", [] { Corvane::vac = 100; Corvane::costThreshold = 2; Corvane::costThresholdPre = 3; } },
        { "singleton consistency", [] { Corvane::singletonConsistency = true; } },
        { "singleton consistency with VAC", [] { Corvane::vac = 1; Corvane::singletonConsistency = true; } },
    };
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 60; trial++) {
        // From trial 40 on, with ternary and n-ary tables too.
        Net net = (trial < 40) ? Net::random(rng, 4 + trial % 4, 4, 50, 9) : Net::mixed(rng, 5 + trial % 3, 3, 6);
        Cost opt = net.optimum();
        // With and without preprocessing, so that search itself runs.
        for (bool preprocess : { true, false }) {
            auto base = [&] {
                if (!preprocess) {
                    Corvane::elimDegree = -1;
                    Corvane::elimDegree_preprocessing = -1;
                    Corvane::DEE = 0;
                }
            };
            std::string out;
            ASSERT_EQ(solve(net, 1000, base, out), opt) << "trial " << trial << out;
            for (Setting& s : settings) {
                Cost got = solve(net, 1000, [&] { base(); s.set(); }, out);
                EXPECT_EQ(got, opt) << s.what << " trial " << trial << " preprocess " << preprocess << "\n" << out;
                if (Corvane::vac) {
                    EXPECT_NE(out.find("\nPreprocessing VAC mean lb/incr: "), std::string::npos) << s.what << out;
                }
            }
        }
    }
}

// The shape of a network with costs of another scale: each nonzero cost is
// drawn again, a multiple of 1024 below top, so that two totals differ by
// more than the spacing of doubles at this scale.
Net withLargeCosts(Net net, std::mt19937_64& rng, Cost top)
{
    net.forEachCost([&](Cost& c) {
        if (c != MIN_COST)
            c = 1024 * static_cast<Cost>(rng() % static_cast<uint64_t>(top / 1024));
    });
    return net;
}

// Costs up to 10^17 with the bound at MAX_COST or just above the optimum:
// VAC, min-sum diffusion and singleton consistency at every consistency
// level, with and without preprocessing, give the brute-force optimum.
TEST_F(VacSolve, LargeCostsGiveTheBruteForceOptimum)
{
    Setting settings[] = {
        { "-A", [] { Corvane::vac = 1; } },
        { "-A -V", [] { Corvane::vac = 1; Corvane::vacValueHeuristic = true; } },
        { "-M 5", [] { Corvane::vac = 1; Corvane::minsumDiffusion = 5; } },
        { "-M 100", [] { Corvane::vac = 1; Corvane::minsumDiffusion = 100; } },
        { "-S", [] { Corvane::singletonConsistency = true; } },
        { "-A=100 -S", [] { Corvane::vac = 100; Corvane::singletonConsistency = true; } },
        { "-nopre -A", [] { noPreprocessing(); Corvane::vac = 1; } },
        { "-nopre -A=100 -S", [] { noPreprocessing(); Corvane::vac = 100; Corvane::singletonConsistency = true; } },
    };
    std::mt19937 rng(1717);
    std::mt19937_64 costs(17);
    int raised = 0;
    for (int trial = 0; trial < 20; trial++) {
        Net shape = (trial < 10) ? Net::random(rng, 4 + trial % 4, 4, 50, 9) : Net::mixed(rng, 5 + trial % 3, 3, 6);
        Net net = withLargeCosts(shape, costs, (trial % 3 == 0) ? INT64_C(500000000000000000) : INT64_C(100000000000000000));
        Cost opt = net.optimum();
        Cost ub = (trial % 2 == 0 || opt >= MAX_COST) ? MAX_COST : opt + 1024;
        for (int level = 0; level <= 4; level++) {
            for (Setting& s : settings) {
                std::string out;
                std::string where = std::string(s.what) + " -k " + std::to_string(level) + " trial " + std::to_string(trial);
                Cost got = ub; // a contradiction while posting: no solution
                try {
                    got = solve(net, ub, [&] { Corvane::LcLevel = level; s.set(); }, out);
                } catch (const Contradiction&) {
                }
                if (opt < ub) {
                    EXPECT_EQ(got, opt) << where << "\n" << out;
                } else {
                    EXPECT_GE(got, ub) << where << "\n" << out;
                }
                size_t at = out.find("total increments: ", out.find("Preprocessing VAC mean lb/incr: "));
                if (at != std::string::npos && std::stoll(out.substr(at + 18)) > 0)
                    raised++;
            }
        }
    }
    EXPECT_GT(raised, 0); // VAC does raise the bound at this scale
}

// Singleton consistency as the search drives it: every value of a variable
// is tried; what node consistency removed in every trial goes for good.
// The removals never lose the optimum.
TEST_F(VacBound, SingletonRemovalsKeepTheOptimum)
{
    std::mt19937 rng(5);
    int removals = 0;
    for (int trial = 0; trial < 300; trial++) {
        Net net = Net::random(rng, 3 + trial % 3, 3, 100, 4);
        Cost opt = net.optimum();
        build(net, opt + 2, 1);
        Corvane::singletonConsistency = true;
        std::string where = "trial " + std::to_string(trial);
        ASSERT_NO_THROW(captured([&] { problem->propagate(); })) << where;
        for (size_t x = 0; x < net.sizes.size(); x++) {
            problem->iniSingleton();
            std::vector<Value> values;
            for (EnumeratedVariable::iterator it = var(x)->begin(); it != var(x)->end(); ++it)
                values.push_back(*it);
            for (Value a : values) {
                store->store();
                captured([&] {
                    try {
                        problem->assign(x, a);
                        problem->propagate();
                    } catch (const Contradiction&) {
                        problem->whenContradiction();
                    }
                });
                store->restore();
                problem->updateSingleton();
            }
            removals += vac()->getSingletons().size();
            ASSERT_NO_THROW(captured([&] { problem->removeSingleton(); })) << where;
        }
        Cost best = MAX_COST;
        net.forEachTuple([&](const std::vector<Value>& t) {
            for (size_t i = 0; i < t.size(); i++)
                if (!var(i)->canbe(t[i]))
                    return;
            best = std::min(best, net.cost(t));
        });
        ASSERT_EQ(best, opt) << where;
    }
    EXPECT_GT(removals, 0);
}

// The program on native files: the optimum it reports does not depend on
// the VAC options.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string runProgram(const std::string& args)
{
    return runCommand(std::string(CORVANE_BINARY_DIR) + "/Corvane " + args + " 2>&1");
}

void writeNative(const Net& net, Cost ub, const std::string& file)
{
    std::ofstream os(file);
    int maxDomain = *std::max_element(net.sizes.begin(), net.sizes.end());
    os << "vac " << net.sizes.size() << " " << maxDomain << " " << net.sizes.size() + net.bins.size() << " " << ub << "\n";
    for (int d : net.sizes)
        os << d << " ";
    os << "\n";
    for (size_t i = 0; i < net.sizes.size(); i++) {
        os << "1 " << i << " 0 " << net.sizes[i] << "\n";
        for (int a = 0; a < net.sizes[i]; a++)
            os << a << " " << net.unaries[i][a] << "\n";
    }
    for (const Net::Bin& b : net.bins) {
        os << "2 " << b.x << " " << b.y << " 0 " << b.costs.size() << "\n";
        for (int a = 0; a < net.sizes[b.x]; a++)
            for (int v = 0; v < net.sizes[b.y]; v++)
                os << a << " " << v << " " << b.costs[a * net.sizes[b.y] + v] << "\n";
    }
}

Cost reportedOptimum(const std::string& out)
{
    size_t at = out.find("\nOptimum: ");
    if (at == std::string::npos)
        return -1;
    return std::stoll(out.substr(at + 10));
}

// Every table of the network, tables of arity 3 and more listed tuple by
// tuple with their default.
void writeNativeWithTables(const Net& net, Cost ub, const std::string& file)
{
    writeNative(net, ub, file);
    std::ifstream in(file);
    std::string header, rest;
    std::getline(in, header);
    rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    std::ostringstream os;
    for (const Net::Table& tab : net.tables) {
        os << tab.scope.size();
        for (int v : tab.scope)
            os << " " << v;
        os << " " << tab.def << " " << tab.tuples.size() << "\n";
        for (const auto& e : tab.tuples) {
            for (Value v : e.first)
                os << v << " ";
            os << e.second << "\n";
        }
    }
    int maxDomain = *std::max_element(net.sizes.begin(), net.sizes.end());
    std::ofstream out(file);
    out << "vac " << net.sizes.size() << " " << maxDomain << " " << net.sizes.size() + net.bins.size() + net.tables.size()
        << " " << ub << "\n"
        << rest << os.str();
}

// The program under a time limit of its own: a run that does not end by
// itself fails the test instead of holding it.
std::string runBounded(const std::string& args)
{
    return runCommand("timeout 20 " + std::string(CORVANE_BINARY_DIR) + "/Corvane " + args + " 2>&1");
}

// Runs whose length followed the magnitude of the costs: each ends at once
// with its optimum.
TEST(VacProgram, LargeCostFilesEndWithTheirOptimum)
{
    const std::string dir = std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/faults/";
    struct Case {
        const char* file;
        const char* options;
        Cost optimum;
    } cases[] = {
        { "minsum-ternary-1e17.wcsp", "-M 100", INT64_C(100000000000000014) },
        { "minsum-ternary-1e17.wcsp", "-M 10", INT64_C(100000000000000014) },
        { "minsum-ternary-1e17.wcsp", "-M 10 -k 3", INT64_C(100000000000000014) },
        { "vac-nc-1e17.wcsp", "-k 0 -A", INT64_C(100000000000000012) },
        { "vac-nc-1e17.wcsp", "-A", INT64_C(100000000000000012) },
        { "vac-minsum-1e7.wcsp", "-M 20 -k 3", 70707309 },
        { "vac-minsum-1e7.wcsp", "-M 20 -k 0", 70707309 },
        { "vac-singleton-trail.wcsp", "-nopre -A=100 -S", 11 },
        { "vac-singleton-trail.wcsp", "-A=100 -S -k 0", 11 },
    };
    for (const Case& c : cases) {
        std::string out = runBounded(dir + c.file + " " + c.options);
        EXPECT_EQ(reportedOptimum(out), c.optimum) << c.file << " " << c.options << "\n" << out;
    }
}

// A ternary table in which one variable is a function of the two others:
// every other triple is forbidden.
Net::Table functionalTernary(std::mt19937& rng, const Net& net, Cost forbidden)
{
    Net::Table tab;
    std::vector<int> all(net.sizes.size());
    for (size_t i = 0; i < all.size(); i++)
        all[i] = (int)i;
    std::shuffle(all.begin(), all.end(), rng);
    tab.scope.assign(all.begin(), all.begin() + 3);
    tab.def = 0;
    const int determined = rng() % 3;
    std::vector<int> d;
    for (int v : tab.scope)
        d.push_back(net.sizes[v]);
    std::map<std::vector<Value>, Value> function;
    std::vector<Value> t(3, 0);
    for (;;) {
        std::vector<Value> key = t;
        key[determined] = 0;
        if (!function.count(key))
            function[key] = rng() % d[determined];
        tab.tuples[t] = (t[determined] == function[key]) ? (Cost)(rng() % 10) : forbidden;
        int i = 2;
        while (i >= 0 && ++t[i] == d[i])
            t[i--] = 0;
        if (i < 0)
            break;
    }
    return tab;
}

// The shape of a network with costs of two scales: most nonzero costs stay
// small, the others are drawn between top / 2 and top, so that cycles of
// small costs sit beside large ones.
Net withMixedCosts(Net net, std::mt19937_64& rng, Cost top)
{
    net.forEachCost([&](Cost& c) {
        if (c != MIN_COST && rng() % 3 == 0)
            c = top / 2 + static_cast<Cost>(rng() % static_cast<uint64_t>(top / 2));
    });
    return net;
}

// Min-sum diffusion and VAC on generated networks with ternary tables, one
// of them functional, at cost scales from 10^3 to 10^17, at every level:
// each run ends by itself with the brute-force optimum.
TEST(VacProgram, CostScalesFromThousandsToTenToTheSeventeenth)
{
    std::mt19937 rng(getenv("VAC_SEED") ? atoi(getenv("VAC_SEED")) : 1);
    std::mt19937_64 costs(42);
    const int rounds = getenv("VAC_ROUNDS") ? atoi(getenv("VAC_ROUNDS")) : 3;
    const std::string file = std::string(CORVANE_BINARY_DIR) + "/test_vac_scale.wcsp";
    const char* options[] = { "-M 100", "-M 10 -A", "-A", "-A -nopre", "-A=100 -S", "-nopre -A=100 -S", "-M 20 -V" };
    int trial = 0;
    for (Cost top : { INT64_C(1000), INT64_C(10000000), INT64_C(100000000000), INT64_C(100000000000000000) }) {
        for (int k = 0; k < rounds; k++, trial++) {
            Net net = withMixedCosts(Net::mixed(rng, 5 + trial % 5, 4, 9), costs, top);
            net.tables.push_back(functionalTernary(rng, net, MAX_COST));
            Cost opt = net.optimum();
            // The bound at MAX_COST or below the forbidden costs.
            Cost ub = (trial % 2) ? MAX_COST : 2 * top;
            writeNativeWithTables(net, ub, file);
            for (int level = 0; level <= 4; level++)
                for (const char* o : options) {
                    std::string args = file + " -k " + std::to_string(level) + " " + o;
                    std::string out = runBounded(args);
                    if (opt < ub)
                        EXPECT_EQ(reportedOptimum(out), opt) << args << " trial " << trial << "\n" << out;
                    else
                        EXPECT_NE(out.find("No solution"), std::string::npos) << args << " trial " << trial << "\n" << out;
                }
        }
    }
    std::remove(file.c_str());
}

TEST(VacProgram, OptimumIndependentOfVacOptionsFromTheShell)
{
    std::ifstream program(std::string(CORVANE_BINARY_DIR) + "/Corvane");
    if (!program)
        GTEST_SKIP() << "the program is not built";
    const char* options[] = { "-A", "-A -V", "-A=100 -V", "-M 20", "-S", "-A -S", "-A=100 -T 2 -P 3" };
    std::mt19937 rng(77);
    for (int trial = 0; trial < 12; trial++) {
        Net net = Net::random(rng, 5 + trial % 4, 4, 50, 9);
        Cost opt = net.optimum();
        std::string file = std::string(CORVANE_BINARY_DIR) + "/test_vac_" + std::to_string(trial) + ".wcsp";
        writeNative(net, 1000, file);
        for (const char* base : { "", "-e: -p: -dee:" }) {
            std::string plain = runProgram(file + " " + base);
            ASSERT_EQ(reportedOptimum(plain), opt) << plain;
            for (const char* o : options) {
                std::string out = runProgram(file + " " + base + " " + o);
                EXPECT_EQ(reportedOptimum(out), opt) << o << " " << base << "\n" << out;
            }
        }
        std::remove(file.c_str());
    }
    // Interval variables with arithmetic cost functions next to tables:
    // VAC and singleton consistency leave them alone.
    std::string file = std::string(CORVANE_BINARY_DIR) + "/test_vac_interval.wcsp";
    {
        std::ofstream os(file);
        os << "iv 4 10 4 100\n-10 -10 2 2\n2 0 1 -1 >= 3 5\n1 2 0 1\n0 3\n2 2 3 0 1\n1 1 4\n2 1 0 -1 <= 2 7\n";
    }
    Cost plain = reportedOptimum(runProgram(file));
    ASSERT_GE(plain, 0);
    for (const char* o : options) {
        std::string out = runProgram(file + " " + o);
        EXPECT_EQ(reportedOptimum(out), plain) << o << "\n" << out;
    }
    std::remove(file.c_str());
}

} // namespace
