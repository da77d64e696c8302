// Soft arc consistencies on binary tables: bounds per level, preservation of
// the cost of every assignment, exact restore.
#include <gtest/gtest.h>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "tests/cvntestnetwork.h"

namespace {

using cvntest::tableFunction;
using cvntest::TestProblem;

// One small network with the lower bound expected after propagation, indexed by LcLevel from 0 to
// 4. The last entry must equal the optimum, because the test compares it with the brute-force
// result.
struct LevelCase {
    const char* name;
    cvntest::Network net;
    Cost expected[5]; // NC, AC, DAC, FDAC, EDAC
};

std::vector<LevelCase> levelCases()
{
    std::vector<LevelCase> cases;
    {
        // Every pair costs 1: only node consistency misses it.
        LevelCase c { "uniform pair", {}, { 0, 1, 1, 1, 1 } };
        c.net.domains = { 2, 2 };
        c.net.functions = { tableFunction({ 0, 1 }, { 1, 1, 1, 1 }) };
        cases.push_back(c);
    }
    {
        // Each value has a zero-cost simple support, but x = 1 pays either
        // in the table or in y's unary cost: only full supports see it.
        LevelCase c { "full support needed", {}, { 0, 0, 1, 1, 1 } };
        c.net.domains = { 2, 2 };
        // Tables list the second variable fastest, so the 1 is at x = 1, y = 0. The value x = 0
        // pays its own unary cost of 1, so no assignment is free and the optimum is 1.
        c.net.functions = { tableFunction({ 0, 1 }, { 0, 0, 1, 0 }), tableFunction({ 0 }, { 1, 0 }), tableFunction({ 1 }, { 0, 1 }) };
        cases.push_back(c);
    }
    {
        // Costs meet on the DAC-last variable x2 from two sides: simple
        // supports of x2 collect them, full supports of x0 and x1 do not.
        LevelCase c { "costs towards the last variable", {}, { 0, 1, 0, 1, 1 } };
        c.net.domains = { 2, 2, 2 };
        // The first table charges 1 for x2 = 0 and the second 1 for x2 = 1. Projected onto x2 they
        // give the unary costs 1 1, whose minimum moves to the lower bound.
        c.net.functions = { tableFunction({ 0, 2 }, { 1, 0, 1, 0 }), tableFunction({ 1, 2 }, { 0, 1, 0, 1 }) };
        cases.push_back(c);
    }
    {
        // Star around the DAC-last variable x2: each of its values lacks a
        // full support in one leaf; only existential supports find it.
        LevelCase c { "existential support needed", {}, { 0, 0, 0, 0, 1 } };
        c.net.domains = { 2, 2, 2 };
        // With x2 = 0, the leaf x0 pays 1 in the table for value 0 or 1 as unary cost for value 1.
        // With x2 = 1 the same holds for x1. Each leaf alone rules out just one value of x2, so
        // both must be combined.
        c.net.functions = { tableFunction({ 2, 0 }, { 1, 0, 0, 0 }), tableFunction({ 2, 1 }, { 0, 0, 1, 0 }), tableFunction({ 0 }, { 0, 1 }),
            tableFunction({ 1 }, { 0, 1 }) };
        cases.push_back(c);
    }
    {
        LevelCase c { "unary costs only", {}, { 2, 2, 2, 2, 2 } };
        c.net.domains = { 3, 2 };
        // The minima 2 and 0 add up to the bound at every level, since no table is involved.
        c.net.functions = { tableFunction({ 0 }, { 2, 3, 4 }), tableFunction({ 1 }, { 0, 5 }) };
        cases.push_back(c);
    }
    return cases;
}

class SoftArcConsistency : public ::testing::Test {
protected:
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
};

TEST_F(SoftArcConsistency, LowerBoundAtEachLevel)
{
    for (const LevelCase& c : levelCases()) {
        Cost opt = cvntest::bruteForceOptimum(c.net);
        for (int level = 0; level <= 4; level++) {
            // The level is set before the problem is created and filled, so posting and
            // propagation work under the same level.
            Corvane::LcLevel = level;
            TestProblem p(100);
            cvntest::postUnariesLast(p.wcsp, c.net);
            p.wcsp->propagate();
            EXPECT_EQ(p.wcsp->getLb(), c.expected[level]) << c.name << " at level " << level;
            // A bound above the optimum would mean that propagation created cost, which no level
            // may do.
            EXPECT_LE(p.wcsp->getLb(), opt) << c.name;
            EXPECT_TRUE(p.wcsp->verify()) << c.name << " at level " << level;
        }
        EXPECT_EQ(opt, c.expected[4]) << c.name;
    }
}

// Everything a restore must bring back.
struct State {
    Cost lb;
    std::vector<std::vector<Cost>> unary;
    std::vector<std::vector<bool>> domains;
    std::vector<std::vector<Cost>> tables, deltas;
    std::vector<bool> connected;

