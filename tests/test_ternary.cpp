// Ternary table cost functions: storage forms, binary links, lower bounds at
// each consistency level, equivalence preservation and backtracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cvntablenetwork.h"

using namespace cvntest;
using std::vector;

namespace {

class TernaryTest : public TableTest {
protected:
    // The cast is unchecked, so index must be one returned for a ternary or already tested for
    // arity 3.
    TernaryConstraint* ternary(int index) { return (TernaryConstraint*)wcsp->getCtr(index); }
};

// Table of a ternary over domains (dx, dy, dz) from a cost formula.
vector<Cost> tableOf(int dx, int dy, int dz, const std::function<Cost(int, int, int)>& f)
{
    // The last variable runs fastest, so (a, b, c) lands at (a * dy + b) * dz + c; in a 2 x 2 x 2
    // table (1, 0, 1) is entry 5.
    vector<Cost> t;
    for (int a = 0; a < dx; a++)
        for (int b = 0; b < dy; b++)
            for (int c = 0; c < dz; c++) t.push_back(f(a, b, c));
    return t;
}

// The same table for the scope permuted by perm (perm[i] = original
// position of the i-th posted variable).
vector<Cost> permuted(const vector<Cost>& table, const int dom[3], const int perm[3])
{
    vector<Cost> t;
    // The loops run in posted order while v collects the values in original order, so the result
    // is laid out for the permuted scope. With dom = { 3, 2, 2 } and perm = { 2, 0, 1 }, posted
    // tuple (1, 2, 0) is entry 10 and reads v = (2, 0, 1), entry 9 of the original.
    int d[3] = { dom[perm[0]], dom[perm[1]], dom[perm[2]] };
    for (int i = 0; i < d[0]; i++)
        for (int j = 0; j < d[1]; j++)
            for (int k = 0; k < d[2]; k++) {
                int v[3];
                v[perm[0]] = i;
                v[perm[1]] = j;
                v[perm[2]] = k;
                t.push_back(table[(v[0] * dom[1] + v[1]) * dom[2] + v[2]]);
            }
    return t;
}

TEST_F(TernaryTest, FunctionalFormWhenXIsDeterminedByYZ)
{
    // The upper bound is 100, so table entries of 100 are forbidden triples and the rest form the
    // finite part.
    make(100);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    // x = y xor z on the finite part.
    vector<Cost> t = tableOf(2, 2, 2, [](int a, int b, int c) { return (a == (b ^ c)) ? (Cost)(b + 2 * c) : 100; });
    int index = wcsp->postTernaryConstraint(0, 1, 2, t);
    TernaryConstraint* c = ternary(index);
    EXPECT_TRUE(c->functionalForm());
    EXPECT_TRUE(c->isFunctionalX());
    // For y = z = 1 the only finite x is 1 xor 1 = 0, with cost 1 + 2 * 1 = 3.
    EXPECT_EQ(c->getFunctionX(1, 1), 0);
    EXPECT_EQ(c->getCost(0, 1, 1), 3);
    EXPECT_EQ(c->getCost(1, 1, 1), 100); // outside the function: ub exactly
    std::ostringstream os;
    c->dump(os, true);
    const std::string dumped = os.str();
    // One header line and all 2 * 2 * 2 = 8 triples: the dump lists the forbidden ones too,
    // although the function alone is kept.
    EXPECT_EQ(std::count(dumped.begin(), dumped.end(), '\n'), 9);
    EXPECT_NE(dumped.find("1 1 1 100\n"), std::string::npos);
}

TEST_F(TernaryTest, PermutedScopeKeepsFullTableWithFunctionalY)
{
    make(100);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    // y = x and z: only x decides the storage form.
    vector<Cost> t = tableOf(2, 2, 2, [](int a, int b, int c) { return (b == (a & c)) ? (Cost)1 : 100; });
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    // y = z = 0 allows both x = 0 and x = 1, so x is not a function of the other two, while every
    // (x, z) has exactly one y.
    EXPECT_FALSE(c->functionalForm());
    EXPECT_FALSE(c->isFunctionalX());
    EXPECT_TRUE(c->isFunctionalY());
    // A negative cost leaves a triple outside y's function untouched.
    EXPECT_EQ(c->getCost(0, 1, 1), 100);
    c->addCost(0, 1, 1, -2);
    EXPECT_EQ(c->getCost(0, 1, 1), 100);
    // A full table adds a positive cost even to a forbidden triple and does not cap it at the
    // upper bound, hence 102.
    c->addCost(0, 1, 1, 2);
    EXPECT_EQ(c->getCost(0, 1, 1), 102);
}

TEST_F(TernaryTest, ForbiddenTripleOfFunctionalTableCannotBeReset)
{
    make(100);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    vector<Cost> t = tableOf(2, 2, 2, [](int a, int b, int c) { return (a == (b ^ c)) ? (Cost)1 : 100; });
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    // Each character is '0' plus a value, and order tells which variable each position belongs to.
    // Here x = y = z = 1, which is forbidden because 1 xor 1 is 0.
    std::wstring tuple = L"111";
    EnumeratedVariable* order[3] = { var(0), var(1), var(2) };
    c->setTuple(tuple, 100, order); // a forbidden cost changes nothing
    EXPECT_EQ(c->getCost(1, 1, 1), 100);
    // 99 is just below the upper bound of 100 and would make the triple allowed, which the
    // functional form has no room for.
    EXPECT_EXIT(c->setTuple(tuple, 99, order), ::testing::ExitedWithCode(1),
        "cannot reset a forbidden tuple in ternary functional cost functions!");
}

TEST_F(TernaryTest, ContradictionWhilePostingLeavesTheProblemSound)
{
    // x and y are assigned and every triple costs the upper bound: the
    // first propagation wipes out z. The table must stay owned by the
    // problem (the sanitizer reports a use after free otherwise).
    make(10, 1);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    wcsp->assign(0, 0);
    wcsp->assign(1, 0);
    wcsp->propagate();
    vector<Cost> t(8, 10);
    EXPECT_THROW(wcsp->postTernaryConstraint(0, 1, 2, t), Contradiction);
    // Ends the failed propagation before the problem is inspected. The ternary must still be the
    // last constraint listed although posting it threw.
    wcsp->whenContradiction();
    ASSERT_GE(wcsp->numberOfConstraints(), 1u);
    EXPECT_EQ(wcsp->getCtr(wcsp->numberOfConstraints() - 1)->arity(), 3);
}

TEST_F(TernaryTest, SharesTheBinaryAlreadyPostedOnAPair)
{
    make(100);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    vector<Cost> b = { 0, 1, 2, 3 };
    // Posted as (1, 0), the reverse of the ternary's x and y: the pair is recognised in either
    // order.
    int bin = wcsp->postBinaryConstraint(1, 0, b);
    vector<Cost> t(8, 0);
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    EXPECT_EQ(c->xyConstr(), wcsp->getCtr(bin));
    // The missing pairs got empty binaries, disconnected until needed.
    ASSERT_NE(c->xzConstr(), nullptr);
    EXPECT_TRUE(c->xzConstr()->deconnected());
    EXPECT_TRUE(c->yzConstr()->deconnected());
    // A second ternary on the same pair shares the same binary.
    wcsp->makeEnumeratedVariable("v3", 0, 1);
    // In the scope (3, 1, 0) the shared pair takes the places y and z, so the same binary is
    // reached through another accessor.
    TernaryConstraint* d = ternary(wcsp->postTernaryConstraint(3, 1, 0, t));
    EXPECT_EQ(d->yzConstr(), wcsp->getCtr(bin));
    EXPECT_EQ(c->commonBinary(d), wcsp->getCtr(bin));
    // Posting the same scope again merges into the first ternary.
    vector<Cost> more(8, 1);
    // The index of the first ternary comes back and the tables are summed: 0 + 1 = 1 for each
    // triple.
    EXPECT_EQ(wcsp->postTernaryConstraint(0, 1, 2, more), c->wcspIndex);
    EXPECT_EQ(c->getCost(1, 0, 1), 1);
}

TEST_F(TernaryTest, DACScopeIndexAndConflictWeight)
{
    make(100);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    vector<Cost> t(8, 0);
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    // The expected position is the one whose order is strictly smallest. When x and y tie for the
    // smallest, neither wins and z is taken: (1, 1, 2) gives 2, as does a tie of all three.
    struct { int p, q, r, expected; } cases[] = { { 3, 1, 2, 1 }, { 1, 1, 2, 2 }, { 0, 1, 2, 0 }, { 2, 2, 2, 2 } };
    for (auto& k : cases) {
        var(0)->setDACOrder(k.p);
        var(1)->setDACOrder(k.q);
        var(2)->setDACOrder(k.r);
        c->setDACScopeIndex();
        EXPECT_EQ(c->getDACScopeIndex(), k.expected) << k.p << k.q << k.r;
    }
    c->setConflictWeight(5);
    c->xyConstr()->setConflictWeight(3);
    // A disconnected binary adds its weight less one: xy gives 3 - 1 = 2, which with the ternary's
    // own 5 makes 7.
    c->xyConstr()->deconnect(false);
    c->xzConstr()->setConflictWeight(1);
    c->yzConstr()->setConflictWeight(1);
    // xz and yz were created disconnected, each adds its weight - 1 = 0.
    EXPECT_EQ(c->getConflictWeight(), 7);
}

TEST_F(TernaryTest, InternalErrorsAreReported)
{
    make(100);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    vector<Cost> t(8, 0);
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    // The positions are 0 to 2, so 3 is the first one past the end. Each exit happens in a child
    // process and c stays usable for the next check.
    EXPECT_EXIT(c->getVar(3), ::testing::ExitedWithCode(1), "Internal error");
    EXPECT_EXIT(c->isEAC(5, 0), ::testing::ExitedWithCode(1), "Internal error");
    // Set after posting, so the ternary meets an order it was not built with; projectTernary must
    // stop rather than move costs.
    var(1)->setDACOrder(0);
    EXPECT_EXIT(c->projectTernary(), ::testing::ExitedWithCode(1), "Internal error");
}

// Domains, table and unary costs follow v0, v1, v2. Only the table is rearranged when the scope is
// permuted, since unary costs are posted by variable index.
struct LowerBoundCase {
    const char* name;
    int dom[3];
    std::function<Cost(int, int, int)> table;
    vector<vector<Cost>> unary; // per variable, may be empty
    Cost expected[5];           // lower bound at LcLevel 0 to 4
};

TEST_F(TernaryTest, LowerBoundsAtEachLevelWhateverTheScopeOrder)
{
    vector<LowerBoundCase> cases = {
        { "all tuples cost at least one", { 2, 2, 2 }, [](int a, int b, int c) { return (Cost)(a + b + c + 1); }, {},
            { 0, 1, 1, 1, 1 } },
        // x chooses (y, z) = (x, x); each choice pays one unary cost that
        // only a full support of x sees.
        { "full supports of the DAC variable", { 2, 2, 2 }, [](int a, int b, int c) { return (b == a && c == a) ? (Cost)0 : 5; },
            { {}, { 1, 0 }, { 0, 1 } }, { 0, 0, 1, 1, 1 } },
        { "functional x", { 3, 2, 2 }, [](int a, int b, int c) { return (a == b + c) ? (Cost)(2 + a) : 50; }, {},
            { 0, 2, 2, 2, 2 } },
    };
    const int perms[6][3] = { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 }, { 1, 2, 0 }, { 2, 0, 1 }, { 2, 1, 0 } };
    for (const LowerBoundCase& k : cases) {
        // The bound can reach the cheapest complete assignment and no more: 1 in the first two
        // cases, and 2 + 0 = 2 for functional x, where x = y = z = 0. Level 0 derives nothing, so
        // it stays at 0.
        vector<Cost> table = tableOf(k.dom[0], k.dom[1], k.dom[2], k.table);
        for (int level = 0; level <= 4; level++) {
            for (auto& perm : perms) {
                // Each combination of level and scope order starts from a fresh problem, otherwise
                // the bound of the previous run would remain.
                make(50, level);
                for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, k.dom[i] - 1);
                for (size_t i = 0; i < k.unary.size(); i++)
                    if (!k.unary[i].empty()) {
                        // A copy is posted, so the costs of the case stay as given for the runs
                        // that follow.
                        vector<Cost> u = k.unary[i];
                        wcsp->postUnary((int)i, u);
                    }
                vector<Cost> t = permuted(table, k.dom, perm);
                wcsp->postTernaryConstraint(perm[0], perm[1], perm[2], t);
                wcsp->sortConstraints();
                wcsp->propagate();
                // The scope order must not matter: all six permutations have to give the same
                // bound.
                EXPECT_EQ(wcsp->getLb(), k.expected[level])
                    << k.name << " level " << level << " scope " << perm[0] << perm[1] << perm[2];
                // Consistency is verified from level 1 on only.
                if (level > 0) {
                    EXPECT_TRUE(wcsp->verify()) << k.name << " level " << level;
                }
            }
        }
    }
}

