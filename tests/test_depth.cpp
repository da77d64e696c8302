// Problems whose size sets the depth of a recursion: a search one decision
// per variable deep, chains of assignments made by propagation, long chains
// of successors in the Berge order. None may overflow the stack; each
// optimum is checked against one computed from the problem's structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

#include "core/cvnstack.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"
#include "tests/cvnproblemfixture.h"
#include "tests/cvnrunhelpers.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVN_SLOW_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CVN_SLOW_BUILD 1
#endif

// Sizes beyond the depth at which an 8 MB stack overflowed (about 90,000
// decisions and 65,000 chained assignments in Release, 19,000 and 6,700 in
// the sanitizer build), kept to a few seconds a run; the invariant checker
// adds its own share on top.
#if defined(CORVANE_CHECK)
const int manyVariables = 24000;
const int chainLength = 24000;
const int hostVariables = 24000;
#elif defined(CVN_SLOW_BUILD)
const int manyVariables = 60000;
const int chainLength = 40000;
const int hostVariables = 40000;
#else
const int manyVariables = 1000000;
const int chainLength = 300000;
const int hostVariables = 300000;
#endif

const std::string program = CORVANE_BINARY_DIR "/Corvane";

// Boolean variables with random unary costs, and with chain set binary
// tables between neighbours. The optimum is the sum of the unary minima, or
// for a chain the best path through a table of partial optima.
struct Chain {
    int n;
    std::vector<Cost> unary; // 2 per variable
    std::vector<Cost> binary; // 4 per neighbour pair, value of x_i first
    Cost ub = 1000000000;

    Chain(int size, bool withBinaries, unsigned seed)
        : n(size)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < 2 * n; i++)
            unary.push_back(rng() % 10);
        if (withBinaries)
            for (int i = 0; i < 4 * (n - 1); i++)
                binary.push_back(rng() % 6);
    }

    Cost optimum() const
    {
        Cost best[2] = { unary[0], unary[1] };
        for (int i = 1; i < n; i++) {
            Cost next[2];
            for (int b = 0; b < 2; b++) {
                Cost link0 = binary.empty() ? 0 : binary[4 * (i - 1) + b];
                Cost link1 = binary.empty() ? 0 : binary[4 * (i - 1) + 2 + b];
                next[b] = std::min(best[0] + link0, best[1] + link1) + unary[2 * i + b];
            }
            best[0] = next[0];
            best[1] = next[1];
        }
        return std::min(best[0], best[1]);
    }

    std::string native() const
    {
        std::ostringstream text;
        int records = n + (binary.empty() ? 0 : n - 1);
        text << "chain " << n << " 2 " << records << " " << ub << "\n";
        for (int i = 0; i < n; i++)
            text << "2" << (i + 1 < n ? " " : "\n");
        for (int i = 0; i < n; i++)
            text << "1 " << i << " 0 2\n0 " << unary[2 * i] << "\n1 " << unary[2 * i + 1] << "\n";
        if (!binary.empty())
            for (int i = 0; i + 1 < n; i++) {
                text << "2 " << i << " " << i + 1 << " 0 4\n";
                for (int t = 0; t < 4; t++)
                    text << t / 2 << " " << t % 2 << " " << binary[4 * i + t] << "\n";
            }
        return text.str();
    }
};

struct DeepRun {
    const char* name;
    bool chain;
    const char* options; // blank-separated
    int size = 0; // 0: manyVariables or chainLength
};

void PrintTo(const DeepRun& r, std::ostream* os) { *os << r.name; }

class DeepRuns : public ::testing::TestWithParam<DeepRun> {
};

TEST_P(DeepRuns, OptimumWithoutStackOverflow)
{
    const DeepRun& r = GetParam();
    Chain problem(r.size ? r.size : (r.chain ? chainLength : manyVariables), r.chain, 11);
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/deep.wcsp", problem.native());
    std::vector<std::string> args = { "deep.wcsp" };
    std::istringstream options(r.options);
    for (std::string word; options >> word;)
        args.push_back(word);
    cvntest::RunResult result = cvntest::run(program, args, dir);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cvntest::reportedOptimum(result.out), problem.optimum());
}

// With -nopre every variable is left to the search: a million levels under
// the default heuristic take longer than a test may, so its row stops at
// 200,000.
INSTANTIATE_TEST_SUITE_P(Depth, DeepRuns,
    ::testing::Values(DeepRun { "unary_default", false, "" },
        DeepRun { "unary_static_no_elimination", false, "-e: -dee: -svo" },
        DeepRun { "unary_nopre_static", false, "-nopre -svo" },
        DeepRun { "unary_nopre_default", false, "-nopre", std::min(manyVariables, 200000) },
        DeepRun { "chain_default", true, "" },
        DeepRun { "chain_static_no_elimination", true, "-e: -dee: -svo" },
        DeepRun { "chain_nopre_static", true, "-nopre -svo" }),
    [](const ::testing::TestParamInfo<DeepRun>& info) { return std::string(info.param.name); });

