// Decomposable global cost functions: optima of generated problems against
// a brute force that prices each record from its rule, the tables and
// counters a decomposition builds, the lines it prints, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "cvnproblemfixture.h"
#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"
#include "global_fixture.h"
#include "globals/cvndpglobalconstr.h"
#include "globals/cvnflowbasedconstr.h"
#include "globals/cvnglobaldecomposable.h"
#include "readers/cvnreader.h"

namespace {

const std::string program = CORVANE_BINARY_DIR "/Corvane";
// 2^100 lies far above what a long long can hold, so a forbidden record ends up at the problem's
// bound once the result is capped, while 128 bits still leave room to add many such values in one
// sum.
const __int128 FORBIDDEN = static_cast<__int128>(1) << 100;

// Cost of a violation degree; FORBIDDEN for a word that is none of the four.
__int128 priced(const std::string& sem, __int128 d, long long base)
{
    // The word is tested before the degree, so an unknown word such as "Lin" is forbidden even
    // where the rule is kept and the degree is 0.
    if (sem != "hard" && sem != "lin" && sem != "var" && sem != "quad")
        return FORBIDDEN;
    if (d <= 0)
        return 0;
    if (sem == "hard")
        return base;
    // "hard" has already returned the base once, whatever the degree; "lin" and "var" multiply it
    // by the degree and "quad" by the square. Degree 3 at base 2 therefore costs 2 for hard, 6 for
    // lin and 18 for quad.
    return (sem == "quad") ? d * d * base : d * base;
}

// Degree of s against r, -1 for an unknown comparator.
__int128 degree(const std::string& cmp, __int128 s, __int128 r)
{
    if (cmp == "==")
        return s > r ? s - r : r - s;
    if (cmp == "!=")
        return s == r ? 1 : 0;
    // A strict comparator adds one because equality already breaks it: 3 < 3 has degree 1 and 5 <
    // 3 has degree 3. By contrast != has no distance to measure, so its degree is just 0 or 1.
    if (cmp == "<")
        return s >= r ? s - r + 1 : 0;
    if (cmp == "<=")
        return s > r ? s - r : 0;
    if (cmp == ">")
        return s <= r ? r - s + 1 : 0;
    if (cmp == ">=")
        return s < r ? r - s : 0;
    // The caller decides what an unknown comparator means: the sum rules below treat it as no
    // violation, the overlap rule as forbidden.
    return -1;
}

// With lb no greater than ub, at most one of the two differences is positive. For bounds 1 to 2 a
// count of 0 gives 1, a count of 4 gives 2, and a count inside gives 0.
__int128 outsideBounds(long long count, long long lb, long long ub) { return std::max<long long>(0, std::max(lb - count, count - ub)); }

// A "w" record on the domains given, with its cost written from its rule:
// the cost function receives the values of its scope, which are spread
// back over problem indices so that each rule reads x[variable].
std::function<cvntest::GlobalRecord(std::mt19937&, const std::vector<int>&)> decomposableRecord(long long ub, bool large)
{
    // The returned generator outlives this call, so ub and large are captured by value. The order
    // of the random draws below is part of what a seed means: adding or moving a draw changes the
    // problems that existing seeds produce.
    return [ub, large](std::mt19937& rng, const std::vector<int>& dom) {
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int n = static_cast<int>(dom.size());
        std::vector<std::string> sems = { "hard", "lin", "var", "quad", "Lin" };
        std::vector<std::string> cmps = { "==", "!=", "<", "<=", ">", ">=" };
        // The misspelt fifth word can come up just when the inner draw is 0, then with one chance
        // in five, so about one record in fifty carries it.
        auto sem = [&] { return sems[pick(0, pick(0, 9) == 0 ? 4 : 3)]; };
        // Large bases run from 10^17 to 9 * 10^17. They fit a long long on their own, but
        // multiplied by a degree they may not, which is why the rules compute in 128 bits.
        auto base = [&]() -> long long { return large ? static_cast<long long>(pick(1, 9)) * 100000000000000000LL : pick(0, 9); };
        int kind = pick(0, 9);
        // The two "same" rules need two halves of two variables, so a smaller problem gets an
        // all-different instead.
        if ((kind == 7 || kind == 8) && n < 4)
            kind = 5;
        // Needs at least three variables in the problem, since the draw requires its lower end not
        // to exceed its upper end.
        int arity = (kind == 7 || kind == 8) ? 4 : pick(3, n);
        std::vector<int> scope = cvntest::randomScope(rng, n, arity);
        std::ostringstream text;
        struct {
            std::vector<int> scope;
            std::function<__int128(const std::vector<int>&)> cost;
        } rule { scope, nullptr };
        std::string s = sem();
        long long b = base();
        if (kind == 0) {
            // A set merges a value drawn twice, so the count written to the record is the number
            // of distinct values that follow it.
            std::set<int> values = { pick(0, 2) };
            if (pick(0, 1))
                values.insert(pick(0, 2));
            // The upper bound is drawn from lb upwards, so the interval cannot be empty.
            int lb = pick(0, 2), ubc = pick(lb, 3);
            text << "wamong " << s << " " << b << " " << values.size();
            for (int v : values)
                text << " " << v;
            text << " " << lb << " " << ubc;
            // The rule is stored in the record and called after this branch has ended, so it
            // copies its locals with [=] instead of referring to them.
            rule.cost = [=](const std::vector<int>& x) {
                long long c = 0;
                for (int v : scope)
                    c += values.count(x[v]);
                return priced(s, outsideBounds(c, lb, ubc), b);
            };
        } else if (kind == 1) {
            std::set<int> values = { pick(0, 2) };
            text << "wvaramong " << s << " " << b << " 1 " << *values.begin();
            // The last variable of the scope holds the required count and is not counted itself. A
            // mismatch costs the base once, however large it is and whatever word was drawn. With
            // value 0 and the assignment 0 1 0 2, two of the first three variables match and the
            // cost is 0.
            rule.cost = [=](const std::vector<int>& x) -> __int128 {
                long long c = 0;
                for (size_t i = 0; i + 1 < scope.size(); i++)
                    c += values.count(x[scope[i]]);
                return (c == x[scope.back()]) ? 0 : b;
            };
        } else if (kind == 2 || kind == 3) {
            // About one record in thirteen gets a comparator that is none of the six.
            std::string cmp = pick(0, 12) ? cmps[pick(0, 5)] : "=<";
            // The first two entries are ordinary right sides and the other three sit at the edges
            // of int. Small problems draw from index 0 to 1, large ones from 0 to 4, so extreme
            // degrees are met together with the large bases.
            std::vector<long long> sides = { pick(0, 6), pick(0, 6), INT_MAX, INT_MIN, INT_MAX - 1 };
            long long rhs = sides[pick(0, large ? 4 : 1)];
            bool variable = (kind == 3);
            text << (variable ? "wvarsum " : "wsum ") << s << " " << b << " " << cmp;
            if (!variable)
                text << " " << rhs;
            rule.cost = [=](const std::vector<int>& x) {
                __int128 sum = 0;
                // In the variable form the last variable of the scope is the right side, so it is
                // left out of the sum. The values 1 2 3 under == give the sum 3 against 3 and cost
                // nothing.
                size_t m = variable ? scope.size() - 1 : scope.size();
                for (size_t i = 0; i < m; i++)
                    sum += x[scope[i]];
                __int128 d = degree(cmp, sum, variable ? x[scope.back()] : rhs);
                // The degree -1 of an unknown comparator becomes 0 here, so such a record costs
                // nothing, unless the semantics word is unknown too: priced still forbids that.
                return priced(s, d < 0 ? 0 : d, b);
            };
        } else if (kind == 4) {
            std::string cmp = pick(0, 8) ? cmps[pick(0, 5)] : "<>";
            int rhs = pick(0, 2);
            text << "woverlap " << s << " " << b << " " << cmp << " " << rhs;
            rule.cost = [=](const std::vector<int>& x) -> __int128 {
                // Position i of the first half is compared with position i of the second, and
                // equal zeros do not count: 1 0 against 1 0 overlaps once. With an odd scope the
                // division drops the last variable, which then has no effect on the cost.
                size_t h = scope.size() / 2;
                long long o = 0;
                for (size_t i = 0; i < h; i++)
                    o += (x[scope[i]] != 0 && x[scope[i]] == x[scope[h + i]]) ? 1 : 0;
                __int128 d = degree(cmp, o, rhs);
                // Unlike the sums, an overlap with an unknown comparator forbids the whole
                // assignment.
                if (d < 0)
                    return FORBIDDEN;
                // For != the base is charged directly, without going through priced, so neither
                // quad nor an unknown word changes it. The next line likewise returns 0 for degree
                // 0 before the word is looked at, while a positive degree with an unknown word is
                // forbidden.
                if (cmp == "!=")
                    return (o == rhs) ? b : 0;
                return (d == 0) ? 0 : priced(s, d, b);
            };
        } else if (kind == 5) {
            // The largest value that a variable of the scope can take. A larger value would have
            // the count 0 and add no cost for a known word.
            int maxValue = 0;
            for (int v : scope)
                maxValue = std::max(maxValue, dom[v] - 1);
            text << (pick(0, 1) ? "walldiff " : "walldifferent ") << s << " " << b;
            rule.cost = [=](const std::vector<int>& x) {
                __int128 total = 0;
                // Each value is priced on its own and the prices are added, so under hard two
                // repeated values cost the base twice. For the values 0 0 0 1, value 0 is two over
                // the limit of one: lin at base 2 charges 4 and quad charges 8.
                for (int v = 0; v <= maxValue; v++) {
                    long long c = 0;
                    for (int var : scope)
                        c += (x[var] == v);
                    total += priced(s, outsideBounds(c, 0, 1), b);
                }
                return total;
            };
        } else if (kind == 6) {
            // Drawing the same value twice overwrites its bounds, so the record is written from
            // the map and its size, not from the number of draws. This keeps repeated values,
            // which the reader refuses, out of the generated text.
            std::map<int, std::pair<int, int>> bounds;
            int entries = pick(1, 2);
            for (int e = 0; e < entries; e++) {
                int lb = pick(0, 2);
                bounds[pick(0, 3)] = { lb, pick(lb, 3) };
            }
            text << "wgcc " << s << " " << b << " " << bounds.size();
            for (const auto& e : bounds)
                text << " " << e.first << " " << e.second.first << " " << e.second.second;
            rule.cost = [=](const std::vector<int>& x) {
                __int128 total = 0;
                // The loop runs over the bounded values, not over the domains. A bounded value
                // that no variable can take keeps the count 0 and is charged for its whole lower
                // bound.
                for (const auto& e : bounds) {
                    long long c = 0;
                    for (int var : scope)
                        c += (x[var] == e.first);
                    total += priced(s, outsideBounds(c, e.second.first, e.second.second), b);
                }
                return total;
            };
        } else if (kind == 7 || kind == 8) {
            std::map<int, std::pair<int, int>> bounds;
            // The map gets exactly one entry here, which is why the record text below can write
            // the literal count 1 before it. The plain "wsame" keeps an empty map and so has no
            // bounds to price.
            if (kind == 8) {
                int lb = pick(0, 1);
                bounds[pick(0, 2)] = { lb, pick(lb, 2) };
            }
            text << (kind == 8 ? "wsamegcc " : "wsame ") << s << " " << b;
            if (kind == 8)
                for (const auto& e : bounds)
                    text << " 1 " << e.first << " " << e.second.first << " " << e.second.second;
            int maxValue = 0;
            for (int v : scope)
                maxValue = std::max(maxValue, dom[v] - 1);
            // Same and the cardinality costs ignore an unknown word.
            auto soft = [s](__int128 d, long long b) { __int128 c = priced(s, d, b); return c >= FORBIDDEN ? 0 : c; };
            rule.cost = [=](const std::vector<int>& x) {
                // The first half of the scope is one group and the second half the other. Only the
                // counts of each value matter, not the positions inside a group.
                size_t h = scope.size() / 2;
                __int128 total = 0;
                for (int v = 0; v <= maxValue; v++) {
                    long long left = 0, right = 0;
                    for (size_t i = 0; i < h; i++) {
                        left += (x[scope[i]] == v);
                        right += (x[scope[h + i]] == v);
                    }
                    // A value that differs between the groups is charged where it is in surplus
                    // and again where another is missing. The groups 0 0 and 0 1 differ by one in
                    // value 0 and by one in value 1, so lin at base 2 costs 4.
                    total += soft(left > right ? left - right : right - left, b);
                    // The bounds apply to both groups separately, so the same shortage in each is
                    // paid twice. A bounded value above maxValue is not reached by this loop and
                    // adds nothing.
                    auto e = bounds.find(v);
                    if (e != bounds.end())
                        total += soft(outsideBounds(left, e->second.first, e->second.second), b)
                            + soft(outsideBounds(right, e->second.first, e->second.second), b);
                }
                return total;
            };
        } else {
            int states = pick(1, 3);
            // The same state may be drawn more than once. The rule below assigns costs in list
            // order, so the last cost written for a state is the one that counts.
            std::vector<std::pair<int, long long>> initial, accepting;
            int ni = pick(0, 2), na = pick(0, states);
            for (int i = 0; i < ni; i++)
                initial.push_back({ pick(0, states - 1), pick(0, 4) });
            for (int i = 0; i < na; i++)
                accepting.push_back({ pick(0, states - 1), pick(0, 4) });
            std::map<std::vector<int>, long long> delta; // start, symbol, end
            // A transition repeated with the same start, symbol and end replaces the earlier
            // weight in the map, although both stay in the record text. Transitions with the same
            // start and symbol but different ends are both kept, so the automaton may be
            // nondeterministic.
            int nt = pick(2, 8);
            text << "wregular " << states << " " << ni;
            for (auto& q : initial)
                text << " " << q.first << " " << q.second;
            text << " " << na;
            for (auto& q : accepting)
                text << " " << q.first << " " << q.second;
            text << " " << nt;
            for (int t = 0; t < nt; t++) {
                int a = pick(0, states - 1), sym = pick(0, 3), e = pick(0, states - 1);
                // 4294967297 is 2^32 + 1, so a weight cut to 32 bits would come back as 1 and
                // change the optimum visibly.
                long long w = large ? 4294967297LL * pick(0, 3) : pick(0, 5);
                text << " " << a << " " << sym << " " << e << " " << w;
                delta[{ a, sym, e }] = w;
            }
            rule.cost = [=](const std::vector<int>& x) {
                // best[q] is the cheapest run over the variables read so far that ends in state q.
                // Without a listed initial state a run may start in any state for free; otherwise
                // the unlisted ones stay forbidden.
                std::vector<__int128> best(states, ni ? FORBIDDEN : 0);
                for (auto& q : initial)
                    best[q.first] = q.second;
                for (int var : scope) {
                    // The new row starts forbidden because a run has to take one transition per
                    // variable: a state that no transition enters on this symbol cannot be kept
                    // from the previous row.
                    std::vector<__int128> next(states, FORBIDDEN);
                    for (const auto& t : delta)
                        if (t.first[1] == x[var] && best[t.first[0]] < FORBIDDEN)
                            next[t.first[2]] = std::min(next[t.first[2]], best[t.first[0]] + t.second);
                    best = next;
                }
                // An empty accepting list leaves the whole row forbidden, so such a record forbids
                // every word, in contrast to an empty initial list.
                std::vector<__int128> accept(states, FORBIDDEN);
                for (auto& q : accepting)
                    accept[q.first] = q.second;
                __int128 result = FORBIDDEN;
                for (int q = 0; q < states; q++)
                    if (best[q] < FORBIDDEN && accept[q] < FORBIDDEN)
                        result = std::min(result, best[q] + accept[q]);
                return result;
            };
        }
        auto cost = rule.cost;
        return cvntest::GlobalRecord { scope, text.str(), [scope, cost, n, ub](const std::vector<int>& values) {
                                          // The values arrive in scope order, while the rules read
                                          // by variable index. With the scope 2 0 1 and the values
                                          // 1 0 2, x becomes 0 2 1. Variables outside the scope
                                          // keep 0, which the rules do not read.
                                          std::vector<int> x(n, 0);
                                          for (size_t i = 0; i < scope.size(); i++)
                                              x[scope[i]] = values[i];
                                          // The cap is applied before the cast, so FORBIDDEN and
                                          // other 128-bit totals are down to the bound by the time
                                          // they are turned into a long long.
                                          return static_cast<long long>(std::min<__int128>(cost(x), ub));
                                      } };
    };
}

// Variables 0 … n-1 with small domains, random tables and one or two "w"
// records; the optimum enumerates every assignment.
cvntest::GlobalProblem generate(unsigned seed, bool large)
{
    cvntest::GlobalProblemShape shape;
    shape.maxVars = 5;
    shape.maxDomain = 3;
    shape.tableCost = 9;
    // Seeds divisible by three get a tight bound, for example 28 for seed 3, so that some optima
    // are cut off and the no-solution answer is tested as well; the other small problems get 1000.
    // The same bound goes to the records, which cap their costs with it.
    shape.ub = large ? MAX_COST : (seed % 3 ? 1000 : 25 + seed % 36);
    return cvntest::generateGlobalProblem(seed, shape, decomposableRecord(shape.ub, large));
}

cvntest::RunResult runText(const std::string& text, std::vector<std::string> args, const std::string& name = "p.wcsp")
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/" + name, text);
    // The problem file goes first on the command line and is given by name, because the program is
    // started in the fresh directory that holds it.
    args.insert(args.begin(), name);
    return cvntest::run(program, args, dir);
}

