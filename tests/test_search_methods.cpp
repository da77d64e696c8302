// Hybrid best-first search, limited discrepancy search and restarts
// against brute force, with their report lines, budgets and replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "arith_network.h"
#include "core/cvnsystem.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"
#include "search/cvnsolver.h"
#include "search_problems.h"

namespace {

// Defaults, silent, and no preprocessing: the search does the work.
void quietOptions()
{
    cvninit();
    Corvane::verbose = -1;
    noPreprocessing();
}

// Methods that need other best-first settings call this first and then override: hbfs2 replaces
// the limit of 10000 by 2 afterwards.
void hbfsOn()
{
    Corvane::hbfs = 1;
    Corvane::hbfsGlobalLimit = 10000;
}

struct Method {
    const char* name;
    void (*set)();
    bool naryBranching; // the method also runs with n-ary branching
};

// The index of a row is the first parameter of SearchMethods and goes into its seed, and
// SearchLeavesTheProblemAsItFoundIt takes the first four rows as its best-first methods.
// Reordering the table therefore changes what other tests run.
const Method methods[] = {
    { "hbfs", hbfsOn, false },
    { "hbfs2", [] { hbfsOn(); Corvane::hbfsGlobalLimit = 2; }, false },
    // Switched off at the first open node: the rest runs to its end.
    { "open1", [] { hbfsOn(); Corvane::hbfsOpenNodeLimit = 1; }, false },
    { "hbfsNoAdaptation", [] { hbfsOn(); Corvane::hbfsAlpha = 0; Corvane::hbfsBeta = 0; }, false },
    // Decisions taken before the choice-point store exists.
    { "hbfsSingleton", [] { hbfsOn(); Corvane::singletonConsistency = true; }, false },
    { "hbfsWithLds", [] { hbfsOn(); Corvane::lds = 2; }, false },
    { "lds", [] { Corvane::lds = 4; }, true },
    { "lds1", [] { Corvane::lds = 1; }, true },
    { "ldsHuge", [] { Corvane::lds = 2000000000; }, true },
    { "ldsMostNegative", [] { Corvane::lds = INT_MIN; }, true },
    { "restart", [] { Corvane::restart = 10000; }, true },
    { "restartEachSolution", [] { Corvane::restart = 0; }, true },
    { "restart300Seed3", [] { Corvane::restart = 300; srand48(3); }, true },
    { "hbfsRestart", [] { hbfsOn(); Corvane::restart = 10000; }, false },
    { "ldsRestart", [] { Corvane::lds = 4; Corvane::restart = 10000; }, true },
};
const int nbMethods = sizeof(methods) / sizeof(methods[0]);

// Options of run k: the method over a branching scheme that k chooses.
void apply(const Method& m, int lcLevel, int k, bool preprocessing)
{
    cvninit();
    Corvane::verbose = -1;
    if (!preprocessing)
        noPreprocessing();
    Corvane::LcLevel = lcLevel;
    // A remainder of 0 keeps the default branching; 1 and 2 split domains in halves, with the size
    // threshold lowered to 2 so that small problems reach it; 3 asks for n-ary branching.
    switch (k % 4) {
    case 1:
        Corvane::dichotomicBranching = 1;
        Corvane::dichotomicBranchingSize = 2;
        break;
    case 2:
        // Under best-first search the sorted halves split as mode 1.
        Corvane::dichotomicBranching = 2;
        Corvane::dichotomicBranchingSize = 2;
        break;
    case 3:
        // For a row that does not run with n-ary branching this keeps binary branching on, so that
        // the same k is usable with every method.
        Corvane::binaryBranching = !m.naryBranching;
        break;
    }
    m.set();
}

// The search leaves no level of its own open.
void expectSearchUndone(WeightedCSPSolver& solver)
{
    // Handed to checkAgainstBruteForce as a hook. Depth 0 means that the levels opened during the
    // solve have been restored again, whatever way the search ended.
    WCSP* wcsp = static_cast<WCSP*>(solver.getWCSP());
    EXPECT_EQ(wcsp->getStore()->getDepth(), 0);
}

// A table network with ternary and n-ary cost functions.
struct NetworkProblem {
    // The members carry the names that RandomProblem has, so that checkAgainstBruteForce takes the
    // three kinds of problem alike; renaming one breaks the calls in OptimumEqualsBruteForce.
    cvntest::Network network;
    Cost ub;
    void post(WeightedCSP* wcsp) const { cvntest::post(wcsp, network); }
    Cost evaluate(const std::vector<Value>& a) const
    {
        // Costs at or above ub count as forbidden: with ub = 40 a cost of 39 is returned as it is
        // and 40 becomes MAX_COST.
        Cost c = network.cost(a, ub);
        return (c >= ub) ? MAX_COST : c;
    }
    Cost bruteForce() const { return cvntest::optimumBelow(network, ub); }
    size_t size() const { return network.domains.size(); }
    std::string describe() const { return "network of " + std::to_string(size()) + " variables"; }
};

// Interval variables under arithmetic cost functions.
struct IntervalProblem {
    arith::Problem problem;
    // A copy of problem.ub. evaluate compares with this copy while bruteForce gets the problem
    // alone, so the two bounds have to be equal for the results to agree.
    Cost ub;
    void post(WeightedCSP* wcsp) const { postProblem(wcsp, problem); }
    Cost evaluate(const std::vector<Value>& a) const
    {
        Cost c = arith::cost(problem, a);
        return (c >= ub) ? MAX_COST : c;
    }
    Cost bruteForce() const { return arith::bruteForce(problem); }
    size_t size() const { return problem.domains.size(); }
    std::string describe() const
    {
        std::ostringstream os;
        os << problem;
        return os.str();
    }
};

class SearchMethods : public ::testing::TestWithParam<std::tuple<int, int>> {
};

TEST_P(SearchMethods, OptimumEqualsBruteForce)
{
    const Method& m = methods[std::get<0>(GetParam())];
    int lcLevel = std::get<1>(GetParam());
    // Seeds differ between all parameter pairs, as the levels 0 to 4 stay below 31: method 2 at
    // level 3 gives 4321 + 62 + 3 = 4386.
    std::mt19937 rng(4321 + 31 * std::get<0>(GetParam()) + lcLevel);
    // Within the 24 runs preprocessing stays on for k = 5, 11, 17 and 23, the wide domains come at
    // k = 7, 15 and 23, and the tight bound at k = 4, 9, 14 and 19.
    for (int k = 0; k < 24; k++) {
        std::string context = std::string(m.name) + " LcLevel " + std::to_string(lcLevel) + " #" + std::to_string(k);
        bool preprocessing = (k % 6 == 5);
        apply(m, lcLevel, k, preprocessing);
        // Some problems have domains above the dichotomic size of 10.
        RandomProblem p = (k % 8 == 7) ? RandomProblem::make(rng, 3, 13, 3, 5, 20, withBinaryTables)
                                       : RandomProblem::make(rng, 3 + k % 4, 5, 6, (k % 3 == 0) ? 25 : 5, 20, withBinaryTables);
        if (k % 5 == 4)
            p.ub = 1 + k % 7;
        checkAgainstBruteForce(p, context, expectSearchUndone);

        // Options are applied anew before each of the three solves, so that a problem starts from
        // the prepared state and not from what the solve before it left. For restart300Seed3 this
        // also reseeds the draws.
        apply(m, lcLevel, k, preprocessing);
        // The seed depends on the level and k but not on the method, so all methods meet the same
        // 24 networks at one level: level 2 with k = 5 uses seed 2005.
        NetworkProblem network { cvntest::randomNetwork(1000 * lcLevel + k, 5, { 2, 3, 3, 4 }, 9, 40), 40 };
        checkAgainstBruteForce(network, context + " tables", expectSearchUndone);

        apply(m, lcLevel, k, preprocessing);
        IntervalProblem interval { arith::randomProblem(rng, 0, 5), 0 };
        interval.ub = interval.problem.ub;
        CaptureStdout quiet; // interval variables refuse elimination aloud
        checkAgainstBruteForce(interval, context + " intervals", expectSearchUndone);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, SearchMethods, ::testing::Combine(::testing::Range(0, nbMethods), ::testing::Range(0, 5)),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
        return std::string(methods[std::get<0>(info.param)].name) + "_Lc" + std::to_string(std::get<1>(info.param));
    });

// Solves p with the options already set, at verbosity 0 or more, and returns what
// the run printed ("" when posting already failed).
std::string solveAloud(const RandomProblem& p, std::unique_ptr<WeightedCSPSolver>& solver, bool* found = nullptr)
{
    // The solver belongs to the caller, who can ask it for its solution or counts after the run.
    // If posting fails, found keeps its value, so callers give it a starting value that suits
    // their check.
    solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    try {
        p.post(solver->getWCSP());
        solver->getWCSP()->updateUb(p.ub);
    } catch (const Contradiction&) {
        return "";
    }
    int verbose = Corvane::verbose;
    // Callers run quietly at -1, but report lines need at least 0; a caller that asked for 1 keeps
    // it. The old value comes back after the solve so that later steps stay silent.
    Corvane::verbose = std::max(verbose, 0);
    CaptureStdout capture;
    bool result = solver->solve();
    Corvane::verbose = verbose;
    if (found)
        *found = result;
    return cvntest::maskTimes(capture.text());
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> result;
    for (const std::string& line : cvntest::lines(text))
        if (line.rfind(prefix, 0) == 0)
            result.push_back(line);
    return result;
}

// A weighted colouring with three colours: a weak lower bound, so that its
// proof takes about 1400 backtracks. Its bound is its optimum, so that no
// run finds a solution.
RandomProblem hardInfeasibleProblem()
{
    const int n = 20;
    std::mt19937 rng(2024);
    RandomProblem p;
    p.domains.assign(n, 3);
    p.setUnaries(std::vector<std::vector<Cost>>(n, std::vector<Cost>(3, 0)));
    std::uniform_int_distribution<int> var(0, n - 1);
    std::vector<std::vector<bool>> linked(n, std::vector<bool>(n, false));
    // 150 draws over the 190 pairs of 20 variables; a draw with x = y or an already linked pair is
    // skipped, so fewer than 150 tables may result. A table charges 1 at entries 0, 4 and 8, where
    // both variables have the same colour.
    for (int k = 0; k < 150; k++) {
        int x = var(rng), y = var(rng);
        if (x == y || linked[x][y])
            continue;
        linked[x][y] = linked[y][x] = true;
        p.functions.push_back(cvntest::tableFunction({ x, y }, { 1, 0, 0, 0, 1, 0, 0, 0, 1 }));
    }
    // A first solve finds the optimum, which then serves as bound: solutions must cost less than
    // the bound, so a search under it can only prove that there is none.
    quietOptions();
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    p.post(solver->getWCSP());
    solver->solve();
    std::vector<Value> solution;
    p.ub = solver->getSolution(solution);
    return p;
}

// The network above with a bound one above its optimum: one solution to
// find, at the bound's cost.
RandomProblem hardProblem()
{
    RandomProblem p = hardInfeasibleProblem();
    p.ub += 1;
    // Options are set back here, so a caller adds its own straight after this call; setting them
    // before it would lose them.
    quietOptions();
    return p;
}

TEST(Restarts, LubySequence)
{
    // The argument counts from 1. At positions of the form 2^n - 1 a new largest value appears:
    // luby(3) = 2, luby(7) = 4, luby(15) = 8.
    const int64_t expected[] = { 1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8 };
    for (int i = 1; i <= 15; i++)
        EXPECT_EQ(luby(i), expected[i - 1]) << i;
}

TEST(Restarts, BudgetsFollowTheLubySequence)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    RandomProblem p = hardInfeasibleProblem();
    quietOptions();
    Corvane::restart = 100000000;
    srand48(1);
    std::unique_ptr<WeightedCSPSolver> solver;
    // Starts as true: if posting failed, solveAloud would leave it alone and the check for false
    // would notice.
    bool found = true;
    std::string out = solveAloud(p, solver, &found);
    EXPECT_FALSE(found);
    std::vector<std::string> restarts = linesStartingWith(out, "****** Restart ");
    ASSERT_GE(restarts.size(), 14u) << out;
    // A run gets 100 times its Luby value, except where a new largest value turns up: positions 3
    // and 7 have the values 2 and 4 but run with 100. The 2 is first granted at restart 6 and the
    // 4 at restart 14.
    const int budgets[] = { 100, 100, 100, 100, 100, 200, 100, 100, 100, 200, 100, 100, 200, 400 };
    for (int k = 1; k <= 14; k++) {
        std::string expected = "****** Restart " + std::to_string(k) + " with " + std::to_string(budgets[k - 1])
            + " backtracks max and UB=" + std::to_string(p.ub) + " ****** (";
        EXPECT_EQ(restarts[k - 1].rfind(expected, 0), 0u) << restarts[k - 1];
    }
}

