/*
 * Changes enumerated and interval variables by direct calls, with no solver, and compares their
 * domains, unary costs and lower bound with values worked out by hand. Each test starts from a new
 * store and a problem with upper bound 100, which some replace by a tighter one. Costs projected
 * on a variable move through its support to the problem's lower bound, and a cost that reaches the
 * gap between the two bounds removes its value. Tests also look at what a change leaves behind:
 * queue entries, trail records, hook calls and the log of a probe cost function. Store and restore
 * stand in for the levels of a search.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnintervar.h"
#include "core/cvnwcsp.h"
#include "probe_constraint.h"

namespace {

struct Problem : ::testing::Test {
    // The problem holds a plain pointer to the store. Members are destroyed in reverse order, so
    // the store must stay declared first to outlive it.
    std::unique_ptr<Store> store;
    std::unique_ptr<WCSP> wcsp;

    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        Corvane::weightedDegree = 0;
        store.reset(new Store(4));
        make(100);
    }
    // Replaces the problem on the same store. The empty reset destroys the old problem before the
    // new one is built; reset(new ...) alone would have both alive on one store for a moment.
    // Variables taken from the old problem dangle afterwards.
    void make(Cost ub)
    {
        wcsp.reset();
        wcsp.reset(new WCSP(store.get(), ub, nullptr));
    }
    EnumeratedVariable* enumVar(const char* name, Value inf, Value sup)
    {
        return static_cast<EnumeratedVariable*>(wcsp->getVar(wcsp->makeEnumeratedVariable(name, inf, sup)));
    }
    IntervalVariable* intervalVar(const char* name, Value inf, Value sup)
    {
        return static_cast<IntervalVariable*>(wcsp->getVar(wcsp->makeIntervalVariable(name, inf, sup)));
    }
    // The unary costs as the posting of unary costs leaves them.
    void unary(EnumeratedVariable* x, std::vector<Cost> costs)
    {
        // The position in the list serves as the value, which fits because enumerated domains
        // start at 0.
        for (size_t a = 0; a < costs.size(); a++)
            if (costs[a] > 0)
                x->project(a, costs[a]);
        // The smallest cost goes to the lower bound here, so a list without a zero does not stay
        // as given: { 1, 1, 2, 1, 1, 1 } leaves { 0, 0, 1, 0, 0, 0 } and a lower bound of 1.
        x->findSupport();
        x->queueNC();
    }
    // Lists present values only, so after a removal a position in the result is no longer the
    // value itself.
    static std::vector<Cost> costsOf(EnumeratedVariable* x)
    {
        std::vector<Cost> r;
        for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
            r.push_back(x->getCost(*it));
        return r;
    }
    static std::vector<Value> valuesOf(EnumeratedVariable* x)
    {
        std::vector<Value> r;
        for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
            r.push_back(*it);
        return r;
    }
    static std::string printed(Variable* x)
    {
        std::ostringstream os;
        os << *x;
        return os.str();
    }
};

// The typedefs give one fixture several suite names, so tests are grouped by topic without a
// subclass for each.
typedef Problem Domains;

TEST_F(Domains, ValueListsAndSingleValues)
{
    Value values[] = { 5, 0, 2 };
    EnumeratedVariable* x = static_cast<EnumeratedVariable*>(wcsp->getVar(wcsp->makeEnumeratedVariable("x", values, 3)));
    // The caller's array is sorted in place, so it cannot be const or be relied on to keep its
    // order.
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 5);
    // The initial size spans 0 to the largest value, holes included: 6 for { 0, 2, 5 }, against 3
    // values present.
    EXPECT_EQ(x->getDomainInitSize(), 6u);
    EXPECT_EQ(x->getDomainSize(), 3u);
    EXPECT_EQ(x->getInf(), 0);
    EXPECT_EQ(x->getSup(), 5);
    EXPECT_FALSE(x->canbe(1));
    EXPECT_TRUE(x->canbe(2));
    EXPECT_EQ(valuesOf(x), (std::vector<Value> { 0, 2, 5 }));
    EXPECT_EQ(wcsp->getMaxDomainSize(), 3u);
    EXPECT_EQ(wcsp->nextValue(x->wcspIndex, 0), 2);
    // At the last value there is no next one and the argument comes back, so a loop over nextValue
    // has to stop on an unchanged value.
    EXPECT_EQ(wcsp->nextValue(x->wcspIndex, 5), 5);

    Value one[] = { 0 };
    EnumeratedVariable* y = static_cast<EnumeratedVariable*>(wcsp->getVar(wcsp->makeEnumeratedVariable("y", one, 1)));
    EXPECT_EQ(y->getDomainInitSize(), 1u);
    EXPECT_TRUE(y->assigned());
    EXPECT_EQ(valuesOf(y), (std::vector<Value> { 0 }));
}

TEST_F(Domains, DomainsNotStartingAtZeroAreRefused)
{
    // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test and the
    // problem here gains no variable from these calls.
    EXPECT_EXIT(enumVar("x", 3, 7), ::testing::ExitedWithCode(1), "^Cannot create variable x: its values must run from 0 upwards \\(got 3 to 7\\)!\n$");
    Value values[] = { 4, -2 };
    EXPECT_EXIT(wcsp->makeEnumeratedVariable("y", values, 2), ::testing::ExitedWithCode(1), "Cannot create variable y");
    EXPECT_EXIT(enumVar("z", 0, -1), ::testing::ExitedWithCode(1), "Cannot create variable z");
    EXPECT_EXIT(wcsp->makeEnumeratedVariable("w", values, 0), ::testing::ExitedWithCode(1), "^Cannot create variable w without values!\n$");
}

TEST_F(Domains, CreationDuringSearchEnds)
{
    // One stored level is enough to count as being in a search.
    store->store();
    EXPECT_EXIT(enumVar("x", 0, 1), ::testing::ExitedWithCode(1), "^You cannot create a variable during the search!\n$");
    EXPECT_EXIT(intervalVar("y", 0, 1), ::testing::ExitedWithCode(1), "^You cannot create a variable during the search!\n$");
    store->restore();
}

TEST_F(Domains, Printing)
{
    EnumeratedVariable* x = enumVar("x", 0, 2);
    unary(x, { 0, 3, 0 });
    ProbeConstraint* c1 = new ProbeConstraint(wcsp.get(), { x });
    new ProbeConstraint(wcsp.get(), { x });
    // After the slash comes the degree, then the unary costs and the support. With weighted
    // degrees on, their sum is added: 4 for c1 and 1 for the other function give 5. An assigned
    // variable prints its bounds and degree only.
    EXPECT_EQ(printed(x), "x { 0 1 2 }/2 < 0 3 0 > s:0");
    Corvane::weightedDegree = 1;
    c1->setConflictWeight(4);
    EXPECT_EQ(printed(x), "x { 0 1 2 }/2/5 < 0 3 0 > s:0");
    Corvane::weightedDegree = 0;
    x->assign(1);
    EXPECT_EQ(printed(x), "x [1,1]/2");
    IntervalVariable* y = intervalVar("y", 2, 9);
    y->projectInfCost(4);
    EXPECT_EQ(printed(y), "y [2,9]/0 < 4,0 >");
}

typedef Problem UnaryCosts;

TEST_F(UnaryCosts, ExtendAllAndFindSupport)
{
    EnumeratedVariable* x = enumVar("x", 0, 2);
    x->project(0, 3);
    x->project(1, 5);
    x->project(2, 3);
    // The projections above may have queued x already; emptying the queue makes the count below
    // that of extendAll alone. It changes three costs and queues x once.
    wcsp->ncQueue.clear();
    wcsp->timeStamp++;
    x->extendAll(3);
    EXPECT_EQ(costsOf(x), (std::vector<Cost> { 0, 2, 0 }));
    EXPECT_EQ(wcsp->ncQueue.getSize(), 1);

    EnumeratedVariable* y = enumVar("y", 0, 2);
    y->project(0, 2);
    y->project(1, 1);
    y->project(2, 1);
    // The minimum is 1, first met at value 1, which becomes the support. The second call below
    // finds a zero there and must leave the lower bound at 1.
    y->findSupport();
    EXPECT_EQ(y->getSupport(), 1);
    EXPECT_EQ(wcsp->getLb(), 1);
    EXPECT_EQ(costsOf(y), (std::vector<Cost> { 1, 0, 0 }));
    y->findSupport();
    EXPECT_EQ(wcsp->getLb(), 1);
}

TEST_F(UnaryCosts, ProjectReachingTheGap)
{
    EnumeratedVariable* x = enumVar("x", 0, 3);
    // The gap is 100 - 0, so a cost of 100 already reaches it. The third argument delays the
    // removal and leaves it to the queue; without it, as for value 2 below, the value goes at
    // once.
    x->project(1, 100, true);
    EXPECT_TRUE(x->canbe(1)) << "delayed: only queued";
    EXPECT_EQ(wcsp->ncQueue.getSize(), 1);
    x->project(2, 100);
    EXPECT_FALSE(x->canbe(2));
    EXPECT_EQ(wcsp->acQueue.getSize(), 1);
    EXPECT_EQ(wcsp->dacQueue.getSize(), 1) << "from the first cost on a zero-cost value";
}

TEST_F(UnaryCosts, NodeConsistencyOfOneVariable)
{
    make(10);
    EnumeratedVariable* x = enumVar("x", 0, 4);
    // With a gap of 10, the costs 12 and 10 both reach it, and values 1 and 3 go as soon as they
    // are projected. What propagateNC then has to find is the largest remaining cost, 5 at value
    // 4.
    unary(x, { 0, 12, 3, 10, 5 });
    x->propagateNC();
    EXPECT_EQ(valuesOf(x), (std::vector<Value> { 0, 2, 4 }));
    EXPECT_EQ(x->getMaxCost(), 5);
    EXPECT_EQ(x->getMaxCostValue(), 4);
    EXPECT_TRUE(x->verifyNC());
    // All remaining costs 0: the first value carries the largest cost.
    EnumeratedVariable* y = enumVar("y", 0, 2);
    y->propagateNC();
    EXPECT_EQ(y->getMaxCost(), 0);
    EXPECT_EQ(y->getMaxCostValue(), 0);
}

TEST_F(UnaryCosts, NCBuckets)
{
    make(1000); // 10 buckets
    EnumeratedVariable* x = enumVar("x", 0, 1);
    struct {
        Cost cost;
        int bucket;
    } cases[] = { { 0, -1 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 999, 9 }, { 5000, 9 } };
    // Bucket k holds costs from 2^k up to 2^(k+1) - 1, and the last one also takes whatever is
    // larger: 999 falls in 9 by itself, 5000 would fall in 12 and is capped to 9. A cost of 0
    // keeps the variable out of the buckets.
    for (auto& c : cases) {
        x->setMaxUnaryCost(1, c.cost);
        int found = -1;
        for (int k = 0; k < wcsp->ncBucketCount; k++)
            for (BTList<Variable*>::iterator it = wcsp->ncBuckets[k].begin(); it != wcsp->ncBuckets[k].end(); ++it)
                if (*it == x)
                    found = k;
        EXPECT_EQ(found, c.bucket) << c.cost;
    }
    // Same cost and bucket: only the value changes, nothing is recorded
    // for the bucket.
    store->store();
    int64_t top = store->variableTrail.getTop();
    x->setMaxUnaryCost(0, 5000);
    EXPECT_EQ(x->getMaxCostValue(), 0);
    EXPECT_EQ(store->variableTrail.getTop(), top);
    store->restore();
}

typedef Problem Reductions;

TEST_F(Reductions, TracedAtVerbosityTwo)
{
    EnumeratedVariable* x = enumVar("x", 0, 3);
    unary(x, { 0, 0, 2, 0 });
    Corvane::verbose = 2;
    std::stringstream buffer;
    std::streambuf* old = std::cout.rdbuf(buffer.rdbuf());
    x->remove(1);
    // The trace shows the bound asked for, not the one reached: 1 is gone, so the lower bound
    // lands on 2, and the next call prints 2 -> 2 without changing anything. Removing 3, the upper
    // bound, continues as a decrease, and that as an assignment whose cost of 2 goes to the lower
    // bound.
    x->increase(1);
    x->increase(2);
    x->remove(3);
    try {
        x->increase(7);
    } catch (const Contradiction&) {
    }
    // The standard stream must get its own buffer back before the local one is destroyed; the
    // catch above makes sure this line is reached.
    std::cout.rdbuf(old);
    Corvane::verbose = -1;
    EXPECT_EQ(buffer.str(),
        "remove x { 0 1 2 3 }/0 < 0 0 2 0 > s:0 <> 1\n"
        "increase x 0 -> 1\n"
        "increase x 2 -> 2\n"
        "remove x { 2 3 }/0 < 2 0 > s:3 <> 3\n"
        "decrease x 3 -> 2\n"
        "assign x { 2 }/0 < 2 > s:3 -> 2\n"
        "lower bound increased 0 -> 2\n"
        "increase x 2 -> 7\n"
        "... contradiction!\n");
}

TEST_F(Reductions, IncreaseDecreaseRemove)
{
    EnumeratedVariable* x = enumVar("x", 0, 5);
    store->store();
    x->remove(2);
    x->increase(2); // onto a removed value: the next present one
    EXPECT_EQ(x->getInf(), 3);
    x->increase(1); // below the bound: nothing
    EXPECT_EQ(x->getInf(), 3);
    x->remove(3); // the bound: as increase
    EXPECT_EQ(x->getInf(), 4);
    x->remove(9); // absent: nothing
    x->decrease(4); // lands on the lower bound: assigned
    EXPECT_TRUE(x->assigned());
    EXPECT_EQ(x->getValue(), 4);
    EXPECT_THROW(x->increase(5), Contradiction);
    EXPECT_THROW(x->assign(1), Contradiction);
    x->assign(4); // already: nothing
    store->restore();
    EXPECT_EQ(valuesOf(x), (std::vector<Value> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_THROW(x->decrease(-1), Contradiction);
}

TEST_F(Reductions, RemoveOfTheSupportFindsAnother)
{
    EnumeratedVariable* x = enumVar("x", 0, 3);
    unary(x, { 4, 0, 2, 3 });
    EXPECT_EQ(x->getSupport(), 1);
    // Value 1 carried the only zero. The smallest cost left, 2 at value 2, moves to the lower
    // bound and is taken off the others: 4, 2, 3 become 2, 0, 1.
    x->remove(1);
    EXPECT_EQ(x->getSupport(), 2);
    EXPECT_EQ(wcsp->getLb(), 2);
    EXPECT_EQ(costsOf(x), (std::vector<Cost> { 2, 0, 1 }));
}

TEST_F(Reductions, AssignMovesItsCostToTheLowerBound)
{
    EnumeratedVariable* x = enumVar("x", 0, 2);
    unary(x, { 0, 5, 0 });
    std::vector<std::string> log;
    new ProbeConstraint(wcsp.get(), { x }, &log);
    x->assign(1);
    EXPECT_EQ(wcsp->getLb(), 5);
    // Once in the lower bound the cost must leave the value, or it would count twice.
    EXPECT_EQ(x->getCost(1), 0);
    EXPECT_EQ(log, (std::vector<std::string> { "assign:x" }));
    EXPECT_EQ(valuesOf(x), (std::vector<Value> { 1 }));
    EXPECT_EQ(x->getDomainSize(), 1u);
}

TEST_F(Reductions, FastVariantsQueueOnlyAC)
{
    EnumeratedVariable* x = enumVar("x", 0, 4);
    wcsp->timeStamp++;
    wcsp->ncQueue.clear();
    x->removeFast(2);
    x->increaseFast(1);
    EXPECT_EQ(wcsp->acQueue.getSize(), 1);
    EXPECT_TRUE(wcsp->ncQueue.empty());
    EXPECT_TRUE(wcsp->dacQueue.empty());
    EXPECT_TRUE(wcsp->eac1Queue.empty());
    EXPECT_EQ(valuesOf(x), (std::vector<Value> { 1, 3, 4 }));
}

TEST_F(Reductions, IterationSurvivesRemovalAndAssignment)
{
    EnumeratedVariable* x = enumVar("x", 0, 5);
    std::vector<Value> seen;
    // Three cases in one pass: the current value is removed, the next one is removed ahead of the
    // iterator, and the upper bound drops onto the current value. The iterator must go on from 1
    // to 2, skip 3 and stop after 4.
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it) {
        seen.push_back(*it);
        if (*it == 1)
            x->remove(1);
        if (*it == 2)
            x->remove(3);
        if (*it == 4)
            x->decrease(4);
    }
    EXPECT_EQ(seen, (std::vector<Value> { 0, 1, 2, 4 }));
    x->increase(4);
    EXPECT_TRUE(x->assigned());
    seen.clear();
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
        seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<Value> { 4 }));
}

// Hooks record what they are told and what the variable holds then.
struct HookCall {
    std::string hook;
    int problem, var;
    long long value;
    Value inf, sup;
};
// The hook lambdas capture nothing, so what they record and the problem they read have to be
// globals.
std::vector<HookCall> calls;
WCSP* hooked;

void record(const char* hook, int problem, int var, long long value)
{
    // The bounds are read during the call, which shows whether the hook runs before or after the
    // change. A negative index means no variable, and both bounds are recorded as 0.
    Value inf = var >= 0 ? hooked->getInf(var) : 0;
    Value sup = var >= 0 ? hooked->getSup(var) : 0;
    calls.push_back({ hook, problem, var, value, inf, sup });
}

struct Hooks : Problem {
    void SetUp() override
    {
        // The base set-up comes first: it resets the settings and creates the problem that hooked
        // points to.
        Problem::SetUp();
        calls.clear();
        hooked = wcsp.get();
        Corvane::setvalue = [](int p, int v, Value a, void*) { record("setvalue", p, v, a); };
        Corvane::setmin = [](int p, int v, Value a, void*) { record("setmin", p, v, a); };
        Corvane::setmax = [](int p, int v, Value a, void*) { record("setmax", p, v, a); };
        Corvane::removevalue = [](int p, int v, Value a, void*) { record("removevalue", p, v, a); };
        Corvane::setminobj = [](int p, int v, Cost lb, void*) { record("setminobj", p, v, lb); };
    }
    // The hooks outlast the fixture; left in place they would read through hooked after its
    // problem is gone.
    void TearDown() override { cvninit(); }
};

TEST_F(Hooks, DomainEventsAfterTheChange)
{
    int id = wcsp->getIndex();
    EnumeratedVariable* x = enumVar("x", 0, 5);
    unary(x, { 1, 1, 2, 1, 1, 1 }); // lower bound 1
    IntervalVariable* y = intervalVar("y", 0, 9);
    x->remove(2);
    x->increase(1);
    x->decrease(4);
    x->remove(3);
    x->assign(4);
    y->remove(5); // interior: no hook
    y->increase(3);
    y->decrease(6);
    y->assign(6);
    std::vector<std::string> hooks;
    for (auto& c : calls)
        hooks.push_back(c.hook + " " + std::to_string(c.var) + " " + std::to_string(c.value) + " [" + std::to_string(c.inf) + "," + std::to_string(c.sup) + "]");
    // A change reports one event, by its kind: assigning 4 in { 1, 4 } gives setvalue alone, with
    // no setmin for the bound that moves too.
    EXPECT_EQ(hooks, (std::vector<std::string> {
                         "setminobj -1 1 [0,0]",
                         "removevalue 0 2 [0,5]",
                         "setmin 0 1 [1,5]",
                         "setmax 0 4 [1,4]",
                         "removevalue 0 3 [1,4]",
                         "setvalue 0 4 [4,4]",
                         "setmin 1 3 [3,9]",
                         "setmax 1 6 [3,6]",
                         "setvalue 1 6 [6,6]",
                     }));
    for (auto& c : calls)
        EXPECT_EQ(c.problem, id);
}

TEST_F(Hooks, AssignmentHookBeforeTheCostFunctionsHearOfIt)
{
    EnumeratedVariable* x = enumVar("x", 0, 2);
    std::vector<std::string> log;
    new ProbeConstraint(wcsp.get(), { x }, &log);
    // A static can be used in a lambda without a capture. It points to a local log, so the hook
    // must not run after this test.
    static std::vector<std::string>* shared;
    shared = &log;
    Corvane::setvalue = [](int, int, Value, void*) { shared->push_back("setvalue"); };
    x->assign(2);
    EXPECT_EQ(log, (std::vector<std::string> { "setvalue", "assign:x" }));
}

TEST_F(Hooks, LowerBoundHookAndBoundTest)
{
    make(10);
    // make destroyed the problem that hooked pointed to, so it has to be set again.
    hooked = wcsp.get();
    wcsp->setLb(7);
    wcsp->increaseLb(0);
    wcsp->increaseLb(-5);
    EXPECT_TRUE(calls.empty());
    wcsp->increaseLb(2);
    EXPECT_EQ(wcsp->getLb(), 9);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].var, -1);
    EXPECT_EQ(calls[0].value, 9);
    // 9 + 1 reaches the upper bound of 10. The test comes before the change, so the bound stays at
    // 9 and no hook is called.
    EXPECT_THROW(wcsp->increaseLb(1), Contradiction);
    EXPECT_EQ(wcsp->getLb(), 9);
    EXPECT_EQ(calls.size(), 1u);
}

typedef Problem Intervals;

TEST_F(Intervals, OnlyBoundsMove)
{
    IntervalVariable* x = intervalVar("x", 0, 9);
    std::vector<std::string> log;
    new ProbeConstraint(wcsp.get(), { x }, &log);
    store->store();
    x->remove(4);
    EXPECT_EQ(x->getDomainSize(), 10u);
    EXPECT_TRUE(wcsp->incDecQueue.empty());
    // Removing the lower bound acts as an increase to 1. Together with the increase to 2 it makes
    // a single queue entry, flagged as an increase.
    x->remove(0);
    x->increase(2);
    int flags = 0;
    EXPECT_EQ(wcsp->incDecQueue.getSize(), 1);
    EXPECT_EQ(wcsp->incDecQueue.pop(&flags), x);
    EXPECT_EQ(flags, INCREASE_EVENT);
    x->decrease(8);
    x->increase(8);
    EXPECT_TRUE(x->assigned());
    EXPECT_EQ(log, (std::vector<std::string> { "assign:x" }));
    EXPECT_THROW(x->increase(9), Contradiction);
    store->restore();
    EXPECT_EQ(x->getInf(), 0);
    EXPECT_EQ(x->getSup(), 9);
    EXPECT_TRUE(wcsp->acQueue.empty());
    EXPECT_TRUE(wcsp->dacQueue.empty());
}

TEST_F(Intervals, BoundCosts)
{
    make(10);
    IntervalVariable* x = intervalVar("x", 0, 9);
    store->store();
    x->projectInfCost(4);
    EXPECT_EQ(x->getCost(0), 4);
    EXPECT_EQ(x->getCost(5), 0);
    // 4 + 6 reaches the gap of 10. The cost belonged to value 0, so the new lower bound 1 starts
    // again from 0.
    x->projectInfCost(6); // reaches the gap: the bound moves
    EXPECT_EQ(x->getInf(), 1);
    EXPECT_EQ(x->getInfCost(), 0);
    x->projectInfCost(3);
    x->projectSupCost(3);
    x->propagateNC();
    EXPECT_EQ(x->getMaxCostValue(), 9) << "ties go to the upper bound";
    EXPECT_EQ(x->getMaxCost(), 3);
    // Raising the lower bound shrinks the gap to 3, which the cost of 3 at either end now reaches.
    // Nothing moves until propagateNC, which shifts both bounds by one.
    wcsp->setLb(7);
    EXPECT_FALSE(x->verifyNC());
    x->propagateNC();
    EXPECT_EQ(x->getInf(), 2);
    EXPECT_EQ(x->getSup(), 8);
    EXPECT_TRUE(x->verifyNC());
    x->projectInfCost(2);
    x->assign(2);
    EXPECT_EQ(x->getInfCost(), 0);
    EXPECT_EQ(x->getSupCost(), 0);
    EXPECT_EQ(wcsp->getLb(), 7);
    // The level was opened before the first projection, so the costs, the domain and even the
    // bound set by setLb are undone.
    store->restore();
    EXPECT_EQ(x->getInfCost(), 0);
    EXPECT_EQ(x->getInf(), 0);
    EXPECT_EQ(wcsp->getLb(), 0);
}

typedef Problem Links;

TEST_F(Links, DegreesAndElimination)
{
    EnumeratedVariable* x = enumVar("x", 0, 1);
    EnumeratedVariable* y = enumVar("y", 0, 1);
    EnumeratedVariable* z = enumVar("z", 0, 1);
    ProbeConstraint* a = new ProbeConstraint(wcsp.get(), { x, y });
    ProbeConstraint* b = new ProbeConstraint(wcsp.get(), { x, y, z });
    ProbeConstraint* c = new ProbeConstraint(wcsp.get(), { x, z });
    // The degree counts cost functions, the true degree distinct neighbours: x has three functions
    // but only y and z beside it.
    EXPECT_EQ(x->getDegree(), 3);
    EXPECT_EQ(x->getTrueDegree(), 2);
    EXPECT_EQ(a->wcspIndex, 0);
    EXPECT_EQ(c->wcspIndex, 2);
    EXPECT_EQ(wcsp->numberOfConstraints(), 3u);
    Corvane::elimDegree_ = 1;
    store->store();
    a->deconnect();
    EXPECT_EQ(x->getDegree(), 2);
    EXPECT_EQ(wcsp->eliminateQueue.getSize(), 1) << "y has degree 1 now";
    b->deconnect();
    EXPECT_EQ(wcsp->eliminateQueue.getSize(), 3) << "then x and z too";
    a->deconnect(); // already out: nothing
    EXPECT_EQ(x->getDegree(), 1);
    EXPECT_EQ(wcsp->numberOfConnectedConstraints(), 1u);
    store->restore();
    EXPECT_EQ(x->getDegree(), 3);
    EXPECT_EQ(wcsp->numberOfConnectedConstraints(), 3u);
    // The second half counts queue entries again, so those of the first must not remain.
    wcsp->whenContradiction();
    // Preprocessing limit 2: x of degree 3 with two distinct neighbours
    // qualifies, and so does z of degree 1.
    Corvane::elimDegree_ = -1;
    Corvane::elimDegree_preprocessing_ = 2;
    // Raises x to four functions, so that cutting c leaves three. That is above the limit of 2,
    // and x can qualify only through its two distinct neighbours.
    new ProbeConstraint(wcsp.get(), { x, y });
    store->store();
    c->deconnect();
    EXPECT_EQ(x->getDegree(), 3);
    EXPECT_EQ(wcsp->eliminateQueue.getSize(), 2);
    EXPECT_EQ(wcsp->eliminateQueue.pop_first(), x);
    store->restore();
}

TEST_F(Links, WeightedDegreeAndConflicts)
{
    Corvane::weightedDegree = 1;
    EnumeratedVariable* x = enumVar("x", 0, 1);
    ProbeConstraint* a = new ProbeConstraint(wcsp.get(), { x });
    ProbeConstraint* b = new ProbeConstraint(wcsp.get(), { x });
    EXPECT_EQ(x->getWeightedDegree(), 2);
    // The function named here is charged for the next contradiction: its weight goes from 1 to 2
    // and the pointer is cleared, so a later failure is not charged to it again.
    wcsp->lastConflictCostFunction = a;
    EXPECT_THROW(x->increase(2), Contradiction);
    EXPECT_EQ(a->getConflictWeight(), 2);
    EXPECT_EQ(wcsp->lastConflictCostFunction, nullptr);
    b->setSep();
    // The weights are now 2 for a and 1 for b; b as a separator adds 0, which leaves 2.
    EXPECT_EQ(x->getWeightedDegree(), 2) << "a separator counts one less";
    x->resetWeightedDegree();
    EXPECT_EQ(a->getConflictWeight(), 1);
}

} // namespace
