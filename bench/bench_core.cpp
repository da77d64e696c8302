// Times the store, the queues, unary cost moves and a depth-first search
// with node consistency on a random unary problem.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"

using Clock = std::chrono::steady_clock;

static double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts every branch tried, including those that fail at once; the root is not counted.
static long nodes = 0;

// Expects p to be propagated already. Contradictions are caught at the level whose branch raised
// them, so a failed child still leaves its parent free to try the second branch.
static void search(WeightedCSP* p, Store* s)
{
    int x = -1;
    for (unsigned i = 0; i < p->numberOfVariables() && x < 0; i++)
        if (p->unassigned(i))
            x = i;
    if (x < 0) {
        // The lower bound of a full assignment becomes the new upper bound. main reads the optimum
        // from that bound after every level has been restored.
        p->updateUb(p->getLb());
        return;
    }
    // Chosen once, before the loop: the first branch assigns a and the second removes it, so
    // together they cover the domain without overlap.
    Value a = p->getSupport(x);
    for (int branch = 0; branch < 2; branch++) {
        s->store();
        nodes++;
        try {
            if (branch == 0)
                p->assign(x, a);
            else
                p->remove(x, a);
            p->propagate();
            search(p, s);
        } catch (const Contradiction&) {
            p->whenContradiction();
        }
        // Reached after success and failure alike, which keeps each store() paired with one
        // restore().
        s->restore();
    }
}

int main()
{
    cvninit();
    Corvane::verbose = -1;
    const int rounds = 2000000;

    {
        Store s(16);
        std::vector<StoreCost> costs(1000, StoreCost(0, &s.costTrail));
        Clock::time_point start = Clock::now();
        // 2000 rounds of 1000 assignments make the 2,000,000 changes that the time is divided by.
        for (int r = 0; r < rounds / 1000; r++) {
            s.store();
            for (int i = 0; i < 1000; i++)
                costs[i] = costs[i] + r;
            s.restore();
        }
        printf("store: %.1f ns per recorded change\n", 1e9 * seconds(start) / rounds);
    }

    Store s(16);
    WCSP wcsp(&s, MAX_COST, nullptr);
    for (int i = 0; i < 100; i++)
        wcsp.makeEnumeratedVariable("x", 0, 9);
    {
        Clock::time_point start = Clock::now();
        for (int r = 0; r < rounds / 100; r++) {
            wcsp.timeStamp++;
            for (int i = 0; i < 100; i++)
                static_cast<EnumeratedVariable*>(wcsp.getVar(i))->queueAC();
            while (!wcsp.acQueue.empty())
                wcsp.acQueue.pop();
        }
        printf("queue: %.1f ns per push and pop\n", 1e9 * seconds(start) / rounds);
    }
    {
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(wcsp.getVar(0));
        Clock::time_point start = Clock::now();
        Cost sum = 0;
        s.store();
        for (int r = 0; r < rounds / 10; r++) {
            // The extension after the loop takes back this unit of cost, so costs do not build up
            // over the 200,000 rounds. Printing the sum keeps the reads from being optimised away.
            x->project(r % 10, 1);
            for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
                sum += x->getCost(*it);
            x->extend(r % 10, 1);
        }
        s.restore();
        printf("unary costs: %.1f ns per domain step with its cost read (%lld)\n", 1e9 * seconds(start) / rounds, (long long)sum);
    }

    std::mt19937 rng(1);
    Store s2(16);
    WeightedCSP* p = WeightedCSP::makeWeightedCSP(&s2, 200, nullptr);
    for (int i = 0; i < 14; i++) {
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(static_cast<WCSP*>(p)->getVar(p->makeEnumeratedVariable("x", 0, 3)));
        for (int a = 0; a < 4; a++)
            x->project(a, rng() % 20);
        // The costs were just projected directly onto the variable, so its support is recomputed
        // and it is queued before the root propagation below.
        x->findSupport();
        x->queueNC();
    }
    Clock::time_point start = Clock::now();
    p->propagate();
    search(p, &s2);
    // The time includes the root propagation as well as the search.
    printf("search: %ld nodes, %.2f us per node, optimum %lld\n", nodes, 1e6 * seconds(start) / nodes, (long long)p->getUb());
    delete p;
    return 0;
}
