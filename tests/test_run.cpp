// One run of the program from the shell: banner, usage, statuses, the
// certificate check, the dump, the time limit and the interrupt, and the
// optimum of generated native problems against brute force.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sys/stat.h>

#include "core/cvntypes.h"
#include "tests/cvnrunhelpers.h"

namespace {

using cvntest::lines;
using cvntest::maskTimes;
using cvntest::readFile;
using cvntest::writeFile;

const std::string program = CORVANE_BINARY_DIR "/Corvane";

class Run : public ::testing::Test {
protected:
    std::string dir = cvntest::makeTempDir();

    cvntest::RunResult run(const std::vector<std::string>& args, int interruptAfterMs = -1)
    {
        return cvntest::run(program, args, dir, interruptAfterMs);
    }
    // The program seen through a link in a directory of its own, where its
    // result files go.
    std::string linkedProgram()
    {
        std::string bin = cvntest::makeTempDir();
        EXPECT_EQ(symlink(program.c_str(), (bin + "/Corvane").c_str()), 0);
        return bin + "/Corvane";
    }
    std::string file(const std::string& name, const std::string& text)
    {
        writeFile(dir + "/" + name, text);
        return dir + "/" + name;
    }
};

// A native problem of binary tables of domain size d on the given pairs,
// each entry drawn by cost().
template <typename CostDraw>
std::string binaryProblem(const std::string& name, int n, int d, long long ub, const std::vector<std::pair<int, int>>& pairs, CostDraw cost)
{
    std::ostringstream text;
    text << name << " " << n << " " << d << " " << pairs.size() << " " << ub << "\n";
    for (int i = 0; i < n; i++)
        text << d << (i + 1 < n ? " " : "\n");
    for (const std::pair<int, int>& p : pairs) {
        text << "2 " << p.first << " " << p.second << " 0 " << d * d << "\n";
        for (int a = 0; a < d; a++)
            for (int b = 0; b < d; b++)
                text << a << " " << b << " " << cost() << "\n";
    }
    return text.str();
}

// A problem that no search finishes within seconds: many variables, dense
// random binary costs.
std::string hardProblem()
{
    int n = 40;
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> pairs;
    for (int x = 0; x < n; x++)
        for (int y = x + 1; y < n; y++)
            pairs.push_back({ x, y });
    return binaryProblem("hard", n, 8, 1000000, pairs, [&rng]() { return rng() % 100; });
}

// Random binary tables of domain size d on random pairs, costs below
// 10^14. With 1000 variables, 4 values and 4000 tables (seed 7), min-sum
// diffusion takes thousands of rounds; with 50 variables, 8 values and 250
// tables (seed 2), VAC stays more than half a minute at a threshold of 5,
// each iteration raising the lower bound by 11.
std::string largeCostProblem(int n, int d, int tables, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < tables; i++) {
        int x = static_cast<int>(rng() % n), y = static_cast<int>(rng() % (n - 1));
        pairs.push_back({ x, y + (y >= x) });
    }
    return binaryProblem("large", n, d, MAX_COST, pairs, [&rng]() { return static_cast<long long>(rng() % 100000000000000ULL); });
}

const char* smallProblem = "small 3 2 3 100\n"
                           "2 2 2\n"
                           "2 0 1 0 2\n0 0 5\n1 1 3\n"
                           "2 1 2 0 1\n1 0 4\n"
                           "1 2 0 1\n0 2\n";

TEST_F(Run, BannerComesFirstAtEveryVerbosity)
{
    cvninit();
    std::string path = file("p.wcsp", smallProblem);
    for (const char* verbosity : { "-v=0", "-v=-1" }) {
        cvntest::RunResult r = run({ path, verbosity });
        std::vector<std::string> out = lines(r.out);
        ASSERT_GE(out.size(), 2u) << r.out;
        std::string bindir = CORVANE_BINARY_DIR "/";
        EXPECT_EQ(out[0], "c " + bindir + "Corvane  version : " + Corvane::version);
        EXPECT_EQ(out[1], "Corvane Binary Path=" + bindir + "Corvane");
        EXPECT_EQ(r.status, 0);
        bool ended = !out.empty() && out.back() == "end.";
        EXPECT_EQ(ended, std::string(verbosity) == "-v=0") << r.out;
    }
}

