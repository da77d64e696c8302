/*
 * Checks that backtracked data returns to its earlier state: store() opens a level, later writes
 * to scalars, list links or cost cells go through a trail of the same Store, and restore() undoes
 * them. ListFixture ties one list and its five links to the domain trail and reads the list in
 * both directions, so a half-undone link shows. The message and death tests fix the text printed
 * when trails are allocated, grow or fail, and set the global Corvane::verbose themselves because
 * it decides whether sizes are printed. The tests at the end compare a block of segments with
 * plain vectors and follow a cost vector from shared zeros to cells of its own.
 */
#include <array>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/cvnstore.h"
#include "cvnproblemfixture.h"

#if defined(__SANITIZE_ADDRESS__)
// Huge requests must come back as a failed allocation, as without the
// sanitizer, so that the trail reports them itself.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

struct QuietStore : QuietOptions {
};

// TEST_F names the suite after the fixture, so the alias makes these tests run as StoreScalars.
typedef QuietStore StoreScalars;

TEST_F(StoreScalars, NestedLevelsRestoreEveryKind)
{
    Store s(1); // tiny trails: every level below also exercises growth
    StoreCost c(5, &s.costTrail);
    // i and v share the value trail, so their records are interleaved and must be undone in
    // reverse order of writing.
    StoreInt i(7, &s.valueTrail);
    StoreValue v(-3, &s.valueTrail);
    StoreBigInteger b(BigInteger(10.0), &s.bigIntegerTrail);

    c = 6; // before any level: permanent
    for (int depth = 1; depth <= 20; depth++) {
        s.store();
        // Three writes per level leave several records for one variable in a level; undoing them
        // must end at the oldest value. Over the 20 levels c grows by 3 * (1 + ... + 20) = 630,
        // from 6 to 636.
        for (int k = 0; k < 3; k++) {
            c = c + depth;
            i = i + 2 * depth;
            v = v - depth;
            BigInteger x = b;
            x *= 3ul;
            b = x;
        }
    }
    std::vector<Cost> cs;
    for (int depth = 20; depth >= 1; depth--) {
        Cost before = c;
        s.restore();
        cs.push_back(before - c);
        EXPECT_EQ(s.getDepth(), depth - 1);
    }
    // Level d added d three times, so undoing it takes off 3 * d: 60 for level 20, stored first at
    // k = 0, down to 3 for level 1 at k = 19.
    for (size_t k = 0; k < cs.size(); k++)
        EXPECT_EQ(cs[k], 3 * (20 - (Cost)k));
    EXPECT_EQ((Cost)c, 6);
    EXPECT_EQ((int)i, 7);
    EXPECT_EQ((Value)v, -3);
    EXPECT_EQ(b.get(), BigInteger(10.0));
}

TEST_F(StoreScalars, RestoreToDepthAndChangesBetweenLevels)
{
    Store s(4);
    StoreCost c(0, &s.costTrail);
    s.store();
    c = 1;
    s.store();
    c = 2;
    s.store();
    c = 3;
    // The argument is the depth to end at, not a number of levels: from depth 3 this undoes the
    // writes of 3 and 2 but keeps the 1 written at depth 1.
    s.restore(1);
    EXPECT_EQ(s.getDepth(), 1);
    EXPECT_EQ((Cost)c, 1);
    s.restore(0);
    EXPECT_EQ((Cost)c, 0);
    // Unchanged values are recorded too and restore harmlessly.
    s.store();
    c = 0;
    c = 0;
    s.restore();
    EXPECT_EQ((Cost)c, 0);
}

struct ListFixture : QuietStore {
    Store* s;
    BTList<int>* list;
    DLink<int> links[5];

