/*
 * Exercises what a cost function inherits from its base classes, using a minimal table whose
 * propagate does nothing. A Table takes its place in the WCSP when it is constructed, so the order
 * of the new expressions in a test decides the indices and which functions the scope queries can
 * find. Two cursors hand out its tuples: first and next walk the listed ones, firstlex and nextlex
 * the whole product of the current domains. The tests compare scope queries, connection across
 * store levels, conflict weights and cost statistics with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"

namespace {

// An n-ary table of explicit tuples with a default cost, enough to drive
// the statistics of the base class.
class Table : public AbstractNaryConstraint {
    // One character per scope position, CHAR_FIRST plus the value there. If a string is listed
    // twice, next gives it out twice, while nextlex keeps the cost of the later entry.
    std::vector<std::pair<std::wstring, Cost>> tuples;
    Cost defCost;
    size_t pos = 0;

public:
    Table(WCSP* w, std::vector<EnumeratedVariable*> vars, Cost def, std::vector<std::pair<std::wstring, Cost>> t = {})
        : AbstractNaryConstraint(w, vars.data(), vars.size())
        , tuples(t)
        , defCost(def)
    {
    }
    bool extension() const override { return true; }
    // Stores the constant as well as returning it, so getTightness can read 0.5 in the last test,
    // which never calls this method itself.
    double computeTightness() override
    {
        setTightness(0.5);
        return 0.5;
    }
    void propagate() override {}
    Cost getDefCost() override { return defCost; }
    void first() override { pos = 0; }
    bool next(std::wstring& t, Cost& c) override
    {
        if (pos == tuples.size())
            return false;
        t = tuples[pos].first;
        c = tuples[pos].second;
        pos++;
        return true;
    }
    // Every tuple of the current domains, last position fastest.
    std::vector<EnumeratedVariable::iterator> its;
    void firstlex() override
    {
        its.clear();
        for (int i = 0; i < arity_; i++)
            its.push_back(scope[i]->begin());
    }
    // Works like an odometer over the iterators set by firstlex, which must run first. Two domains
    // {0, 1} give 00, 01, 10, 11: after 01 the last position wraps to its start and the first one
    // advances.
    bool nextlex(std::wstring& t, Cost& c) override
    {
        // Position 0 is never wrapped, so its reaching the end marks the end of the walk. The
        // empty test covers an empty scope, where its[0] would not exist.
        if (its.empty() || its[0] == scope[0]->end())
            return false;
        t.clear();
        for (int i = 0; i < arity_; i++)
            t += (wchar_t)(*its[i] + CHAR_FIRST);
        c = defCost;
        for (auto& e : tuples)
            if (e.first == t)
                c = e.second;
        for (int i = arity_ - 1; i >= 0; i--) {
            ++its[i];
            if (its[i] != scope[i]->end() || i == 0)
                break;
            its[i] = scope[i]->begin();
        }
        return true;
    }
};

struct CostFunctions : ::testing::Test {
    // Declared before wcsp so that it is destroyed after it, since the WCSP is built on a pointer
    // to this store.
    std::unique_ptr<Store> store;
    std::unique_ptr<WCSP> wcsp;
    std::vector<EnumeratedVariable*> vars;

    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        store.reset(new Store(4));
        wcsp.reset(new WCSP(store.get(), 100, nullptr));
        for (int i = 0; i < 20; i++)
            vars.push_back(static_cast<EnumeratedVariable*>(wcsp->getVar(wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 9))));
    }
    std::vector<EnumeratedVariable*> pick(std::vector<int> idx)
    {
        std::vector<EnumeratedVariable*> r;
        for (int i : idx)
            r.push_back(vars[i]);
        return r;
    }
};

TEST_F(CostFunctions, ScopesAndIndices)
{
    Table* empty = new Table(wcsp.get(), {}, 0);
    EXPECT_FALSE(empty->connected());
    EXPECT_TRUE(empty->deconnected());
    EXPECT_EQ(empty->getSmallestVarIndexInScope(), INT_MAX);
    EXPECT_EQ(empty->getSmallestDACIndexInScope(0), INT_MAX);
    // An empty scope gives 0, not the empty product 1.
    EXPECT_EQ(empty->getDomainSizeProduct(), 0);

    Table* one = new Table(wcsp.get(), pick({ 3 }), 0);
    // The argument is a scope position to leave out; without position 0 nothing remains of a unary
    // scope. In the same way, leaving out position 1 of (7, 2, 5) below gives 5.
    EXPECT_EQ(one->getSmallestVarIndexInScope(0), INT_MAX);
    EXPECT_EQ(one->wcspIndex, 1);

    Table* t = new Table(wcsp.get(), pick({ 7, 2, 5 }), 0);
    EXPECT_EQ(t->getIndex(vars[5]), 2);
    EXPECT_EQ(t->getIndex(vars[0]), -1);
    EXPECT_EQ(t->getSmallestVarIndexInScope(1), 5);
    vars[7]->setDACOrder(0);
    EXPECT_EQ(t->getSmallestDACIndexInScope(1), 0);
    std::map<int, int> common;
    Table* u = new Table(wcsp.get(), pick({ 5, 7, 9 }), 0);
    t->scopeCommon(common, u);
    EXPECT_EQ(common, (std::map<int, int> { { 5, 0 }, { 7, 0 } }));
    EXPECT_EQ(t->order(u), 1) << "same arity, smaller first index";
    EXPECT_EQ(u->order(t), -1);
    EXPECT_EQ(t->order(t), 0);
    EXPECT_EQ(one->order(t), 1) << "smaller arity first";
    Table* sub = new Table(wcsp.get(), pick({ 2, 5 }), 0);
    // Only the function on (2, 5) lies inside (7, 2, 5). The one with an empty scope is not
    // reported, nor is t itself.
    EXPECT_EQ(t->subConstraint(), (std::set<Constraint*> { sub }));

    Table* all = new Table(wcsp.get(), vars, 0);
    // Twenty domains of 10 values make 10^20 tuples, more than 64 bits hold, so the product
    // saturates.
    EXPECT_EQ(all->getDomainSizeProduct(), INT64_MAX);
    Table* two = new Table(wcsp.get(), pick({ 0, 1 }), 0);
    vars[1]->remove(4);
    // Current domains count, not initial ones: 10 * 9 after the removal.
    EXPECT_EQ(two->getDomainSizeProduct(), 90);
}

TEST_F(CostFunctions, ConnectionIsBacktrackable)
{
    Table* t = new Table(wcsp.get(), pick({ 0, 1, 2 }), 0);
    EXPECT_EQ(vars[1]->getDegree(), 1);
    store->store();
    t->deconnect();
    EXPECT_TRUE(t->deconnected());
    EXPECT_EQ(vars[1]->getDegree(), 0);
    store->restore();
    EXPECT_TRUE(t->connected());
    EXPECT_EQ(vars[1]->getDegree(), 1);
    store->store();
    t->deconnect();
    store->store();
    t->reconnect();
    EXPECT_EQ(vars[2]->getDegree(), 1);
    // Undoes only the reconnection of the inner level; the disconnection belongs to the outer one
    // and goes with the next restore.
    store->restore();
    EXPECT_TRUE(t->deconnected());
    store->restore();
    EXPECT_TRUE(t->connected());
}

TEST_F(CostFunctions, ConflictWeights)
{
    Table* a = new Table(wcsp.get(), pick({ 0, 1 }), 0);
    Table* b = new Table(wcsp.get(), pick({ 0, 2 }), 0);
    Table* elim = new Table(wcsp.get(), pick({ 1, 2 }), 0);
    elim->setFromElim1(a);
    elim->setFromElim2(b);
    a->incConflictWeight(elim); // connected and not the source: unchanged
    EXPECT_EQ(a->getConflictWeight(), 1);
    elim->incConflictWeight(elim);
    EXPECT_EQ(elim->getConflictWeight(), 2);
    EXPECT_EQ(a->getConflictWeight(), 1);
    store->store();
    a->deconnect();
    elim->incConflictWeight(elim);
    EXPECT_EQ(a->getConflictWeight(), 2) << "a disconnected source counts it";
    EXPECT_EQ(b->getConflictWeight(), 1);
    store->restore();
    wcsp->lastConflictCostFunction = b;
    Corvane::weightedDegree = 1;
    // The bound reaches the upper bound of 100, and the conflict is charged to the function
    // recorded last.
    EXPECT_THROW(wcsp->increaseLb(100), Contradiction);
    EXPECT_EQ(b->getConflictWeight(), 2);
}

TEST_F(CostFunctions, TableStatistics)
{
    auto X = pick({ 0, 1 });
    vars[0]->decrease(1);
    vars[1]->decrease(1); // 4 tuples
    // Cost 100 is the upper bound, so it counts as forbidden: a hard table has only costs 0 and
    // 100, and maxFinite leaves 100 out. The default matters only if some tuple takes it. With 2
    // of the 4 tuples listed, default 1 appears as maxFinite 1; with all 4 listed it is
    // unreachable and the table is universal.
    struct {
        const char* name;
        Cost def;
        std::vector<std::pair<std::wstring, Cost>> tuples;
        bool universal, hard;
        Cost min, maxFinite;
    } cases[] = {
        { "empty, default 0", 0, {}, true, true, 0, 0 },
        { "default 1, zero tuples not covering", 1, { { L"00", 0 }, { L"01", 0 } }, false, false, 0, 1 },
        { "default 1, all tuples zero", 1, { { L"00", 0 }, { L"01", 0 }, { L"10", 0 }, { L"11", 0 } }, true, true, 0, 0 },
        { "forbidden and finite", 0, { { L"10", 100 }, { L"11", 7 } }, false, false, 0, 7 },
        { "hard only", 100, { { L"00", 0 } }, false, true, 0, 0 },
    };
    for (auto& c : cases) {
        Table* t = new Table(wcsp.get(), X, c.def, c.tuples);
        EXPECT_EQ(t->universal(), c.universal) << c.name;
        EXPECT_EQ(t->ishard(), c.hard) << c.name;
        EXPECT_EQ(t->getMinCost(), c.min) << c.name;
        EXPECT_EQ(t->getMaxFiniteCost(), c.maxFinite) << c.name;
        t->deconnect();
    }
}

TEST_F(CostFunctions, DefaultsOfTheBaseClass)
{
    Table* t = new Table(wcsp.get(), pick({ 0 }), 0);
    std::ostringstream os;
    // The qualified name bypasses virtual dispatch, so the base version runs whatever a subclass
    // overrides.
    t->Constraint::print(os);
    EXPECT_NE(os.str().find(" Unknown constraint!"), std::string::npos);
    auto m = t->getMaxCost(0, 1, 2);
    EXPECT_EQ(m.first.first, MAX_COST);
    EXPECT_EQ(m.second.second, MAX_COST);
    EXPECT_DOUBLE_EQ(t->getTightness(), 0.5);
}

} // namespace
