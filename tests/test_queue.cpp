/*
 * Checks the order, duplicate handling and undo behaviour of the solver's propagation queues. The
 * fixture builds a store, a problem on top of it and six links, each wrapping one 0/1 variable;
 * tests push addresses of those links together with a time stamp. The stamp in the link decides
 * whether a push inserts it or only merges its event flags. The last test uses the backtrackable
 * queue instead, whose changes are undone through the store.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/cvnbtqueue.h"
#include "core/cvnqueue.h"
#include "core/cvnvariable.h"
#include "core/cvnwcsp.h"

namespace {

typedef DLink<VariableWithTimeStamp> Link;

struct Queues : ::testing::Test {
    std::unique_ptr<Store> store;
    std::unique_ptr<WCSP> wcsp;
    std::vector<Link> links;

    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        store.reset(new Store(4));
        wcsp.reset(new WCSP(store.get(), 100, nullptr));
        // Sized before any address is taken: queues are given pointers to these elements, and a
        // later reallocation would leave them dangling.
        links.resize(6);
        for (int i = 0; i < 6; i++) {
            int x = wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, 1);
            links[i].content = VariableWithTimeStamp(wcsp->getVar(x));
        }
    }
    Variable* var(int i) { return wcsp->getVar(i); }
};

TEST_F(Queues, QueuedOncePerTimeStampWithMergedEvents)
{
    Queue q;
    q.push(&links[0], INCREASE_EVENT, 3);
    q.push(&links[1], 3);
    q.push(&links[0], DECREASE_EVENT, 3);
    q.push(&links[1], 3);
    EXPECT_EQ(q.getSize(), 2);
    EXPECT_EQ(q.pop(), var(1)); // last in, first out
    int flags = 0;
    EXPECT_EQ(q.pop(&flags), var(0));
    EXPECT_EQ(flags, INCREASE_EVENT | DECREASE_EVENT);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(links[0].content.timeStamp, -1);
    EXPECT_EQ(links[0].content.incdec, 0);
    // Taken out, it can come back at once in the same pass.
    q.push(&links[0], 3);
    EXPECT_EQ(q.getSize(), 1);
}

TEST_F(Queues, ClearedLinksWaitForTheNextStamp)
{
    Queue q;
    q.push(&links[0], 5);
    q.push(&links[1], 5);
    q.clear();
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(links[0].removed);
    // Unlike pop, clear leaves stamp 5 in the link, so a push with 5 still counts as a duplicate
    // and inserts nothing; stamp 6 gets in.
    q.push(&links[0], 5);
    EXPECT_TRUE(q.empty());
    q.push(&links[0], 6);
    q.push(&links[1], 6);
    EXPECT_EQ(q.getSize(), 2);
    EXPECT_EQ(q.pop_first(), var(0));
    q.remove(&links[1]);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(links[1].content.timeStamp, -1);
}

TEST_F(Queues, PopOrders)
{
    // DAC positions 5, 2, 7, 2 from the front.
    int dac[] = { 5, 2, 7, 2 };
    // Variables 1 and 3 tie at position 2. Both pop_min and pop_max take the one nearer the front,
    // so 1 comes before 3 in either order.
    for (int i = 0; i < 4; i++)
        var(i)->setDACOrder(dac[i]);
    struct {
        const char* name;
        Variable* (*pop)(Queue&);
        std::vector<int> order;
    } cases[] = {
        { "pop", [](Queue& q) { return q.pop(); }, { 3, 2, 1, 0 } },
        { "pop_first", [](Queue& q) { return q.pop_first(); }, { 0, 1, 2, 3 } },
        { "pop_min", [](Queue& q) { return q.pop_min(); }, { 1, 3, 0, 2 } },
        { "pop_max", [](Queue& q) { return q.pop_max(); }, { 2, 0, 1, 3 } },
    };
    long long stamp = 10;
    for (auto& c : cases) {
        Queue q;
        // The cases share the same links, so a fresh stamp keeps each round's pushes from
        // depending on what the previous one left behind.
        stamp++;
        for (int i = 0; i < 4; i++)
            q.push(&links[i], stamp);
        for (int expected : c.order)
            EXPECT_EQ(c.pop(q), var(expected)) << c.name;
        EXPECT_TRUE(q.empty()) << c.name;
    }
}

TEST_F(Queues, BacktrackableQueue)
{
    BTQueue q(store.get());
    DLink<Variable*> a, b;
    a.content = var(0);
    b.content = var(1);
    q.push(&a);
    // Link a goes in before this level opens, so restore must bring it back after its removal,
    // while b, pushed inside the level, must leave.
    store->store();
    int64_t top = store->variableTrail.getTop();
    q.push(&a);
    EXPECT_EQ(store->variableTrail.getTop(), top) << "present link recorded again";
    q.push(&b);
    q.remove(&a);
    EXPECT_EQ(q.getSize(), 1);
    store->restore();
    EXPECT_EQ(q.getSize(), 1);
    EXPECT_EQ(q.getFirst(), &a);
    EXPECT_TRUE(b.removed);
    q.remove(&b); // absent: nothing happens
    EXPECT_EQ(q.getSize(), 1);
}

} // namespace
