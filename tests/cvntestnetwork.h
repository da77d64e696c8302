// Small cost function networks for the tests: one description of the
// variables and cost functions, evaluated on any complete assignment by
// brute force, with random generators, a native-format writer and posting
// into a problem.
#ifndef CVN_TESTS_TEST_NETWORK_H
#define CVN_TESTS_TEST_NETWORK_H

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnstore.h"
#include "core/cvnwcsp.h"

namespace cvntest {

struct CostFunctionSpec {
    std::vector<int> scope;
    std::vector<Cost> table;              // arity 1 to 3, last variable fastest
    Cost defaultCost = 0;                 // arity above 3
    std::map<std::vector<Value>, Cost> tuples;
};

// A cost function given by a rule rather than a table: the cost of the
// scope's values, and its lines in the native format if it has some. The
// posters here leave rules out.
struct CostRule {
    std::vector<int> scope;
    std::function<Cost(const std::vector<Value>&)> cost;
    std::string record = {};
};

// A cost function of arity 1 to 3 given by its full table.
inline CostFunctionSpec tableFunction(std::vector<int> scope, std::vector<Cost> table)
{
    CostFunctionSpec f;
    f.scope = std::move(scope);
    f.table = std::move(table);
    return f;
}

struct Network {
    std::vector<int> domains; // sizes
    std::vector<CostFunctionSpec> functions;
    std::vector<CostRule> rules = {}; // after the functions
    std::vector<Value> lows = {}; // the least value of each domain, every one 0 when empty
    bool intervals = false; // posted and written as interval variables

    Value inf(size_t i) const { return lows.empty() ? 0 : lows[i]; }
    Value sup(size_t i) const { return inf(i) + domains[i] - 1; }

    // The cost that r gives to a complete assignment.
    Cost cost(const CostRule& r, const std::vector<Value>& a) const
    {
        std::vector<Value> t;
        for (int v : r.scope) t.push_back(a[v]);
        return r.cost(t);
    }

    // The cost that f gives to a complete assignment.
    Cost cost(const CostFunctionSpec& f, const std::vector<Value>& a) const
    {
        std::vector<Value> t;
        for (int v : f.scope) t.push_back(a[v]);
        if (f.scope.size() <= 3) {
            size_t index = 0;
            for (size_t i = 0; i < t.size(); i++) index = index * domains[f.scope[i]] + t[i] - inf(f.scope[i]);
            return f.table[index];
        }
        auto it = f.tuples.find(t);
        return (it == f.tuples.end()) ? f.defaultCost : it->second;
    }

    Cost cost(const std::vector<Value>& a) const
    {
        Cost total = 0;
        for (const CostFunctionSpec& f : functions) total += cost(f, a);
        for (const CostRule& r : rules) total += cost(r, a);
        return total;
    }

    // The cost of a complete assignment, top once the sum reaches it: a sum
    // of forbidden costs never overflows.
    Cost cost(const std::vector<Value>& a, Cost top) const
    {
        Cost total = 0;
        auto add = [&](Cost c) {
            if (c >= top - total) return false;
            total += c;
            return true;
        };
        for (const CostFunctionSpec& f : functions)
            if (!add(cost(f, a))) return top;
        for (const CostRule& r : rules)
            if (!add(cost(r, a))) return top;
        return total;
    }

