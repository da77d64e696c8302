// Known solutions, certificates, the problem dump and the solutions handed
// to host programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "core/cvntypes.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"
#include "search_problems.h"
#include "cvnrunhelpers.h"

namespace {

// Each test starts from four variables without cost functions, so any total can be checked by
// adding unary costs. The optimum takes the values 1 0 0 1. Some tests call SetUp and TearDown
// themselves to get a fresh problem for each case.
class KnownSolutions : public ::testing::Test {
protected:
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        // x0 { 3 0 2 }, x1 { 1 4 }, x2 { 0 6 H }, x3 { 2 0 }: optimum 1.
        problem.domains = { 3, 2, 3, 2 };
        problem.setUnaries({ { 3, 0, 2 }, { 1, 4 }, { 0, 6, MAX_COST }, { 2, 0 } });
        problem.post(solver->getWCSP());
        Corvane::verbose = 0;
        std::string pattern = cvntest::tempPattern("cvnknown");
        int fd = mkstemp(pattern.data());
        close(fd);
        // Copied after mkstemp has replaced the placeholder characters, so this is the name of the
        // file that exists. The descriptor is closed because later accesses go through the name.
        fileName = pattern;
    }
    void TearDown() override
    {
        std::remove(fileName.c_str());
        solver.reset();
        cvninit();
    }
    void writeFile(const std::string& text)
    {
        // Opening truncates earlier content, and leaving the function flushes and closes the
        // stream, so a following read sees the whole text.
        std::ofstream out(fileName);
        out << text;
    }
    std::string captured(std::function<void()> f)
    {
        CaptureStdout capture;
        f();
        return capture.text();
    }
    std::unique_ptr<WeightedCSPSolver> solver;
    RandomProblem problem;
    std::string fileName;
};

TEST_F(KnownSolutions, SolutionFileLowersTheBoundAndIsUndone)
{
    // The printed interval still shows the old bound 8. Afterwards the bound is the solution's
    // lower bound plus one: 6 + 1 = 7 in the first case. With "1 0" the free variables add their
    // minimum 0, giving 0 + 1 = 1 and the bound 2.
    struct {
        const char* text;
        const char* line;
        Cost ub;
    } cases[] = {
        // costs 2 + 4 + 0 + 0
        { "2 1 0 1\n", " Solution cost: [6,8] (nb. of unassigned variables: 0)\n", 7 },
        { "1 0 0 1", " Solution cost: [1,8] (nb. of unassigned variables: 0)\n", 2 },
        // fewer values: the rest stays free; a bad token ends the reading
        { "1 0", " Solution cost: [1,8] (nb. of unassigned variables: 2)\n", 2 },
        { "1 0 x 1", " Solution cost: [1,8] (nb. of unassigned variables: 2)\n", 2 },
        // values beyond the number of variables are ignored
        { "1 0 0 1 1 1 1", " Solution cost: [1,8] (nb. of unassigned variables: 0)\n", 2 },
    };
    for (const auto& c : cases) {
        SetUp();
        writeFile(c.text);
        // The finite upper bound first, as the search would have it.
        solver->getWCSP()->updateUb(8);
        EXPECT_EQ(captured([&] { solver->read_solution(fileName.c_str()); }), c.line) << c.text;
        EXPECT_EQ(solver->getWCSP()->getUb(), c.ub) << c.text;
        // The values of the file are assigned just to compute the cost; all four variables are
        // free again, while the lowered bound stays.
        EXPECT_EQ(solver->getWCSP()->numberOfUnassignedVariables(), 4u) << c.text;
        TearDown();
    }
}

TEST_F(KnownSolutions, KnownValuesAreTriedFirst)
{
    writeFile("2 0 0 1\n");
    Corvane::verbose = -1;
    solver->read_solution(fileName.c_str());
    // The file's values cost 2 + 1 + 0 + 0 = 3, so the bound becomes 4 and leaves room for the
    // better solution of cost 1.
    EXPECT_EQ(solver->getWCSP()->getUb(), 4);
    ASSERT_TRUE(solver->solve());
    std::vector<Value> solution;
    EXPECT_EQ(solver->getSolution(solution), 1);
    EXPECT_EQ(solution, (std::vector<Value> { 1, 0, 0, 1 }));
    // The preferred value still comes from the file, although the optimum found since then gives
    // this variable the value 1.
    EXPECT_EQ(solver->getWCSP()->getBestValue(0), 2);
}

