// Small random problems over the arithmetic cost functions: test networks
// whose cost functions are rules evaluated straight from the definitions.
#ifndef TESTS_ARITH_PROBLEMS_H
#define TESTS_ARITH_PROBLEMS_H

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvntypes.h"
#include "tests/cvntestnetwork.h"

namespace arith {

const Cost FORBIDDEN = MAX_COST;

// EQUAL is x >= y + cst and y >= x - cst together, as one record writes them.
enum Kind { UNARY, SUPXYC, DISJ, SDISJ, EQUAL };

struct Function {
    Kind kind;
    int x, y; // y unused by UNARY
    int c1, c2; // cst/deltamax, cstx/csty
    int xmax, ymax; // SDISJ
    Cost p1, p2; // penalty, or costx/costy
    std::vector<Value> values; // UNARY permitted values
};

// The cost of f when x takes a and y takes b.
inline Cost cost(const Function& f, Cost a, Cost b)
{
    switch (f.kind) {
    case UNARY:
        return std::count(f.values.begin(), f.values.end(), (Value)a) ? MIN_COST : f.p1;
    case SUPXYC: {
        Cost d = f.c1 + b - a;
        return (d > f.c2) ? FORBIDDEN : std::max(MIN_COST, d);
    }
    case EQUAL: {
        Cost d = f.c1 + b - a;
        return (std::abs(d) > f.c2) ? FORBIDDEN : std::abs(d);
    }
    case DISJ:
        return (a < b + f.c2 && b < a + f.c1) ? f.p1 : MIN_COST;
    case SDISJ:
        if (a > f.xmax || b > f.ymax)
            return FORBIDDEN;
        if (a == f.xmax)
            return (b == f.ymax) ? f.p1 + f.p2 : f.p1;
        if (b == f.ymax)
            return f.p2;
        return (a < b + f.c2 && b < a + f.c1) ? FORBIDDEN : MIN_COST;
    }
    return FORBIDDEN;
}

// The cost of f on a complete assignment t.
inline Cost cost(const Function& f, const std::vector<Value>& t)
{
    return cost(f, t[f.x], (f.kind == UNARY) ? 0 : t[f.y]);
}

// The native record of f. The k-th x >= y + cst is written with one of the
// keywords that mean it, chosen by k so that every keyword appears.
inline std::string record(const Function& f, int k)
{
    std::ostringstream os;
    switch (f.kind) {
    case UNARY:
        os << "1 " << f.x << " " << f.p1 << " " << f.values.size() << "\n";
        for (Value v : f.values)
            os << v << " 0\n";
        break;
    case SUPXYC:
        switch (k % 4) {
        case 0:
            os << "2 " << f.x << " " << f.y << " -1 >= " << f.c1 << " " << f.c2 << "\n";
            break;
        case 1:
            os << "2 " << f.x << " " << f.y << " -1 > " << f.c1 - 1 << " " << f.c2 << "\n";
            break;
        case 2:
            os << "2 " << f.y << " " << f.x << " -1 <= " << -f.c1 << " " << f.c2 << "\n";
            break;
        default:
            os << "2 " << f.y << " " << f.x << " -1 < " << 1 - f.c1 << " " << f.c2 << "\n";
        }
        break;
    case EQUAL:
        os << "2 " << f.x << " " << f.y << " -1 = " << f.c1 << " " << f.c2 << "\n";
        break;
    case DISJ:
        os << "2 " << f.x << " " << f.y << " -1 disj " << f.c1 << " " << f.c2 << " " << f.p1 << "\n";
        break;
    case SDISJ:
        os << "2 " << f.x << " " << f.y << " -1 sdisj " << f.c1 << " " << f.c2 << " " << f.xmax << " " << f.ymax << " "
           << f.p1 << " " << f.p2 << "\n";
        break;
    }
    return os.str();
}

// Interval variables, and one rule per arithmetic function, in the order of
// the functions.
struct Problem : cvntest::Network {
    std::vector<Function> arithmetic;
    Cost ub = 0;

    Problem() { intervals = true; }

    void addVariable(Value inf, Value sup)
    {
        lows.push_back(inf);
        domains.push_back(sup - inf + 1);
    }

