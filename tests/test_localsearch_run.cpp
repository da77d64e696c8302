// Runs of the program with a local-search command: on generated problems
// with tables of arity 1 to 4 and hard costs, every method word installs
// solutions that the exact search then improves, and the final optimum is
// the brute-force one and the one of the run without local search.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"

namespace {

// The two literals are joined at compile time, so the build has to define CORVANE_BINARY_DIR as a
// quoted string.
const std::string program = CORVANE_BINARY_DIR "/Corvane";

// A generated network together with the file the program reads and the answer expected from it.
// The bound ub is exclusive, in the file as in the brute force.
struct Problem {
    cvntest::Network network;
    Cost ub;
    Cost optimum; // MAX_COST: none below ub
    std::string path;
};

// The seed fixes everything: with nvars at 0, seeds 1, 2 and 3 give 7, 8 and 6 variables and
// bounds of 70, 80 and 90. The file name holds only the seed, so a second problem with the same
// seed and directory overwrites the first. The optimum comes from trying every assignment, which
// limits how far nvars can grow.
Problem makeProblem(unsigned seed, const std::string& dir, int nvars = 0,
    const std::vector<int>& arities = { 1, 2, 2, 2, 3, 3, 4, 2, 4 })
{
    Problem p;
    if (nvars == 0)
        nvars = 6 + (int)(seed % 3);
    p.ub = 60 + (Cost)(seed % 5) * 10;
    p.network = cvntest::randomNetwork(seed, nvars, arities, 9, p.ub);
    p.optimum = MAX_COST;
    cvntest::forEachAssignment(p.network.domains, [&](const std::vector<Value>& a) {
        Cost c = p.network.cost(a);
        if (c < p.ub)
            p.optimum = std::min(p.optimum, c);
    });
    p.path = dir + "/p" + std::to_string(seed) + ".wcsp";
    cvntest::writeFile(p.path, cvntest::nativeText(p.network, p.ub));
    return p;
}

// The costs cover both phases in printing order, while localLines keeps whole lines, since their
// node and backtrack counts are compared too.
struct Solutions {
    std::vector<Cost> costs;
    std::vector<std::string> localLines; // solution lines before the exact search
};

// The "KARVI solving time: " line separates the two phases: solutions printed before it are local,
// later ones belong to the exact search. Without that line every solution counts as local, so
// localLines means something only for runs that did the local search.
Solutions solutionsOf(const std::string& out)
{
    Solutions s;
    bool local = true;
    for (const std::string& line : cvntest::lines(out)) {
        if (line.rfind("KARVI solving time: ", 0) == 0)
            local = false;
        if (line.rfind("New solution: ", 0) != 0)
            continue;
        s.costs.push_back(std::stoll(line.substr(14)));
        if (local)
            s.localLines.push_back(line);
    }
    return s;
}

// One command per method word, with short walks.
const std::vector<std::string> commands = {
    "0 1 3 metropolis 300 2.5 x v 0 50 1 0 0",
    "0 1 3 tabu 300 5 cv v 0 50 1 0 0",
    "0 2 3 incrtabu 300 5 x mc 2 20 3 0 0",
    "0 1 3 idw 300 cv v 0 50 1 0 0",
    "0 1 3 idwa 300 cv v 0 200 1 0 0",
    "0 1 3 idwb 300 cv v 0 50 5 0 0",
    "0 1 3 idwbsn 300 cv v 2 50 3 0 0",
    "0 1 3 idwgra 300 x mc 3 3 1 0 0",
    "0 1 3 idwgrb 300 x v 3 3 3 0 0",
    "0 1 3 idwtabu 300 4 cv v 0 50 1 0 0",
    "0 1 3 idwatabu 300 4 cv mc 0 50 1 0 0",
    "0 1 3 idwbtabu 300 4 cv v 0 50 4 0 0",
    "0 1 3 idwgratabu 300 4 x v 2 4 1 0 0",
    "0 1 3 idwgrbtabu 300 4 x v 2 4 4 0 0",
    "0 1 3 idwincrtabu 300 4 cv v 0 50 1 0 0",
    "0 1 3 idwaincrtabu 300 4 cv mc 0 50 1 0 0",
    "0 1 3 idwbincrtabu 300 4 cv v 0 50 4 0 0",
    "0 1 3 idwgraincrtabu 300 4 x v 2 4 1 0 0",
    "0 1 3 idwgrbincrtabu 300 4 x v 2 4 4 0 0",
    "0 1 3 simann 300 20 x v 0 50 1 0 0",
    "0 1 3 taburate 300 0.1 0.5 5 x v 0 50 1 0 0",
    "0 1 3 descente 300 cv v 0 50 1 0 0",
    "0 1 3 greedy 300 x mc 0 50 1 0 0",
    "0 1 3 idwaminmax 300 x v 2 10 1 0 0",
    "0 1 3 idwbminmax 300 x v 2 10 10 0 0",
    "0 1 3 idwupk 300 cv v 1 10 2 0 0",
    "0 1 3 idwgrupk 300 x v 2 2 1 0 0",
    "0 1 3 grwrate 300 0.5 x v 0 50 1 0 0",
    "0 1 3 threshold 300 10 x v 0 50 1 0 0",
    "0 1 3 random 300 x v 0 50 1 0 0",
    "0 1 1 gww 8 0 1 1 0 0.1 0 idwa 30 cv mc 1 10 1 0 0",
    "0 1 2 gww-nothreshold 5 0 0 1 1 2 10 idwaincrtabu 30 4 cv v 0 20 1 0 0",
    "0 1 2 gww-killworst 6 1 1 0 0 0.3 0 gww 30 x v 0 20 1 0 0",
    "0 1 2 gww-adaptkillworst 6 0 1 0 0 2 4 0.2 simann 30 5 cv mc 0 20 1 0 0",
    "0 1 2 gww-mediandist 6 0 1 0 0 0.3 random 30 x v 0 20 1 0 0",
    "0 1 2 gww-bestdist 6 0 1 1 0 0.3 idwa 30 x v 0 20 1 0 1",
    "0 1 2 gww-adapt 6 1 1 1 1 3 threshold 30 4 cv mc 0 20 1 0 0",
};

// The options rotate with the command index and the seed. Command 0 runs with -nopre, -k 0 and -k
// 1 for seeds 1, 2 and 3, and command 5 reaches the empty set at seed 3, since 8 % 8 is 0. Each
// command thus meets three different sets without running the full product.
const std::vector<std::vector<std::string>> optionSets = {
    {}, { "-nopre" }, { "-k", "0" }, { "-k", "1" }, { "-k", "2" }, { "-k", "3" }, { "-k", "4" }, { "-nopre", "-k", "1" },
};

} // namespace

