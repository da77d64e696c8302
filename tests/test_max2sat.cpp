// The symmetric Max-2SAT entry of host programs: the problem it builds from
// the arrays, what it refuses, and its answers against brute force, from a
// C++ host and from a C one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "search/cvnmax2sat.h"
#include "search/cvnsolver.h"

// C linkage makes the name match the function compiled as C. The linker does not compare parameter
// lists, so this declaration and the C definition must be changed together.
extern "C" int solveFromCHost(int n, int m, int* posx, int* posy, double* cost, int* sol);

namespace {

// A solver whose search only records the problem the entry built.
class TableSolver : public Solver {
public:
    TableSolver()
        : Solver(16, MAX_COST)
    {
    }
    // Costs are in the order (0,0), (0,1), (1,0), (1,1), with x as the first variable.
    struct Table {
        int x, y;
        std::vector<Cost> costs;
    };
    std::vector<Table> tables;
    std::vector<std::vector<Cost>> unary;
    // Stays at -1 if solve is never reached.
    int btdMode = -1;
    // Called by the entry once the problem is posted. Null, disconnected and non-binary
    // constraints are skipped, and the cast below relies on that arity test. Returning false
    // reports that no solution was found, so the entry returns false too and leaves the caller's
    // array alone.
    bool solve() override
    {
        WCSP* w = static_cast<WCSP*>(wcsp);
        for (unsigned int i = 0; i < w->numberOfConstraints(); i++) {
            Constraint* c = w->getCtr(i);
            if (!c || !c->connected() || c->arity() != 2)
                continue;
            BinaryConstraint* b = static_cast<BinaryConstraint*>(c);
            tables.push_back({ b->getVar(0)->wcspIndex, b->getVar(1)->wcspIndex,
                { b->getCost(0, 0), b->getCost(0, 1), b->getCost(1, 0), b->getCost(1, 1) } });
        }
        for (unsigned int i = 0; i < w->numberOfVariables(); i++)
            unary.push_back({ w->getUnaryCost(i, 0), w->getUnaryCost(i, 1) });
        // Read during the call, when the mode chosen by the entry is in force.
        btdMode = Corvane::btdMode;
        return false;
    }
};

struct Max2SATTest : ::testing::Test {
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
    void TearDown() override { cvninit(); }
};

TEST_F(Max2SATTest, TermsBecomeScaledTables)
{
    // The cost of breaking the only term. A positive weight charges it when the two values differ,
    // a negative one when they are equal.
    const Cost c = 170803185867681033;
    struct Case {
        double weight;
        std::vector<Cost> costs;
    };
    for (const Case& k : std::vector<Case> { { 1.0, { 0, c, c, 0 } }, { -1.0, { c, 0, 0, c } } }) {
        TableSolver solver;
        int posx[] = { 1 }, posy[] = { 2 };
        double cost[] = { k.weight };
        int sol[] = { 7, 7 };
        EXPECT_FALSE(solver.solve_symmax2sat(2, 1, posx, posy, cost, sol));
        ASSERT_EQ(solver.tables.size(), 1u);
        // Positions count from 1 in the arrays and from 0 in the solver, so 1 and 2 become
        // variables 0 and 1.
        EXPECT_EQ(solver.tables[0].x, 0);
        EXPECT_EQ(solver.tables[0].y, 1);
        EXPECT_EQ(solver.tables[0].costs, k.costs) << k.weight;
        EXPECT_EQ(solver.unary, (std::vector<std::vector<Cost>> { { 0, 0 }, { 0, 0 } }));
        EXPECT_EQ(solver.btdMode, 3);
        EXPECT_EQ(sol[0], 7);
    }
}

TEST_F(Max2SATTest, ATermOnOneVariableIsAUnaryCost)
{
    TableSolver solver;
    int posx[] = { 1, 1 }, posy[] = { 1, 2 };
    double cost[] = { 0.5, 1.0 };
    int sol[2];
    solver.solve_symmax2sat(2, 2, posx, posy, cost, sol);
    ASSERT_EQ(solver.tables.size(), 1u);
    // The absolute weights add up to 1.5 here, against 1 in the test above, and p is that test's
    // constant divided by 1.5. The term on one variable has half the weight and is charged once
    // instead of twice, which makes a quarter of p: 28467197644613505.5, recorded without its
    // fraction. It falls on value 1 alone.
    const Cost p = 113868790578454022;
    EXPECT_EQ(solver.tables[0].costs, (std::vector<Cost> { 0, p, p, 0 }));
    EXPECT_EQ(solver.unary, (std::vector<std::vector<Cost>> { { 0, 28467197644613505 }, { 0, 0 } }));
}

TEST_F(Max2SATTest, AllWeightsZeroCostNothing)
{
    // Every assignment is optimal, and the entry says which.
    int px[] = { 1 }, py[] = { 2 }, signs[] = { 7, 7 };
    // The weights add up to 0, so there is no total to scale against; the costs must still come
    // out as exact zeros, for -0.0 as well.
    double zero[] = { 0.0 };
    EXPECT_EQ(solveSymMax2SAT(2, 1, px, py, zero, signs), 1);
    // Either sign is accepted, but the 7 must have been replaced.
    EXPECT_TRUE(std::abs(signs[0]) == 1 && std::abs(signs[1]) == 1);

    TableSolver solver;
    int posx[] = { 1, 2 }, posy[] = { 2, 2 };
    double cost[] = { 0.0, -0.0 };
    int sol[2];
    solver.solve_symmax2sat(2, 2, posx, posy, cost, sol);
    // The loop accepts both a table of zeros and no table at all.
    for (const TableSolver::Table& t : solver.tables)
        EXPECT_EQ(t.costs, (std::vector<Cost> { 0, 0, 0, 0 }));
    EXPECT_EQ(solver.unary, (std::vector<std::vector<Cost>> { { 0, 0 }, { 0, 0 } }));
}

// Each case is refused with one line on standard error: result 0, the
// solution array untouched, this process going on.
TEST_F(Max2SATTest, BadInputIsRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int n, m;
        std::vector<int> posx, posy;
        std::vector<double> cost;
    };
    const std::vector<Case> cases = {
        { "negative n", -1, 1, { 1 }, { 1 }, { 1.0 } },
        { "negative m", 2, -3, { 1 }, { 2 }, { 1.0 } },
        { "posx 0", 2, 1, { 0 }, { 2 }, { 1.0 } },
        { "posy above n", 2, 1, { 1 }, { 3 }, { 1.0 } },
        { "infinite weight", 2, 1, { 1 }, { 2 }, { inf } },
        { "not a number", 2, 2, { 1, 1 }, { 2, 1 }, { 1.0, nan } },
    };
    for (const Case& c : cases) {
        // The entry takes pointers to non-const data, so each case is copied. The 7s in sol are no
        // valid answer, and any write to the array would show.
        std::vector<int> posx = c.posx, posy = c.posy, sol(3, 7);
        std::vector<double> cost = c.cost;
        testing::internal::CaptureStderr();
        int result = solveSymMax2SAT(c.n, c.m, posx.data(), posy.data(), cost.data(), sol.data());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(sol, std::vector<int>(3, 7)) << c.name;
        // Exactly one line, so a refusal neither stays silent nor reports several errors for one
        // call.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_EQ(err.rfind("Error: ", 0), 0u) << c.name << ": " << err;
    }
    // A solver that holds a problem already.
    TableSolver solver;
    // One existing variable is enough for a refusal, although the arrays themselves are valid. The
    // empty tables below agree with a search that never started.
    solver.getWCSP()->makeEnumeratedVariable("x", 0, 1);
    int posx[] = { 1 }, posy[] = { 1 }, sol[] = { 7 };
    double cost[] = { 1.0 };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(solver.solve_symmax2sat(1, 1, posx, posy, cost, sol));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: "), std::string::npos);
    EXPECT_TRUE(solver.tables.empty());
    EXPECT_EQ(sol[0], 7);
}

