// The tree decomposition built before search: its invariants on random
// problems under every reshaping option, and the lines and files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "cvnproblemfixture.h"
#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"
#include "search/cvnclusters.h"
#include "search/cvntimeout.h"

namespace {

// Used by the TreeDecompositionRun tests, which start the executable as a separate process; the
// fixture tests build the decomposition in process instead.
const std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";

// One way of reshaping the decomposition. `set` changes global options and does not undo them.
// `orderFile` is a flag rather than part of `set` because the file's content depends on the seed
// and on the number of variables of each problem.
struct OptionSet {
    const char* name;
    std::function<void()> set;
    bool orderFile;
};

// Shape of a decomposition, for comparing two builds.
std::string shape(TreeDecomposition* td)
{
    // Each cluster prints as "id:parent{vars,} ", with -1 as the parent of a root, so "1:0{1,2,} "
    // is cluster 1 under cluster 0. Ids and the order of the variables count in a comparison.
    std::ostringstream os;
    for (Cluster* c : td->getClusters()) {
        os << c->getId() << ":" << (c->getParent() ? c->getParent()->getId() : -1) << "{";
        for (int v : c->getVars())
            os << v << ",";
        os << "} ";
    }
    return os.str();
}

struct TreeDecompositionTest : ProblemFixture {
    cvntest::Network network(unsigned seed)
    {
        std::mt19937 rng(seed);
        // From 3 to 12 variables. Three is the least that leaves room for an arity of 3, which is
        // drawn below without looking at n.
        int n = 3 + (int)(rng() % 10);
        std::vector<int> arities;
        // Between 1 and n + 2 cost functions. With few of them some variables can stay
        // unconnected, so problems in several parts occur too.
        int m = 1 + (int)(rng() % (n + 2));
        // The draws are chained: one time in five the arity is 3; otherwise a second draw gives 4
        // one time in nine, and only when n >= 4. The rest are binary.
        for (int i = 0; i < m; i++)
            arities.push_back((rng() % 5 == 0) ? 3 : (rng() % 9 == 0 && n >= 4) ? 4 : 2);
        return cvntest::randomNetwork(seed, n, arities, 5, 0);
    }

    TreeDecomposition* build(const cvntest::Network& n)
    {
        cvntest::post(wcsp, n);
        // Raises a mode of 0 to 1 but keeps a higher one, so the mode 3 of the "path" option set
        // survives. Options must therefore be set before build() is called.
        Corvane::btdMode = std::max(Corvane::btdMode, 1);
        wcsp->buildTreeDecomposition();
        return wcsp->getTreeDec();
    }

