// The bridge from the solver to the local search, in process: what it
// installs against the network's own costs, what it leaves out, the state it
// leaves behind, and the random generator of the exact search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"
#include "localsearch/cvnkarvialgo.h"
#include "search/cvnsolver.h"
#include "search_problems.h"

namespace {

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
    void TearDown() override
    {
        solver.reset();
        cvninit();
    }
    // Propagation can throw Contradiction. The caller then gets no pointer and the level stays at
    // -1, although the fixture already holds the new solver. A normal return leaves the level at
    // 0, the one at which the tests read "New solution: " lines. The returned pointer is for use
    // until the next build, which destroys the solver it came from.
    WCSP* build(const cvntest::Network& n, Cost ub)
    {
        Corvane::verbose = -1;
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
        WCSP* w = static_cast<WCSP*>(solver->getWCSP());
        cvntest::post(w, n);
        w->propagate();
        Corvane::verbose = 0;
        return w;
    }
    // One value per variable, in index order. The tests hand this vector to narycsp, which also
    // writes the solution it finds back into it.
    std::vector<Value> supports(WCSP* w)
    {
        std::vector<Value> s(w->numberOfVariables());
        for (size_t i = 0; i < s.size(); i++)
            s[i] = w->getSupport((int)i);
        return s;
    }
    // The bridge's result with its standard output.
    Cost run(WCSP* w, const std::string& command, std::vector<Value>& solution, std::string& out)
    {
        // The capture spans the whole try block and is read after it, so the output survives a
        // Contradiction. Other exceptions pass through to the test.
        CaptureStdout capture;
        Cost c = MAX_COST;
        try {
            c = solver->narycsp(command, solution);
        } catch (const Contradiction&) {
            // The closing propagation under an installed bound equal to the
            // lower bound: the search driver takes it as the optimum.
            c = w->getUb();
        }
        out = capture.text();
        return c;
    }
    std::vector<int> domainSizes(WCSP* w)
    {
        std::vector<int> d;
        for (unsigned i = 0; i < w->numberOfVariables(); i++)
            d.push_back((int)w->getDomainSize(i));
        return d;
    }
    std::unique_ptr<WeightedCSPSolver> solver;
};

// The prefix is 14 characters long, and stoll stops at the first character that is no digit: "New
// solution: 12 (0 backtracks" gives 12. Costs come back in the order of printing.
std::vector<Cost> solutionCosts(const std::string& out)
{
    std::vector<Cost> costs;
    for (const std::string& line : cvntest::lines(out))
        if (line.rfind("New solution: ", 0) == 0)
            costs.push_back(std::stoll(line.substr(14)));
    return costs;
}

// The bound is exclusive: an assignment that costs exactly ub does not count, and MAX_COST means
// that none lies below it. Every assignment is visited, so the networks have to stay small.
Cost bruteForce(const cvntest::Network& n, Cost ub)
{
    Cost best = MAX_COST;
    cvntest::forEachAssignment(n.domains, [&](const std::vector<Value>& a) {
        Cost c = n.cost(a);
        if (c < ub)
            best = std::min(best, c);
    });
    return best;
}

} // namespace


TEST_F(Bridge, InstalledCostIsTheLowerBoundPlusTheEvaluation)
{
    int checked = 0;
    for (unsigned seed = 0; seed < 30; seed++) {
        cvntest::Network n = cvntest::randomNetwork(seed, 6, { 1, 2, 2, 3, 4, 2 }, 9, 500);
        WCSP* w = build(n, 500);
        // Taken before the run, because the closing propagation may raise the lower bound while
        // the evaluation printed by the walk is relative to this one.
        Cost lb = w->getLb();
        int depth = w->getStore()->getDepth();
        std::vector<Value> solution = supports(w);
        std::string out;
        Cost best = run(w, "0 1 1 idwa 300 cv v 0 200 1 0 1", solution, out);
        EXPECT_EQ(w->getStore()->getDepth(), depth);
        std::vector<Cost> costs = solutionCosts(out);
        // No printed solution has to go with a result of MAX_COST. Such a seed has nothing further
        // to compare.
        if (costs.empty()) {
            EXPECT_EQ(best, MAX_COST);
            continue;
        }
        ASSERT_EQ(costs.size(), 1u);
        EXPECT_EQ(best, costs[0]);
        EXPECT_EQ(n.cost(solution), best) << "seed " << seed;
        // The walk may stop above the optimum, so only a cost below it would be wrong.
        EXPECT_GE(best, bruteForce(n, 500));
        EXPECT_EQ(w->getUb(), best);
        // The last best-value line of the trial is the installed evaluation.
        size_t at = out.rfind(" meilleure valeur ");
        // The marker is 18 characters long, blanks included, and the number follows it. With a
        // lower bound of 12, a last evaluation of 5 has to give an installed cost of 17.
        if (at != std::string::npos) {
            EXPECT_EQ(lb + std::stoll(out.substr(at + 18)), best) << "seed " << seed << "\n" << out;
            checked++;
        }
    }
    // Seeds without a solution or a trace line skip the comparison, so this count keeps the test
    // from passing with next to nothing checked.
    EXPECT_GT(checked, 5);
}

