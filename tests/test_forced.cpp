// Assignments forced by propagation: a chain of them fails at its end
// without a stack as deep as the chain, and networks full of them reach the
// brute-force optimum at every consistency level, with and without
// preprocessing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/cvnwcsp.h"
#include "tests/cvnproblemfixture.h"
#include "tests/cvntablenetwork.h"
#include "tests/search_problems.h"

namespace {

using cvntest::CostFunctionSpec;
using cvntest::Network;

// The deepest and the shallowest frame seen by the assignment hook.
uintptr_t lowestFrame;
uintptr_t highestFrame;
int assignmentsSeen;

void recordFrame(int, int, Value, void*)
{
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    lowestFrame = std::min(lowestFrame, here);
    highestFrame = std::max(highestFrame, here);
    assignmentsSeen++;
}

struct ForcedChain : ProblemFixture {
    ForcedChain()
        : ProblemFixture(16, 1000)
    {
    }

    // x0 = x1 = ... = x(n-1) on three values, each table forbidding every
    // other pair, and a last table that forbids x(n-1) = 0 whatever x(n) is.
    // Nothing is propagated before the decision.
    void postChain(int n)
    {
        for (int i = 0; i <= n; i++)
            wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, 2);
        for (int i = 0; i + 1 < n; i++) {
            std::vector<Cost> equal(9, 1000);
            for (int a = 0; a < 3; a++)
                equal[a * 3 + a] = 0;
            wcsp->postBinaryConstraint(i, i + 1, equal);
        }
        std::vector<Cost> end = { 1000, 1000, 1000, 0, 0, 0, 0, 0, 0 };
        wcsp->postBinaryConstraint(n - 1, n, end);
    }

    // The stack spread of the assignments that x0 = value forces, and
    // whether they ended in a contradiction.
    bool assignFirst(Value value, uintptr_t& spread)
    {
        lowestFrame = UINTPTR_MAX;
        highestFrame = 0;
        assignmentsSeen = 0;
        Corvane::setvalue = recordFrame;
        bool failed = false;
        try {
            wcsp->assign(0, value);
            wcsp->propagate();
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
            failed = true;
        }
        Corvane::setvalue = nullptr;
        spread = highestFrame - lowestFrame;
        return failed;
    }
};

// A recursion would use the stack in proportion to the chain (hundreds of
// bytes a link); the announcement of the assignments uses the same frames
// for every link.
TEST_F(ForcedChain, ContradictionAtTheEndOfALongChainUnwindsAConstantDepth)
{
    const int n = 20000;
    postChain(n);
    store->store();
    uintptr_t spread = 0;
    EXPECT_TRUE(assignFirst(0, spread));
    EXPECT_EQ(assignmentsSeen, n + 1); // x(n) too, before its last value goes
    EXPECT_LT(spread, (uintptr_t)16384);
    store->restore();

    // Nothing of the failed announcement is left over: the same chain on
    // another value goes through to its end.
    store->store();
    EXPECT_FALSE(assignFirst(1, spread));
    EXPECT_EQ(assignmentsSeen, n);
    EXPECT_LT(spread, (uintptr_t)16384);
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(wcsp->assigned(i)) << i;
        ASSERT_EQ(wcsp->getValue(i), 1) << i;
    }
    EXPECT_EQ(wcsp->getLb(), 0);
    store->restore();
    for (int i = 0; i <= n; i++)
        ASSERT_FALSE(wcsp->assigned(i)) << i;
}

// Small networks in which most binary tables make one variable a function
// of the other (the other values forbidden, or dearer), so that each
// decision forces a cascade of singletons through tables of every arity.
Network forcingNetwork(unsigned seed, int values, Cost forbidden)
{
    std::mt19937 rng(seed);
    const int n = 8;
    Network net = cvntest::randomNetwork(seed, n, { 1, 1, 2, 3, 4, 4, 5 }, 6, forbidden);
    net.domains.assign(n, values);
    // randomNetwork drew tables for its own domain sizes: draw them again.
    for (CostFunctionSpec& f : net.functions) {
        size_t size = 1;
        for (size_t i = 0; i < f.scope.size(); i++)
            size *= values;
        if (f.scope.size() <= 3)
            f.table.assign(size, 0);
        for (Cost& c : f.table)
            c = (rng() % 10 == 0) ? forbidden : (Cost)(rng() % 7);
        if (f.scope.size() > 3) {
            f.tuples.clear();
            cvntest::forEachAssignment(std::vector<int>(f.scope.size(), values), [&](const std::vector<Value>& t) {
                if (rng() % 3 == 0)
                    f.tuples[t] = (rng() % 3 == 0) ? forbidden : (Cost)(rng() % 7);
            });
        }
    }
    for (int k = 0; k < 10; k++) {
        int x = (int)(rng() % n), y = (int)(rng() % n);
        if (x == y)
            continue;
        CostFunctionSpec f;
        f.scope = { x, y };
        for (int a = 0; a < values; a++) {
            Value image = (Value)(rng() % values);
            for (int b = 0; b < values; b++)
                f.table.push_back((b == image) ? 0 : ((rng() % 4 == 0) ? (Cost)(1 + rng() % 5) : forbidden));
        }
        net.functions.push_back(f);
    }
    return net;
}

struct ForcedSearch {
    const char* name;
    int values;
    bool nopre;
};

void PrintTo(const ForcedSearch& s, std::ostream* os) { *os << s.name; }

class ForcedSingletons : public ::testing::TestWithParam<ForcedSearch> {
protected:
    void TearDown() override { cvninit(); }
};

TEST_P(ForcedSingletons, OptimumAtEveryLevel)
{
    const ForcedSearch& s = GetParam();
    const Cost ub = 1000;
    for (unsigned seed = 1; seed <= 25; seed++) {
        Network net = forcingNetwork(seed, s.values, 2 * ub);
        Cost optimum = cvntest::bruteForceOptimum(net);
        for (int level = 0; level <= 4; level++) {
            cvninit();
            Corvane::verbose = -1;
            Corvane::LcLevel = level;
            if (s.nopre)
                noPreprocessing(); // what -nopre sets
            cvntest::expectSolverOptimum(net, ub, optimum,
                "seed " + std::to_string(seed) + " level " + std::to_string(level));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forced, ForcedSingletons,
    ::testing::Values(ForcedSearch { "boolean", 2, false }, ForcedSearch { "boolean_nopre", 2, true },
        ForcedSearch { "three_values", 3, false }, ForcedSearch { "three_values_nopre", 3, true }),
    [](const ::testing::TestParamInfo<ForcedSearch>& info) { return std::string(info.param.name); });

}