    // Checks any finished decomposition of the fixture's current problem. A failed ASSERT leaves
    // this function only, so a caller that must stop has to look at HasFailure() itself.
    void expectInvariants(TreeDecomposition* td, const std::string& what)
    {
        SCOPED_TRACE(what);
        std::vector<Cluster*>& clusters = td->getClusters();
        // There is one root even when the problem falls into separate parts, since those are
        // joined under an empty cluster.
        ASSERT_EQ(td->getRoots().size(), 1u);
        for (size_t i = 0; i < clusters.size(); i++) {
            Cluster* c = clusters[i];
            EXPECT_EQ(c->getId(), (int)i);
            if (c == td->getRoot()) {
                EXPECT_EQ(c->getParent(), nullptr);
                continue;
            }
            ASSERT_NE(c->getParent(), nullptr);
            ASSERT_NE(c->getSep(), nullptr);
            EXPECT_TRUE(c->getSep()->isSep());
            // A std::set yields the shared variables in ascending order, so the comparison below
            // requires the separator to list exactly these variables and to be sorted.
            std::set<int> shared;
            for (int v : c->getVars())
                if (c->getParent()->isVar(v))
                    shared.insert(v);
            const std::vector<int>& sv = c->getSep()->getVarsVector();
            EXPECT_EQ(std::vector<int>(shared.begin(), shared.end()), sv) << "separator of cluster " << i;
            // Checked both ways, so that the relation holds from parent to child and not back: a
            // symmetric answer would pass one of the two lines and fail the other.
            EXPECT_TRUE(c->getParent()->isDescendant(c->getId()));
            EXPECT_FALSE(c->isDescendant(c->getParent()->getId()));
        }
        // The clusters holding a variable form one connected part: exactly
        // one of them does not share it with its parent.
        int nv = (int)wcsp->numberOfVariables();
        for (int v = 0; v < nv; v++) {
            // With {1,2} under {0,1}, variable 1 counts once, at the parent. A count of 0 means
            // that no cluster holds the variable, and 2 that its clusters lie in two parts of the
            // tree.
            int tops = 0;
            for (Cluster* c : clusters)
                if (c->isVar(v) && !(c->getParent() && c->getParent()->isVar(v)))
                    tops++;
            EXPECT_EQ(tops, 1) << "variable " << v;
            Variable* x = wcsp->getVar(v);
            // An unassigned variable belongs to the topmost cluster holding it, the one where it
            // is proper. Lower clusters see the same variable through their separators.
            if (x->unassigned()) {
                ASSERT_GE(x->getCluster(), 0);
                Cluster* c = td->getCluster(x->getCluster());
                EXPECT_TRUE(c->isVar(v) && !c->isSepVar(v)) << "variable " << v;
            }
        }
        EXPECT_TRUE(td->verify());
        // Every cost function sits in a cluster holding its unassigned scope.
        for (Constraint* ctr : cvntest::allCostFunctions(wcsp)) {
            // Separators are constraints themselves and can turn up in this list; they join two
            // clusters and are checked above instead.
            if (!ctr->connected() || ctr->isSep())
                continue;
            ASSERT_GE(ctr->getCluster(), 0);
            Cluster* c = td->getCluster(ctr->getCluster());
            for (int i = 0; i < ctr->arity(); i++) {
                if (ctr->getVar(i)->unassigned()) {
                    EXPECT_TRUE(c->isVar(ctr->getVar(i)->wcspIndex))
                        << "cost function " << ctr->wcspIndex << " in cluster " << c->getId();
                }
            }
        }
        // After sorting, the order must equal 0, 1, ..., nv-1. A missing, repeated or foreign
        // index makes the two vectors differ.
        std::vector<int> order;
        td->getElimVarOrder(order);
        std::sort(order.begin(), order.end());
        std::vector<int> all(nv);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(order, all);
    }
};

const std::vector<OptionSet>& optionSets()
{
    // Built once, on the first call. An entry holds functions rather than values, so nothing
    // global changes until a test runs the one it wants.
    static const std::vector<OptionSet> sets = {
        { "default", [] {}, false },
        { "order file", [] {}, true },
        { "root cluster 1", [] { Corvane::btdRootCluster = 1; }, false },
        { "root cluster out of range", [] { Corvane::btdRootCluster = 1000; }, false },
        { "split 2", [] { Corvane::splitClusterMaxSize = 2; }, false },
        { "split 1 static", [] {
             // One proper variable per cluster is the finest split, here combined with the static
             // ordering that the "split 2" entry leaves alone.
             Corvane::splitClusterMaxSize = 1;
             Corvane::Static_variable_ordering = true;
         },
            false },
        { "separator at most 1", [] { Corvane::maxSeparatorSize = 1; }, false },
        { "proper at least 2", [] { Corvane::minProperVarSize = 2; }, false },
        { "boosting degree 2", [] {
             // On a chain, degree 2 is what lets leaves climb into their parents; with degree 1
             // the boosting walk runs but merges nothing.
             Corvane::boostingBTD = true;
             Corvane::elimDegree = 2;
         },
            false },
        { "path", [] { Corvane::btdMode = 3; }, false },
    };
    return sets;
}

TEST_F(TreeDecompositionTest, InvariantsHoldOnRandomProblemsUnderEveryOptionSet)
{
    std::string dir = cvntest::makeTempDir();
    for (const OptionSet& options : optionSets())
        for (unsigned seed = 1; seed <= 40; seed++) {
            // The option sets never put back what they change, so each round starts over from
            // here, and options.set() has to come after this call.
            cvninit();
            Corvane::verbose = -1;
            make(100);
            // The network follows from the seed alone, so the name and seed in a failure message
            // are enough to rebuild the failing problem.
            cvntest::Network n = network(seed);
            options.set();
            // Declared outside the `if` because varOrder receives a pointer into this string's
            // buffer, which must stay valid through both builds below.
            std::string orderPath = dir + "/order";
            if (options.orderFile) {
                // A shuffled 0, 1, ..., n-1 names each variable once, as an order file must. The
                // shuffle is seeded as well, so it can be repeated.
                std::vector<int> order(n.domains.size());
                std::iota(order.begin(), order.end(), 0);
                std::shuffle(order.begin(), order.end(), std::mt19937(seed));
                std::ostringstream os;
                for (int v : order)
                    os << v << " ";
                cvntest::writeFile(orderPath, os.str());
                Corvane::varOrder = &orderPath[0];
            }
            TreeDecomposition* td = build(n);
            std::string what = std::string(options.name) + " seed " + std::to_string(seed);
            expectInvariants(td, what);
            // The first shape is kept as text, so `td` need not be touched once make() has started
            // the second problem.
            std::string first = shape(td);
            // The same problem built again gives the same decomposition.
            make(100);
            TreeDecomposition* again = build(n);
            EXPECT_EQ(shape(again), first) << what;
            // Stops at the first failing problem. Ten option sets and 40 seeds make 400 problems,
            // and one fault could otherwise fill the log with repeated failures.
            if (HasFailure())
                return;
        }
}

// A host program's interruption ends the build, whose loops follow the
// number of variables.
TEST_F(TreeDecompositionTest, AnInterruptionEndsTheBuild)
{
    // Raised before the build starts, so the build has to notice it on its own, without any search
    // running.
    Corvane::interrupted = true;
    EXPECT_THROW(build(network(1)), TimeOut);
    // The flag is global and would end later builds too. EXPECT_THROW does not leave the test when
    // it fails, so this line is reached either way.
    Corvane::interrupted = false;
}

TEST_F(TreeDecompositionTest, ClustersFollowTheEliminationOrder)
{
    // A chain 0-1-2-3 and a separate pair 4-5: two trees joined under an
    // empty root; the lone variable 6 is a tree of its own.
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2, 2, 2, 2 };
    for (std::vector<int> scope : std::vector<std::vector<int>> { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 4, 5 } })
        n.functions.push_back({ scope, { 0, 1, 1, 0 }, 0, {} });
    TreeDecomposition* td = build(n);
    expectInvariants(td, "chain and pair");
    Cluster* root = td->getRoot();
    EXPECT_EQ(root->getNbVars(), 0);
    // One son for each separate tree: the chain, the pair and the lone variable, which are
    // clusters 0, 3 and 4 in the shape below. They share no variable with the empty root, hence
    // separators of arity 0.
    EXPECT_EQ(root->getEdges().size(), 3u);
    for (Cluster* old : root->getEdges())
        EXPECT_EQ(old->getSep()->arity(), 0);
    // Variable 6 alone is a leaf without separator variables.
    EXPECT_EQ(root->getSortedEdges().front()->getNbVars(), 1);
    // Clusters are made along 0, 1, ..., 6; each one eliminates its first
    // variable into the next cluster of the chain.
    EXPECT_EQ(shape(td), "0:5{0,1,} 1:0{1,2,} 2:1{2,3,} 3:5{4,5,} 4:5{6,} 5:-1{} ");
}

