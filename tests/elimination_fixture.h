// Small generated cost function networks for the tests of elimination,
// dead-end elimination and domain order: the problem keeps a plain copy
// of every table as a test network, so that optima and solutions can be
// checked against a brute-force enumeration that shares nothing with the
// solver.
#ifndef TESTS_ELIMINATION_FIXTURE_H
#define TESTS_ELIMINATION_FIXTURE_H

#include <gtest/gtest.h>

#include <iostream>
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "search/cvnsolverinterface.h"
#include "tests/cvntestnetwork.h"

// What a generated problem looks like.
struct Shape {
    int variables;
    int maxDomain;
    double binaryDensity;
    int ternaries;
    int maxCost;
    double forbiddenShare; // share of tuples given a forbidden cost
    double functionalShare = 0; // share of binary tables where y is a function of x
};

// A random network; ub is the forbidden cost used in the tables. Unary
// tables come last.
inline cvntest::Network randomShapedNetwork(const Shape& s, unsigned seed, Cost ub)
{
    cvntest::Network p;
    std::mt19937 rng(seed);
    auto cost = [&]() -> Cost {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < s.forbiddenShare)
            return ub;
        return std::uniform_int_distribution<int>(0, s.maxCost)(rng);
    };
    for (int i = 0; i < s.variables; i++)
        p.domains.push_back(std::uniform_int_distribution<int>(2, s.maxDomain)(rng));
    std::vector<std::vector<Cost>> unaries;
    for (int i = 0; i < s.variables; i++) {
        unaries.push_back(std::vector<Cost>(p.domains[i]));
        for (Cost& e : unaries.back())
            e = std::uniform_int_distribution<int>(0, s.maxCost)(rng);
    }
    for (int i = 0; i < s.variables; i++)
        for (int j = i + 1; j < s.variables; j++)
            if (std::uniform_real_distribution<double>(0, 1)(rng) < s.binaryDensity) {
                std::vector<Cost> c(p.domains[i] * p.domains[j]);
                for (Cost& e : c)
                    e = cost();
                if (std::uniform_real_distribution<double>(0, 1)(rng) < s.functionalShare)
                    for (int a = 0; a < p.domains[i]; a++) {
                        int b = std::uniform_int_distribution<int>(0, p.domains[j] - 1)(rng);
                        for (int k = 0; k < p.domains[j]; k++)
                            if (k != b)
                                c[a * p.domains[j] + k] = ub;
                    }
                p.functions.push_back(cvntest::tableFunction({ i, j }, c));
            }
    for (int k = 0; k < s.ternaries; k++) {
        std::vector<int> v(s.variables);
        for (int i = 0; i < s.variables; i++)
            v[i] = i;
        std::shuffle(v.begin(), v.end(), rng);
        std::sort(v.begin(), v.begin() + 3);
        std::vector<Cost> c(p.domains[v[0]] * p.domains[v[1]] * p.domains[v[2]]);
        for (Cost& e : c)
            e = cost();
        p.functions.push_back(cvntest::tableFunction({ v[0], v[1], v[2] }, c));
    }
    for (int i = 0; i < s.variables; i++)
        p.functions.push_back(cvntest::tableFunction({ i }, unaries[i]));
    return p;
}

struct EliminationNetwork : ::testing::Test {
    std::unique_ptr<Store> store;
    std::unique_ptr<WeightedCSP> owned;
    // the problem is the solver's when throughSolver is set before make
    std::unique_ptr<WeightedCSPSolver> solver;
    bool throughSolver = false;
    WeightedCSP* problem = nullptr;
    WCSP* wcsp = nullptr;
    cvntest::Network plain;
    Cost ub = 0;

    void SetUp() override { reset(); }
    void TearDown() override
    {
        owned.reset();
        solver.reset();
        forgetSortedDomains();
        cvninit();
    }
    static void forgetSortedDomains()
    {
        for (auto& entry : Corvane::sortedDomains)
            delete[] entry.second;
        Corvane::sortedDomains.clear();
    }
    void reset()
    {
        owned.reset();
        solver.reset();
        throughSolver = false;
        forgetSortedDomains();
        cvninit();
        Corvane::verbose = -1;
        store.reset(new Store(6));
        plain = cvntest::Network();
    }
    void make(Cost upperBound)
    {
        owned.reset();
        solver.reset();
        forgetSortedDomains();
        ub = upperBound;
        if (throughSolver) {
            solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
            problem = solver->getWCSP();
        } else {
            owned.reset(WeightedCSP::makeWeightedCSP(store.get(), ub, nullptr));
            problem = owned.get();
        }
        wcsp = static_cast<WCSP*>(problem);
        plain = cvntest::Network();
    }
    EnumeratedVariable* var(int i) { return static_cast<EnumeratedVariable*>(wcsp->getVar(i)); }