void expectOptimum(const cvntest::RunResult& r, long long optimum, const std::string& what)
{
    // A failed ASSERT leaves just this helper, so the calling loop goes on with its next problem.
    // A negative optimum stands for a problem without a solution.
    ASSERT_EQ(r.status, 0) << what << r.err;
    if (optimum < 0)
        EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << what << r.out;
    else
        EXPECT_EQ(cvntest::reportedOptimum(r.out), optimum) << what << r.out;
}

// One consistency level ("-k K") or no preprocessing per instance.
class DecomposableOptions : public ::testing::TestWithParam<std::vector<std::string>> {
};

TEST_P(DecomposableOptions, GeneratedProblemsHaveTheirRuleOptimum)
{
    for (unsigned seed = 1; seed <= 32; seed++) {
        // Every fourth seed is a large problem, so 8 of the 32 combine the MAX_COST bound with the
        // huge bases and weights.
        cvntest::GlobalProblem g = generate(seed, seed % 4 == 0);
        expectOptimum(runText(g.text, GetParam()), g.optimum, g.text + " " + GetParam().back() + "\n");
    }
}

// One all-different on a random scope of three or more, read once as "walldiff lin" and once
// as the flow "salldiff var": the base per variable beyond the distinct values.
TEST_P(DecomposableOptions, BothAllDiffRecordsHaveTheRuleOptimum)
{
    cvntest::GlobalProblemShape shape;
    shape.maxVars = 5;
    shape.maxDomain = 3;
    shape.tableCost = 9;
    // One record at most, because the replacement further down rewrites just the first occurrence
    // of the keyword.
    shape.maxGlobals = 1;
    for (unsigned seed = 1; seed <= 12; seed++) {
        shape.ub = seed % 3 ? 1000 : 20 + seed;
        cvntest::GlobalProblem g = cvntest::generateGlobalProblem(seed, shape, [](std::mt19937& rng, const std::vector<int>& dom) {
            cvntest::GlobalRecord rule;
            int arity = std::uniform_int_distribution<int>(3, static_cast<int>(dom.size()))(rng);
            rule.scope = cvntest::randomScope(rng, static_cast<int>(dom.size()), arity);
            long long base = std::uniform_int_distribution<int>(1, 6)(rng);
            rule.text = "walldiff lin " + std::to_string(base);
            // This cost receives the values of the scope directly. The size minus the number of
            // distinct values is the number of variables to change: 0 0 1 0 has two distinct
            // values among four and costs twice the base.
            rule.cost = [base](const std::vector<int>& x) {
                return base * static_cast<long long>(x.size() - std::set<int>(x.begin(), x.end()).size());
            };
            return rule;
        });
        std::string flow = g.text;
        // 12 is the length of "walldiff lin". Everything else in the text stays as it was, so both
        // runs must reach the same enumerated optimum.
        flow.replace(flow.find("walldiff lin"), 12, "salldiff var");
        expectOptimum(runText(g.text, GetParam()), g.optimum, g.text + " " + GetParam().back() + "\n");
        expectOptimum(runText(flow, GetParam()), g.optimum, flow + " " + GetParam().back() + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, DecomposableOptions,
    ::testing::Values(std::vector<std::string> { "-k", "0" }, std::vector<std::string> { "-k", "1" }, std::vector<std::string> { "-k", "2" },
        std::vector<std::string> { "-k", "3" }, std::vector<std::string> { "-k", "4" }, std::vector<std::string> { "-nopre" }));

// What a store level must give back: the bound and every domain and unary cost.
std::vector<Cost> levelState(WCSP* wcsp)
{
    std::vector<Cost> state = { wcsp->getLb() };
    // A removed value is recorded as -1 in its own place instead of being left out. The vector
    // thus keeps one length for a fixed set of variables, and a value that was not brought back
    // shows as a difference.
    for (unsigned int v = 0; v < wcsp->numberOfVariables(); v++)
        for (unsigned int a = 0; a < wcsp->getDomainInitSize(v); a++)
            state.push_back(wcsp->canbe(v, a) ? wcsp->getUnaryCost(v, a) : -1);
    return state;
}

// For every assignment of the problem's own variables that keeps the fixed
// values, the least cost the problem now gives it over the values left to
// the added variables equals the cost of its rules, both capped at the
// bound. Skipped when the added variables leave too many combinations.
void expectEquivalent(WCSP* wcsp, const cvntest::GlobalProblem& g, const std::vector<int>& fixed, const std::string& what)
{
    // Relies on the problem's own variables having the indices 0 to n-1 and on the added ones
    // coming after them.
    size_t n = g.domains.size(), all = wcsp->numberOfVariables();
    std::vector<std::vector<Value>> values(all);
    // A double, so that the product over many added variables grows without integer overflow
    // before it is compared with the limit.
    double space = 1;
    for (size_t v = 0; v < all; v++) {
        for (unsigned int a = 0; a < wcsp->getDomainInitSize(v); a++)
            if (wcsp->canbe(v, a))
                values[v].push_back(a);
        space *= values[v].size();
    }
    // A product of 0 means that some variable has no value left, and the enumeration below needs
    // at least one value per variable.
    if (space == 0 || space > 20000)
        return;
    Cost ub = wcsp->getUb();
    std::map<std::vector<int>, Cost> least;
    std::vector<size_t> at(all, 0);
    std::vector<Value> a(all);
    while (true) {
        for (size_t v = 0; v < all; v++)
            a[v] = values[v][at[v]];
        std::vector<int> own(a.begin(), a.begin() + n);
        // Capping each total at the bound makes all forbidden combinations compare equal, whatever
        // their raw sum.
        Cost c = std::min(cvntest::problemCost(wcsp, a), ub);
        // Keeps the minimum over the added variables for each assignment of the own ones, which is
        // the cost the decomposition gives to that assignment.
        auto found = least.find(own);
        if (found == least.end() || c < found->second)
            least[own] = c;
        // Advances a counter with one digit per variable, the first one fastest: a digit that
        // reaches its size returns to 0 and carries into the next. For sizes 2 and 3 it goes 00,
        // 10, 01, 11, 02, 12, and then the carry runs past the end and stops the loop.
        size_t v = 0;
        while (v < all && ++at[v] == values[v].size())
            at[v++] = 0;
        if (v == all)
            break;
    }
    // The second pass runs over the full original domains, not over the values left, so that
    // assignments lost to propagation are examined too.
    std::vector<int> x(n, 0);
    while (true) {
        bool agrees = true;
        // A negative entry in fixed means that the variable is still free.
        for (size_t i = 0; i < n; i++)
            agrees = agrees && (fixed[i] < 0 || fixed[i] == x[i]);
        if (agrees) {
            Cost expected = std::min<Cost>(g.cost(x), ub);
            // An assignment absent from the map used a value that has been removed. It counts as
            // costing the bound, so the removal is accepted only if the rules price that
            // assignment at the bound as well.
            auto found = least.find(x);
            EXPECT_EQ(found == least.end() ? ub : found->second, expected) << what;
        }
        int i = static_cast<int>(n) - 1;
        while (i >= 0 && ++x[i] == g.domains[i])
            x[i--] = 0;
        if (i < 0)
            break;
    }
}

// In memory, at every consistency level: along random decisions on the
// problem's own variables the lower bound never passes the optimum of what
// is left, the problem keeps the cost of every assignment, and restoring
// each level gives back its state exactly.
TEST(DecomposableProblem, LowerBoundsAndRestoresAlongDecisions)
{
    for (unsigned seed = 201; seed <= 216; seed++) {
        cvntest::GlobalProblem g = generate(seed, false);
        std::string path = cvntest::makeTempDir() + "/p.wcsp";
        cvntest::writeFile(path, g.text);
        for (int level = 0; level <= 4; level++) {
            // The settings are globals shared by all problems in the process, so they are put back
            // and set again for each level before the problem is built.
            cvninit();
            Corvane::verbose = -1;
            Corvane::LcLevel = level;
            // Seven is more than the five levels, so no two pairs of seed and level share a
            // generator seed, and a failing sequence of decisions can be replayed.
            std::mt19937 rng(seed * 7 + level);
            // The store is declared before the problem that uses it, so it is destroyed after it.
            Store store(8);
            std::unique_ptr<WCSP> wcsp(static_cast<WCSP*>(WeightedCSP::makeWeightedCSP(&store, MAX_COST, nullptr)));
            std::string what = g.text + " level " + std::to_string(level);
            testing::internal::CaptureStdout();
            bool consistent = true;
            try {
                // Reading can already end in a Contradiction, since values may be removed while
                // records are posted. It is caught inside the capture so that the captured output
                // is always collected before the test goes on.
                wcsp->read_wcsp(path.c_str());
                wcsp->propagate();
            } catch (const Contradiction&) {
                consistent = false;
            }
            testing::internal::GetCapturedStdout();
            if (!consistent) {
                // A contradiction without any decision is correct only when the enumeration found
                // no solution either.
                EXPECT_EQ(g.optimum, -1) << what;
                continue;
            }
            std::vector<int> fixed(g.domains.size(), -1);
            std::vector<std::vector<Cost>> states;
            for (size_t step = 0; step < g.domains.size(); step++) {
                long long optimum = g.optimumWith(fixed);
                // When the fixed values leave no solution there is no optimum to compare with, and
                // the lower bound may be anything.
                if (optimum >= 0) {
                    EXPECT_LE(wcsp->getLb(), optimum) << what << " step " << step;
                }
                expectEquivalent(wcsp.get(), g, fixed, what + " step " + std::to_string(step));
                // The state is taken just before store() opens a level, so states holds one entry
                // per open level, and its last entry is what the next restore() must bring back.
                states.push_back(levelState(wcsp.get()));
                store.store();
                int var = static_cast<int>(step);
                // The value is drawn from the original domain and may already have been removed.
                // Assigning it is then expected to fail, which exercises the contradiction path.
                int value = std::uniform_int_distribution<int>(0, g.domains[var] - 1)(rng);
                fixed[var] = value;
                try {
                    wcsp->assign(var, value);
                    wcsp->propagate();
                } catch (const Contradiction&) {
                    // The problem is told of the contradiction first, then the store is restored,
                    // and only then is the state compared. The refused decision is also taken out
                    // of fixed, and its entry leaves states together with its level.
                    wcsp->whenContradiction();
                    EXPECT_EQ(g.optimumWith(fixed), -1) << what << " step " << step;
                    fixed[var] = -1;
                    store.restore();
                    EXPECT_EQ(levelState(wcsp.get()), states.back()) << what << " step " << step;
                    states.pop_back();
                    break;
                }
            }
            // Closes the levels still open, newest first. After a contradiction its own level is
            // already gone, so the number of restores again matches the number of stores.
            while (!states.empty()) {
                store.restore();
                EXPECT_EQ(levelState(wcsp.get()), states.back()) << what;
                states.pop_back();
            }
        }
    }
}

// The dump of a decomposed problem, counters and tables included, is a
// problem of the same optimum.
TEST(DecomposableRun, DumpReadsBackToItsOptimum)
{
    for (unsigned seed = 101; seed <= 124; seed++) {
        cvntest::GlobalProblem g = generate(seed, false);
        // Without a solution the run writes no problem file, so there is nothing to read back.
        if (g.optimum < 0)
            continue; // nothing is dumped
        std::string dir = cvntest::makeTempDir();
        cvntest::writeFile(dir + "/p.wcsp", g.text);
        cvntest::RunResult dumped = cvntest::run(program, { "p.wcsp", "-z" }, dir);
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        // The second run reads problem.wcsp, the file left by -z in the same directory, and it
        // must have the optimum of the original text.
        expectOptimum(cvntest::run(program, { "problem.wcsp" }, dir), g.optimum, g.text);
    }
}

// Values removed while the file is read (the first record forbids the
// value 0 everywhere, which propagation removes while it is posted) leave
// every entry of a later record at its value's position.
TEST(DecomposableRun, ValuesRemovedBeforeARecordKeepTheirEntries)
{
    // The automaton has one state, no listed initial state, state 0 accepting at cost 0, and two
    // transitions that loop on the symbols 1 and 2. Symbol 0 has no transition, so any word
    // containing it is forbidden.
    const std::string noZero = "p 3 3 2 50\n3 3 3\n3 0 1 2 -1 wregular 1 0 1 0 0 2 0 1 0 0 0 2 0 0\n";
    struct Known {
        std::string text;
        long long optimum;
    };
    const Known known[] = {
        // x = 1 1 1: the sum 3 is allowed.
        { noZero + "3 0 1 2 -1 wsum lin 10 <= 3\n", 0 },
        // x0 + x1 == x2: 1 + 1 = 2.
        { noZero + "3 0 1 2 -1 wvarsum hard 7 ==\n", 0 },
        // Symbol 1 costs 1, symbol 2 costs 4.
        { noZero + "3 0 1 2 -1 wregular 1 0 1 0 0 2 0 1 0 1 0 2 0 4\n", 3 },
        // At most two values 1: x = 1 1 2.
        { noZero + "3 0 1 2 -1 wamong quad 2 1 1 0 2\n", 0 },
    };
    // The consistency levels propagate differently, so each known optimum is checked at all five
    // of them.
    for (const Known& k : known)
        for (const char* level : { "0", "1", "2", "3", "4" })
            expectOptimum(runText(k.text, { "-k", level }), k.optimum, k.text);
}

// The tables a decomposition posts, each as one line, kept out of the
// problem so that forbidden entries raise no contradiction.
class RecordingProblem : public WCSP {
public:
    RecordingProblem(Store* store, Cost ub)
        : WCSP(store, ub, nullptr)
    {
    }
    // Lines appear in posting order; some tests read them by index or take the last one.
    std::vector<std::string> log;
    // Writes the kind, the variable indices, a colon and the costs, for example "binary 4 5: 0 2
    // 4". The costs are listed with the last variable changing fastest.
    static std::string line(const std::string& kind, std::initializer_list<int> scope, const std::vector<Cost>& costs)
    {
        std::ostringstream out;
        out << kind;
        for (int v : scope)
            out << " " << v;
        out << ":";
        for (Cost c : costs)
            out << " " << c;
        return out.str();
    }
    // Replaces the real posting, so the table is recorded without touching a domain. The vector is
    // logged exactly as it was passed in.
    void postUnary(int x, std::vector<Cost>& costs) override
    {
        log.push_back(line("unary", { x }, costs));
    }
    int postBinaryConstraint(int x, int y, std::vector<Cost>& costs) override
    {
        log.push_back(line("binary", { x, y }, costs));
        // A placeholder index: no constraint is created, so callers must not look one up with it.
        return 0;
    }
    int postTernaryConstraint(int x, int y, int z, std::vector<Cost>& costs) override
    {
        log.push_back(line("ternary", { x, y, z }, costs));
        return 0;
    }
};

struct DecompositionFixture : ::testing::Test {
    // Members are destroyed in reverse order, so declaring the store first lets it outlive the
    // problem that points to it.
    std::unique_ptr<Store> store;
    std::unique_ptr<RecordingProblem> problem;
    void SetUp() override { make(100); }
    void make(Cost ub)
    {
        // The old problem has to go before its store is replaced below. Any index or pointer taken
        // from it is invalid after this call.
        problem.reset();
        cvninit();
        Corvane::verbose = -1;
        store.reset(new Store(8));
        problem.reset(new RecordingProblem(store.get(), ub));
    }
    void TearDown() override
    {
        problem.reset();
        cvninit();
    }
    // The indices begin at 0 only on a problem without variables, which the expected lines of the
    // tests rely on.
    std::vector<int> variables(int n, int size)
    {
        std::vector<int> scope;
        for (int i = 0; i < n; i++)
            scope.push_back(problem->makeEnumeratedVariable(std::to_string(i), 0, size - 1));
        return scope;
    }
    // Lists the variables from index from onwards as name[domain size], each followed by a space,
    // so the expected strings end with a space as well.
    std::string names(int from)
    {
        std::string out;
        for (unsigned int v = from; v < problem->numberOfVariables(); v++)
            out += problem->getName(v) + "[" + std::to_string(problem->getDomainInitSize(v)) + "] ";
        return out;
    }
    // The tables posted on a variable (its unary vector).
    std::string unaryOf(int var)
    {
        // The colon is part of the prefix so that variable 1 does not match the line of variable
        // 12. The first matching line is returned, and an empty string when nothing was posted on
        // the variable.
        std::string prefix = "unary " + std::to_string(var) + ":";
        for (const std::string& l : problem->log)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return "";
    }
};

TEST_F(DecompositionFixture, CountersTablesAndSuccessorsOfEachRule)
{
    struct Case {
        const char* name;
        std::function<void(RecordingProblem&, std::vector<int>&)> post;
        int variables, size;
        // An empty string skips the comparison of the added variables, and an empty successors
        // list skips that check in the same way.
        std::string counters;
        std::vector<std::string> lines; // expected among the posted tables
        std::vector<std::vector<int>> successors; // of the scope, in order
    };
    // In the first case the scope is 0 to 3 and the counters are 4 to 8, each able to count one
    // more than the one before. Bounds 1 to 2 at base 10 price the counts 0 to 4 as 10 0 0 10 20
    // on the last counter. Tables stop at the bound of 100: in the wvarsum case a sum of 0 against
    // 2 would cost 30 * 2 * 2 = 120 and is listed as 100.
    const Case cases[] = {
        { "wamong lin, bounds 1 to 2",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWAmong(s.data(), 4, "lin", 10, new Value[1] { 1 }, 1, 1, 2); }, 4, 2,
            "WAmong4_0[1] WAmong4_1[2] WAmong4_2[3] WAmong4_3[4] WAmong4_4[5] ", { "unary 8: 10 0 0 10 20" },
            { { 5 }, { 6 }, { 7 }, { 8 } } },
        { "wamong with a value twice and a word in another case",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWAmong(s.data(), 3, "Hard", 1, new Value[2] { 1, 1 }, 2, 0, 3); }, 3, 2,
            "WAmong3_0[1] WAmong3_1[2] WAmong3_2[3] WAmong3_3[4] ",
            { "ternary 3 0 4: 0 100 100 0", "unary 6: 100 100 100 100" }, { { 4 }, { 5 }, { 6 } } },
        { "wvaramong on three variables and a count",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWVarAmong(s.data(), 4, "hard", 7, new Value[1] { 0 }, 1, -5); }, 4, 4,
            "WAmong4_0[1] WAmong4_1[2] WAmong4_2[3] WAmong4_3[4] ",
            { "binary 7 3: 0 7 7 7 7 0 7 7 7 7 0 7 7 7 7 0" }, { { 5 }, { 6 }, { 7 }, {} } },
        { "wsum <= 3 lin 10",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWSum(s.data(), 3, "lin", 10, "<=", 3); }, 3, 3,
            "WSum3_0[1] WSum3_1[3] WSum3_2[5] WSum3_3[7] ", { "unary 6: 0 0 0 0 10 20 30" }, { { 4 }, { 5 }, { 6 } } },
        { "wsum != 2",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWSum(s.data(), 2, "quad", 4, "!=", 2); }, 2, 2,
            "WSum2_0[1] WSum2_1[2] WSum2_2[3] ", { "unary 4: 0 0 4" }, { { 3 }, { 4 } } },
        { "wvarsum >= quad",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWVarSum(s.data(), 2, "quad", 30, ">=", 99); }, 2, 3,
            "WVarSum2_0[1] WVarSum2_1[3] ", { "binary 3 1: 0 30 100 0 0 30 0 0 0" }, { { 3 }, {} } },
        { "woverlap on five variables",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWOverlap(s.data(), 5, "lin", 3, "==", 0); }, 5, 2,
            "WOVERL_OVER_5_0[2] WOVERL_OVER_5_1[2] WOVERL_AMONG_5_0[1] WOVERL_AMONG_5_1[2] WOVERL_AMONG_5_2[3] ",
            { "ternary 0 2 5: 0 100 0 100 0 100 100 0", "unary 9: 0 3 6" }, { { 5 }, { 6 }, { 5 }, { 6 }, {} } },
        { "woverlap with an unknown comparator",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWOverlap(s.data(), 2, "lin", 3, "=>", 0); }, 2, 2,
            "WOVERL_OVER_2_0[2] WOVERL_AMONG_2_0[1] WOVERL_AMONG_2_1[2] ", { "unary 4: 100 100" }, { { 2 }, { 2 } } },
        { "walldiff: one among per value",
            [](RecordingProblem& p, std::vector<int>& s) { p.postWAllDiff(s.data(), 3, "lin", 5); }, 3, 3,
            "WAmong3_0[1] WAmong3_1[2] WAmong3_2[3] WAmong3_3[4] WAmong7_0[1] WAmong7_1[2] WAmong7_2[3] WAmong7_3[4] "
            "WAmong11_0[1] WAmong11_1[2] WAmong11_2[3] WAmong11_3[4] ",
            { "unary 6: 0 0 5 10", "unary 10: 0 0 5 10", "unary 14: 0 0 5 10" }, { { 4, 8, 12 }, { 5, 9, 13 }, { 6, 10, 14 } } },
        { "wsamegcc with the bound 0 1 1",
            [](RecordingProblem& p, std::vector<int>& s) {
                // Both groups have two variables, so their counts of value 0 run from 0 to 2. The
                // bound 1 to 1 prices them 2 0 2, and the binary table charges 2 per unit of
                // difference between the groups.
                p.postWSameGcc(s.data(), 4, "lin", 2, new Value[1] { 0 }, 1, new int[1] { 1 }, new int[1] { 1 });
            },
            4, 2, "", { "binary 4 5: 0 2 4 2 0 2 4 2 0", "unary 4: 2 0 2", "unary 5: 2 0 2" }, {} },
    };
    for (const Case& c : cases) {
        // Called by hand so that each case has its own problem, with indices starting at 0 and an
        // empty log.
        SetUp();
        std::vector<int> scope = variables(c.variables, c.size);
        c.post(*problem, scope);
        if (!c.counters.empty()) {
            EXPECT_EQ(names(c.variables), c.counters) << c.name;
        }
        // Looks for the line anywhere in the log, so the order of the postings is not fixed by
        // this test.
        for (const std::string& l : c.lines)
            EXPECT_NE(std::find(problem->log.begin(), problem->log.end(), l), problem->log.end()) << c.name << ": " << l;
        for (size_t i = 0; i < c.successors.size(); i++)
            EXPECT_EQ((*problem->getListSuccessors())[scope[i]], c.successors[i]) << c.name << " successors of " << i;
        EXPECT_EQ(Corvane::Berge_Dec, 1) << c.name;
        TearDown();
    }
}