TEST_F(TreeDecompositionTest, SplittingTurnsARootIntoAChain)
{
    // Five variables in one clique: with at most 2 proper variables per
    // cluster the root becomes clusters of 2, 4 and 5 variables.
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2, 2 };
    for (int i = 0; i < 5; i++)
        for (int j = i + 1; j < 5; j++)
            n.functions.push_back({ { i, j }, { 0, 1, 1, 0 }, 0, {} });
    // Both options are set before build(), which reads them while shaping the tree.
    Corvane::splitClusterMaxSize = 2;
    Corvane::Static_variable_ordering = true;
    TreeDecomposition* td = build(n);
    expectInvariants(td, "split clique");
    // Sizes include separator variables. The 5 variables are spread as 2 + 2 + 1 proper ones: 2 at
    // the root, then 2 inherited and 2 new make 4, then 4 inherited and 1 new make 5.
    std::vector<int> sizes;
    for (Cluster* c : td->getClusters())
        sizes.push_back(c->getNbVars());
    EXPECT_EQ(sizes, (std::vector<int> { 2, 4, 5 }));
}

TEST_F(TreeDecompositionTest, AChildWithOneProperVariableMergesIntoItsParent)
{
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2 };
    for (std::vector<int> scope : std::vector<std::vector<int>> { { 0, 1 }, { 1, 2 }, { 2, 3 } })
        n.functions.push_back({ scope, { 0, 1, 1, 0 }, 0, {} });
    // The default build makes a cluster for each link of a chain, here {0,1}, {1,2} and {2,3}; the
    // two lower ones own a single variable each and fall short of this minimum.
    Corvane::minProperVarSize = 2;
    TreeDecomposition* td = build(n);
    expectInvariants(td, "merged chain");
    // {2,3} has one proper variable and joins {1,2}; {1,2,3} then has two.
    EXPECT_EQ(shape(td), "0:-1{0,1,} 1:0{1,2,3,} ");
}

