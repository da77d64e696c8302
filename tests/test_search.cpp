// Depth-first branch and bound against brute force, with every branching
// scheme, ordering option and consistency level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "core/cvnsystem.h"
#include "core/cvntypes.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"
#include "search_problems.h"

namespace {


// One row of the option table. The name also becomes part of the gtest test name, which takes
// letters, digits and underscores but no dashes or spaces.
struct SearchOptions {
    const char* name;
    bool binaryBranching;
    int dichotomicBranching;
    bool lastConflict;
    int weightedDegree;
    bool staticOrdering;
};

// Runs cvninit before the assignments, because it puts the options back to their defaults and
// would undo them. The row and the level are then laid over those defaults.
void apply(const SearchOptions& o, int lcLevel)
{
    cvninit();
    Corvane::verbose = -1;
    noPreprocessing();
    Corvane::binaryBranching = o.binaryBranching;
    Corvane::dichotomicBranching = o.dichotomicBranching;
    // Small domains already split in halves, so that dichotomic branching
    // is exercised on problems small enough for brute force.
    Corvane::dichotomicBranchingSize = 2;
    Corvane::lastConflict = o.lastConflict;
    Corvane::weightedDegree = o.weightedDegree;
    Corvane::Static_variable_ordering = o.staticOrdering;
    Corvane::LcLevel = lcLevel;
}

// The position of a row is the first test parameter and also feeds the random seed, so a row
// inserted in the middle gives the rows after it other problems. Append new rows to keep the
// existing runs as they are.
const SearchOptions optionTable[] = {
    { "binary", true, 0, true, 10000, false },
    { "binary_noLastConflict", true, 0, false, 10000, false },
    { "binary_degree", true, 0, false, 0, false },
    { "binary_static", true, 0, true, 10000, true },
    { "dichotomic1", true, 1, true, 10000, false },
    { "dichotomic1_degree", true, 1, false, 0, false },
    { "dichotomic2", true, 2, true, 10000, false },
    { "dichotomic2_static", true, 2, false, 0, true },
    // A mode that names no split halves the range like mode 1.
    { "dichotomic7", true, 7, true, 0, false },
    { "nary", false, 1, true, 10000, false },
    { "nary_degree", false, 0, false, 0, false },
    { "nary_static", false, 0, false, 10000, true },
};

class BranchAndBound : public ::testing::TestWithParam<std::tuple<int, int>> {
};

TEST_P(BranchAndBound, OptimumEqualsBruteForce)
{
    const SearchOptions& o = optionTable[std::get<0>(GetParam())];
    int lcLevel = std::get<1>(GetParam());
    // Levels stay below 17, so no two parameter pairs share a seed: row 2 at level 3 gives 1234 +
    // 34 + 3 = 1271.
    std::mt19937 rng(1234 + 17 * std::get<0>(GetParam()) + lcLevel);
    // The remainders of k by 4, 3 and 5 choose the shape of the problem, a generator argument and
    // the tight bound. Since 4 * 3 * 5 = 60, the loop meets each combination exactly once;
    // shortening it drops some.
    for (int k = 0; k < 60; k++) {
        apply(o, lcLevel);
        bool binaries = withBinaryTables && (k % 4) != 0;
        RandomProblem p = RandomProblem::make(rng, 2 + k % 4, 5, 5, (k % 3 == 0) ? 25 : 5, 20, binaries);
        // Every fifth problem gets a tight upper bound, often below the optimum.
        if (k % 5 == 4)
            p.ub = 1 + k % 7;
        checkAgainstBruteForce(p, std::string(o.name) + " LcLevel " + std::to_string(lcLevel) + " #" + std::to_string(k));
    }
}

// Range excludes its end, so 12 rows and levels 0 to 4 make 60 tests. The row count comes from the
// array size, and a new row is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Options, BranchAndBound,
    ::testing::Combine(::testing::Range(0, (int)(sizeof(optionTable) / sizeof(optionTable[0]))), ::testing::Range(0, 5)),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
        return std::string(optionTable[std::get<0>(info.param)].name) + "_Lc" + std::to_string(std::get<1>(info.param));
    });

// noPreprocessing is not called here, so the defaults of cvninit stay in force and the optimum has
// to survive whatever they simplify before the search.
TEST(BranchAndBound, DefaultPreprocessingGivesTheSameOptimum)
{
    std::mt19937 rng(99);
    for (int k = 0; k < 60; k++) {
        cvninit();
        Corvane::verbose = -1;
        RandomProblem p = RandomProblem::make(rng, 2 + k % 5, 4, 6, 10, 30, withBinaryTables);
        checkAgainstBruteForce(p, "default options #" + std::to_string(k));
    }
}

