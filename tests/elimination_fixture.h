// Small generated cost function networks for the tests of elimination,
// dead-end elimination and domain order: the problem keeps a plain copy
// of every table, so that optima and solutions can be checked against a
// brute-force enumeration that shares nothing with the solver.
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

struct PlainTable {
    std::vector<int> scope;
    std::vector<Cost> costs; // last scope variable fastest
};

struct GeneratedProblem {
    std::vector<int> sizes;
    std::vector<PlainTable> tables; // unary tables included

    Cost evaluate(const std::vector<Value>& values, Cost top) const
    {
        Cost sum = 0;
        for (const PlainTable& t : tables) {
            size_t entry = 0;
            for (int v : t.scope)
                entry = entry * sizes[v] + values[v];
            sum += t.costs[entry];
            if (sum >= top)
                return top;
        }
        return sum;
    }

    // Best cost over every assignment that agrees with the fixed values
    // (a value below 0 is free); top when none is below it.
    Cost bruteForce(std::vector<Value> fixed, Cost top, std::vector<Value>* best = nullptr) const
    {
        std::vector<int> free;
        for (size_t i = 0; i < sizes.size(); i++)
            if (fixed[i] < 0) {
                free.push_back(i);
                fixed[i] = 0;
            }
        Cost bestCost = top;
        for (;;) {
            Cost c = evaluate(fixed, top);
            if (c < bestCost) {
                bestCost = c;
                if (best)
                    *best = fixed;
            }
            size_t k = 0;
            for (; k < free.size(); k++) {
                if (++fixed[free[k]] < sizes[free[k]])
                    break;
                fixed[free[k]] = 0;
            }
            if (k == free.size())
                return bestCost;
        }
    }

    Cost optimum(Cost top) const { return bruteForce(std::vector<Value>(sizes.size(), -1), top); }

    static GeneratedProblem random(const Shape& s, unsigned seed, Cost ub);

    // The problem in the native format, every tuple listed.
    std::string native(Cost ub) const
    {
        std::ostringstream text;
        text << "generated " << sizes.size() << " " << *std::max_element(sizes.begin(), sizes.end()) << " " << tables.size() << " " << ub << "\n";
        for (size_t i = 0; i < sizes.size(); i++)
            text << sizes[i] << (i + 1 < sizes.size() ? " " : "\n");
        for (const PlainTable& t : tables) {
            text << t.scope.size();
            for (int v : t.scope)
                text << " " << v;
            text << " 0 " << t.costs.size() << "\n";
            std::vector<Value> tuple(t.scope.size(), 0);
            for (Cost c : t.costs) {
                for (Value v : tuple)
                    text << v << " ";
                text << c << "\n";
                for (int k = (int)tuple.size() - 1; k >= 0; k--) {
                    if (++tuple[k] < sizes[t.scope[k]])
                        break;
                    tuple[k] = 0;
                }
            }
        }
        return text.str();
    }
};

// A random network; ub is the forbidden cost used in the tables. Unary
// tables come last.
inline GeneratedProblem GeneratedProblem::random(const Shape& s, unsigned seed, Cost ub)
{
    GeneratedProblem p;
    std::mt19937 rng(seed);
    auto cost = [&]() -> Cost {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < s.forbiddenShare)
            return ub;
        return std::uniform_int_distribution<int>(0, s.maxCost)(rng);
    };
    for (int i = 0; i < s.variables; i++)
        p.sizes.push_back(std::uniform_int_distribution<int>(2, s.maxDomain)(rng));
    std::vector<std::vector<Cost>> unaries;
    for (int i = 0; i < s.variables; i++) {
        unaries.push_back(std::vector<Cost>(p.sizes[i]));
        for (Cost& e : unaries.back())
            e = std::uniform_int_distribution<int>(0, s.maxCost)(rng);
    }
    for (int i = 0; i < s.variables; i++)
        for (int j = i + 1; j < s.variables; j++)
            if (std::uniform_real_distribution<double>(0, 1)(rng) < s.binaryDensity) {
                std::vector<Cost> c(p.sizes[i] * p.sizes[j]);
                for (Cost& e : c)
                    e = cost();
                if (std::uniform_real_distribution<double>(0, 1)(rng) < s.functionalShare)
                    for (int a = 0; a < p.sizes[i]; a++) {
                        int b = std::uniform_int_distribution<int>(0, p.sizes[j] - 1)(rng);
                        for (int k = 0; k < p.sizes[j]; k++)
                            if (k != b)
                                c[a * p.sizes[j] + k] = ub;
                    }
                p.tables.push_back({ { i, j }, c });
            }
    for (int k = 0; k < s.ternaries; k++) {
        std::vector<int> v(s.variables);
        for (int i = 0; i < s.variables; i++)
            v[i] = i;
        std::shuffle(v.begin(), v.end(), rng);
        std::sort(v.begin(), v.begin() + 3);
        std::vector<Cost> c(p.sizes[v[0]] * p.sizes[v[1]] * p.sizes[v[2]]);
        for (Cost& e : c)
            e = cost();
        p.tables.push_back({ { v[0], v[1], v[2] }, c });
    }
    for (int i = 0; i < s.variables; i++)
        p.tables.push_back({ { i }, unaries[i] });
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
    GeneratedProblem plain;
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
        plain = GeneratedProblem();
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
        plain = GeneratedProblem();
    }
    EnumeratedVariable* var(int i) { return static_cast<EnumeratedVariable*>(wcsp->getVar(i)); }

    int variable(int size)
    {
        plain.sizes.push_back(size);
        return problem->makeEnumeratedVariable("x" + std::to_string(plain.sizes.size() - 1), 0, size - 1);
    }
    void unary(int x, std::vector<Cost> costs)
    {
        plain.tables.push_back({ { x }, costs });
        problem->postUnary(x, costs);
    }
    int binary(int x, int y, std::vector<Cost> costs)
    {
        plain.tables.push_back({ { x, y }, costs });
        return problem->postBinaryConstraint(x, y, costs);
    }
    int ternary(int x, int y, int z, std::vector<Cost> costs)
    {
        plain.tables.push_back({ { x, y, z }, costs });
        return problem->postTernaryConstraint(x, y, z, costs);
    }

    // A random network; ub is the forbidden cost used in the tables.
    void generate(const Shape& s, unsigned seed, Cost upperBound = 1000)
    {
        make(upperBound);
        plain = GeneratedProblem::random(s, seed, ub);
        for (size_t i = 0; i < plain.sizes.size(); i++)
            problem->makeEnumeratedVariable("x" + std::to_string(i), 0, plain.sizes[i] - 1);
        for (PlainTable& t : plain.tables) {
            if (t.scope.size() == 2)
                problem->postBinaryConstraint(t.scope[0], t.scope[1], t.costs);
            else if (t.scope.size() == 3)
                problem->postTernaryConstraint(t.scope[0], t.scope[1], t.scope[2], t.costs);
        }
        // unary costs last, as a reader posts them, after renumbering the
        // values by increasing unary cost when asked to (binary tables only)
        bool sortable = Corvane::sortDomains;
        for (PlainTable& t : plain.tables)
            sortable = sortable && t.scope.size() <= 2;
        for (PlainTable& t : plain.tables) {
            if (t.scope.size() != 1)
                continue;
            std::vector<Cost> costs = t.costs;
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