TEST(Restarts, ImprovingRunGetsTheSmallestBudget)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    // The first run improves.
    RandomProblem p = hardProblem();
    Corvane::restart = 100000000;
    srand48(1);
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string out = solveAloud(p, solver);
    std::vector<std::string> restarts = linesStartingWith(out, "****** Restart ");
    ASSERT_GE(restarts.size(), 7u) << out;
    // Restart 2 follows the improvement and resets the largest Luby value.
    const int budgets[] = { 100, 100, 100, 100, 100, 200, 100 };
    for (int k = 1; k <= 7; k++)
        EXPECT_NE(restarts[k - 1].find(" with " + std::to_string(budgets[k - 1]) + " backtracks max and UB="),
            std::string::npos)
            << restarts[k - 1];
    // The second run starts under the first run's solution, whose cost p.ub - 1 is the optimum.
    EXPECT_NE(restarts[1].find("UB=" + std::to_string(p.ub - 1) + " "), std::string::npos) << restarts[1];
    EXPECT_EQ(cvntest::reportedOptimum(out), p.ub - 1) << out;
}

TEST(Restarts, LastRunHasNoLimitAndModeZeroRestartsAtEachSolution)
{
    std::mt19937 rng(5);
    RandomProblem p = RandomProblem::make(rng, 6, 4, 8, 0, 20, withBinaryTables);
    cvninit();
    noPreprocessing();
    // With 0 a run ends at its solution, so three solutions would give four header lines, none of
    // them with a backtrack limit.
    Corvane::restart = 0;
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string out = solveAloud(p, solver);
    std::vector<std::string> restarts = linesStartingWith(out, "****** Restart ");
    std::vector<std::string> solutions = linesStartingWith(out, "New solution: ");
    // One run per solution, and a last one that finds none.
    ASSERT_EQ(restarts.size(), solutions.size() + 1) << out;
    for (size_t k = 0; k < restarts.size(); k++)
        EXPECT_EQ(restarts[k].rfind("****** Restart " + std::to_string(k + 1) + " with no backtrack limit and UB=", 0), 0u)
            << restarts[k];
    EXPECT_EQ(cvntest::reportedOptimum(out), p.bruteForce());
}

