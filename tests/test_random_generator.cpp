// The random problem generator, reached through the solver as a host
// program does: what a seed draws, the scopes it picks, and its limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnwcsp.h"
#include "readers/cvnrandomgen.h"
#include "readers/cvnreader.h"
#include "search/cvnsolverinterface.h"
#include "tests/cvnrunhelpers.h"
#include "tests/cvntablenetwork.h"
#include "tests/search_problems.h"

namespace {

struct RandomGenerator : ::testing::Test {
    std::unique_ptr<WeightedCSPSolver> solver;

    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
    void TearDown() override
    {
        solver.reset();
        stopsThrow = false;
        cvninit();
    }
    WCSP* generate(int n, int m, std::vector<int> p, int seed, bool submodular = false, Cost ub = MAX_COST)
    {
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
        solver->read_random(n, m, p, seed, submodular);
        return static_cast<WCSP*>(solver->getWCSP());
    }
    std::string dump(int n, int m, const std::vector<int>& p, int seed, bool submodular = false)
    {
        // The dump also writes its graph files beside this name.
        static const std::string dir = cvntest::makeTempDir();
        Corvane::problemsaved_filename = dir + "/problem.wcsp";
        std::ostringstream os;
        generate(n, m, p, seed, submodular)->dump(os, true);
        return os.str();
    }
    // Cost functions of the given arity in posting order, as scopes.
    static std::vector<std::vector<int>> scopes(WCSP* w, int arity)
    {
        std::vector<std::vector<int>> result;
        for (unsigned int i = 0; i < w->numberOfConstraints(); i++) {
            Constraint* c = w->getCtr(i);
            if (!c || c->arity() != arity)
                continue;
            std::vector<int> scope;
            for (int j = 0; j < arity; j++)
                scope.push_back(c->getVar(j)->wcspIndex);
            result.push_back(scope);
        }
        return result;
    }
};

TEST_F(RandomGenerator, SameSeedGivesTheSameProblemCostForCost)
{
    struct Case {
        int n, m;
        std::vector<int> p;
        bool submodular;
    };
    const Case cases[] = {
        { 8, 3, { 40, 12 }, false },
        { 7, 3, { 30, 4, 5 }, false },
        { 6, 2, { 50, 3, 2, 2 }, false },
        { 6, 4, { 60, 10, 50 }, true },
        { 5, 3, { 70 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " variables, " + std::to_string(c.p.size()) + " parameters");
        std::string first = dump(c.n, c.m, c.p, 11, c.submodular);
        EXPECT_EQ(first, dump(c.n, c.m, c.p, 11, c.submodular));
        EXPECT_NE(first, dump(c.n, c.m, c.p, 12, c.submodular));
    }
}

// Seed 7 draws 572184555 1464659504 570136708 277263436 1062155686 639032794
// 343515131 1547135138 21593960 200456595 1679736433 1913507815, then
// 1144097297. With 3 variables of 2 values and 2 binary tables at 25% (one
// nonzero cell each):
//   scope 572184555 mod 3 = 0: (0,1); cell 1464659504 mod 4 = 0: (0,0);
//     cost 570136708 mod 3 + 1 = 2;
//   scope 277263436 mod 2 = 0: the first unused pair, (0,2); cell
//     1062155686 mod 4 = 2: (1,0); cost 639032794 mod 3 + 1 = 2;
//   unary costs, draws mod 4: x0 (3, 2), x1 (0, 3), x2 (1, 3).
TEST_F(RandomGenerator, TinyProblemFollowsTheDrawsOfItsSeed)
{
    const long draws[] = { 572184555, 1464659504, 570136708, 277263436, 1062155686, 639032794, 343515131,
        1547135138, 21593960, 200456595, 1679736433, 1913507815, 1144097297 };
    srand48(7);
    for (long d : draws)
        ASSERT_EQ(lrand48(), d) << "not the standard 48-bit generator";

    WCSP* w = generate(3, 2, { 25, 2 }, 7, false, 100);
    EXPECT_EQ(lrand48(), 1144097297) << "the generator made a different number of draws";
    EXPECT_EQ(scopes(w, 2), (std::vector<std::vector<int>> { { 0, 1 }, { 0, 2 } }));
    const Cost expected[2][2][2] = { { { 6, 8 }, { 7, 9 } }, { { 5, 5 }, { 8, 8 } } };
    for (Value a = 0; a < 2; a++)
        for (Value b = 0; b < 2; b++)
            for (Value c = 0; c < 2; c++)
                EXPECT_EQ(cvntest::problemCost(w, { a, b, c }), expected[a][b][c]) << a << b << c;
}

// With tightness 0 the tables draw nothing, so the draws are the scope
// picks alone: each must be the d-th unused scope of the lexicographic walk.
TEST_F(RandomGenerator, ScopesAreTheUnusedOnesOfTheLexicographicWalk)
{
    struct Case {
        int n, arity, count;
    };
    const Case cases[] = { { 7, 2, 15 }, { 6, 3, 20 }, { 9, 4, 30 }, { 5, 2, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " variables, arity " + std::to_string(c.arity));
        std::vector<std::vector<int>> walk;
        std::vector<int> scope(c.arity);
        std::function<void(int, int)> fill = [&](int position, int from) {
            if (position == c.arity) {
                walk.push_back(scope);
                return;
            }
            for (int v = from; v < c.n; v++) {
                scope[position] = v;
                fill(position + 1, v + 1);
            }
        };
        fill(0, 0);
        std::vector<bool> used(walk.size(), false);
        std::vector<std::vector<int>> expected;
        srand48(3);
        for (int t = 0; t < c.count; t++) {
            long d = lrand48() % (long)(walk.size() - t);
            size_t i = 0;
            for (;; i++)
                if (!used[i] && d-- == 0)
                    break;
            used[i] = true;
            expected.push_back(walk[i]);
        }
        std::vector<int> p(c.arity, 0);
        p[c.arity - 1] = c.count;
        EXPECT_EQ(scopes(generate(c.n, 2, p, 3), c.arity), expected);
    }
}

TEST_F(RandomGenerator, ScopeCountsAreExactOrSaturated)
{
    // Pascal's triangle, saturated as the generator saturates.
    const int64_t cap = (int64_t)1 << 62;
    std::vector<std::vector<int64_t>> pascal(71, std::vector<int64_t>(71, 0));
    for (int n = 0; n <= 70; n++) {
        pascal[n][0] = 1;
        for (int k = 1; k <= n; k++)
            pascal[n][k] = (pascal[n - 1][k - 1] >= cap - pascal[n - 1][k]) ? cap : pascal[n - 1][k - 1] + pascal[n - 1][k];
    }
    for (int n = 0; n <= 70; n++)
        for (int k = 0; k <= 70; k++)
            ASSERT_EQ(naryRandom::scopeCount(n, k), pascal[n][k]) << "C(" << n << ", " << k << ")";
    EXPECT_EQ(naryRandom::scopeCount(-3, 2), 0);
    EXPECT_EQ(naryRandom::scopeCount(100000, 5), cap);
    EXPECT_EQ(naryRandom::scopeCount(2000000000, 2), (int64_t)1999999999000000000);
}

// A product n(n-1)...(n-k+1) far beyond 64 bits, scopes whose positional
// identifiers n^i pass the precision of a double: every requested table is
// made, on a valid scope, and no scope twice.
TEST_F(RandomGenerator, ManyVariablesGiveEveryRequestedTable)
{
    struct Case {
        int n, arity, count;
    };
    const Case cases[] = { { 30000, 5, 40 }, { 300000, 3, 60 }, { 1000, 2, 400 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " variables, arity " + std::to_string(c.arity));
        std::vector<int> p(c.arity, 0);
        p[c.arity - 1] = c.count;
        std::vector<std::vector<int>> got = scopes(generate(c.n, 2, p, 5), c.arity);
        ASSERT_EQ((int)got.size(), c.count);
        std::set<std::vector<int>> distinct(got.begin(), got.end());
        EXPECT_EQ((int)distinct.size(), c.count);
        for (const std::vector<int>& s : got)
            for (int i = 0; i < c.arity; i++) {
                EXPECT_TRUE(s[i] >= 0 && s[i] < c.n);
                EXPECT_TRUE(i == 0 || s[i - 1] < s[i]);
            }
    }
}

TEST_F(RandomGenerator, TooManyTablesOfAnArityAreLoweredToOnePerScope)
{
    Corvane::verbose = 0;
    CaptureStdout out;
    WCSP* w = generate(3, 2, { 50, 5 }, 1);
    std::vector<std::vector<int>> got = scopes(w, 2);
    EXPECT_EQ(std::set<std::vector<int>>(got.begin(), got.end()),
        (std::set<std::vector<int>> { { 0, 1 }, { 0, 2 }, { 1, 2 } }));
    EXPECT_EQ(got.size(), 3u);
    EXPECT_NE(out.text().find("5  2ary constraints and the maximum is 3\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("Generated random problem 3 variables, with 2 values, and 3 cost functions.\n"),
        std::string::npos)
        << out.text();
}

// A table at 25% of 16 cells has exactly 4 cells of cost 1 to 3, however
// its values are permuted afterwards; a submodular one is made of whole
// rows, columns and blocks. Half of 10 binary tables are submodular: the
// last five.
TEST_F(RandomGenerator, LastBinaryTablesAreTheSubmodularOnes)
{
    WCSP* w = generate(8, 4, { 25, 10, 50 }, 4, true);
    ASSERT_EQ(w->numberOfConstraints(), 10u);
    std::vector<bool> ordinary;
    for (unsigned int i = 0; i < 10; i++) {
        BinaryConstraint* b = static_cast<BinaryConstraint*>(w->getCtr(i));
        int nonzero = 0;
        bool inRange = true;
        for (Value a = 0; a < 4; a++)
            for (Value c = 0; c < 4; c++) {
                Cost cost = b->getCost(a, c);
                nonzero += (cost != 0);
                inRange = inRange && cost >= 0 && cost <= 3;
            }
        ordinary.push_back(nonzero == 4 && inRange);
    }
    EXPECT_EQ(ordinary, (std::vector<bool> { true, true, true, true, true, false, false, false, false, false }));
}

// A one-value row or column domain has no proper part to raise: the block
// step still makes its three draws per block, and nothing divides by zero.
TEST_F(RandomGenerator, SubmodularTableOnOneValueDomainMakesTheSameDraws)
{
    for (int seed = 0; seed < 20; seed++) {
        SCOPED_TRACE(seed);
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        WCSP* w = static_cast<WCSP*>(solver->getWCSP());
        int x = w->makeEnumeratedVariable("x", 0, 2);
        int y = w->makeEnumeratedVariable("y", 0, 0);
        // The draws the table makes: a parity per row and per column, each
        // odd one followed by its cost; then the block count, three each.
        srand48(seed);
        for (int line = 0; line < 3 + 1; line++)
            if (lrand48() % 2)
                lrand48();
        long blocks = lrand48() % 3;
        for (long k = 0; k < 3 * blocks; k++)
            lrand48();
        long next = lrand48();

        srand48(seed);
        naryRandom generator(w);
        generator.generateSubModularBinCtr(x, y, 1, 3);
        EXPECT_EQ(lrand48(), next);
    }
}

TEST_F(RandomGenerator, BadParametersEndWithOneLine)
{
    struct Case {
        int m;
        std::vector<int> p;
        bool submodular;
        const char* message;
    };
    const Case cases[] = {
        { 2, { -1, 3 }, false, "Error: the tightness of a random problem must lie in 0..100, not -1" },
        { 2, { 101, 3 }, false, "Error: the tightness of a random problem must lie in 0..100, not 101" },
        { 0, { 50, 3 }, false, "Error: the domain size of a random problem must be at least 1, not 0" },
        { -4, { 50 }, false, "Error: the domain size of a random problem must be at least 1, not -4" },
        { 2, { 50, 3 }, true, "Error: a random problem with submodular tables needs a tightness, a count and a percentage" },
        { 2, {}, false, "Error: the random problem needs at least its tightness" },
    };
    stopsThrow = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            generate(4, c.m, c.p, 1, c.submodular);
            ADD_FAILURE() << "accepted";
        } catch (const Stop& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The generated problems are ordinary networks: solved to the optimum that
// enumeration finds, with and without preprocessing, at every level.
TEST_F(RandomGenerator, GeneratedProblemsAreSolvedToTheirOptimum)
{
    for (int seed = 0; seed < 6; seed++)
        for (int level = 0; level <= 4; level++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level));
            cvninit();
            Corvane::verbose = -1;
            Corvane::LcLevel = level;
            if (seed % 2)
                noPreprocessing();
            WCSP* w = generate(6, 3, { 40, 6, 2, 1 }, seed, false, 40);
            std::vector<int> domains(6, 3);
            // Cost of each assignment read back before any search.
            Cost best = w->getUb();
            cvntest::forEachAssignment(domains, [&](const std::vector<Value>& a) {
                best = std::min(best, cvntest::problemCost(w, a));
            });
            bool found = false;
            try {
                found = solver->solve();
            } catch (const Contradiction&) {
            }
            if (best >= 40) {
                EXPECT_FALSE(found);
                continue;
            }
            ASSERT_TRUE(found);
            std::vector<Value> solution;
            EXPECT_EQ(solver->getSolution(solution), best);
        }
}

} // namespace
