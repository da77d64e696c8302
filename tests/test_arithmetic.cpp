#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arith_network.h"
#include "core/cvnintervar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnarithmetic.h"

namespace {

struct Arith : ArithNetwork {
    int ivar(Value inf, Value sup)
    {
        return wcsp->makeIntervalVariable("x" + std::to_string(wcsp->numberOfVariables()), inf, sup);
    }
    IntervalVariable* var(int i) { return static_cast<IntervalVariable*>(wcsp->getVar(i)); }
    bool connected(int c) { return wcsp->getCtr(c)->connected(); }
    // bounds and bound costs of a variable, as one comparable value
    std::vector<Cost> state(int i)
    {
        return { var(i)->getInf(), var(i)->getSup(), var(i)->getInfCost(), var(i)->getSupCost() };
    }
    std::string record(int c)
    {
        std::ostringstream os;
        wcsp->getCtr(c)->dump(os, true);
        return os.str();
    }
};

// ---------------------------------------------------------------------------
// Permitted values with a penalty

TEST_F(Arith, UnaryWithoutPermittedValueInDomainPaysPenaltyOnce)
{
    int x = ivar(0, 9);
    Value values[] = { 12, 15 };
    int c = wcsp->postUnary(x, values, 2, 3);
    wcsp->propagate();
    EXPECT_FALSE(connected(c));
    EXPECT_EQ(wcsp->getLb(), 3);
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 9, 0, 0 }));
    wcsp->propagate();
    EXPECT_EQ(wcsp->getLb(), 3);
}

TEST_F(Arith, UnaryPenaltyAtGapMovesBoundsToPermittedValues)
{
    make(10);
    int x = ivar(0, 9);
    Value values[] = { 5, 2, 5 };
    int c = wcsp->postUnary(x, values, 3, 10);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 2, 5, 0, 0 }));
    EXPECT_EQ(wcsp->getLb(), 0);
    EXPECT_TRUE(connected(c));
}

TEST_F(Arith, UnaryChargesEachNonPermittedBoundValueOnce)
{
    int x = ivar(0, 9);
    Value values[] = { 2, 5 };
    int c = wcsp->postUnary(x, values, 2, 3);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 9, 3, 3 }));
    wcsp->getCtr(c)->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 9, 3, 3 }));
    store->store();
    wcsp->increase(x, 2); // permitted: nothing charged
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 2, 9, 0, 3 }));
    wcsp->increase(x, 3);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 3, 9, 3, 3 }));
    EXPECT_EQ(wcsp->getLb(), 0);
    store->restore();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 9, 3, 3 }));
}

TEST_F(Arith, UnaryAssignmentPaysOnlyOutsidePermittedValues)
{
    int x = ivar(0, 9);
    Value values[] = { 2, 5 };
    int c = wcsp->postUnary(x, values, 2, 3);
    wcsp->propagate();
    for (Value v : { 5, 4 }) {
        store->store();
        wcsp->assign(x, v);
        wcsp->propagate();
        EXPECT_FALSE(connected(c));
        EXPECT_EQ(wcsp->getLb(), (v == 5) ? 0 : 3) << v;
        store->restore();
        EXPECT_TRUE(connected(c));
        EXPECT_EQ(wcsp->getLb(), 0);
    }
}

// ---------------------------------------------------------------------------
// x >= y + cst

TEST_F(Arith, SupxycSatisfiedByEveryPairIsDisconnected)
{
    int x = ivar(10, 20), y = ivar(0, 5);
    int c = wcsp->postSupxyc(x, y, 5, 0);
    wcsp->propagate();
    EXPECT_FALSE(connected(c));
    EXPECT_EQ(wcsp->getLb(), 0);
    EXPECT_EQ(state(x), (std::vector<Cost>{ 10, 20, 0, 0 }));
}

TEST_F(Arith, SupxycRaisesLowerBoundToLargestAdmittedViolation)
{
    make(1000);
    int x = ivar(0, 10), y = ivar(8, 9);
    int c = wcsp->postSupxyc(x, y, 0, 2);
    wcsp->propagate();
    EXPECT_TRUE(connected(c));
    EXPECT_EQ(wcsp->getLb(), 0); // (10, 8) costs nothing
    EXPECT_EQ(state(x), (std::vector<Cost>{ 6, 10, 2, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 8, 9, 0, 0 }));
}