// Search methods that wrap the search: counting and log(Z) go over the
// whole tree under each of them (a negative discrepancy included).
const struct {
    const char* name;
    void (*set)();
} wrappingMethods[] = {
    { "dfbb", [] {} },
    { "-L", [] { Corvane::restart = 10000; } },
    { "-L=0", [] { Corvane::restart = 0; } },
    { "-L=50", [] { Corvane::restart = 50; } },
    { "-l", [] { Corvane::lds = 4; } },
    { "-l=-1", [] { Corvane::lds = -1; } },
    { "-hbfs", [] { Corvane::hbfs = 1; Corvane::hbfsGlobalLimit = 10000; } },
};
const int nbWrappingMethods = sizeof(wrappingMethods) / sizeof(wrappingMethods[0]);

// With 70 runs and 7 methods, each method gets 10 problems. The expected count is enumerated from
// the problem itself, and the solver's count is read from its printed report, so verbosity goes
// from -1 to 0 between posting and solving.
TEST(BranchAndBound, CountingEnumeratesEveryAllowedAssignment)
{
    std::mt19937 rng(7);
    for (int k = 0; k < 70; k++) {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        Corvane::allSolutions = true;
        const auto& method = wrappingMethods[k % nbWrappingMethods];
        method.set();
        RandomProblem p = RandomProblem::make(rng, 2 + k % 4, 4, 4, 15, 9, withBinaryTables);
        p.preferred.clear();
        long expected = p.countAllowed();
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        std::string report;
        try {
            p.post(solver->getWCSP());
            Corvane::verbose = 0;
            CaptureStdout capture;
            EXPECT_TRUE(solver->solve());
            report = capture.text();
        } catch (const Contradiction&) {
            EXPECT_EQ(expected, 0) << p.describe();
            continue;
        }
        // The newline at the end of the pattern makes the number match whole: without it an
        // expected 1 would also be found in a report of 12.
        EXPECT_NE(report.find("Number of solutions    : =  " + std::to_string(expected) + "\n"), std::string::npos)
            << method.name << " " << p.describe() << "\n"
            << report;
    }
}

TEST(BranchAndBound, LogPartitionFunctionBoundsHoldTheExactValue)
{
    std::mt19937 rng(11);
    for (int k = 0; k < 42; k++) {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        Corvane::isZ = true;
        Corvane::NormFactor = 10;
        const auto& method = wrappingMethods[k % nbWrappingMethods];
        method.set();
        RandomProblem p = RandomProblem::make(rng, 2 + k % 4, 4, 4, 10, 30, withBinaryTables);
        p.preferred.clear();
        Double exact = p.logPartition(Corvane::NormFactor);
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        try {
            p.post(solver->getWCSP());
            // The two bound lines are printed at every verbosity.
            CaptureStdout quiet;
            EXPECT_TRUE(solver->solve());
        } catch (const Contradiction&) {
            continue;
        }
        // Read before the loop turns, since logZ and logU are global and the next turn starts with
        // cvninit. The lower bound is logZ itself; the upper one joins logU to it through the
        // network's own SumLogLikeCost.
        Double lower = Corvane::logZ;
        Double upper = solver->getWCSP()->SumLogLikeCost(Corvane::logZ, Corvane::logU);
        // Costs are truncated to integers on the way: allow a rounding slack.
        EXPECT_LE(lower, exact + 1e-9L) << method.name << " " << p.describe();
        EXPECT_GE(upper, exact - 0.01L) << method.name << " " << p.describe();
    }
}

TEST(BranchAndBound, SingletonConsistencyRemovesFailingValues)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    cvninit();
    Corvane::verbose = -1;
    noPreprocessing();
    Corvane::LcLevel = 0;
    Corvane::singletonConsistency = true;
    RandomProblem p;
    p.domains = { 2, 2 };
    p.setUnaries({ { 0, 0 }, { 0, 0 } });
    // x0 = 0 leaves x1 nothing, which node consistency alone cannot see.
    p.functions.push_back(cvntest::tableFunction({ 0, 1 }, { MAX_COST, MAX_COST, 0, 3 }));
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    p.post(solver->getWCSP());
    Corvane::verbose = 0;
    CaptureStdout capture;
    ASSERT_TRUE(solver->solve());
    EXPECT_NE(capture.text().find("\n.Done Singleton Consistency\n"), std::string::npos) << capture.text();
    std::vector<Value> solution;
    // The table lists (0,0), (0,1), (1,0), (1,1): the first two are forbidden, the others cost 0
    // and 3, so the optimum is 0 at x0 = 1, x1 = 0.
    EXPECT_EQ(solver->getSolution(solution), 0);
    EXPECT_EQ(solution, (std::vector<Value> { 1, 0 }));
}