TEST(Restarts, RandomisedChoiceDrawsOnlyOnTies)
{
    // No two variables share a score (domain size over degree + 1): the
    // randomised heuristics find one candidate at every node.
    RandomProblem distinct;
    // Domain sizes 2, 3, 4 and 5 without cost functions between variables give scores of the same
    // values. In tied the sizes are all 3, and x1 and x2 also share their largest unary cost of 2,
    // so those two cannot be told apart by cost either.
    distinct.domains = { 2, 3, 4, 5 };
    distinct.setUnaries({ { 3, 0 }, { 1, 0, 2 }, { 2, 0, 1, 3 }, { 4, 1, 0, 2, 3 } });
    RandomProblem tied = distinct;
    tied.domains = { 3, 3, 3, 3 };
    tied.setUnaries({ { 3, 0, 1 }, { 1, 0, 2 }, { 2, 0, 1 }, { 4, 1, 0 } });
    // The next lrand48 after a solve tells how far the generator has moved: from one seed, equal
    // results mean that the runs drew equally often. A restart of -1 is the reference without
    // randomised choice.
    auto drawAfter = [](const RandomProblem& p, long restart) {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        Corvane::restart = restart;
        srand48(9);
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        p.post(solver->getWCSP());
        solver->solve();
        return lrand48();
    };
    EXPECT_EQ(drawAfter(distinct, 10000), drawAfter(distinct, -1));
    EXPECT_NE(drawAfter(tied, 10000), drawAfter(tied, -1));
}

TEST(Lds, DiscrepanciesDoubleThenTheSearchCompletes)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    RandomProblem p = hardProblem();
    // With 5 the limits go 0, 1, 2, 4; doubling gives 8, beyond 5, and the complete search is
    // next. The sign changes the ending: 5 proves the optimum, -5 stops with a best upper bound.
    for (int lds : { 5, -5 }) {
        quietOptions();
        Corvane::lds = lds;
        std::unique_ptr<WeightedCSPSolver> solver;
        std::string out = solveAloud(p, solver);
        std::vector<std::string> iterations = linesStartingWith(out, "--- [");
        // A negative discrepancy announces the complete search, then stops.
        std::vector<std::string> expected = { "LDS 0", "LDS 1", "LDS 2", "LDS 4", "Search with no discrepancy limit" };
        ASSERT_EQ(iterations.size(), expected.size()) << out;
        for (size_t i = 0; i < expected.size(); i++)
            EXPECT_EQ(iterations[i].rfind("--- [0] " + expected[i] + " --- (", 0), 0u) << iterations[i];
        std::string report = (lds > 0) ? "Optimum: " : "Best upper-bound: ";
        EXPECT_EQ(linesStartingWith(out, report).size(), 1u) << out;
        EXPECT_EQ(linesStartingWith(out, report + std::to_string(p.ub - 1) + " in ").size(), 1u) << out;
    }
}

TEST(Lds, NegativeDiscrepancyGivesABoundAtLeastTheOptimum)
{
    std::mt19937 rng(31);
    int bounds = 0;
    for (int k = 0; k < 40; k++) {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        Corvane::lds = -2;
        RandomProblem p = RandomProblem::make(rng, 4 + k % 4, 4, 8, 5, 20, withBinaryTables);
        std::unique_ptr<WeightedCSPSolver> solver;
        bool found = false;
        std::string out = solveAloud(p, solver, &found);
        Cost optimum = p.bruteForce();
        if (!found) {
            EXPECT_EQ(out.find("Optimum: "), std::string::npos) << out;
            continue;
        }
        std::vector<Value> solution;
        Cost ub = solver->getSolution(solution);
        EXPECT_GE(ub, optimum) << p.describe();
        // The bound must be the cost of an actual assignment: it may lie above the optimum but has
        // to match the solution delivered.
        EXPECT_EQ(p.evaluate(solution), ub) << p.describe();
        // Without this line the run ended by a proof before its limit mattered, and the report
        // must then be the optimum itself.
        std::vector<std::string> best = linesStartingWith(out, "Best upper-bound: ");
        if (best.empty())
            EXPECT_EQ(cvntest::reportedOptimum(out), optimum) << out;
        else
            EXPECT_EQ(best[0].rfind("Best upper-bound: " + std::to_string(ub) + " in ", 0), 0u) << out;
        bounds += !best.empty();
    }
    // Guards the test's own worth: more than 3 of the 40 runs must have stopped at an unproved
    // bound, otherwise the checks above were hardly used.
    EXPECT_GT(bounds, 3);
}

// A solver whose steps a test can call one by one.
class SteppedSolver : public Solver {
public:
    // Does not call cvninit itself; options have to be set, by quietOptions for instance, before
    // an object is made.
    SteppedSolver()
        : Solver(16, MAX_COST)
    {
    }
    // The problem posted and propagated, ready for a choice point.
    template <class Problem>
    void load(const Problem& p)
    {
        // The bound follows the posting and comes before propagate, so that pruning uses it; the
        // variable list is built last, after propagation may have assigned variables. A
        // contradiction passes to the caller.
        p.post(wcsp);
        wcsp->updateUb(p.ub);
        wcsp->propagate();
        initVarHeuristic();
    }
    using Solver::cp;
    using Solver::nbNodes;
    using Solver::replayedNodes;
    using Solver::store;
};

TEST(Lds, NaryChoicePointTriesTheCheapestValuesWithinItsDiscrepancy)
{
    quietOptions();
    SteppedSolver solver;
    WeightedCSP* wcsp = solver.getWCSP();
    RandomProblem p;
    p.domains = { 5 };
    // Sorted by cost the values are 1, 3, 4, 2, 0. A discrepancy of 2 admits the first three,
    // tried from the costliest inwards: 4 (cost 2), 3 (cost 1), 1 (cost 0), so each one improves
    // the bound.
    p.setUnaries({ { 4, 0, 3, 1, 2 } });
    solver.load(p);
    // Cleared first, so that the true found below comes from this one call, which left out the
    // values 2 and 0.
    Corvane::limited = false;
    Corvane::verbose = 1;
    CaptureStdout capture;
    // The last value brings the bound to 0: closing the choice point fails.
    EXPECT_THROW(solver.narySortedChoicePointLDS(0, 2), Contradiction);
    Corvane::verbose = -1;
    // Ranks 2, 1, 0 of the costs 0, 1, 2, 3, 4, with discrepancies 0, 1, 2 below.
    std::vector<std::string> tries = linesStartingWith(capture.text(), "[");
    ASSERT_EQ(tries.size(), 3u) << capture.text();
    EXPECT_NE(tries[0].find("] Try x0 == 4"), std::string::npos) << tries[0];
    EXPECT_NE(tries[1].find("] Try x0 == 3"), std::string::npos) << tries[1];
    EXPECT_NE(tries[2].find("] Try x0 == 1"), std::string::npos) << tries[2];
    EXPECT_TRUE(Corvane::limited);
    EXPECT_EQ(wcsp->getUb(), 0);
}

