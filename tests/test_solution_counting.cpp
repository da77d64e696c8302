// Counting the cost-0 assignments on a tree decomposition, against a count
// by enumeration on small problems of small treewidth.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnbiginteger.h"
#include "core/cvnwcsp.h"
#include "arith_problems.h"
#include "cvnproblemfixture.h"
#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"
#include "search/cvnclusters.h"
#include "search/cvnsolver.h"

namespace {

// The options the command line sets for "-a -B 1".
void countingOptions()
{
    Corvane::allSolutions = true;
    Corvane::btdMode = 1;
    if (Corvane::elimDegree > 0)
        Corvane::elimDegree = 0;
    if (Corvane::elimDegree_preprocessing >= 0)
        Corvane::elimDegree_preprocessing = -1;
    Corvane::DEE = 0;
}

// The search steps of a count, run on the decomposition's root.
class CountingSolver : public Solver {
public:
    CountingSolver()
        : Solver(16, 1)
    {
    }
    WCSP* problem() { return static_cast<WCSP*>(wcsp); }
    int64_t recorded() const { return goodsRecorded; }
    int64_t used() const { return goodsUsed; }
    BigInteger count()
    {
        int depth = store->getDepth();
        // As the file readers say: the problem's own variables, which
        // counting keeps from being merged away.
        Corvane::nbvar = (int)wcsp->numberOfVariables();
        try {
            wcsp->setInfiniteCost();
            wcsp->propagate();
            wcsp->preprocessing();
            initVarHeuristic();
            problem()->buildTreeDecomposition();
            TreeDecomposition* td = problem()->getTreeDec();
            store->store();
            td->setCurrentCluster(td->getRoot()->getId());
            BigInteger n = sharpBTD(td->getRoot());
            store->restore(depth);
            return n;
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
            store->restore(depth);
            return BigInteger(0.0);
        }
    }
    // With approximate counting: the count, combined with the parts'
    // Cartesian products when there are several trees.
    BigInteger approximateCount()
    {
        BigInteger n = count();
        TreeDecomposition* td = problem()->getTreeDec();
        if (n > BigInteger(0.0) && td->getRoot()->getNbVars() == 0)
            approximate(n, td);
        return n;
    }
};

BigInteger bruteForceCount(const cvntest::Network& n)
{
    BigInteger count(0.0);
    cvntest::forEachAssignment(n.domains, [&](const std::vector<Value>& a) {
        if (n.cost(a) == 0)
            count += BigInteger(1.0);
    });
    return count;
}

std::string text(const BigInteger& b) { return b.toString(); }

// A problem of small treewidth: a random tree (or forest) of variables,
// each with a table on its parent, sometimes on its grandparent as well,
// and a few unary and four-variable tables. Costs are 0, 1 or forbidden.
cvntest::Network smallTreewidthNetwork(unsigned seed, int largeDomain)
{
    std::mt19937 rng(seed);
    cvntest::Network n;
    int nv = 3 + (int)(rng() % 6);
    for (int i = 0; i < nv; i++)
        n.domains.push_back((largeDomain && i == 1) ? largeDomain : 2 + (int)(rng() % 2));
    auto cost = [&]() -> Cost {
        unsigned r = rng() % 10;
        return r < 6 ? 0 : r < 8 ? 1 : 1000;
    };
    auto table = [&](const std::vector<int>& scope) {
        cvntest::CostFunctionSpec f;
        f.scope = scope;
        size_t size = 1;
        for (int v : scope)
            size *= n.domains[v];
        for (size_t i = 0; i < size; i++)
            f.table.push_back(cost());
        n.functions.push_back(f);
    };
    std::vector<int> parent(nv, -1);
    for (int i = 1; i < nv; i++) {
        if (rng() % 6 == 0)
            continue; // a root of another tree
        parent[i] = (int)(rng() % i);
        if (parent[parent[i]] >= 0 && rng() % 3 == 0)
            table({ parent[parent[i]], parent[i], i });
        else
            table({ parent[i], i });
    }
    for (int k = 0; k < 2; k++)
        if (rng() % 2)
            table({ (int)(rng() % nv) });
    if (nv >= 5 && rng() % 3 == 0) {
        // Four variables on one root path keep the width small.
        int v = nv - 1;
        std::vector<int> path { v };
        while (parent[v] >= 0 && path.size() < 4)
            path.insert(path.begin(), v = parent[v]);
        if (path.size() == 4) {
            cvntest::CostFunctionSpec f;
            f.scope = path;
            f.defaultCost = (rng() % 2) ? 0 : 1000;
            std::vector<int> d;
            for (int x : path)
                d.push_back(n.domains[x]);
            cvntest::forEachAssignment(d, [&](const std::vector<Value>& t) {
                if (rng() % 3 == 0)
                    f.tuples[t] = cost();
            });
            n.functions.push_back(f);
        }
    }
    return n;
}

struct CountCase {
    const char* name;
    int lcLevel;
    bool noPreprocessing;
    int largeDomain;
};

TEST(SolutionCounting, CountEqualsEnumerationOnSmallTreewidthProblems)
{
    const std::vector<CountCase> cases = {
        { "k 0", 0, false, 0 },
        { "k 1", 1, false, 0 },
        { "k 2", 2, false, 0 },
        { "k 3", 3, false, 0 },
        { "k 4", 4, false, 0 },
        { "k 4 -nopre", 4, true, 0 },
        { "k 1 -nopre", 1, true, 0 },
        { "domain of 13", 4, false, 13 },
    };
    for (const CountCase& c : cases)
        for (unsigned seed = 1; seed <= 60; seed++) {
            cvninit();
            Corvane::verbose = -1;
            Corvane::LcLevel = c.lcLevel;
            if (c.noPreprocessing) {
                Corvane::elimDegree = -1;
                Corvane::elimDegree_preprocessing = -1;
                Corvane::preprocessFunctional = 0;
                Corvane::preprocessNary = 0;
                Corvane::costfuncSeparate = false;
                Corvane::DEE = 0;
            }
            countingOptions();
            cvntest::Network n = smallTreewidthNetwork(seed, c.largeDomain);
            CountingSolver solver;
            BigInteger got(0.0);
            try {
                // Under the bound 1 a posting may already wipe a domain out.
                cvntest::post(solver.problem(), n);
                got = solver.count();
            } catch (const Contradiction&) {
            }
            EXPECT_EQ(text(got), text(bruteForceCount(n))) << c.name << " seed " << seed;
            if (::testing::Test::HasFailure())
                return;
        }
    cvninit();
}

// A chain of 3-valued variables, each different from the next.
cvntest::Network differentChain(int length)
{
    cvntest::Network n;
    n.domains.assign(length, 3);
    for (int i = 0; i + 1 < length; i++)
        n.functions.push_back({ { i, i + 1 }, { 1000, 0, 0, 0, 1000, 0, 0, 0, 1000 }, 0, {} });
    return n;
}

TEST(SolutionCounting, AChainCountsBeyondSixtyFourBits)
{
    cvninit();
    Corvane::verbose = -1;
    countingOptions();
    const int length = 70;
    CountingSolver solver;
    cvntest::post(solver.problem(), differentChain(length));
    // 3 values for the first variable, 2 for each next one.
    BigInteger expected(3.0);
    for (int i = 1; i < length; i++)
        expected *= 2ul;
    EXPECT_EQ(text(solver.count()), text(expected));
    // Every separator value is counted once, as a #good.
    EXPECT_EQ(solver.recorded(), 3 * (length - 2));
    cvninit();
}

TEST(SolutionCounting, ASeparatorAssignmentMetTwiceIsCountedOnce)
{
    cvninit();
    Corvane::verbose = -1;
    countingOptions();
    // Root {0,1}, child {1,2} joined by {1}: each value of x1 comes with two
    // values of x0, so each is met twice (x0 is not eliminated).
    Corvane::elimDegree = -1;
    CountingSolver solver;
    cvntest::post(solver.problem(), differentChain(3));
    EXPECT_EQ(text(solver.count()), "12");
    EXPECT_EQ(solver.recorded(), 3);
    EXPECT_EQ(solver.used(), 3);
    TreeDecomposition* td = solver.problem()->getTreeDec();
    ASSERT_EQ(td->numberOfClusters(), 2);
    // Counting leaves the problem as it found it.
    EXPECT_EQ(solver.problem()->getDomainSizeSum(), 9u);
    EXPECT_EQ(solver.problem()->getLb(), 0);
    cvninit();
}


// "≠" tables on the given pairs of 2-valued variables.
cvntest::Network differentPairs(int nv, const std::vector<std::pair<int, int>>& pairs)
{
    cvntest::Network n;
    n.domains.assign(nv, 2);
    for (auto& p : pairs)
        n.functions.push_back({ { p.first, p.second }, { 1000, 0, 0, 1000 }, 0, {} });
    return n;
}

struct ApproxCase {
    const char* name;
    cvntest::Network network;
    std::vector<std::string> lines;
    std::string estimate;
};

TEST(SolutionCounting, ApproximateCountCombinesThePartsWithTheirCartesianProducts)
{
    const std::vector<ApproxCase> cases = {
        // A cycle: its first part is a path through every variable, the
        // second the closing pair alone. Exact count 2, estimate
        // 2 x 2 x 16 / (16 x 4) = 1, bound min(16, 2, 2 x 16 / 4).
        { "cycle", differentPairs(4, { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 0 } }),
            { "", "part 1 : 4 variables and 3 constraints (really added)", "part 2 : 2 variables and 1 constraints (really added)",
                "--> number of parts : 2", "--> time : T seconds. ", "", "", "Cartesian product \t\t   :    16",
                "Upper bound of number of solutions : <= 2" },
            "1" },
        // Two independent pairs make one part of two trees: exact.
        { "two pairs", differentPairs(4, { { 0, 1 }, { 2, 3 } }),
            { "", "part 1 : 4 variables and 2 constraints (really added)", "--> number of parts : 1",
                "--> time : T seconds. ", "", "", "Cartesian product \t\t   :    16",
                "Upper bound of number of solutions : <= 4" },
            "4" },
    };
    for (const ApproxCase& c : cases) {
        cvninit();
        Corvane::verbose = -1;
        countingOptions();
        Corvane::approximateCountingBTD = true;
        CountingSolver solver;
        cvntest::post(solver.problem(), c.network);
        testing::internal::CaptureStdout();
        BigInteger estimate = solver.approximateCount();
        std::vector<std::string> got = cvntest::lines(cvntest::maskTimes(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_EQ(text(estimate), c.estimate) << c.name;
    }
    cvninit();
}

const std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";

// The count a run reports on its "Number of solutions" line, as printed.
std::string reportedCount(const std::string& out)
{
    for (const std::string& l : cvntest::lines(out))
        if (l.rfind("Number of solutions    : =  ", 0) == 0)
            return l.substr(28);
    return "none";
}

TEST(SolutionCountingRun, CountEqualsEnumerationFromTheShell)
{
    std::string dir = cvntest::makeTempDir();
    const std::vector<std::vector<std::string>> optionSets = {
        {},
        { "-nopre" },
        { "-k", "0" },
        { "-k", "1", "-nopre" },
        { "-k", "2" },
        { "-k", "3" },
        { "-j", "1" },
        { "-r", "1" },
        { "-X", "2" },
        { "-O", "-3" },
        { "-svo" },
        { "-d:" },
    };
    for (unsigned seed = 1; seed <= 12; seed++) {
        cvntest::Network n = smallTreewidthNetwork(100 + seed, seed % 4 == 0 ? 12 : 0);
        cvntest::writeFile(dir + "/p.wcsp", cvntest::nativeText(n));
        std::ostringstream expected;
        expected << bruteForceCount(n).get_d();
        for (const std::vector<std::string>& options : optionSets) {
            std::vector<std::string> args = { "p.wcsp", "-a", "-B", "1" };
            args.insert(args.end(), options.begin(), options.end());
            cvntest::RunResult r = cvntest::run(program, args, dir);
            std::string what = "seed " + std::to_string(seed) + (options.empty() ? "" : " " + options[0]);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
            if (reportedCount(r.out) == "none")
                EXPECT_EQ(expected.str(), "0") << what << "\n" << r.out;
            else
                EXPECT_EQ(reportedCount(r.out), expected.str()) << what << "\n" << r.out;
        }
    }
}

struct BoundOneCase {
    const char* name;
    cvntest::Network network;
};

// Single tables under the bound 1, each with a value whose tuples all reach
// the bound, so that only arc consistency at the root removes it.
const std::vector<BoundOneCase>& boundOneCases()
{
    static const std::vector<BoundOneCase> cases = {
        // x0 = 1 costs at least 1 with every value of x1; read at DAC, its
        // supports were never made.
        { "binary table read at DAC", { { 2, 2 }, { { { 1, 0 }, { 0, 2, 0, 1 }, 0, {} } } } },
        // With an order the reading propagates at the level asked for: at
        // level 2, x0's values keep no supports in x1.
        { "binary table propagated at level 2", { { 3, 3 }, { { { 0, 1 }, { 2, 1, 1, 0, 2, 2, 1, 1, 0 }, 0, {} } } } },
        // x2 = 0 has no tuple of cost 0.
        { "ternary table", { { 2, 2, 3 }, { { { 2, 1, 0 }, { 2, 1, 1, 1, 1, 2, 0, 0, 1, 0, 2, 1 }, 0, {} } } } },
    };
    return cases;
}

using BoundOneLevels = ProblemFixture;

// The front end solves a problem read under the bound 1 at arc consistency
// whatever level it was read or propagated at: on a single table that
// leaves exactly the values of its tuples of cost 0.
TEST_F(BoundOneLevels, ALevelChangeLeavesArcConsistency)
{
    for (const BoundOneCase& c : boundOneCases())
        for (int from = 2; from <= 4; from++)
            for (bool propagatedBefore : { false, true }) {
                cvninit();
                Corvane::verbose = -1;
                Corvane::LcLevel = from;
                make(1);
                const cvntest::Network& n = c.network;
                cvntest::post(problem.get(), n);
                if (propagatedBefore)
                    problem->propagate();
                problem->changeConsistencyLevel(1);
                EXPECT_EQ(Corvane::LcLevel, 1);
                problem->propagate();
                std::vector<std::vector<bool>> inZeroTuple(n.domains.size());
                for (size_t x = 0; x < n.domains.size(); x++)
                    inZeroTuple[x].assign(n.domains[x], false);
                cvntest::forEachAssignment(n.domains, [&](const std::vector<Value>& a) {
                    if (n.cost(a) == 0)
                        for (size_t x = 0; x < a.size(); x++)
                            inZeroTuple[x][a[x]] = true;
                });
                for (size_t x = 0; x < n.domains.size(); x++)
                    for (int a = 0; a < n.domains[x]; a++)
                        EXPECT_EQ(problem->canbe((int)x, a), inZeroTuple[x][a])
                            << c.name << " from level " << from << (propagatedBefore ? " propagated" : "") << ": x"
                            << x << " = " << a;
            }
}

// The same problems from the shell, counted and solved at every level.
TEST(SolutionCountingRun, UnderTheBoundOneEveryLevelCountsAndSolvesLikeEnumeration)
{
    std::string dir = cvntest::makeTempDir();
    for (const BoundOneCase& c : boundOneCases()) {
        cvntest::writeFile(dir + "/p.wcsp", cvntest::nativeText(c.network, 1));
        std::string count = text(bruteForceCount(c.network));
        ASSERT_NE(count, "0") << c.name;
        for (int level = 0; level <= 4; level++)
            for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>> { {}, { "-nopre" }, { "-O", "-3" } }) {
                std::vector<std::string> options = { "-k", std::to_string(level) };
                options.insert(options.end(), extra.begin(), extra.end());
                std::string what = std::string(c.name) + " -k " + std::to_string(level) + (extra.empty() ? "" : " " + extra[0]);
                std::vector<std::string> counting = { "p.wcsp", "-a" }, solving = { "p.wcsp", "-dee=0" };
                counting.insert(counting.end(), options.begin(), options.end());
                solving.insert(solving.end(), options.begin(), options.end());
                cvntest::RunResult r = cvntest::run(program, counting, dir);
                ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
                EXPECT_EQ(reportedCount(r.out), count) << what << "\n" << r.out;
                r = cvntest::run(program, solving, dir);
                ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
                EXPECT_EQ(cvntest::reportedOptimum(r.out), cvntest::bruteForceOptimum(c.network)) << what << "\n" << r.out;
            }
    }
}

// Runs the program under a time limit of its own, so that a search that
// never ends fails the test instead of holding it.
cvntest::RunResult runBounded(const std::string& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), { "10", program });
    return cvntest::run("/usr/bin/timeout", args, dir);
}

