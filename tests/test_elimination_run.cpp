// Elimination, dead-end elimination and domain order from the shell: every
// option line finds the brute-force optimum of generated native problems,
// and the solution shown and written, eliminated variables included,
// costs exactly that.
#include <gtest/gtest.h>

#include <sstream>

#include "elimination_fixture.h"
#include "tests/cvnrunhelpers.h"
#include "tests/cvntablenetwork.h"

namespace {

const std::string program = CORVANE_BINARY_DIR "/Corvane";

using cvntest::parseValues;

// For one generated problem the brute-force optimum is computed once, then the same problem file
// is solved under each option line. The reported cost, the values printed on screen and the values
// in the solution file are checked against that optimum and against one another, so a wrong
// reconstruction of an eliminated variable shows up even when the reported cost is right.
TEST(EliminationRun, OptimumAndSolutionWithEveryOption)
{
    // The empty entry is the run with default options; the others are added to a command line that
    // already holds the problem file and the solution options.
    const std::vector<std::vector<std::string>> optionLines = {
        {},
        { "-nopre" },
        { "-e=0" },
        { "-e=1" },
        { "-e=2" },
        { "-e=3" },
        { "-e:" },
        { "-p=1" },
        { "-p=1", "-e:" },
        { "-p=2" },
        { "-p=3", "-e:" },
        { "-p:" },
        { "-f" },
        { "-f=2" },
        { "-f:", "-e:" },
        { "-dee" },
        { "-dee=2" },
        { "-dee=3" },
        { "-dee=4" },
        { "-dee:" },
        { "-sortd" },
        { "-sortd", "-dee=2", "-e:" },
    };
    const Shape shapes[] = {
        { 7, 3, 0.3, 0, 8, 0.1 },
        { 6, 3, 0.6, 0, 5, 0.2, 0.3 },
        { 6, 3, 0.3, 2, 6, 0.1 },
    };
    std::string dir = cvntest::makeTempDir();
    // The bound is exclusive: an optimum of 999 must be found and shown, while 1000 or more counts
    // as having no solution.
    const Cost ub = 1000;
    // Counts the runs whose output mentions removals, so that the dead-end elimination options
    // cannot pass merely because they had no effect.
    int deeReports = 0;
    for (const Shape& shape : shapes)
        for (unsigned seed = 1; seed <= 4; seed++) {
            cvntest::Network problem = randomShapedNetwork(shape, seed * 13 + shape.variables, ub);
            Cost optimum = cvntest::bruteForceOptimum(problem, ub);
            std::string path = dir + "/g.wcsp";
            cvntest::writeFile(path, cvntest::nativeText(problem, ub, "generated", true));
            // Taken by value, since the insertion below changes the list and the next problem
            // needs the option lines intact.
            for (std::vector<std::string> options : optionLines) {
                // Holds the whole problem text followed by the options, enough to replay a failing
                // combination by hand. It is built before the path and solution options are
                // inserted, so it names just the options under test.
                std::string where = cvntest::nativeText(problem, ub, "generated", true);
                for (const std::string& o : options)
                    where += " " + o;
                std::string solutionFile = dir + "/g.sol";
                // All runs write to the same solution file. Without the removal, a run that wrote
                // nothing could be compared with the file left by the run before it.
                unlink(solutionFile.c_str());
                options.insert(options.begin(), { path, "-s", "-w=" + solutionFile });
                cvntest::RunResult r = cvntest::run(program, options, dir);
                ASSERT_EQ(r.status, 0) << where << r.err;
                // An infeasible problem has no values to compare, so the checks of the solution
                // are skipped for this option line.
                if (optimum >= ub) {
                    EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << where << r.out;
                    continue;
                }
                EXPECT_EQ(cvntest::reportedOptimum(r.out), optimum) << where << r.out;
                // the line after the last "New solution: " holds its values
                std::vector<std::string> out = cvntest::lines(r.out);
                std::vector<Value> shown;
                // The bound i + 1 < size keeps out[i + 1] in range and also holds for empty
                // output, where size - 1 would wrap around. Later matches overwrite earlier ones,
                // which leaves the last solution.
                for (size_t i = 0; i + 1 < out.size(); i++)
                    if (out[i].rfind("New solution: ", 0) == 0)
                        shown = parseValues(out[i + 1]);
                // This must stop the test on failure, because the cost below is computed from one
                // value per variable. A missing eliminated variable is caught here.
                ASSERT_EQ(shown.size(), problem.domains.size()) << where << r.out;
                EXPECT_EQ(problem.cost(shown, ub), optimum) << where << r.out;
                std::vector<Value> written = parseValues(cvntest::readFile(solutionFile));
                EXPECT_EQ(written, shown) << where;
                if (r.out.find(" removals by DEE)") != std::string::npos)
                    deeReports++;
            }
        }
    EXPECT_GT(deeReports, 0);
}

// The removal count of dead-end elimination closes the optimum line.
TEST(EliminationRun, RemovalCountInTheFinalReport)
{
    std::string dir = cvntest::makeTempDir();
    // x0 has no cost function: its zero-cost value dominates the other two
    std::string path = dir + "/d.wcsp";
    // Two variables of 3 and 2 values under the bound 100. The unary costs are 5, 1, 4 on x0 and
    // 0, 1 on x1, so the optimum is 1 + 0 = 1. Two values of x0 and one of x1 are dominated, which
    // gives the 3 removals expected below.
    cvntest::writeFile(path, "d 2 3 2 100\n3 2\n1 0 0 3\n0 5\n1 1\n2 4\n1 1 0 2\n0 0\n1 1\n");
    cvntest::RunResult r = cvntest::run(program, { path }, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Running times differ between runs; they are masked as T so that the whole line can be
    // compared exactly.
    std::vector<std::string> out = cvntest::lines(cvntest::maskTimes(r.out));
    bool found = false;
    for (const std::string& line : out)
        if (line == "Optimum: 1 in 0 backtracks and 0 nodes ( 3 removals by DEE) and T seconds.")
            found = true;
    EXPECT_TRUE(found) << r.out;
    // With dead-end elimination switched off the clause must vanish altogether, not show a count
    // of zero.
    cvntest::RunResult off = cvntest::run(program, { path, "-dee:" }, dir);
    EXPECT_EQ(off.out.find("removals by DEE"), std::string::npos) << off.out;
}

// x0 has one value, so the table on (x0, x1) moves its costs onto x1 as it
// is posted; sorting x1 by its unary costs must not lose them.
TEST(EliminationRun, SortedDomainKeepsCostsMovedWhileReading)
{
    std::string dir = cvntest::makeTempDir();
    std::string path = dir + "/s.wcsp";
    // The table gives x1 the costs 2, 7, 0, 2 and the unary function adds 1 (its default), 2, 1,
    // 1000. The sums are 3, 9, 1 and 1002, the last one beyond the bound 30, so the optimum is 1
    // at x1 = 2.
    cvntest::writeFile(path, "s 2 4 2 30\n1 4\n2 0 1 1000 4\n0 0 2\n0 1 7\n0 2 0\n0 3 2\n"
                             "1 1 1 3\n1 2\n2 1\n3 1000\n");
    for (const char* sortOption : { "-sortd:", "-sortd" }) {
        cvntest::RunResult r = cvntest::run(program, { path, sortOption, "-s" }, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Optimum: 1 in "), std::string::npos) << sortOption << "\n" << r.out;
        // The solution must show the value as numbered in the file, 2, even when sorting has moved
        // it to another place in the domain.
        EXPECT_NE(r.out.find("\n 0 2\n"), std::string::npos) << sortOption << "\n" << r.out;
    }
}


const std::string fixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/faults/";

// Tables whose forbidden tuples sit at the bound, met by the full supports
// of the default level, then summed and projected by generic elimination.
TEST(EliminationRun, ForbiddenTuplesSummedAfterFullSupports)
{
    // The optima are kept as text because they are searched for in the output. The last one also
    // needs exact 64-bit integers: near 10^17 neighbouring doubles are 16 apart, so
    // 100000000000000018 would be rounded.
    const struct {
        const char* file;
        const char* optimum;
    } cases[] = {
        { "nary-elim-forbidden.wcsp", "6" },
        { "nary-elim-edac.wcsp", "9" },
        { "nary-elim-1e17.wcsp", "100000000000000018" },
    };
    std::string dir = cvntest::makeTempDir();
    for (const auto& c : cases)
        for (const char* options : { "-p=2", "-p=3", "-p=3 -k 0", "-p=3 -k 3", "-nopre" }) {
            std::vector<std::string> args = { fixtures + c.file };
            // Splits on blanks, as the program expects separate arguments: "-p=3 -k 0" becomes
            // three of them.
            std::istringstream words(options);
            for (std::string w; words >> w;)
                args.push_back(w);
            cvntest::RunResult r = cvntest::run(program, args, dir);
            ASSERT_EQ(r.status, 0) << c.file << " " << options << r.err;
            // The line break before and the " in " after the number pin down both ends, so an
            // expected 6 is not found inside 16 or 60.
            EXPECT_NE(r.out.find(std::string("\nOptimum: ") + c.optimum + " in "), std::string::npos)
                << c.file << " " << options << "\n" << r.out;
        }
}

// A generated network with n-ary tables (their default mostly forbidding),
// sparse tables of arity 1 to 3 with forbidding, zero or finite defaults,
// variables of a single value, and costs of small or of 10^17 scale.
cvntest::Network naryNetwork(unsigned seed, bool large, Cost ub)
{
    // All draws come from this one generator, so adding or reordering a draw changes the rest of
    // the network for a given seed. The distributions and the shuffle may differ between standard
    // libraries, and with them the networks.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto cost = [&]() -> Cost {
        if (pick(0, 99) < 12)
            return ub;
        // Both scales stay below the bounds used by the test: at most 4 * 10^17 + 20 against 5 *
        // 10^17, and 40 against 1000000. Two large costs such as 3 * 10^17 and 2 * 10^17 already
        // reach the bound when summed.
        return large ? pick(0, 4) * 100000000000000000LL + pick(0, 20) : pick(0, 40);
    };
    cvntest::Network n;
    int vars = pick(4, 6);
    for (int i = 0; i < vars; i++)
        n.domains.push_back(std::vector<int> { 1, 2, 3, 3 }[pick(0, 3)]);
    // Shuffling all variables and keeping the first ones gives distinct variables in random order.
    // The arity must not exceed vars, which is at least 4.
    auto scope = [&](int arity) {
        std::vector<int> v(vars);
        for (int i = 0; i < vars; i++)
            v[i] = i;
        std::shuffle(v.begin(), v.end(), rng);
        return std::vector<int>(v.begin(), v.begin() + arity);
    };
    for (int k = pick(1, 2); k > 0; k--) {
        cvntest::CostFunctionSpec f;
        f.scope = scope(pick(4, vars));
        f.defaultCost = pick(0, 9) < 6 ? ub : cost();
        std::vector<int> d;
        for (int v : f.scope)
            d.push_back(n.domains[v]);
        // About a quarter of the tuples are listed; the others fall back on the default cost,
        // which is the bound in at least 60 percent of the draws.
        cvntest::forEachAssignment(d, [&](const std::vector<Value>& t) {
            if (pick(0, 3) == 0)
                f.tuples[t] = cost();
        });
        n.functions.push_back(f);
    }
    for (int k = pick(0, 6); k > 0; k--) {
        cvntest::CostFunctionSpec f;
        f.scope = scope(pick(1, 3));
        int kind = pick(0, 2);
        f.defaultCost = kind == 0 ? 0 : (kind == 1 ? ub : cost());
        // The table is dense, with one entry per combination of values: a scope with domains 2, 3
        // and 1 needs 6 entries.
        size_t size = 1;
        for (int v : f.scope)
            size *= n.domains[v];
        for (size_t i = 0; i < size; i++)
            f.table.push_back(pick(0, 9) < 6 ? cost() : f.defaultCost);
        n.functions.push_back(f);
    }
    return n;
}

// Generic elimination in preprocessing (-p=2, -p=3) finds the brute-force
// optimum at every level and as the run without preprocessing does.
TEST(EliminationRun, NaryNetworksAtEveryLevelMatchBruteForce)
{
    std::string dir = cvntest::makeTempDir();
    std::string path = dir + "/n.wcsp";
    const std::vector<std::vector<std::string>> optionLines = {
        { "-p=2" }, { "-p=3" }, { "-p=3", "-k", "0" }, { "-p=3", "-k", "1" }, { "-p=2", "-k", "2" },
        { "-p=3", "-k", "3" }, { "-p=2", "-k", "4" }, { "-nopre" },
    };
    for (unsigned seed = 1; seed <= 60; seed++) {
        // Odd seeds use small costs and even seeds the 10^17 scale, 30 networks of each.
        bool large = seed % 2 == 0;
        Cost ub = large ? 500000000000000000LL : 1000000;
        cvntest::Network n = naryNetwork(seed, large, ub);
        Cost optimum = cvntest::bruteForceOptimum(n);
        std::string text = cvntest::nativeText(n, ub);
        cvntest::writeFile(path, text);
        for (std::vector<std::string> options : optionLines) {
            std::string where = text;
            for (const std::string& o : options)
                where += " " + o;
            options.insert(options.begin(), path);
            cvntest::RunResult r = cvntest::run(program, options, dir);
            ASSERT_EQ(r.status, 0) << where << r.err;
            if (optimum >= ub)
                EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << where << "\n" << r.out;
            else
                EXPECT_EQ(cvntest::reportedOptimum(r.out), optimum) << where << "\n" << r.out;
        }
    }
}

} // namespace