// Two counters per value, each tied to its half by a hard count, and the
// count difference between them priced by the semantics.
TEST_F(DecompositionFixture, SameCostsTheCountDifferences)
{
    // The scope takes the indices 0 to 3, the four value counters 4 to 7, and each among then adds
    // three counters of its own. The first among ends at 10, and the table between 10 and 4 forces
    // the two to be equal by charging 100 elsewhere.
    std::vector<int> scope = variables(4, 2);
    problem->postWSame(scope.data(), 4, "lin", 3);
    EXPECT_EQ(names(4), "WSame_ValueLeft=0[3] WSame_ValueRight=0[3] WSame_ValueLeft=1[3] WSame_ValueRight=1[3] "
                        "WAmong8_0[1] WAmong8_1[2] WAmong8_2[3] WAmong11_0[1] WAmong11_1[2] WAmong11_2[3] "
                        "WAmong14_0[1] WAmong14_1[2] WAmong14_2[3] WAmong17_0[1] WAmong17_1[2] WAmong17_2[3] ");
    EXPECT_NE(std::find(problem->log.begin(), problem->log.end(), "binary 4 5: 0 3 6 3 0 3 6 3 0"), problem->log.end());
    EXPECT_NE(std::find(problem->log.begin(), problem->log.end(), "binary 10 4: 0 100 100 100 0 100 100 100 0"), problem->log.end());
}

