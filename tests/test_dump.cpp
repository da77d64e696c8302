// The problem dump with its graph and degree files, and the conversions
// between costs, probabilities and log-likelihoods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "tests/cvntestnetwork.h"

// Declared here by hand, so a change of its parameters in the definition shows up only when
// linking.
std::string pedigreeSaveName(const std::string& dumpName, const std::string& inputName);

namespace {

using cvntest::TestProblem;

// Returns the whole content as one string. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string readFile(const std::string& name)
{
    std::ifstream file(name);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

// Runs each test with its own output name. The dump itself goes to a string stream, while the
// graph and degree files are written beside the name held in the static setting, with .dot and
// .degree appended.
class Dump : public ::testing::Test {
protected:
    std::string base;
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        // The process id keeps test processes that run at the same time from overwriting each
        // other's files.
        base = std::string(CORVANE_BINARY_DIR) + "/test_dump_" + std::to_string(getpid()) + ".wcsp";
        Corvane::problemsaved_filename = base;
    }
    void TearDown() override
    {
        // Uses the name kept in the fixture, not the static one, which a test may have changed.
        // The result is ignored because a test need not have created the files.
        std::remove((base + ".dot").c_str());
        std::remove((base + ".degree").c_str());
    }

    // x0 in 0..2 with unary costs, x1 in 0..1, x2 in 0..3; tables on
    // (x0, x1) and (x0, x2); lower bound 7.
    void build(TestProblem& p)
    {
        p.wcsp->makeEnumeratedVariable("x0", 0, 2);
        p.wcsp->makeEnumeratedVariable("x1", 0, 1);
        p.wcsp->makeEnumeratedVariable("x2", 0, 3);
        // Rows follow the first variable, so (a, b) costs 2a + b. The mean, 15 / 6 = 2.5, is the
        // edge length expected in the graph file.
        std::vector<Cost> t01 = { 0, 1, 2, 3, 4, 5 };
        // The cost spells its tuple: 21 belongs to (2, 1). A swapped index would show at once in
        // the dump.
        std::vector<Cost> t02;
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 4; b++)
                t02.push_back(a * 10 + b);
        p.wcsp->postBinaryConstraint(0, 1, t01);
        p.wcsp->postBinaryConstraint(0, 2, t02);
        std::vector<Cost> u0 = { 0, 3, 0 };
        p.wcsp->postUnary(0, u0);
        // A non-zero bound makes the dump end with a record of arity 0.
        p.wcsp->increaseLb(7);
    }

    // Returns the text of the dump. What it prints on standard output is captured as well, and
    // handed back only if the caller gives a place for it.
    std::string dump(TestProblem& p, bool initial, std::string* out = nullptr)
    {
        std::ostringstream os;
        testing::internal::CaptureStdout();
        p.wcsp->dump(os, initial);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        return os.str();
    }
};

TEST_F(Dump, InitialNumbering)
{
    TestProblem p(100);
    build(p);
    std::string printed;
    // The header counts 3 variables, at most 4 values, 6 records (2 tables, 3 unary, 1 constant)
    // and the upper bound. Unary records are written for x1 and x2 too, although their costs are
    // all zero.
    EXPECT_EQ(dump(p, true, &printed),
        "wcsp 3 4 6 100\n"
        "3 2 4\n"
        "2 0 1 0 6\n0 0 0\n0 1 1\n1 0 2\n1 1 3\n2 0 4\n2 1 5\n"
        "2 0 2 0 12\n0 0 0\n0 1 1\n0 2 2\n0 3 3\n1 0 10\n1 1 11\n1 2 12\n1 3 13\n2 0 20\n2 1 21\n2 2 22\n2 3 23\n"
        "1 0 100 3\n0 0\n1 3\n2 0\n"
        "1 1 100 2\n0 0\n1 0\n"
        "1 2 100 4\n0 0\n1 0\n2 0\n3 0\n"
        "0 7 0\n");
    EXPECT_EQ(printed, " Graph structure saved in " + base + ".dot \n");
    EXPECT_EQ(readFile(base + ".dot"),
        " graph graphname {\n \n"
        "// number of constraint = 2 number of variable=  3\n"
        "v1 -- v2 [len= 2.5];\n"
        "v1 -- v3 [len= 11.5];\n"
        "}\n");
    // One line per degree, then how many variables have it: x1 and x2 have degree 1, x0 has degree
    // 2.
    EXPECT_EQ(readFile(base + ".degree"), "1 2\n2 1\n");
}

