// N-ary table cost functions: storage, iteration, projection during search,
// preprocessing rewrites; every check compares with the network's own costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cvntablenetwork.h"

using namespace cvntest;
using std::vector;
using std::wstring;

namespace {

// Fixture for tables built by hand. table() sets up a problem and leaves the n-ary posting open,
// so a test can inspect the bare table or call sortConstraints() first and let the table take part
// in propagation.
class NaryTest : public TableTest {
protected:
    // The cast is unchecked, so the index must belong to an n-ary table.
    NaryConstraintMap* nary(int index) { return (NaryConstraintMap*)wcsp->getCtr(index); }
    // Returns the lowest-indexed constraint on more than three variables, or null if there is
    // none. Empty slots are skipped, and the arity is the sole test made before the unchecked
    // cast.
    NaryConstraintMap* firstNary()
    {
        for (unsigned i = 0; i < wcsp->numberOfConstraints(); i++)
            if (wcsp->getCtr(i) && wcsp->getCtr(i)->arity() > 3) return nary(i);
        return nullptr;
    }
    // A table over variables 0..arity-1, not yet completed.
    NaryConstraintMap* table(vector<int> domains, Cost ub, Cost def, const vector<std::pair<vector<Value>, Cost>>& tuples)
    {
        // make() has to come before the variables: the scope below counts from 0, so the variables
        // created here must receive the indices 0 to arity-1.
        make(ub);
        for (size_t i = 0; i < domains.size(); i++) wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, domains[i] - 1);
        vector<int> scope;
        for (size_t i = 0; i < domains.size(); i++) scope.push_back((int)i);
        int index = wcsp->postNaryConstraintBegin(scope.data(), (int)scope.size(), def);
        for (auto& t : tuples) {
            // The posting call takes a pointer to non-const values while the tuples arrive by
            // const reference, hence the copy.
            vector<Value> v = t.first;
            wcsp->postNaryConstraintTuple(index, v.data(), (int)v.size(), t.second);
        }
        return nary(index);
    }
};

// The cost of a tuple given as a literal.
Cost ev(NaryConstraintMap* c, const wchar_t* tuple)
{
    // A tuple is a string with one character per variable, the value plus 48, so L"0101" means 0,
    // 1, 0, 1 in scope order.
    wstring t = tuple;
    return c->eval(t);
}


TEST_F(NaryTest, StorageAndIteration)
{
    NaryConstraintMap* c = table({ 2, 3, 2, 2 }, 100, 5, { { { 0, 1, 0, 1 }, 7 }, { { 1, 2, 1, 0 }, 9 } });
    EXPECT_EQ(ev(c, L"0000"), 5);
    EXPECT_EQ(ev(c, L"0101"), 7);
    wstring t = L"1111";
    // 1111 is not stored yet. Had the addition started from the default cost 5, the next check
    // would see 8 instead of 3.
    c->addtoTuple(t, 3, nullptr);
    EXPECT_EQ(c->eval(t), 3); // enters with 0, not the default
    EXPECT_EQ(c->size(), 3);
    // A tuple given in another variable order.
    EnumeratedVariable* order[4] = { var(3), var(2), var(1), var(0) };
    // The characters follow the order array: v3=1, v2=0, v1=1, v0=0. In scope order that is 0101,
    // the tuple stored with 7.
    wstring reversed = L"1010";
    EXPECT_EQ(c->eval(reversed, order), 7);

    // Lexicographic iteration, last position fastest.
    c->firstlex();
    wstring tuple;
    Cost cost;
    vector<wstring> seen;
    while (c->nextlex(tuple, cost)) seen.push_back(tuple);
    // This iteration covers the whole product, 2 * 3 * 2 * 2 = 24 tuples, stored or not, and ends
    // at 1211 because only v1 has a value 2.
    ASSERT_EQ(seen.size(), 24u);
    EXPECT_EQ(seen[0], L"0000");
    EXPECT_EQ(seen[1], L"0001");
    EXPECT_EQ(seen[23], L"1211");

    // Stored tuples with a removed value are skipped.
    var(1)->remove(2);
    // Three tuples are stored: 0101, 1210 and the added 1111. Without value 2 of v1, 1210 drops
    // out and two remain.
    c->first();
    int delivered = 0;
    while (c->next(tuple, cost)) delivered++;
    EXPECT_EQ(delivered, 2);
}