// Typed postings: "network" decomposes and returns the smallest int; the
// flow gcc is not there yet.
TEST_F(DecompositionFixture, TypedPostingsChooseTheDecompositionForNetwork)
{
    std::vector<int> scope = variables(3, 3);
    // INT_MIN cannot be mistaken for a constraint index, since the postings that do create one
    // return 0 or more. With the values 1 and 2 allowed at most once, the counts 0 to 3 cost 0 0 2
    // 4.
    EXPECT_EQ(problem->postWAmong(scope.data(), 3, "lin", "network", 2, { 1, 2 }, 0, 1), INT_MIN);
    EXPECT_EQ(unaryOf(6), "unary 6: 0 0 2 4");
    EXPECT_EQ(problem->postWAllDiff(scope.data(), 3, "hard", "network", 2), INT_MIN);
    int one[] = { 0 }, two[] = { 1 };
    EXPECT_EQ(problem->postWSame(one, 1, two, 1, "lin", "network", 1), INT_MIN);
    std::vector<WeightedObj<int>> initial = { WeightedObj<int>(0, 0) }, accepting = { WeightedObj<int>(0, 0), WeightedObj<int>(1, 5) };
    std::vector<DFATransition> transitions = { DFATransition(0, 0, 0, 0), DFATransition(0, 1, 1, 0), DFATransition(1, 1, 0, 0),
        DFATransition(1, 0, 1, 0) };
    // Taken before the posting: three variables need four state variables, first to first + 3. The
    // last one carries the accepting costs, 0 for state 0 and 5 for state 1.
    int first = problem->numberOfVariables();
    EXPECT_EQ(problem->postWRegular(scope.data(), 3, "var", "network", 1, 2, initial, accepting, transitions), INT_MIN);
    EXPECT_EQ(problem->getName(first), "WR" + std::to_string(first));
    EXPECT_EQ(problem->getName(first + 3), std::to_string(first + 3));
    EXPECT_EQ(unaryOf(first + 3), "unary " + std::to_string(first + 3) + ": 0 5");
    // The gcc is always the propagated one, whatever the propagator word.
    EXPECT_GE(problem->postWGcc(scope.data(), 3, "lin", "network", 2, { BoundedObj<int>(1, 0, -1) }), 0);
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test and the
    // problem here is unchanged. The pattern is anchored at both ends, so nothing else may be
    // printed to standard error.
    EXPECT_EXIT(problem->postWSame(one, 1, one, 1, "lin", "network", 1), testing::ExitedWithCode(1),
        "^Error: variable 0 in both groups of a same cost function\n$");
    // A fresh problem without any variable, which is the condition the next posting must refuse.
    make(100);
    EXPECT_EXIT(problem->postWRegular(one, 1, 1, {}, { { 0, 0 } }, new int*[0], {}), testing::ExitedWithCode(1),
        "^Error: decomposable global cost function in a problem without variables\n$");
}

