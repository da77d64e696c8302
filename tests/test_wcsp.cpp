/*
 * Builds small weighted constraint problems through one fixture and compares bounds, domains,
 * buckets, queues and restored state with values worked out by hand or recomputed independently.
 * Unary costs enter through one helper, which can already raise the lower bound and throw
 * Contradiction before propagate() is called. Tests that drain or trace the queues post probe
 * constraints, whose log gives the order in which propagation reached them. Settings such as
 * LcLevel, verbose and costMultiplier are globals that propagation reads, so a test sets them
 * before the calls they should affect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cvnproblemfixture.h"
#include "core/cvnenumvar.h"
#include "core/cvnintervar.h"
#include "core/cvnwcsp.h"
#include "probe_constraint.h"
#include "core/cvnsystem.h"
#include "search/cvntimeout.h"

namespace {

struct Network : ProblemFixture {
    // The cast is unchecked, so the index must belong to an enumerated variable; interval
    // variables are fetched with their own cast.
    EnumeratedVariable* var(int i) { return static_cast<EnumeratedVariable*>(wcsp->getVar(i)); }
    // The name comes from the current variable count, so the first variable is x0, the next x1;
    // the returned index is what the other helpers take.
    int enumVar(int size)
    {
        return problem->makeEnumeratedVariable("x" + std::to_string(problem->numberOfVariables()), 0, size - 1);
    }
    // The unary costs as the posting of unary costs leaves them.
    void unary(int x, const std::vector<Cost>& costs)
    {
        for (size_t a = 0; a < costs.size(); a++)
            if (costs[a] > 0)
                var(x)->project(a, costs[a]);
        // Moves the smallest cost into the lower bound, so this line throws Contradiction when
        // that bound reaches the upper bound. Costs { 4, 6, 5 } leave 0, 2, 1 on the values and
        // add 4.
        var(x)->findSupport();
        var(x)->queueNC();
    }
    // Inverts the bucket lists into one bucket number per variable. A variable found in no bucket
    // keeps -1, and one met twice fails the expectation.
    std::vector<int> bucketOf()
    {
        std::vector<int> r(problem->numberOfVariables(), -1);
        for (int k = 0; k < wcsp->ncBucketCount; k++)
            for (BTList<Variable*>::iterator it = wcsp->ncBuckets[k].begin(); it != wcsp->ncBuckets[k].end(); ++it) {
                EXPECT_EQ(r[(*it)->wcspIndex], -1) << "variable in two buckets";
                r[(*it)->wcspIndex] = k;
            }
        return r;
    }
    static std::string captured(std::function<void()> f)
    {
        std::stringstream buffer;
        std::streambuf* old = std::cout.rdbuf(buffer.rdbuf());
        f();
        std::cout.rdbuf(old);
        return buffer.str();
    }
};

// The alias gives these tests a suite name of their own while they share the one fixture class.
typedef Network Bounds;

TEST_F(Bounds, BucketCountFollowsTheUpperBound)
{
    // A positive bound needs one bucket per power of two up to it: 512 <= 1000 < 1024 makes 2^9
    // the highest power, so buckets 0 to 9, ten in all. A bound of 0 needs none.
    struct {
        Cost ub;
        int buckets;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 1000, 10 }, { MAX_COST, 59 } };
    for (auto& c : cases) {
        make(c.ub);
        EXPECT_EQ(wcsp->ncBucketCount, c.buckets) << c.ub;
        EXPECT_EQ((int)wcsp->ncBuckets.size(), c.buckets) << c.ub;
    }
    make(MAX_COST);
    problem->updateUb(MAX_COST);
    EXPECT_EQ(wcsp->ncBucketCount, 59);
    problem->updateUb(1000);
    EXPECT_EQ(problem->getUb(), 1000);
    EXPECT_EQ(wcsp->ncBucketCount, 10);
    // From here the count is frozen. A bound of 10 would otherwise give 4 buckets, since 8 <= 10 <
    // 16, yet 10 must remain.
    enumVar(2);
    problem->updateUb(10);
    EXPECT_EQ(problem->getUb(), 10);
    EXPECT_EQ(wcsp->ncBucketCount, 10) << "fixed once variables exist";
}

TEST_F(Bounds, BoundTestWithACostMultiplier)
{
    make(9);
    Corvane::costMultiplier = 2.5;
    // With this multiplier the bound of 9 counts as reached at 7 already, while 6 still passes.
    problem->setLb(7);
    EXPECT_THROW(problem->enforceUb(), Contradiction);
    problem->setLb(6);
    EXPECT_NO_THROW(problem->enforceUb());
    EXPECT_TRUE(wcsp->boundChanged);
}

TEST_F(Bounds, BoundTestIsExactBeyondDoublePrecision)
{
    // Near 3 10^17 doubles are 64 apart: every case below rounded the wrong
    // way through one.
    const struct {
        double multiplier;
        Cost ub, lb;
        bool reaches;
    } cases[] = {
        { 1.0, 300000000000000040, 300000000000000039, false },
        { 1.0, 300000000000000040, 300000000000000040, true },
        { 1.0, 300000000000000031, 300000000000000031, true },
        { 1.0, MAX_COST, MAX_COST - 1, false },
        { 1.0, MAX_COST, MAX_COST, true },
        // An odd bound with k = 2 is tested one higher, an even one as it is.
        { 1.5, 300000000000000041, 300000000000000039, false },
        { 1.5, 300000000000000040, 300000000000000039, true },
        { 1.5, 300000000000000041, 300000000000000040, false },
        { 2.5, MAX_COST, MAX_COST - 2, true },
        { 2.5, MAX_COST, MAX_COST - 3, false },
    };
    for (auto& c : cases) {
        make(c.ub);
        Corvane::costMultiplier = c.multiplier;
        problem->setLb(c.lb);
        if (c.reaches)
            EXPECT_THROW(problem->enforceUb(), Contradiction) << c.multiplier << " " << c.lb;
        else
            EXPECT_NO_THROW(problem->enforceUb()) << c.multiplier << " " << c.lb;
        // Reaches the same lower bound by an increase of one, so increaseLb() must give the same
        // verdict as enforceUb() did on the bound set directly.
        problem->setLb(c.lb - 1);
        if (c.reaches)
            EXPECT_THROW(problem->increaseLb(1), Contradiction) << c.multiplier << " " << c.lb;
        else
            EXPECT_NO_THROW(problem->increaseLb(1)) << c.multiplier << " " << c.lb;
    }
}

TEST_F(Bounds, FiniteUpperBoundAndStatistics)
{
    int x = enumVar(4), y = enumVar(2), z = enumVar(9);
    problem->makeIntervalVariable("i", 0, 5);
    // With no unary costs the result is 1; below, the largest cost of x, 7, lifts it to 1 + 7 = 8.
    EXPECT_EQ(problem->finiteUb(), 1);
    unary(x, { 0, 7, 2, 0 });
    EXPECT_EQ(problem->finiteUb(), 8) << "recomputed while node consistency is pending";
    problem->propagate();
    EXPECT_EQ(problem->finiteUb(), 8);
    // The median is the element of rank n/2, rounded down, among the sorted sizes of unassigned
    // variables: the second of 2, 4, 6, 9 is 4, and once z is assigned the first of 2, 4, 6 is 2.
    EXPECT_EQ(problem->medianDomainSize(), 4u); // sizes 4, 2, 9, 6
    problem->assign(z, 3);
    EXPECT_EQ(problem->medianDomainSize(), 2u); // sizes 4, 2, 6
    // The assigned z no longer counts: 4 + 2 + 6 = 12, and the product below is 4 * 2 * 6 = 48.
    EXPECT_EQ(problem->getDomainSizeSum(), 12u);
    BigInteger p(1.0);
    problem->cartProd(p);
    EXPECT_EQ(p, BigInteger(48.0));
    Value values[10];
    // Index 3 is the interval variable, which has no enumerated domain to copy out, hence the
    // false result.
    EXPECT_FALSE(problem->getEnumDomain(3, values));
    EXPECT_TRUE(problem->getEnumDomain(y, values));
    // The map has no entry for variable 3, and the solution vector must still hold a value for it,
    // 0.
    std::map<int, Value> sol = { { 0, 2 }, { 1, 1 }, { 2, 3 } };
    problem->setSolution(&sol);
    EXPECT_EQ(*problem->getSolution(), (std::vector<Value> { 2, 1, 3, 0 }));
    EXPECT_EQ(sol[3], 0);
    problem->setSolution(nullptr);
    EXPECT_EQ((*problem->getSolution())[2], 3);
}

typedef Network NodeConsistency;

// Random unary problems: after propagate the lower bound is the sum of the
// minima, a value stays exactly when its cost is below the gap, and every
// unassigned variable sits in the bucket of its largest remaining cost.
TEST_F(NodeConsistency, RandomUnaryProblems)
{
    // The fixed seed replays the same problems on each run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; round++) {
        Cost ub = 1 + rng() % 60;
        make(ub);
        int n = 1 + rng() % 6;
        std::vector<std::vector<Cost>> costs(n);
        Cost sumMin = 0;
        for (int i = 0; i < n; i++) {
            int d = 1 + rng() % 5;
            enumVar(d);
            for (int a = 0; a < d; a++)
                costs[i].push_back(rng() % 3 == 0 ? 0 : rng() % 30);
            sumMin += *std::min_element(costs[i].begin(), costs[i].end());
        }
        // With unary costs alone the expected results are the same at each level from 0 to 4, so
        // the level is drawn at random and left out of the checks.
        Corvane::LcLevel = rng() % 5;
        bool contradiction = false;
        try {
            // Posting sits inside the try block because the minima add up as they are posted and
            // can reach the upper bound before propagate() runs.
            for (int i = 0; i < n; i++)
                unary(i, costs[i]);
            problem->propagate();
        } catch (const Contradiction&) {
            contradiction = true;
            problem->whenContradiction();
        }
        EXPECT_EQ(contradiction, sumMin >= ub) << round;
        if (contradiction)
            continue;
        EXPECT_EQ(problem->getLb(), sumMin) << round;
        EXPECT_TRUE(problem->verify()) << round;
        std::vector<int> buckets = bucketOf();
        for (int i = 0; i < n; i++) {
            Cost mi = *std::min_element(costs[i].begin(), costs[i].end());
            Cost maxLeft = 0;
            for (int a = 0; a < (int)costs[i].size(); a++) {
                // With ub 10, minima adding up to 4 and a variable minimum of 1, a cost of 6 stays
                // (6 - 1 + 4 = 9), while 7 gives 10 and goes.
                bool stays = costs[i][a] - mi + sumMin < ub;
                EXPECT_EQ(problem->canbe(i, a), stays) << round << " x" << i << "=" << a;
                if (stays) {
                    EXPECT_EQ(problem->getUnaryCost(i, a), costs[i][a] - mi);
                    maxLeft = std::max(maxLeft, costs[i][a] - mi);
                }
            }
            // Assigned variables and those whose remaining costs are all zero belong to no bucket.
            // Otherwise the bucket is the rounded-down base-2 logarithm of the largest cost: for 9
            // the loop passes 2, 4 and 8 and stops at 16, giving 3.
            int expected = -1;
            if (problem->unassigned(i) && maxLeft > 0) {
                expected = 0;
                while ((Cost(2) << expected) <= maxLeft)
                    expected++;
                expected = std::min(expected, wcsp->ncBucketCount - 1);
            }
            EXPECT_EQ(buckets[i], expected) << round << " x" << i;
        }
    }
}

TEST_F(NodeConsistency, BucketPassAfterABoundChange)
{
    make(27);
    int x = enumVar(2), y = enumVar(2);
    unary(x, { 0, 9 }); // bucket 3
    unary(y, { 0, 20 }); // bucket 4
    problem->propagate();
    EXPECT_EQ(bucketOf(), (std::vector<int> { 3, 4 }));
    std::vector<std::string> log;
    Corvane::verbose = 3;
    // Bucket 3 holds largest costs from 8 to 15, which a gap of 17 cannot cut, so x0 must not be
    // visited at all. Value 1 of y costs 20 + 10 = 30 >= 27 and is removed, which leaves y
    // assigned. The verbose trace is what shows which variables were visited.
    std::string out = captured([&] {
        problem->setLb(10); // gap 17: the pass starts at bucket 4
        wcsp->boundChanged = true;
        wcsp->propagateNC();
    });
    Corvane::verbose = -1;
    EXPECT_EQ(out.find("propagateNC for x0"), std::string::npos) << out;
    EXPECT_NE(out.find("propagateNC for x1"), std::string::npos) << out;
    EXPECT_TRUE(problem->assigned(y));
    EXPECT_TRUE(problem->canbe(x, 1)) << "9 + 10 < 27";
}

TEST_F(NodeConsistency, PrintedBuckets)
{
    make(100);
    EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 4));
    x->setMaxUnaryCost(3, 5);
    // A cost of 5 falls in bucket 2, as 4 <= 5 < 8. Printing stops at the highest bucket in use,
    // so the empty ones below it are listed and those above are not; with no bucket in use nothing
    // is printed.
    EXPECT_EQ(captured([&] { wcsp->printNCBuckets(); }), "NC 0:\nNC 1:\nNC 2: x,3,5\n");
    x->setMaxUnaryCost(3, 0);
    EXPECT_EQ(captured([&] { wcsp->printNCBuckets(); }), "");
}

TEST_F(NodeConsistency, LowerBoundReachingTheUpperBound)
{
    make(10);
    int x = enumVar(3), y = enumVar(3);
    unary(x, { 4, 6, 5 });
    // x has already put 4 into the lower bound, and the minimum of y makes it 4 + 6 = 10, the
    // upper bound. The failed increase is not kept, so the bound still reads 4 below.
    EXPECT_THROW(unary(y, { 7, 6, 8 }), Contradiction);
    problem->whenContradiction();
    EXPECT_TRUE(wcsp->ncQueue.empty());
    EXPECT_EQ(problem->getLb(), 4);
}

// Everything the restore must bring back.
struct Snapshot {
    Cost lb;
    std::vector<std::vector<Value>> domains;
    std::vector<std::vector<Cost>> costs;
    std::vector<Value> infs, sups, supports, maxValues;
    std::vector<Cost> maxCosts;
    // Holds the variables in list order, so a restore that puts a link back in another position
    // also counts as a difference.
    std::vector<std::vector<Variable*>> buckets;
    bool operator==(const Snapshot& o) const
    {
        return lb == o.lb && domains == o.domains && costs == o.costs && infs == o.infs && sups == o.sups
            && supports == o.supports && maxValues == o.maxValues && maxCosts == o.maxCosts && buckets == o.buckets;
    }
};

// Requires all variables to be enumerated, because each is cast without a check.
Snapshot snapshot(WCSP* wcsp)
{
    Snapshot s;
    s.lb = wcsp->getLb();
    for (unsigned i = 0; i < wcsp->numberOfVariables(); i++) {
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(wcsp->getVar(i));
        std::vector<Value> d;
        std::vector<Cost> c;
        for (BTList<Value>::iterator it = x->getDomainList().begin(); it != x->getDomainList().end(); ++it)
            d.push_back(*it);
        // Runs over the initial domain size, not the current domain, so the costs of removed
        // values are compared as well.
        for (unsigned a = 0; a < x->getDomainInitSize(); a++)
            c.push_back(x->getCost(a));
        s.domains.push_back(d);
        s.costs.push_back(c);
        s.infs.push_back(x->getInf());
        s.sups.push_back(x->getSup());
        s.supports.push_back(x->getSupport());
        s.maxValues.push_back(x->getMaxCostValue());
        s.maxCosts.push_back(x->getMaxCost());
    }
    for (auto& b : wcsp->ncBuckets) {
        std::vector<Variable*> v;
        for (BTList<Variable*>::iterator it = b.begin(); it != b.end(); ++it)
            v.push_back(*it);
        s.buckets.push_back(v);
    }
    return s;
}

// Depth-first branch and bound over assign/remove decisions.
struct Search {
    WeightedCSP* problem;
    Store* store;
    Cost best;
    long nodes = 0;
    long checks = 0;

    // Takes the lowest index still unassigned; -1 means a complete assignment.
    int unassignedVariable()
    {
        for (unsigned i = 0; i < problem->numberOfVariables(); i++)
            if (problem->unassigned(i))
                return i;
        return -1;
    }
    // Explores one decision inside its own store level. The contradiction is caught here, so the
    // restore runs whether the subtree was finished or cut off, and the sibling decision starts
    // from the same state. The snapshot must be taken before the level is opened, as it describes
    // what the restore has to return to.
    void branch(int x, Value a, bool assign)
    {
        Snapshot before = snapshot(static_cast<WCSP*>(problem));
        store->store();
        nodes++;
        try {
            if (assign)
                problem->assign(x, a);
            else
                problem->remove(x, a);
            problem->propagate();
            recurse();
        } catch (const Contradiction&) {
            problem->whenContradiction();
        }
        store->restore();
        checks++;
        EXPECT_TRUE(snapshot(static_cast<WCSP*>(problem)) == before) << "state not restored at node " << nodes;
    }
    void recurse()
    {
        int x = unassignedVariable();
        if (x < 0) {
            // At a leaf the lower bound is the full cost of the assignment. It replaces best
            // without a comparison, because a lower bound that reaches the upper bound makes
            // propagation throw before the leaf; lowering the upper bound here keeps that true for
            // later leaves.
            best = problem->getLb();
            problem->updateUb(best);
            return;
        }
        // The two branches split the domain between the support value and the rest. Each leaves x
        // with fewer values, so the recursion ends.
        Value a = problem->getSupport(x);
        branch(x, a, true);
        branch(x, a, false);
    }
};

TEST_F(NodeConsistency, DepthFirstSearchFindsTheOptimumAndRestoresExactly)
{
    std::mt19937 rng(777);
    long checks = 0;
    for (int round = 0; round < 60; round++) {
        Cost ub = 20 + rng() % 80;
        make(ub);
        int n = 1 + rng() % 5;
        std::vector<std::vector<Cost>> costs(n);
        for (int i = 0; i < n; i++) {
            int d = 2 + rng() % 3;
            enumVar(d);
            for (int a = 0; a < d; a++)
                costs[i].push_back(rng() % 15);
        }
        // Brute force over every assignment.
        Cost optimum = ub;
        // Counts through the assignments like an odometer: each step raises the first digit, and a
        // digit that reaches its domain size returns to 0 and carries on to the next. A carry past
        // the last digit means all have been seen. For sizes 2 and 3 the order starts (0,0),
        // (1,0), (0,1).
        std::vector<int> t(n, 0);
        for (;;) {
            Cost s = 0;
            for (int i = 0; i < n; i++)
                s += costs[i][t[i]];
            optimum = std::min(optimum, s);
            int i = 0;
            while (i < n && ++t[i] == (int)costs[i].size())
                t[i++] = 0;
            if (i == n)
                break;
        }
        Corvane::LcLevel = rng() % 5;
        // best starts at the upper bound, as optimum does above, so the two agree also when no
        // assignment is cheaper and the search finds no leaf.
        Search search { problem.get(), store.get(), ub };
        try {
            for (int i = 0; i < n; i++)
                unary(i, costs[i]);
            problem->propagate();
            search.recurse();
        } catch (const Contradiction&) {
            problem->whenContradiction();
        }
        EXPECT_EQ(search.best, optimum) << round;
        checks += search.checks;
        EXPECT_EQ(store->getDepth(), 0);
    }
    // Guards against an empty test: without enough branches the restore comparison would prove
    // little.
    EXPECT_GT(checks, 100);
}

typedef Network Loop;

TEST_F(Loop, QueuesServedInOrderForEachLevel)
{
    // Levels 1 and 2 serve one of the AC and DAC queues, 3 serves DAC before AC, and 4 puts the
    // existential steps ahead of both. The bound-change event comes first at each level.
    struct {
        int lcLevel;
        std::vector<std::string> expected;
        bool acLeft, dacLeft;
    } cases[] = {
        { 0, { "inc:i" }, false, false },
        { 1, { "inc:i", "ac:x" }, false, false },
        { 2, { "inc:i", "dac:x" }, false, false },
        { 3, { "inc:i", "dac:x", "ac:x" }, false, false },
        { 4, { "inc:i", "fillEAC2:x", "isEAC:x", "dac:x", "ac:x" }, false, false },
    };
    for (auto& c : cases) {
        make(100);
        Corvane::LcLevel = c.lcLevel;
        EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 3));
        IntervalVariable* i = static_cast<IntervalVariable*>(wcsp->getVar(problem->makeIntervalVariable("i", 0, 9)));
        std::vector<std::string> log;
        new ProbeConstraint(wcsp, { x, i }, &log);
        // Drains what creating and posting queued; clearing the log then leaves only the events of
        // the two changes below.
        problem->propagate();
        log.clear();
        // Value 2 lies inside 0..3, so the bounds of x stay put and no bound event for x is
        // expected in the log.
        problem->remove(0, 2); // AC, DAC and the first EAC queue
        problem->increase(1, 3); // the bound-change queue
        problem->propagate();
        EXPECT_EQ(log, c.expected) << "level " << c.lcLevel;
        EXPECT_TRUE(wcsp->acQueue.empty());
        EXPECT_TRUE(wcsp->dacQueue.empty());
        EXPECT_TRUE(wcsp->eac1Queue.empty());
    }
}

TEST_F(Loop, NotServedQueuesAreForgottenUntilTheNextPass)
{
    // Level 2 does not serve the AC queue, so the removal below leaves a link there that the end
    // of the pass has to drop.
    Corvane::LcLevel = 2;
    EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 3));
    std::vector<std::string> log;
    new ProbeConstraint(wcsp, { x }, &log);
    // The stamp must advance once per propagate(), with or without pending work.
    long long stamp = wcsp->timeStamp;
    problem->remove(0, 1);
    problem->propagate();
    EXPECT_EQ(wcsp->timeStamp, stamp + 1);
    EXPECT_TRUE(wcsp->acQueue.empty());
    problem->propagate(); // nothing pending: the pass still ends
    EXPECT_EQ(wcsp->timeStamp, stamp + 2);
    problem->remove(0, 2);
    EXPECT_EQ(wcsp->acQueue.getSize(), 1) << "the forgotten link can be queued in a new pass";
}

TEST_F(Loop, EACOnlyWhileTheGapIsAboveOne)
{
    Corvane::LcLevel = 4;
    make(2);
    EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 3));
    std::vector<std::string> log;
    new ProbeConstraint(wcsp, { x }, &log);
    // Leaves a gap of 2 - 1 = 1, so the existential steps are skipped even at level 4, yet their
    // queue must still end up empty.
    problem->setLb(1);
    problem->remove(0, 1);
    problem->propagate();
    EXPECT_EQ(log, (std::vector<std::string> { "dac:x", "ac:x" }));
    EXPECT_TRUE(wcsp->eac1Queue.empty());
}

TEST_F(Loop, ExistentialSupportRefused)
{
    Corvane::LcLevel = 4;
    EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 1));
    std::vector<std::string> log;
    ProbeConstraint* p = new ProbeConstraint(wcsp, { x }, &log);
    // The probe now refuses each existential check. It is asked twice for the two-valued x, then a
    // full support is enforced and x goes through fillEAC2 once more. When the probe accepts, a
    // single isEAC call is logged and no fullSupport follows.
    p->eac = false;
    x->queueEAC1();
    problem->propagate();
    EXPECT_EQ(log, (std::vector<std::string> { "fillEAC2:x", "isEAC:x", "isEAC:x", "fullSupport:x", "fillEAC2:x" }));
}

TEST_F(Loop, InterruptionThrowsTimeOut)
{
    EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 3));
    (void)x;
    Corvane::interrupted = true;
    EXPECT_THROW(problem->propagate(), TimeOut);
    Corvane::verbose = 2;
    // The exception is caught inside the lambda, so captured() goes on to give std::cout its own
    // buffer back.
    std::string out = captured([&] {
        try {
            problem->propagate();
        } catch (const TimeOut&) {
        }
    });
    EXPECT_EQ(out, "... time limit reached!\n");
    // Clearing the flag is enough to propagate again, so an interruption must leave the problem
    // usable.
    Corvane::interrupted = false;
    Corvane::verbose = -1;
    EXPECT_NO_THROW(problem->propagate());
}

// The hook is a lambda without captures, so it reports through this variable.
bool timeOutHookCalled;

TEST_F(Loop, PendingTimeLimitIsPolled)
{
    problem->makeEnumeratedVariable("x", 0, 3);
    timeOutHookCalled = false;
    Corvane::timeOut = [] { timeOutHookCalled = true; };
    timeOutPending = 1;
    EXPECT_NO_THROW(problem->propagate());
    EXPECT_TRUE(timeOutHookCalled);
    EXPECT_EQ(timeOutPending, 0);
    Corvane::timeOut = nullptr;
    // With no hook set, a pending time limit ends the process with code 0. EXPECT_EXIT runs the
    // statement in a child process, so the test program goes on and its own flag is not touched.
    EXPECT_EXIT(
        {
            timeOutPending = 1;
            problem->propagate();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Loop, ContradictionEmptiesTheQueues)
{
    make(5);
    int x = enumVar(3);
    unary(x, { 4, 0, 4 });
    long long stamp = wcsp->timeStamp;
    wcsp->whenContradiction();
    EXPECT_TRUE(wcsp->ncQueue.empty());
    EXPECT_TRUE(wcsp->deeQueue.empty());
    EXPECT_EQ(wcsp->timeStamp, stamp + 1);
    // The link was queued before the contradiction. A size of 1 shows that it was really released,
    // not just hidden, and can be queued again.
    var(x)->queueNC();
    EXPECT_EQ(wcsp->ncQueue.getSize(), 1);
}

TEST_F(Loop, ProblemOwnsWhatItHolds)
{
    // LeakSanitizer checks that every cost function goes with the problem.
    EnumeratedVariable* x = var(problem->makeEnumeratedVariable("x", 0, 3));
    for (int k = 0; k < 5; k++)
        new ProbeConstraint(wcsp, { x });
    wcsp->binaryPool.push_back(new ProbeConstraint(wcsp, { x }));
    // The constructor has also entered the probe in the list of posted cost functions. Taking it
    // out leaves the pool as its only holder, so it is deleted once; its link to x remains, which
    // is why the degree is 6.
    wcsp->costFunctions.pop_back(); // a pool entry is not posted
    EXPECT_EQ(x->getDegree(), 6);
    // Destroys the problem within the test body, which releases the five posted probes and the
    // pooled one.
    problem.reset();
}

} // namespace
