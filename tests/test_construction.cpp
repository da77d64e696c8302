// Building a problem: merges of postings on one pair, the cost-function
// index, and the DAC order from an order file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "tests/cvntestnetwork.h"

namespace {

using cvntest::TestProblem;

// The options are static members of Corvane and outlive a test, so cvninit runs before each one.
// The verbosity is set after it, and tests that capture output raise it for themselves.
class Construction : public ::testing::Test {
protected:
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
};

// Tables are flat with the last variable of the scope fastest, so a cell (a, c) is at a * 3 + c on
// (x, y) but at c * 2 + a on (y, x). Merging must transpose the third table: cell (1, 0) becomes 4
// + 40 + 200 = 244.
TEST_F(Construction, PostingOnAnExistingPairMergesIntoIt)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.wcsp->makeEnumeratedVariable("y", 0, 2);
    std::vector<Cost> first = { 1, 2, 3, 4, 5, 6 };
    std::vector<Cost> second = { 10, 20, 30, 40, 50, 60 };
    std::vector<Cost> transposed = { 100, 200, 300, 400, 500, 600 }; // on (y, x)
    int index = p.wcsp->postBinaryConstraint(0, 1, first);
    EXPECT_EQ(p.wcsp->postBinaryConstraint(0, 1, second), index);
    EXPECT_EQ(p.wcsp->postBinaryConstraint(1, 0, transposed), index);
    EXPECT_EQ(p.wcsp->numberOfConstraints(), 1u);
    BinaryConstraint* b = (BinaryConstraint*)p.wcsp->getCtr(index);
    for (Value a = 0; a < 2; a++)
        for (Value c = 0; c < 3; c++)
            EXPECT_EQ(b->getTableCost(a, c), first[a * 3 + c] + second[a * 3 + c] + transposed[c * 2 + a])
                << a << "," << c;
}

TEST_F(Construction, MergeDuringSearchIsUndoneOnRestore)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.wcsp->makeEnumeratedVariable("y", 0, 1);
    std::vector<Cost> table = { 1, 2, 3, 4 };
    int index = p.wcsp->postBinaryConstraint(0, 1, table);
    BinaryConstraint* b = (BinaryConstraint*)p.wcsp->getCtr(index);
    p.store.store();
    // The merge adds to the existing table in place, 4 + 4 = 8, so its cells have to be trailed
    // for the restore to bring back 4.
    EXPECT_EQ(p.wcsp->postBinaryConstraint(0, 1, table), index);
    EXPECT_EQ(b->getTableCost(1, 1), 8);
    p.store.restore();
    EXPECT_EQ(b->getTableCost(1, 1), 4);
}

TEST_F(Construction, ContradictionWhilePostingLeavesTheProblemSound)
{
    // x is already assigned and every pair costs the upper bound: the first
    // propagation of the new table wipes out y. The table must stay owned
    // by the problem (ASan reports a use after free when the problem is
    // deleted otherwise).
    TestProblem p(10);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.wcsp->makeEnumeratedVariable("y", 0, 1);
    p.wcsp->assign(0, 0);
    p.wcsp->propagate();
    std::vector<Cost> table = { 10, 10, 10, 10 };
    EXPECT_THROW(p.wcsp->postBinaryConstraint(0, 1, table), Contradiction);
    p.wcsp->whenContradiction();
    // The function is counted and reachable by index although posting threw before returning that
    // index.
    EXPECT_EQ(p.wcsp->numberOfConstraints(), 1u);
    EXPECT_NE(p.wcsp->getCtr(0), nullptr);
}

// A negative entry is read as 0 and does not shift the others. Taking -3 as an offset would
// instead give 0, 3 and 7 and move the lower bound.
TEST_F(Construction, UnaryCostsIgnoreNonPositiveEntries)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 2);
    std::vector<Cost> costs = { -3, 0, 4 };
    p.wcsp->postUnary(0, costs);
    EXPECT_EQ(p.wcsp->getUnaryCost(0, 0), 0);
    EXPECT_EQ(p.wcsp->getUnaryCost(0, 1), 0);
    EXPECT_EQ(p.wcsp->getUnaryCost(0, 2), 4);
    EXPECT_EQ(p.wcsp->getLb(), 0);
}