// A problem of n variables with the values 0 .. d-1, their indices in scope.
std::unique_ptr<WCSP> typedProblem(Store& store, int n, int d, std::vector<int>& scope)
{
    // The returned problem keeps using the caller's store, so the store must live longer. scope is
    // appended to and has to come in empty if positions and indices are to agree.
    cvninit();
    Corvane::verbose = -1;
    std::unique_ptr<WCSP> wcsp(static_cast<WCSP*>(WeightedCSP::makeWeightedCSP(&store, 100, nullptr)));
    for (int i = 0; i < n; i++)
        scope.push_back(wcsp->makeEnumeratedVariable(std::to_string(i), 0, d - 1));
    return wcsp;
}

// Any other propagator word than "network" (and "flow" for the regular)
// gives the dynamic-programming form, its fields set from the arguments.
TEST(TypedPostings, OtherPropagatorsGiveThePropagatedForm)
{
    Store store(8);
    std::vector<int> scope;
    std::unique_ptr<WCSP> wcsp = typedProblem(store, 3, 2, scope);
    // The value 1 is given twice and kept once. The expected name lists the bounds 1 and 2, then
    // the number of distinct values, 2, then the values 0 and 1.
    int among = wcsp->postWAmong(scope.data(), 3, "var", "dp", 4, { 1, 0, 1 }, 1, 2);
    ASSERT_EQ(among, 0);
    AmongConstraint* a = static_cast<AmongConstraint*>(wcsp->getCtr(among));
    EXPECT_EQ(a->getName(), "samong_1_2_2_0_1");
    EXPECT_EQ(a->values, std::set<int>({ 0, 1 }));
    EXPECT_EQ(a->lb, 1);
    EXPECT_EQ(a->ub, 2);
    // The fields checked hold states and triples only: the initial cost 7 and the transition
    // weight 9 do not appear in them.
    int regular = wcsp->postWRegular(scope.data(), 3, "var", "dp", 3, 2, { WeightedObj<int>(0, 7) }, { WeightedObj<int>(1, 0) },
        { DFATransition(0, 1, 1, 9), DFATransition(1, 0, 0, 0) });
    ASSERT_EQ(regular, 1);
    RegularDPConstraint::DFA& dfa = static_cast<RegularDPConstraint*>(wcsp->getCtr(regular))->dfa;
    EXPECT_EQ(dfa.nstates, 2);
    EXPECT_EQ(dfa.initialStates, std::vector<int>({ 0 }));
    EXPECT_EQ(dfa.acceptingStates, std::vector<int>({ 1 }));
    EXPECT_EQ(dfa.given, (std::vector<std::array<int, 3>> { { 0, 1, 1 }, { 1, 0, 0 } }));
    int terminal[] = { 1 }, pair[] = { 1, 0 };
    testing::internal::CaptureStdout();
    // The second number of a rule is the length of its right side. The rule of length 3 is
    // reported with the message below and left out, which leaves one binary and one terminal rule.
    int grammar = wcsp->postWGrammarCNF(scope.data(), 3, "var", "dp", 2, 2, 0,
        { CFGProductionRule { 0, 2, pair }, CFGProductionRule { 1, 1, terminal }, CFGProductionRule { 1, 3, terminal } });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Either A->v or A->BC is allowed\n");
    ASSERT_EQ(grammar, 2);
    GrammarConstraint* g = static_cast<GrammarConstraint*>(wcsp->getCtr(grammar));
    EXPECT_EQ(g->grammar.binaryRules.size(), 1u);
    EXPECT_EQ(g->grammar.terminalRules.size(), 1u);
    EXPECT_EQ(wcsp->postMST(scope.data(), 3, "hard", "dp", 5), 3);
    // The same variable and value are weighted twice, 6 and then 8, and the entry must end up as
    // 8, not as their sum.
    int max = wcsp->postMaxWeight(scope.data(), 3, "val", "dp", 2, { WeightedVarValPair { 2, 1, 6 }, WeightedVarValPair { 2, 1, 8 } });
    ASSERT_EQ(max, 4);
    MaxConstraint* m = static_cast<MaxConstraint*>(wcsp->getCtr(max));
    EXPECT_EQ(m->weights[2].at(1), 8);
    EXPECT_EQ(m->largest, 8);
    // Position 7 lies outside a scope of three. The empty pattern accepts any message, so only the
    // exit status is checked.
    EXPECT_EXIT(wcsp->postMaxWeight(scope.data(), 3, "val", "dp", 2, { WeightedVarValPair { 7, 1, 6 } }), testing::ExitedWithCode(1),
        "");
    EXPECT_EXIT(wcsp->postWRegular(scope.data(), 3, "var", "dp", 3, 2, {}, {}, { DFATransition(0, 2, 1, 0) }), testing::ExitedWithCode(1),
        "^Error: state 2 outside 0..1 of a soft regular\n$");
}