TEST(Hbfs, OpenNodesPopInTheirOrder)
{
    // (lb, first, last): smaller bound first, then more decisions, then the
    // smaller last position.
    const Solver::OpenNode nodes[] = {
        { 7, 0, 3 }, { 5, 2, 4 }, { 5, 0, 4 }, { 9, 0, 1 }, { 5, 6, 8 }, { 5, 1, 3 }, { 0, 0, 0 }, { 5, 0, 4 },
    };
    // Indices into nodes. Bound 0 comes first, then the five with bound 5: 2 and 7 with four
    // decisions, then 5, 1 and 4 with two each and last positions 3, 4 and 8. Entries 2 and 7 are
    // equal, so the check holds whichever comes out first.
    const int expected[] = { 6, 2, 7, 5, 1, 4, 0, 3 };
    Solver::OpenList open(MAX_COST, MAX_COST);
    for (const Solver::OpenNode& node : nodes)
        open.push(node);
    EXPECT_EQ(open.getLb(0), 0);
    for (int k : expected) {
        ASSERT_FALSE(open.empty());
        Solver::OpenNode node = open.pop();
        EXPECT_EQ(node.lb, nodes[k].lb) << k;
        EXPECT_EQ(node.first, nodes[k].first) << k;
        EXPECT_EQ(node.last, nodes[k].last) << k;
    }
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(open.getLb(0), MAX_COST);
}

TEST(Hbfs, ReplayGivesEachEntryItsMeaning)
{
    // A reversed entry is the second branch written over the first. As the last entry of a range
    // it is taken as it stands; further up, the open node lies below the first branch, so the
    // opposite is replayed. The opposite of INCREASE to 2 (x0 >= 2) is DECREASE to 1, and that of
    // DECREASE to 2 is INCREASE to 3.
    struct {
        Solver::ChoicePointOp op;
        bool reverse;
        bool last;
        std::vector<Value> domain; // of x0 after the replay, values 0..4
        Solver::ChoicePointOp meant;
        Value meantValue;
    } cases[] = {
        { Solver::ASSIGN, false, false, { 2 }, Solver::ASSIGN, 2 },
        { Solver::ASSIGN, true, true, { 2 }, Solver::ASSIGN, 2 },
        { Solver::ASSIGN, true, false, { 0, 1, 3, 4 }, Solver::REMOVE, 2 },
        { Solver::REMOVE, false, false, { 0, 1, 3, 4 }, Solver::REMOVE, 2 },
        { Solver::REMOVE, true, true, { 0, 1, 3, 4 }, Solver::REMOVE, 2 },
        { Solver::REMOVE, true, false, { 2 }, Solver::ASSIGN, 2 },
        { Solver::INCREASE, false, false, { 2, 3, 4 }, Solver::INCREASE, 2 },
        { Solver::INCREASE, true, true, { 2, 3, 4 }, Solver::INCREASE, 2 },
        { Solver::INCREASE, true, false, { 0, 1 }, Solver::DECREASE, 1 },
        { Solver::DECREASE, false, true, { 0, 1, 2 }, Solver::DECREASE, 2 },
        { Solver::DECREASE, true, true, { 0, 1, 2 }, Solver::DECREASE, 2 },
        { Solver::DECREASE, true, false, { 3, 4 }, Solver::INCREASE, 3 },
    };
    for (const auto& c : cases) {
        quietOptions();
        SteppedSolver solver;
        WeightedCSP* wcsp = solver.getWCSP();
        RandomProblem p;
        p.domains = { 5, 3 };
        p.setUnaries({ { 0, 0, 0, 0, 0 }, { 0, 0, 0 } });
        solver.load(p);
        Corvane::hbfs = 1;
        solver.cp = new Solver::CPStore(solver.store);
        Solver::CPStore& cp = *solver.cp;
        cp.store.push_back({ c.op, 0, 2, c.reverse });
        // Not last: a decision on x1 closes the range.
        if (!c.last)
            cp.store.push_back({ Solver::ASSIGN, 1, 1, false });
        int64_t last = (int64_t)cp.store.size();
        // The writing position is set behind the recorded entries, so that the copy of the
        // replayed path lands at index last and the old entries stay for other open nodes.
        cp.stop = cp.start = last;
        cp.index = last;
        solver.store->store();
        solver.restore(cp, Solver::OpenNode { 0, 0, last });
        std::string what = Solver::CPOperation[c.op] + (c.reverse ? "*" : "") + (c.last ? " last" : "");
        std::vector<Value> domain;
        for (Value v = 0; v < 5; v++)
            if (wcsp->canbe(0, v))
                domain.push_back(v);
        EXPECT_EQ(domain, c.domain) << what;
        // Replayed decisions count as nodes too, one per entry: 1 when the entry is last, 2 with
        // the closing decision on x1.
        EXPECT_EQ(solver.replayedNodes, last) << what;
        EXPECT_EQ(solver.nbNodes, last) << what;
        // The path is copied, straightened, after the old entries.
        ASSERT_EQ(cp.store.size(), (size_t)(2 * last)) << what;
        const Solver::ChoicePoint& copy = cp.store[last];
        EXPECT_EQ(copy.op, c.meant) << what;
        EXPECT_EQ(copy.value, c.meantValue) << what;
        EXPECT_FALSE(copy.reverse) << what;
        solver.store->restore();
        EXPECT_EQ(wcsp->getDomainSize(0), 5u) << what;
    }
}

TEST(Hbfs, ReplayedIntervalAssignmentKeepsItsPenalties)
{
    auto function = [](arith::Kind kind, int x, int y, int c1, int c2, Cost penalty, std::vector<Value> values) {
        arith::Function f {};
        f.kind = kind;
        f.x = x;
        f.y = y;
        f.c1 = c1;
        f.c2 = c2;
        f.p1 = penalty;
        f.values = values;
        return f;
    };
    IntervalProblem p;
    p.problem = arith::problem({ 3, 2, 3, 3 }, { 6, 6, 6, 4 },
        { function(arith::UNARY, 2, 0, 0, 0, 3, { 3, 7, 2 }), function(arith::DISJ, 1, 0, 1, 0, 6, {}),
            function(arith::EQUAL, 3, 2, -1, 1, 0, {}), function(arith::UNARY, 1, 0, 0, 0, 8, { 6, 4, 3 }),
            function(arith::EQUAL, 2, 1, 4, 2, 0, {}) },
        8);
    p.ub = 8;
    Cost lb[2];
    // Two solvers take the same decision x2 = 5 on the same problem: turn 0 through assign, turn 1
    // by replaying a recorded ASSIGN. Equal lower bounds show that the replay charges the same
    // penalties.
    for (int replay = 0; replay < 2; replay++) {
        cvninit();
        Corvane::verbose = -1;
        noPreprocessing();
        Corvane::LcLevel = 1;
        SteppedSolver solver;
        WeightedCSP* wcsp = solver.getWCSP();
        solver.load(p);
        solver.store->store();
        if (replay) {
            solver.cp = new Solver::CPStore(solver.store);
            solver.cp->store.push_back({ Solver::ASSIGN, 2, 5, false });
            solver.cp->stop = solver.cp->start = 1;
            solver.cp->index = 1;
            solver.restore(*solver.cp, Solver::OpenNode { 0, 0, 1 });
        } else {
            solver.assign(2, 5);
        }
        lb[replay] = wcsp->getLb();
    }
    // x2 = 5 is not permitted by its unary cost function (penalty 3).
    EXPECT_EQ(lb[1], lb[0]);
    EXPECT_EQ(lb[0], 5);
}