TEST(LocalSearchRun, EveryMethodWordImprovesTowardTheBruteForceOptimum)
{
    std::string dir = cvntest::makeTempDir();
    int solved = 0, installed = 0;
    for (unsigned seed = 1; seed <= 3; seed++) {
        Problem p = makeProblem(seed, dir);
        for (size_t c = 0; c < commands.size(); c++) {
            const std::vector<std::string>& options = optionSets[(c + seed) % optionSets.size()];
            std::string context = p.path + " " + commands[c];
            for (const std::string& o : options)
                context += " " + o;
            std::vector<std::string> plain { p.path };
            plain.insert(plain.end(), options.begin(), options.end());
            // The same file and options without a local-search command. Its optimum is checked as
            // well, so a wrong answer caused by the options alone can be told from one caused by
            // the local search.
            cvntest::RunResult reference = cvntest::run(program, plain, dir);
            std::vector<std::string> args = plain;
            std::string written = dir + "/sol";
            // The path is shared by all runs. Without the removal, a run that wrote nothing would
            // be judged on the solution of the run before.
            std::remove(written.c_str());
            args.push_back("-i=" + commands[c]);
            args.push_back("-w=" + written);
            cvntest::RunResult r = cvntest::run(program, args, dir);
            ASSERT_EQ(r.status, 0) << context << "\n" << r.out << r.err;
            // With no assignment below the bound, neither phase may claim a solution, and there is
            // no solution file worth reading.
            if (p.optimum == MAX_COST) {
                EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << context << "\n" << r.out;
                continue;
            }
            EXPECT_EQ(cvntest::reportedOptimum(r.out), p.optimum) << context << "\n" << r.out;
            EXPECT_EQ(cvntest::reportedOptimum(reference.out), p.optimum) << context;
            Solutions s = solutionsOf(r.out);
            solved++;
            // The bool adds 1 for a run in which the local search installed something. A single
            // command may fail to find anything, so only the total over all runs is required to be
            // positive.
            installed += !s.localLines.empty();
            ASSERT_FALSE(s.costs.empty()) << context << "\n" << r.out;
            EXPECT_GE(s.costs.front(), p.optimum) << context;
            // The costs run across both phases, so the first solution of the exact search also has
            // to be strictly better than the last local one.
            for (size_t k = 1; k < s.costs.size(); k++)
                EXPECT_LT(s.costs[k], s.costs[k - 1]) << context << "\n" << r.out;
            for (const std::string& line : s.localLines) {
                // The cost lies between the 14-character prefix and the next blank. Rebuilding the
                // line around it pins the rest: no backtrack, no node, depth 1, as the exact
                // search has not begun.
                std::string cost = line.substr(14, line.find(' ', 14) - 14);
                EXPECT_EQ(line, "New solution: " + cost + " (0 backtracks, 0 nodes, depth 1)") << context;
            }
            // The reported optimum is not taken on trust: the written values are read back, their
            // number is checked, and their cost is computed again from the generated network.
            std::istringstream values(cvntest::readFile(written));
            std::vector<Value> a;
            for (Value v; values >> v;)
                a.push_back(v);
            ASSERT_EQ(a.size(), p.network.domains.size()) << context;
            EXPECT_EQ(p.network.cost(a), p.optimum) << context;
        }
    }
    EXPECT_GT(solved, 0);
    EXPECT_GT(installed, 0);
}