// The flow forms: all-different for any word but "network", same, and the
// regular for "flow"; each cost function prices a tuple from its fields.
TEST(TypedPostings, FlowFormsHaveTheirFieldsSet)
{
    Store store(8);
    std::vector<int> scope;
    std::unique_ptr<WCSP> wcsp = typedProblem(store, 4, 3, scope);
    int left[] = { 3, 1 }, right[] = { 0, 2 };
    struct Case {
        const char* name;
        std::function<int()> post;
        std::string className;
        int mode;
        Cost base;
        std::vector<int> tuple; // values in the cost function's scope order
        Cost cost;
    };
    // With var, 0 0 1 1 has two variables beyond its two distinct values, so 2 * 3 = 6. With dec,
    // 0 0 0 1 has three equal pairs, so 3 * 2 = 6. For same, the groups 1 1 and 0 0 need two
    // changes at 2 each, while 1 2 and 2 1 hold the same values and cost nothing.
    const Case cases[] = {
        { "salldiff var through flow", [&] { return wcsp->postWAllDiff(scope.data(), 4, "var", "flow", 3); }, "allDifferent", 0, 3,
            { 0, 0, 1, 1 }, 6 },
        { "salldiff dec through dp", [&] { return wcsp->postWAllDiff(scope.data(), 4, "dec", "dp", 2); }, "allDifferent", 1, 2,
            { 0, 0, 0, 1 }, 6 },
        // Joined scope 3 1 0 2: the groups are the positions 0 1 and 2 3.
        { "ssame on the joined scope", [&] { return wcsp->postWSame(left, 2, right, 2, "lin", "flow", 2); }, "same constraint", 0, 2,
            { 1, 1, 0, 0 }, 4 },
        { "ssame of equal multisets", [&] { return wcsp->postWSame(left, 2, right, 2, "lin", "dp", 2); }, "same constraint", 0, 2,
            { 1, 2, 2, 1 }, 0 },
    };
    // Constraints are numbered from 0 in posting order, so expected follows the index and
    // afterwards also gives that of the regular.
    int expected = 0;
    for (const Case& c : cases) {
        int index = c.post();
        EXPECT_EQ(index, expected++) << c.name;
        GlobalConstraint* gc = static_cast<GlobalConstraint*>(wcsp->getCtr(index));
        EXPECT_EQ(gc->getName(), c.className) << c.name;
        EXPECT_EQ(gc->getMode(), c.mode) << c.name;
        EXPECT_EQ(gc->getDefCost(), c.base) << c.name;
        // evalOriginal takes a tuple as a string with one character per variable in scope order,
        // where value v is written as CHAR_FIRST + v.
        std::wstring tuple;
        for (int v : c.tuple)
            tuple.push_back(static_cast<wchar_t>(CHAR_FIRST + v));
        EXPECT_EQ(gc->evalOriginal(tuple), c.cost) << c.name;
    }
    // Constraint 2 is the first same posting. Its scope is the left group 3 1 followed by the
    // right group 0 2, in the order given and not sorted.
    EXPECT_EQ(wcsp->getCtr(2)->getVar(0)->wcspIndex, 3);
    EXPECT_EQ(wcsp->getCtr(2)->getVar(3)->wcspIndex, 2);
    // These transitions are written start, end, symbol, weight, whereas a text record has the
    // symbol before the end. (0, 1, 2, 9) thus goes from state 0 to state 1 on symbol 2 and is
    // found below under state 0 as the pair 2, 1.
    int regular = wcsp->postWRegular(scope.data(), 4, "var", "flow", 3, 2, { WeightedObj<int>(1, 7) }, { WeightedObj<int>(0, 0) },
        { DFATransition(0, 1, 2, 9), DFATransition(1, 0, 0, 0), DFATransition(0, 0, 1, 0) });
    ASSERT_EQ(regular, expected);
    RegularFlowConstraint* flow = static_cast<RegularFlowConstraint*>(wcsp->getCtr(regular));
    EXPECT_EQ(flow->getName(), "regular constraint");
    EXPECT_EQ(flow->getDefCost(), 3);
    RegularFlowConstraint::DFA& dfa = flow->automaton();
    EXPECT_EQ(dfa.nstates, 2);
    EXPECT_EQ(dfa.initialStates, std::vector<int>({ 1 }));
    EXPECT_EQ(dfa.acceptingStates, std::vector<int>({ 0 }));
    EXPECT_EQ(dfa.transition[0], (std::vector<std::pair<int, int>> { { 2, 1 }, { 1, 0 } }));
    EXPECT_EQ(dfa.transition[1], (std::vector<std::pair<int, int>> { { 0, 0 } }));
    EXPECT_EXIT(wcsp->postWRegular(scope.data(), 4, "var", "flow", 3, 2, {}, {}, { DFATransition(0, 2, 1, 0) }), testing::ExitedWithCode(1),
        "^Error: state 2 outside 0..1 of a soft regular\n$");
    // left + 1 points at the second entry of left, so variable 1 is in both groups.
    EXPECT_EXIT(wcsp->postWSame(left, 2, left + 1, 1, "lin", "flow", 1), testing::ExitedWithCode(1),
        "^Error: variable 1 in both groups of a same cost function\n$");
    int gcc = wcsp->postWGcc(scope.data(), 4, "dec", "flow", 2, { BoundedObj<int>(1, 0, -1), BoundedObj<int>(0, 2, 3) });
    ASSERT_EQ(gcc, regular + 1);
    GlobalConstraint* cardinality = static_cast<GlobalConstraint*>(wcsp->getCtr(gcc));
    EXPECT_EQ(cardinality->getName(), "GCC constraint");
    EXPECT_EQ(cardinality->getDefCost(), 2);
    // Groups of different sizes: the surplus value costs half the base cost.
    int unequal = wcsp->postWSame(left, 2, right, 1, "lin", "flow", 2);
    ASSERT_EQ(unequal, gcc + 1);
    GlobalConstraint* same = static_cast<GlobalConstraint*>(wcsp->getCtr(unequal));
    EXPECT_EQ(same->getName(), "same constraint");
    // The left group reads 0 1 and the right group 0, so value 1 is the one without a partner.
    // Half of the base 2 gives the expected cost 1.
    std::wstring surplus = { static_cast<wchar_t>(CHAR_FIRST), static_cast<wchar_t>(CHAR_FIRST + 1), static_cast<wchar_t>(CHAR_FIRST) };
    EXPECT_EQ(same->evalOriginal(surplus), 1);
    // The lower bound 3 is above the upper bound 2, which the posting refuses.
    EXPECT_EXIT(wcsp->postWGcc(scope.data(), 4, "var", "flow", 1, { BoundedObj<int>(1, 3, 2) }), testing::ExitedWithCode(1),
        "^Error occur in reading gcc\\(\\)\n$");
}