    // Reads the state through the public accessors. It assumes values counted from 0, so that a
    // value is also its index, and binary constraints at all the indices it visits, because of the
    // casts.
    static State of(WCSP* wcsp, const cvntest::Network& net)
    {
        State s;
        s.lb = wcsp->getLb();
        for (size_t i = 0; i < net.domains.size(); i++) {
            s.unary.emplace_back();
            s.domains.emplace_back();
            for (int a = 0; a < net.domains[i]; a++) {
                s.unary.back().push_back(((EnumeratedVariable*)wcsp->getVar(i))->getCost(a));
                s.domains.back().push_back(wcsp->canbe(i, a));
            }
        }
        for (size_t k = 0; k < wcsp->numberOfConstraints(); k++) {
            BinaryConstraint* b = (BinaryConstraint*)wcsp->getCtr(k);
            EnumeratedVariable* x = (EnumeratedVariable*)b->getVar(0);
            EnumeratedVariable* y = (EnumeratedVariable*)b->getVar(1);
            s.tables.emplace_back();
            s.deltas.emplace_back();
            // Runs over the initial domain sizes, not the current ones, so table entries of
            // removed values are compared as well.
            for (unsigned int a = 0; a < x->getDomainInitSize(); a++) {
                // The amounts moved for x and then those for y share one row per constraint. A
                // restore that brings back the costs but mixes up these amounts is noticed too.
                s.deltas.back().push_back(b->getDeltaCost(x, a));
                for (unsigned int c = 0; c < y->getDomainInitSize(); c++)
                    s.tables.back().push_back(b->getCost(a, c));
            }
            for (unsigned int c = 0; c < y->getDomainInitSize(); c++)
                s.deltas.back().push_back(b->getDeltaCost(y, c));
            s.connected.push_back(b->connected());
        }
        return s;
    }
    bool operator==(const State& o) const
    {
        return lb == o.lb && unary == o.unary && domains == o.domains && tables == o.tables && deltas == o.deltas
            && connected == o.connected;
    }
};

// The cost of an assignment in the problem as it stands now.
Cost currentCost(WCSP* wcsp, const cvntest::Network& net, const std::vector<Value>& t)
{
    // Cost may move between the lower bound, the unary costs and the tables, but this sum must
    // stay the same for any assignment still possible. Disconnected constraints are included, so
    // whatever they still report counts.
    Cost c = wcsp->getLb();
    for (size_t i = 0; i < net.domains.size(); i++)
        c += wcsp->getUnaryCost(i, t[i]);
    for (size_t k = 0; k < wcsp->numberOfConstraints(); k++) {
        BinaryConstraint* b = (BinaryConstraint*)wcsp->getCtr(k);
        // The assignment is ordered by problem index while the table follows the constraint's own
        // scope, hence the lookup through wcspIndex.
        c += b->getCost(t[b->getVar(0)->wcspIndex], t[b->getVar(1)->wcspIndex]);
    }
    return c;
}

bool inDomains(WCSP* wcsp, const std::vector<Value>& t)
{
    for (size_t i = 0; i < t.size(); i++)
        if (wcsp->cannotbe(i, t[i]))
            return false;
    return true;
}

TEST_F(SoftArcConsistency, PropagationPreservesEveryAssignmentCostAndRestoreUndoesIt)
{
    for (unsigned int seed = 1; seed <= 60; seed++) {
        cvntest::Network net = cvntest::randomSparseNetwork(seed, 3 + seed % 3, 4, 60, 6);
        Cost opt = cvntest::bruteForceOptimum(net);
        for (int level = 0; level <= 4; level++) {
            // The three bounds are far above the optimum, just high enough to allow it, and equal
            // to it so that no assignment is good enough. The cast gives the list one element
            // type, which the loop needs.
            for (Cost ub : { (Cost)100000, opt + 1, opt }) {
                Corvane::LcLevel = level;
                TestProblem p(ub);
                std::string where = "seed " + std::to_string(seed) + " level " + std::to_string(level) + " ub "
                    + std::to_string(ub);
                try {
                    cvntest::postUnariesLast(p.wcsp, net); // unary costs alone may exceed the bound
                } catch (const Contradiction&) {
                    EXPECT_GE(opt, ub) << where;
                    // Nothing was propagated and no state was recorded, so the restore check does
                    // not apply to this combination.
                    continue;
                }
                // Taken after posting and before store, so it describes exactly the level that
                // restore has to return to.
                State before = State::of(p.wcsp, net);
                p.store.store();
                bool failed = false;
                try {
                    p.wcsp->propagate();
                } catch (const Contradiction&) {
                    // An exception can leave propagation work in the queues. It is dropped before
                    // the older state comes back, so that it cannot act on that state.
                    p.wcsp->whenContradiction();
                    failed = true;
                }
                if (failed) {
                    EXPECT_GE(opt, ub) << where;
                } else {
                    EXPECT_LE(p.wcsp->getLb(), opt) << where;
                    // Checks both directions: an assignment still possible keeps its original
                    // cost, and one that uses a removed value must have cost at least the upper
                    // bound, so no acceptable solution is lost.
                    cvntest::forEachAssignment(net.domains, [&](const std::vector<Value>& t) {
                        if (inDomains(p.wcsp, t))
                            EXPECT_EQ(currentCost(p.wcsp, net, t), net.cost(t)) << where;
                        else
                            EXPECT_GE(net.cost(t), ub) << where;
                    });
                    // With the bound at the optimum there is no solution left to find, yet
                    // propagation may stop without noticing, so consistency is not demanded in
                    // that case.
                    if (ub > opt) {
                        EXPECT_TRUE(p.wcsp->verify()) << where;
                    }
                }
                p.store.restore();
                EXPECT_TRUE(State::of(p.wcsp, net) == before) << where;
            }
        }
    }
}

// Depth-first branch and bound over the problem interface; every leaf
// below the upper bound lowers it.
void branchAndBound(TestProblem& p, int n)
{
    // Branches on the unassigned variable with the lowest index. The caller must have propagated
    // already, so the domains read here are pruned with the current upper bound.
    int var = -1;
    for (int i = 0; i < n && var < 0; i++)
        if (p.wcsp->unassigned(i))
            var = i;
    if (var < 0) {
        // With every variable assigned and propagated, the lower bound is the full cost. Setting
        // the upper bound to it makes later branches look for strictly cheaper assignments.
        p.wcsp->updateUb(p.wcsp->getLb());
        return;
    }
    // The values are copied first because the assignments in the loop change the domain.
    std::vector<Value> values(p.wcsp->getDomainSize(var));
    p.wcsp->getEnumDomain(var, values.data());
    for (Value v : values) {
        p.store.store();
        try {
            p.wcsp->assign(var, v);
            p.wcsp->propagate();
            branchAndBound(p, n);
        } catch (const Contradiction&) {
            p.wcsp->whenContradiction();
        }
        // Runs after success and failure alike, so each store has its restore and the next value
        // starts from the same state. The upper bound is not undone, which lets one branch prune
        // the next.
        p.store.restore();
    }
}

TEST_F(SoftArcConsistency, BranchAndBoundFindsTheOptimumAtEveryLevel)
{
    for (unsigned int seed = 100; seed < 140; seed++) {
        cvntest::Network net = cvntest::randomSparseNetwork(seed, 4 + seed % 4, 4, 60, 8);
        Cost opt = cvntest::bruteForceOptimum(net);
        for (int level = 0; level <= 4; level++) {
            Corvane::LcLevel = level;
            Cost top = 1000;
            TestProblem p(top);
            cvntest::postUnariesLast(p.wcsp, net);
            State before = State::of(p.wcsp, net);
            p.store.store();
            try {
                p.wcsp->propagate();
                branchAndBound(p, net.domains.size());
            } catch (const Contradiction&) {
                p.wcsp->whenContradiction();
            }
            p.store.restore();
            // Read after the outer restore: the bound found in the leaves must survive it, while
            // costs, domains and tables must be back as recorded.
            EXPECT_EQ(p.wcsp->getUb(), opt) << "seed " << seed << " level " << level;
            EXPECT_TRUE(State::of(p.wcsp, net) == before) << "seed " << seed << " level " << level;
        }
    }
}

// Supports, cost moves and their edge cases, on one pair.
class BinaryPair : public SoftArcConsistency {
protected:
    std::unique_ptr<TestProblem> p;
    BinaryConstraint* b = nullptr;
    EnumeratedVariable* x = nullptr;
    EnumeratedVariable* y = nullptr;