TEST_F(NaryTest, DefaultCostIsCappedAndDumpWritesStoredCosts)
{
    // The default 80 exceeds the bound 50 and is lowered to it, while the stored cost 90 is kept
    // as given, as the dump shows.
    NaryConstraintMap* c = table({ 2, 2, 2, 3 }, 50, 80, { { { 0, 1, 0, 2 }, 5 }, { { 1, 1, 1, 0 }, 90 } });
    EXPECT_EQ(c->getDefCost(), 50);
    std::ostringstream os;
    c->dump(os, true);
    // The first line holds the arity, the scope, the default cost and the number of tuples; each
    // stored tuple follows with its cost.
    EXPECT_EQ(os.str(), "4 0 1 2 3 50 2\n0 1 0 2 5\n1 1 1 0 90\n");
    // Costs that reach the bound are raised to three times it: the stored 90 and the default 50
    // both become 150.
    c->setInfiniteCost(50);
    EXPECT_EQ(ev(c, L"1110"), 150);
    EXPECT_EQ(c->getDefCost(), 150);
}

TEST_F(NaryTest, DumpOfTheCurrentSubproblem)
{
    // Five variables are needed here: once v1 is assigned four remain, so the table stays n-ary
    // and is not projected onto a ternary cost function before the dump.
    NaryConstraintMap* c = table({ 3, 3, 3, 3, 3 }, 50, 1,
        { { { 0, 1, 0, 2, 1 }, 5 }, { { 1, 1, 1, 0, 0 }, 9 }, { { 2, 0, 0, 0, 0 }, 70 } });
    // The postings have to be completed before the assignment so that the table reacts to it.
    wcsp->sortConstraints();
    // With v1=1 and value 0 of v2 gone, 01021 and 20000 no longer fit. 11100 stays: v2=1 is now at
    // position 0, so it is written 1 0 0 0 over the renumbered scope 0 to 3.
    wcsp->assign(1, 1);
    wcsp->remove(2, 0);
    wcsp->propagate();
    std::ostringstream os;
    c->dump(os, false);
    // Only the stored tuple compatible with the domains, in positions
    // among the present values; the default cost as stored.
    EXPECT_EQ(os.str(), "4 0 1 2 3 1 1\n1 0 0 0 9\n");
}

TEST_F(NaryTest, PostingsAreDelayedUntilSorted)
{
    NaryConstraintMap* c = table({ 2, 2, 2, 2 }, 100, 0, { { { 1, 1, 1, 1 }, 4 } });
    wcsp->postNaryConstraintEnd(c->wcspIndex); // delayed: nothing happens
    EXPECT_EQ(wcsp->ternaryPool.size(), 0u);
    EXPECT_EQ(wcsp->binaryPool.size(), 0u);
    wcsp->sortConstraints();
    // The pools get one ternary cost function and one binary for each of its three pairs, ready
    // for the time when the table has shrunk that far.
    EXPECT_EQ(wcsp->ternaryPool.size(), 1u);
    EXPECT_EQ(wcsp->binaryPool.size(), 3u);
    EXPECT_TRUE(c->connected());
    wcsp->assign(0, 1);
    EXPECT_EQ(c->getNonAssigned(), 3);
    EXPECT_TRUE(c->deconnected()); // projected onto the pool ternary
    // One assignment takes the table from four to three variables, which is the point where it
    // hands its costs to the pool and leaves the problem.
    EXPECT_EQ((int)wcsp->ternaryPoolUsed, 1);
}