// The optimum of a generated network with one typed posting on the
// variables 0 .. 4, -1 when nothing is below the bound; lcLevel -1 keeps the
// default consistency level.
Cost typedOptimum(const cvntest::Network& network, int lcLevel, const std::function<void(WeightedCSP*, std::vector<int>&)>& post)
{
    cvninit();
    Corvane::verbose = -1;
    if (lcLevel >= 0)
        Corvane::LcLevel = lcLevel;
    // 30 is the upper bound of the search: solutions that cost 30 or more are not found. The tests
    // below repeat this number when they work out the expected value, so the two must change
    // together.
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, 30));
    testing::internal::CaptureStdout();
    bool found = false;
    try {
        cvntest::post(solver->getWCSP(), network, false);
        std::vector<int> scope = { 0, 1, 2, 3, 4 };
        post(solver->getWCSP(), scope);
        // Must come after the last posting and before solve(), so that the typed posting is
        // included.
        solver->getWCSP()->sortConstraints();
        // found stays false when a posting or the search throws a Contradiction, and the function
        // then returns -1 like a search without a solution.
        found = solver->solve();
    } catch (const Contradiction&) {
    }
    testing::internal::GetCapturedStdout();
    std::vector<Value> solution;
    return found ? solver->getSolution(solution) : -1;
}

// The two forms of one rule, posted on the same generated tables, solve to
// the same optimum: among with "lin" decomposed and the soft among.
TEST(TypedPostings, BothFormsOfAnAmongHaveOneOptimum)
{
    for (unsigned seed = 1; seed <= 12; seed++) {
        cvntest::Network network = cvntest::randomNetwork(seed, 5, { 1, 2 }, 6, 30);
        std::mt19937 rng(seed);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // The upper bound is drawn from lb up to 4, so it stays below the five variables and the
        // upper side of the rule can be broken as well.
        int lb = pick(0, 3), ub = pick(lb, 4);
        std::vector<Value> values = { pick(0, 2) };
        Cost base = pick(1, 5);
        std::vector<Cost> optima;
        for (const char* propagator : { "network", "dp" })
            optima.push_back(typedOptimum(network, -1, [&](WeightedCSP* wcsp, std::vector<int>& scope) {
                // The two forms use different words for one price, the base per unit outside the
                // bounds. With bounds 1 to 2 and four matching variables both charge twice the
                // base.
                wcsp->postWAmong(scope.data(), 5, std::string(propagator) == "dp" ? "var" : "lin", propagator, base, values, lb, ub);
            }));
        EXPECT_EQ(optima[0], optima[1]) << "seed " << seed;
    }
}

// All-different "lin" decomposed and the flow all-different "var" both cost
// the base per variable beyond the distinct values; at every level they
// reach the enumerated optimum.
TEST(TypedPostings, BothFormsOfAnAllDiffHaveTheRuleOptimum)
{
    for (unsigned seed = 1; seed <= 10; seed++) {
        cvntest::Network network = cvntest::randomNetwork(seed, 5, { 1, 2, 2 }, 6, 30);
        Cost base = 1 + seed % 5;
        Cost best = MAX_COST;
        cvntest::forEachAssignment(network.domains, [&](const std::vector<Value>& a) {
            // The assignment 0 0 1 2 2 has three distinct values among five variables, so it pays
            // the base twice.
            Cost repeats = 5 - static_cast<Cost>(std::set<Value>(a.begin(), a.end()).size());
            best = std::min(best, network.cost(a) + base * repeats);
        });
        // The solver searches below 30 only, so an enumerated best of 30 or more must be reported
        // as no solution.
        Cost expected = best < 30 ? best : -1;
        for (int level = 0; level <= 4; level++)
            for (const char* propagator : { "network", "flow" })
                EXPECT_EQ(typedOptimum(network, level,
                              [&](WeightedCSP* wcsp, std::vector<int>& scope) {
                                  wcsp->postWAllDiff(scope.data(), 5, std::string(propagator) == "flow" ? "var" : "lin", propagator, base);
                              }),
                    expected)
                    << "seed " << seed << " level " << level << " " << propagator;
    }
}

// A gcc with value 0 in 1..2 and value 1 in 0..1: the decomposed "lin" form
// and the propagated "dec" form both charge each missing or extra unit.
TEST(TypedPostings, BothFormsOfAGccHaveTheRuleOptimum)
{
    for (unsigned seed = 1; seed <= 10; seed++) {
        cvntest::Network network = cvntest::randomNetwork(seed, 5, { 1, 2, 2 }, 6, 30);
        Cost base = 1 + seed % 5;
        Cost best = MAX_COST;
        cvntest::forEachAssignment(network.domains, [&](const std::vector<Value>& a) {
            Cost zeros = std::count(a.begin(), a.end(), 0), ones = std::count(a.begin(), a.end(), 1);
            // Units missing and in excess are added over both values. The assignment 1 1 1 2 2
            // lacks one 0 and has two 1s too many, which makes three units.
            Cost units = std::max<Cost>(0, 1 - zeros) + std::max<Cost>(0, zeros - 2) + std::max<Cost>(0, ones - 1);
            best = std::min(best, network.cost(a) + base * units);
        });
        Cost expected = best < 30 ? best : -1;
        for (int level = 0; level <= 4; level++)
            for (bool flow : { false, true })
                EXPECT_EQ(typedOptimum(network, level,
                              [&](WeightedCSP* wcsp, std::vector<int>& scope) {
                                  // The flow form takes one triple per value, the decomposed form
                                  // three parallel arrays of values, lower bounds and upper
                                  // bounds. Both describe value 0 in 1 to 2 and value 1 in 0 to 1.
                                  if (flow)
                                      wcsp->postWGcc(scope.data(), 5, "dec", "flow", base,
                                          { BoundedObj<int>(0, 1, 2), BoundedObj<int>(1, 0, 1) });
                                  else
                                      wcsp->postWGcc(scope.data(), 5, "lin", base, new Value[2] { 0, 1 }, 2, new int[2] { 1, 0 },
                                          new int[2] { 2, 1 });
                              }),
                    expected)
                    << "seed " << seed << " level " << level << (flow ? " flow" : " network");
    }
}

// 64 bits: weights beyond 32 bits stay whole, products saturate.
TEST_F(DecompositionFixture, LargeWeightsAndDegreesKeepTheirValue)
{
    // Raises the bound from 100 to MAX_COST; otherwise the weights and products below would all be
    // capped at 100.
    make(MAX_COST);
    std::vector<int> scope = variables(2, 2);
    // The triple is start, end, symbol: with a single state, the 1 can only be a symbol. In the
    // third logged table value 0 is therefore forbidden, and value 1 costs 2^32 + 1 in full.
    problem->postWRegular(scope.data(), 2, 1, { { 0, 0 } }, { { 0, 0 } }, new int* [1] { new int[3] { 0, 0, 1 } }, { 4294967297LL });
    EXPECT_EQ(problem->log[2], "ternary 2 0 3: " + std::to_string(MAX_COST) + " 4294967297");
    // The sums 0 to 2 are more than two thousand million away from INT_MAX. Squared and multiplied
    // by 10^17 this exceeds 64 bits, so all three entries must stop at MAX_COST.
    problem->postWSum(scope.data(), 2, "quad", 100000000000000000LL, "==", INT_MAX);
    EXPECT_EQ(problem->log.back(), "unary " + std::to_string(problem->numberOfVariables() - 1) + ": " + std::to_string(MAX_COST) + " "
            + std::to_string(MAX_COST) + " " + std::to_string(MAX_COST));
    // The sum 0 is 2147483648 above INT_MIN, and the strict comparator adds one, which gives
    // 2147483649. The degree has to be computed in more than 32 bits.
    problem->postWSum(scope.data(), 2, "lin", 1, "<", INT_MIN);
    EXPECT_EQ(problem->log.back().substr(problem->log.back().find(':')), ": 2147483649 2147483650 2147483651");
    problem->postWAmong(scope.data(), 2, "lin", 1, new Value[1] { 1 }, 1, INT_MAX, INT_MAX);
    EXPECT_EQ(problem->log.back().substr(problem->log.back().find(':')), ": 2147483647 2147483646 2147483645");
    // Even the smallest degree, 2147483645, has a square of about 4.6 * 10^18, and three times
    // that no longer fits a signed 64-bit cost.
    problem->postWAmong(scope.data(), 2, "quad", 3, new Value[1] { 1 }, 1, INT_MAX, INT_MAX);
    EXPECT_EQ(problem->log.back().substr(problem->log.back().find(':')),
        ": " + std::to_string(MAX_COST) + " " + std::to_string(MAX_COST) + " " + std::to_string(MAX_COST));
}