TEST(Hbfs, RangeRemovalCannotBeReplayed)
{
    cvninit();
    Corvane::verbose = -1;
    SteppedSolver solver;
    RandomProblem p;
    p.domains = { 5 };
    p.setUnaries({ { 0, 0, 0, 0, 0 } });
    p.post(solver.getWCSP());
    solver.cp = new Solver::CPStore(solver.store);
    solver.cp->store.push_back({ Solver::RANGEREMOVAL, 0, 2, false });
    // The restore prints this message and ends the process with code 1. EXPECT_EXIT runs it in a
    // child process, so the tests after it go on.
    EXPECT_EXIT(solver.restore(*solver.cp, Solver::OpenNode { 0, 0, 1 }), ::testing::ExitedWithCode(1),
        "unknown choice point for hybrid best first search!!!");
}

TEST(Hbfs, ReportsRedundancyAndGapAndTraces)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    RandomProblem p = hardProblem();
    hbfsOn();
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string out = solveAloud(p, solver);
    std::vector<std::string> redundancy = linesStartingWith(out, "Node redundancy during HBFS: ");
    ASSERT_EQ(redundancy.size(), 1u) << out;
    EXPECT_EQ(cvntest::reportedOptimum(out), p.ub - 1);
    std::vector<std::string> gaps = linesStartingWith(out, "Optimality gap: [ ");
    ASSERT_FALSE(gaps.empty()) << out;
    EXPECT_EQ(gaps.back().rfind("Optimality gap: [ " + std::to_string(p.ub - 1) + " , " + std::to_string(p.ub - 1) + " ] 0 % (", 0), 0u)
        << gaps.back();

    // The traces of recording, opening and replaying, and the dive length.
    std::mt19937 rng(3);
    RandomProblem small = RandomProblem::make(rng, 6, 4, 8, 0, 20, withBinaryTables);
    cvninit();
    noPreprocessing();
    hbfsOn();
    Corvane::verbose = 1;
    Corvane::debug = 2;
    out = solveAloud(small, solver);
    for (const char* line : { "add choice point ", "add open node ", "restore open node ", "retrieve choice point ",
             "HBFS backtrack limit: " })
        EXPECT_FALSE(linesStartingWith(out, line).empty()) << line << "\n"
                                                            << out;
    // The root node: an empty range at the start of the store.
    std::vector<std::string> opened = linesStartingWith(out, "add open node ");
    ASSERT_FALSE(opened.empty());
    // The last 11 characters of the line, exactly the length of the text compared; the bound in
    // front of it varies with the problem.
    EXPECT_EQ(opened[0].substr(opened[0].size() - 11), " + 0 (0, 0)") << opened[0];
}

// A small problem whose first branches miss its optimum.
RandomProblem smallProblem()
{
    std::mt19937 rng(3);
    return RandomProblem::make(rng, 4, 3, 5, 0, 9, withBinaryTables);
}

// The lines of a run of the small problem under the method that `set`
// chooses, from the initial bounds on, times masked.
std::string smallRun(void (*set)())
{
    RandomProblem p = smallProblem();
    quietOptions();
    set();
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string out = solveAloud(p, solver);
    // Everything printed before this line is dropped. Were the line not there, find would give
    // npos and substr would throw, which fails the test.
    return out.substr(out.find("Initial lower and upper bounds: "));
}

// Position 0 first holds ASSIGN x1 = 0 and is overwritten by REMOVE* on the way back; the replay
// reads it there and writes its copy from position 1 on. As the text is compared exactly, a change
// to branching order, node counting or message format shows up here.
TEST(Hbfs, LinesOfASmallRun)
{
    // The redundancy is replayed nodes over all nodes: one entry replayed for the range (0, 1) and
    // two for (1, 3) make 3 of 11, or 27.2727 %. The 75% at the start is (36 - 9) / 36.
    std::string out = smallRun([] {
        hbfsOn();
        Corvane::verbose = 1;
    });
    // The root node, a dive to the first solution, the open node of x1's
    // second branch (reversed), replayed straightened after it; the same
    // for x3 two levels down.
    EXPECT_EQ(out,
        "Initial lower and upper bounds: [9,36[ 75%\n"
        "add open node 9 + 0 (0, 0)\n"
        "restore open node 9 (0, 0)\n"
        "[2,9,36,6] Try x1 == 0\n"
        "add choice point ASSIGN (1, 0) at position 0\n"
        "[3,29,36,4] Try x0 == 1\n"
        "add choice point ASSIGN (0, 1) at position 1\n"
        "[4,29,36,2] Try x3 == 1\n"
        "add choice point ASSIGN (3, 1) at position 2\n"
        "New solution: 29 (0 backtracks, 3 nodes, depth 4)\n"
        "[1,9,29,6] Try x1 != 0\n"
        "add choice point REMOVE* (1, 0) at position 0\n"
        "add open node 9 + 0 (0, 1)\n"
        "restore open node 9 (0, 1)\n"
        "retrieve choice point REMOVE* (x1, 0) at position 0\n"
        "x1 { 0 1 }/1/1 < 20 0 > s:1\n"
        "add choice point REMOVE (1, 0) at position 1\n"
        "[2,9,29,4] Try x3 == 1\n"
        "add choice point ASSIGN (3, 1) at position 2\n"
        "[3,13,29,2] Try x0 == 1\n"
        "add choice point ASSIGN (0, 1) at position 3\n"
        "New solution: 13 (1 backtracks, 7 nodes, depth 3)\n"
        "[1,9,13,4] Try x3 != 1\n"
        "add choice point REMOVE* (3, 1) at position 2\n"
        "add open node 9 + 0 (1, 3)\n"
        "restore open node 9 (1, 3)\n"
        "retrieve choice point REMOVE (x1, 0) at position 1\n"
        "x1 { 0 1 }/1/1 < 20 0 > s:1\n"
        "add choice point REMOVE (1, 0) at position 3\n"
        "retrieve choice point REMOVE* (x3, 1) at position 2\n"
        "x3 [0,0]/0/0\n"
        "add choice point REMOVE (3, 1) at position 4\n"
        "[2,9,13,2] Try x0 == 1\n"
        "add choice point ASSIGN (0, 1) at position 5\n"
        "New solution: 9 (2 backtracks, 11 nodes, depth 2)\n"
        "Node redundancy during HBFS: 27.2727 %\n"
        "Optimum: 9 in 2 backtracks and 11 nodes and T seconds.\n");
}