TEST_F(NaryTest, AssignmentBeforeThePostingsAreCompletedIsSafe)
{
    // A variable assigned by a unary cost posted while the n-ary posting is
    // still delayed: the projection finds its pools all the same.
    Network n;
    n.domains = { 2, 2, 2, 2 };
    CostFunctionSpec f;
    f.scope = { 0, 1, 2, 3 };
    f.defaultCost = 1;
    f.tuples[{ 1, 0, 1, 1 }] = 5;
    f.tuples[{ 0, 0, 1, 1 }] = 0;
    n.functions.push_back(f);
    CostFunctionSpec u;
    u.scope = { 0 };
    // Value 0 costs as much as the bound 100, so it is removed and v0 is left with value 1. Of the
    // two stored tuples, only 1 0 1 1 still applies.
    u.table = { 100, 0 };
    n.functions.push_back(u);
    make(100);
    post(wcsp, n);
    EXPECT_TRUE(wcsp->assigned(0));
    wcsp->propagate();
    expectEquivalent(wcsp, n, "assigned while delayed");
}

TEST_F(NaryTest, AssignmentsProjectOntoPoolsAndRestoreExactly)
{
    for (unsigned seed = 1; seed <= 80; seed++) {
        // The seed varies the arity from 4 to 6 and the level from 0 to 4. As 3 and 5 have no
        // common factor, 80 seeds go through the 15 combinations several times.
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, 6, { 1, 2, 2, 3, arity, 4 }, 5, 30);
        make(30, (int)(seed % 5));
        std::string what = "seed " + std::to_string(seed);
        try {
            post(wcsp, n);
            wcsp->propagate();
        } catch (const Contradiction&) {
            // A contradiction before any assignment is right only if no assignment costs less than
            // the bound 30.
            EXPECT_GE(bruteForceOptimum(n), 30) << what;
            continue;
        }
        expectEquivalent(wcsp, n, what);
        // The costs and the pool counters are taken before store(), as the state that restore()
        // must bring back.
        vector<Cost> before = snapshot(wcsp, n);
        int used = (int)wcsp->ternaryPoolUsed + (int)wcsp->binaryPoolUsed;
        store->store();
        // -1 marks a variable as still free. The comparison after each step gets this vector so
        // that it can keep to the assignments agreeing with the values fixed so far.
        vector<Value> fixed(n.domains.size(), -1);
        try {
            for (int v = 0; v < 6; v++) {
                fixed[v] = wcsp->getSupport(v);
                wcsp->assign(v, fixed[v]);
                wcsp->propagate();
                expectEquivalent(wcsp, n, what + " after v" + std::to_string(v), fixed);
            }
        } catch (const Contradiction&) {
        }
        // A contradiction merely ends the descent early. whenContradiction() runs on both paths,
        // ahead of restore(), to clear what an interrupted propagation left pending.
        wcsp->whenContradiction();
        store->restore();
        EXPECT_EQ((int)wcsp->ternaryPoolUsed + (int)wcsp->binaryPoolUsed, used) << what;
        EXPECT_EQ(snapshot(wcsp, n), before) << what;
    }
}

TEST_F(NaryTest, SmallUniversalTableLeavesAtFirstAssignment)
{
    // The five tuples are 00000, 10000, 01000, 11000 and 00100, and the first four form the other
    // case. Stored and default costs are all 0, so the two tables differ just in their number of
    // tuples.
    vector<std::pair<vector<Value>, Cost>> four, five;
    for (int i = 0; i < 5; i++) {
        vector<Value> t = { i & 1, (i >> 1) & 1, (i >> 2) & 1, 0, 0 };
        if (i < 4) four.push_back({ t, 0 });
        five.push_back({ t, 0 });
    }
    struct { vector<std::pair<vector<Value>, Cost>> tuples; bool connectedAfter; } cases[] = { { four, false }, { five, true } };
    for (auto& k : cases) {
        NaryConstraintMap* c = table({ 2, 2, 2, 2, 2 }, 100, 0, k.tuples);
        wcsp->sortConstraints();
        // Four variables stay unassigned, so the ternary projection is not due yet. If the table
        // leaves now, its small size is the reason.
        wcsp->assign(0, 0);
        wcsp->propagate();
        EXPECT_EQ(c->connected(), k.connectedAfter);
    }
}

