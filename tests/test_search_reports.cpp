// Report lines of the search driver and of new solutions, the decision
// trace and the solution file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <cstring>

#include "core/cvntypes.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"
#include "search_problems.h"
#include "cvnrunhelpers.h"

namespace {

// Times differ from run to run.
std::string maskTimes(const std::string& text)
{
    std::string result = text;
    size_t at = 0;
    // Each match is widened backwards over the characters a printed number can hold, so "0.25
    // seconds" and "1e-05 seconds" both become "T seconds".
    while ((at = result.find(" seconds", at)) != std::string::npos) {
        size_t start = at;
        while (start > 0 && (isdigit(result[start - 1]) || strchr(".e+-", result[start - 1])))
            start--;
        result.replace(start, at - start, "T");
        // Steps over the "T" and the 8 characters of " seconds". Resuming at start would find the
        // same word again and insert another T without end.
        at = start + 1 + 8;
    }
    return result;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream is(text);
    std::string line;
    // A final newline adds no empty entry, so the sizes checked in the tests are counts of printed
    // lines.
    while (std::getline(is, line))
        result.push_back(line);
    return result;
}

// The tests post a small problem, adjust settings and compare the text printed by solve with
// literals. Settings are static members of Corvane and outlive a test, so both SetUp and TearDown
// call cvninit.
class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        // The removal count of dead-end elimination is part of the reports.
        Corvane::DEE = 1;
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        Corvane::verbose = 0;
    }
    void TearDown() override
    {
        solver.reset();
        cvninit();
    }
    // x0 with unary costs 3 0 2, x1 with 1 4.
    void twoVariables()
    {
        // The optimum is 1, with x0 = 1 and x1 = 0. The dearest assignment costs 3 + 4 = 7, which
        // fits the upper bound of 8 that the decision trace starts from.
        RandomProblem p;
        p.domains = { 3, 2 };
        p.setUnaries({ { 3, 0, 2 }, { 1, 4 } });
        p.post(solver->getWCSP());
    }
    std::string solveCaptured(bool expectedResult)
    {
        // The capture spans just the call of solve. EXPECT_EQ does not leave the function, so the
        // text is still returned for comparison when the result is wrong.
        CaptureStdout capture;
        EXPECT_EQ(solver->solve(), expectedResult);
        return maskTimes(capture.text());
    }
    std::unique_ptr<WeightedCSPSolver> solver;
};

// The percentage in the bounds line is the gap relative to the upper bound: (2 - 1) / 2 = 50%.
TEST_F(Reports, OptimumAndSummaryLines)
{
    twoVariables();
    // Without cost functions, each variable's zero-cost value dominates the
    // others: dead-end elimination assigns both in preprocessing (2 + 1
    // values removed).
    EXPECT_EQ(solveCaptured(true),
        "Preprocessing time: T seconds.\n"
        "0 unassigned variables, 0 values in all current domains (med. size:0, max size:3) and 0 non-unary cost "
        "functions (med. degree:0)\n"
        "Initial lower and upper bounds: [1,2[ 50%\n"
        "New solution: 1 (0 backtracks, 0 nodes, depth 0)\n"
        "Optimum: 1 in 0 backtracks and 0 nodes ( 3 removals by DEE) and T seconds.\n");
}

TEST_F(Reports, NonPreferredFirstValueLeadsToABacktrack)
{
    twoVariables();
    Corvane::DEE = 0;
    // x1 = 1 (cost 3 above its support) is tried first.
    solver->getWCSP()->setBestValue(1, 1);
    // Three lines on preprocessing and bounds come first, so the solutions start at out[3]. With
    // x1 = 1 the best total is 0 + 4 = 4; refusing that value leaves x1 = 0 and the total 0 + 1 =
    // 1.
    std::vector<std::string> out = lines(solveCaptured(true));
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[3], "New solution: 4 (0 backtracks, 2 nodes, depth 2)");
    EXPECT_EQ(out[4], "New solution: 1 (1 backtracks, 4 nodes, depth 1)");
    EXPECT_EQ(out[5], "Optimum: 1 in 1 backtracks and 4 nodes and T seconds.");
}

TEST_F(Reports, EverythingAssignedBeforeSearch)
{
    RandomProblem p;
    p.domains = { 1, 2 };
    // x0 has a single value and the second value of x1 is forbidden, so no decision is left and
    // the cost is 2 + 0. Elimination is on but has nothing to remove, hence the printed count of
    // 0.
    p.setUnaries({ { 2 }, { 0, MAX_COST } });
    p.post(solver->getWCSP());
    std::vector<std::string> out = lines(solveCaptured(true));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[3], "New solution: 2 (0 backtracks, 0 nodes, depth 0)");
    EXPECT_EQ(out[4], "Optimum: 2 in 0 backtracks and 0 nodes ( 0 removals by DEE) and T seconds.");
}

