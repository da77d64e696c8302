// The branching variable at every node of random searches, compared with a
// walk over the variables still to decide written here from the
// heuristic's rule: smallest domain over (weighted) degree, scores within a
// relative 0.000001 of the running best tied, a tie to the larger largest
// unary cost, then to the earlier variable in DAC order, or, randomised, one
// of the tied variables drawn with lrand48.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "search/cvnsolver.h"
#include "tests/arith_network.h"
#include "tests/cvntablenetwork.h"
#include "tests/search_problems.h"

using namespace cvntest;

namespace {

struct ChoiceCase {
    const char* name;
    int weightedDegree;
    bool lastConflict;
    bool tightness; // weighted tightness: median unary cost in the denominator
    int decisionVars; // 0: every variable
    bool wideWeights; // conflict weights near a million: scores close but not equal
    bool preprocessing;
    bool intervals = false; // interval variables under arithmetic cost functions
    int branching = 0; // 0: x = a or not; 1: each value in turn; 2: halves of the domain
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

uint64_t randomState()
{
    unsigned short probe[3] = { 0, 0, 0 };
    unsigned short* old = seed48(probe);
    unsigned short state[3] = { old[0], old[1], old[2] };
    seed48(state);
    return ((uint64_t)state[2] << 32) | ((uint64_t)state[1] << 16) | state[0];
}

void setRandomState(uint64_t x)
{
    unsigned short state[3] = { (unsigned short)x, (unsigned short)(x >> 16), (unsigned short)(x >> 32) };
    seed48(state);
}

// The last number lrand48 returned: the upper 31 bits of its state.
long lastRandomDraw() { return (long)(randomState() >> 17); }

struct ReferenceChoice {
    int forced = -1; // the last-conflict variable
    std::vector<int> tied; // the best first, then the ties in DAC order
    bool closeScores = false; // distinct scores within the tolerance band
};

// Checks the variable of the first decision of every choice point, taken
// in the state in which it was chosen, and there the choice of the list
// forms of the heuristic with and without last conflict, randomised or not.
class ReplaySolver : public Solver {
public:
    ChoiceCase options;
    std::vector<int> byDac;
    int previousDepth = -2;
    int checked = 0;
    int draws = 0;
    int closeNodes = 0;
    bool weightsWidened = false;

    ReplaySolver(const ChoiceCase& c)
        : Solver(16, MAX_COST)
        , options(c)
    {
    }

    void assign(int v, Value value, bool reverse = false) override
    {
        check(v);
        Solver::assign(v, value, reverse);
    }
    void remove(int v, Value value, bool reverse = false) override
    {
        check(v);
        Solver::remove(v, value, reverse);
    }
    void increase(int v, Value value, bool reverse = false) override
    {
        check(v);
        Solver::increase(v, value, reverse);
    }
    void decrease(int v, Value value, bool reverse = false) override
    {
        check(v);
        Solver::decrease(v, value, reverse);
    }

private:
    WCSP* problem() { return static_cast<WCSP*>(getWCSP()); }

    double score(int v)
    {
        int64_t degree;
        if (options.weightedDegree) {
            degree = weightedDegreeByLinks(problem()->getVar(v));
            if (options.tightness && problem()->enumerated(v)) {
                std::vector<ValueCost> values(problem()->getDomainSize(v));
                problem()->getEnumDomainAndCost(v, values.data());
                std::vector<Cost> costs;
                for (const ValueCost& vc : values)
                    costs.push_back(vc.cost);
                std::sort(costs.begin(), costs.end());
                degree += costs[costs.size() / 2];
            }
        } else {
            degree = problem()->getDegree(v);
        }
        double denominator = (double)(degree + 1);
        if (denominator <= 0)
            denominator = 1;
        return (double)problem()->getDomainSize(v) / denominator;
    }