// The directory shown is the one the command was found in: the path as typed
// up to its last "/", or the PATH entry that holds a bare command name.
TEST_F(Run, BannerNamesTheExecutableDirectory)
{
    cvninit();
    std::string path = file("p.wcsp", smallProblem);
    std::string build = CORVANE_BINARY_DIR;
    std::string parent = build.substr(0, build.rfind('/'));
    std::string relative = build.substr(build.rfind('/') + 1);
    struct {
        std::string cwd, argv0, path, bindir;
    } cases[] = {
        { parent, relative + "/Corvane", "", relative + "/" },
        { dir, "Corvane", "/nonexistent:" + build, build + "/" },
    };
    for (const auto& c : cases) {
        cvntest::RunResult r = cvntest::run(program, { path }, c.cwd, -1, c.argv0, c.path);
        std::vector<std::string> out = lines(r.out);
        ASSERT_GE(out.size(), 2u) << r.out << r.err;
        EXPECT_EQ(out[0], "c " + c.bindir + "Corvane  version : " + Corvane::version);
        EXPECT_EQ(out[1], "Corvane Binary Path=" + c.bindir + "Corvane");
    }
}

TEST_F(Run, StatusesOfTheStartWithoutProblem)
{
    cvntest::RunResult none = run({});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err.rfind("Problem filename is missing as command line argument!\n\n", 0), 0u) << none.err;
    EXPECT_NE(none.err.find("* Corvane Help Message *"), std::string::npos);

    cvntest::RunResult help = run({ "-help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.err.find("* Corvane Help Message *"), std::string::npos);

    cvntest::RunResult bad = run({ "-nosuchoption" });
    EXPECT_EQ(bad.status, 1);

    cvntest::RunResult missing = run({ dir + "/absent.wcsp" });
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Could not open file " + dir + "/absent.wcsp\n");
}

TEST_F(Run, InputKindsWithoutAReaderStopCleanly)
{
    struct {
        const char* name;
        const char* message;
    } cases[] = {
        { "p.cnf", "Wrong wcnf format in " },
        { "p.wcnf", "Wrong wcnf format in " },
        { "p.xml", "\nXML format without including in Makefile flag XMLFLAG and files ./xmlcsp\n\n" },
    };
    std::string linked = linkedProgram();
    for (const auto& c : cases) {
        std::string path = file(c.name, "1 2 3\n");
        cvntest::RunResult r = cvntest::run(program, { path }, dir, -1, linked);
        EXPECT_EQ(r.status, 1) << c.name;
        std::string message = c.message;
        EXPECT_EQ(r.err, (message.back() == ' ') ? message + path + "\n" : message) << c.name;
    }
    // A quadratic pseudo-Boolean file cut inside an entry.
    std::string path = file("p.qpbo", "1 2 3\n");
    cvntest::RunResult r = cvntest::run(program, { path }, dir, -1, linked);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: end of file reading the column index in entry 0 of " + path + "\n");
}

// The UAI result file is written in the working directory, never beside
// the executable; when it cannot be written the run says so and stops
// before reading.
TEST_F(Run, UnopenableUaiResultFileIsReported)
{
    std::string linked = linkedProgram();
    std::string bin = linked.substr(0, linked.rfind('/'));
    ASSERT_EQ(mkdir((dir + "/p.uai.MPE").c_str(), 0755), 0); // a directory cannot be opened for writing
    cvntest::RunResult r = cvntest::run(program, { file("p.uai", "MARKOV\n") }, dir, -1, linked);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open the UAI result file p.uai.MPE\n");
    cvntest::RunResult solved = cvntest::run(program, { file("q.uai", "MARKOV\n1\n2\n1\n1 0\n2 0.5 1\n") }, dir, -1, linked);
    EXPECT_EQ(solved.status, 0);
    EXPECT_EQ(readFile(dir + "/q.uai.MPE"), "MPE\n1 1\n");
    struct stat st;
    EXPECT_NE(stat((bin + "/q.uai.MPE").c_str(), &st), 0);
}

TEST_F(Run, NativeProblemEndsWithOptimumAndEnd)
{
    cvntest::RunResult r = run({ file("p.wcsp", smallProblem) });
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(maskTimes(r.out));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), "end.");
    const std::string& optimum = out[out.size() - 2];
    EXPECT_EQ(optimum.rfind("Optimum: 0 in ", 0), 0u) << optimum;
    EXPECT_EQ(optimum.substr(optimum.size() - 15), " and T seconds.") << optimum;
    EXPECT_NE(r.out.find("\nRead 3 variables, with 2 values at most, and 3 cost functions, with maximum arity 2.\n"),
        std::string::npos);
    // Brute force: (0,1,1) costs 0; every other assignment pays something.
    EXPECT_EQ(cvntest::reportedOptimum(r.out), 0);
}