// Two different sizes are at work: the maximum domain size counts the 2 listed values, while the
// initial size spans 0 to 5 and so is 6, gaps included. The interval 0 to 3 then raises the
// maximum to 4.
TEST_F(Construction, ValueListRaisesMaxDomainSizeByCount)
{
    TestProblem p(1000);
    Value values[] = { 0, 5 };
    p.wcsp->makeEnumeratedVariable("x", values, 2);
    EXPECT_EQ(p.wcsp->getMaxDomainSize(), 2u);
    EXPECT_EQ(p.wcsp->getDomainInitSize(0), 6u);
    p.wcsp->makeEnumeratedVariable("y", 0, 3);
    EXPECT_EQ(p.wcsp->getMaxDomainSize(), 4u);
}

// One signed index addresses three containers. Zero and up are posted functions, -1 - k is entry k
// of the binary pool, and -1000000001 - k is entry k of the ternary pool.
TEST_F(Construction, CostFunctionIndexDecodesPostedAndPoolEntries)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.wcsp->makeEnumeratedVariable("y", 0, 1);
    std::vector<Cost> table(4, 1);
    int posted = p.wcsp->postBinaryConstraint(0, 1, table);
    EXPECT_EQ(posted, 0);
    // Each member joins the pool before the next one is built, so that index -1 - k and position k
    // agree. A member without variables starts disconnected.
    for (int k = 0; k < 3; k++) {
        BinaryConstraint* member = new BinaryConstraint(p.wcsp, &p.store.costTrail);
        EXPECT_EQ(member->wcspIndex, -1 - k);
        p.wcsp->binaryPool.push_back(member);
        EXPECT_TRUE(member->deconnected());
    }
    // The ternary pool is decoded by index alone; any member serves here.
    BinaryConstraint* stand0 = new BinaryConstraint(p.wcsp, &p.store.costTrail);
    BinaryConstraint* stand1 = new BinaryConstraint(p.wcsp, &p.store.costTrail);
    p.wcsp->ternaryPool.push_back(stand0);
    p.wcsp->ternaryPool.push_back(stand1);
    struct {
        int index;
        Constraint* expected;
    } cases[] = {
        { 0, p.wcsp->costFunctions[0] },
        { -1, p.wcsp->binaryPool[0] },
        { -3, p.wcsp->binaryPool[2] },
        { -1000000001, stand0 },
        { -1000000002, stand1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(p.wcsp->getCtr(c.index), c.expected) << c.index;
}

// ---------------------------------------------------------- DAC order

// The name is fixed by the first call, so a death test's child writes the
// file its parent removes.
const std::string& orderFileName()
{
    // The process id keeps test processes that run at the same time from sharing one file.
    static const std::string name = std::string(CORVANE_BINARY_DIR) + "/test_construction_" + std::to_string(getpid()) + ".order";
    return name;
}

std::string writeOrderFile(const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone reads it. Opening it also truncates the text of an earlier call.
    std::ofstream(orderFileName()) << text;
    return orderFileName();
}

// Returns the DAC position of each variable, indexed by variable, after sortConstraints has taken
// its order from the given text. With useFile false the file is still written and removed, but the
// option names a path that does not exist. On a bad order the process exits inside
// sortConstraints, so the cleanup below it is not reached.
std::vector<int> dacPositions(const std::string& fileText, bool useFile = true, int n = 4)
{
    TestProblem p(1000);
    for (int i = 0; i < n; i++)
        p.wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    std::vector<Cost> table = { 0, 1, 1, 0 };
    p.wcsp->postBinaryConstraint(0, 1, table);
    std::string name = writeOrderFile(fileText);
    Corvane::varOrder = useFile ? (char*)name.c_str() : (char*)"/nonexistent/none.order";
    p.wcsp->sortConstraints();
    // The option points into the local string name, so it must be cleared before this function
    // returns.
    Corvane::varOrder = nullptr;
    std::remove(name.c_str());
    std::vector<int> dac;
    for (int i = 0; i < n; i++)
        dac.push_back(p.wcsp->getDACOrder(i));
    return dac;
}

// In the first case variable 2 comes first and gets position 3, variable 0 gets 2, variable 3 gets
// 1 and variable 1 gets 0. Listed by variable this is 2, 0, 3, 1, which equals the file text only
// by coincidence; the second case shows the reversal plainly.
TEST_F(Construction, OrderFilePositionIsReversedDacPosition)
{
    // Position i of the order gives DAC position n - 1 - i.
    EXPECT_EQ(dacPositions("2 0 3 1"), (std::vector<int> { 2, 0, 3, 1 }));
    EXPECT_EQ(dacPositions("0\n1\n2\n3\n"), (std::vector<int> { 3, 2, 1, 0 }));
    // An unreadable file falls back on the reverse index order, which keeps
    // the DAC positions of creation.
    EXPECT_EQ(dacPositions("", false), (std::vector<int> { 0, 1, 2, 3 }));
}

TEST_F(Construction, BergeOrderFromTheSuccessorLists)
{
    TestProblem p(1000);
    for (int i = 0; i < 3; i++)
        p.wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    (*p.wcsp->getListSuccessors())[2].push_back(0);
    // The successor lists replace an order file here. Verbosity 1 is needed for the two lines
    // compared below, and the printed reverse order 0 2 1 gives variable 0 the last DAC position,
    // 2.
    Corvane::Berge_Dec = 1;
    Corvane::nbvar = 3;
    Corvane::verbose = 1;
    testing::internal::CaptureStdout();
    p.wcsp->sortConstraints();
    std::string out = testing::internal::GetCapturedStdout();
    Corvane::verbose = -1;
    // Post-order from the last variable: 0 (successor of 2), 2, then 1.
    EXPECT_EQ(out, "BERGE DAC reverse order: 0 2 1\nDAC order: v1 v2 v0\n");
    EXPECT_EQ(p.wcsp->getDACOrder(0), 2);
    EXPECT_EQ(p.wcsp->getDACOrder(2), 1);
    EXPECT_EQ(p.wcsp->getDACOrder(1), 0);
}

// getDACScopeIndex tells which scope position holds the variable that is earlier in the DAC order.
// Creation order puts x first, hence 0; the order {0, 1} is read in reverse, giving x position 1
// and y position 0, hence 1.
TEST_F(Construction, DacOrderReorientsTheTables)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.wcsp->makeEnumeratedVariable("y", 0, 1);
    std::vector<Cost> table = { 0, 1, 1, 0 };
    BinaryConstraint* b = (BinaryConstraint*)p.wcsp->getCtr(p.wcsp->postBinaryConstraint(0, 1, table));
    EXPECT_EQ(b->getDACScopeIndex(), 0);
    std::vector<int> order = { 0, 1 };
    p.wcsp->setDACOrder(order);
    EXPECT_EQ(p.wcsp->getDACOrder(0), 1);
    EXPECT_EQ(b->getDACScopeIndex(), 1);
}