TEST_F(Bridge, NothingBelowTheBoundInstallsNothing)
{
    int checked = 0;
    for (unsigned seed = 0; seed < 20; seed++) {
        cvntest::Network n = cvntest::randomNetwork(seed, 6, { 1, 2, 2, 3, 4, 2 }, 9, 0);
        Cost optimum = bruteForce(n, MAX_COST);
        WCSP* w;
        try {
            // With the optimum itself as the exclusive bound, no assignment is acceptable, and
            // every walk must end without a solution.
            w = build(n, optimum);
        } catch (const Contradiction&) {
            continue; // propagation alone proves the bound optimal
        }
        std::vector<int> before = domainSizes(w);
        int depth = w->getStore()->getDepth();
        std::vector<Value> solution = supports(w), given = solution;
        std::string out;
        EXPECT_EQ(run(w, "0 1 3 idwa 1000 cv v 0 200 1 0 0", solution, out), MAX_COST);
        // The level is 0 here, as in the tests that read solution lines, so the empty output shows
        // that no solution was announced, not that printing was off.
        EXPECT_EQ(out, "");
        EXPECT_EQ(solution, given);
        EXPECT_EQ(w->getStore()->getDepth(), depth);
        EXPECT_EQ(domainSizes(w), before);
        EXPECT_EQ(w->getUb(), optimum);
        checked++;
    }
    EXPECT_GT(checked, 3);
}

TEST_F(Bridge, ALeftOutTableCanRefuseASolutionSilently)
{
    // The unary costs favour all zeros, which the 4-ary table forbids.
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2 };
    for (int i = 0; i < 4; i++)
        n.functions.push_back({ { i }, { 0, 5 }, 0, {} });
    cvntest::CostFunctionSpec forbid;
    forbid.scope = { 0, 1, 2, 3 };
    // Under the bound of 100 used below, all zeros costs 0 + 100, which is not below 100, so the
    // full problem refuses it. The cheapest accepted assignment sets one variable to 1 and costs
    // 5.
    forbid.tuples[{ 0, 0, 0, 0 }] = 100;
    n.functions.push_back(forbid);
    // With n-ary preprocessing off every posted cost function is left out.
    cvntest::Network pair;
    pair.domains = { 2, 2 };
    for (int i = 0; i < 2; i++)
        pair.functions.push_back({ { i }, { 0, 5 }, 0, {} });
    // The same trap with two variables: (0, 0) costs 100 and is refused, while (0, 1) and (1, 0)
    // cost 5.
    pair.functions.push_back({ { 0, 1 }, { 100, 0, 0, 0 }, 0, {} });
    struct Case {
        const cvntest::Network* network;
        int preprocessNary;
        Cost installed;
    };
    // A value of 3 leaves the 4-ary table out: the walk settles on all zeros, the solver refuses
    // it and MAX_COST comes back. A value of 10 lets the walk see the table and find 5. The
    // settings go in after cvninit, which would reset them, and before build, which propagates
    // under them.
    for (Case k : { Case { &n, 3, MAX_COST }, Case { &n, 10, 5 }, Case { &pair, 0, MAX_COST }, Case { &pair, 10, 5 } }) {
        cvninit();
        Corvane::verbose = -1;
        Corvane::preprocessNary = k.preprocessNary;
        // Node consistency only: no unary cost moves into the tables.
        Corvane::LcLevel = 0;
        WCSP* w = build(*k.network, 100);
        std::vector<Value> solution = supports(w);
        std::string out;
        EXPECT_EQ(run(w, "0 1 3 idwa 1000 cv v 0 200 1 0 0", solution, out), k.installed) << k.preprocessNary << out;
        EXPECT_EQ(w->getStore()->getDepth(), 0);
    }
}

TEST_F(Bridge, HugeCostsAndTablesDoNotOverflow)
{
    // Thirty tables of costs near the bound: their sum exceeds 64 bits.
    cvntest::Network n;
    n.domains = { 2, 2, 2 };
    // Each of the three pairs gets ten tables. All zeros costs 0 and all ones 30 * 3 = 90, but one
    // differing variable pays 4e17 in twenty tables, 8e18 in all. The sum of the thirty maxima is
    // 1.2e19, above the 64-bit signed limit of about 9.2e18.
    for (int i = 0; i < 30; i++)
        n.functions.push_back({ { i % 3, (i + 1) % 3 }, { 0, 400000000000000000LL, 400000000000000000LL, 3 }, 0, {} });
    WCSP* w = build(n, MAX_COST);
    std::vector<Value> solution = supports(w);
    std::string out;
    Cost best = run(w, "0 1 3 random 200 x v 0 200 1 0 0", solution, out);
    // Finding nothing is accepted; a reported cost has to be the real cost of the returned values.
    if (best != MAX_COST) {
        EXPECT_EQ(n.cost(solution), best);
    }

    // A table of more than 2^24 tuples is left out.
    cvntest::Network big;
    // 70^4 is 24,010,000 tuples, against 16,777,216 for 2^24.
    big.domains = { 70, 70, 70, 70 };
    cvntest::CostFunctionSpec f;
    f.scope = { 0, 1, 2, 3 };
    // No tuple is listed, so the table adds 1 to every assignment. With the unary cost of 2, each
    // assignment costs 3, and the result is right only if the table left out of the walk still
    // counts in the installed cost.
    f.defaultCost = 1;
    big.functions.push_back(f);
    big.functions.push_back({ { 0 }, std::vector<Cost>(70, 2), 0, {} });
    w = build(big, 1000);
    solution = supports(w);
    best = run(w, "0 1 1 idwa 10 cv v 0 200 1 0 0", solution, out);
    EXPECT_EQ(best, big.cost(solution));
}

