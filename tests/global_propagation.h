// In process checks of the propagated global cost functions read from a
// native problem: the bound against the enumeration after every propagation
// and random decisions, the cost of every assignment kept, and every moved
// cost, minimum and evaluation restored exactly on backtracking.
#ifndef TESTS_GLOBAL_PROPAGATION_H
#define TESTS_GLOBAL_PROPAGATION_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "globals/cvnflowbasedconstr.h"
#include "tests/cvnrunhelpers.h"
#include "tests/cvntablenetwork.h"
#include "tests/global_fixture.h"

namespace cvntest {

// The problem read from a text, with the options as they stand.
struct ReadNetwork {
    Store store { 16 };
    std::unique_ptr<WCSP> wcsp;
    std::string out;

    explicit ReadNetwork(const std::string& text)
    {
        static const std::string dir = makeTempDir();
        writeFile(dir + "/p.wcsp", text);
        wcsp.reset(static_cast<WCSP*>(WeightedCSP::makeWeightedCSP(&store, MAX_COST, nullptr)));
        testing::internal::CaptureStdout();
        wcsp->read_wcsp((dir + "/p.wcsp").c_str());
        out = testing::internal::GetCapturedStdout();
    }
    // Propagates; false on a contradiction. Collects what was printed.
    bool propagate(const std::function<void()>& before = nullptr)
    {
        testing::internal::CaptureStdout();
        bool ok = true;
        try {
            if (before)
                before();
            wcsp->propagate();
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
            ok = false;
        }
        out += testing::internal::GetCapturedStdout();
        return ok;
    }
};

inline std::vector<Cost> stateOf(WCSP* w, const std::vector<int>& domains)
{
    std::vector<Cost> state = { w->getLb() };
    for (size_t i = 0; i < domains.size(); i++)
        for (int v = 0; v < domains[i]; v++)
            state.push_back(w->canbe(static_cast<int>(i), v) ? w->getUnaryCost(static_cast<int>(i), v) : -1);
    for (GlobalConstraint* g : w->globalCostFunctions) {
        state.push_back(g->connected());
        state.push_back(g->getProjectedCost());
        if (FlowBasedGlobalConstraint* flow = dynamic_cast<FlowBasedGlobalConstraint*>(g))
            state.push_back(flow->getMinCost());
        for (int i = 0; i < g->arity(); i++)
            for (unsigned v = 0; v < static_cast<EnumeratedVariable*>(g->getVar(i))->getDomainInitSize(); v++)
                state.push_back(g->getDeltaCost(i, v));
    }
    forEachAssignment(domains, [&](const std::vector<Value>& a) {
        for (GlobalConstraint* g : w->globalCostFunctions) {
            std::wstring t(g->arity(), L'0');
            for (int i = 0; i < g->arity(); i++)
                t[i] = a[g->getVar(i)->wcspIndex] + 48;
            state.push_back(g->eval(t));
        }
    });
    return state;
}

// After strong node inverse consistency, every value has a tuple of each
// global, in the current domains, that keeps it below the bound.
inline void expectStrongNIC(WCSP* w, const GlobalProblem& p, const std::string& what)
{
    const Cost ub = w->getUb();
    for (size_t k = 0; k < p.globals.size(); k++) {
        const GlobalRecord& r = p.globals[k];
        GlobalConstraint* g = w->globalCostFunctions[k];
        if (!g->connected())
            continue;
        std::vector<int> sizes;
        for (int v : r.scope)
            sizes.push_back(p.domains[v]);
        std::vector<std::vector<long long>> best(r.scope.size());
        for (size_t i = 0; i < r.scope.size(); i++)
            best[i].assign(sizes[i], ub);
        forEachAssignment(sizes, [&](const std::vector<Value>& a) {
            for (size_t i = 0; i < a.size(); i++)
                if (w->cannotbe(r.scope[i], a[i]))
                    return;
            long long c = r.cost(std::vector<int>(a.begin(), a.end()));
            for (size_t i = 0; i < a.size(); i++)
                best[i][a[i]] = std::min(best[i][a[i]], c);
        });
        for (size_t i = 0; i < r.scope.size(); i++)
            for (int v = 0; v < sizes[i]; v++)
                if (w->unassigned(r.scope[i]) && w->canbe(r.scope[i], v)) {
                    EXPECT_LT(saturatedAdd(saturatedAdd(w->getLb(), w->getUnaryCost(r.scope[i], v), ub),
                                  best[i][v] - g->getProjectedCost(), ub),
                        ub)
                        << what << ": value " << v << " of " << r.scope[i];
                }
    }
}

// The bound never passes the optimum of the subproblem, and every assignment
// below the bound keeps its original cost.
inline void expectSound(WCSP* w, const GlobalProblem& p, const std::vector<int>& fixed, const std::string& what)
{
    long long optimum = p.optimumWith(fixed);
    if (optimum >= 0) {
        EXPECT_LE(w->getLb(), optimum) << what;
    }
    const Cost ub = w->getUb();
    forEachAssignment(p.domains, [&](const std::vector<Value>& a) {
        for (size_t i = 0; i < fixed.size(); i++)
            if (fixed[i] >= 0 && a[i] != fixed[i])
                return;
        std::vector<int> values(a.begin(), a.end());
        long long expected = std::min<long long>(p.cost(values), ub);
        if (expected < ub) {
            ASSERT_EQ(std::min(problemCost(w, a), ub), expected) << what;
        }
    });
}

// Propagates the problem at the level, then takes random decisions from the
// seed, checking soundness after each and exact restoration after undoing it.
// firstBelowTheRoot: as a host may, the very first propagation is made below
// a level opened on the problem as read, with one variable assigned, and
// that level is restored before the root's.
inline void expectPropagationSoundAndRestored(const GlobalProblem& p, int level, unsigned seed, bool strongNICAtLevel0,
    const std::string& what, bool firstBelowTheRoot = false)
{
    cvninit();
    Corvane::verbose = -1;
    Corvane::LcLevel = level;
    ReadNetwork net(p.text);
    WCSP* w = net.wcsp.get();
    if (firstBelowTheRoot) {
        int x = static_cast<int>(seed % p.domains.size());
        std::vector<int> decided(p.domains.size(), -1);
        decided[x] = static_cast<int>(seed / p.domains.size()) % p.domains[x];
        net.store.store();
        if (net.propagate([&] { w->assign(x, decided[x]); }))
            expectSound(w, p, decided, what + " below the root");
        else
            EXPECT_EQ(p.optimumWith(decided), -1) << what << " below the root";
        net.store.restore();
    }
    if (!net.propagate()) {
        EXPECT_EQ(p.optimum, -1) << what;
        return;
    }
    std::vector<int> fixed(p.domains.size(), -1);
    expectSound(w, p, fixed, what);
    bool strongNIC = level == 0 && strongNICAtLevel0;
    if (strongNIC)
        expectStrongNIC(w, p, what);
    std::mt19937 rng(seed);
    for (int step = 0; step < 6; step++) {
        std::vector<int> open;
        for (size_t i = 0; i < p.domains.size(); i++)
            if (w->unassigned(static_cast<int>(i)))
                open.push_back(static_cast<int>(i));
        if (open.empty())
            break;
        int x = open[static_cast<size_t>(std::uniform_int_distribution<long long>(0, open.size() - 1)(rng))];
        std::vector<Value> values;
        for (int v = 0; v < p.domains[x]; v++)
            if (w->canbe(x, v))
                values.push_back(v);
        Value v = values[static_cast<size_t>(std::uniform_int_distribution<long long>(0, values.size() - 1)(rng))];
        std::vector<Cost> before = stateOf(w, p.domains);
        net.store.store();
        std::vector<int> decided = fixed;
        decided[x] = v;
        if (net.propagate([&] { w->assign(x, v); })) {
            expectSound(w, p, decided, what + " after deciding " + std::to_string(x) + "=" + std::to_string(v));
            if (strongNIC)
                expectStrongNIC(w, p, what + " after deciding");
        } else
            EXPECT_EQ(p.optimumWith(decided), -1) << what;
        net.store.restore();
        ASSERT_EQ(stateOf(w, p.domains), before) << what << " restored";
        // Go down one branch for the next decision.
        if (std::uniform_int_distribution<long long>(0, 1)(rng)) {
            net.store.store();
            if (!net.propagate([&] { w->assign(x, v); }))
                break;
            fixed = decided;
        }
    }
    EXPECT_EQ(net.out.find("Warning: AC propagation get negative cost"), std::string::npos) << what;
    EXPECT_EQ(net.out.find("projection error"), std::string::npos) << what;
    EXPECT_EQ(net.out.find("EAC error"), std::string::npos) << what;
}

} // namespace cvntest

#endif