// For every complete assignment, the problem's cost equals the network's
// cost (both capped at ub).

TEST_F(TernaryTest, PropagationPreservesEveryAssignmentCostAndRestoreUndoesIt)
{
    for (unsigned seed = 1; seed <= 60; seed++) {
        for (int level = 0; level <= 4; level++) {
            Network n = randomNetwork(seed, 5, { 1, 1, 2, 2, 3, 3, 3 }, 6, 40);
            make(40, level);
            std::string what = "seed " + std::to_string(seed) + " level " + std::to_string(level);
            bool failed = false;
            try {
                post(wcsp, n);
                wcsp->propagate();
            } catch (const Contradiction&) {
                // Recorded here and judged below: a contradiction is right only if no assignment
                // costs less than the upper bound of 40.
                failed = true;
            }
            if (failed) {
                EXPECT_GE(bruteForceOptimum(n), 40) << what;
            } else {
                expectEquivalent(wcsp, n, what);
                if (level > 0) {
                    EXPECT_TRUE(wcsp->verify()) << what;
                }
                // Taken after propagation and before the new level, so it holds the moved costs
                // that restore has to bring back.
                vector<Cost> before = snapshot(wcsp, n);
                // Assign variables one by one below a store level.
                store->store();
                // -1 is no domain value and marks a variable not assigned yet; the comparison is
                // then limited to assignments that agree with the fixed ones.
                vector<Value> fixed(n.domains.size(), -1);
                try {
                    for (int v = 0; v < 3; v++) {
                        // The value is the variable's current support, read after the earlier
                        // assignments have been propagated.
                        fixed[v] = wcsp->getSupport(v);
                        wcsp->assign(v, fixed[v]);
                        wcsp->propagate();
                        expectEquivalent(wcsp, n, what + " after assigning v" + std::to_string(v), fixed);
                    }
                } catch (const Contradiction&) {
                }
                // Called whether or not an assignment failed, and before restore, so no
                // propagation left over from the abandoned level acts on the restored problem.
                wcsp->whenContradiction();
                store->restore();
                EXPECT_EQ(snapshot(wcsp, n), before) << what;
            }
        }
    }
}