    ReferenceChoice reference(bool lastConflict)
    {
        ReferenceChoice r;
        if (lastConflict && lastConflictVar != -1 && problem()->unassigned(lastConflictVar)) {
            r.forced = lastConflictVar;
            return r;
        }
        int best = -1;
        double bestScore = 2147483646.0;
        Cost bestMaxCost = 0;
        std::vector<double> scores;
        for (int v : byDac) {
            if (problem()->assigned(v) || (options.decisionVars > 0 && v >= options.decisionVars))
                continue;
            double s = score(v);
            Cost m = problem()->getMaxUnaryCost(v);
            scores.push_back(s);
            double eps = 0.000001 * bestScore;
            bool inWindow = s >= bestScore - eps && s < bestScore + eps;
            if (best < 0 || s < bestScore - eps || (inWindow && m > bestMaxCost)) {
                best = v;
                bestScore = s;
                bestMaxCost = m;
                r.tied.assign(1, v);
            } else if (inWindow && m == bestMaxCost) {
                r.tied.push_back(v);
            }
        }
        std::sort(scores.begin(), scores.end());
        auto next = std::upper_bound(scores.begin(), scores.end(), scores.front());
        r.closeScores = next != scores.end() && *next <= scores.front() * 1.000003;
        return r;
    }

    // Conflict weights near a million make the scores of equal domains
    // differ by less than the tolerance.
    void widenWeights()
    {
        std::mt19937 rng(7);
        for (Constraint* c : allCostFunctions(problem()))
            c->setConflictWeight(1000000 + rng() % 4);
        weightsWidened = true;
    }

    void check(int chosen)
    {
        int depth = store->getDepth();
        bool firstBranch = previousDepth == -2 || depth == previousDepth + 1;
        previousDepth = depth;
        if (!firstBranch)
            return;
        if (options.wideWeights && !weightsWidened) {
            widenWeights();
            return;
        }
        if (byDac.empty()) {
            byDac.resize(problem()->numberOfVariables());
            for (unsigned int v = 0; v < byDac.size(); v++)
                byDac[problem()->getDACOrder(v)] = v;
        }
        checked++;
        ReferenceChoice r = reference(options.lastConflict);
        ASSERT_EQ(chosen, r.forced >= 0 ? r.forced : r.tied.at(0)) << "node " << getNbNodes();
        for (bool lastConflict : { false, true }) {
            r = reference(lastConflict);
            closeNodes += !lastConflict && r.closeScores;
            int expected = r.forced >= 0 ? r.forced : r.tied.at(0);
            ASSERT_EQ(listForm(lastConflict, false), expected) << "node " << getNbNodes();
            uint64_t before = randomState();
            int drawn = listForm(lastConflict, true);
            if (r.forced < 0 && r.tied.size() > 1) {
                expected = r.tied[lastRandomDraw() % (long)r.tied.size()];
                draws++;
            } else if (!options.tightness) {
                EXPECT_EQ(randomState(), before) << "a single candidate needs no draw";
            }
            setRandomState(before);
            ASSERT_EQ(drawn, expected) << "node " << getNbNodes() << ", " << r.tied.size() << " tied";
        }
    }

