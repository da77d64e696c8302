// What the tests read back from a problem built from a test network: the
// current cost of an assignment from the problem's cost functions, state
// snapshots, and a solver run checked against the network's optimum.
#ifndef CVN_TEST_TABLE_NETWORK_H
#define CVN_TEST_TABLE_NETWORK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "search/cvnsolverinterface.h"
#include "tests/cvntestnetwork.h"

namespace cvntest {

// The weighted degree by its definition: the conflict weights of the
// present links, a separator counting one less.
inline int64_t weightedDegreeByLinks(Variable* x)
{
    int64_t sum = 0;
    for (DLink<ConstraintLink>* l = x->firstConstr(); l; l = l->next) {
        EXPECT_FALSE(l->removed);
        sum += l->content.constr->getConflictWeight(l->content.scopeIndex) - (l->content.constr->isSep() ? 1 : 0);
    }
    return sum;
}

// The current cost of a connected cost function on a complete assignment.
inline Cost currentCost(Constraint* c, const std::vector<Value>& a)
{
    const int arity = c->arity();
    if (arity == 2 && c->extension()) {
        BinaryConstraint* b = (BinaryConstraint*)c;
        return b->getCost(a[b->getVar(0)->wcspIndex], a[b->getVar(1)->wcspIndex]);
    }
    if (arity == 3 && c->extension()) {
        TernaryConstraint* t = (TernaryConstraint*)c;
        return t->getCost(a[t->getVar(0)->wcspIndex], a[t->getVar(1)->wcspIndex], a[t->getVar(2)->wcspIndex]);
    }
    std::wstring tuple(arity, L'0');
    for (int i = 0; i < arity; i++) tuple[i] = a[c->getVar(i)->wcspIndex] + 48;
    return ((AbstractNaryConstraint*)c)->eval(tuple);
}

// Every cost function of the problem: posted ones made so far (a binary
// that waits to be made is empty), then the pools in use.
inline std::vector<Constraint*> allCostFunctions(WCSP* w)
{
    std::vector<Constraint*> res;
    for (unsigned int i = 0; i < w->numberOfConstraints(); i++)
        if (w->getCtr(i)) res.push_back(w->getCtr(i));
    for (int i = 0; i < w->binaryPoolUsed; i++) res.push_back(w->getCtr(-1 - i));
    for (int i = 0; i < w->ternaryPoolUsed; i++) res.push_back(w->getCtr(-1000000001 - i));
    return res;
}

// The cost the problem gives now to a complete assignment: lower bound,
// unary costs and connected cost functions; ub when a value was removed.
inline Cost problemCost(WCSP* w, const std::vector<Value>& a)
{
    Cost total = w->getLb() + w->getNegativeLb();
    for (size_t i = 0; i < a.size(); i++) {
        if (w->cannotbe((int)i, a[i])) return w->getUb();
        total += w->getUnaryCost((int)i, a[i]);
    }
    for (Constraint* c : allCostFunctions(w))
        if (c->connected()) total += currentCost(c, a);
    return total;
}

// A snapshot of every cost the problem gives, to compare states exactly.
inline std::vector<Cost> snapshot(WCSP* w, const Network& n)
{
    // Every cost function from the first snapshot on: a binary made by a
    // later level would otherwise add entries the earlier snapshot lacks.
    w->makeWaitingBinaries();
    std::vector<Cost> res;
    res.push_back(w->getLb());
    for (size_t i = 0; i < n.domains.size(); i++)
        for (int v = 0; v < n.domains[i]; v++) res.push_back(w->canbe((int)i, v) ? w->getUnaryCost((int)i, v) : -1);
    std::vector<Constraint*> all = allCostFunctions(w);
    forEachAssignment(n.domains, [&](const std::vector<Value>& a) {
        for (Constraint* c : all) res.push_back(c->connected() ? currentCost(c, a) : -1);
    });
    return res;
}

// Solves n under the options as they stand with a solver of upper bound ub:
// it must find the given optimum, and a solution that costs it, or nothing
// when the optimum reaches ub.
inline void expectSolverOptimum(const Network& n, Cost ub, Cost optimum, const std::string& what)
{
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
    testing::internal::CaptureStdout();
    bool found = false;
    try {
        post(solver->getWCSP(), n);
        found = solver->solve();
    } catch (const Contradiction&) {
    }
    testing::internal::GetCapturedStdout();
    std::vector<Value> solution;
    Cost best = solver->getSolution(solution);
    if (optimum < ub) {
        EXPECT_TRUE(found) << what;
        EXPECT_EQ(best, optimum) << what;
        ASSERT_EQ(solution.size(), n.domains.size()) << what;
        EXPECT_EQ(n.cost(solution), optimum) << what;
    } else {
        EXPECT_FALSE(found) << what;
    }
}

// A problem made afresh for each case, with every option at its default.
class TableTest : public ::testing::Test {
protected:
    Store* store = nullptr;
    WCSP* wcsp = nullptr;

    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
    void TearDown() override { reset(); }
    void reset()
    {
        delete wcsp;
        delete store;
        wcsp = nullptr;
        store = nullptr;
    }
    void make(Cost ub, int lcLevel = 4)
    {
        reset();
        Corvane::LcLevel = lcLevel;
        store = new Store(16);
        wcsp = (WCSP*)WeightedCSP::makeWeightedCSP(store, ub, nullptr);
    }
    EnumeratedVariable* var(int i) { return (EnumeratedVariable*)wcsp->getVar(i); }
};

// For every complete assignment that agrees with the decisions (fixed[i] >=
// 0), the problem's cost equals the network's cost, both capped at ub.
inline void expectEquivalent(WCSP* w, const Network& n, const std::string& what, const std::vector<Value>& fixed = {})
{
    const Cost ub = w->getUb();
    forEachAssignment(n.domains, [&](const std::vector<Value>& a) {
        Cost expected = std::min(n.cost(a), ub);
        Cost got = std::min(problemCost(w, a), ub);
        if (got != expected) {
            std::string as;
            for (Value v : a) as += std::to_string(v);
            FAIL() << what << ": assignment " << as << " costs " << got << " instead of " << expected;
        }
    }, fixed);
}

} // namespace cvntest

#endif
