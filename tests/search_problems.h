// Small random cost function networks built in memory, with a brute-force
// optimum to check the search against.
#ifndef CVN_TEST_SEARCH_PROBLEMS_H
#define CVN_TEST_SEARCH_PROBLEMS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvntypes.h"
#include "core/cvnwcspinterface.h"
#include "cvntablenetwork.h"
#include "search/cvnsolverinterface.h"

// Binary tables join the tests once they are part of the build.
#if __has_include("costfunctions/cvnbinconstr.h")
const bool withBinaryTables = true;
#else
const bool withBinaryTables = false;
#endif

// Options under which preprocessing leaves the branching to the search.
inline void noPreprocessing()
{
    Corvane::elimDegree = -1;
    Corvane::elimDegree_preprocessing = -1;
    Corvane::preprocessFunctional = 0;
    Corvane::costfuncSeparate = false;
    Corvane::preprocessNary = 0;
    Corvane::DEE = 0;
}

// A test network with what the search is given besides: preferred values
// and an upper bound.
struct RandomProblem : cvntest::Network {
    // Values tried first by the search (none when empty): arbitrary
    // preferences make the first branches miss the optimum.
    std::vector<Value> preferred;
    Cost ub = MAX_COST;

    // Cost of a complete assignment, MAX_COST when it reaches ub.
    Cost evaluate(const std::vector<Value>& values) const
    {
        Cost c = cost(values, ub);
        return (c >= ub) ? MAX_COST : c;
    }

    size_t size() const { return domains.size(); }

    // Smallest cost over every assignment (MAX_COST when none is below ub).
    Cost bruteForce() const { return cvntest::optimumBelow(*this, ub); }

    // Exact log of the partition function, costs read as log-likelihoods
    // scaled by normFactor.
    Double logPartition(Double normFactor) const
    {
        Double exact = -std::numeric_limits<Double>::infinity();
        cvntest::forEachAssignment(domains, [&](const std::vector<Value>& values) {
            Cost c = evaluate(values);
            if (c < MAX_COST) {
                Double l = -(Double)c / normFactor;
                Double high = std::max(exact, l), low = std::min(exact, l);
                exact = (low == -std::numeric_limits<Double>::infinity()) ? high : high + log1pl(expl(low - high));
            }
        });
        return exact;
    }

    // Number of assignments below ub.
    long countAllowed() const
    {
        long count = 0;
        cvntest::forEachAssignment(domains, [&](const std::vector<Value>& values) { count += (evaluate(values) < MAX_COST); });
        return count;
    }

    void post(WeightedCSP* wcsp) const
    {
        cvntest::postUnariesLast(wcsp, *this);
        wcsp->histogram();
        for (size_t i = 0; i < preferred.size(); i++)
            wcsp->setBestValue(i, preferred[i]);
    }

    // Random problem: n variables of domain sizes 1 to maxDomain, unary
    // costs, binary tables on random pairs; hard costs with probability
    // hardRate (percent).
    static RandomProblem make(std::mt19937& rng, int n, int maxDomain, int nbBinaries, int hardRate, int maxCost,
        bool withBinaries)
    {
        RandomProblem p;
        std::uniform_int_distribution<int> domain(1, maxDomain);
        std::uniform_int_distribution<int> percent(0, 99);
        std::uniform_int_distribution<int> cost(0, maxCost);
        auto drawCost = [&]() -> Cost {
            if (percent(rng) < hardRate)
                return MAX_COST;
            return (percent(rng) < 40) ? 0 : cost(rng);
        };
        for (int i = 0; i < n; i++) {
            p.domains.push_back(domain(rng));
            std::vector<Cost> u;
            for (int a = 0; a < p.domains[i]; a++)
                u.push_back(drawCost());
            p.functions.push_back(cvntest::tableFunction({ i }, u));
            p.preferred.push_back(std::uniform_int_distribution<int>(0, p.domains[i] - 1)(rng));
        }
        if (withBinaries && n > 1) {
            std::uniform_int_distribution<int> var(0, n - 1);
            for (int k = 0; k < nbBinaries; k++) {
                int x = var(rng), y = var(rng);
                if (x == y)
                    continue;
                bool duplicate = false;
                for (const cvntest::CostFunctionSpec& f : p.functions)
                    duplicate = duplicate || (f.scope.size() == 2 && (f.scope == std::vector<int> { x, y } || f.scope == std::vector<int> { y, x }));
                if (duplicate)
                    continue;
                cvntest::CostFunctionSpec b;
                b.scope = { x, y };
                for (int t = 0; t < p.domains[x] * p.domains[y]; t++)
                    b.table.push_back(drawCost());
                // Every value keeps a finite cost in the table: a table whose
                // posting removes values could fail while it is being made.
                for (int a = 0; a < p.domains[x]; a++)
                    b.table[a * p.domains[y] + (a % p.domains[y])] = cost(rng);
                for (int c = 0; c < p.domains[y]; c++)
                    b.table[(c % p.domains[x]) * p.domains[y] + c] = cost(rng);
                p.functions.push_back(b);
            }
        }
        return p;
    }

    std::string describe() const
    {
        auto costs = [](std::ostringstream& os, const std::vector<Cost>& table) {
            for (Cost c : table)
                os << " " << (c == MAX_COST ? std::string("H") : std::to_string(c));
            os << " }";
        };
        std::ostringstream os;
        os << domains.size() << " variables, ub " << ub << ":";
        for (const cvntest::CostFunctionSpec& f : functions)
            if (f.scope.size() == 1) {
                os << " x" << f.scope[0] << "{";
                costs(os, f.table);
            }
        for (const cvntest::CostFunctionSpec& f : functions)
            if (f.scope.size() == 2) {
                os << " (x" << f.scope[0] << ",x" << f.scope[1] << "){";
                costs(os, f.table);
            }
        return os.str();
    }
};

// Solves p and checks the reported optimum and the recorded solution; then
// calls `after` with the solver. A problem type offers post, evaluate
// (MAX_COST at or above its bound), bruteForce, size, describe and ub.
template <class Problem>
inline void checkAgainstBruteForce(const Problem& p, const std::string& context,
    const std::function<void(WeightedCSPSolver&)>& after = nullptr)
{
    Cost expected = p.bruteForce();
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    SCOPED_TRACE(context + " " + p.describe());
    bool found;
    try {
        // The bound comes after the tables, which then find nothing to
        // remove while they are posted (see RandomProblem::make).
        p.post(solver->getWCSP());
        solver->getWCSP()->updateUb(p.ub);
        found = solver->solve();
    } catch (const Contradiction&) {
        // Posting alone can prove that nothing is below the upper bound.
        found = false;
    }
    if (after)
        after(*solver);
    if (expected == MAX_COST) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    std::vector<Value> solution;
    Cost ub = solver->getSolution(solution);
    EXPECT_EQ(ub, expected);
    ASSERT_EQ(solution.size(), p.size());
    EXPECT_EQ(p.evaluate(solution), expected);
}

// Captures standard output for the lifetime of the object.
class CaptureStdout {
public:
    CaptureStdout()
        : old(std::cout.rdbuf(buffer.rdbuf()))
    {
    }
    ~CaptureStdout() { std::cout.rdbuf(old); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* old;
};

#endif