TEST_F(Arith, SupxycChargesShrinkByWhatReachesTheLowerBound)
{
    int x = ivar(0, 10), y = ivar(8, 9);
    wcsp->postSupxyc(x, y, 0, 100);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 10, 8, 0 }));
    store->store();
    wcsp->decrease(x, 7);
    wcsp->propagate();
    EXPECT_EQ(wcsp->getLb(), 1); // the best pair (7, 8) violates by 1
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 7, 7, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 8, 9, 0, 1 }));
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 7, 7, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 8, 9, 0, 1 }));
    store->restore();
    EXPECT_EQ(wcsp->getLb(), 0);
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 10, 8, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 8, 9, 0, 0 }));
}

TEST_F(Arith, SupxycOnAssignedPairPaysViolationOrFails)
{
    int x = ivar(0, 5), y = ivar(0, 5);
    int c = wcsp->postSupxyc(x, y, 1, 3);
    wcsp->propagate();
    struct Case {
        Value a, b;
        Cost lb; // -1: forbidden
    } cases[] = { { 1, 3, 3 }, { 4, 2, 0 }, { 0, 5, -1 }, { 2, 4, 3 } };
    for (const Case& k : cases) {
        store->store();
        try {
            wcsp->assign(x, k.a);
            wcsp->propagate();
            wcsp->assign(y, k.b);
            wcsp->propagate();
            EXPECT_EQ(wcsp->getLb(), k.lb) << k.a << " " << k.b;
            EXPECT_FALSE(connected(c));
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
            EXPECT_EQ(k.lb, -1) << k.a << " " << k.b;
        }
        store->restore();
    }
}

// ---------------------------------------------------------------------------
// Disjunctions

TEST_F(Arith, DisjunctionEntailedIsDisconnected)
{
    int x = ivar(0, 10), y = ivar(20, 30);
    int c = wcsp->postDisjunction(x, y, 5, 0, 7);
    wcsp->propagate();
    EXPECT_FALSE(connected(c));
    EXPECT_EQ(wcsp->getLb(), 0);
}

TEST_F(Arith, DisjunctionImpossibleWithdrawsChargesAndPaysPenalty)
{
    int x = ivar(0, 3), y = ivar(0, 8);
    int c = wcsp->postDisjunction(x, y, 5, 5, 4);
    wcsp->propagate();
    // y = 0 meets no disjunct; every other bound value does
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 3, 0, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 0, 8, 4, 0 }));
    EXPECT_TRUE(connected(c));
    wcsp->decrease(y, 3);
    wcsp->propagate();
    EXPECT_FALSE(connected(c));
    EXPECT_EQ(wcsp->getLb(), 4);
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 3, 0, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 0, 3, 0, 0 }));
}

TEST_F(Arith, DisjunctionPenaltyAtGapIsEnforcedOnBounds)
{
    make(10);
    int x = ivar(0, 10), y = ivar(8, 9);
    wcsp->postDisjunction(x, y, 2, 5, 10);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 7, 0, 0 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 8, 9, 0, 0 }));
}

TEST_F(Arith, DisjunctionChargesBoundMeetingNoDisjunctOnce)
{
    int x = ivar(0, 10), y = ivar(0, 10);
    int c = wcsp->postDisjunction(x, y, 6, 2, 3);
    wcsp->propagate();
    wcsp->assign(y, 5);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 10, 3, 0 }));
    wcsp->getCtr(c)->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 10, 3, 0 }));
    EXPECT_EQ(wcsp->getLb(), 0);
}

TEST_F(Arith, SpecialDisjunctionUnscheduledPairPaysBothCosts)
{
    int x = ivar(0, 5), y = ivar(0, 5);
    int c = wcsp->postSpecialDisjunction(x, y, 1, 1, 5, 5, 3, 4);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 5, 0, 3 }));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 0, 5, 0, 4 }));
    wcsp->assign(x, 5);
    // y may still stay unscheduled: its upper bound carries costy
    EXPECT_EQ(wcsp->getLb(), 3);
    EXPECT_EQ(state(y), (std::vector<Cost>{ 0, 5, 0, 4 }));
    wcsp->propagate();
    wcsp->assign(y, 5);
    wcsp->propagate();
    EXPECT_EQ(wcsp->getLb(), 7);
    EXPECT_FALSE(connected(c));
}