namespace {
// The exit status is compared first, then check looks at the output. The checks capture the
// problem and the default output by reference, so a case must not outlive the test that builds it.
struct RunCase {
    std::string name;
    std::vector<std::string> options;
    int status;
    std::function<void(const cvntest::RunResult&)> check;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}

TEST(LocalSearchRun, OptionsStatusesAndMessages)
{
    std::string dir = cvntest::makeTempDir();
    // Large enough for preprocessing to leave the search something to do.
    Problem p = makeProblem(7, dir, 11, { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 1, 1, 1 });
    // Several checks below compare with the optimum, so the problem must have a solution under its
    // bound.
    ASSERT_NE(p.optimum, MAX_COST);
    // The reference for two cases: a second bare -i, and the command spelled out with irregular
    // blanks. Both have to match it line by line once the times are masked, which also pins the
    // command that a bare -i stands for.
    const std::string defaultRun = cvntest::maskTimes(cvntest::run(program, { p.path, "-i" }, dir).out);
    const std::vector<RunCase> cases = {
        { "the same run twice gives the same lines", { "-i" }, 0,
            [&](const cvntest::RunResult& r) {
                EXPECT_EQ(cvntest::maskTimes(r.out), defaultRun);
                EXPECT_TRUE(has(r.out, "New solution: ")) << r.out;
                EXPECT_EQ(cvntest::reportedOptimum(r.out), p.optimum);
                // The default command ends in trace level 0, so the walk's own lines stay out of
                // the output.
                EXPECT_FALSE(has(r.out, " meilleure valeur "));
            } },
        { "blanks are normalised", { "-i=   0 1  3 idwa   100000 cv v 0 200 1 0 0  " }, 0,
            [&](const cvntest::RunResult& r) { EXPECT_EQ(cvntest::maskTimes(r.out), defaultRun); } },
        { "a trace level writes to standard output", { "-i=0 1 3 idwa 1000 cv v 0 200 1 0 1" }, 0,
            [&](const cvntest::RunResult& r) {
                EXPECT_TRUE(has(r.out, " meilleure valeur ")) << r.out;
                EXPECT_EQ(cvntest::reportedOptimum(r.out), p.optimum);
            } },
        { "restarts after every solution: each local solution stands", { "-i=0 1 4 random 300 x v 0 200 1 0 0", "-L=0" }, 0,
            [&](const cvntest::RunResult& r) {
                Solutions s = solutionsOf(r.out);
                EXPECT_FALSE(s.localLines.empty()) << r.out;
                for (size_t k = 1; k < s.costs.size(); k++)
                    EXPECT_LT(s.costs[k], s.costs[k - 1]) << r.out;
                EXPECT_EQ(cvntest::reportedOptimum(r.out), p.optimum) << r.out;
            } },
        { "counting leaves the local search out", { "-i", "-a" }, 0,
            [&](const cvntest::RunResult& r) {
                EXPECT_TRUE(has(r.out, "Warning! Cannot use KARVI local search with solution counting or inference tasks."));
                // A solution with zero counts at depth 1 is the mark of the local search, so its
                // absence shows that the search was skipped and not merely warned about.
                EXPECT_FALSE(has(r.out, "(0 backtracks, 0 nodes, depth 1)")) << r.out;
            } },
        { "log Z leaves the local search out", { "-i", "-logz" }, 0,
            [&](const cvntest::RunResult& r) {
                EXPECT_TRUE(has(r.out, "Warning! Cannot use KARVI local search")) << r.out;
                EXPECT_FALSE(has(r.out, "(0 backtracks, 0 nodes, depth 1)")) << r.out;
            } },
        { "an unknown method", { "-i=0 1 3 foo 10" }, 1,
            [&](const cvntest::RunResult& r) { EXPECT_EQ(r.err, "methode non implantee foo\n"); } },
        { "a bound without newline", { "-i=0 1 3 idwa 100 cv v 0 200 1 2 0" }, 1,
            [&](const cvntest::RunResult& r) {
                // The whole error output is compared, hence the missing newline matters. The last
                // hex escape ends at the t, which is no hex digit; a letter from a to f in its
                // place would be read as part of the escape.
                EXPECT_EQ(r.err, "Erreur  voisinage dynamique2 doit \xEF\xBF\xBDtre compris entre 0 et 1");
            } },
        { "a short command", { "-i=0 1 3 idwa 100 cv" }, 1,
            [&](const cvntest::RunResult& r) { EXPECT_EQ(r.err, "Erreur  nombre minimum de voisins  pas un entier \n"); } },
        { "the time limit stops a long walk", { "-i=0 1 1 random 2000000000 x v 0 200 1 0 0", "-timer", "1" }, 0,
            [&](const cvntest::RunResult& r) {
                // The walk alone would far outlast one second. Stopping it counts as a normal end
                // with status 0, but no optimum may be claimed.
                EXPECT_TRUE(has(r.out, "Time limit expired... Aborting...")) << r.out;
                EXPECT_FALSE(has(r.out, "Optimum: "));
            } },
    };
    for (const RunCase& k : cases) {
        std::vector<std::string> args { p.path };
        args.insert(args.end(), k.options.begin(), k.options.end());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        EXPECT_EQ(r.status, k.status) << k.name << "\n" << r.out << r.err;
        // The trace adds the case name to failures inside check, whose own messages do not carry
        // it. The status comparison above names the case itself.
        SCOPED_TRACE(k.name);
        k.check(r);
    }
    // Preprocessing that assigns every variable leaves no trial to run.
    cvntest::writeFile(dir + "/fixed.wcsp", "fixed 2 1 1 10\n1 1\n2 0 1 0 1\n0 0 3\n");
    cvntest::RunResult r = cvntest::run(program, { dir + "/fixed.wcsp", "-i" }, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cvntest::reportedOptimum(r.out), 3) << r.out;
}
