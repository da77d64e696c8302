/*
 * Posts small hand-made networks and calls the dominance test on chosen pairs of values, then
 * checks which values are left, the removal counter, the remembered refuters and the printed
 * traces. The fixture sets the two elimination levels and an upper bound of 100 before each test
 * body; the tests that start from posted costs then call settle(), so that what changes afterwards
 * comes from the call under test. The last two tests turn to reordering a domain by cost, which
 * has to carry the rows of the binary tables along.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "costfunctions/cvnbinconstr.h"
#include "elimination_fixture.h"
#include "probe_constraint.h"

namespace {

struct Dominance : EliminationNetwork {
    void SetUp() override
    {
        EliminationNetwork::SetUp();
        Corvane::DEE = 2;
        Corvane::DEE_ = 3;
        make(100);
    }
    // The unary costs as posted, made node consistent.
    void settle()
    {
        problem->sortConstraints();
        // Emptied before propagating, so that no pending dominance check removes values before the
        // test asks for it.
        wcsp->deeQueue.clear();
        problem->propagate();
    }
};

TEST_F(Dominance, ValueOfZeroCostWithoutCostFunctionsIsAssignedAtOnce)
{
    int x = variable(4);
    unary(x, { 3, 0, 2, 5 });
    settle();
    // Taken before the call, since the assignment changes how the variable prints.
    std::string printout = captured([&] { std::cout << *var(x); });
    Corvane::verbose = 2;
    std::string out = captured([&] { var(x)->propagateDEE(1, 2, false); });
    Corvane::verbose = -1;
    EXPECT_TRUE(problem->assigned(x));
    EXPECT_EQ(problem->getValue(x), 1);
    // Values 0, 2 and 3 go at once, although the call named only the pair (1, 2).
    EXPECT_EQ(problem->getNbDEE(), 3);
    EXPECT_NE(out.find("DEE " + printout + " (1,0) -> (*,*)\n"), std::string::npos) << out;
}

TEST_F(Dominance, IdenticalRowsRemoveTheSecondValueAndWhatCostsMore)
{
    int x = variable(4), y = variable(2);
    unary(x, { 1, 1, 0, 9 });
    unary(y, { 0, 4 });
    // values 0 and 1 of x have the same row; 3 costs more than any total;
    // every row and column already has a zero, so propagation moves nothing
    binary(x, y, { 2, 0, 2, 0, 0, 3, 0, 0 });
    settle();
    ASSERT_TRUE(var(x)->canbe(3));
    int64_t before = problem->getNbDEE();
    // Value 0 costs at most 1 + 2 = 3 with its table, well under the 9 of value 3, which therefore
    // goes in the same call. Value 2 is cheaper than value 0 and stays.
    var(x)->propagateDEE(0, 1, false);
    EXPECT_TRUE(var(x)->canbe(0));
    EXPECT_FALSE(var(x)->canbe(1)) << "a dominates b when they tie";
    EXPECT_FALSE(var(x)->canbe(3)) << "its unary cost alone reaches the best worst total";
    EXPECT_TRUE(var(x)->canbe(2));
    EXPECT_EQ(problem->getNbDEE() - before, 2);
}

TEST_F(Dominance, ACostFunctionWithoutBoundsBlocksEveryRemoval)
{
    int x = variable(3), y = variable(2);
    unary(x, { 0, 1, 7 });
    settle();
    // Added after settling. On unary costs alone value 0 would beat both 1 and 2.
    new ProbeConstraint(wcsp, { wcsp->getVar(x), wcsp->getVar(y) });
    var(x)->propagateDEE(0, 1, false);
    var(x)->propagateDEE(0, 2, true);
    EXPECT_EQ(problem->getDomainSize(x), 3u);
    EXPECT_EQ(problem->getNbDEE(), 0);
}

TEST_F(Dominance, RefuterIsRememberedPerPair)
{
    int x = variable(2), y = variable(2), z = variable(2);
    // x=0 and x=1 swap their preferences on y: neither dominates
    int c1 = binary(x, y, { 0, 5, 5, 0 });
    binary(x, z, { 0, 0, 0, 0 });
    settle();
    var(x)->propagateDEE(0, 1, false);
    EXPECT_EQ(problem->getDomainSize(x), 2u);
    std::vector<ConstraintLink>& links = var(x)->getDEEPairLinks();
    // The links form a square matrix, row times domain size plus column, one entry per ordered
    // pair. The all-zero table on z separates nothing, so the refuter is the table on y in both
    // directions.
    EXPECT_EQ(links[0 * 2 + 1].constr, wcsp->getCtr(c1));
    EXPECT_EQ(links[1 * 2 + 0].constr, wcsp->getCtr(c1));
}

TEST_F(Dominance, MissedDominatedValueIsReported)
{
    int x = variable(3);
    unary(x, { 0, 2, 4 });
    settle();
    Corvane::DEE_ = 1;
    std::string printout = captured([&] { std::cout << *var(x); });
    // The check still returns true: the missed value is only reported, as a (value, cost) pair.
    std::string out = captured([&] { EXPECT_TRUE(var(x)->verifyDEE()); });
    EXPECT_EQ(out, printout + " has missed dominated value (0,0) -> (2,4)\n");
}

TEST_F(Dominance, SortedDomainRenumbersValuesByCost)
{
    int x = variable(3), y = variable(2);
    std::vector<Cost> table = { 1, 2, 3, 4, 5, 6 }; // (x, y) row by row
    binary(x, y, table);
    // Sorting 3, 1, 2 puts the old values 1, 2, 0 in positions 0, 1, 2, so the new row 0 must read
    // 3, 4 and the new row 2 must read 1, 2.
    std::vector<Cost> costs = { 3, 1, 2 };
    ValueCost* sorted = nullptr;
    std::string out = captured([&] { sorted = var(x)->sortDomain(costs); });
    EXPECT_EQ(out, "sort variable x0 (size=3)\n");
    EXPECT_EQ(costs, std::vector<Cost>({ 1, 2, 3 }));
    Value former[] = { 1, 2, 0 };
    BinaryConstraint* c = static_cast<BinaryConstraint*>(wcsp->getCtr(0));
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(sorted[j].value, former[j]);
        for (int b = 0; b < 2; b++)
            EXPECT_EQ(c->getCost(j, b), table[former[j] * 2 + b]) << j << "," << b;
    }
    // The sorted array is handed over to the caller, who frees it.
    delete[] sorted;
}

TEST_F(Dominance, OnlyBinaryTablesCanBeReordered)
{
    int x = variable(3), y = variable(2);
    new ProbeConstraint(wcsp, { wcsp->getVar(x), wcsp->getVar(y) });
    EXPECT_EXIT(var(x)->permuteDomain(0, 1), ::testing::ExitedWithCode(1), "Sorry! cannot sort domains with non-binary cost functions!");
}

} // namespace