// The output of the program, times masked, line by line.
TEST(DecomposableRun, ExactLines)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> args;
        std::vector<std::string> lines; // found in order on standard output
    };
    // Added variables are numbered after those of the scope. In the last case the among on 0 to 3
    // has the counters 4 to 8, and the printed order read from its end is 4 0 5 1 6 2 7 3 8: each
    // counter comes after the counter and the variable it depends on.
    const Case cases[] = {
        { "walldiff display", "p 3 3 1 100\n3 3 3\n3 0 1 2 -1 walldiff lin 5\n", {},
            { "WeightedAllDifferent (3) : 0 1 2 ", "lin 5" } },
        { "wvaramong warning", "p 3 2 1 100\n2 2 3\n3 0 1 2 -1 wvaramong lin 5 1 1\n", {},
            { "\033[41mWARNING :: only hard semantics can be considered\033[0m" } },
        { "comparator of a sum", "p 3 2 1 100\n2 2 2\n3 0 1 2 -1 wsum lin 5 <> 1\n", {},
            { "comparator <> not handle yet", "comparator <> not handle yet", "comparator <> not handle yet",
                "comparator <> not handle yet" } },
        { "wregular at -v=1", "p 3 2 1 100\n2 2 2\n3 0 1 2 -1 wregular 2 1 0 0 2 0 0 1 5 4 0 0 0 0 0 1 1 0 1 0 1 0 1 1 0 0\n",
            { "-v=1" }, { "DEBUG>> wregular Total number of constraints after wregular posting 12", "BERGE DAC reverse order: 6 2 5 1 4 0 3" } },
        { "wregular at -v=2", "p 3 2 1 100\n2 2 2\n3 0 1 2 -1 wregular 1 0 1 0 3 1 0 1 0 2\n", { "-v=2" },
            { "DEBUG>> wregular found : inital number of variables before creation = 3", "DEBUG>> wregular Automatum Total number of states: 1",
                "DEBUG>> wregular Initial states number: 0", "DEBUG>> wregular add new variable from 3 to 7",
                "DEBUG>> wregular q0 index 3 domain = 1", "wregular add varname =WR3=> var index 4 domain size = 1",
                "DEBUG>> wregular add varname =4=> rank 5 domain = 1", "DEBUG>> wregular add varname =6=> rank 7 domain = 1",
                "DEBUG>> wregular Final number of variables : 7", "DEBUG>> wregular last q varname = 6",
                "DEBUG>>wregular  post ternary on  qi =3 xi =0 qj =4", "DEBUG>> wregular init cost vector for ternary rank= 0",
                "DEBUG>> wregular add ternary table qi =3 xi =0 qj =4",
                "DEBUG>> wregular Ternary const DOMAIN SIZE = 2 Dom qi =1 Dom Xi=2 Dom Qj =1 -------",
                "DEBUG>> wregular initial COST SIZE = 2", "DEBUG>> wregular number of constraint before ternary cost function : 0",
                "DEBUG>>wregular  post ternary on  qi =5 xi =2 qj =6",
                "DEBUG>> wregular number of constraint before ternary cost function : 8",
                "DEBUG>> wregular Total number of constraints after wregular posting 12" } },
        { "Berge order of an among", "p 4 2 1 100\n2 2 2 2\n4 0 1 2 3 -1 wamong lin 10 1 1 1 2\n", { "-v=1" },
            { "BERGE DAC reverse order: 8 3 7 2 6 1 5 0 4" } },
    };
    for (const Case& c : cases) {
        cvntest::RunResult r = runText(c.text, c.args);
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        std::vector<std::string> out = cvntest::lines(cvntest::maskTimes(r.out));
        auto at = out.begin();
        for (const std::string& l : c.lines) {
            // The search goes on from the line after the last match, so a message listed four
            // times must be printed at least four times. Other lines may stand in between.
            at = std::find(at, out.end(), l);
            EXPECT_NE(at, out.end()) << c.name << ": " << l << "\n" << r.out;
            // Stops before the iterator is moved past the end; the lines that remain could not be
            // found in order anyway.
            if (at == out.end())
                break;
            ++at;
        }
    }
}

// The words of the automaton of the edge case: 1 0 0 costs 5, 1 1 0 costs 0.
TEST(DecomposableRun, WordsOfARegularCostTheirRun)
{
    const std::string automaton = "3 0 1 2 -1 wregular 2 1 0 0 2 0 0 1 5 4 0 0 0 0 0 1 1 0 1 0 1 0 1 1 0 0\n";
    struct Word {
        int a, b, c;
        long long cost;
    };
    // The symbol 1 switches between the two states and 0 stays. The word 1 0 0 runs through the
    // states 0 1 1 1 and ends in state 1, which costs 5; 1 1 0 runs through 0 1 0 0 and ends in
    // state 0 at cost 0.
    for (const Word& w : { Word { 1, 0, 0, 5 }, Word { 1, 1, 0, 0 }, Word { 0, 0, 0, 0 }, Word { 1, 1, 1, 5 } }) {
        std::string forced = "w 3 2 4 100\n2 2 2\n" + automaton;
        int values[] = { w.a, w.b, w.c };
        // Forces a word by giving the other value of each variable the cost 100, which is the
        // bound. The header announces four cost functions: the regular and these three.
        for (int i = 0; i < 3; i++)
            forced += "1 " + std::to_string(i) + " 0 1 " + std::to_string(1 - values[i]) + " 100\n";
        expectOptimum(runText(forced, {}), w.cost, forced);
    }
}

TEST(DecomposableRun, BadInputEndsWithOneLine)
{
    struct Case {
        const char* name;
        std::string records; // after a header of four variables 0..1 and bound 10
        int status;
        std::string out; // a line of standard output, or empty
        std::string err; // standard error, whole
    };
    // Most cases state the whole of standard error. The table limit is met with 3000 states, whose
    // transitions on two values would need 3000 * 2 * 3000 = 18 million entries.
    const Case cases[] = {
        { "unknown keyword", "4 0 1 2 3 -1 wfoo 1", 1, "wfoo unknown decomposable global cost function",
            "Error: unknown decomposable global cost function wfoo in cost function 0\n" },
        { "odd wsame", "3 0 1 2 -1 wsame lin 1", 128, "", "WeightedSame::Constructor the scope must be even\n" },
        { "odd wsamegcc", "3 0 1 2 -1 wsamegcc lin 1 0", 128, "", "WeightedSameGcc::Constructor the scope must be even\n" },
        { "value bounded twice", "3 0 1 2 -1 wgcc lin 1 2 1 0 1 1 2 3", 128, "", "WeightedGcc::setBounds | Value 1 is already watch\n" },
        { "value bounded twice in wsamegcc", "4 0 1 2 3 -1 wsamegcc lin 1 2 0 0 1 0 1 1", 128, "",
            "WeightedSameGcc::setBounds | Value 0 is already watch\n" },
        { "accepting state outside", "3 0 1 2 -1 wregular 2 0 1 2 0 0", 1, "wregular tuple error 2out of domain2", "" },
        { "initial state outside", "3 0 1 2 -1 wregular 2 1 3 0 0 0", 1, "wregular tuple error 3out of domain2", "" },
        { "truncated among", "4 0 1 2 3 -1 wamong lin 1 2 0", 1, "",
            "Error: unexpected end of file reading the value in cost function 0\n" },
        { "non-numeric base cost", "4 0 1 2 3 -1 wsum lin x == 1", 1, "", "Error: 'x' is not an integer (base cost) in cost function 0\n" },
        { "negative base cost", "3 0 1 2 -1 walldiff lin -1", 1, "", "Error: base cost -1 out of range in cost function 0\n" },
        { "negative count", "3 0 1 2 -1 wamong lin 1 -1", 1, "", "Error: number of values -1 out of range in cost function 0\n" },
        { "negative lower bound", "3 0 1 2 -1 wamong lin 1 1 0 -1 2", 1, "", "Error: lower bound -1 out of range in cost function 0\n" },
        { "negative weight", "3 0 1 2 -1 wregular 1 0 0 1 0 0 0 -3", 1, "",
            "Error: transition weight -3 out of range in cost function 0\n" },
        { "negative state cost", "3 0 1 2 -1 wregular 1 1 0 -3 0 0", 1, "", "Error: state cost -3 out of range in cost function 0\n" },
        { "no state", "3 0 1 2 -1 wregular 0 0 0 0", 1, "", "Error: number of states 0 out of range in cost function 0\n" },
        { "transition end outside", "3 0 1 2 -1 wregular 2 0 0 1 0 1 3 0", 1, "",
            "Error: transition between states 0 and 3 outside 0..1 in cost function 0\n" },
        { "state table too large", "3 0 1 2 -1 wregular 3000 0 0 0", 1, "",
            "Error: cost table too large for a decomposition in cost function 0\n" },
        { "partial sums too large", "4 0 1 2 3 -1 wsum lin 1 == 1", 1, "", "" },
    };
    for (const Case& c : cases) {
        std::string text = "p 4 2 1 10\n2 2 2 2\n" + c.records + "\n";
        // This case needs wide domains, so its header is replaced: with 5000 values each, the
        // partial sums after one and two variables already have 5000 and 9999 values.
        if (std::string(c.name) == "partial sums too large")
            text = "p 4 2 1 10\n5000 5000 5000 5000\n" + c.records + "\n";
        cvntest::RunResult r = runText(text, {});
        EXPECT_EQ(r.status, c.status) << c.name << r.out << r.err;
        if (!c.out.empty()) {
            // The line breaks around the text require a whole line of output, not just a part of
            // one.
            EXPECT_NE(r.out.find("\n" + c.out + "\n"), std::string::npos) << c.name << r.out;
        }
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        } else
            EXPECT_EQ(cvntest::lines(r.err).size(), c.status == 1 && c.out.empty() ? 1u : 0u) << c.name << r.err;
        // A refused problem must not report a result, whatever else it has printed.
        EXPECT_EQ(r.out.find("Optimum"), std::string::npos) << c.name;
    }
}

// A regular rule over a long scope: its chain of successors is as long as
// the problem, and the order is still built.
TEST(DecomposableRun, LongChainOrdersWithoutDeepRecursion)
{
    // One recursive call per successor would nest tens of thousands deep at this length, so a
    // smaller number would make the test lose its point.
    const int n = 40000;
    std::ostringstream text;
    text << "long " << n << " 1 1 10\n";
    for (int i = 0; i < n; i++)
        text << "1 ";
    text << "\n" << n;
    for (int i = 0; i < n; i++)
        text << " " << i;
    // One state, initial and accepting at cost 0, with a free loop on symbol 0. Every variable has
    // that single value, so the optimum is 0 and what is tested is the size of the chain.
    text << " -1 wregular 1 1 0 0 1 0 0 1 0 0 0 0\n";
    expectOptimum(runText(text.str(), { "-k", "0", "-nopre" }), 0, "long chain");
}

} // namespace