TEST_F(Dump, CurrentNumbering)
{
    TestProblem p(100);
    build(p);
    // Opens a level, so that the assignment and the removal are made below the root as in a
    // search.
    p.store.store();
    p.wcsp->assign(1, 1); // moves c(., 1) = 1, 3, 5 onto x0; 1 goes to the bound
    p.wcsp->remove(2, 2);
    // The unary costs 0, 3, 0 of x0 become 1, 6, 5 with the column of x1 = 1. Taking out the
    // minimum leaves 0, 5, 4 and raises the bound from 7 to 8.
    ASSERT_EQ(p.wcsp->getLb(), 8);
    // Variables and values are renumbered without gaps: x2 becomes variable 1 and its value 3
    // takes position 2, left free by the removed value. The assigned x1 has no record any more.
    EXPECT_EQ(dump(p, false),
        "wcsp 2 3 4 100\n"
        "3 3\n"
        "2 0 1 0 9\n0 0 0\n0 1 1\n0 2 3\n1 0 10\n1 1 11\n1 2 13\n2 0 20\n2 1 21\n2 2 23\n"
        "1 0 100 3\n0 0\n1 5\n2 4\n"
        "1 1 100 3\n0 0\n1 0\n2 0\n"
        "0 8 0\n");
    // The graph keeps the original labels and the original number of variables, unlike the dump.
    // The length is the mean over the tuples left, 102 / 9.
    EXPECT_EQ(readFile(base + ".dot"),
        " graph graphname {\n \n"
        "// number of constraint = 1 number of variable=  3\n"
        "v1 -- v3 [len= 11.3333];\n"
        "}\n");
    EXPECT_EQ(readFile(base + ".degree"), "1 2\n");
}

TEST_F(Dump, EverythingAssigned)
{
    TestProblem p(100);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.store.store();
    p.wcsp->assign(0, 1);
    // With no variable left and a bound of 0, the header is all there is.
    EXPECT_EQ(dump(p, false), "wcsp 0 0 0 100\n");
    EXPECT_EQ(readFile(base + ".degree"), "");
}

TEST_F(Dump, BinaryRecordInCurrentPositions)
{
    TestProblem p(100);
    p.wcsp->makeEnumeratedVariable("x", 0, 5);
    p.wcsp->makeEnumeratedVariable("y", 0, 3);
    // The cost 4x + y is different for each tuple, so a printed cost tells which one was read.
    std::vector<Cost> table(24);
    for (int k = 0; k < 24; k++)
        table[k] = k;
    // The cast relies on the index coming straight from posting a binary table.
    BinaryConstraint* b = (BinaryConstraint*)p.wcsp->getCtr(p.wcsp->postBinaryConstraint(0, 1, table));
    for (Value v : { 0, 1, 3, 4 })
        p.wcsp->remove(0, v);
    p.wcsp->remove(1, 2);
    std::ostringstream os;
    b->dump(os, false);
    // x keeps 2 and 5, y keeps 0, 1 and 3. The tuple (5, 3) of cost 23 is therefore written as (1,
    // 2).
    EXPECT_EQ(os.str(), "2 0 1 0 6\n0 0 8\n0 1 9\n0 2 11\n1 0 20\n1 1 21\n1 2 23\n");
    std::ostringstream initial;
    b->dump(initial, true);
    // Initial numbering changes only how values are named: (5, 3) appears as itself, but tuples of
    // removed values are still left out.
    EXPECT_EQ(initial.str(), "2 0 1 0 6\n2 0 8\n2 1 9\n2 3 11\n5 0 20\n5 1 21\n5 3 23\n");
}

TEST_F(Dump, CompanionFileThatCannotBeCreatedIsReported)
{
    TestProblem p(100);
    build(p);
    Corvane::problemsaved_filename = "/nonexistent-dir/p.wcsp";
    // Standard error is captured here and standard output inside dump(). The two captures are
    // independent, so they may overlap.
    testing::internal::CaptureStderr();
    std::string out = dump(p, true);
    std::string err = testing::internal::GetCapturedStderr();
    // The first 15 characters are the header line: the dump goes on although neither companion
    // file could be opened.
    EXPECT_EQ(out.substr(0, 15), "wcsp 3 4 6 100\n");
    EXPECT_EQ(err,
        "Could not create graph file /nonexistent-dir/p.wcsp.dot\n"
        "Could not create degree file /nonexistent-dir/p.wcsp.degree\n");
}

TEST(PedigreeSave, NameNeverTheInputPedigree)
{
    // Only the last .wcsp is replaced, and a name without it still gets the suffix. The directory
    // does not count when the dump is compared with the input, as the res/ row shows. The last row
    // needs the suffix twice, since one would give back the input's own name.
    struct {
        const char* dump;
        const char* input;
        const char* saved;
    } cases[] = {
        { "problem.wcsp", "family.pre", "problem_corrected.pre" },
        { "out.wcsp", "family.pre", "out.pre" },
        { "family.wcsp", "family.pre", "family_corrected.pre" },
        { "res/family.wcsp", "family.pre", "res/family_corrected.pre" },
        { "dumped", "family.pre", "dumped_corrected.pre" },
        { "a.wcsp.b.wcsp", "x.pre", "a.wcsp.b.pre" },
        { "problem.wcsp", "problem_corrected.pre", "problem_corrected_corrected.pre" },
    };
    for (auto& c : cases)
        EXPECT_EQ(pedigreeSaveName(c.dump, c.input), c.saved) << c.dump;
}

