// A problem in memory for the tests of the arithmetic cost functions, and
// the posting of the test problems' cost functions through the problem.
#ifndef TESTS_ARITH_NETWORK_H
#define TESTS_ARITH_NETWORK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "arith_problems.h"
#include "tests/cvnproblemfixture.h"
#include "core/cvnconstraint.h"
#include "core/cvnwcsp.h"

struct ArithNetwork : ProblemFixture {
};

// Posts f (a unary one only on an interval variable); returns the index of
// the last cost function posted.
inline int postArithmetic(WCSP* wcsp, const arith::Function& f)
{
    switch (f.kind) {
    case arith::UNARY: {
        std::vector<Value> values(f.values);
        return wcsp->postUnary(f.x, values.data(), values.size(), f.p1);
    }
    case arith::SUPXYC:
        return wcsp->postSupxyc(f.x, f.y, f.c1, f.c2);
    case arith::EQUAL:
        wcsp->postSupxyc(f.x, f.y, f.c1, f.c2);
        return wcsp->postSupxyc(f.y, f.x, -f.c1, f.c2);
    case arith::DISJ:
        return wcsp->postDisjunction(f.x, f.y, f.c1, f.c2, f.p1);
    case arith::SDISJ:
        return wcsp->postSpecialDisjunction(f.x, f.y, f.c1, f.c2, f.xmax, f.ymax, f.p1, f.p2);
    }
    return -1;
}

// Posts p as the solver reads it: its variables, named x0, x1, ..., its
// functions in order, then the sorting of the cost functions.
inline void postProblem(WeightedCSP* wcsp, const arith::Problem& p)
{
    cvntest::makeVariables(wcsp, p, "x");
    for (const arith::Function& f : p.arithmetic)
        postArithmetic(static_cast<WCSP*>(wcsp), f);
    wcsp->sortConstraints();
}

// Depth-first search over the values of each domain, with the problem's
// own store, assignment and propagation. Checks that every connected cost
// function passes its own verification after each propagation, that every
// leaf reached has exactly the cost of its assignment and that every restore
// gives back the bounds, bound costs, lower bound and connections it had.
struct Enumeration {
    WCSP* wcsp;
    Store* store;
    const arith::Problem& p;
    std::vector<int> ctrs;
    Cost best = arith::FORBIDDEN;

    std::vector<Cost> snapshot()
    {
        std::vector<Cost> s { wcsp->getLb() };
        for (unsigned i = 0; i < wcsp->numberOfVariables(); i++) {
            Variable* v = wcsp->getVar(i);
            s.insert(s.end(), { v->getInf(), v->getSup(), v->getInfCost(), v->getSupCost() });
        }
        for (int c : ctrs)
            s.push_back(wcsp->getCtr(c)->connected());
        return s;
    }

    void leaf()
    {
        std::vector<Value> t;
        for (unsigned i = 0; i < wcsp->numberOfVariables(); i++)
            t.push_back(wcsp->getValue(i));
        Cost lb = wcsp->getLb();
        EXPECT_EQ(lb, arith::cost(p, t)) << testing::PrintToString(t);
        EXPECT_LT(lb, wcsp->getUb());
        best = std::min(best, lb);
        wcsp->updateUb(lb);
    }

    void search()
    {
        int v = -1;
        for (unsigned i = 0; i < wcsp->numberOfVariables() && v < 0; i++)
            if (wcsp->unassigned(i))
                v = i;
        if (v < 0) {
            leaf();
            return;
        }
        Value inf = wcsp->getInf(v), sup = wcsp->getSup(v);
        for (Value a = inf; a <= sup; a++) {
            if (wcsp->cannotbe(v, a))
                continue;
            std::vector<Cost> before = snapshot();
            store->store();
            try {
                wcsp->enforceUb();
                wcsp->assign(v, a);
                wcsp->propagate();
                // as the problem's own verification does, only above level 0
                for (int c : ctrs) {
                    if (Corvane::LcLevel > 0 && wcsp->getCtr(c)->connected()) {
                        EXPECT_TRUE(wcsp->getCtr(c)->verify()) << c;
                    }
                }
                search();
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
            }
            store->restore();
            EXPECT_EQ(before, snapshot());
        }
    }

    Cost solve()
    {
        try {
            wcsp->propagate();
            search();
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
        }
        return best;
    }
};

#endif