TEST_F(NaryTest, ProjectionOfAVariableKeepsTheMinimum)
{
    for (unsigned seed = 1; seed <= 40; seed++) {
        Network n = randomNetwork(seed, 5, { 5 }, 9, 0);
        // The random scope is replaced by the variables in index order, so that position i of a
        // tuple is variable i.
        n.functions[0].scope = { 0, 1, 2, 3, 4 };
        // Unary costs on the eliminated variable, without a zero.
        CostFunctionSpec u;
        u.scope = { (int)(seed % 5) };
        for (int v = 0; v < n.domains[u.scope[0]]; v++) u.table.push_back(1 + v);
        make(1000);
        post(wcsp, n, false);
        // Unary costs without a zero (no node consistency yet).
        EnumeratedVariable* x = var(u.scope[0]);
        // Value v gets 1 + v, so every value of x has a cost and a projection that left out the
        // unary costs would give results that are too low.
        for (int v = 0; v < n.domains[u.scope[0]]; v++) x->project(v, u.table[v], false);
        NaryConstraintMap* c = firstNary();
        c->project(x);
        ASSERT_EQ(c->arity(), 4);
        // Every assignment of the other variables costs the minimum over x
        // of the table plus x's unary cost.
        forEachAssignment(n.domains, [&](const vector<Value>& a) {
            // One assignment per combination of the other variables is enough, since the loop
            // below tries all values of x itself.
            if (a[u.scope[0]] != 0) return;
            Cost best = MAX_COST;
            for (int v = 0; v < n.domains[u.scope[0]]; v++) {
                vector<Value> b = a;
                b[u.scope[0]] = v;
                best = std::min(best, n.cost(b) + u.table[v]);
            }
            wstring t;
            // The string follows the scope left in the table, looked up position by position,
            // because x is no longer in it.
            for (int i = 0; i < 4; i++) t.push_back(a[c->getVar(i)->wcspIndex] + 48);
            ASSERT_EQ(c->eval(t), best) << "seed " << seed;
        });
    }
}

TEST_F(NaryTest, PartitionFunctionProjectionSumsOverEveryPrefix)
{
    // Without any stored tuple every prefix must still get the sum over x
    // of the probabilities, not keep the default cost.
    NaryConstraintMap* c = table({ 2, 2, 2, 2 }, 1000000, 700, {});
    Corvane::isZ = true;
    Corvane::NormFactor = 1000;
    c->project(var(3));
    // Both values of v3 have the default cost 700. Summing two equal probabilities gives a larger
    // one, hence a cost below 700, and the next check makes sure that the difference survives
    // rounding.
    Cost expected = wcsp->SumLogLikeCost((Cost)700, (Cost)700);
    ASSERT_LT(expected, 700);
    EXPECT_EQ(c->size(), 0);
    // The projection may move part of the cost out of the table, so the shift recorded in the
    // problem is added back before comparing.
    EXPECT_EQ(c->getDefCost() + wcsp->getNegativeLb(), expected);
}

TEST_F(NaryTest, AllowedTuplesAndPairwiseProjectionKeepEveryCost)
{
    for (unsigned seed = 1; seed <= 40; seed++) {
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, arity, { arity, 2 }, 7, 25);
        n.functions[0].scope.clear();
        for (int i = 0; i < arity; i++) n.functions[0].scope.push_back(i);
        make(25);
        std::string what = "seed " + std::to_string(seed);
        try {
            post(wcsp, n);
            NaryConstraintMap* c = firstNary();
            // The table now lists its allowed tuples explicitly and forbids the others through a
            // default equal to the bound 25.
            ASSERT_TRUE(c->keepAllowedTuples(wcsp->getUb()));
            EXPECT_EQ(c->getDefCost(), 25);
            // This moves costs from the table to cost functions on pairs of its variables; the
            // total of each assignment must stay the same.
            c->preprojectall2();
            wcsp->propagate();
        } catch (const Contradiction&) {
            EXPECT_GE(bruteForceOptimum(n), 25) << what;
            continue;
        }
        expectEquivalent(wcsp, n, what);
    }
}