// The unrooted elimination tree: each place "-" for a hole, else the
// cluster's variables and its neighbours' ids.
std::string unrooted(TreeDecomposition& td)
{
    // Neighbours are printed instead of a parent because the tree has no direction yet: in a path,
    // each end names one neighbour and each inner cluster two.
    std::ostringstream os;
    for (Cluster* c : td.getClusters()) {
        // A merged cluster leaves a null pointer in its place. The others keep their positions, so
        // ids used as neighbours stay right, but loops over the clusters must skip the nulls.
        if (!c) {
            os << "- ";
            continue;
        }
        os << "{";
        for (int v : c->getVars())
            os << v << ",";
        os << "}[";
        for (Cluster* k : c->getEdges())
            os << k->getId() << ",";
        os << "] ";
    }
    return os.str();
}

// The elimination tree of a network along 0, 1, ..., n-1, before fusions.
void eliminationTree(TreeDecomposition& td, WCSP* wcsp)
{
    // startBuild() gives the elimination order as variable indices. The build then stops at the
    // raw elimination tree, unrooted and unmerged, so that a test can apply one fusion step by
    // hand and see its effect.
    std::vector<Variable*> eliminated;
    for (int v : td.startBuild())
        eliminated.push_back(wcsp->getVar(v));
    td.addEliminationTree(eliminated, 0, nullptr);
}

TEST_F(TreeDecompositionTest, FusionMergesOneClusterIntoAnotherAndLeavesAHole)
{
    // A chain 0-1-2-3: clusters {0,1} {1,2} {2,3} {3} in a path.
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2 };
    for (std::vector<int> scope : std::vector<std::vector<int>> { { 0, 1 }, { 1, 2 }, { 2, 3 } })
        n.functions.push_back({ scope, { 0, 1, 1, 0 }, 0, {} });
    cvntest::post(wcsp, n);
    // A decomposition local to the test, worked on step by step, in place of the one that build()
    // has the problem make and finish.
    TreeDecomposition td(wcsp);
    eliminationTree(td, wcsp);
    // The last eliminated variable has a cluster of its own, {3}, already contained in {2,3}. A
    // complete build fuses such a cluster away, as the "fusion ci 3,  cj 4" line of the report
    // test shows.
    ASSERT_EQ(unrooted(td), "{0,1,}[1,] {1,2,}[0,2,] {2,3,}[1,3,] {3,}[2,] ");
    Cluster* a = td.getCluster(1);
    Cluster* b = td.getCluster(0);
    // Summed before the fusion, because afterwards b's place is a hole and its cost functions must
    // be found in a.
    size_t ctrs = a->getCtrs().size() + b->getCtrs().size();
    // The lines printed by fusion() are compared too, so the verbosity is raised just around the
    // call and lowered again before the other checks.
    Corvane::verbose = 1;
    testing::internal::CaptureStdout();
    td.fusion(a, b);
    std::string out = testing::internal::GetCapturedStdout();
    Corvane::verbose = -1;
    // The list of variables ends in a comma followed by a backspace, which hides the comma on a
    // terminal but is still part of the captured text.
    EXPECT_EQ(out, "fusion: 1 0\nfusion ci 1,  cj 0\ncluster 1 vars {v0,v1,v2,\b} sons {2}\n");
    // The first argument survives under its own id: cluster 1 takes the union of {1,2} and {0,1},
    // loses cluster 0 as a neighbour and keeps cluster 2.
    EXPECT_EQ(unrooted(td), "- {0,1,2,}[2,] {2,3,}[1,3,] {3,}[2,] ");
    EXPECT_EQ(a->getCtrs().size(), ctrs);
}

TEST_F(TreeDecompositionTest, HeuristicFusionMergesNeighboursThatShareMostOfTheirVariables)
{
    // A clique on 0-3 and variable 4 joined to 1, 2 and 3: clusters
    // {0,1,2,3} {1,2,3,4} {2,3,4} {3,4} {4} in a path. From the last one,
    // {0,1,2,3} joins {1,2,3,4} (3 shared, one more in the union), which
    // joins {2,3,4} (3 shared, nothing more); {3,4} shares only 2.
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2, 2 };
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 5; j++)
            if (i != 0 || j != 4)
                n.functions.push_back({ { i, j }, { 0, 1, 1, 0 }, 0, {} });
    cvntest::post(wcsp, n);
    TreeDecomposition td(wcsp);
    eliminationTree(td, wcsp);
    ASSERT_EQ(unrooted(td), "{0,1,2,3,}[1,] {1,2,3,4,}[0,2,] {2,3,4,}[1,3,] {3,4,}[2,4,] {4,}[3,] ");
    // The merges happen from the far end of the path back towards the starting cluster: 0 goes
    // into 1, then 1 into 2. Places 0 and 1 become holes, and the merged cluster sits in place 2.
    td.heuristicFusionRec(td.getCluster(4), nullptr);
    EXPECT_EQ(unrooted(td), "- - {0,1,2,3,4,}[3,] {3,4,}[2,4,] {4,}[3,] ");
    // Nine functions were posted, the ten pairs of five variables less the pair 0-4. Losing one in
    // a merge, or keeping it twice, changes the sum.
    size_t placed = 0;
    for (Cluster* c : td.getClusters())
        if (c)
            placed += c->getCtrs().size();
    EXPECT_EQ(placed, n.functions.size()) << "every cost function kept in a cluster";
}

