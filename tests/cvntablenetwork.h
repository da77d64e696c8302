// Small cost function networks for the tests: an independent description
// of the cost functions (to evaluate any complete assignment by brute force),
// random generation, posting into a problem, and the current cost of an
// assignment read back from the problem's cost functions.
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

namespace cvntest {

struct CostFunctionSpec {
    std::vector<int> scope;
    std::vector<Cost> table;              // arity 1 to 3, last variable fastest
    Cost defaultCost = 0;                 // arity above 3
    std::map<std::vector<Value>, Cost> tuples;
};

struct Network {
    std::vector<int> domains;
    std::vector<CostFunctionSpec> functions;

    Cost cost(const std::vector<Value>& a) const
    {
        Cost total = 0;
        for (const CostFunctionSpec& f : functions) {
            std::vector<Value> t;
            for (int v : f.scope) t.push_back(a[v]);
            if (f.scope.size() <= 3) {
                size_t index = 0;
                for (size_t i = 0; i < t.size(); i++) index = index * domains[f.scope[i]] + t[i];
                total += f.table[index];
            } else {
                auto it = f.tuples.find(t);
                total += (it == f.tuples.end()) ? f.defaultCost : it->second;
            }
        }
        return total;
    }
};

// Calls f on every complete assignment of the initial domains.
inline void forEachAssignment(const std::vector<int>& domains, const std::function<void(const std::vector<Value>&)>& f)
{
    std::vector<Value> a(domains.size(), 0);
    while (true) {
        f(a);
        size_t i = a.size();
        while (i > 0) {
            --i;
            if (++a[i] < domains[i]) break;
            a[i] = 0;
            if (i == 0) return;
        }
        if (a.empty()) return;
    }
}

inline Cost bruteForceOptimum(const Network& n)
{
    Cost best = MAX_COST;
    forEachAssignment(n.domains, [&](const std::vector<Value>& a) { best = std::min(best, n.cost(a)); });
    return best;
}

// A random network with the given arities of cost functions; costs are
// sometimes large so that some tuples are forbidden under ub.
inline Network randomNetwork(unsigned seed, int nvars, const std::vector<int>& arities, Cost maxCost, Cost forbidden)
{
    std::mt19937 rng(seed);
    Network n;
    for (int i = 0; i < nvars; i++) n.domains.push_back(2 + (int)(rng() % 2));
    auto randomCost = [&]() -> Cost {
        if (forbidden > 0 && rng() % 12 == 0) return forbidden;
        return (Cost)(rng() % (maxCost + 1));
    };
    for (int arity : arities) {
        CostFunctionSpec f;
        std::vector<int> vars(nvars);
        for (int i = 0; i < nvars; i++) vars[i] = i;
        std::shuffle(vars.begin(), vars.end(), rng);
        f.scope.assign(vars.begin(), vars.begin() + arity);
        if (arity <= 3) {
            size_t size = 1;
            for (int v : f.scope) size *= n.domains[v];
            for (size_t i = 0; i < size; i++) f.table.push_back(randomCost());
        } else {
            f.defaultCost = (rng() % 3 == 0) ? forbidden : (Cost)(rng() % (maxCost + 1));
            std::vector<int> d;
            for (int v : f.scope) d.push_back(n.domains[v]);
            forEachAssignment(d, [&](const std::vector<Value>& t) {
                if (rng() % 3 == 0) f.tuples[t] = randomCost();
            });
        }
        n.functions.push_back(f);
    }
    return n;
}

inline void post(WeightedCSP* w, const Network& n, bool sort = true)
{
    for (size_t i = 0; i < n.domains.size(); i++) w->makeEnumeratedVariable("v" + std::to_string(i), 0, n.domains[i] - 1);
    for (const CostFunctionSpec& f : n.functions) {
        std::vector<Cost> table = f.table;
        switch (f.scope.size()) {
        case 1: w->postUnary(f.scope[0], table); break;
        case 2: w->postBinaryConstraint(f.scope[0], f.scope[1], table); break;
        case 3: w->postTernaryConstraint(f.scope[0], f.scope[1], f.scope[2], table); break;
        default: {
            std::vector<int> scope = f.scope;
            int index = w->postNaryConstraintBegin(scope.data(), (int)scope.size(), f.defaultCost);
            for (auto& t : f.tuples) {
                std::vector<Value> values = t.first;
                w->postNaryConstraintTuple(index, values.data(), (int)values.size(), t.second);
            }
            w->postNaryConstraintEnd(index);
        }
        }
    }
    if (sort) w->sortConstraints();
}

// The network in the native format with the bound ub: each table lists the
// tuples whose cost differs from its default (0 for a full table unless its
// defaultCost says otherwise).
inline std::string nativeText(const Network& n, Cost ub = 1000)
{
    std::ostringstream os;
    int maxDomain = *std::max_element(n.domains.begin(), n.domains.end());
    os << "net " << n.domains.size() << " " << maxDomain << " " << n.functions.size() << " " << ub << "\n";
    for (size_t i = 0; i < n.domains.size(); i++)
        os << n.domains[i] << (i + 1 < n.domains.size() ? " " : "\n");
    for (const CostFunctionSpec& f : n.functions) {
        std::vector<int> d;
        for (int v : f.scope)
            d.push_back(n.domains[v]);
        std::ostringstream tuples;
        int count = 0;
        size_t index = 0;
        forEachAssignment(d, [&](const std::vector<Value>& t) {
            Cost c;
            if (f.scope.size() <= 3)
                c = f.table[index++];
            else {
                auto it = f.tuples.find(t);
                c = (it == f.tuples.end()) ? f.defaultCost : it->second;
            }
            if (c == f.defaultCost)
                return;
            for (Value v : t)
                tuples << v << " ";
            tuples << c << "\n";
            count++;
        });
        os << f.scope.size();
        for (int v : f.scope)
            os << " " << v;
        os << " " << f.defaultCost << " " << count << "\n" << tuples.str();
    }
    return os.str();
}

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

// Every cost function of the problem: posted ones, then the pools in use.
inline std::vector<Constraint*> allCostFunctions(WCSP* w)
{
    std::vector<Constraint*> res;
    for (unsigned int i = 0; i < w->numberOfConstraints(); i++) res.push_back(w->getCtr(i));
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
        for (size_t i = 0; i < fixed.size(); i++)
            if (fixed[i] >= 0 && a[i] != fixed[i]) return;
        Cost expected = std::min(n.cost(a), ub);
        Cost got = std::min(problemCost(w, a), ub);
        if (got != expected) {
            std::string as;
            for (Value v : a) as += std::to_string(v);
            FAIL() << what << ": assignment " << as << " costs " << got << " instead of " << expected;
        }
    });
}

} // namespace cvntest

#endif