TEST_F(NaryTest, PairwiseProjectionGivesThePairwiseMinima)
{
    struct Case {
        int arity, domain;
        Cost def;
    };
    const Cost ub = 50;
    // Default costs of 0, of a small amount and of the bound itself are covered. Five cases
    // against alternating odd and even seeds give each case runs with and without a removed value.
    const vector<Case> cases = { { 4, 2, 0 }, { 4, 3, 4 }, { 5, 3, ub }, { 6, 2, 1 }, { 5, 4, ub } };
    for (unsigned seed = 1; seed <= 30; seed++) {
        const Case& k = cases[seed % cases.size()];
        srand48(seed);
        vector<std::pair<vector<Value>, Cost>> stored;
        for (int r = 0; r < 12; r++) {
            vector<Value> t(k.arity);
            for (Value& v : t) v = lrand48() % k.domain;
            stored.push_back({ t, lrand48() % 10 });
        }
        NaryConstraintMap* c = table(vector<int>(k.arity, k.domain), ub, k.def, stored);
        // Tuples with a removed value take no part.
        const Value removed = k.domain - 1;
        if (seed % 2) var(1)->remove(removed);
        std::map<vector<Value>, Cost> reference;
        // The same tuple can be drawn twice. The later cost replaces the earlier one, here as in
        // the table, which is why size() is compared with the map's size below.
        for (auto& t : stored) reference[t.first] = t.second;
        // The pairs must be taken in the same order in the model and in the table, since each
        // projection lowers the stored costs that the next pair starts from.
        for (int x = 0; x < k.arity; x++)
            for (int y = x + 1; y < k.arity; y++) {
                vector<Cost> expected(k.domain * k.domain, k.def);
                vector<bool> met(expected.size(), false);
                for (auto& t : reference) {
                    if (seed % 2 && t.first[1] == removed) continue;
                    // Row by row, x first: with three values, the pair (2, 1) is cell 2 * 3 + 1 =
                    // 7.
                    size_t cell = t.first[x] * k.domain + t.first[y];
                    // Once a stored tuple meets a cell, the default no longer counts there: costs
                    // 5 and 3 with default 0 give 3, not 0. A cell that no tuple meets keeps the
                    // default.
                    if (!met[cell] || t.second < expected[cell]) expected[cell] = t.second;
                    met[cell] = true;
                }
                // What went to the pair is taken off the compatible tuples. Those with the removed
                // value keep their cost.
                for (auto& t : reference)
                    if (!(seed % 2 && t.first[1] == removed)) t.second -= expected[t.first[x] * k.domain + t.first[y]];
                vector<Cost> table;
                bool any = c->projectxy(var(x), var(y), table);
                std::string what = "seed " + std::to_string(seed) + " pair " + std::to_string(x) + "," + std::to_string(y);
                EXPECT_EQ(any, std::find(met.begin(), met.end(), true) != met.end()) << what;
                EXPECT_EQ(table, expected) << what;
            }
        // A tuple whose cost has dropped to 0 stays stored, so the projections leave the number of
        // tuples alone.
        EXPECT_EQ(c->size(), (int64_t)reference.size());
        for (auto& t : reference) {
            wstring w;
            for (Value v : t.first) w.push_back(v + 48);
            EXPECT_EQ(c->eval(w), t.second) << "seed " << seed;
        }
    }
}

TEST_F(NaryTest, AllowedTuplesOnALargeProductAreBounded)
{
    // Twenty variables of ten values: the product cannot be enumerated.
    make(100);
    vector<int> scope;
    for (int i = 0; i < 20; i++) {
        wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 9);
        scope.push_back(i);
    }
    int index = wcsp->postNaryConstraintBegin(scope.data(), 20, 0);
    vector<Value> t(20, 1);
    wcsp->postNaryConstraintTuple(index, t.data(), 20, 7);
    NaryConstraintMap* c = nary(index);
    // With default 0, listing the allowed tuples would mean 10^20 of them. The call refuses and
    // leaves the table as it was.
    EXPECT_FALSE(c->keepAllowedTuples(100));
    EXPECT_EQ(c->size(), 1);
    EXPECT_EQ(c->getDefCost(), 0);
    // A forbidden default keeps only the stored tuples below the bound.
    c->setDefCost(100);
    t[0] = 2;
    // This second tuple costs exactly the bound, so it is dropped and one tuple remains. The size
    // of the product no longer matters, as the default is forbidden.
    wcsp->postNaryConstraintTuple(index, t.data(), 20, 100);
    EXPECT_TRUE(c->keepAllowedTuples(100));
    EXPECT_EQ(c->size(), 1);
    EXPECT_EQ(c->getDefCost(), 100);
}

