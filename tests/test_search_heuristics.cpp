// Variable and value ordering on small hand-made problems.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cvntypes.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "search/cvnsolver.h"

namespace {

// Gives the tests the solver's last-conflict variable.
class OrderingSolver : public Solver {
public:
    // quiet() is evaluated as a base-class argument, so cvninit has run before the Solver
    // constructor starts; called from the constructor body it would come too late. It is static
    // because no object exists yet.
    OrderingSolver()
        : Solver(quiet(), MAX_COST)
    {
    }
    static int quiet()
    {
        cvninit();
        Corvane::verbose = -1;
        return 16;
    }
    void setLastConflict(int var) { lastConflictVar = var; }
    Store* getStore() { return store; }
};

// gtest makes a new fixture, and with it a new solver, for each test; cvninit then runs again and
// an option set in one test body does not reach the next.
class Ordering : public ::testing::Test {
protected:
    void SetUp() override
    {
        Corvane::verbose = -1;
    }
    // Variables of the given unary costs (one vector per variable), brought
    // to node consistency, with the list of variables to decide built.
    void build(const std::vector<std::vector<Cost>>& unary)
    {
        WCSP* wcsp = static_cast<WCSP*>(solver.getWCSP());
        for (size_t i = 0; i < unary.size(); i++)
            wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, unary[i].size() - 1);
        for (size_t i = 0; i < unary.size(); i++) {
            EnumeratedVariable* x = static_cast<EnumeratedVariable*>(wcsp->getVar(i));
            for (size_t a = 0; a < unary[i].size(); a++)
                if (unary[i][a] > 0)
                    x->project(a, unary[i][a]);
            x->findSupport();
            x->queueNC();
        }
        wcsp->propagate();
        solver.initVarHeuristic();
    }
    OrderingSolver solver;
};

TEST_F(Ordering, EqualScoresGoToTheLargerUnaryCostThenToDACOrder)
{
    // Scores (domain size / (degree + 1)): 3, 2, 2, 2.
    build({ { 0, 1, 1 }, { 0, 4 }, { 0, 7 }, { 7, 0 } });
    // x0 is out with score 3. Of the others x2 and x3 lead with a largest cost of 7 against 4, and
    // x2 comes first in the DAC order.
    EXPECT_EQ(solver.getVarMinDomainDivMaxDegree(), 2);
    EXPECT_EQ(solver.getVarMinDomainDivMaxWeightedDegree(), 2);
}

TEST_F(Ordering, SmallerScoreWinsWhateverTheUnaryCosts)
{
    build({ { 0, 9, 9 }, { 0, 0 } });
    EXPECT_EQ(solver.getVarMinDomainDivMaxDegree(), 1);
}

TEST_F(Ordering, LastConflictVariableFirstWhileUnassigned)
{
    build({ { 0, 1, 1 }, { 0, 4 }, { 0, 1, 2, 3 } });
    // x2 has the worst score, 4 against 3 and 2, and still comes first; once it is assigned the
    // choice falls back to x1.
    solver.setLastConflict(2);
    EXPECT_EQ(solver.getVarMinDomainDivMaxDegreeLastConflict(), 2);
    EXPECT_EQ(solver.getVarMinDomainDivMaxWeightedDegreeLastConflict(), 2);
    EXPECT_EQ(solver.getVarMinDomainDivMaxDegree(), 1);
    solver.getWCSP()->assign(2, 0);
    solver.getWCSP()->propagate();
    EXPECT_EQ(solver.getVarMinDomainDivMaxDegreeLastConflict(), 1);
}

TEST_F(Ordering, MedianUnaryCostWeighsTheDegreeUnderTightness)
{
    // x0: median cost 5 of { 0, 5, 9 }: 3 / (0 + 5 + 1) beats x1's 2 / 1.
    build({ { 0, 5, 9 }, { 0, 0 } });
    EXPECT_EQ(solver.getVarMinDomainDivMaxWeightedDegree(), 1);
    // Read when a variable is chosen, so it takes effect after build: x0's score falls from 3 to 3
    // / 6 = 0.5, below x1's 2.
    Corvane::weightedTightness = 2;
    EXPECT_EQ(solver.getVarMinDomainDivMaxWeightedDegree(), 0);
}

TEST_F(Ordering, RandomizedFormsDrawAmongTiesOnly)
{
    // x1, x2 and x3 tie with score 2 and largest cost 3. x4 has the larger cost 9 but score 4, so
    // it must not be drawn; 200 seeds make it practically sure that each of the three turns up.
    build({ { 0, 1, 1 }, { 0, 3 }, { 0, 3 }, { 0, 3 }, { 0, 9, 9, 9 } });
    std::set<int> drawn;
    for (int seed = 0; seed < 200; seed++) {
        srand48(seed);
        drawn.insert(solver.getVarMinDomainDivMaxDegreeRandomized());
    }
    EXPECT_EQ(drawn, (std::set<int> { 1, 2, 3 }));
}