// A chain 0-1-2: the root {0,1} and its child {1,2} joined by {1}.
struct SeparatorTest : TreeDecompositionTest {
    TreeDecomposition* td = nullptr;
    Separator* sep = nullptr;
    EnumeratedVariable* x1 = nullptr;
    void SetUp() override
    {
        TreeDecompositionTest::SetUp();
        cvntest::Network n;
        // Variable 1 is the whole separator and has three values, so the separator has three
        // possible assignments. Both cost tables have 2 * 3 = 6 entries.
        n.domains = { 2, 3, 2 };
        n.functions.push_back({ { 0, 1 }, { 0, 1, 1, 0, 1, 1 }, 0, {} });
        n.functions.push_back({ { 1, 2 }, { 0, 1, 1, 0, 1, 1 }, 0, {} });
        td = build(n);
        // The tests below rely on these cluster ids. A fatal failure in SetUp makes the framework
        // skip the test body.
        ASSERT_EQ(shape(td), "0:-1{0,1,} 1:0{1,2,} ");
        sep = td->getCluster(1)->getSep();
        x1 = static_cast<EnumeratedVariable*>(wcsp->getVar(1));
        // Opens a level after the build, so that the assignments and moved costs of a test can be
        // undone by restore(0) while the decomposition itself stays.
        store->store();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the level opened there is closed before the base
        // fixture cleans up.
        store->restore(0);
        TreeDecompositionTest::TearDown();
    }
    std::pair<Cost, Cost> read()
    {
        // Expected bounds are 0 or more, so a -1 coming back reveals a value that get() did not
        // write.
        Cost lb = -1, ub = -1;
        sep->get(lb, ub);
        return { lb, ub };
    }
};

TEST_F(SeparatorTest, BoundsAreStoredFreeOfTheCostsMovedFromTheSubtree)
{
    td->addDelta(1, x1, 0, 3);
    x1->assign(0);
    // A record is stored with the moved cost added back and read with the current one taken off.
    // With 3 moved, 5 and 9 are kept as 8 and 12; once 5 are moved in all, they read as 8 - 5 = 3
    // and 12 - 5 = 7.
    sep->set(5, 9);
    EXPECT_EQ(read(), std::make_pair(Cost(5), Cost(9)));
    td->addDelta(1, x1, 0, 2);
    EXPECT_EQ(read(), std::make_pair(Cost(3), Cost(7)));
    // A looser record never replaces a tighter one.
    sep->set(1, 20);
    EXPECT_EQ(read(), std::make_pair(Cost(3), Cost(7)));
    // With 5 moved, this record counts as 9 and 11, tighter than the 8 and 12 held, so both
    // replace them. The earlier 1 and 20 counted as 6 and 25 and were looser on both sides.
    sep->set(4, 6);
    EXPECT_EQ(read(), std::make_pair(Cost(4), Cost(6)));
    // A bound read back below 0 is 0.
    td->addDelta(1, x1, 0, 10);
    // The moved total is now 15 against a stored lower bound of 9, and 9 - 15 = -6 is cut off at
    // 0.
    EXPECT_EQ(read().first, 0);
}

TEST_F(SeparatorTest, AnInfiniteUpperBoundStaysInfinite)
{
    td->addDelta(1, x1, 1, 3);
    x1->assign(1);
    // The lower bound is kept as 1 + 3 = 4, while MAX_COST stands for no known bound and must not
    // be shifted by the 3 in either direction.
    sep->set(1, MAX_COST);
    // The 3 moved out of the subtree comes back: the lower bound takes it.
    td->addDelta(1, x1, 1, -3);
    EXPECT_EQ(read(), std::make_pair(Cost(4), MAX_COST));
}