TEST_F(Max2SATTest, WithoutTermsEveryVariableIsTrue)
{
    int sol[] = { 7, 7, 7 };
    // With m at 0 there is no term to read, so the three term arrays may be null.
    EXPECT_EQ(solveSymMax2SAT(3, 0, nullptr, nullptr, nullptr, sol), 1);
    EXPECT_EQ(std::vector<int>(sol, sol + 3), std::vector<int>(3, 1));
    int n = 3, m = 0;
    int again[] = { 7, 7, 7 };
    // This entry takes n and m by address, as Fortran callers pass their arguments.
    EXPECT_EQ(solvesymmax2sat_(&n, &m, nullptr, nullptr, nullptr, again), 1);
    EXPECT_EQ(std::vector<int>(again, again + 3), std::vector<int>(3, 1));
    // No variable: nothing to write.
    EXPECT_EQ(solveSymMax2SAT(0, 0, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Max2SATTest, TheCHostGetsTheSameRefusalsAndAnswers)
{
    int posx[] = { 0 }, posy[] = { 1 }, sol[] = { 7, 7 };
    double cost[] = { 1.0 };
    testing::internal::CaptureStderr();
    EXPECT_EQ(solveFromCHost(2, 1, posx, posy, cost, sol), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: "), std::string::npos);
    EXPECT_EQ(sol[0], 7);
    // The same arrays are accepted with m at 0: the position 0 that caused the refusal above is no
    // longer part of any term.
    EXPECT_EQ(solveFromCHost(2, 0, posx, posy, cost, sol), 1);
    EXPECT_EQ(sol[0], 1);
    EXPECT_EQ(sol[1], 1);
}


// Weighted objective of signs s (1 or -1 per variable), as the arrays say.
double objective(int n, const std::vector<int>& posx, const std::vector<int>& posy, const std::vector<double>& cost,
    const std::vector<int>& s)
{
    // Lower is better. A pair counts twice and a term on one variable once: a weight of 1.5 costs
    // 3 when two variables differ in sign, or 1.5 when its single variable is -1. A weight of -1.5
    // costs the same amounts for equal signs and for a single variable at 1. A zero weight adds
    // nothing.
    double total = 0;
    for (size_t k = 0; k < cost.size(); k++) {
        int a = s[posx[k] - 1], b = s[posy[k] - 1];
        double w = cost[k];
        if (posx[k] == posy[k])
            total += (w > 0) ? (a < 0 ? w : 0) : (a > 0 ? -w : 0);
        else
            total += (w > 0) ? (a != b ? 2 * w : 0) : (a == b ? -2 * w : 0);
    }
    return total;
}

TEST_F(Max2SATTest, RandomInstancesGetAnOptimalAssignment)
{
    // The seed is fixed, so every run meets the same sixty instances.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; trial++) {
        // At most 12 variables, hence at most 4096 assignments to try for each instance.
        int n = 1 + (int)(rng() % 12);
        int m = 1 + (int)(rng() % 24);
        std::vector<int> posx(m), posy(m);
        std::vector<double> cost(m);
        double scale = 0;
        for (int k = 0; k < m; k++) {
            posx[k] = 1 + (int)(rng() % n);
            // At least one term in four is on a single variable, and all of them are when n is 1.
            posy[k] = (rng() % 4 == 0) ? posx[k] : 1 + (int)(rng() % n);
            // Weights go from -3 to 3 in steps of one half, zero included. The cast to int comes
            // before the subtraction, which would wrap around in unsigned arithmetic.
            cost[k] = (double)((int)(rng() % 13) - 6) / 2;
            scale += 2 * std::fabs(cost[k]);
        }
        double best = std::numeric_limits<double>::infinity();
        for (int bits = 0; bits < (1 << n); bits++) {
            std::vector<int> s(n);
            // A set bit stands for the sign -1, so bits = 0 is the assignment with every variable
            // at 1.
            for (int i = 0; i < n; i++)
                s[i] = (bits >> i & 1) ? -1 : 1;
            best = std::min(best, objective(n, posx, posy, cost, s));
        }
        std::vector<int> sol(n, 0);
        // Trials 0, 3, 6 and so on go through the C host, the others call the entry directly.
        const bool fromC = trial % 3 == 0;
        int found = fromC ? solveFromCHost(n, m, posx.data(), posy.data(), cost.data(), sol.data())
                          : solveSymMax2SAT(n, m, posx.data(), posy.data(), cost.data(), sol.data());
        ASSERT_EQ(found, 1) << "trial " << trial;
        for (int v : sol)
            ASSERT_TRUE(v == 1 || v == -1) << "trial " << trial;
        // Several assignments can be optimal, so objectives are compared, not signs. The tolerance
        // grows with scale, which no objective exceeds, and the added 1 keeps it positive when all
        // weights are zero.
        EXPECT_NEAR(objective(n, posx, posy, cost, sol), best, 1e-9 * (scale + 1)) << "trial " << trial << (fromC ? " from C" : "");
    }
}

} // namespace