    void SetUp() override
    {
        QuietStore::SetUp();
        s = new Store(2);
        // The list records its changes on the domain trail of s, so the store has to exist before
        // the list and is deleted after it.
        list = new BTList<int>(reinterpret_cast<BTList<int>::Trail*>(&s->domainTrail));
        for (int k = 0; k < 5; k++)
            links[k].content = 'A' + k;
    }
    void TearDown() override
    {
        delete list;
        delete s;
        QuietStore::TearDown();
    }
    std::string contents() const
    {
        // Reads the list once by iterator and once backwards over prev, and compares both texts
        // and the size, since an undo that repairs only one direction would pass a forward walk.
        std::string r;
        for (BTList<int>::iterator it = list->begin(); it != list->end(); ++it)
            r += (char)*it;
        std::string back;
        for (DLink<int>* l = list->getLast(); l; l = l->prev)
            back = (char)l->content + back;
        EXPECT_EQ(r, back) << "prev links disagree with next links";
        EXPECT_EQ((int)r.size(), list->getSize());
        return r;
    }
    void fill(const char* what)
    {
        // Letters pick links by their distance from 'A', so what may hold only A to E, and a
        // letter can appear once because each has a single link.
        for (const char* p = what; *p; p++)
            list->push_back(&links[*p - 'A'], true);
    }
    DLink<int>* L(char c) { return &links[c - 'A']; }
};

typedef ListFixture StoreLists;

TEST_F(StoreLists, ErasuresAndAppendsUndoneInOrder)
{
    struct {
        const char* name;
        // A plain function pointer takes only lambdas that capture nothing, hence the fixture is
        // passed as an argument.
        void (*change)(ListFixture&);
    } cases[] = {
        { "erase middle", [](ListFixture& f) { f.list->erase(f.L('B'), true); } },
        { "erase first", [](ListFixture& f) { f.list->erase(f.L('A'), true); } },
        { "erase last", [](ListFixture& f) { f.list->erase(f.L('C'), true); } },
        { "erase all", [](ListFixture& f) {
             f.list->erase(f.L('B'), true);
             f.list->erase(f.L('A'), true);
             f.list->erase(f.L('C'), true);
         } },
        { "append then erase", [](ListFixture& f) {
             f.list->push_back(f.L('D'), true);
             f.list->erase(f.L('B'), true);
         } },
        { "erase then re-append", [](ListFixture& f) {
             // The list goes ABC, BC, BCA, BCAE, BAE. A is both erased and appended in one level,
             // so ABC comes back only if the changes are undone last to first.
             f.list->erase(f.L('A'), true);
             f.list->push_back(f.L('A'), true);
             f.list->push_back(f.L('E'), true);
             f.list->erase(f.L('C'), true);
         } },
    };
    fill("ABC"); // permanent: no level open
    // The cases share one list, so each relies on the previous one having been undone completely.
    for (auto& c : cases) {
        s->store();
        c.change(*this);
        s->restore();
        EXPECT_EQ(contents(), "ABC") << c.name;
        EXPECT_TRUE(L('D')->removed) << c.name;
    }
}

TEST_F(StoreLists, NestedLevelsOfListChanges)
{
    fill("ABC");
    s->store();
    list->erase(L('B'), true);
    list->push_back(L('D'), true);
    s->store();
    list->erase(L('A'), true);
    list->push_back(L('E'), true);
    // D was appended in the outer level and is erased in the inner one: the first restore has to
    // bring it back, the second has to take it out again.
    list->erase(L('D'), true);
    EXPECT_EQ(contents(), "CE");
    s->restore();
    EXPECT_EQ(contents(), "ACD");
    s->restore();
    EXPECT_EQ(contents(), "ABC");
}

TEST_F(StoreLists, IterationSurvivesErasingItsLink)
{
    fill("ABCDE");
    std::string seen;
    for (BTList<int>::iterator it = list->begin(); it != list->end(); ++it) {
        seen += (char)*it;
        if (*it == 'B') {
            // The iterator stands on B while B and then C leave the list. The next increment must
            // reach D, without stopping at C, which was still B's successor when B was erased.
            list->erase(L('B'), false);
            list->erase(L('C'), false); // its successor goes too
        }
    }
    EXPECT_EQ(seen, "ABDE");
    EXPECT_EQ(contents(), "ADE");
}

// Growth and messages.

std::string captureStdout(void (*f)())
{
    std::stringstream buffer;
    // Redirects only what is written through std::cout; the old buffer must be put back before the
    // local one is destroyed.
    std::streambuf* old = std::cout.rdbuf(buffer.rdbuf());
    f();
    std::cout.rdbuf(old);
    return buffer.str();
}