TEST_F(SeparatorTest, WithoutARecordTheBoundIsTheRussianDollFloor)
{
    td->addDelta(1, x1, 2, 3);
    x1->assign(2);
    // The floor applies to the subtree before costs were moved out of it, so the 3 moved for value
    // 2 comes off it: 10 - 3 = 7.
    td->getCluster(1)->setLbRDS(10);
    EXPECT_EQ(read(), std::make_pair(Cost(0), MAX_COST));
    // Changed after the build, so the tree and the separator stay the same and the two reads
    // differ by the mode alone. In mode 1 the floor is ignored and the bound is 0.
    Corvane::btdMode = 2;
    EXPECT_EQ(read(), std::make_pair(Cost(7), MAX_COST));
    std::ostringstream os;
    sep->print(os);
    // Reading stores nothing, so there are 0 records out of the 3 assignments of variable 1.
    EXPECT_NE(os.str().find(" |nogoods| = 0 / 3 min:0 (0 bt)"), std::string::npos) << os.str();
}

TEST_F(SeparatorTest, MovesInsideTheSubtreeOfTheReceivingVariableRecordNothing)
{
    EnumeratedVariable* x2 = static_cast<EnumeratedVariable*>(wcsp->getVar(2));
    // x2 is proper to cluster 1, within the subtree of the root.
    td->addDelta(0, x2, 0, 4);
    // Cluster 0's subtree already holds x2, so the cost does not leave it and no separator has
    // anything to remember.
    EXPECT_EQ(td->getDeltaFlag(2), 0);
    // A move of nothing leaves the flag as it is.
    td->addDelta(1, x1, 0, 0);
    EXPECT_EQ(td->getDeltaFlag(1), 0);
    td->addDelta(1, x1, 0, 4);
    EXPECT_EQ(td->getDeltaFlag(1), 1);
    // The first argument is the position in the separator, where variable 1 stands at 0, and the
    // second is the value.
    EXPECT_EQ(sep->getDelta(0, 0), 4);
    // Backtracking undoes both the delta and the flag.
    store->restore(0);
    EXPECT_EQ(td->getDeltaFlag(1), 0);
    EXPECT_EQ(sep->getDelta(0, 0), 0);
    // Opens a level again, so the test ends in the state that SetUp left for TearDown.
    store->store();
    // A cluster id of -1 names no cluster, and so lies in no subtree.
    EXPECT_FALSE(td->isInCurrentClusterSubTree(-1));
    EXPECT_FALSE(td->isActiveAndInCurrentClusterSubTree(-1));
    // From cluster 1 the subtree holds cluster 1 itself but not its parent, cluster 0.
    td->setCurrentCluster(1);
    EXPECT_FALSE(td->isInCurrentClusterSubTree(0));
    EXPECT_TRUE(td->isInCurrentClusterSubTree(1));
}

// The lines of a run, times masked, from the decomposition's report to
// its time.
std::vector<std::string> reportLines(const std::string& out)
{
    std::vector<std::string> all = cvntest::lines(cvntest::maskTimes(out)), kept;
    bool on = false;
    for (const std::string& l : all) {
        // rfind(text, 0) == 0 tests whether the line starts with the text. Fusion lines open the
        // report as well, because at verbosity 1 they are printed before the width.
        if (l.rfind("Tree decomposition", 0) == 0 || l.rfind("fusion", 0) == 0)
            on = true;
        // Tested after `on` is set and before the break below, so both the opening line and the
        // closing time line are kept. DAC order lines that fall in between are dropped.
        if (on && l.rfind("DAC order", 0) != 0)
            kept.push_back(l);
        if (l.rfind("Tree decomposition time: ", 0) == 0)
            break;
    }
    return kept;
}

// The report of a run at the default verbosity.
std::vector<std::string> summaryLines(const std::string& width, const std::string& height, const std::string& clusters)
{
    return {
        "Tree decomposition width  : " + width,
        "Tree decomposition height : " + height,
        "Number of clusters        : " + clusters,
        "Tree decomposition time: T seconds.",
    };
}

// Five variables of two values in a path. Each function puts a cost on a single pair of values,
// and the assignment 1, 0, 0, 0, 0 avoids all four, hence the optimum of 0 expected below.
const char* pathProblem = "p 5 2 4 100\n"
                          "2 2 2 2 2\n"
                          "2 0 1 0 1\n0 0 5\n"
                          "2 1 2 0 1\n1 1 5\n"
                          "2 2 3 0 1\n0 1 3\n"
                          "2 3 4 0 1\n1 0 2\n";