TEST_F(NaryTest, SumOfTwoTuplesJoinsThemWhenTheyAgree)
{
    NaryConstraintMap* c = table({ 2, 2, 2, 2 }, 100, 100, {});
    vector<Cost> zeros(8, 0);
    Constraint* left = wcsp->getCtr(wcsp->postTernaryConstraint(0, 1, 2, zeros));
    Constraint* right = wcsp->getCtr(wcsp->postTernaryConstraint(1, 2, 3, zeros));
    // Had the unary cost 7 of v3=1 been included, 0101 would be stored with 14 instead of 3 + 4 =
    // 7.
    vector<Cost> unary = { 0, 7 };
    wcsp->postUnary(3, unary);
    struct { const wchar_t* t1; Cost c1; const wchar_t* t2; Cost c2; const wchar_t* stored; Cost cost; } cases[] = {
        { L"010", 3, L"101", 4, L"0101", 7 }, // stored with 3 + 4, v3's unary cost aside
        { L"010", 3, L"111", 4, nullptr, 0 }, // v2 differs
        { L"000", 99, L"000", 1, nullptr, 0 }, // the sum reaches ub
    };
    for (auto& k : cases) {
        wstring t1 = k.t1;
        c->insertSum(t1, k.c1, left, k.t2, k.c2, right, false);
        if (k.stored) {
            EXPECT_EQ(ev(c, k.stored), k.cost);
        }
    }
    // The two rejected sums are checked by this count: each would have added a tuple.
    EXPECT_EQ(c->size(), 1);
}

TEST_F(NaryTest, SeparabilityOfAVeryLargeProductIsNotEnumerated)
{
    // Forty variables: the test would visit 2^38 combinations per value.
    vector<int> domains(40, 2);
    vector<Value> zeros(40, 0), ones(40, 1);
    NaryConstraintMap* c = table(domains, 100, 0, { { zeros, 5 }, { ones, 6 } });
    wcsp->sortConstraints();
    // False is also the answer when the test is too large to carry out, so it does not prove that
    // the two variables interact.
    EXPECT_FALSE(c->separability(var(0), var(39)));
    EXPECT_FALSE(c->decompose());
    EXPECT_TRUE(c->connected());
}

TEST_F(NaryTest, SeparationKeepsEveryCost)
{
    for (int arity = 4; arity <= 5; arity++) {
        make(1000);
        Network n;
        for (int i = 0; i < arity; i++) {
            n.domains.push_back(2);
            wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
        }
        // g(x, z...) + h(z..., y) with x = v0 and y = the last variable.
        CostFunctionSpec f;
        for (int i = 0; i < arity; i++) f.scope.push_back(i);
        f.defaultCost = 0;
        forEachAssignment(n.domains, [&](const vector<Value>& a) {
            // Neither term holds both v0 and the last variable, so the sum can be split between
            // them. For 1 0 1 1, g = 5 % 5 = 0 and h = 5 % 4 = 1, which gives cost 1.
            Cost g = (a[0] * 3 + a[1] + 2 * a[2]) % 5, h = (a[1] + a[2] * 2 + a[arity - 1] * 3) % 4;
            f.tuples[a] = g + h;
        });
        n.functions.push_back(f);
        vector<int> scope = f.scope;
        int index = wcsp->postNaryConstraintBegin(scope.data(), arity, 0);
        for (auto& t : f.tuples) {
            vector<Value> v = t.first;
            wcsp->postNaryConstraintTuple(index, v.data(), arity, t.second);
        }
        wcsp->sortConstraints();
        NaryConstraintMap* c = nary(index);
        EXPECT_TRUE(c->separability(var(0), var(arity - 1)));
        c->separate(var(0), var(arity - 1));
        EXPECT_TRUE(c->deconnected());
        wcsp->propagate();
        expectEquivalent(wcsp, n, "arity " + std::to_string(arity));
    }
}