TEST(StoreMessages, SizeLinesAtVerbosityZeroAndAbove)
{
    cvninit();
    // Size 16 means 2^16 = 65536 entries per trail, so these lines also fix the entry sizes: 12
    // bytes for values, 16 for costs, 24 for big integers.
    const char* expected16 = "786432 Bytes allocated for Value stack.\n"
                             "1048576 Bytes allocated for Domain stack.\n"
                             "1048576 Bytes allocated for Cost stack.\n"
                             "1048576 Bytes allocated for Constraint stack.\n"
                             "1048576 Bytes allocated for Variable stack.\n"
                             "1048576 Bytes allocated for Separator stack.\n"
                             "1572864 Bytes allocated for BigInteger stack.\n";
    for (int verbose : { 0, 1, 3 }) {
        Corvane::verbose = verbose;
        EXPECT_EQ(captureStdout([] { Store s(16); }), expected16) << verbose;
    }
    Corvane::verbose = -1;
    EXPECT_EQ(captureStdout([] { Store s(16); }), "");
    // The verbosity is global and outlives the test, so it is not left at -1.
    Corvane::verbose = 0;
}

TEST(StoreMessages, GrowthDoublesAndReports)
{
    cvninit();
    std::string out = captureStdout([] {
        Store s(1);
        StoreCost c(0, &s.costTrail);
        s.store(); // index 1 of every trail
        EXPECT_EQ(s.costTrail.getCapacity(), 2);
        c = 1; // index 2 reaches the capacity
        EXPECT_EQ(s.costTrail.getCapacity(), 4);
        c = 2;
        c = 3; // index 4
        EXPECT_EQ(s.costTrail.getCapacity(), 8);
        s.restore();
        EXPECT_EQ((Cost)c, 0);
    });
    // Skips the lines printed on construction: the text searched for ends the last of them and is
    // 18 characters long. What remains is growth alone, 4 * 16 = 64 and then 8 * 16 = 128 bytes.
    std::string growth = out.substr(out.find("BigInteger stack.\n") + 18);
    EXPECT_EQ(growth, "64 Bytes allocated for Cost stack.\n128 Bytes allocated for Cost stack.\n");
    Corvane::verbose = -1;
    EXPECT_EQ(captureStdout([] {
        // Size 0 gives trails of 2^0 = 1 entry, so growth is needed at once and must stay silent
        // at verbosity -1.
        Store s(0);
        StoreCost c(0, &s.costTrail);
        s.store();
        c = 1;
    }),
        "");
}

TEST(StoreDeathTest, ParametersThatCannotWork)
{
    cvninit();
    Corvane::verbose = 0;
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test
    // program. The pattern is anchored at both ends: nothing else may be printed on stderr.
    EXPECT_EXIT({ Store s(64); }, ::testing::ExitedWithCode(1),
        "^command-line initial memory size parameter 64 power of two too large!\n$");
    EXPECT_EXIT({ Store s(-1); }, ::testing::ExitedWithCode(1),
        "^command-line initial memory size parameter -1 must be at least 0!\n$");
    EXPECT_EXIT({ Store s(60); }, ::testing::ExitedWithCode(1), "^Value stack out of memory!\n$");
    // With 12-byte values, 2^63 entries make 12 * 2^63 bytes, a multiple of 2^64 that wraps to 0
    // in 64 bits. It must still be reported as out of memory, like 2^60 entries, whose size fits
    // in 64 bits.
    EXPECT_EXIT({ Store s(63); }, ::testing::ExitedWithCode(1), "^Value stack out of memory!\n$");
}

// Doubles the Cost trail under a small address-space limit until memory
// runs out.
void growUntilOutOfMemory()
{
    // The limit of 256 MiB holds for the whole process, so this function may run only in the child
    // of a death test. Starting at 1024 * 16 bytes = 16 KiB, the 14th doubling at the latest asks
    // for the full limit.
    struct rlimit limit = { 256 << 20, 256 << 20 };
    setrlimit(RLIMIT_AS, &limit);
    Store s(10);
    for (;;)
        s.costTrail.realloc();
}

TEST(StoreDeathTest, TrailThatCannotGrow)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#endif
    cvninit();
    Corvane::verbose = -1;
    EXPECT_EXIT(growUntilOutOfMemory(), ::testing::ExitedWithCode(1), "^Cost stack out of memory!\n$");
}

} // namespace

