// The solver's branch and bound on random problems over interval variables
// and the arithmetic cost functions, against brute force.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arith_network.h"
#include "search/cvnsolver.h"
#include "search_problems.h"

namespace {

// One search configuration. The test copies the fields into the Corvane options of the same names
// before a solve; name only labels a failed assertion.
struct Branching {
    const char* name;
    bool binaryBranching;
    int dichotomicBranching;
    bool lastConflict;
    int weightedDegree;
};

const Branching branchings[] = {
    { "binary", true, 0, true, 10000 },
    { "binary_degree", true, 0, false, 0 },
    { "dichotomic1", true, 1, true, 10000 },
    { "dichotomic2", true, 2, false, 0 },
    { "nary", false, 0, true, 10000 },
};

// Solves p with the solver; FORBIDDEN when it finds no solution. The
// solution it keeps must have the cost it reports.
Cost solve(const arith::Problem& p)
{
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, p.ub));
    WeightedCSP* wcsp = solver->getWCSP();
    bool found = false;
    // Posting alone may already raise the contradiction, so it sits inside the try. found then
    // stays false and the result is FORBIDDEN, which the test compares directly with the
    // brute-force value.
    try {
        postProblem(wcsp, p);
        found = solver->solve();
    } catch (const Contradiction&) {
    }
    if (!found)
        return arith::FORBIDDEN;
    std::vector<Value> solution;
    Cost ub = solver->getSolution(solution);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The test's round loop checks HasFailure to stop after a mismatch here.
    EXPECT_EQ(arith::cost(p, solution), ub);
    return ub;
}

TEST(ArithSearch, BranchAndBoundGivesTheBruteForceOptimum)
{
    std::mt19937 rng(20261224);
    int solvable = 0;
    for (int round = 0; round < 150 && !testing::Test::HasFailure(); round++) {
        arith::Problem p = arith::randomProblem(rng, 0, 5);
        Cost expected = arith::bruteForce(p);
        solvable += expected < arith::FORBIDDEN;
        cvninit();
        Corvane::verbose = -1;
        testing::internal::CaptureStdout(); // interval variables refuse elimination aloud
        Cost found = solve(p);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(found, expected) << "default options: " << p;
        // With the default run above, each problem is solved 26 times: 5 branchings at 5 levels,
        // plus one.
        for (const Branching& b : branchings)
            for (int level = 0; level <= 4; level++) {
                // Options are global, so they are set up afresh for each run; the assignments must
                // follow this call to take effect.
                cvninit();
                Corvane::verbose = -1;
                noPreprocessing();
                Corvane::binaryBranching = b.binaryBranching;
                Corvane::dichotomicBranching = b.dichotomicBranching;
                Corvane::dichotomicBranchingSize = 2;
                Corvane::lastConflict = b.lastConflict;
                Corvane::weightedDegree = b.weightedDegree;
                Corvane::LcLevel = level;
                testing::internal::CaptureStdout();
                Cost found = solve(p);
                // GoogleTest allows one stdout capture at a time, so it ends before the assertion,
                // which may leave the test.
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(found, expected) << b.name << " level " << level << ": " << p;
            }
    }
    // At least 76 of the 150 problems need a solution, or agreement on FORBIDDEN could make up
    // most of the test.
    EXPECT_GT(solvable, 75);
}

} // namespace