    // Builds variables x and y with values from 0 and one table in which x selects the row. With
    // sizes 2 and 3, the cost of x = 1, y = 2 is entry 1 * 3 + 2 = 5.
    void make(int level, std::vector<int> sizes, std::vector<Cost> table, Cost ub = 100)
    {
        Corvane::LcLevel = level;
        p.reset(new TestProblem(ub));
        p->wcsp->makeEnumeratedVariable("x", 0, sizes[0] - 1);
        p->wcsp->makeEnumeratedVariable("y", 0, sizes[1] - 1);
        int index = p->wcsp->postBinaryConstraint(0, 1, table);
        b = (BinaryConstraint*)p->wcsp->getCtr(index);
        x = (EnumeratedVariable*)p->wcsp->getVar(0);
        y = (EnumeratedVariable*)p->wcsp->getVar(1);
        p->wcsp->whenContradiction(); // drop what the posting queued
    }
};

TEST_F(BinaryPair, RemovalAtLevelOneProjectsTheFirstMinimum)
{
    make(1, { 2, 2 }, { 2, 2, 0, 5 });
    // The argument is the scope position of y, and the supports of x are searched again. Row x = 0
    // holds 2 2: the minimum 2 moves to x and the first y reaching it becomes the support. Row x =
    // 1 already has a zero and keeps its 5.
    b->remove(1);
    EXPECT_EQ(x->getCost(0), 2);
    EXPECT_EQ(b->getSupport(x, 0), 0);
    EXPECT_EQ(b->getCost(0, 0), 0);
    EXPECT_EQ(b->getCost(0, 1), 0);
    EXPECT_EQ(b->getCost(1, 1), 5);
}

TEST_F(BinaryPair, RemovalAtLevelTwoSearchesNoSupportFromTheDacFirstSide)
{
    make(2, { 2, 2 }, { 2, 2, 0, 5 });
    // The table is the same as at level 1, but x now comes first in the DAC order. The call for y
    // then leaves the 2 in the table.
    ASSERT_EQ(b->getDACScopeIndex(), 0);
    b->remove(1);
    EXPECT_EQ(x->getCost(0), 0);
    EXPECT_EQ(b->getCost(0, 0), 2);
}

TEST_F(BinaryPair, FullSupportExtendsThenProjects)
{
    // x = 0 against y: c(0,0) = 1 with unary 2, c(0,1) = 4 with unary 0.
    make(3, { 2, 2 }, { 1, 4, 0, 0 });
    std::vector<Cost> unary = { 2, 0 };
    p->wcsp->postUnary(1, unary);
    p->wcsp->whenContradiction();
    // For x = 0 the cheapest way out is min(1 + 2, 4 + 0) = 3. The unary 2 of y = 0 is first
    // extended into the table, making 1 + 2 = 3, and then 3 is projected onto x. The row becomes 0
    // 1.
    b->projectFromZero(1);
    EXPECT_EQ(b->getCost(0, 0), 0);
    EXPECT_EQ(b->getCost(0, 1), 1);
    EXPECT_EQ(y->getCost(0), 0);
    // The lower bound is added because cost projected onto x may move on to it.
    EXPECT_EQ(x->getCost(0) + p->wcsp->getLb(), 3);
    EXPECT_EQ(b->getSupport(x, 0), 0);
    EXPECT_EQ(b->getSupport(y, 0), 0);
}

TEST_F(BinaryPair, ExistentialTestTrustsDacSideUnderQueueComplexity)
{
    // No pair costs 0, so a real search for a support must fail. The first answer shows that the
    // setting skips this search, the second that the search takes place without it.
    make(4, { 2, 2 }, { 1, 1, 1, 1 });
    Corvane::QueueComplexity = true;
    EXPECT_TRUE(b->isEAC(b->getDACScopeIndex(), 0));
    Corvane::QueueComplexity = false;
    EXPECT_FALSE(b->isEAC(b->getDACScopeIndex(), 0));
}

TEST_F(BinaryPair, AssignmentWithZeroRowMovesNothing)
{
    // The costs 3 and 4 belong to the row not chosen, so any cost appearing on y or in the lower
    // bound would come from the wrong row.
    make(4, { 2, 2 }, { 0, 0, 3, 4 });
    p->store.store();
    p->wcsp->assign(0, 0);
    EXPECT_TRUE(b->deconnected());
    EXPECT_EQ(y->getCost(0) + y->getCost(1) + p->wcsp->getLb(), 0);
    p->store.restore();
    EXPECT_TRUE(b->connected());
}

TEST_F(BinaryPair, PostingOnAnAssignedVariableProjectsAndStaysDisconnected)
{
    Corvane::LcLevel = 4;
    TestProblem q(100);
    // A domain from 0 to 0 makes x assigned from the start. The single row 0 3 4 goes straight to
    // the unary costs of y, and the table then reads 0 so that nothing is counted twice.
    q.wcsp->makeEnumeratedVariable("x", 0, 0);
    q.wcsp->makeEnumeratedVariable("y", 0, 2);
    std::vector<Cost> table = { 0, 3, 4 };
    BinaryConstraint* c = (BinaryConstraint*)q.wcsp->getCtr(q.wcsp->postBinaryConstraint(0, 1, table));
    EXPECT_TRUE(c->deconnected());
    EnumeratedVariable* yy = (EnumeratedVariable*)q.wcsp->getVar(1);
    EXPECT_EQ(yy->getCost(1), 3);
    EXPECT_EQ(yy->getCost(2), 4);
    EXPECT_EQ(c->getCost(0, 1), 0);
}

TEST_F(BinaryPair, ProjectionBelowAndAtTheUpperBound)
{
    make(1, { 3, 2 }, { 5, 6, 7, 8, 9, 10 }, 10);
    // Row x = 0 drops by 3 while the unary cost rises by 3, so the pair (0, 0) still costs 2 + 3 =
    // 5 in total.
    b->project(x, 0, 3, b->getDeltaCosts(x));
    EXPECT_EQ(b->getCost(0, 0), 2);
    EXPECT_EQ(b->getCost(0, 1), 3);
    EXPECT_EQ(x->getCost(0), 3);
    // 10 reaches the bound: the value goes, its table reads stay.
    p->store.store();
    b->project(x, 1, 10, b->getDeltaCosts(x));
    EXPECT_TRUE(x->cannotbe(1));
    EXPECT_EQ(b->getCost(1, 0), 7);
    EXPECT_EQ(b->getCost(1, 1), 8);
    p->store.restore();
    EXPECT_TRUE(x->canbe(1));
}

TEST_F(BinaryPair, InfiniteCostRewrite)
{
    // The last two cases put a pair at the limit, on both sides of the
    // largest limit that is still tripled.
    struct {
        Cost limit;
        Cost top;
        Cost big;
    } cases[] = { { 10, 100, 250 }, { 200, 600, 250 }, { 170803185867681033LL, 170803185867681033LL, 250 },
        { 170803185867681032LL, 512409557603043096LL, MAX_COST }, { 170803185867681033LL, 170803185867681033LL, MAX_COST } };
    for (auto& c : cases) {
        make(0, { 2, 2 }, { 0, 9, 10, c.big }, MAX_COST);
        // The limit is compared with current costs, not with the table as posted. The 10 becomes 6
        // and stays below a limit of 10, while 250 becomes 246 and is rewritten.
        b->project(x, 1, 4, b->getDeltaCosts(x));
        Cost before[4] = { b->getCost(0, 0), b->getCost(0, 1), b->getCost(1, 0), b->getCost(1, 1) };
        b->setInfiniteCost(c.limit);
        Cost after[4] = { b->getCost(0, 0), b->getCost(0, 1), b->getCost(1, 0), b->getCost(1, 1) };
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(after[k], (before[k] >= c.limit) ? c.top : before[k]) << c.limit << " pair " << k;
    }
}

TEST_F(BinaryPair, FunctionalTest)
{
    // Costs of 100 reach the upper bound and count as forbidden. Each row then has one allowed
    // value of y: 0 for x = 0, 2 for x = 1 and 1 for x = 2.
    make(0, { 3, 3 }, { 0, 100, 100, 100, 100, 1, 100, 2, 100 }, 100);
    std::map<Value, Value> f;
    EXPECT_TRUE(b->isFunctional(x, y, f));
    EXPECT_EQ(f, (std::map<Value, Value> { { 0, 0 }, { 1, 2 }, { 2, 1 } }));
    // Row x = 0 now allows both values. The map is reused on purpose: it still holds the earlier
    // result and must come back empty.
    make(0, { 2, 2 }, { 0, 1, 100, 2 }, 100);
    EXPECT_FALSE(b->isFunctional(x, y, f));
    EXPECT_TRUE(f.empty());
}

TEST_F(BinaryPair, PermutationAdditionAndTightness)
{
    make(0, { 2, 3 }, { 0, 1, 2, 3, 4, 5 });
    // The rows 0 1 2 and 3 4 5 change places, then columns 0 and 2, which gives 5 4 3 and 2 1 0.
    // Adding the table to itself doubles this, and the mean is 30 / 6 = 5.
    b->permute(x, 0, 1);
    EXPECT_EQ(b->getCost(0, 2), 5);
    EXPECT_EQ(b->getCost(1, 0), 0);
    b->permute(y, 0, 2);
    EXPECT_EQ(b->getCost(0, 0), 5);
    EXPECT_EQ(b->getCost(1, 2), 0);
    b->addCosts(b);
    EXPECT_EQ(b->getCost(0, 0), 10);
    EXPECT_DOUBLE_EQ(b->computeTightness(), 5.0);
    Corvane::weightedTightness = 2;
    // Six costs 0 2 4 6 8 10: the third smallest.
    EXPECT_DOUBLE_EQ(b->computeTightness(), 4.0);
    Corvane::weightedTightness = 0;
    // Rows (10 8 6) and (4 2 0): largest costs, and largest differences
    // counted from 0.
    auto m = b->getMaxCost(0, 0, 1);
    EXPECT_EQ(m.first.first, 10);
    EXPECT_EQ(m.first.second, 6);
    EXPECT_EQ(m.second.first, 4);
    EXPECT_EQ(m.second.second, 0);
}

TEST_F(BinaryPair, PoolMemberBoundDuringSearchLeavesWithTheLevel)
{
    make(0, { 2, 3 }, { 0, 0, 0, 0, 0, 0 });
    BinaryConstraint* member = new BinaryConstraint(p->wcsp, &p->store.costTrail);
    p->wcsp->binaryPool.push_back(member);
    // The scope is given as y, x, the reverse of the posted constraint, so the first index of
    // setCost belongs to y and the second to x.
    member->fillElimConstr(y, x);
    EXPECT_TRUE(member->deconnected());
    // Stored before the costs are set and the constraint connected, so the restore undoes both.
    p->store.store();
    for (Value a = 0; a < 3; a++)
        for (Value c = 0; c < 2; c++)
            member->setCost(a, c, 10 * a + c);
    member->reconnect();
    EXPECT_TRUE(member->connected());
    EXPECT_EQ(y->getDegree(), 2);
    // Names the variables in the opposite order: x = 1 and y = 2 is entry (2, 1), set to 10 * 2 +
    // 1 = 21.
    EXPECT_EQ(member->getCost(x, y, 1, 2), 21);
    p->store.restore();
    EXPECT_TRUE(member->deconnected());
    EXPECT_EQ(y->getDegree(), 1);
    EXPECT_EQ(member->getCost(2, 1), 0);
}

TEST_F(BinaryPair, TupleEnumerationAndSubstringEvaluation)
{
    make(0, { 2, 3 }, { 0, 1, 2, 3, 4, 5 });
    std::wstring t;
    Cost c = -1;
    // Starts the enumeration that next continues. The second variable changes fastest, and each
    // character of the tuple is '0' plus an index.
    b->first();
    std::vector<std::pair<std::wstring, Cost>> seen;
    while (b->next(t, c))
        seen.push_back({ t, c });
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[1].first, L"01");
    EXPECT_EQ(seen[1].second, 1);
    EXPECT_EQ(seen[5].first, L"12");
    // A call after the end leaves both outputs untouched, so they keep the last tuple and its
    // cost.
    EXPECT_FALSE(b->next(t, c));
    EXPECT_EQ(t, L"12");
    EXPECT_EQ(c, 5);

    // A cost function holding only x gives 0.
    TestProblem q(100);
    q.wcsp->makeEnumeratedVariable("a", 0, 1);
    q.wcsp->makeEnumeratedVariable("b", 0, 2);
    q.wcsp->makeEnumeratedVariable("c", 0, 2);
    std::vector<Cost> t1 = { 0, 1, 2, 3, 4, 5 }, t2(9, 0);
    Constraint* other = q.wcsp->getCtr(q.wcsp->postBinaryConstraint(0, 2, t2));
    BinaryConstraint* own = (BinaryConstraint*)q.wcsp->getCtr(q.wcsp->postBinaryConstraint(0, 1, t1));
    std::wstring s = L"12";
    // The string follows the scope of the constraint passed in. That one covers a and c but not b,
    // so the own cost cannot be determined and 0 is returned; with its own scope, "12" selects
    // entry 1 * 3 + 2, which is 5.
    EXPECT_EQ(own->evalsubstr(s, other), 0);
    EXPECT_EQ(own->evalsubstr(s, own), 5);
}

} // namespace