TEST_F(Ordering, OnlyDecisionVariablesAreListed)
{
    // Set before build, whose initVarHeuristic makes the list from it. x2 and x3 stay unassigned
    // below, yet -1 is answered once the two listed ones are gone.
    Corvane::nbDecisionVars = 2;
    build({ { 0, 1 }, { 0, 1 }, { 0, 1 }, { 0, 1 } });
    EXPECT_EQ(solver.getUnassignedVars(), (std::set<int> { 0, 1 }));
    solver.getWCSP()->assign(0, 1);
    solver.getWCSP()->assign(1, 1);
    solver.getWCSP()->propagate();
    EXPECT_EQ(solver.getNextUnassignedVar(), -1);
    EXPECT_EQ(solver.getVarMinDomainDivMaxDegree(), -1);
}

TEST_F(Ordering, AssignmentsLeaveTheListAndComeBackOnBacktrack)
{
    build({ { 0, 1 }, { 0, 1, 2 }, { 0, 1 } });
    EXPECT_EQ(solver.getUnassignedVars(), (std::set<int> { 0, 1, 2 }));
    // The list follows the store: a level opened before the assignment lets restore bring x0 back
    // into the list along with its domain.
    solver.getStore()->store();
    solver.getWCSP()->assign(0, 1);
    solver.getWCSP()->propagate();
    EXPECT_EQ(solver.getUnassignedVars(), (std::set<int> { 1, 2 }));
    EXPECT_EQ(solver.getNextUnassignedVar(), 1);
    solver.getStore()->restore();
    EXPECT_EQ(solver.getUnassignedVars(), (std::set<int> { 0, 1, 2 }));
    EXPECT_EQ(solver.getNextUnassignedVar(), 0);
}

TEST(OrderingHelpers, UnassignedVarsBeforeAnySearchIsEmpty)
{
    cvninit();
    Corvane::verbose = -1;
    Solver solver(16, MAX_COST);
    solver.getWCSP()->makeEnumeratedVariable("x", 0, 3);
    EXPECT_TRUE(solver.getUnassignedVars().empty());
}

TEST(OrderingHelpers, ValueCostOrderAndSelection)
{
    ValueCost pairs[] = { { 3, 5 }, { 1, 5 }, { 2, 0 }, { 0, 9 } };
    qsort(pairs, 4, sizeof(ValueCost), cmpValueCost);
    Value order[4];
    for (int i = 0; i < 4; i++)
        order[i] = pairs[i].value;
    EXPECT_EQ(std::vector<Value>(order, order + 4), (std::vector<Value> { 2, 1, 3, 0 }));
    for (int seed = 0; seed < 50; seed++) {
        srand48(seed);
        ValueCost costs[] = { { 0, 9 }, { 1, 0 }, { 2, 5 } };
        // The last argument is a rank counted from 0 within the inclusive range: of the sorted
        // costs 0, 5, 9 rank 1 is 5. The random draws may change the route, not the result.
        EXPECT_EQ(stochastic_selection(costs, 0, 2, 1).cost, 5);
        ValueCost more[] = { { 0, 4 }, { 1, 8 }, { 2, 1 }, { 3, 6 }, { 4, 2 } };
        EXPECT_EQ(stochastic_selection(more, 0, 4, 0).cost, 1);
        EXPECT_EQ(stochastic_selection(more, 0, 4, 4).cost, 8);
        EXPECT_EQ(stochastic_selection(more, 0, 4, 2).cost, 4);
    }
}

// Nested arrays of every size stay intact while deeper ones come and go.
void fillNested(ValueCostStack& stack, int depth, size_t size)
{
    ValueCostArray array(stack, size);
    for (size_t i = 0; i < size; i++)
        array.get()[i] = { (Value)depth, (Cost)i };
    if (depth < 12) {
        fillNested(stack, depth + 1, size * 3 + 1);
        fillNested(stack, depth + 1, 5);
    }
    // Entries carry the depth that wrote them, so a deeper array laid over this one would show as
    // a foreign value.
    for (size_t i = 0; i < size; i++)
        ASSERT_TRUE(array.get()[i].value == depth && array.get()[i].cost == (Cost)i) << depth << " " << i;
}

TEST(OrderingHelpers, ScratchArraysAreGivenBackInOrder)
{
    ValueCostStack stack;
    fillNested(stack, 0, 1);
    // The exception destroys the array while it leaves the block, and the mark must then be back
    // at this position.
    ValueCostStack::Mark start = stack.mark();
    try {
        ValueCostArray a(stack, 100);
        throw Contradiction();
    } catch (const Contradiction&) {
    }
    EXPECT_EQ(stack.mark().block, start.block);
    EXPECT_EQ(stack.mark().used, start.used);
}

} // namespace