TEST(TreeDecompositionRun, ReportsTheDecompositionAndItsClusters)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", pathProblem);
    cvntest::RunResult r = cvntest::run(program, { "p.wcsp", "-B", "1", "-nopre", "-v=1" }, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The width is the largest cluster less one, 2 - 1. The height adds the proper variables from
    // the root down: 2 + 1 + 1 + 1 = 5. In the indented tree a cluster shows its proper variables
    // first and its separator after the U.
    std::vector<std::string> expected = {
        "fusion ci 3,  cj 4",
        "cluster 3 vars {3,4,\b} sons {2}",
        "Tree decomposition width  : 1",
        "Tree decomposition height : 5",
        "Number of clusters        : 4",
        "cluster 0 vars {0,1,\b} sons {1}",
        "  cluster 1 vars {2,\b} U sep {1} sons {2}",
        "    cluster 2 vars {3,\b} U sep {2} sons {3}",
        "      cluster 3 vars {4,\b} U sep {3}",
        "Tree decomposition time: T seconds.",
    };
    EXPECT_EQ(reportLines(r.out), expected) << r.out;
    EXPECT_EQ(cvntest::reportedOptimum(r.out), 0) << r.out;
    cvntest::RunResult quiet = cvntest::run(program, { "p.wcsp", "-B", "1", "-nopre" }, dir);
    EXPECT_EQ(reportLines(quiet.out), summaryLines("1", "5", "4")) << quiet.out;
}