// Per-value arrays of several variables in one block grow as separate
// vectors grown only would: each keeps its entries, new ones get the fill;
// nothing is made before the first grow.
template <int K>
static void checkSegmentGrowth(const std::array<size_t, K>& first, const std::array<size_t, K>& second)
{
    SegmentBlock<int, K> block;
    EXPECT_FALSE(block.made());
    for (int i = 0; i < K; i++)
        EXPECT_EQ(block.segment(i), nullptr);
    std::vector<std::vector<int>> model(K); // one vector per segment, grown only
    auto grow = [&](const std::array<size_t, K>& sizes) {
        block.grow(sizes, -1);
        for (int i = 0; i < K; i++)
            if (model[i].size() < sizes[i])
                model[i].resize(sizes[i], -1);
    };
    grow(first);
    // Distinct values make an entry that lands in the wrong place visible.
    int value = 0;
    for (int i = 0; i < K; i++)
        for (size_t a = 0; a < first[i]; a++)
            block.segment(i)[a] = model[i][a] = value++;
    std::vector<int*> before;
    for (int i = 0; i < K; i++)
        before.push_back(block.segment(i));
    grow(second);
    // Only when no segment needs more room must the pointers stay the same; otherwise the block
    // may move and only the contents count.
    bool enough = true;
    for (int i = 0; i < K; i++)
        enough = enough && first[i] >= second[i];
    for (int i = 0; i < K; i++) {
        if (enough) {
            EXPECT_EQ(block.segment(i), before[i]);
        }
        EXPECT_EQ(block.room(i), model[i].size());
        for (size_t a = 0; a < model[i].size(); a++)
            EXPECT_EQ(block.segment(i)[a], model[i][a]) << "segment " << i << " entry " << a;
        // Segments do not overlap.
        if (i + 1 < K) {
            // Segments lie back to back: sizes { 2, 3 } grown to { 4, 1 } become { 4, 3 }, so the
            // second starts 4 entries after the first.
            EXPECT_EQ(block.segment(i + 1) - block.segment(i), (std::ptrdiff_t)model[i].size());
        }
    }
}

TEST(StoreSegments, GrowKeepsEachSegment)
{
    checkSegmentGrowth<2>({ 2, 3 }, { 2, 3 }); // enough: nothing moves
    checkSegmentGrowth<2>({ 2, 3 }, { 4, 1 }); // first grows, second keeps its larger size
    checkSegmentGrowth<2>({ 0, 0 }, { 3, 2 }); // from nothing
    checkSegmentGrowth<3>({ 3, 1, 2 }, { 1, 4, 2 });
    checkSegmentGrowth<3>({ 1, 1, 1 }, { 5, 5, 5 });
}

// A cost vector reads shared zeros until it owns cells; growing keeps its
// entries and adds zeros; writes through a view are trailed and restored.
TEST_F(StoreScalars, CostVectorReadsSharedZerosThenOwnsItsCells)
{
    Store store(1);
    StoreCostVector v(&store.costTrail);
    EXPECT_TRUE(v.empty());
    // Reading zeros does not change the size: the vector stays empty although indices below
    // SHARED_ZEROS can be read.
    v.readZeros();
    EXPECT_TRUE(v.empty());
    const StoreCostVector& shared = v;
    for (size_t i = 0; i < StoreCostVector::SHARED_ZEROS; i++)
        EXPECT_EQ(shared[i], MIN_COST);
    v.resize(3);
    ASSERT_EQ(v.size(), 3u);
    StoreCostArray cells = v;
    cells[0] = 5;
    cells[2] = 7;
    v.resize(5);
    EXPECT_EQ(std::vector<Cost>(v.begin(), v.end()), (std::vector<Cost> { 5, 0, 7, 0, 0 }));
    store.store();
    // A new view is taken because cells dates from before the resize to 5.
    StoreCostArray grown = v;
    grown[4] = 9;
    EXPECT_EQ(shared[4], 9);
    store.restore();
    EXPECT_EQ(std::vector<Cost>(v.begin(), v.end()), (std::vector<Cost> { 5, 0, 7, 0, 0 }));
    // The count comes first, then the value: two cells of 4 replace the five old ones.
    v.assign(2, 4);
    EXPECT_EQ(std::vector<Cost>(v.begin(), v.end()), (std::vector<Cost> { 4, 4 }));
    v.assign(0, 0);
    EXPECT_TRUE(v.empty());
}