TEST(Lds, LinesOfASmallRun)
{
    // The second solution costs 9, equal to the initial lower bound, so no cheaper one can exist
    // although the limit of 5 was not reached. LDS 2 is announced but adds no node: 5 before and 5
    // at the end.
    std::string out = smallRun([] { Corvane::lds = 5; });
    // Discrepancy 1 reaches the bound of the problem: preparing the next
    // iteration fails and ends the search with a proof.
    EXPECT_EQ(out,
        "Initial lower and upper bounds: [9,36[ 75%\n"
        "--- [0] LDS 0 --- (0 nodes)\n"
        "New solution: 29 (0 backtracks, 3 nodes, depth 1)\n"
        "--- [0] LDS 1 --- (3 nodes)\n"
        "New solution: 9 (0 backtracks, 5 nodes, depth 2)\n"
        "--- [0] LDS 2 --- (5 nodes)\n"
        "Optimum: 9 in 0 backtracks and 5 nodes and T seconds.\n");
}

TEST(Restarts, RandomDrawsAreTracedAtDebugTwo)
{
    RandomProblem p = smallProblem();
    p.preferred.clear();
    quietOptions();
    Corvane::restart = 10000;
    Corvane::debug = 2;
    srand48(2);
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string out = solveAloud(p, solver);
    std::vector<std::string> draws = linesStartingWith(out, "RAND VAR ");
    ASSERT_FALSE(draws.empty()) << out;
    for (const std::string& line : draws)
        EXPECT_GE(std::stoi(line.substr(9)), 1) << line;
    EXPECT_EQ(cvntest::reportedOptimum(out), p.bruteForce());
}

TEST(Hbfs, ProgressLineShowsTheOpenList)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    RandomProblem p = hardProblem();
    hbfsOn();
    Corvane::debug = 1;
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string out = solveAloud(p, solver);
    // "\r" depth " [" bound "," upper bound "]/" open nodes "/" store entries "/" nodes " " gap "%"
    size_t at = out.find("\r");
    int shown = 0;
    // Progress lines begin with a carriage return, not a newline, so the text is scanned from one
    // to the next. Pieces that do not parse as the expected pattern are skipped, and the final
    // count makes sure that some did.
    for (; at != std::string::npos; at = out.find("\r", at + 1)) {
        std::istringstream in(out.substr(at + 1, 120));
        long long depth, lb, ub, open, entries, nodes;
        char c1, c2, c3, c4, c5, c6;
        in >> depth >> c1 >> lb >> c2 >> ub >> c3 >> c4 >> open >> c5 >> entries >> c6 >> nodes;
        if (!in || c1 != '[' || c2 != ',' || c3 != ']' || c4 != '/' || c5 != '/' || c6 != '/')
            continue;
        shown++;
        EXPECT_LE(lb, ub);
        EXPECT_GE(open, 1);
        EXPECT_GE(entries, 0);
    }
    EXPECT_GT(shown, 0) << out.substr(0, 2000);
}

TEST(Hbfs, OpenNodeLimitSwitchesItOffAtTheFirstOpenNode)
{
    if (!withBinaryTables)
        GTEST_SKIP() << "binary tables are not built";
    RandomProblem p = hardInfeasibleProblem();
    quietOptions();
    hbfsOn();
    Corvane::hbfsOpenNodeLimit = 1;
    Corvane::verbose = -1;
    // Seen from the search itself at each removal of a value; the run gives
    // both back when it ends.
    static long hbfsSeen, limitSeen;
    // -1 is a value neither option takes here, so a 0 found later proves that the hook was called.
    // The variables are static because a lambda without captures cannot reach ordinary locals.
    hbfsSeen = limitSeen = -1;
    Corvane::removevalue = [](int, int, Value, void*) {
        hbfsSeen = Corvane::hbfs;
        limitSeen = Corvane::hbfsGlobalLimit;
    };
    std::unique_ptr<WeightedCSPSolver> solver;
    solveAloud(p, solver);
    EXPECT_EQ(hbfsSeen, 0);
    EXPECT_EQ(limitSeen, 0);
    EXPECT_EQ(Corvane::hbfs, 1);
    EXPECT_EQ(Corvane::hbfsGlobalLimit, 10000);
    Corvane::removevalue = nullptr;
}

// Records the domains and the lower bound just before the search: the
// local-search step of the driver comes after preprocessing.
class SnapshotSolver : public Solver {
public:
    SnapshotSolver()
        : Solver(16, MAX_COST)
    {
    }
    std::vector<Value> state()
    {
        // The lower bound comes first, then for each variable its values from getInf to getSup
        // with -1 in place of a removed one. Bounds, holes and the cost bound thus show up in one
        // vector comparison.
        std::vector<Value> values { (Value)wcsp->getLb() };
        for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++)
            for (Value v = wcsp->getInf(i); v <= wcsp->getSup(i); v++)
                values.push_back(wcsp->canbe(i, v) ? v : -1);
        return values;
    }
    // Overrides the driver's local search to take the snapshot at that moment. Returning MAX_COST
    // reports no solution, so the search then runs as if no local search had helped.
    Cost narycsp(std::string, std::vector<Value>&) override
    {
        before = state();
        return MAX_COST;
    }
    std::vector<Value> before;
};

TEST(Hbfs, SearchLeavesTheProblemAsItFoundIt)
{
    std::mt19937 rng(8);
    for (int k = 0; k < 40; k++) {
        apply(methods[k % 4], 4, k, false);
        Corvane::karvi_cmd = "snapshot";
        RandomProblem p = RandomProblem::make(rng, 3 + k % 4, 5, 6, 10, 20, withBinaryTables);
        SnapshotSolver solver;
        try {
            p.post(solver.getWCSP());
        } catch (const Contradiction&) {
            continue;
        }
        CaptureStdout quiet;
        bool found = solver.solve();
        EXPECT_EQ(found, p.bruteForce() < MAX_COST) << p.describe();
        // Empty when the solve ended before the local-search step, for instance by a contradiction
        // in the first propagation; there is nothing to compare then.
        if (!solver.before.empty()) {
            EXPECT_EQ(solver.state(), solver.before) << methods[k % 4].name << " " << p.describe();
        }
    }
}

// A local search that reports the supports as a solution.
class SolverWithLocalSearch : public Solver {
public:
    SolverWithLocalSearch()
        : Solver(16, MAX_COST)
    {
    }
    Cost narycsp(std::string, std::vector<Value>& values) override
    {
        // The supports are tried on a level of their own: newSolution records the assignment and
        // its cost, then restore takes the assignments back so that the search starts from open
        // domains.
        store->store();
        for (size_t i = 0; i < values.size(); i++)
            wcsp->assign((int)i, values[i]);
        wcsp->propagate();
        newSolution();
        store->restore();
        return wcsp->getUb();
    }
};

TEST(Restarts, SolutionBeforeTheSearchLeadsOnToIt)
{
    quietOptions();
    // In this mode a solution ends a run. Here the local search has already found the optimum, 0 +
    // 1 = 1, before the first run, and solve must go through the restarts and still report success
    // with that solution.
    Corvane::restart = 0;
    Corvane::karvi_cmd = "test";
    SolverWithLocalSearch solver;
    RandomProblem p;
    p.domains = { 3, 2 };
    p.setUnaries({ { 3, 0, 2 }, { 1, 4 } });
    p.post(solver.getWCSP());
    ASSERT_TRUE(solver.solve());
    std::vector<Value> solution;
    EXPECT_EQ(solver.getSolution(solution), 1);
    EXPECT_EQ(static_cast<WCSP*>(solver.getWCSP())->getStore()->getDepth(), 0);
}