// For four variables the texts are in turn too short, not numeric, too long, out of range, with a
// duplicate that leaves out variable 3, and negative. All of them end in the same message and exit
// code 1.
TEST_F(Construction, BadOrderFilesStopWithTheMessage)
{
    const char* message = "Variable elimination order file has incorrect number of variables.";
    const char* texts[] = { "0 1 2", "0 1 x 2 3", "0 1 2 3 0", "0 1 2 4", "0 1 1 2", "-1 0 1 2" };
    // Called for its side effect: the name is fixed in the parent before a child is forked.
    // Otherwise each child would derive a name from its own process id and the removal at the end
    // would miss its file.
    orderFileName();
    for (const char* text : texts)
        EXPECT_EXIT(dacPositions(text), ::testing::ExitedWithCode(1), message) << text;
    std::remove(orderFileName().c_str());
}

TEST_F(Construction, WrongDacOrderLengthStops)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    p.wcsp->makeEnumeratedVariable("y", 0, 1);
    std::vector<int> order = { 0 };
    EXPECT_EXIT(p.wcsp->setDACOrder(order), ::testing::ExitedWithCode(1), "DAC order has incorrect number of variables.");
}

// The fallback also fills the vector, from the highest variable index down, so a caller can go on
// without a file. With one variable that is just 0.
TEST_F(Construction, MissingOrderFileIsReportedAtVerbosityOne)
{
    TestProblem p(1000);
    p.wcsp->makeEnumeratedVariable("x", 0, 1);
    Corvane::verbose = 1;
    std::vector<int> order;
    testing::internal::CaptureStdout();
    p.wcsp->elimOrderFile2Vector((char*)"/nonexistent/none.order", order);
    std::string out = testing::internal::GetCapturedStdout();
    Corvane::verbose = -1;
    EXPECT_EQ(out, "Variable elimination order file missing or unreadable... takes reverse problem file variable index order.\n");
    EXPECT_EQ(order, (std::vector<int> { 0 }));
}

} // namespace