TEST_F(Reports, OptimalityGapWhenTheTopLowerBoundRises)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    Corvane::DEE = 0;
    // At level 0 the table costs stay in the table at the root, so the lower bound starts at 0.
    // Arc consistency would already raise it to 1 there and leave no gap to report after the first
    // branch.
    Corvane::LcLevel = 0;
    RandomProblem p;
    p.domains = { 2, 2 };
    p.setUnaries({ { 0, 0 }, { 0, 0 } });
    // Rows belong to x0: x0 = 0 costs 5 and x0 = 1 costs 1, whatever x1 is. Once x0 = 0 is refused
    // the lower bound becomes 1, and the gap is (5 - 1) / 5 = 80%.
    p.functions.push_back(cvntest::tableFunction({ 0, 1 }, { 5, 5, 1, 1 }));
    p.post(solver->getWCSP());
    std::vector<std::string> out = lines(solveCaptured(true));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[2], "Initial lower and upper bounds: [0,6[ 100%");
    EXPECT_EQ(out[3], "New solution: 5 (0 backtracks, 2 nodes, depth 2)");
    EXPECT_EQ(out[4], "Optimality gap: [ 1 , 5 ] 80 % (1 backtracks, 3 nodes)");
    EXPECT_EQ(out[5], "New solution: 1 (1 backtracks, 4 nodes, depth 1)");
    EXPECT_EQ(out[6], "Optimum: 1 in 1 backtracks and 4 nodes and T seconds.");
}

TEST_F(Reports, NoSolution)
{
    twoVariables();
    // A solution must cost strictly less than the upper bound, so a bound equal to the optimum 1
    // leaves none. The failure comes before the lines on preprocessing and bounds, so a single
    // line is expected.
    solver->getWCSP()->updateUb(1);
    EXPECT_EQ(solveCaptured(false), "No solution in 0 backtracks and 0 nodes ( 0 removals by DEE) and T seconds.\n");
}

TEST_F(Reports, NothingAtNegativeVerbosity)
{
    twoVariables();
    Corvane::verbose = -1;
    EXPECT_EQ(solveCaptured(true), "");
}

TEST_F(Reports, DecisionTrace)
{
    twoVariables();
    Corvane::verbose = 1;
    Corvane::DEE = 0;
    solver->getWCSP()->setBestValue(1, 1);
    std::vector<std::string> trace;
    for (const std::string& line : lines(solveCaptured(true)))
        if (!line.empty() && line[0] == '[')
            trace.push_back(line);
    // The second and third numbers are the lower and upper bounds. The fourth matches the values
    // left in unassigned variables: 3 + 2 = 5 at first, 3 once x1 is assigned, and 2 when x0 has
    // lost a value.
    EXPECT_EQ(trace,
        (std::vector<std::string> {
            "[1,1,8,5] Try x1 == 1",
            "[2,4,8,3] Try x0 == 1",
            "[0,1,4,5] Try x1 != 1",
            // x0 = 0 (cost 3) is gone with the bound 4.
            "[1,1,4,2] Try x0 == 1",
        }));
}

TEST_F(Reports, DichotomicAndRangeTraces)
{
    RandomProblem p;
    p.domains = { 12 };
    // Value 9 is the support and 11 comes next with cost 1; the others tie at 5. In the second
    // case the ties go to the smallest values, so 9, 11, 0, 1, 2 and 3 are the six kept.
    p.setUnaries({ { 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 5, 1 } });
    struct {
        int mode;
        std::string first;
    } cases[] = {
        // middle (0 + 11) / 2 = 5 is below the support 9: upper half first.
        { 1, "[1,0,6,12] Try x0 >= 6 (s:9)" },
        // the six cheapest values are kept: ranks 6 to 11 removed.
        { 2, "[1,0,6,12] Try x0 != 4 5 6 7 8 10" },
    };
    for (const auto& c : cases) {
        Corvane::verbose = -1;
        // A solve changes the problem, so each case gets a new solver, built and filled at
        // negative verbosity to keep the trace to the search itself.
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        p.post(solver->getWCSP());
        Corvane::verbose = 1;
        Corvane::DEE = 0;
        Corvane::dichotomicBranching = c.mode;
        std::string first;
        for (const std::string& line : lines(solveCaptured(true)))
            if (first.empty() && !line.empty() && line[0] == '[')
                first = line;
        EXPECT_EQ(first, c.first) << "mode " << c.mode;
    }
}

TEST_F(Reports, SolutionFileHoldsTheLastSolution)
{
    twoVariables();
    Corvane::DEE = 0;
    solver->getWCSP()->setBestValue(1, 1);
    std::string pattern = cvntest::tempPattern("cvnsol");
    // mkstemp fills in the name within this buffer, and writeSolution later points to the same
    // characters, so pattern must not be changed or destroyed while the solver runs.
    char* name = pattern.data();
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
        std::ofstream junk(name);
        junk << "a much longer text than any solution line\n";
    }
    Corvane::writeSolution = name;
    // Each new solution finds the file already rewritten with it.
    static std::vector<std::string> seen;
    // The callback is a lambda without captures, so it reaches the path and the collected texts
    // through static variables. These survive the test body, which is why seen is cleared first.
    static const char* file;
    seen.clear();
    file = name;
    Corvane::newsolution = [](int, void*) {
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        seen.push_back(content.str());
    };
    solveCaptured(true);
    // The callback reads through file, which points into the local pattern, so it is unset before
    // that string goes away.
    Corvane::newsolution = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string> { " 1 1\n", " 1 0\n" }));
    close(fd);
    std::remove(name);
}

TEST_F(Reports, SolutionFileThatCannotBeWritten)
{
    twoVariables();
    static char name[] = "/nonexistent-dir/solution";
    Corvane::writeSolution = name;
    // The exit is expected in a child process, so the test program itself goes on. The message is
    // matched against the error stream.
    EXPECT_EXIT(solver->solve(), ::testing::ExitedWithCode(1), "Could not write file solution");
}

} // namespace