TEST_F(Run, LowerBoundRecordsReachingTheBoundMeanNoSolution)
{
    cvntest::RunResult r = run({ file("p.wcsp", "lb 2 2 2 10\n2 2\n0 6 0\n0 0 1 4\n") });
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "No solution found by initial propagation!");
    EXPECT_EQ(out.back(), "end.");

    // The partition function of a problem without solution is 0.
    cvntest::RunResult logz = run({ dir + "/p.wcsp", "-logz" });
    EXPECT_EQ(logz.status, 0);
    out = lines(logz.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
        (std::vector<std::string> { "No solution found by initial propagation!", "Log(Z)= -inf", "end." }));
}

TEST_F(Run, DumpWritesTheProblemAndDoesNotSolve)
{
    std::string path = file("p.wcsp", smallProblem);
    cvntest::RunResult r = run({ path, "-z=" + dir + "/dumped.wcsp" });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "end.");
    EXPECT_EQ(r.out.find("Optimum"), std::string::npos);
    std::string dumped = readFile(dir + "/dumped.wcsp");
    EXPECT_EQ(dumped.rfind("wcsp 3 2 ", 0), 0u) << dumped;
    cvntest::RunResult again = run({ dir + "/dumped.wcsp" });
    EXPECT_EQ(cvntest::reportedOptimum(again.out), 0) << again.out;
}

TEST_F(Run, CertificateIsCheckedBeforeSearch)
{
    std::string path = file("p.wcsp", smallProblem);
    // "-x" alone reads the file "sol" of the working directory and stops.
    file("sol", "0 0 0\n");
    cvntest::RunResult alone = run({ path, "-x" });
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_NE(alone.out.find(" Solution cost: [7,100] (nb. of unassigned variables: 0)"), std::string::npos) << alone.out;
    EXPECT_EQ(alone.out.find("Optimum"), std::string::npos);
    EXPECT_EQ(lines(alone.out).back(), "end.");

    // A ".sol" file is checked, then the problem is solved below its cost.
    cvntest::RunResult sol = run({ path, file("p.sol", "0 0 0\n") });
    EXPECT_NE(sol.out.find(" Solution cost: [7,100]"), std::string::npos) << sol.out;
    EXPECT_EQ(cvntest::reportedOptimum(sol.out), 0);

    // A partial assignment stays imposed: with variables 0 and 1 at 0 the best is 5.
    cvntest::RunResult partial = run({ path, "-x=,0=0,1=0" });
    EXPECT_EQ(cvntest::reportedOptimum(partial.out), 5) << partial.out;
}