namespace {

// ---------------------------------------------------------- preprocessing

// "Reverse DAC lower bound: " bound " (+" percentage "%)"
bool isGainLine(const std::string& line)
{
    // The reads below depend on their order, since each get consumes one character. For "12
    // (+20%)" after the head, bound takes 12, the three gets take the space, the parenthesis and
    // the plus, gain takes 20, and close must be exactly what is left.
    const std::string head = "Reverse DAC lower bound: ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    std::istringstream rest(line.substr(head.size()));
    long long bound;
    double gain;
    std::string close;
    if (!(rest >> bound) || rest.get() != ' ' || rest.get() != '(' || rest.get() != '+' || !(rest >> gain))
        return false;
    std::getline(rest, close);
    return bound > 0 && gain > 0 && close == "%)";
}

TEST_F(Construction, PreprocessingKeepsCostsAndTheDacOrder)
{
    int reported = 0;
    for (unsigned int seed = 1; seed <= 40; seed++) {
        // The network and its optimum depend on the seed alone, so the enumeration is done once
        // for the three levels.
        cvntest::Network net = cvntest::randomSparseNetwork(seed, 4 + seed % 3, 4, 70, 9);
        Cost opt = cvntest::bruteForceOptimum(net);
        for (int level : { 2, 3, 4 }) {
            cvninit();
            Corvane::verbose = -1;
            Corvane::LcLevel = level;
            // every variable stays: the costs of each assignment are compared
            Corvane::elimDegree = -1;
            TestProblem p(100000);
            cvntest::postUnariesLast(p.wcsp, net);
            // Raised only after posting, so that preprocessing prints its gain lines into the
            // captured output.
            Corvane::verbose = 0;
            std::vector<int> dac;
            for (size_t i = 0; i < net.domains.size(); i++)
                dac.push_back(p.wcsp->getDACOrder(i));
            testing::internal::CaptureStdout();
            p.wcsp->preprocessing();
            std::string out = testing::internal::GetCapturedStdout();
            std::string where = "seed " + std::to_string(seed) + " level " + std::to_string(level);
            for (size_t i = 0; i < net.domains.size(); i++)
                EXPECT_EQ(p.wcsp->getDACOrder(i), dac[i]) << where;
            // Preprocessing may move costs into the lower bound but must not push it past the true
            // optimum.
            EXPECT_LE(p.wcsp->getLb(), opt) << where;
            EXPECT_TRUE(p.wcsp->verify()) << where;
            std::istringstream lines(out);
            std::string line;
            while (std::getline(lines, line)) {
                // The timing line differs from run to run; every other line has to be a gain
                // report.
                if (line.rfind("Cost function decomposition time : ", 0) == 0)
                    continue;
                EXPECT_TRUE(isGainLine(line)) << where << ": " << line;
                reported++;
            }
            // Checks that costs were only moved, not changed: for an assignment that survives, the
            // lower bound, its unary costs and its table costs must add up to the cost in the
            // network as generated. Assignments using a removed value are skipped, as their cost
            // is no longer represented.
            cvntest::forEachAssignment(net.domains, [&](const std::vector<Value>& t) {
                bool present = true;
                for (size_t i = 0; i < t.size(); i++)
                    present = present && p.wcsp->canbe(i, t[i]);
                if (!present)
                    return;
                Cost c = p.wcsp->getLb();
                for (size_t i = 0; i < t.size(); i++)
                    c += p.wcsp->getUnaryCost(i, t[i]);
                for (size_t k = 0; k < p.wcsp->numberOfConstraints(); k++) {
                    BinaryConstraint* b = (BinaryConstraint*)p.wcsp->getCtr(k);
                    if (!b) continue;
                    // The assignment is looked up by variable index because the scope order of a
                    // table need not follow it. The cast above relies on the network having binary
                    // tables only.
                    c += b->getCost(t[b->getVar(0)->wcspIndex], t[b->getVar(1)->wcspIndex]);
                }
                EXPECT_EQ(c, net.cost(t)) << where;
            });
        }
    }
    // Directional consistency alone gains from the reversed order now and
    // then; the gain is then reported.
    EXPECT_GT(reported, 0);
    Corvane::verbose = -1;
}

TEST_F(Construction, SizeEstimateOfGenericElimination)
{
    TestProblem p(1000);
    for (int i = 0; i < 3; i++)
        p.wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
    std::vector<Cost> table = { 0, 1, 1, 0 };
    p.wcsp->postBinaryConstraint(0, 1, table);
    Corvane::verbose = 0;
    // Preprocessing writes to this option itself: the -3 set here is -1 afterwards, so the setting
    // does not survive the call.
    Corvane::elimDegree_preprocessing = -3;
    Corvane::elimDegree = -1;
    testing::internal::CaptureStdout();
    p.wcsp->preprocessing();
    std::string out = testing::internal::GetCapturedStdout();
    Corvane::verbose = -1;
    // Compares the first line with its newline. Without any newline npos + 1 wraps to 0, and the
    // empty string fails the comparison rather than throwing.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Generic variable elimination disabled.\n");
    EXPECT_EQ(Corvane::elimDegree_preprocessing, -1);
}

} // namespace