    // Replaces the unary costs by one vector per variable, posted last.
    void setUnaries(const std::vector<std::vector<Cost>>& unaries)
    {
        functions.erase(std::remove_if(functions.begin(), functions.end(),
                            [](const CostFunctionSpec& f) { return f.scope.size() == 1; }),
            functions.end());
        for (size_t i = 0; i < unaries.size(); i++) functions.push_back(tableFunction({ (int)i }, unaries[i]));
    }
};

// Calls f on every complete assignment of the initial domains, from lows
// (0 when empty) up, last variable fastest; a variable i with fixed[i] >= 0
// keeps that value.
inline void forEachAssignment(const std::vector<int>& domains, const std::function<void(const std::vector<Value>&)>& f,
    const std::vector<Value>& fixed = {}, const std::vector<Value>& lows = {})
{
    auto isFixed = [&](size_t i) { return i < fixed.size() && fixed[i] >= 0; };
    auto low = [&](size_t i) { return lows.empty() ? 0 : lows[i]; };
    std::vector<Value> a(domains.size());
    for (size_t i = 0; i < a.size(); i++) a[i] = isFixed(i) ? fixed[i] : low(i);
    while (true) {
        f(a);
        size_t i = a.size();
        while (true) {
            if (i == 0) return;
            --i;
            if (isFixed(i)) continue;
            if (++a[i] < low(i) + domains[i]) break;
            a[i] = low(i);
        }
    }
}

inline void forEachAssignment(const Network& n, const std::function<void(const std::vector<Value>&)>& f,
    const std::vector<Value>& fixed = {})
{
    forEachAssignment(n.domains, f, fixed, n.lows);
}

// The least cost of the assignments that agree with fixed (as above); top
// when none is below it.
inline Cost bruteForceOptimum(const Network& n, Cost top = MAX_COST, const std::vector<Value>& fixed = {})
{
    Cost best = top;
    forEachAssignment(n, [&](const std::vector<Value>& a) { best = std::min(best, n.cost(a, top)); }, fixed);
    return best;
}

// The least cost below ub, MAX_COST when there is none.
inline Cost optimumBelow(const Network& n, Cost ub)
{
    Cost best = bruteForceOptimum(n, ub);
    return (best < ub) ? best : MAX_COST;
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

inline void makeVariables(WeightedCSP* w, const Network& n, const std::string& prefix)
{
    for (size_t i = 0; i < n.domains.size(); i++) {
        if (n.intervals)
            w->makeIntervalVariable(prefix + std::to_string(i), n.inf(i), n.sup(i));
        else
            w->makeEnumeratedVariable(prefix + std::to_string(i), n.inf(i), n.sup(i));
    }
}

inline void postFunction(WeightedCSP* w, const CostFunctionSpec& f)
{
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

// Posts the cost functions in their order, variables named v0, v1, ...
inline void post(WeightedCSP* w, const Network& n, bool sort = true)
{
    makeVariables(w, n, "v");
    for (const CostFunctionSpec& f : n.functions) postFunction(w, f);
    if (sort) w->sortConstraints();
}

// Posts as a reader does, variables named x0, x1, ...: the tables first and
// sorted, then the unary costs, which then find the tables on their variable.
inline void postUnariesLast(WeightedCSP* w, const Network& n)
{
    makeVariables(w, n, "x");
    for (const CostFunctionSpec& f : n.functions)
        if (f.scope.size() > 1) postFunction(w, f);
    w->sortConstraints();
    for (const CostFunctionSpec& f : n.functions)
        if (f.scope.size() == 1) postFunction(w, f);
}

// The network in the native format with the bound ub: each table lists the
// tuples whose cost differs from its default (0 for a full table unless its
// defaultCost says otherwise), or every tuple; then the records of the rules
// that have one. The format starts every domain at 0: one that starts above
// is written from 0.
inline std::string nativeText(const Network& n, Cost ub = 1000, const std::string& name = "net", bool everyTuple = false)
{
    std::ostringstream os;
    Value maxDomain = 0;
    for (size_t i = 0; i < n.domains.size(); i++) maxDomain = std::max(maxDomain, n.sup(i) + 1);
    size_t records = std::count_if(n.rules.begin(), n.rules.end(), [](const CostRule& r) { return !r.record.empty(); });
    os << name << " " << n.domains.size() << " " << maxDomain << " " << n.functions.size() + records << " " << ub << "\n";
    for (size_t i = 0; i < n.domains.size(); i++)
        os << (n.intervals ? "-" : "") << n.sup(i) + 1 << (i + 1 < n.domains.size() ? " " : "\n");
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
            if (c == f.defaultCost && !everyTuple)
                return;
            for (size_t i = 0; i < t.size(); i++)
                tuples << t[i] + n.inf(f.scope[i]) << " ";
            tuples << c << "\n";
            count++;
        });
        os << f.scope.size();
        for (int v : f.scope)
            os << " " << v;
        os << " " << f.defaultCost << " " << count << "\n" << tuples.str();
    }
    for (const CostRule& r : n.rules) os << r.record;
    return os.str();
}


// A random binary network drawn with the C library's generator: each
// variable has unary costs or none, each pair a table with probability
// density percent.
inline Network randomSparseNetwork(unsigned int seed, int n, int maxSize, int density, int maxCost)
{
    srand(seed);
    Network net;
    std::vector<CostFunctionSpec> unaries;
    for (int i = 0; i < n; i++) {
        net.domains.push_back(2 + rand() % (maxSize - 1));
        if (rand() % 2) {
            CostFunctionSpec u;
            u.scope = { i };
            for (int a = 0; a < net.domains.back(); a++)
                u.table.push_back(rand() % (maxCost + 1));
            unaries.push_back(u);
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (rand() % 100 < density) {
                CostFunctionSpec b;
                int x = (rand() % 2) ? i : j;
                int y = (x == i) ? j : i;
                b.scope = { x, y };
                for (int k = 0; k < net.domains[x] * net.domains[y]; k++)
                    b.table.push_back((rand() % 3 == 0) ? 0 : rand() % (maxCost + 1));
                net.functions.push_back(b);
            }
    net.functions.insert(net.functions.end(), unaries.begin(), unaries.end());
    return net;
}

// A problem on its own store, as the solver would make it.
struct TestProblem {
    Store store;
    WCSP* wcsp;
    explicit TestProblem(Cost ub)
        : store(10)
        , wcsp((WCSP*)WeightedCSP::makeWeightedCSP(&store, ub, nullptr))
    {
    }
    ~TestProblem() { delete wcsp; }
    TestProblem(const TestProblem&) = delete;
    TestProblem& operator=(const TestProblem&) = delete;
};

} // namespace cvntest

#endif