TEST_F(TernaryTest, SeparableTernaryIsSplitIntoItsTwoBinaries)
{
    make(1000, 1);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 2);
    // f(U = x, M = y) + g(M = y, W = z)
    vector<Cost> t = tableOf(3, 3, 3, [](int a, int b, int c) { return (Cost)((a * 3 + b) % 4 + (b + 2 * c) % 5); });
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    // With y fixed, the costs of x and z add up independently. For y = 0, going to x = 1 costs 3
    // and going to z = 1 costs 2, and (1, 0, 1) costs exactly 3 + 2 = 5.
    EXPECT_TRUE(c->separability(var(0), var(2)));
    // The other two pairs must not both pass, or the test would accept a separability check that
    // answers yes to everything.
    EXPECT_FALSE(c->separability(var(1), var(2)) && c->separability(var(0), var(1)));
    // The reference is built from the table itself because the ternary no longer holds the costs
    // once it is separated.
    Network n;
    n.domains = { 3, 3, 3 };
    n.functions.push_back({ { 0, 1, 2 }, t, 0, {} });
    // The ternary is disconnected and its costs pass to the binaries on (x, y) and (y, z), so the
    // sum over the problem has to stay the same.
    c->separate(var(0), var(2));
    EXPECT_TRUE(c->deconnected());
    wcsp->propagate();
    expectEquivalent(wcsp, n, "after separation");
}