TEST_F(Run, TimeLimitAndInterruptAbortWithStatusZero)
{
    std::string path = file("hard.wcsp", hardProblem());
    cvntest::RunResult timed = run({ path, "-timer", "1" });
    EXPECT_EQ(timed.status, 0);
    std::vector<std::string> out = lines(timed.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Time limit expired... Aborting...") << timed.out;

    cvntest::RunResult interrupted = run({ path }, 2500);
    EXPECT_EQ(interrupted.status, 0);
    out = lines(interrupted.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Time limit expired... Aborting...");
}

// Phases whose length follows the input end by the limit like search
// does: the first propagation of a cardinality global over a thousand
// values, by the time limit or by an interruption; and a forest of 20,000
// variables, whose tree decomposition is built in well under the limit.
TEST_F(Run, LongPhasesEndByTheLimit)
{
    const std::string sgcc = std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/faults/sgcc-slow.wcsp";
    // Processor time, which the limit counts: a loaded machine stretches
    // the wall clock, not this.
    auto timed = [this](const std::vector<std::string>& args, int interruptAfterMs, double& seconds) {
        cvntest::RunResult r = run(args, interruptAfterMs);
        seconds = r.cpuSeconds;
        return r;
    };
    double seconds = 0;
    for (int interruptAfterMs : { -1, 1000 }) {
        std::vector<std::string> args = { sgcc };
        if (interruptAfterMs < 0)
            args.insert(args.end(), { "-timer", "2" });
        cvntest::RunResult r = timed(args, interruptAfterMs, seconds);
        EXPECT_EQ(r.status, 0) << interruptAfterMs;
        std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), "Time limit expired... Aborting...") << r.out;
        // Without a poll the propagation alone takes 15 s of processor time.
        EXPECT_LT(seconds, 12.0) << interruptAfterMs;
    }

    std::string forest = "forest 20000 2 0 10\n";
    for (int i = 0; i < 20000; i++)
        forest += (i ? " 2" : "2");
    cvntest::RunResult r = timed({ file("forest.wcsp", forest + "\n"), "-B", "1", "-timer", "3" }, -1, seconds);
    EXPECT_EQ(r.status, 0);
#ifndef CORVANE_CHECK
    // The invariant checker re-verifies every separator after each
    // propagation, which on 20,000 clusters outlasts the limit: there only
    // the build is asked to end in time.
    EXPECT_EQ(cvntest::reportedOptimum(r.out), 0) << r.out;
#endif
    EXPECT_NE(r.out.find("Number of clusters        : 20001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tree decomposition time: "), std::string::npos) << r.out;
    // Choosing each root by a scan of all clusters took 20 s here.
    EXPECT_LT(seconds, 12.0);
}

// Every search method stops at the time limit like depth-first search,
// without an optimum it has not proved.
TEST_F(Run, TimeLimitStopsEverySearchMethod)
{
    std::string path = file("hard.wcsp", hardProblem());
    for (std::vector<std::string> options : { std::vector<std::string> { "-hbfs" }, { "-l" }, { "-L=100000000", "-seed", "1" } }) {
        options.insert(options.begin(), path);
        options.insert(options.end(), { "-timer", "1" });
        cvntest::RunResult r = run(options);
        EXPECT_EQ(r.status, 0) << options[1];
        std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), "Time limit expired... Aborting...") << r.out;
        EXPECT_EQ(r.out.find("Optimum: "), std::string::npos) << r.out;
    }
}

// The search methods on generated problems, also below a known solution
// and under a partial assignment, against brute force.
TEST_F(Run, SearchMethodsReachTheBruteForceOptimum)
{
    const std::vector<std::vector<std::string>> methods = { { "-hbfs" }, { "-hbfs=2" }, { "-open", "1" }, { "-l" },
        { "-l=1" }, { "-L" }, { "-L=0" }, { "-L=300", "-seed", "3" }, { "-hbfs", "-L" }, { "-l", "-L" } };
    for (unsigned seed = 1; seed <= 6; seed++) {
        cvntest::GeneratedProblem problem = cvntest::generateProblem(seed);
        cvntest::GeneratedProblem partial = cvntest::generateProblem(seed, true, { 0 });
        std::string path = file("g.wcsp", problem.text);
        int n = std::stoi(lines(problem.text)[0].substr(lines(problem.text)[0].find(' ') + 1));
        std::string zeros;
        for (int i = 0; i < n; i++)
            zeros += "0 ";
        std::string sol = file("g.sol", zeros + "\n");
        for (const std::vector<std::string>& method : methods)
            for (int variant = 0; variant < 4; variant++) {
                std::vector<std::string> options = method;
                options.insert(options.begin(), path);
                if (variant == 1)
                    options.push_back("-nopre");
                if (variant == 2)
                    options.push_back(sol);
                if (variant == 3)
                    options.push_back("-x=,0=0");
                long long optimum = (variant == 3) ? partial.optimum : problem.optimum;
                cvntest::RunResult r = run(options);
                std::string what = method[0] + " variant " + std::to_string(variant) + "\n" + problem.text + r.out;
                ASSERT_EQ(r.status, 0) << what << r.err;
                if (optimum < 0)
                    EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << what;
                else
                    EXPECT_EQ(cvntest::reportedOptimum(r.out), optimum) << what;
            }
    }
}