// Every option as text, but those that report on the last run.
template <typename T>
std::string shown(const T& x)
{
    std::ostringstream os;
    os << x;
    return os.str();
}
std::string shown(char* const& x) { return x ? std::string(x) : std::string("(null)"); }
// Function pointers are reduced to set or not set, which is enough to notice a hook that was left
// behind.
template <typename R, typename... A>
std::string shown(R (*const& f)(A...)) { return f ? "set" : "(null)"; }

std::map<std::string, std::string> optionsShown()
{
    std::map<std::string, std::string> options;
// The list of options is expanded through this macro, one map entry per CVN_OPTION line, so an
// option added to that list is compared without a change here.
#define CVN_OPTION(type, name, value) options[#name] = shown(Corvane::name);
#include "core/cvnoptions.def"
    for (const char* result : { "limited", "logZ", "logU", "verifiedOptimum", "setvalue" })
        options.erase(result);
    return options;
}

// Each setting makes the search change an option while it runs: a restart
// run without a budget, the last pass of discrepancy search, best-first
// search stopped at its open-node limit, the weighted degree given up, the
// elimination degree of preprocessing chosen.
TEST(SecondSolve, StartsFromTheSameOptionsAndRunsTheSame)
{
    const std::vector<std::pair<const char*, void (*)()>> settings = {
        { "restart", [] { Corvane::restart = 1; } },
        { "lds", [] { Corvane::lds = 2; } },
        { "hbfsOpenLimit", [] { hbfsOn(); Corvane::hbfsOpenNodeLimit = 1; } },
        { "weightedDegree", [] { Corvane::weightedDegree = 1; } },
        { "elimPreprocessing", [] { Corvane::elimDegree_preprocessing = -5; Corvane::elimSpaceMaxMB = 128; } },
        { "btdCounting", [] { Corvane::elimDegree = -1; Corvane::DEE = 0; Corvane::btdMode = 1; Corvane::allSolutions = true; Corvane::approximateCountingBTD = true; } },
    };
    std::mt19937 rng(77);
    const RandomProblem p = RandomProblem::make(rng, 16, 5, 50, 0, 20, withBinaryTables);
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.first);
        cvninit();
        Corvane::verbose = -1;
        setting.second();
        // Taken after the setting and before the first solve. cvninit is not called between the
        // two solves, so the second sees whatever the first one left behind; an option not put
        // back shows up here and can show as a different transcript.
        std::map<std::string, std::string> before = optionsShown();
        std::unique_ptr<WeightedCSPSolver> first, second;
        std::string once = solveAloud(p, first);
        ASSERT_NE(once, "");
        EXPECT_EQ(optionsShown(), before);
        std::string twice = solveAloud(p, second);
        EXPECT_EQ(twice, once);
        EXPECT_EQ(second->getNbNodes(), first->getNbNodes());
        EXPECT_EQ(second->getNbBacktracks(), first->getNbBacktracks());
    }
}

// A class derived from the solver gets its decisions through the virtual
// operations, which throw their contradictions; the solver itself has them
// handed back up. Both must search alike: same trace at verbosity 2 (each
// contradiction told once, where it happened), nodes, backtracks, optimum
// and conflict weights.
class DerivedSolver : public Solver {
public:
    // Overrides nothing: being of a derived type is enough to take the route of thrown
    // contradictions.
    explicit DerivedSolver(Cost ub)
        : Solver(16, ub)
    {
    }
};

struct TracedRun {
    std::string trace;
    int64_t nodes;
    int64_t backtracks;
    Cost optimum;
    std::vector<int64_t> weights;
};

TracedRun solveTraced(WeightedCSPSolver& solver, const cvntest::Network& n)
{
    TracedRun r;
    srand48(1);
    testing::internal::CaptureStdout();
    Corvane::verbose = 2;
    // A contradiction from posting or solving just ends the run; what was traced until then and
    // the counters are still compared.
    try {
        cvntest::post(solver.getWCSP(), n);
        solver.solve();
    } catch (const Contradiction&) {
    }
    Corvane::verbose = -1;
    // Times and addresses differ between two runs of the same search, so they are masked: 0x7f3a,
    // for example, becomes P.
    r.trace = std::regex_replace(cvntest::maskTimes(testing::internal::GetCapturedStdout()), std::regex("0x[0-9a-f]+"), "P");
    r.nodes = solver.getNbNodes();
    r.backtracks = solver.getNbBacktracks();
    std::vector<Value> solution;
    r.optimum = solver.getSolution(solution);
    for (Constraint* c : cvntest::allCostFunctions(static_cast<WCSP*>(solver.getWCSP())))
        r.weights.push_back(c->getConflictWeight());
    return r;
}

