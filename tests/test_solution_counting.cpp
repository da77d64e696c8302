// Counting the cost-0 assignments on a tree decomposition, against a count
// by enumeration on small problems of small treewidth.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnbiginteger.h"
#include "core/cvnwcsp.h"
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

} // namespace