TEST_F(TernaryTest, ProjectionOntoBinariesKeepsEveryCost)
{
    for (unsigned seed = 1; seed <= 20; seed++) {
        Network n = randomNetwork(seed, 3, { 3, 2 }, 9, 0);
        make(1000, 1);
        post(wcsp, n);
        TernaryConstraint* c = nullptr;
        // The index at which the random network's ternary was posted is not known here, so it is
        // searched for by arity; entries may be null.
        for (unsigned i = 0; i < wcsp->numberOfConstraints(); i++)
            if (wcsp->getCtr(i) && wcsp->getCtr(i)->arity() == 3) c = ternary(i);
        ASSERT_NE(c, nullptr);
        // Moves what the ternary can give to its binaries; the total per assignment must not
        // change, whatever part is left in the ternary.
        c->projectTernary();
        wcsp->propagate();
        expectEquivalent(wcsp, n, "seed " + std::to_string(seed));
    }
}

TEST_F(TernaryTest, CompletionOfTrianglesAndReprocessingKeepEveryCost)
{
    for (unsigned seed = 1; seed <= 30; seed++) {
        // Binary tables only, so that triangles appear.
        Network n = randomNetwork(seed, 5, { 2, 2, 2, 2, 2, 2, 2, 1 }, 6, 0);
        for (int level = 1; level <= 4; level++) {
            make(1000, level);
            // A budget of 1 is enough for the small domains here and has to be set before
            // ternaryCompletion runs.
            Corvane::preprocessTernaryRPC = 1;
            post(wcsp, n);
            wcsp->propagate();
            testing::internal::CaptureStdout();
            wcsp->ternaryCompletion();
            std::string out = testing::internal::GetCapturedStdout();
            // A search backwards from position 0 matches only there, so this tests the prefix. How
            // many were added depends on the random network and is left open.
            EXPECT_EQ(out.rfind("Added ", 0), 0u) << out;
            EXPECT_NE(out.find(" zero-cost ternary cost functions.\n"), std::string::npos) << out;
            // Read after completion, which adds only zero costs, so any gain comes from
            // processTernary; reprocessing may raise the bound but never lower it.
            Cost lb0 = wcsp->getLb();
            wcsp->processTernary();
            wcsp->propagate();
            EXPECT_GE(wcsp->getLb(), lb0);
            expectEquivalent(wcsp, n, "seed " + std::to_string(seed) + " level " + std::to_string(level));
            EXPECT_TRUE(wcsp->verify());
        }
    }
}