TEST(TreeDecompositionRun, ReshapingOptionsReachTheDecomposition)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", pathProblem);
    struct Case {
        std::vector<std::string> options;
        std::string width, height, clusters;
    };
    // The figures follow from the path of five variables. "-r 0" puts them all in one cluster, of
    // width 5 - 1 = 4. "-R 2" roots the path in its middle, so the longest branch has 2 + 1 + 1 =
    // 4 variables. "-R 9" names none of the four clusters and gives the default figures.
    const std::vector<Case> cases = {
        { {}, "1", "5", "4" },
        { { "-X", "2" }, "2", "5", "2" },
        { { "-r", "0" }, "4", "5", "1" },
        { { "-R", "2" }, "1", "4", "4" },
        { { "-R", "9" }, "1", "5", "4" },
        { { "-j", "1" }, "1", "4", "5" },
        { { "-B", "3" }, "1", "5", "4" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = { "p.wcsp", "-B", "1", "-nopre" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        EXPECT_EQ(reportLines(r.out), summaryLines(c.width, c.height, c.clusters)) << (c.options.empty() ? "" : c.options[0]) << "\n" << r.out;
    }
}

TEST(TreeDecompositionRun, DumpWritesTheDirectoryOfClusters)
{
    std::string dir = cvntest::makeTempDir();
    // Variable 1 takes values {0, 5}: its separator size counts the bounds.
    cvntest::writeFile(dir + "/q.wcsp", "q 3 6 2 100\n2 6 2\n2 0 1 0 1\n0 5 5\n2 1 2 0 1\n5 1 4\n");
    cvntest::RunResult r = cvntest::run(program, { "q.wcsp", "-B", "1", "-nopre", "-z=2" }, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The dump goes to a directory beside the problem, named after its file, with one small file
    // for each property of each cluster.
    std::string info = dir + "/q.wcsp.info/";
    EXPECT_EQ(cvntest::readFile(info + "root"), "0");
    EXPECT_EQ(cvntest::readFile(info + "0.father"), "-1");
    EXPECT_EQ(cvntest::readFile(info + "0.vars"), "0 1 ");
    EXPECT_EQ(cvntest::readFile(info + "0.sep"), "");
    EXPECT_EQ(cvntest::readFile(info + "0.sons"), "1");
    // The root has no separator variables, and the product over none of them is 1.
    EXPECT_EQ(cvntest::readFile(info + "0.sepsize"), "1");
    EXPECT_EQ(cvntest::readFile(info + "1.father"), "0");
    EXPECT_EQ(cvntest::readFile(info + "1.vars"), "1 2 ");
    EXPECT_EQ(cvntest::readFile(info + "1.sep"), "1 ");
    EXPECT_EQ(cvntest::readFile(info + "1.sons"), "");
    // Counted from the bounds of variable 1: 5 - 0 + 1 = 6, although just two of these values are
    // left.
    EXPECT_EQ(cvntest::readFile(info + "1.sepsize"), "6");
    EXPECT_NE(r.out.find("end."), std::string::npos);
}

TEST(TreeDecompositionRun, ALongChainBuildsWithoutDeepRecursion)
{
    // A chain roots as a path of clusters as long as the problem.
    const int n = 100000;
    std::ostringstream text;
    // The header names n variables, at most 2 values each, n - 1 functions and an upper bound of
    // 100; a chain has one link fewer than it has variables.
    text << "chain " << n << " 2 " << n - 1 << " 100\n";
    for (int i = 0; i < n; i++)
        text << "2 ";
    text << "\n";
    for (int i = 0; i + 1 < n; i++)
        text << "2 " << i << " " << i + 1 << " 0 1\n0 0 1\n";
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/chain.wcsp", text.str());
    // Also split into one proper variable per cluster, and merged into
    // clusters of two proper variables.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> summary;
        std::string lastCluster;
    };
    // By default each link is a cluster, giving 99999. Splitting leaves one proper variable in
    // each, giving 100000, and merging leaves two, giving 100000 / 2 = 50000. Ids start at 0, so
    // the last one is the count less one.
    const Case cases[] = {
        { {}, summaryLines("1", "100000", "99999"), "99998" },
        { { "-j", "1" }, summaryLines("1", "99999", "100000"), "99999" },
        { { "-X", "2" }, summaryLines("2", "100000", "50000"), "49999" },
    };
    for (const Case& c : cases) {
        // A subtree beyond the last cluster ends the run once it is built.
        std::vector<std::string> args = { "chain.wcsp", "-B", "1", "-nopre", "-I", "100000" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        std::string where = c.options.empty() ? "default" : c.options[0];
        EXPECT_EQ(reportLines(r.out), c.summary) << where << "\n" << r.out << r.err;
        // The failure is intended: id 100000 is past the last cluster in all three cases, so the
        // run stops before a long search. A stack overflow would instead kill the process, without
        // this status and message.
        EXPECT_EQ(r.status, 1) << where;
        EXPECT_EQ(r.err,
            "Error: no cluster 100000 in the tree decomposition (clusters 0 to " + c.lastCluster + ").\n")
            << where;
    }
}

// Boosting walks a chain as deep as the problem too: in process, where no
// elimination has shortened the chain first. With degree 1 no leaf climbs;
// with degree 2 the leaves climb into their parents all the way up (each
// step over all the variables gathered so far, hence the shorter chain).
TEST_F(TreeDecompositionTest, BoostingALongChainNeedsNoDeepRecursion)
{
    for (auto [n, degree] : { std::pair<int, int> { 100000, 1 }, { 3000, 2 } }) {
        cvntest::Network chain;
        chain.domains.assign(n, 2);
        for (int i = 0; i + 1 < n; i++)
            chain.functions.push_back({ { i, i + 1 }, { 0, 1, 1, 0 }, 0, {} });
        // Each round starts afresh in the same order as the random test: reset, new problem,
        // options, build.
        cvninit();
        Corvane::verbose = -1;
        make(100);
        Corvane::boostingBTD = true;
        Corvane::elimDegree = degree;
        TreeDecomposition* td = build(chain);
        SCOPED_TRACE("degree " + std::to_string(degree));
        ASSERT_EQ(td->getRoots().size(), 1u);
        std::vector<Cluster*>& clusters = td->getClusters();
        for (size_t i = 0; i < clusters.size(); i++)
            ASSERT_EQ(clusters[i]->getId(), (int)i);
        // Each variable is proper to one cluster, so sizes less separators must add up to n. This
        // takes one pass, whereas expectInvariants() visits all clusters for each variable, about
        // 10^10 steps on the longer chain.
        size_t vars = 0;
        for (Cluster* c : clusters)
            vars += c->getNbVars() - (c->getSep() ? c->getSep()->arity() : 0);
        EXPECT_EQ(vars, (size_t)n);
        EXPECT_TRUE(td->verify());
        if (degree == 1)
            EXPECT_EQ(clusters.size(), (size_t)n - 1);
        else
            EXPECT_EQ(clusters.size(), 1u);
    }
}

TEST(TreeDecompositionRun, BadOrderFileStopsWithOneLine)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", pathProblem);
    // Three indices for a problem of five variables.
    cvntest::writeFile(dir + "/bad.order", "0 1 2\n");
    cvntest::RunResult r = cvntest::run(program, { "p.wcsp", "bad.order", "-B", "1" }, dir);
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so a second message or a trace after this line fails the
    // test too.
    EXPECT_EQ(r.err, "Variable elimination order file has incorrect number of variables.\n");
}

} // namespace