TEST_F(Bridge, TheExactSearchKeepsItsRandomGenerator)
{
    cvntest::Network n = cvntest::randomNetwork(9, 6, { 1, 2, 2, 3, 2 }, 9, 0);
    WCSP* w = build(n, MAX_COST);
    srand48(42);
    // The lrand48 state is global to the process. The first draw after seeding is noted, the seed
    // is set again, and the draw after the run must be that same number, which fails if the walk
    // leaves the sequence advanced or reseeded.
    long expected = lrand48();
    srand48(42);
    std::vector<Value> solution = supports(w);
    std::string out;
    run(w, "0 1 3 idwa 300 cv v 0 200 1 0 0", solution, out);
    EXPECT_EQ(lrand48(), expected);
}

TEST_F(Bridge, RestartsAfterEverySolutionInstallEachSolution)
{
    cvntest::Network n = cvntest::randomNetwork(12, 7, { 1, 2, 2, 3, 2, 2 }, 9, 0);
    WCSP* w = build(n, MAX_COST);
    Corvane::restart = 0;
    std::vector<Value> solution = supports(w);
    std::string out;
    Cost best = run(w, "0 1 3 random 30 x v 0 200 1 0 0", solution, out);
    ASSERT_NE(best, MAX_COST);
    EXPECT_EQ(n.cost(solution), best);
    EXPECT_EQ(w->getStore()->getDepth(), 0);
    std::vector<Cost> costs = solutionCosts(out);
    ASSERT_FALSE(costs.empty());
    // Several solutions may be installed in one run; the returned cost is that of the last one
    // printed.
    EXPECT_EQ(costs.back(), best);
}

TEST_F(Bridge, VerboseDumpAndNoVariableLeft)
{
    cvntest::Network n = cvntest::randomNetwork(3, 4, { 1, 2 }, 9, 0);
    WCSP* w = build(n, MAX_COST);
    Corvane::verbose = 1;
    std::vector<Value> solution = supports(w);
    std::string out;
    // The extra blanks must not produce empty arguments: twelve words and the three fixed ones
    // make the 15 announced.
    run(w, "  0 1 3   idwa 10 cv v 0 200 1 0 0 ", solution, out);
    std::string expected = "---------------------------\nnumber of arguments for narycsp: 15\n---------------------------\n"
                           "arg #0 --> bin/Linux/narycsp\narg #1 --> /dev/stdout\narg #2 --> /dev/stdin\n";
    const char* words[] = { "0", "1", "3", "idwa", "10", "cv", "v", "0", "200", "1", "0", "0" };
    for (int i = 0; i < 12; i++)
        expected += "arg #" + std::to_string(i + 3) + " --> " + words[i] + "\n";
    // Only the beginning is compared, since the run may print more after the argument list.
    EXPECT_EQ(out.substr(0, expected.size()), expected);

    // Every variable assigned: no trial can draw a variable.
    Corvane::verbose = -1;
    cvntest::Network single;
    single.domains = { 1, 1 };
    single.functions.push_back({ { 0, 1 }, { 4 }, 0, {} });
    w = build(single, MAX_COST);
    solution = supports(w);
    // The single assignment costs 4 and is below the bound, yet the result is MAX_COST, because
    // the bridge installs only what a trial finds.
    EXPECT_EQ(run(w, "0 1 3 idwa 10 x v 0 200 1 0 0", solution, out), MAX_COST);
}

TEST_F(Bridge, AnInterruptionLeavesTheWalkAndReleasesEverything)
{
    cvntest::Network n = cvntest::randomNetwork(5, 6, { 1, 2, 2, 3, 2 }, 9, 0);
    WCSP* w = build(n, MAX_COST);
    int depth = w->getStore()->getDepth();
    std::vector<Value> solution = supports(w);
    // Raised before the call, so the walk is stopped when it first looks at the flag. Its two
    // billion moves would otherwise keep the test running.
    Corvane::interrupted = true;
    {
        CaptureStdout capture;
        EXPECT_THROW(solver->narycsp("0 1 3 random 2000000000 x v 0 200 1 0 0", solution), TimeOut);
    }
    // The flag is global and is lowered at once, so that it cannot stop a later search.
    Corvane::interrupted = false;
    EXPECT_EQ(w->getStore()->getDepth(), depth);
    // Both globals must be null again although the walk was left by an exception; a pointer kept
    // here would outlast the run it served.
    EXPECT_EQ(Statistiques, nullptr);
    EXPECT_EQ(karvi_poll, nullptr);
}