TEST_F(KnownSolutions, RejectedSolutionIsReportedAndTheSearchGoesOn)
{
    // The third value of x2 has cost MAX_COST, so the assignment is forbidden. The message goes to
    // the error stream even at negative verbosity, and neither the domains nor the bound may
    // change.
    writeFile("1 0 2 1\n");
    Corvane::verbose = -1;
    testing::internal::CaptureStderr();
    solver->read_solution(fileName.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Solution file " + fileName + " rejected: forbidden or not below the upper bound!\n");
    EXPECT_EQ(solver->getWCSP()->numberOfUnassignedVariables(), 4u);
    EXPECT_EQ(solver->getWCSP()->getUb(), MAX_COST);
    ASSERT_TRUE(solver->solve());
    std::vector<Value> solution;
    EXPECT_EQ(solver->getSolution(solution), 1);
}

TEST_F(KnownSolutions, MissingSolutionFile)
{
    EXPECT_EXIT(solver->read_solution("/nonexistent/sol"), ::testing::ExitedWithCode(1),
        "Solution file /nonexistent/sol not found!");
}

TEST_F(KnownSolutions, CertificateAssignsItsPairs)
{
    // Text before the first comma is skipped, so "0=1" assigns nothing. In the first case the cost
    // is 2 + 2 plus the minimum 1 of x1, that is 5; x1 = 1 would add 3 and reach 8, x2 = 1 would
    // add 6.
    struct {
        const char* text;
        const char* line;
        unsigned int unassigned;
    } cases[] = {
        // with the bound 8, x1 = 1 and x2 = 1 are gone too
        { "x,0=2,3=0", " Solution cost: [5,8] (nb. of unassigned variables: 0)\n", 0 },
        { ", 1= 1 ,2=0,", " Solution cost: [4,8] (nb. of unassigned variables: 2)\n", 2 },
        { "0=1", " Solution cost: [1,8] (nb. of unassigned variables: 4)\n", 4 },
        { ",", " Solution cost: [1,8] (nb. of unassigned variables: 4)\n", 4 },
    };
    for (const auto& c : cases) {
        SetUp();
        solver->getWCSP()->updateUb(8);
        EXPECT_EQ(captured([&] { solver->parse_solution(c.text); }), c.line) << c.text;
        // Unlike the values of a solution file, the pairs of a certificate stay assigned after the
        // call.
        EXPECT_EQ(solver->getWCSP()->numberOfUnassignedVariables(), c.unassigned) << c.text;
        TearDown();
    }
}

TEST_F(KnownSolutions, BadCertificates)
{
    // Indices run from 0 to 3, so -1 and 4 are refused, as is a number too long for an index. An
    // empty item between two commas is an error, and so is a space before the equals sign, though
    // one after it is accepted.
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        { ",0=1,,1=0", "Certificate ,1=0 incorrect!" },
        { ",-1=0", "Certificate -1=0 incorrect!" },
        { ",4=0", "Certificate 4=0 incorrect!" },
        { ",0 =1", "Certificate 0 =1 incorrect!" },
        { ",0=", "Certificate 0= incorrect!" },
        { ",99999999999999999999=1", "Certificate 99999999999999999999=1 incorrect!" },
    };
    for (const auto& c : cases)
        EXPECT_EXIT(solver->parse_solution(c.text), ::testing::ExitedWithCode(1), c.message) << c.text;
}

TEST_F(KnownSolutions, SortedDomainsReadBackThroughTheSameMapping)
{
    // Variable 0 holds its values in the order of the original values 2 0 1.
    ValueCost order[] = { { 2, 0 }, { 0, 0 }, { 1, 0 } };
    Corvane::sortDomains = true;
    Corvane::sortedDomains[0] = order;
    // The search works on positions but the file must hold original values, so the optimum at
    // positions 1 0 0 1 is written as 0 0 0 1.
    Corvane::writeSolution = const_cast<char*>(fileName.c_str());
    Corvane::verbose = -1;
    Corvane::showSolutions = true;
    // A failing ASSERT_TRUE leaves just the lambda, so the checks after it still run.
    std::string shown = captured([&] { ASSERT_TRUE(solver->solve()); });
    EXPECT_NE(shown.find("\n 0 0 0 1\n"), std::string::npos) << shown;
    std::ifstream in(fileName);
    std::stringstream written;
    written << in.rdbuf();
    // The optimum puts variable 0 on position 1, original value 0.
    EXPECT_EQ(written.str(), " 0 0 0 1\n");

    // Starting over removes the file and the settings, so the saved text is written to the new
    // file and the mapping is set again before reading.
    KnownSolutions::TearDown();
    KnownSolutions::SetUp();
    Corvane::sortDomains = true;
    Corvane::sortedDomains[0] = order;
    {
        std::ofstream out(fileName);
        out << written.str();
    }
    solver->getWCSP()->updateUb(8);
    // Original value 0 must map back to position 1, which is free of cost. Taken as a position, 0
    // would cost 3 and the line would begin with [4,8].
    EXPECT_EQ(captured([&] { solver->read_solution(fileName.c_str()); }),
        " Solution cost: [1,8] (nb. of unassigned variables: 0)\n");
    // The entry was set from the local array order, so it is dropped before that array goes out of
    // scope.
    Corvane::sortedDomains.clear();
}

TEST_F(KnownSolutions, DumpFileThatCannotBeOpened)
{
    EXPECT_EXIT(solver->dump_wcsp("/nonexistent/dir/problem.wcsp", true), ::testing::ExitedWithCode(1),
        "Could not open file /nonexistent/dir/problem.wcsp");
}

TEST_F(KnownSolutions, GetSolutionAppendsTheBestSolution)
{
    Corvane::verbose = -1;
    ASSERT_TRUE(solver->solve());
    // The 7 shows that getSolution adds to the vector without clearing it; a caller who reuses a
    // vector must empty it first. The return value is the cost.
    std::vector<Value> solution = { 7 };
    EXPECT_EQ(solver->getSolution(solution), 1);
    EXPECT_EQ(solution, (std::vector<Value> { 7, 1, 0, 0, 1 }));
}

} // namespace