TEST_F(Run, RestartsWithTheSameSeedRepeatThemselves)
{
    // A weighted colouring: weak bounds, many restarts.
    std::mt19937 rng(11);
    std::vector<std::pair<int, int>> pairs;
    for (int k = 0; k < 120; k++) {
        int x = (int)(rng() % 20), y = (int)(rng() % 19);
        pairs.push_back({ x, y + (y >= x) });
    }
    int entry = 0;
    std::string path = file("mid.wcsp", binaryProblem("mid", 20, 3, 1000000, pairs, [&entry]() {
        int a = (entry / 3) % 3, b = entry % 3;
        entry++;
        return (a == b) ? 1 : 0;
    }));
    cvntest::RunResult first = run({ path, "-L", "-seed", "7", "-nopre" });
    cvntest::RunResult second = run({ path, "-L", "-seed", "7", "-nopre" });
    EXPECT_EQ(maskTimes(first.out), maskTimes(second.out));
    EXPECT_NE(first.out.find("\n****** Restart 2 with 100 backtracks max and UB="), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\nOptimum: "), std::string::npos) << first.out;
}

// Loops that neither the propagation queues nor the search drive (min-sum
// diffusion, VAC at a large cost scale) stop at the time limit and on an
// interrupt too, with the message and status 0, within seconds.
TEST_F(Run, TimeLimitStopsDiffusionAndVac)
{
    std::string diffusion = largeCostProblem(1000, 4, 4000, 7);
    struct Case {
        const std::string& problem;
        std::vector<std::string> options;
        std::string unfinished; // a line that the stopped run never reaches
        int interruptAfterMs;   // -1: stopped by -timer 1
    };
    const Case cases[] = {
        { diffusion, { "-M", "100000000", "-P", "1000000000000000000" }, "   done iterations: ", -1 },
        { diffusion, { "-M", "100000000", "-P", "1000000000000000000" }, "   done iterations: ", 1500 },
        // VAC ends on its own on smaller problems whatever their costs.
        { largeCostProblem(1000, 8, 10000, 2), { "-A" }, "Preprocessing time: ", -1 },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), file("large.wcsp", c.problem));
        if (c.interruptAfterMs < 0)
            args.insert(args.end(), { "-timer", "1" });
        cvntest::RunResult r = run(args, c.interruptAfterMs);
        // Processor time, which the limit counts.
        double seconds = r.cpuSeconds;
        EXPECT_EQ(r.status, 0) << c.options[0];
        std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), "Time limit expired... Aborting...") << r.out;
        EXPECT_EQ(r.out.find(c.unfinished), std::string::npos) << r.out;
        EXPECT_LT(seconds, 20.0) << c.options[0];
    }
}

// Generated native problems: the optimum printed is the brute-force one,
// with default options and with no preprocessing (so that search branches),
// and the dump of the problem as read solves to the same optimum.
TEST_F(Run, GeneratedProblemsReachTheBruteForceOptimum)
{
    int infeasible = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        cvntest::GeneratedProblem problem = cvntest::generateProblem(seed);
        std::string path = file("g.wcsp", problem.text);
        for (std::vector<std::string> options : { std::vector<std::string> {}, std::vector<std::string> { "-nopre" } }) {
            options.insert(options.begin(), path);
            cvntest::RunResult r = run(options);
            ASSERT_EQ(r.status, 0) << problem.text << r.err;
            if (problem.optimum < 0)
                EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << problem.text << r.out;
            else
                EXPECT_EQ(cvntest::reportedOptimum(r.out), problem.optimum) << problem.text << r.out;
        }
        infeasible += (problem.optimum < 0);
        unlink((dir + "/g-dump.wcsp").c_str());
        cvntest::RunResult dump = run({ path, "-z=" + dir + "/g-dump.wcsp" });
        ASSERT_EQ(dump.status, 0) << problem.text << dump.err;
        if (cvntest::reportsNoSolution(dump.out)) { // reading already proved it: nothing is dumped
            EXPECT_LT(problem.optimum, 0) << problem.text;
            continue;
        }
        cvntest::RunResult again = run({ dir + "/g-dump.wcsp" });
        if (problem.optimum < 0)
            EXPECT_TRUE(cvntest::reportsNoSolution(again.out)) << readFile(dir + "/g-dump.wcsp") << again.out;
        else
            EXPECT_EQ(cvntest::reportedOptimum(again.out), problem.optimum) << readFile(dir + "/g-dump.wcsp") << again.out;
    }
    EXPECT_GT(infeasible, 0); // the generator also makes infeasible problems
}

} // namespace