// ------------------------------------------------------- conversions

TEST(Conversions, TableOfValues)
{
    cvninit();
    Corvane::verbose = -1;
    TestProblem p(1000000); // top
    WCSP* w = p.wcsp;
    const Double minusInf = -std::numeric_limits<Double>::infinity();
    const Cost top = 1000000;
    // The calls are stored as functions and not as results, because each must run after the loop
    // has set its own NormFactor. Costs are -ln(p) times that factor, so 0.5 with factor 1000
    // gives 693. In a sum, ln 2 is worth 693 with factor 1000 but less than one unit with factor
    // 1, which leaves 40. An infinite negative log-likelihood and the top cost both stand for
    // probability 0 and leave the other operand as it is.
    struct {
        Double norm;
        const char* what;
        std::function<Double()> actual;
        Double expected;
    } cases[] = {
        { 1, "Prob2Cost(0)", [&] { return w->Prob2Cost(0); }, top },
        { 1, "Prob2Cost(1)", [&] { return w->Prob2Cost(1); }, 0 },
        { 1000, "Prob2Cost(0.5)", [&] { return w->Prob2Cost(0.5L); }, 693 },
        { 1e6, "Prob2Cost(1e-300) capped at top", [&] { return w->Prob2Cost(1e-300L); }, top },
        { 1000, "Cost2LogLike(693)", [&] { return w->Cost2LogLike(693); }, -0.693L },
        { 1000, "Cost2Prob(0)", [&] { return w->Cost2Prob(0); }, 1 },
        { 1000, "Cost2Prob(2000)", [&] { return w->Cost2Prob(2000); }, expl(-2.0L) },
        { 1000, "LogLike2Cost(-0.5)", [&] { return w->LogLike2Cost(-0.5L); }, 500 },
        { 1, "SumLogLikeCost(40, 40)", [&] { return w->SumLogLikeCost((Cost)40, (Cost)40); }, 40 },
        { 1000, "SumLogLikeCost(40000, 40000)", [&] { return w->SumLogLikeCost((Cost)40000, (Cost)40000); }, 40000 - 693 },
        { 1000, "SumLogLikeCost(1000, 2000)", [&] { return w->SumLogLikeCost((Cost)1000, (Cost)2000); }, 687 },
        { 1000, "SumLogLikeCost(top, 5)", [&] { return w->SumLogLikeCost(top, (Cost)5); }, 5 },
        { 1000, "SumLogLikeCost(5, top)", [&] { return w->SumLogLikeCost((Cost)5, top); }, 5 },
        { 1, "SumLogLikeCost(-inf, -2)", [&] { return w->SumLogLikeCost(minusInf, (Double)-2); }, -2 },
        { 1, "SumLogLikeCost(-2, -inf)", [&] { return w->SumLogLikeCost((Double)-2, minusInf); }, -2 },
        { 1, "SumLogLikeCost(ln .25, ln .25)", [&] { return w->SumLogLikeCost(logl(0.25L), logl(0.25L)); }, logl(0.5L) },
        { 1000, "SumLogLikeCost(-inf, 2000)", [&] { return w->SumLogLikeCost(minusInf, (Cost)2000); }, -2 },
        { 1000, "SumLogLikeCost(-1, top)", [&] { return w->SumLogLikeCost((Double)-1, top); }, -1 },
        { 1000, "SumLogLikeCost(ln .25, 1386)", [&] { return w->SumLogLikeCost(logl(0.25L), (Cost)1386); },
            logl(0.25L + expl(-1.386L)) },
    };
    for (auto& c : cases) {
        Corvane::NormFactor = c.norm;
        EXPECT_NEAR((double)c.actual(), (double)c.expected, 1e-9) << c.what << " with NormFactor " << (double)c.norm;
    }
    // The factor is static and would otherwise carry over into later tests of the same process.
    Corvane::NormFactor = 1;
}

TEST(Conversions, OverflowAndTopWarnings)
{
    cvninit();
    Corvane::verbose = -1;
    TestProblem p(1000000);
    // -ln(1e-300) is about 690.8, and times 1e18 it exceeds a 64-bit integer. That ends the
    // process, whereas a value that is merely above top is capped.
    Corvane::NormFactor = 1e18L;
    EXPECT_EXIT(p.wcsp->Prob2Cost(1e-300L), ::testing::ExitedWithCode(1), "Overflow when converting probability to cost.");
    // The exit happened in a child process, so this one goes on. With factor 1 the huge energy
    // below gives a warning and the top cost.
    Corvane::NormFactor = 1;
    testing::internal::CaptureStdout();
    Cost c = p.wcsp->LogLike2Cost(-1e300L);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: converting -loglike/energy 1e+300 to Top\n");
    EXPECT_EQ(c, 1000000);
}

} // namespace