TEST_F(Arith, SpecialDisjunctionKeepsValuesAtMostTheirLimit)
{
    int x = ivar(0, 9), y = ivar(2, 9);
    wcsp->postSpecialDisjunction(x, y, 1, 1, 4, 6, 3, 4);
    wcsp->propagate();
    EXPECT_EQ(var(x)->getSup(), 4);
    EXPECT_EQ(var(y)->getSup(), 6);
}

// ---------------------------------------------------------------------------
// Kinds of variables and large constants

TEST_F(Arith, MixedKindsOfVariablesAreRefused)
{
    int i = ivar(0, 5);
    int e = wcsp->makeEnumeratedVariable("e", 0, 5);
    for (auto pair : { std::make_pair(i, e), std::make_pair(e, i) }) {
        int x = pair.first, y = pair.second;
        const char* message = "Cannot mix variables with interval and enumerated domains!!!\n";
        EXPECT_EXIT(wcsp->postSupxyc(x, y, 1, 2), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(wcsp->postDisjunction(x, y, 1, 2, 3), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(wcsp->postSpecialDisjunction(x, y, 1, 2, 3, 3, 1, 1), testing::ExitedWithCode(1), message);
    }
}

// Sums of bounds and constants near the ends of the 32-bit range must not
// wrap around.
TEST_F(Arith, ConstantsNearTheEndsOfTheValueRange)
{
    const int big = 2147483647;
    make(MAX_COST);
    int x = ivar(0, 10), y = ivar(1, 10);
    int c = wcsp->postSupxyc(x, y, big - 5, big);
    wcsp->propagate();
    EXPECT_TRUE(connected(c));
    EXPECT_EQ(wcsp->getLb(), (Cost)big - 5 + 1 - 10); // the best pair is (10, 1)
    int d = wcsp->postDisjunction(x, y, big, big, 7);
    wcsp->propagate();
    EXPECT_FALSE(connected(d)); // no pair meets either disjunct
    EXPECT_EQ(wcsp->getLb(), (Cost)big - 5 + 1 - 10 + 7);
    int e = wcsp->postDisjunction(x, y, -big, -big, 7);
    wcsp->propagate();
    EXPECT_FALSE(connected(e)); // every pair meets both
    int f = wcsp->postSupxyc(y, x, -big, 0);
    wcsp->propagate();
    EXPECT_FALSE(connected(f));
}

// ---------------------------------------------------------------------------
// Records of the native format

TEST_F(Arith, RecordsOfTheNativeFormat)
{
    for (int i = 0; i < 6; i++)
        ivar(0, 9);
    Value values[] = { 7, 2 };
    EXPECT_EQ(record(wcsp->postSupxyc(0, 1, 3, 4)), "2 0 1 -1 >= 3 4\n");
    EXPECT_EQ(record(wcsp->postDisjunction(2, 5, 3, 4, 10)), "2 2 5 -1 disj 3 4 10\n");
    EXPECT_EQ(record(wcsp->postSpecialDisjunction(3, 1, -2, 4, 8, 9, 5, 6)), "2 3 1 -1 sdisj -2 4 8 9 5 6\n");
    EXPECT_EQ(record(wcsp->postUnary(4, values, 2, 11)), "1 4 11 2\n2 0\n7 0\n");
}

// The problem dump writes an interval by its upper bound only: x in [2, 5]
// becomes "-6", which reads back as [0, 5].
TEST_F(Arith, ProblemDumpWritesIntervalsAndRecords)
{
    Corvane::problemsaved_filename = std::string(CORVANE_BINARY_DIR) + "/arith_dump.wcsp";
    int x = ivar(2, 5), y = ivar(0, 9);
    Value values[] = { 3 };
    wcsp->postUnary(x, values, 1, 4);
    wcsp->postSupxyc(x, y, 1, 3);
    wcsp->postDisjunction(y, x, 2, 1, 6);
    wcsp->postSpecialDisjunction(x, y, 1, 2, 5, 9, 7, 8);
    std::ostringstream os;
    testing::internal::CaptureStdout();
    wcsp->dump(os, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(os.str(),
        "wcsp 2 10 4 100\n"
        "-6 -10\n"
        "1 0 4 1\n"
        "3 0\n"
        "2 0 1 -1 >= 1 3\n"
        "2 1 0 -1 disj 2 1 6\n"
        "2 0 1 -1 sdisj 1 2 5 9 7 8\n");
}

TEST_F(Arith, PrintedForms)
{
    int x = ivar(0, 9), y = ivar(0, 9);
    Value values[] = { 7, 2 };
    std::vector<std::pair<int, std::string>> cases = {
        { wcsp->postUnary(x, values, 2, 11), " x0 var in { 2 7 } (11)\n" },
        { wcsp->postSupxyc(x, y, 3, 4), " x0 >= x1 + 3 (4)\n" },
        { wcsp->postDisjunction(x, y, 3, 4, 10), " x0 >= x1 + 4 or x1 >= x0 + 3 (10)\n" },
        { wcsp->postSpecialDisjunction(x, y, 3, 4, 8, 9, 5, 6),
            " x0 < 8 and x1 < 9 and (x0 >= x1 + 4 or x1 >= x0 + 3) (5,6)\n" },
    };
    for (auto& c : cases) {
        std::ostringstream os;
        wcsp->getCtr(c.first)->print(os);
        std::string s = os.str();
        ASSERT_NE(s.find(' '), std::string::npos);
        EXPECT_EQ(s.substr(s.find(' ')), c.second);
    }
}

// ---------------------------------------------------------------------------
// Random problems against brute force

// Solves p on interval variables at every consistency level and checks the
// brute-force optimum.
void checkAtEveryLevel(Arith& t, const arith::Problem& p)
{
    Cost expected = arith::bruteForce(p);
    for (int level = 0; level <= 4; level++) {
        cvninit();
        Corvane::verbose = -1;
        Corvane::LcLevel = level;
        t.make(p.ub);
        cvntest::makeVariables(t.wcsp, p, "x");
        Enumeration e { t.wcsp, t.store.get(), p, {} };
        Cost found = arith::FORBIDDEN;
        try {
            // posting on an assigned variable may already fail
            for (const arith::Function& f : p.arithmetic)
                e.ctrs.push_back(postArithmetic(t.wcsp, f));
            found = e.solve();
        } catch (const Contradiction&) {
            t.wcsp->whenContradiction();
        }
        ASSERT_EQ(found, expected) << "level " << level << ": " << p;
        ASSERT_FALSE(t.HasFailure()) << "level " << level << ": " << p;
    }
}

TEST_F(Arith, RandomIntervalProblemsMatchBruteForceAtEveryLevel)
{
    // ARITH_SEED and ARITH_ROUNDS widen the sweep by hand
    std::mt19937 rng(getenv("ARITH_SEED") ? atoi(getenv("ARITH_SEED")) : 20261221);
    int rounds = getenv("ARITH_ROUNDS") ? atoi(getenv("ARITH_ROUNDS")) : 1000;
    for (int round = 0; round < rounds && !HasFailure(); round++)
        checkAtEveryLevel(*this, arith::randomProblem(rng, 0, 5));
}

// Problems on which the cost functions once went wrong: a variable assigned
// before posting, a value above its limit assigned before the limit was
// enforced, charges left on bounds after their cost reached the lower
// bound, and cost functions called again from inside their own propagation.
TEST_F(Arith, RegressionProblemsMatchBruteForce)
{
    using arith::Function;
    auto unary = [](int x, std::vector<Value> v, Cost p) { return Function { arith::UNARY, x, 0, 0, 0, 0, 0, p, 0, v }; };
    auto supxyc = [](int x, int y, int cst, int dmax) { return Function { arith::SUPXYC, x, y, cst, dmax, 0, 0, 0, 0, {} }; };
    auto disj = [](int x, int y, int cx, int cy, Cost p) { return Function { arith::DISJ, x, y, cx, cy, 0, 0, p, 0, {} }; };
    auto sdisj = [](int x, int y, int cx, int cy, int xmax, int ymax, Cost px, Cost py) {
        return Function { arith::SDISJ, x, y, cx, cy, xmax, ymax, px, py, {} };
    };
    using arith::problem;
    std::vector<arith::Problem> problems = {
        problem({ 1, 1, 1, 0 }, { 4, 3, 1, 2 }, { supxyc(2, 0, 2, 5), unary(2, {}, 3), supxyc(0, 3, 2, 5), supxyc(0, 2, 3, 2) }, 11),
        problem({ 1, 3 }, { 1, 3 }, { sdisj(0, 1, 4, 2, 0, 3, 2, 5), sdisj(0, 1, 3, 3, 0, 3, 4, 4), disj(0, 1, 2, 3, 22) }, 29),
        problem({ 3, 3, 3 }, { 7, 6, 6 }, { supxyc(0, 1, -1, 1), sdisj(0, 1, 1, 0, 4, 4, 2, 5), unary(2, { 7 }, 5), disj(0, 1, 3, 1, 7) }, 26),
        problem({ 1, 3, 0 }, { 3, 3, 0 }, { disj(2, 0, 1, -1, 26), sdisj(2, 0, 3, 3, 1, 2, 2, 8), disj(1, 2, 4, 2, 3) }, 13),
        problem({ 2, 0, 0 }, { 6, 4, 1 },
            { unary(1, { -1, 5, 1 }, 3), sdisj(2, 1, -2, 0, 0, 2, 7, 4), unary(1, { 0 }, 3), unary(0, { 7, 5, 6 }, 8),
                sdisj(0, 2, 4, 2, 3, 1, 8, 2) },
            19),
        problem({ 0, 0, 1 }, { 1, 1, 2 }, { disj(0, 2, 4, 0, 3), unary(0, { 2, -1, 2 }, 5), supxyc(1, 0, 3, 5) }, 10),
    };
    for (const arith::Problem& p : problems)
        checkAtEveryLevel(*this, p);
}

TEST_F(Arith, UnaryWithdrawsItsChargesWhenNoPermittedValueRemains)
{
    int x = ivar(0, 9);
    Value values[] = { 5 };
    int c = wcsp->postUnary(x, values, 1, 3);
    wcsp->propagate();
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 9, 3, 3 }));
    wcsp->decrease(x, 4);
    wcsp->propagate();
    EXPECT_FALSE(connected(c));
    EXPECT_EQ(wcsp->getLb(), 3);
    EXPECT_EQ(state(x), (std::vector<Cost>{ 0, 4, 0, 0 }));
}