    int listForm(bool lastConflict, bool randomized)
    {
        if (options.weightedDegree) {
            if (lastConflict)
                return randomized ? getVarMinDomainDivMaxWeightedDegreeLastConflictRandomized()
                                  : getVarMinDomainDivMaxWeightedDegreeLastConflict();
            return randomized ? getVarMinDomainDivMaxWeightedDegreeRandomized() : getVarMinDomainDivMaxWeightedDegree();
        }
        if (lastConflict)
            return randomized ? getVarMinDomainDivMaxDegreeLastConflictRandomized() : getVarMinDomainDivMaxDegreeLastConflict();
        return randomized ? getVarMinDomainDivMaxDegreeRandomized() : getVarMinDomainDivMaxDegree();
    }
};

// Random arithmetic problems with a solution, side by side, their domains
// widened so that bound changes move the scores.
void postIntervalProblem(WCSP* wcsp, unsigned seed)
{
    std::mt19937 rng(seed);
    int offset = 0;
    std::vector<arith::Function> functions;
    for (int part = 0; part < 8; part++) {
        arith::Problem p = arith::randomProblem(rng, 0, 5);
        if (arith::bruteForce(p) >= arith::FORBIDDEN)
            continue;
        for (size_t i = 0; i < p.domains.size(); i++)
            wcsp->makeIntervalVariable("x" + std::to_string(offset + i), p.inf(i), p.sup(i) + 8);
        for (arith::Function f : p.arithmetic) {
            f.x += offset;
            f.y += offset;
            functions.push_back(f);
        }
        offset += (int)p.domains.size();
    }
    for (const arith::Function& f : functions)
        postArithmetic(wcsp, f);
    wcsp->sortConstraints();
}

class VariableChoice : public ::testing::TestWithParam<ChoiceCase> {
protected:
    void TearDown() override { cvninit(); }
};

TEST_P(VariableChoice, EveryNodeBranchesOnTheHeuristicsVariable)
{
    const ChoiceCase& c = GetParam();
    int checked = 0, draws = 0, closeNodes = 0;
    for (unsigned seed = 1; seed <= 8; seed++) {
        cvninit();
        Corvane::verbose = -1;
        if (!c.preprocessing)
            noPreprocessing();
        Corvane::weightedDegree = c.weightedDegree;
        Corvane::lastConflict = c.lastConflict;
        Corvane::weightedTightness = c.tightness;
        Corvane::nbDecisionVars = c.decisionVars;
        Corvane::binaryBranching = c.branching != 1;
        Corvane::dichotomicBranching = (c.branching == 2) ? 1 : 0;
        Corvane::dichotomicBranchingSize = 2;
        srand48(seed);
        ReplaySolver solver(c);
        if (c.intervals) {
            postIntervalProblem(static_cast<WCSP*>(solver.getWCSP()), seed);
        } else {
            std::vector<int> arities(70, 2);
            arities.insert(arities.end(), { 3, 3, 3, 3, 4, 5, 1, 1, 1, 1, 1, 1, 1, 1 });
            post(solver.getWCSP(), randomNetwork(seed, 40, arities, 9, 60));
        }
        solver.getWCSP()->histogram();
        try {
            solver.solve();
        } catch (const Contradiction&) {
        }
        if (::testing::Test::HasFatalFailure())
            return;
        checked += solver.checked;
        draws += solver.draws;
        closeNodes += solver.closeNodes;
    }
    EXPECT_GT(checked, 40);
    EXPECT_GT(draws, 2);
    if (c.wideWeights) {
        EXPECT_GT(closeNodes, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Heuristics, VariableChoice,
    ::testing::Values(ChoiceCase { "degree", 0, false, false, 0, false, false },
        ChoiceCase { "degree_last_conflict", 0, true, false, 0, false, true },
        ChoiceCase { "weighted", 10000, false, false, 0, false, false },
        ChoiceCase { "weighted_last_conflict", 10000, true, false, 0, false, true },
        ChoiceCase { "weighted_tightness", 10000, true, true, 0, false, false },
        ChoiceCase { "degree_decision_variables", 0, false, false, 11, false, false },
        ChoiceCase { "weighted_decision_variables", 10000, true, false, 11, false, false },
        ChoiceCase { "close_scores", 10000, false, false, 0, true, false },
        ChoiceCase { "close_scores_last_conflict", 10000, true, false, 0, true, false },
        ChoiceCase { "intervals_degree", 0, false, false, 0, false, false, true },
        ChoiceCase { "intervals_weighted_last_conflict", 10000, true, false, 0, false, false, true },
        ChoiceCase { "value_by_value", 10000, true, false, 0, false, false, false, 1 },
        ChoiceCase { "domain_halves", 10000, true, false, 0, false, false, false, 2 },
        ChoiceCase { "intervals_domain_halves", 0, false, false, 0, false, false, true, 2 }),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A host may grow the problem between two searches: the assignments and
// links of the new variable reach the list and the tree of the last search.
// The new tables cost nothing with v12 = 0, so no solution beats the bound
// the first search left.
TEST(VariableChoiceTree, ProblemGrownAfterASearch)
{
    cvninit();
    Corvane::verbose = -1;
    noPreprocessing();
    Network n = randomNetwork(3, 12, std::vector<int>(24, 2), 9, 0);
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    WeightedCSP* wcsp = solver->getWCSP();
    post(wcsp, n);
    ASSERT_TRUE(solver->solve());
    ASSERT_GT(solver->getNbNodes(), 0);
    std::vector<Value> solution;
    Cost optimum = solver->getSolution(solution);
    EXPECT_EQ(optimum, bruteForceOptimum(n));

    wcsp->makeEnumeratedVariable("v12", 0, 1);
    n.domains.push_back(2);
    for (int other : { 0, 3 }) {
        CostFunctionSpec f;
        f.scope = { 12, other };
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < n.domains[other]; b++)
                f.table.push_back(a * (1 + b));
        wcsp->postBinaryConstraint(12, other, f.table);
        n.functions.push_back(f);
    }
    wcsp->sortConstraints();
    bool found = true;
    try {
        found = solver->solve();
    } catch (const Contradiction&) {
        found = false;
    }
    EXPECT_FALSE(found);
    EXPECT_EQ(bruteForceOptimum(n), optimum);
    cvninit();
}

} // namespace