TEST_F(TernaryTest, CompletionRespectsItsMemoryBudget)
{
    struct { int values; const char* line; } cases[] = {
        { 5, "Added 1/1 zero-cost ternary cost functions.\n" },
        // 50 x 50 x 50 entries of 16 bytes exceed one megabyte.
        { 50, "Added 0/1 zero-cost ternary cost functions.\n" },
    };
    for (auto& k : cases) {
        make(1000, 3);
        Corvane::preprocessTernaryRPC = 1;
        for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, k.values - 1);
        // Nonzero costs on all three pairs form the one triangle that completion can find.
        vector<Cost> b((size_t)k.values * k.values, 1);
        wcsp->postBinaryConstraint(0, 1, b);
        wcsp->postBinaryConstraint(1, 2, b);
        wcsp->postBinaryConstraint(0, 2, b);
        wcsp->sortConstraints();
        testing::internal::CaptureStdout();
        wcsp->ternaryCompletion();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.line);
    }
    // With two unassigned variables nothing is looked for.
    make(1000, 3);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    // One assignment leaves two unassigned variables, too few for a ternary, so not even the
    // summary line is printed.
    wcsp->assign(2, 0);
    testing::internal::CaptureStdout();
    wcsp->ternaryCompletion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TernaryTest, AssignmentHandsCostsToTheBinaryOfTheOtherTwo)
{
    make(100, 1);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    // Costs only where y = 1; y = 0 costs nothing.
    vector<Cost> t = tableOf(2, 2, 2, [](int a, int b, int c) { return b ? (Cost)(1 + a + 2 * c) : 0; });
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    wcsp->sortConstraints();
    // The level lets the same ternary be tried with y = 0 and then, after restore, with y = 1.
    store->store();
    wcsp->assign(1, 0);
    wcsp->propagate();
    EXPECT_TRUE(c->deconnected());
    EXPECT_TRUE(c->xzConstr()->deconnected()); // nothing moved, nothing reconnected
    EXPECT_EQ(wcsp->getLb(), 0);
    store->restore();
    EXPECT_TRUE(c->connected());
    wcsp->assign(1, 1);
    wcsp->propagate();
    EXPECT_TRUE(c->deconnected());
    // The costs for y = 1 now live in xz and the unary costs.
    Cost total = wcsp->getLb() + wcsp->getUnaryCost(0, 1) + wcsp->getUnaryCost(2, 1);
    // Propagation may have moved all the costs of xz into the unary costs and the lower bound, so
    // the binary counts only while it is connected.
    if (c->xzConstr()->connected()) total += c->xzConstr()->getCost(1, 1);
    // For x = 1, y = 1, z = 1 the table holds 1 + 1 + 2 = 4, and that sum must survive however it
    // was split.
    EXPECT_EQ(total, 4);
}