TEST(Failures, ReturnedOrThrownTheSearchIsTheSame)
{
    const std::vector<std::pair<const char*, void (*)()>> settings = {
        { "dfbb", [] {} },
        { "nary", [] { Corvane::binaryBranching = false; } },
        { "halves", [] { Corvane::dichotomicBranching = 1; Corvane::dichotomicBranchingSize = 2; } },
        { "hbfs", hbfsOn },
        { "lds", [] { Corvane::lds = 3; } },
        { "restart", [] { Corvane::restart = 30; } },
        { "btd", [] { Corvane::btdMode = 1; } },
        { "btdHbfs", [] { Corvane::btdMode = 1; hbfsOn(); } },
        { "rds", [] { Corvane::btdMode = 2; } },
    };
    const Cost ub = 40;
    int failures = 0;
    for (const auto& setting : settings)
        for (int lc = 0; lc <= 4; lc++)
            for (unsigned seed = 1; seed <= 4; seed++) {
                SCOPED_TRACE(std::string(setting.first) + " LcLevel " + std::to_string(lc) + " seed " + std::to_string(seed));
                // 7 variables with seven binary, two ternary and one 4-ary table. Seeds such as
                // 100 * 2 + 3 = 203 are the same for all settings, so the methods meet the same 20
                // networks.
                cvntest::Network n = cvntest::randomNetwork(100 * lc + seed, 7, { 2, 2, 2, 2, 2, 2, 2, 3, 3, 4 }, 9, ub);
                auto options = [&] {
                    quietOptions();
                    Corvane::LcLevel = lc;
                    setting.second();
                };
                options();
                std::unique_ptr<WeightedCSPSolver> own(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
                TracedRun returned = solveTraced(*own, n);
                options();
                DerivedSolver derived(ub);
                TracedRun thrown = solveTraced(derived, n);
                EXPECT_EQ(returned.trace, thrown.trace);
                EXPECT_EQ(returned.nodes, thrown.nodes);
                EXPECT_EQ(returned.backtracks, thrown.backtracks);
                EXPECT_EQ(returned.optimum, thrown.optimum);
                EXPECT_EQ(returned.weights, thrown.weights);
                // One comparison with brute force covers both runs, as their optima were just
                // compared with each other. An optimum of ub or more means no solution, reported
                // as MAX_COST.
                Cost optimum = cvntest::bruteForceOptimum(n, ub);
                EXPECT_EQ(returned.optimum, (optimum < ub) ? optimum : MAX_COST);
                // Stepping at by one moves the next find past the current match. 9 settings, 5
                // levels and 4 seeds make 180 networks, so the threshold of 1000 asks for more
                // than five contradictions on average.
                for (size_t at = 0; (at = returned.trace.find("... contradiction!", at)) != std::string::npos; at++)
                    failures++;
            }
    // The searches fail often enough for the comparison to mean something.
    EXPECT_GT(failures, 1000);
}

// Ternary tables with few costs, as clauses are, over mostly Boolean
// variables, beside some binary and unary tables: most pairs have no binary
// table of their own.
cvntest::Network sparseTernaryNetwork(unsigned seed, Cost ub)
{
    std::mt19937 rng(seed);
    cvntest::Network n;
    const int nvars = 10;
    for (int i = 0; i < nvars; i++)
        n.domains.push_back(rng() % 4 == 0 ? 3 : 2);
    // A shuffled copy of all indices, cut to the arity, yields distinct variables in random order;
    // drawing them one by one could repeat one.
    auto scopeOf = [&](int arity) {
        std::vector<int> vars(nvars);
        for (int i = 0; i < nvars; i++)
            vars[i] = i;
        std::shuffle(vars.begin(), vars.end(), rng);
        return std::vector<int>(vars.begin(), vars.begin() + arity);
    };
    for (int k = 0; k < 22; k++) {
        // Of the 22 functions k = 0 to 17 are ternary, 18 to 20 binary and 21 unary. With 10
        // variables there are 45 pairs, so at least 42 of them have no binary table.
        const int arity = (k < 18) ? 3 : (k < 21 ? 2 : 1);
        cvntest::CostFunctionSpec f;
        f.scope = scopeOf(arity);
        size_t size = 1;
        for (int v : f.scope)
            size *= n.domains[v];
        f.table.assign(size, 0);
        // One to three entries get a cost, a quarter of them on average ub, which forbids the
        // tuple, the rest 1 to 9. Two draws may hit the same entry, the later one winning.
        for (int costly = 1 + (int)(rng() % 3); costly > 0; costly--)
            f.table[rng() % size] = (rng() % 4 == 0) ? ub : 1 + (Cost)(rng() % 9);
        n.functions.push_back(f);
    }
    return n;
}

// The empty binaries a ternary brings along are made when a cost or a caller
// first reaches them. Made at once instead, by the posting, the search is the
// same step by step: trace, nodes, backtracks, optimum, every conflict
// weight and weighted degree, under each method, consistency level and
// preprocessing.
TEST(TernaryBinaries, MadeWhenReachedOrAtOnceTheSearchIsTheSame)
{
    const std::vector<std::pair<const char*, void (*)()>> settings = {
        { "dfbb", [] {} },
        { "preprocessing", [] { cvninit(); Corvane::verbose = -1; } },
        { "elimination", [] { Corvane::elimDegree = 2; } },
        { "hbfs", hbfsOn },
        { "restart", [] { Corvane::restart = 30; } },
        { "btd", [] { Corvane::btdMode = 1; } },
        { "weightedDegree", [] { Corvane::weightedDegree = 1; } },
    };
    const Cost ub = 60;
    struct Run {
        TracedRun traced;
        int waitingAfterPosting = 0;
        int waitingAfterSearch = 0;
        std::vector<int64_t> weightedDegrees;
    };
    auto run = [&](const cvntest::Network& n, bool atOnce) {
        Run r;
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
        WCSP* w = static_cast<WCSP*>(solver->getWCSP());
        // A binary not made yet holds its place among the constraints as a null entry, which is
        // what is counted.
        auto waiting = [w] {
            int k = 0;
            for (unsigned i = 0; i < w->numberOfConstraints(); i++)
                k += (w->getCtr(i) == nullptr);
            return k;
        };
        srand48(1);
        // The posting makes them at once while it traces disconnections.
        testing::internal::CaptureStdout();
        Corvane::verbose = atOnce ? 3 : 2;
        bool posted = false;
        try {
            cvntest::post(w, n);
            posted = true;
        } catch (const Contradiction&) {
        }
        // Posting output is thrown away, since the two variants post at verbosity 3 and 2 and
        // cannot be expected to print the same; the search runs at 2 in both.
        testing::internal::GetCapturedStdout();
        r.waitingAfterPosting = waiting();
        testing::internal::CaptureStdout();
        Corvane::verbose = 2;
        try {
            if (posted)
                solver->solve();
        } catch (const Contradiction&) {
        }
        Corvane::verbose = -1;
        r.traced.trace = std::regex_replace(cvntest::maskTimes(testing::internal::GetCapturedStdout()), std::regex("0x[0-9a-f]+"), "P");
        r.traced.nodes = solver->getNbNodes();
        r.traced.backtracks = solver->getNbBacktracks();
        std::vector<Value> solution;
        r.traced.optimum = solver->getSolution(solution);
        r.waitingAfterSearch = waiting();
        for (unsigned i = 0; i < w->numberOfVariables(); i++)
            r.weightedDegrees.push_back(w->getVar(i)->getWeightedDegree());
        // Made now, a waiting binary shows the weight it would have had.
        w->makeWaitingBinaries();
        for (Constraint* c : cvntest::allCostFunctions(w))
            r.traced.weights.push_back(c->getConflictWeight());
        return r;
    };
    int waited = 0, madeBySearch = 0;
    for (const auto& setting : settings)
        for (int lc = 0; lc <= 4; lc++)
            for (unsigned seed = 1; seed <= 5; seed++) {
                SCOPED_TRACE(std::string(setting.first) + " LcLevel " + std::to_string(lc) + " seed " + std::to_string(seed));
                cvntest::Network n = sparseTernaryNetwork(10 * lc + seed, ub);
                auto options = [&] {
                    quietOptions();
                    Corvane::LcLevel = lc;
                    setting.second();
                    // The preprocessing setter calls cvninit, which resets LcLevel, so the level
                    // is set again after it.
                    Corvane::LcLevel = lc;
                };
                options();
                Run late = run(n, false);
                options();
                Run early = run(n, true);
                EXPECT_EQ(early.waitingAfterPosting, 0);
                EXPECT_EQ(late.traced.trace, early.traced.trace);
                EXPECT_EQ(late.traced.nodes, early.traced.nodes);
                EXPECT_EQ(late.traced.backtracks, early.traced.backtracks);
                EXPECT_EQ(late.traced.optimum, early.traced.optimum);
                EXPECT_EQ(late.traced.weights, early.traced.weights);
                EXPECT_EQ(late.weightedDegrees, early.weightedDegrees);
                Cost optimum = cvntest::bruteForceOptimum(n, ub);
                EXPECT_EQ(late.traced.optimum, (optimum < ub) ? optimum : MAX_COST);
                waited += late.waitingAfterPosting;
                // Null entries that the search filled: with 30 waiting after posting and 18 after
                // the search, 12 were made.
                madeBySearch += late.waitingAfterPosting - late.waitingAfterSearch;
            }
    // Binaries waited, and the searches made a good share of them.
    EXPECT_GT(waited, 1000);
    // Over all runs more than a quarter of the waiting binaries must be made during the search and
    // some must still wait at its end, so that both outcomes take part in the comparison.
    EXPECT_GT(madeBySearch, waited / 4);
    EXPECT_LT(madeBySearch, waited);
}

} // namespace