    int variable(int size)
    {
        plain.domains.push_back(size);
        return problem->makeEnumeratedVariable("x" + std::to_string(plain.domains.size() - 1), 0, size - 1);
    }
    void unary(int x, std::vector<Cost> costs)
    {
        plain.functions.push_back(cvntest::tableFunction({ x }, costs));
        problem->postUnary(x, costs);
    }
    int binary(int x, int y, std::vector<Cost> costs)
    {
        plain.functions.push_back(cvntest::tableFunction({ x, y }, costs));
        return problem->postBinaryConstraint(x, y, costs);
    }
    int ternary(int x, int y, int z, std::vector<Cost> costs)
    {
        plain.functions.push_back(cvntest::tableFunction({ x, y, z }, costs));
        return problem->postTernaryConstraint(x, y, z, costs);
    }

    // A random network; ub is the forbidden cost used in the tables.
    void generate(const Shape& s, unsigned seed, Cost upperBound = 1000)
    {
        make(upperBound);
        plain = randomShapedNetwork(s, seed, ub);
        for (size_t i = 0; i < plain.domains.size(); i++)
            problem->makeEnumeratedVariable("x" + std::to_string(i), 0, plain.domains[i] - 1);
        for (cvntest::CostFunctionSpec& t : plain.functions) {
            if (t.scope.size() == 2)
                problem->postBinaryConstraint(t.scope[0], t.scope[1], t.table);
            else if (t.scope.size() == 3)
                problem->postTernaryConstraint(t.scope[0], t.scope[1], t.scope[2], t.table);
        }
        // unary costs last, as a reader posts them, after renumbering the
        // values by increasing unary cost when asked to (binary tables only)
        bool sortable = Corvane::sortDomains;
        for (cvntest::CostFunctionSpec& t : plain.functions)
            sortable = sortable && t.scope.size() <= 2;
        for (cvntest::CostFunctionSpec& t : plain.functions) {
            if (t.scope.size() != 1)
                continue;
            std::vector<Cost> costs = t.table;
            int i = t.scope[0];
            if (sortable) {
                testing::internal::CaptureStdout();
                Corvane::sortedDomains[i] = var(i)->sortDomain(costs);
                testing::internal::GetCapturedStdout();
            }
            problem->postUnary(i, costs);
        }
        problem->sortConstraints();
    }

    // Values in the numbering of the values as generated.
    static std::vector<Value> generated(std::vector<Value> r)
    {
        for (size_t i = 0; i < r.size(); i++) {
            auto sorted = Corvane::sortedDomains.find(i);
            if (sorted != Corvane::sortedDomains.end())
                r[i] = sorted->second[r[i]].value;
        }
        return r;
    }
    std::vector<Value> values()
    {
        std::vector<Value> r;
        for (unsigned int i = 0; i < problem->numberOfVariables(); i++)
            r.push_back(problem->getValue(i));
        return generated(r);
    }

    // Depth-first branch and bound over the store, independent of the
    // search engine: at each complete assignment the eliminated variables
    // are rebuilt and the whole solution is kept.
    Cost bestCost = 0;
    std::vector<Value> bestSolution;
    void branch()
    {
        int x = -1;
        for (unsigned int i = 0; i < problem->numberOfVariables(); i++)
            if (problem->unassigned(i)) {
                x = i;
                break;
            }
        if (x < 0) {
            bestCost = problem->getLb();
            problem->restoreSolution();
            bestSolution = values();
            problem->updateUb(bestCost);
            return;
        }
        std::vector<Value> domain(problem->getDomainSize(x));
        problem->getEnumDomain(x, domain.data());
        for (Value v : domain) {
            store->store();
            try {
                problem->assign(x, v);
                problem->propagate();
                branch();
            } catch (const Contradiction&) {
                problem->whenContradiction();
            }
            store->restore();
        }
    }
    // What f writes on standard output.
    template <class F>
    static std::string captured(F f)
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    // Preprocessing, then the search above; the optimum found, or the
    // initial upper bound when there is no solution.
    Cost solve()
    {
        bestCost = ub;
        bestSolution.clear();
        // dead-end elimination as the search engine arms it
        Corvane::DEE_ = Corvane::DEE;
        try {
            problem->preprocessing();
            if (Corvane::DEE == 4)
                Corvane::DEE_ = 0;
            problem->propagate();
        } catch (const Contradiction&) {
            problem->whenContradiction();
            return bestCost;
        }
        branch();
        return bestCost;
    }
};

#endif
