// The invariant checker of CORVANE_CHECK builds stops the process with one
// line naming the broken invariant as soon as one is broken.
#ifdef CORVANE_CHECK

#include <gtest/gtest.h>

#include <vector>

#include <memory>

#include "costfunctions/cvnbinconstr.h"
#include "cvnproblemfixture.h"
#include "cvntablenetwork.h"
#include "search/cvnsolverinterface.h"

namespace {

struct CheckFixture : ProblemFixture {
    BinaryConstraint* xy = nullptr;

    // x, y in {0, 1}; x = 1 costs xCost; the pair (0, 0) costs 3.
    void build(Cost xCost = 1)
    {
        wcsp->makeEnumeratedVariable("x", 0, 1);
        wcsp->makeEnumeratedVariable("y", 0, 1);
        std::vector<Cost> unary = { 0, xCost };
        wcsp->postUnary(0, unary);
        std::vector<Cost> table = { 3, 0, 0, 0 };
        xy = static_cast<BinaryConstraint*>(wcsp->getCtr(wcsp->postBinaryConstraint(0, 1, table)));
        wcsp->sortConstraints();
        wcsp->propagate();
    }
};

using CheckDeathTest = CheckFixture;

TEST_F(CheckDeathTest, ABrokenSupportStopsThePropagation)
{
    build();
    // Both pairs of x = 1 now cost something, and nothing is queued.
    xy->setCost(1, 0, 2);
    xy->setCost(1, 1, 2);
    EXPECT_DEATH(wcsp->propagate(), "Invariant check failed: supports of cost function 0 on \\(x,y\\) at store depth 0");
}

TEST_F(CheckDeathTest, AUnaryCostReachingTheBoundStopsThePropagation)
{
    build();
    wcsp->setLb(wcsp->getUb() - 1);
    EXPECT_DEATH(wcsp->propagate(), "Invariant check failed: node consistency of variable x value 1 \\(cost 1, bounds 99,100\\) at store depth 0");
}

TEST_F(CheckDeathTest, AReleasedPoolMemberWithACostStopsTheRestore)
{
    build();
    wcsp->initElimConstr();
    BinaryConstraint* b = wcsp->newBinaryConstr(static_cast<EnumeratedVariable*>(wcsp->variables[0]),
        static_cast<EnumeratedVariable*>(wcsp->variables[1]), nullptr, nullptr);
    b->setCost(0, 0, 1); // no level open: the cost stays after the restore
    store->store();
    wcsp->binaryPoolUsed = wcsp->binaryPoolUsed + 1;
    EXPECT_DEATH(store->restore(), "Invariant check failed: released pool member back to zero of cost function -1 on \\(x,y\\) at store depth 0");
}

TEST_F(CheckFixture, ACorrectSearchLevelPassesTheChecks)
{
    build();
    store->store();
    wcsp->assign(0, 0);
    wcsp->propagate();
    store->restore();
    EXPECT_EQ(wcsp->getLb(), 0);
}

// A lower bound found below a level removes x = 1 there; back above it,
// nothing announced the bound, so x = 1 may stay until the next bound test.
TEST_F(CheckFixture, ABoundFallenBelowALevelIsNotAskedAboveIt)
{
    build(60);
    store->store();
    wcsp->updateUb(50);
    wcsp->enforceUb();
    wcsp->propagate();
    EXPECT_TRUE(wcsp->assigned(0));
    store->restore();
    wcsp->propagate();
    EXPECT_TRUE(wcsp->canbe(0, 1));
}

// The optimum of a whole search through the solver; options set the run.
template <class Options>
Cost solve(const cvntest::Network& net, Options options)
{
    cvninit();
    Corvane::verbose = -1;
    options();
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    cvntest::post(solver->getWCSP(), net);
    solver->solve();
    std::vector<Value> solution;
    Cost best = solver->getSolution(solution);
    cvninit();
    return best;
}

// VAC at every depth with its value heuristic moves unary supports to values
// without existential supports: at level 4 the search goes on, with the
// same optimum, and the checker does not count that against propagation.
TEST(CheckSearch, VacValueHeuristicDuringSearchAtLevelFour)
{
    std::vector<int> arities(34, 2);
    arities.insert(arities.end(), 8, 3);
    for (unsigned seed = 1; seed <= 6; seed++) {
        cvntest::Network net = cvntest::randomNetwork(seed, 17, arities, 30, 0);
        Cost plain = solve(net, [] {});
        Cost vac = solve(net, [] {
            Corvane::vac = 100;
            Corvane::vacValueHeuristic = true;
        });
        EXPECT_EQ(vac, plain) << "seed " << seed;
    }
}

} // namespace

#endif