// x0 is forbidden its value 1 and every table forbids two different values:
// the unary cost posted last assigns x0, which assigns x1, and so on, each
// assignment inside the propagation of the one before.
TEST(Depth, ChainOfForcedAssignmentsWhileReading)
{
    int n = manyVariables;
    std::ostringstream text;
    text << "forced " << n << " 2 " << n << " 1000\n";
    for (int i = 0; i < n; i++)
        text << "2" << (i + 1 < n ? " " : "\n");
    text << "1 0 0 1\n1 1000\n";
    for (int i = 0; i + 1 < n; i++)
        text << "2 " << i << " " << i + 1 << " 1000 2\n0 0 0\n1 1 0\n";
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/forced.wcsp", text.str());
    cvntest::RunResult result = cvntest::run(program, { "forced.wcsp" }, dir);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cvntest::reportedOptimum(result.out), 0);
}

// Options of "-e: -dee: -svo": no elimination, no dead-end elimination, the
// variables decided in index order, one level each.
void deepSearchOptions()
{
    cvninit();
    Corvane::verbose = -1;
    Corvane::elimDegree = -1;
    Corvane::elimDegree_preprocessing = -1;
    Corvane::DEE = 0;
    Corvane::Static_variable_ordering = true;
}

void postChain(WeightedCSP* wcsp, const Chain& c)
{
    for (int i = 0; i < c.n; i++)
        wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, 1);
    for (size_t i = 0; 4 * i < c.binary.size(); i++) {
        std::vector<Cost> costs(c.binary.begin() + 4 * i, c.binary.begin() + 4 * i + 4);
        wcsp->postBinaryConstraint(i, i + 1, costs);
    }
    wcsp->sortConstraints();
    for (int i = 0; i < c.n; i++) {
        std::vector<Cost> costs = { c.unary[2 * i], c.unary[2 * i + 1] };
        wcsp->postUnary(i, costs);
    }
    wcsp->histogram();
}

class HostSolve : public ::testing::Test {
protected:
    void SetUp() override { deepSearchOptions(); }
    void TearDown() override { cvninit(); }
};

TEST_F(HostSolve, DeepSearchReachesTheOptimum)
{
    Chain c(hostVariables, false, 5);
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, c.ub));
    postChain(solver->getWCSP(), c);
    ASSERT_TRUE(solver->solve());
    std::vector<Value> solution;
    EXPECT_EQ(solver->getSolution(solution), c.optimum());
    EXPECT_EQ(solver->getNbNodes(), hostVariables);
}

// A host program that asks for an interruption gets TimeOut from solve,
// thrown at the first choice point after the first solution, which the
// costlier values tried first make a poor one, a whole chain deep.
TEST_F(HostSolve, InterruptionThrownDeepReachesTheCaller)
{
    Chain c(hostVariables, false, 6);
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, c.ub));
    postChain(solver->getWCSP(), c);
    for (int i = 0; i < c.n; i++)
        solver->getWCSP()->setBestValue(i, (c.unary[2 * i] > c.unary[2 * i + 1]) ? 0 : 1);
    Corvane::newsolution = [](int, void*) { Corvane::interrupted = true; };
    EXPECT_THROW(solver->solve(), TimeOut);
    EXPECT_GE(solver->getNbNodes(), hostVariables);
}

// The solution file is written on the thread that runs the search: its
// failure still ends the process with its status and message.
TEST_F(HostSolve, ExitOnTheSearchThreadEndsTheProcess)
{
    Chain c(chainLength, false, 7);
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, c.ub));
    postChain(solver->getWCSP(), c);
    static char name[] = "/nonexistent-dir/solution";
    Corvane::writeSolution = name;
    EXPECT_EXIT(solver->solve(), ::testing::ExitedWithCode(1), "Could not write file solution");
}

// Whatever the work throws comes out of the thread that ran it; what it
// computes is seen by the caller.
TEST(DeepStack, ResultsAndExceptionsReachTheCaller)
{
    int depth = 0;
    std::function<void(int)> descend = [&](int n) {
        if (n == 0)
            throw Contradiction();
        cvnstack::withRoom([&] { descend(n - 1); });
        depth++;
    };
    EXPECT_THROW(descend(manyVariables), Contradiction);
    EXPECT_EQ(depth, 0);
    std::function<void(int)> count = [&](int n) {
        if (n > 0)
            cvnstack::withRoom([&] { count(n - 1); });
        depth++;
    };
    count(manyVariables);
    EXPECT_EQ(depth, manyVariables + 1);
}

struct BergeOrder : ProblemFixture {
};

// Variable i has i - 1 as its successor: the post-order from the last one
// walks the whole chain before it appends anything.
TEST_F(BergeOrder, LongChainOfSuccessors)
{
    int n = 2 * manyVariables;
    std::vector<std::vector<int>> successors(n);
    for (int i = 1; i < n; i++)
        successors[i].push_back(i - 1);
    successors[n - 1].push_back(0); // already marked when it is reached
    std::vector<int> order;
    std::vector<bool> marked(n, false);
    wcsp->visit(n - 1, order, marked, successors);
    ASSERT_EQ((int)order.size(), n);
    for (int i = 0; i < n; i++)
        ASSERT_EQ(order[i], i);
}

}