// The number of assignments of cost below the bound, from the definitions.
std::string bruteForceCount(const cvntest::Network& n, Cost ub)
{
    BigInteger count(0.0);
    cvntest::forEachAssignment(n, [&](const std::vector<Value>& a) {
        if (n.cost(a, ub) < ub)
            count += BigInteger(1.0);
    });
    return text(count);
}

// Best-first search replays every open node from the root: its dives must
// meet each assignment below the bound exactly once, on interval variables
// (which lose values only at their bounds) as on enumerated ones.
TEST(SolutionCountingRun, BestFirstSearchCountsEveryAssignmentOnce)
{
    std::string dir = cvntest::makeTempDir();
    std::vector<std::pair<std::string, std::string>> problems; // native text, count
    // Scheduling problems: start times whose last value means "not
    // scheduled", so that propagation moves the bounds between decisions.
    std::mt19937 rng(20270105);
    auto rnd = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    while (problems.size() < 16) {
        arith::Problem p;
        int n = rnd(3, 4);
        for (int i = 0; i < n; i++)
            p.addVariable(0, rnd(3, 6));
        for (int k = rnd(2, 4); k > 0; k--) {
            arith::Function f {};
            f.x = rnd(0, n - 1);
            f.y = (f.x + rnd(1, n - 1)) % n;
            f.c1 = rnd(0, 3);
            f.c2 = rnd(0, 3);
            if (rnd(0, 4) < 3) {
                f.kind = arith::SDISJ;
                f.xmax = p.sup(f.x);
                f.ymax = p.sup(f.y);
                f.p1 = rnd(0, 8);
                f.p2 = rnd(0, 8);
            } else {
                f.kind = arith::DISJ;
                f.p1 = rnd(1, 8);
            }
            p.add(f);
        }
        p.ub = std::vector<Cost> { 5, 10, 30, 100 }[rnd(0, 3)];
        std::ostringstream os;
        arith::writeNative(os, p);
        problems.push_back({ os.str(), bruteForceCount(p, p.ub) });
    }
    for (unsigned seed = 1; seed <= 12; seed++) {
        cvntest::Network n = smallTreewidthNetwork(300 + seed, seed % 4 == 0 ? 12 : 0);
        Cost ub = 1 + seed % 4;
        problems.push_back({ nativeText(n, ub), bruteForceCount(n, ub) });
    }
    problems.push_back({ cvntest::readFile(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/faults/count-hbfs-interval.wcsp"), "972" });
    const std::vector<std::vector<std::string>> optionSets = {
        { "-hbfs" },
        { "-hbfs=1" },
        { "-hbfs=3" },
        { "-hbfs=3", "-nopre" },
        { "-hbfs=2", "-k", "0" },
        { "-hbfs=2", "-k", "1" },
        { "-hbfs=2", "-k", "2" },
        { "-hbfs=2", "-k", "3" },
        { "-hbfs=2", "-k", "4", "-nopre" },
    };
    for (size_t k = 0; k < problems.size(); k++) {
        cvntest::writeFile(dir + "/p.wcsp", problems[k].first);
        for (const std::vector<std::string>& options : optionSets) {
            std::vector<std::string> args = { "p.wcsp", "-a" };
            args.insert(args.end(), options.begin(), options.end());
            cvntest::RunResult r = runBounded(dir, args);
            std::string what = "problem " + std::to_string(k);
            for (const std::string& o : options)
                what += " " + o;
            ASSERT_EQ(r.status, 0) << what << "\n" << problems[k].first << r.err;
            std::string got = reportedCount(r.out);
            EXPECT_EQ(got == "none" ? "0" : got, problems[k].second) << what << "\n" << problems[k].first << r.out;
        }
    }
}

TEST(SolutionCountingRun, ReportsTheCountAndItsGoods)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/chain.wcsp", cvntest::nativeText(differentChain(3)));
    // Without any table left the count is the product of the domains.
    cvntest::writeFile(dir + "/unary.wcsp", "u 3 3 1 10\n2 3 3\n1 1 0 1\n2 4\n");
    struct Case {
        std::string file;
        std::vector<std::string> options, lines;
    };
    const std::vector<Case> cases = {
        { "chain.wcsp", { "-nopre" },
            { "Number of solutions    : =  12", "Number of #goods       :    3", "Number of used #goods  :    3",
                "Size of sep            :    1", "Time                   :    T seconds", "... in 8 backtracks and 16 nodes", "end." } },
        { "unary.wcsp", {},
            { "Number of solutions    : =  12", "Number of #goods       :    0", "Number of used #goods  :    0",
                "Size of sep            :    0", "Time                   :    T seconds", "... in 0 backtracks and 0 nodes", "end." } },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = { c.file, "-a", "-B", "1" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        std::vector<std::string> all = cvntest::lines(cvntest::maskTimes(r.out));
        ASSERT_GE(all.size(), c.lines.size()) << r.out;
        EXPECT_EQ(std::vector<std::string>(all.end() - c.lines.size(), all.end()), c.lines) << c.file << "\n" << r.out;
    }
}

} // namespace