TEST_F(TernaryTest, InfiniteCostAndEnumerationOrder)
{
    make(1000, 1);
    for (int i = 0; i < 3; i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    vector<Cost> t = tableOf(2, 2, 2, [](int a, int b, int c) { return (Cost)(10 * (4 * a + 2 * b + c)); });
    TernaryConstraint* c = ternary(wcsp->postTernaryConstraint(0, 1, 2, t));
    // Costs from 40 up become forbidden at one common value: 40 and 70 both end at 120, while 30
    // stays.
    c->setInfiniteCost(40);
    EXPECT_EQ(c->getCost(0, 1, 1), 30);
    EXPECT_EQ(c->getCost(1, 0, 0), 120);
    EXPECT_EQ(c->getCost(1, 1, 1), 120);
    // first(z, x): z fastest, x next, y slowest; the cost is in scope order.
    c->first(var(2), var(0));
    std::wstring tuple;
    Cost cost;
    // tuple and cost are filled only when next returns true, so a false result has to stop the
    // test here.
    ASSERT_TRUE(c->next(tuple, cost));
    EXPECT_EQ(tuple, L"000");
    ASSERT_TRUE(c->next(tuple, cost));
    EXPECT_EQ(tuple, L"001"); // (y, x, z) = (0, 0, 1)
    EXPECT_EQ(cost, c->getCost(0, 0, 1));
    ASSERT_TRUE(c->next(tuple, cost));
    EXPECT_EQ(tuple, L"010"); // x = 1
    // The characters stand for (y, x, z) but getCost takes (x, y, z), so 010 is looked up as (1,
    // 0, 0).
    EXPECT_EQ(cost, c->getCost(1, 0, 0));
}

} // namespace

