#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arith_network.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"

// The arithmetic cost functions posted on enumerated variables: the binary
// tables they become, and whole problems solved on them.
namespace {

struct ArithTables : ArithNetwork {
    EnumeratedVariable* var(int i) { return static_cast<EnumeratedVariable*>(wcsp->getVar(i)); }
    // the interval form of permitted values has no enumerated counterpart:
    // unary costs, removing values only when propagated
    int post(const arith::Function& f)
    {
        if (f.kind != arith::UNARY)
            return postArithmetic(wcsp, f);
        std::vector<Value> t(wcsp->numberOfVariables());
        for (t[f.x] = 0; t[f.x] <= var(f.x)->getSup(); t[f.x]++)
            if (arith::cost(f, t) > 0)
                var(f.x)->project(t[f.x], std::min(arith::cost(f, t), wcsp->getUb()), true);
        var(f.x)->findSupport();
        var(f.x)->queueNC();
        return -1;
    }
};

TEST_F(ArithTables, SupxycOnEnumeratedVariablesIsItsTable)
{
    make(100);
    wcsp->makeEnumeratedVariable("x", 0, 3);
    wcsp->makeEnumeratedVariable("y", 0, 3);
    BinaryConstraint* c = static_cast<BinaryConstraint*>(wcsp->getCtr(wcsp->postSupxyc(0, 1, 0, 2)));
    std::vector<Cost> row;
    for (Value b = 0; b < 4; b++)
        row.push_back(c->getTableCost(0, b));
    EXPECT_EQ(row, (std::vector<Cost>{ 0, 1, 2, 100 }));
}

// Every entry of every table against the definitions, over random constants
// and domain sizes, on fresh pairs so that no table is merged.
TEST_F(ArithTables, TablesMatchTheDefinitions)
{
    std::mt19937 rng(7);
    auto rnd = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 200; round++) {
        make(rnd(5, 40));
        // at least two values each: the posting then only queues the pair
        Value nx = rnd(2, 5), ny = rnd(2, 5);
        wcsp->makeEnumeratedVariable("x", 0, nx - 1);
        wcsp->makeEnumeratedVariable("y", 0, ny - 1);
        arith::Function f { (arith::Kind)rnd(1, 4), 0, 1, rnd(-3, 4), rnd(-3, 4), rnd(-1, nx), rnd(-1, ny),
            rnd(0, 8), rnd(0, 8), {} };
        if (f.kind == arith::SUPXYC)
            f.c2 = rnd(0, 5);
        BinaryConstraint* c = static_cast<BinaryConstraint*>(wcsp->getCtr(post(f)));
        for (Value a = 0; a < nx; a++)
            for (Value b = 0; b < ny; b++) {
                // an equality is two postings merged into one table
                Cost expected = std::min(arith::cost(f, { a, b }), wcsp->getUb());
                ASSERT_EQ(std::min(c->getTableCost(a, b), wcsp->getUb()), expected) << round << " " << a << " " << b;
            }
    }
}

// Large constants: the entries are computed without wrapping around.
TEST_F(ArithTables, LargeConstantsDoNotWrap)
{
    make(MAX_COST);
    wcsp->makeEnumeratedVariable("x", 0, 3);
    wcsp->makeEnumeratedVariable("y", 0, 3);
    const int big = 2147483647;
    BinaryConstraint* s = static_cast<BinaryConstraint*>(wcsp->getCtr(wcsp->postSupxyc(0, 1, big - 1, big)));
    EXPECT_EQ(s->getTableCost(0, 3), MAX_COST); // violation big + 2 exceeds deltamax
    EXPECT_EQ(s->getTableCost(3, 0), (Cost)big - 4);
    make(MAX_COST);
    wcsp->makeEnumeratedVariable("x", 0, 3);
    wcsp->makeEnumeratedVariable("y", 0, 3);
    BinaryConstraint* d = static_cast<BinaryConstraint*>(wcsp->getCtr(wcsp->postDisjunction(0, 1, big, big, 5)));
    EXPECT_EQ(d->getTableCost(3, 3), 5);
}

// The random problems of the interval tests, with each interval [l, u] made
// an enumerated domain 0..u whose values below l are forbidden, solved by a
// depth-first enumeration at every consistency level.
TEST_F(ArithTables, RandomEnumeratedProblemsMatchBruteForceAtEveryLevel)
{
    std::mt19937 rng(getenv("ARITH_SEED") ? atoi(getenv("ARITH_SEED")) : 20261222);
    int rounds = getenv("ARITH_ROUNDS") ? atoi(getenv("ARITH_ROUNDS")) : 300;
    for (int round = 0; round < rounds && !HasFailure(); round++) {
        arith::Problem p = arith::randomProblem(rng, 0, 5);
        Cost expected = arith::bruteForce(p);
        for (int level = 0; level <= 4; level++) {
            cvninit();
            Corvane::verbose = -1;
            Corvane::LcLevel = level;
            make(p.ub);
            Enumeration e { wcsp, store.get(), p, {} };
            try {
                // one spare value above each domain, forbidden like those
                // below it, and unary costs that remove values only when
                // propagated: no variable is assigned when the tables are
                // posted
                for (size_t i = 0; i < p.domains.size(); i++)
                    wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, p.sup(i) + 1);
                for (const arith::Function& f : p.arithmetic) {
                    int c = post(f);
                    if (c >= 0)
                        e.ctrs.push_back(c);
                }
                for (size_t i = 0; i < p.domains.size(); i++) {
                    for (Value a = 0; a <= p.sup(i) + 1; a++)
                        if (a < p.inf(i) || a > p.sup(i))
                            var(i)->project(a, wcsp->getUb(), true);
                    var(i)->findSupport();
                    var(i)->queueNC();
                }
                wcsp->propagate();
                e.search();
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
            }
            ASSERT_EQ(e.best, expected) << "level " << level << ": " << p;
            ASSERT_FALSE(HasFailure()) << "level " << level << ": " << p;
        }
    }
}

} // namespace