    void add(const Function& f)
    {
        int k = (int)std::count_if(arithmetic.begin(), arithmetic.end(), [](const Function& g) { return g.kind == SUPXYC; });
        std::vector<int> scope { f.x };
        if (f.kind != UNARY)
            scope.push_back(f.y);
        rules.push_back({ scope, [f](const std::vector<Value>& t) { return arith::cost(f, t[0], (t.size() > 1) ? t[1] : 0); },
            record(f, k) });
        arithmetic.push_back(f);
    }

    void setFunctions(const std::vector<Function>& functions)
    {
        arithmetic.clear();
        rules.clear();
        for (const Function& f : functions)
            add(f);
    }
};

inline Problem problem(
    const std::vector<Value>& inf, const std::vector<Value>& sup, const std::vector<Function>& functions, Cost ub)
{
    Problem p;
    for (size_t i = 0; i < inf.size(); i++)
        p.addVariable(inf[i], sup[i]);
    p.setFunctions(functions);
    p.ub = ub;
    return p;
}

// The cost of a complete assignment, FORBIDDEN when a function forbids it.
inline Cost cost(const Problem& p, const std::vector<Value>& t)
{
    return p.cost(t, FORBIDDEN);
}

// The cheapest assignment strictly below the upper bound, or FORBIDDEN.
inline Cost bruteForce(const Problem& p)
{
    static_assert(FORBIDDEN == MAX_COST, "nothing below the bound is FORBIDDEN");
    return cvntest::optimumBelow(p, p.ub);
}

// lowest gives the smallest lower bound a domain may start at (0 or more);
// kinds is the number of kinds of cost functions drawn from (5 adds EQUAL).
inline Problem randomProblem(std::mt19937& rng, int lowest = 0, int kinds = 4)
{
    auto rnd = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Problem p;
    int n = rnd(2, 4);
    for (int i = 0; i < n; i++) {
        Value lo = rnd(lowest, 3);
        p.addVariable(lo, lo + rnd(0, 4));
    }
    int m = rnd(1, 5);
    for (int k = 0; k < m; k++) {
        Function f;
        f.kind = (Kind)rnd(0, kinds - 1);
        f.x = rnd(0, n - 1);
        f.y = (f.x + rnd(1, n - 1)) % n;
        f.c1 = rnd(-2, 4);
        f.c2 = rnd(-1, 4);
        f.xmax = rnd(p.inf(f.x) - 1, p.sup(f.x) + 1);
        f.ymax = rnd(p.inf(f.y) - 1, p.sup(f.y) + 1);
        f.p1 = rnd(0, 3) ? rnd(1, 8) : rnd(20, 60);
        f.p2 = rnd(0, 8);
        if (f.kind == SUPXYC || f.kind == EQUAL)
            f.c2 = rnd(0, 5);
        if (f.kind == SDISJ)
            f.p1 = rnd(0, 8);
        if (f.kind == UNARY) {
            int k = rnd(0, 3);
            for (int j = 0; j < k; j++)
                f.values.push_back(rnd(p.inf(f.x) - 1, p.sup(f.x) + 1));
        }
        p.add(f);
    }
    p.ub = rnd(0, 2) ? rnd(3, 30) : 1000;
    return p;
}

inline std::ostream& operator<<(std::ostream& os, const Problem& p)
{
    os << "ub " << p.ub << " domains";
    for (size_t i = 0; i < p.domains.size(); i++)
        os << " [" << p.inf(i) << "," << p.sup(i) << "]";
    static const char* names[] = { "unary", "supxyc", "disj", "sdisj", "equal" };
    for (const Function& f : p.arithmetic) {
        os << "; " << names[f.kind] << " " << f.x;
        if (f.kind != UNARY)
            os << " " << f.y;
        if (f.kind == UNARY) {
            os << " {";
            for (Value v : f.values)
                os << " " << v;
            os << " } " << f.p1;
        } else if (f.kind == SUPXYC)
            os << " cst " << f.c1 << " deltamax " << f.c2;
        else if (f.kind == DISJ)
            os << " cstx " << f.c1 << " csty " << f.c2 << " penalty " << f.p1;
        else
            os << " cstx " << f.c1 << " csty " << f.c2 << " xmax " << f.xmax << " ymax " << f.ymax << " costs "
               << f.p1 << "," << f.p2;
    }
    return os;
}

// The problem in the native format, every domain starting at 0.
inline void writeNative(std::ostream& os, const Problem& p)
{
    os << cvntest::nativeText(p, p.ub, "arith");
}

} // namespace arith

#endif