namespace {

// Summing a table into one whose scope holds it, as elimination does once
// propagation has moved costs out of the larger one: every tuple ends at
// its current cost plus the added one, and a tuple that reaches the bound
// is forbidden at its current cost, whatever the costs moved out of it.
TEST_F(TernaryTest, IncludedSumForbidsAtTheCurrentCost)
{
    // Counts how often the situation of interest really occurred: costs had moved, the tuple was
    // allowed before the sum and forbidden after it.
    int forbiddenAfterMoves = 0;
    for (unsigned seed = 1; seed <= 30; seed++)
        for (int level = 1; level <= 4; level++) {
            const Cost ub = 40;
            Network n = randomNetwork(seed, 3, { 3, 2, 1, 1 }, 12, ub);
            // Puts the binary on the first and third variables of the ternary, so its scope is
            // included in the larger one as sumScopeIncluded needs. Its table is then resized to
            // the domains of the new pair.
            n.functions[1].scope = { n.functions[0].scope[0], n.functions[0].scope[2] };
            n.functions[1].table.resize((size_t)n.domains[n.functions[1].scope[0]] * n.domains[n.functions[1].scope[1]]);
            make(ub, level);
            try {
                post(wcsp, n);
                wcsp->propagate();
            } catch (const Contradiction&) {
                // The network has no solution below the bound, so there is nothing left to sum.
                continue;
            }
            Constraint* big = nullptr;
            Constraint* small = nullptr;
            // Binaries created empty along with the ternary are disconnected and passed over.
            // Propagation may also have disconnected one of the two wanted functions, in which
            // case the run is skipped.
            for (Constraint* c : allCostFunctions(wcsp))
                if (c->connected() && c->arity() == 3)
                    big = c;
                else if (c->connected() && c->arity() == 2)
                    small = c;
            if (!big || !small)
                continue;
            TernaryConstraint* t = (TernaryConstraint*)big;
            std::vector<Cost> before, added;
            // Both costs are read before the sum, because sumScopeIncluded changes the table of
            // big.
            forEachAssignment(n.domains, [&](const vector<Value>& a) {
                before.push_back(currentCost(big, a));
                added.push_back(currentCost(small, a));
            });
            bool moved = false;
            // A nonzero delta means costs were moved between the ternary and that value. Deltas
            // are indexed over the initial domain, removed values included.
            for (int p = 0; p < 3; p++)
                for (unsigned a = 0; a < ((EnumeratedVariable*)t->getVar(p))->getDomainInitSize(); a++)
                    moved = moved || t->deltaCostsOf(p)[a] != MIN_COST;
            big->sumScopeIncluded(small);
            size_t i = 0;
            forEachAssignment(n.domains, [&](const vector<Value>& a) {
                if (!wcsp->canbe(t->getVar(0)->wcspIndex, a[t->getVar(0)->wcspIndex])
                    || !wcsp->canbe(t->getVar(1)->wcspIndex, a[t->getVar(1)->wcspIndex])
                    || !wcsp->canbe(t->getVar(2)->wcspIndex, a[t->getVar(2)->wcspIndex])) {
                    // The index advances for tuples with a removed value too; otherwise before and
                    // added would no longer match the assignment.
                    i++;
                    return;
                }
                Cost now = currentCost(big, a);
                std::string what = "seed " + std::to_string(seed) + " level " + std::to_string(level) + " tuple " + std::to_string(i);
                if (before[i] + added[i] < ub)
                    EXPECT_EQ(now, before[i] + added[i]) << what;
                else {
                    // A forbidden tuple need only reach the bound: 30 + 15 may end at any cost
                    // from 40 up, whereas 30 + 5 must be exactly 35.
                    EXPECT_GE(now, ub) << what;
                    if (moved && before[i] < ub)
                        forbiddenAfterMoves++;
                }
                i++;
            });
        }
    // Without at least one such tuple the test would pass without having exercised the case it is
    // for.
    EXPECT_GT(forbiddenAfterMoves, 0);
}

} // namespace