TEST(BranchAndBound, DecisionVariablesOnlyAreBranchedOn)
{
    cvninit();
    Corvane::verbose = -1;
    noPreprocessing();
    // Variables from index 2 on are not branched on. Their unary costs are all 0 and no function
    // links them, so the optimum stays 0, reached with x0 = 1 and x1 = 2.
    Corvane::nbDecisionVars = 2;
    RandomProblem p;
    p.domains = { 3, 3, 2, 2 };
    p.setUnaries({ { 4, 0, 2 }, { 1, 3, 0 }, { 0, 0 }, { 0, 0 } });
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    p.post(solver->getWCSP());
    Corvane::verbose = 1;
    CaptureStdout capture;
    ASSERT_TRUE(solver->solve());
    std::string trace = capture.text();
    EXPECT_NE(trace.find("] Try x0 "), std::string::npos) << trace;
    EXPECT_NE(trace.find("] Try x1 "), std::string::npos) << trace;
    EXPECT_EQ(trace.find("] Try x2 "), std::string::npos) << trace;
    EXPECT_EQ(trace.find("] Try x3 "), std::string::npos) << trace;
    std::vector<Value> solution;
    EXPECT_EQ(solver->getSolution(solution), 0);
}

// Two variables whose first solution is not the optimum, so that the
// search goes on after it.
std::unique_ptr<WeightedCSPSolver> twoVariablesWithASecondBestFirst()
{
    RandomProblem p;
    p.domains = { 3, 2 };
    p.setUnaries({ { 3, 0, 2 }, { 1, 4 } });
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    p.post(solver->getWCSP());
    // Makes the search try x1 = 1 first, at cost 4 instead of 1: the first solution costs 0 + 4 =
    // 4, and the optimum 0 + 1 = 1 is still to be found. Options are left to the caller, who runs
    // cvninit before.
    solver->getWCSP()->setBestValue(1, 1);
    return solver;
}

TEST(BranchAndBound, InterruptionThrowsTimeOut)
{
    cvninit();
    Corvane::verbose = -1;
    noPreprocessing();
    // The host asks for the interruption at the first solution.
    std::unique_ptr<WeightedCSPSolver> solver = twoVariablesWithASecondBestFirst();
    // The hook only raises a flag; solve notices it later and throws, by which time the search has
    // made one backtrack.
    Corvane::newsolution = [](int, void*) { Corvane::interrupted = true; };
    EXPECT_THROW(solver->solve(), TimeOut);
    EXPECT_EQ(solver->getNbBacktracks(), 1);
    Corvane::interrupted = false;
    Corvane::newsolution = nullptr;
}

// Under every method the loops and choice points poll the time limit.
TEST(BranchAndBound, PendingTimeLimitIsReportedDuringSearch)
{
    for (const auto& method : wrappingMethods) {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        method.set();
        std::unique_ptr<WeightedCSPSolver> solver = twoVariablesWithASecondBestFirst();
        // Static, because a lambda without captures can reach it then. The separate assignment is
        // needed as a static is initialised only once, not once per method.
        static int reported;
        reported = 0;
        // The signal arrives at the first solution; the host's hook keeps the run going.
        Corvane::newsolution = [](int, void*) {
            if (reported == 0)
                timeOutPending = 1;
        };
        // Returning from this hook lets the search go on, so solve still returns true. The
        // newsolution hook raises the signal only while nothing was reported, which is why one
        // report is expected even with several solutions.
        Corvane::timeOut = [] { reported++; };
        Corvane::verbose = 0;
        CaptureStdout capture;
        EXPECT_TRUE(solver->solve()) << method.name;
        EXPECT_EQ(reported, 1) << method.name;
        EXPECT_NE(capture.text().find("\nTime limit expired... Aborting...\n"), std::string::npos)
            << method.name << "\n"
            << capture.text();
        Corvane::newsolution = nullptr;
        Corvane::timeOut = nullptr;
        timeOutPending = 0;
    }
}

} // namespace