TEST_F(NaryTest, PreprocessingStepsKeepEveryCost)
{
    struct { int nary, ternaryRPC; bool separate; } options[] = {
        { 10, 0, false }, { 0, 1, false }, { 10, 1, true }, { 5, 1, false } };
    for (unsigned seed = 1; seed <= 25; seed++) {
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, 6, { 1, 2, 2, 2, 2, 3, arity, 4 }, 5, 30);
        // The network is generated once per seed and rebuilt for each of the twelve settings,
        // because preprocessing rewrites the problem.
        for (auto& o : options) {
            for (int level = 2; level <= 4; level++) {
                make(30, level);
                // every variable stays: the cost of each assignment is compared
                Corvane::elimDegree = -1;
                Corvane::preprocessFunctional = 0;
                Corvane::preprocessNary = o.nary;
                Corvane::preprocessTernaryRPC = o.ternaryRPC;
                Corvane::costfuncSeparate = o.separate;
                std::string what = "seed " + std::to_string(seed) + " level " + std::to_string(level) + " nary "
                    + std::to_string(o.nary) + " rpc " + std::to_string(o.ternaryRPC);
                testing::internal::CaptureStdout();
                bool failed = false;
                try {
                    post(wcsp, n);
                    wcsp->preprocessing();
                } catch (const Contradiction&) {
                    failed = true;
                }
                // The capture ends outside the try block so that it stops after a contradiction
                // too; otherwise the next capture would find one still active.
                testing::internal::GetCapturedStdout();
                if (failed) {
                    EXPECT_GE(bruteForceOptimum(n), 30) << what;
                    continue;
                }
                expectEquivalent(wcsp, n, what);
                EXPECT_TRUE(wcsp->verify()) << what;
            }
        }
    }
}

// Depth-first branch and bound over the problem interface: assign the first
// unassigned variable to its support, then remove that value.
void branchAndBound(WCSP* w, Store* s)
{
    int x = -1;
    for (unsigned i = 0; i < w->numberOfVariables() && x < 0; i++)
        if (w->unassigned(i)) x = i;
    if (x < 0) {
        // With every variable assigned, the lower bound is the cost of the assignment. As the new
        // upper bound it limits the rest of the search to cheaper ones.
        w->updateUb(w->getLb());
        return;
    }
    Value a = w->getSupport(x);
    // Both branches start from the same stored state. The second comes back to x with one value
    // fewer, so the recursion ends.
    for (int branch = 0; branch < 2; branch++) {
        s->store();
        try {
            if (branch == 0) w->assign(x, a);
            else w->remove(x, a);
            w->propagate();
            branchAndBound(w, s);
        } catch (const Contradiction&) {
            w->whenContradiction();
        }
        s->restore();
    }
}

TEST_F(NaryTest, BranchAndBoundFindsTheOptimumAtEveryLevel)
{
    for (unsigned seed = 1; seed <= 40; seed++) {
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, 7, { 1, 2, 2, 3, 3, arity, 5, 4 }, 6, 1000);
        Cost optimum = bruteForceOptimum(n);
        for (int level = 0; level <= 4; level++) {
            make(1000, level);
            try {
                post(wcsp, n);
                wcsp->propagate();
                branchAndBound(wcsp, store);
            } catch (const Contradiction&) {
            }
            // The search reports its result through the upper bound, which stays at 1000 if there
            // is nothing cheaper, even when propagation fails before the first branch.
            EXPECT_EQ(wcsp->getUb(), std::min(optimum, (Cost)1000)) << "seed " << seed << " level " << level;
        }
    }
}

} // namespace