TEST_F(Arith, CostFunctionOnAssignedVariableCountsAtPosting)
{
    int x = ivar(3, 3), y = ivar(0, 3);
    Value values[] = { 5 };
    wcsp->postUnary(x, values, 1, 4);
    EXPECT_EQ(wcsp->getLb(), 4);
    int c = wcsp->postSupxyc(y, x, 0, 9); // y >= 3
    wcsp->propagate();
    EXPECT_TRUE(connected(c));
    EXPECT_EQ(state(y), (std::vector<Cost>{ 0, 3, 3, 0 }));
}

// Posting changes no domain: a cost function with an unassigned variable
// waits for the propagation, which must still pay for a task that was
// unscheduled before the posting.
TEST_F(Arith, SpecialDisjunctionPaysTaskUnscheduledBeforePosting)
{
    int x = ivar(3, 3), y = ivar(0, 7);
    int c = wcsp->postSpecialDisjunction(x, y, 1, 1, 3, 5, 4, 1);
    EXPECT_EQ(wcsp->getLb(), 0);
    EXPECT_EQ(var(y)->getSup(), 7);
    wcsp->propagate();
    EXPECT_EQ(wcsp->getLb(), 4);
    EXPECT_EQ(state(y), (std::vector<Cost>{ 0, 5, 0, 1 }));
    EXPECT_TRUE(connected(c));
}

TEST_F(Arith, SpecialDisjunctionRejectsValueAboveLimitAssignedEarly)
{
    int x = ivar(0, 5), y = ivar(0, 5);
    wcsp->postSpecialDisjunction(x, y, 1, 1, 3, 5, 2, 2);
    EXPECT_THROW(wcsp->assign(x, 5), Contradiction);
}

} // namespace
