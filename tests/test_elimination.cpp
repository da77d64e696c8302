/*
 * Checks that taking variables out of a network keeps its optimum and that their values can be
 * rebuilt afterwards. The fixture's helpers post each cost function twice, in the solver's network
 * and in a plain description that exhaustive enumeration can evaluate. Random networks are
 * compared with that enumeration, while small hand-made ones call a single elimination or merge
 * step and compare the tables, counters and traces it leaves. Settings are static, so a test sets
 * them after building or resetting its network and before the step they govern.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "costfunctions/cvnbinconstr.h"
#include "elimination_fixture.h"

namespace {

// The aliases share one fixture and only give the tests separate suite names.
typedef EliminationNetwork SearchElimination;
typedef EliminationNetwork Restoration;

typedef EliminationNetwork GenericElimination;

// Collects the indices of the variables that have an elimination record. Only the first
// eliminatedCount entries are in use.
std::set<int> eliminated(WCSP* wcsp)
{
    std::set<int> r;
    for (int i = 0; i < wcsp->eliminatedCount; i++)
        r.insert(wcsp->eliminationRecords[i].x->wcspIndex);
    return r;
}

// After generic elimination, every assignment of the variables that stay
// costs in the reduced problem what its best completion by the eliminated
// ones costs in the original problem, and the rebuilt values reach it.
TEST_F(GenericElimination, BestCompletionIsWhatTheReducedProblemCosts)
{
    // Both totals are checked at the end, so that the test cannot pass by having had nothing to
    // compare.
    int checkedAssignments = 0;
    size_t eliminatedVariables = 0;
    for (int degree = 1; degree <= 3; degree++)
        for (unsigned seed = 1; seed <= 12; seed++) {
            reset();
            // Elimination during search and dead-end elimination are off. The latter removes
            // values that are dominated but allowed, and an assignment using one would then cost
            // the upper bound instead of its true cost.
            Corvane::elimDegree = -1;
            Corvane::elimDegree_preprocessing = degree;
            Corvane::DEE = 0;
            // The fourth field of the shape runs through 0, 1 and 2 with the seed. Multiplying by
            // 31 gives each pair of seed and degree its own generator seed.
            generate({ 7, 3, 0.3, (int)seed % 3, 6, 0.1 }, seed * 31 + degree);
            try {
                problem->preprocessing();
            } catch (const Contradiction&) {
                // A contradiction is acceptable only if no assignment at all costs less than the
                // upper bound.
                EXPECT_GE(cvntest::bruteForceOptimum(plain, ub), ub) << seed;
                continue;
            }
            // variables without cost functions are assigned without a record
            std::set<int> gone = eliminated(wcsp);
            eliminatedVariables += gone.size();
            // The variables to enumerate: neither eliminated nor already assigned by
            // preprocessing.
            std::vector<int> stay;
            for (int i = 0; i < (int)plain.domains.size(); i++)
                if (!gone.count(i) && problem->unassigned(i))
                    stay.push_back(i);
            // -1 leaves a variable free, so the enumeration takes the best over its values.
            // Variables that are gone keep it, which gives their best completion.
            std::vector<Value> fixed(plain.domains.size(), -1);
            for (int i : stay)
                fixed[i] = 0;
            for (;;) {
                Cost expected = cvntest::bruteForceOptimum(plain, ub, fixed);
                // Each assignment is tried in a level of its own, undone below whether or not it
                // led to a contradiction.
                store->store();
                // Stays at the upper bound if assigning or propagating fails, which is also what
                // the enumeration returns for a forbidden assignment.
                Cost reduced = ub;
                std::vector<Value> rebuilt;
                try {
                    for (int i : stay)
                        problem->assign(i, fixed[i]);
                    problem->propagate();
                    // Once the remaining variables are assigned and propagation is done, the whole
                    // cost has reached the lower bound.
                    reduced = problem->getLb();
                    // Has to run before the level is undone, because the eliminated variables get
                    // their values from the current ones of their neighbours.
                    problem->restoreSolution();
                    rebuilt = values();
                } catch (const Contradiction&) {
                    // Propagation stopped halfway, so the problem is told before its state is
                    // restored.
                    problem->whenContradiction();
                }
                store->restore();
                ASSERT_EQ(reduced, expected) << "degree " << degree << " seed " << seed;
                if (reduced < ub) {
                    EXPECT_EQ(plain.cost(rebuilt, ub), expected) << "degree " << degree << " seed " << seed;
                }
                checkedAssignments++;
                // Counts like an odometer whose first digit moves fastest: with two variables of 3
                // values, (2, 0) is followed by (0, 1). When each digit has wrapped around, the
                // enumeration is over. With no variable left, the loop runs once.
                size_t k = 0;
                for (; k < stay.size(); k++) {
                    if (++fixed[stay[k]] < plain.domains[stay[k]])
                        break;
                    fixed[stay[k]] = 0;
                }
                if (k == stay.size())
                    break;
            }
        }
    EXPECT_GT(checkedAssignments, 100);
    EXPECT_GT(eliminatedVariables, 20u);
}


TEST_F(GenericElimination, VariableWithoutCostFunctionsTakesItsSupport)
{
    make(100);
    int x = variable(3);
    unary(x, { 4, 0, 2 });
    problem->sortConstraints();
    problem->propagate();
    Corvane::verbose = 1;
    // Called directly rather than through the queue. With no table to combine, the variable takes
    // value 1, the one of zero cost.
    std::string out = captured([&] { wcsp->variableElimination(var(x)); });
    Corvane::verbose = -1;
    EXPECT_EQ(out, "\nGeneric variable elimination of x0    degree: 0 true degree: 0\n");
    EXPECT_TRUE(problem->assigned(x));
    EXPECT_EQ(problem->getValue(x), 1);
    EXPECT_EQ(wcsp->maxEliminationDegree, 0);
}

TEST_F(GenericElimination, OneBinaryEndsAsUnaryCostsOfTheNeighbour)
{
    make(100);
    int x = variable(2), y = variable(3);
    unary(x, { 0, 1 });
    binary(x, y, { 5, 0, 2, 0, 7, 3 });
    problem->sortConstraints();
    // Without local consistency the costs stay where the elimination puts them, so they can be
    // compared with literal numbers.
    Corvane::LcLevel = 0;
    Corvane::verbose = 1;
    std::string out = captured([&] { wcsp->variableElimination(var(x)); });
    Corvane::verbose = -1;
    EXPECT_NE(out.find("Generic variable elimination of x0    degree: 1 true degree: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nProjection of var 0 in ctr: "), std::string::npos) << out;
    // The variable's table is disconnected, and a single neighbour needs no new table: the
    // projection goes into its unary costs.
    EXPECT_EQ(problem->numberOfConnectedConstraints(), 0u) << "only the disconnected record is new";
    EXPECT_EQ(problem->getDegree(y), 0);
    // min over x of unary + table, per value of y: min(5, 1), min(0, 8), min(2, 4)
    Cost expected[] = { 1, 0, 2 };
    for (Value b = 0; b < 3; b++)
        EXPECT_EQ(var(y)->getCost(b), expected[b]) << b;
    EXPECT_TRUE(problem->assigned(x));
}

// A binary inside a ternary table adds into it; two binaries make a
// ternary table, whose projection leaves a binary on the neighbours.
TEST_F(GenericElimination, SumsOfTheCostFunctionsOfTheVariable)
{
    // In the first round the scope (x, y) lies inside (x, y, z). In the second, two tables share
    // only x, and their sum needs a ternary table of its own.
    for (bool included : { true, false }) {
        make(100);
        int x = variable(2), y = variable(2), z = variable(2);
        binary(x, y, { 0, 3, 1, 0 });
        if (included)
            ternary(x, y, z, { 0, 1, 2, 3, 4, 5, 6, 0 });
        else
            binary(x, z, { 2, 0, 0, 4 });
        problem->sortConstraints();
        Corvane::LcLevel = 0;
        Corvane::verbose = 1;
        std::string out = captured([&] { wcsp->variableElimination(var(x)); });
        Corvane::verbose = -1;
        EXPECT_EQ(out.find("Scopes Included.  Has result: ") != std::string::npos, included) << out;
        EXPECT_NE(out.find("Sum of constraints: "), std::string::npos) << out;
        EXPECT_TRUE(problem->assigned(x));
        BinaryConstraint* yz = var(y)->getConstr(var(z));
        ASSERT_NE(yz, nullptr) << included;
        EXPECT_TRUE(yz->connected());
        for (Value b = 0; b < 2; b++)
            for (Value c = 0; c < 2; c++) {
                std::vector<Value> fixed = { -1, b, c };
                // The projection may be spread over the table, the unary costs and the lower
                // bound, so only the total is compared. In the second round y = z = 0 costs 0 + 2
                // with x = 0 and 1 + 0 with x = 1, hence 1.
                EXPECT_EQ(yz->getCost(var(y), var(z), b, c) + var(y)->getCost(b) + var(z)->getCost(c) + problem->getLb(), cvntest::bruteForceOptimum(plain, ub, fixed))
                    << included << " " << b << c;
            }
    }
}

TEST_F(GenericElimination, SpaceBudgetStopsIt)
{
    make(100);
    int x = variable(2);
    problem->sortConstraints();
    Corvane::elimSpaceMaxMB = 1;
    Corvane::elimDegree_preprocessing_ = 2;
    // In bytes, 1.5 times the budget of 1 MB. The variable has no cost functions, so nothing but
    // the budget holds it back.
    wcsp->eliminationSpace = 3 * 1048576 / 2;
    std::string out = captured([&] { var(x)->eliminate(); });
    EXPECT_EQ(out, "Generic variable elimination stopped (1.5 >= 1 MB)\n");
    EXPECT_TRUE(problem->unassigned(x));
    // Exactly 1 MB: elimination stops only above the budget.
    wcsp->eliminationSpace = 1048576;
    captured([&] { var(x)->eliminate(); });
    EXPECT_TRUE(problem->assigned(x)) << "the budget itself is not exceeded";
}

// One line of options, as the command line would set them.
struct Options {
    // Used in failure messages only; the settings come from the fields below, and no command line
    // is parsed.
    const char* name;
    int elimDegree;
    int elimDegreePreprocessing;
    int preprocessFunctional;
    int dee;
    bool sortDomains;
};

// The columns follow the fields of Options. Most rows turn on one technique and leave others off,
// so that a failure points to it; the combined rows check that the techniques work together.
const Options optionTable[] = {
    { "default", 3, -1, 1, 1, false },
    { "no preprocessing", -1, -1, 0, 0, false },
    { "-e0", 0, -1, 0, 0, false },
    { "-e1", 1, -1, 0, 0, false },
    { "-e2", 2, -1, 0, 0, false },
    { "-e3", 3, -1, 0, 0, false },
    { "-f", -1, -1, 1, 0, false },
    { "-f2", 3, -1, 2, 0, false },
    { "-dee0", 3, -1, 1, 0, false },
    { "-dee1", -1, -1, 0, 1, false },
    { "-dee2", -1, -1, 0, 2, false },
    { "-dee3", 3, -1, 1, 3, false },
    { "-dee4", 3, -1, 1, 4, false },
    { "-p1", -1, 1, 0, 0, false },
    { "-p2", -1, 2, 0, 0, false },
    { "-p3", -1, 3, 0, 0, false },
    { "-p3 -e3 -dee2", 3, 3, 1, 2, false },
    { "-p1 -e2", 2, 1, 1, 1, false },
    { "-p-2", 3, -2, 1, 1, false },
    { "-p-3", 3, -3, 1, 1, false },
    { "-sortd", 3, -1, 1, 1, true },
    { "-sortd -dee2", -1, -1, 0, 2, true },
};

// Every option line finds the brute-force optimum, and the solution,
// eliminated variables rebuilt, costs exactly that.
TEST_F(SearchElimination, OptimumIsTheSameWithEveryOption)
{
    // The last field is given only for the shape with functional tables.
    const Shape shapes[] = {
        { 7, 3, 0.3, 0, 8, 0.1 }, // sparse: eliminations during search
        { 6, 3, 0.7, 0, 5, 0.2 }, // dense, with forbidden tuples
        { 8, 2, 0.25, 0, 3, 0.0 }, // trees and ties
        { 7, 3, 0.4, 0, 6, 0.0, 0.5 }, // functional tables to merge
        { 6, 3, 0.3, 2, 6, 0.1 }, // ternary tables
    };
    for (const Options& o : optionTable) {
        int64_t removals = 0;
        for (const Shape& shape : shapes)
            for (unsigned seed = 1; seed <= 8; seed++) {
                // Comes first, so that settings and state of the previous network do not reach the
                // next one; the options are set after it.
                reset();
                Corvane::elimDegree = o.elimDegree;
                Corvane::elimDegree_preprocessing = o.elimDegreePreprocessing;
                Corvane::preprocessFunctional = o.preprocessFunctional;
                Corvane::DEE = o.dee;
                Corvane::sortDomains = o.sortDomains;
                generate(shape, seed * 7 + shape.variables);
                // Equals the upper bound when no assignment is allowed, which is then what solve()
                // has to return too.
                Cost optimum = cvntest::bruteForceOptimum(plain, ub);
                std::string where = std::string(o.name) + " seed " + std::to_string(seed) + " shape " + std::to_string(shape.variables);
                ASSERT_EQ(solve(), optimum) << where;
                if (optimum < ub) {
                    ASSERT_EQ(bestSolution.size(), plain.domains.size()) << where;
                    EXPECT_EQ(plain.cost(bestSolution, ub), optimum) << where;
                }
                // Read now, before the second generation replaces the problem and its counter.
                removals += problem->getNbDEE();

                // the same through the search engine
                Corvane::DEE_ = 0;
                // Set before generating, because the network has to be built inside the search
                // engine. The same seed gives the same network as above.
                throughSolver = true;
                generate(shape, seed * 7 + shape.variables);
                // The engine may fail to find a solution only when there is none below the upper
                // bound.
                ASSERT_TRUE(solver->solve() || optimum >= ub) << where;
                std::vector<Value> solution;
                Cost found = solver->getSolution(solution);
                if (optimum < ub) {
                    EXPECT_EQ(found, optimum) << where << " (search engine)";
                    EXPECT_EQ(plain.cost(generated(solution), ub), optimum) << where << " (search engine)";
                }
                // Back to the plain problem for the next seed, which starts by generating without
                // the engine.
                throughSolver = false;
            }
        // Summed over the 40 networks of the option line, since a single network may offer nothing
        // to remove.
        if (o.dee > 0) {
            EXPECT_GT(removals, 0) << o.name << ": dead-end elimination at work";
        } else {
            EXPECT_EQ(removals, 0) << o.name;
        }
    }
}

// Merging alone (no other elimination) takes variables out of networks
// made of functional tables.
TEST_F(SearchElimination, FunctionalVariablesAreMerged)
{
    int merges = 0;
    for (unsigned seed = 1; seed <= 10; seed++) {
        reset();
        // With elimination by degree and dominance both off, the count taken after solving comes
        // from merging.
        Corvane::elimDegree = -1;
        Corvane::DEE = 0;
        generate({ 6, 3, 0.5, 0, 6, 0.0, 1.0 }, seed);
        Cost optimum = cvntest::bruteForceOptimum(plain, ub);
        ASSERT_EQ(solve(), optimum) << seed;
        merges += wcsp->eliminatedCount;
        if (optimum < ub) {
            EXPECT_EQ(plain.cost(bestSolution, ub), optimum) << seed;
        }
    }
    // Makes sure that merging took place; correct optima alone would not show it.
    EXPECT_GT(merges, 5);
}

// A functional variable of an n-ary table: the table is re-expressed on the
// variable it depends on, and the optimum stays.
TEST_F(SearchElimination, MergeRewritesAnNaryTable)
{
    for (unsigned seed = 1; seed <= 6; seed++) {
        reset();
        make(1000);
        std::mt19937 rng(seed);
        for (int i = 0; i < 5; i++)
            variable(2);
        // 1000 is the upper bound, so equal values are forbidden and each of the two variables
        // determines the other.
        binary(0, 1, { 1000, 2, 3, 1000 }); // x1 = 1 - x0
        for (int i = 0; i < 5; i++)
            unary(i, { (Cost)(rng() % 4), (Cost)(rng() % 4) });
        // an n-ary table on (x1, x2, x3, x4), every tuple listed
        std::vector<int> scope = { 1, 2, 3, 4 };
        // The helpers do not post this table, so it is added to the plain description by hand.
        // Without that, the enumeration would ignore its costs.
        cvntest::CostFunctionSpec table;
        table.scope = scope;
        // The returned index identifies the table while its tuples are added, until the matching
        // end call closes it.
        int index = problem->postNaryConstraintBegin(scope.data(), 4, 0);
        for (int t = 0; t < 16; t++) {
            Cost c = rng() % 6;
            // The bits of t give the tuple, the first variable of the scope in the highest bit: t
            // = 6 is (0, 1, 1, 0).
            Value tuple[4] = { (t >> 3) & 1, (t >> 2) & 1, (t >> 1) & 1, t & 1 };
            table.tuples[std::vector<Value>(tuple, tuple + 4)] = c;
            problem->postNaryConstraintTuple(index, tuple, 4, c);
        }
        problem->postNaryConstraintEnd(index);
        plain.functions.push_back(table);
        problem->sortConstraints();
        Corvane::elimDegree = -1;
        Corvane::DEE = 0;
        Corvane::preprocessFunctional = 1;
        Cost optimum = cvntest::bruteForceOptimum(plain, ub);
        ASSERT_EQ(solve(), optimum) << seed;
        // The functional table on x0 and x1 must have caused at least one merge.
        EXPECT_GE(wcsp->eliminatedCount, 1) << seed;
        EXPECT_EQ(plain.cost(bestSolution, ub), optimum) << seed;
    }
}

TEST_F(SearchElimination, TraceOfTheEliminationForms)
{
    make(100);
    // The tables form the path y - x - z - w. Its ends have one neighbour each, and without a
    // cycle degree 2 is enough to eliminate everything before any search.
    int x = variable(2), y = variable(2), z = variable(2), w = variable(2);
    binary(x, y, { 0, 1, 1, 0 });
    binary(x, z, { 0, 2, 2, 0 });
    binary(z, w, { 3, 0, 0, 3 });
    problem->sortConstraints();
    Corvane::elimDegree = 2;
    Corvane::DEE = 0;
    Corvane::verbose = 2;
    std::string out = captured([&] { problem->preprocessing(); });
    Corvane::verbose = -1;
    EXPECT_NE(out.find("   elim linked to one binary "), std::string::npos) << out;
    EXPECT_NE(out.find("Eliminate End of var x3\n"), std::string::npos) << out;
    EXPECT_EQ(problem->numberOfUnassignedVariables(), 0u);
}

// A variable between two others: its projection goes into the table they
// share, or into a pool table when they share none.
TEST_F(SearchElimination, DegreeTwoUsesTheNeighboursTable)
{
    for (bool shared : { true, false }) {
        make(100);
        int x = variable(2), y = variable(2), z = variable(2);
        binary(x, y, { 0, 1, 4, 0 });
        binary(x, z, { 0, 3, 0, 0 });
        if (shared)
            binary(y, z, { 5, 0, 0, 0 });
        problem->sortConstraints();
        Corvane::LcLevel = 0;
        // Set directly, because the elimination is called by hand, without the preprocessing or
        // search that would otherwise come first.
        Corvane::elimDegree_ = 2;
        // The elimination is made inside a level, so that the end of the test can undo it.
        store->store();
        // x has just two tables, so the first and the last of its list are both of them. The table
        // on (y, z), if there is one, is not in that list.
        var(x)->elimVar(var(x)->firstConstr()->content, var(x)->lastConstr()->content);
        // the best of the two rows of x for each (y, z)
        Cost expected[2][2] = { { 0, 3 }, { 0, 0 } };
        BinaryConstraint* yz = var(y)->getConstr(var(z));
        ASSERT_NE(yz, nullptr) << shared;
        // Tables taken from the pool have a negative index, which tells them from posted ones.
        EXPECT_EQ(yz->wcspIndex < 0, !shared) << "pool table only without a shared one";
        for (int b = 0; b < 2; b++)
            for (int c = 0; c < 2; c++)
                EXPECT_EQ(yz->getCost(var(y), var(z), b, c), expected[b][c] + (shared && b == 0 && c == 0 ? 5 : 0)) << shared << b << c;
        EXPECT_EQ(wcsp->eliminatedCount, 1);
        // The pool counter moves on even when the projection goes into the shared table.
        EXPECT_EQ(wcsp->binaryPoolUsed, 1);
        store->restore();
        EXPECT_EQ(wcsp->eliminatedCount, 0) << "undone with its level";
        EXPECT_EQ(wcsp->binaryPoolUsed, 0);
        EXPECT_TRUE(var(x)->getConstr(var(y))->connected());
    }
}

// Many leaves forbid the same value of their centre: the sums stop at the
// upper bound instead of wrapping around.
// Many variables between the same two neighbours all forbid y = 0: the
// sums in the neighbours' table stop at the upper bound instead of
// wrapping around.
TEST_F(SearchElimination, ForbiddenCostsSaturateInsteadOfOverflowing)
{
    make(MAX_COST);
    int y = variable(2), z = variable(2);
    // A starting cost of 1 for y = 1 shows that the allowed row passes through all the
    // eliminations unchanged.
    binary(y, z, { 0, 0, 1, 1 });
    std::vector<int> middle;
    // 36 forbidden costs would wrap around to a small negative cost
    for (int i = 0; i < 36; i++) {
        middle.push_back(variable(2));
        // y = 0 is forbidden for both values of the middle variable, so the minimum over them is
        // still forbidden.
        binary(middle.back(), y, { MAX_COST, 0, MAX_COST, 0 });
        binary(middle.back(), z, { 0, 0, 0, 0 });
    }
    problem->sortConstraints();
    Corvane::LcLevel = 0;
    // one pass of the elimination queue
    for (int x : middle)
        ASSERT_TRUE(var(x)->elimVar(var(x)->firstConstr()->content, var(x)->lastConstr()->content));
    BinaryConstraint* yz = var(y)->getConstr(var(z));
    for (int c = 0; c < 2; c++) {
        // Exactly the upper bound: the sum neither wraps around nor goes past it.
        EXPECT_EQ(yz->getCost(var(y), var(z), 0, c), MAX_COST) << c;
        EXPECT_EQ(yz->getCost(var(y), var(z), 1, c), 1) << c;
    }
}

TEST_F(Restoration, TiesKeepTheSmallerValueAndForbiddenValuesStillGiveOne)
{
    make(100);
    int x = variable(3), y = variable(2);
    // with y = 0 the values 1 and 2 of x tie; with y = 1 all are forbidden
    binary(x, y, { 7, 100, 2, 100, 2, 100 });
    problem->sortConstraints();
    Corvane::LcLevel = 0;
    for (Value vy : { 0, 1 }) {
        // Both values of y are tried on the same network, each in a level that brings x and its
        // table back.
        store->store();
        ASSERT_TRUE(var(x)->elimVar(static_cast<BinaryConstraint*>(var(x)->firstConstr()->content.constr)));
        // A provisional value, since x must be assigned to count as eliminated; restoreSolution()
        // replaces it with the best one for the value of y.
        var(x)->assign(var(x)->getSupport());
        var(y)->assignWhenEliminated(vy);
        problem->restoreSolution();
        // For y = 0 the costs are 7, 2, 2 and the first minimum is value 1. For y = 1 each value
        // costs 100, and value 0 is given rather than none.
        EXPECT_EQ(problem->getValue(x), vy == 0 ? 1 : 0) << vy;
        EXPECT_TRUE(problem->assigned(x));
        store->restore();
    }
}

TEST_F(Restoration, EliminationThroughAForeignCostFunctionIsAnInternalError)
{
    make(100);
    int x = variable(2), y = variable(2), z = variable(2);
    int c = binary(y, z, { 0, 1, 1, 0 });
    binary(x, y, { 0, 1, 1, 0 });
    BinaryConstraint* yz = static_cast<BinaryConstraint*>(wcsp->getCtr(c));
    std::map<Value, Value> f = { { 0, 0 }, { 1, 1 } };
    // Each exit happens in a child process, so the second call starts from the same untouched
    // network.
    EXPECT_EXIT(var(x)->elimVar(yz), ::testing::ExitedWithCode(1), "Internal error: variable x0 is not in the scope of the cost function it is eliminated through!");
    EXPECT_EXIT(var(x)->mergeTo(yz, f), ::testing::ExitedWithCode(1), "Internal error: variable x0 is not in the scope of the cost function it is merged through!");
}

// Counting with partition functions: minima become log-sums, which may be
// negative; the negative part leaves the network and only non-negative
// costs stay.
TEST_F(SearchElimination, NegativeLogSumsMoveOutOfTheNetwork)
{
    // Form 1 eliminates x through one table into the costs of y, form 2 through two tables into a
    // table on (y, z).
    for (int form : { 1, 2 }) {
        make(1000000);
        Corvane::isZ = true;
        Corvane::NormFactor = 1000;
        Corvane::LcLevel = 0;
        int x = variable(2), y = variable(2), z = variable(2);
        binary(x, y, { 0, 0, 0, 0 });
        if (form == 2)
            binary(x, z, { 0, 0, 0, 0 });
        problem->sortConstraints();
        // two values of cost 0: log(e^0 + e^0) costs -ln 2 each time
        Cost half = wcsp->SumLogLikeCost((Cost)0, (Cost)0);
        // With a factor of 1000, ln 2 is about 693 cost units. A result of 0 would make the checks
        // below hold trivially.
        ASSERT_LT(half, 0);
        if (form == 1)
            ASSERT_TRUE(var(x)->elimVar(static_cast<BinaryConstraint*>(var(x)->firstConstr()->content.constr)));
        else
            ASSERT_TRUE(var(x)->elimVar(var(x)->firstConstr()->content, var(x)->lastConstr()->content));
        // The same amount appears for each value of y, or each pair of values, and is taken out
        // once for all of them.
        EXPECT_EQ(problem->getNegativeLb(), half) << form;
        for (Value b = 0; b < 2; b++) {
            EXPECT_EQ(var(y)->getCost(b), 0) << form;
            if (form == 2) {
                for (Value c = 0; c < 2; c++)
                    EXPECT_EQ(var(y)->getConstr(var(z))->getCost(var(y), var(z), b, c), 0) << form;
            }
        }
        // Static as well: left on, later tests would add up probabilities instead of taking
        // minima.
        Corvane::isZ = false;
    }
}

TEST_F(SearchElimination, MergeTraceAndTablesThatStayEmpty)
{
    make(100);
    int x = variable(2), y = variable(2), z = variable(2);
    int f = binary(x, y, { 0, 100, 100, 0 }); // y = x
    binary(y, z, { 0, 0, 0, 0 });
    unary(y, { 0, 3 });
    problem->sortConstraints();
    unsigned int before = problem->numberOfConstraints();
    // The identity, matching the table above, in which unequal values cost the upper bound.
    std::map<Value, Value> function = { { 0, 0 }, { 1, 1 } };
    Corvane::verbose = 1;
    // Both printouts are taken before the merge, which changes how the variables print.
    std::string printX = captured([&] { std::cout << *var(x); });
    std::string printY = captured([&] { std::cout << *var(y); });
    std::string out = captured([&] { var(y)->mergeTo(static_cast<BinaryConstraint*>(wcsp->getCtr(f)), function); });
    Corvane::verbose = -1;
    // The text before the listing of the function has to be this line and nothing else.
    EXPECT_EQ(out.substr(0, out.find("0,0")), "Merge variable " + printY + " into variable " + printX + "\n");
    EXPECT_NE(out.find("0,0\n1,1\n"), std::string::npos) << out;
    EXPECT_EQ(problem->numberOfConstraints(), before) << "the all-zero table is not re-posted on x";
    EXPECT_TRUE(problem->assigned(y));
    problem->propagate();
    // Only the difference is compared, because propagation may move a common part of the costs to
    // the lower bound.
    EXPECT_EQ(var(x)->getCost(1) - var(x)->getCost(0), 3) << "y's unary costs reach x";
}

} // namespace
