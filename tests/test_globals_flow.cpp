// The flow-based global cost functions read from native files: optima of
// generated problems against an enumeration that evaluates each record from
// what it means, at every consistency level and without preprocessing, with
// large base costs, through a dump, under VAC, and the bad records' stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/cvnsystem.h"
#include "search/cvntimeout.h"
#include "tests/cvnrunhelpers.h"
#include "tests/global_fixture.h"
#include "tests/global_propagation.h"

using namespace cvntest;
using std::string;
using std::vector;

namespace {

const Cost FORBIDDEN = -1;

// Base cost times the repeated values (var) or the equal pairs (dec, decbi).
inline Cost allDifferent(const std::vector<int>& t, bool pairs, Cost base)
{
    Cost n = 0;
    if (pairs) {
        for (size_t i = 0; i < t.size(); i++)
            for (size_t j = i + 1; j < t.size(); j++) n += t[i] == t[j];
    } else
        n = static_cast<Cost>(t.size() - std::set<int>(t.begin(), t.end()).size());
    return base * n;
}

struct CardinalityBound {
    int lb, ub;
    Cost shortageWeight, excessWeight;
};

// Values without a bound are free; semantics 0 var, 1 dec, 2 wdec.
inline Cost cardinality(const std::vector<int>& t, int semantics, Cost base, const std::map<int, CardinalityBound>& bounds)
{
    Cost shortage = 0, excess = 0, weighted = 0;
    for (const auto& vb : bounds) {
        Cost count = std::count(t.begin(), t.end(), vb.first);
        if (count < vb.second.lb) {
            shortage += vb.second.lb - count;
            weighted += (vb.second.lb - count) * vb.second.shortageWeight;
        }
        if (count > vb.second.ub) {
            excess += count - vb.second.ub;
            weighted += (count - vb.second.ub) * vb.second.excessWeight;
        }
    }
    if (semantics == 0) return base * std::max(shortage, excess);
    if (semantics == 1) return base * (shortage + excess);
    return weighted;
}

// Half the values that the two groups do not share, rounded down.
inline Cost same(const std::vector<int>& t, const std::vector<int>& first, const std::vector<int>& second, Cost base)
{
    std::map<int, Cost> balance;
    for (int p : first) balance[t[p]]++;
    for (int p : second) balance[t[p]]--;
    Cost total = 0;
    for (const auto& vb : balance) total += std::abs(vb.second);
    return base * total / 2;
}

struct Automaton {
    int states;
    std::vector<int> initial, accepting;
    std::vector<std::vector<int>> transitions; // from, symbol, to
};

// Fewest substitutions (var) or substitutions, insertions and deletions
// (edit; no deletion after the last position) that make the word accepted,
// times the base cost; FORBIDDEN when no word of the automaton is reachable.
inline Cost regular(const std::vector<int>& t, bool edit, Cost base, const Automaton& a)
{
    const Cost none = 1LL << 40;
    int n = static_cast<int>(t.size());
    std::vector<std::vector<Cost>> d(n + 1, std::vector<Cost>(a.states, none));
    for (int q : a.initial) d[0][q] = 0;
    for (int p = 0; p <= n; p++) {
        // Moving without reading, before a position is read.
        for (bool changed = edit && p < n; changed;) {
            changed = false;
            for (const auto& tr : a.transitions)
                if (d[p][tr[0]] + 1 < d[p][tr[2]]) {
                    d[p][tr[2]] = d[p][tr[0]] + 1;
                    changed = true;
                }
        }
        if (p == n) break;
        for (const auto& tr : a.transitions)
            d[p + 1][tr[2]] = std::min(d[p + 1][tr[2]], d[p][tr[0]] + (tr[1] == t[p] ? 0 : 1));
        if (edit)
            for (int q = 0; q < a.states; q++) d[p + 1][q] = std::min(d[p + 1][q], d[p][q] + 1);
    }
    Cost best = none;
    for (int q : a.accepting) best = std::min(best, d[n][q]);
    return best >= none ? FORBIDDEN : base * best;
}


const string program = string(CORVANE_BINARY_DIR) + "/Corvane";

long long pick(std::mt19937& rng, long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); }

// A record's cost at or beyond the bound is forbidden.
std::function<long long(const vector<int>&)> capped(long long ub, std::function<Cost(const vector<int>&)> f)
{
    return [ub, f](const vector<int>& t) {
        Cost c = f(t);
        return (c == FORBIDDEN || c >= ub) ? ub : c;
    };
}

string words(const vector<int>& v)
{
    string s;
    for (int x : v) s += " " + std::to_string(x);
    return s;
}

enum Kind { ALLDIFF, GCC, SAME, REGULAR };

// One record of the kind on a random scope; `semantics` picks among the
// kind's words (-1: at random), `base` is the base cost.
// unequalSame: soft same records of three to five variables split at random,
// so that their groups mostly differ in size.
GlobalRecord flowRecord(std::mt19937& rng, const vector<int>& dom, Kind kind, int semantics, Cost base, long long ub,
    bool unequalSame = false)
{
    int n = static_cast<int>(dom.size());
    int maxDomain = *std::max_element(dom.begin(), dom.end());
    GlobalRecord r;
    // Global records have three variables or more; two equal groups four.
    if (kind == SAME && n < (unequalSame ? 3 : 4))
        kind = ALLDIFF;
    r.scope = randomScope(rng, n, kind == SAME && !unequalSame ? 4 : static_cast<int>(pick(rng, 3, std::min(n, 5))));
    int arity = static_cast<int>(r.scope.size());
    string cost = std::to_string(base);
    if (kind == ALLDIFF) {
        const char* names[] = { "var", "dec", "decbi" };
        int s = semantics >= 0 ? semantics : static_cast<int>(pick(rng, 0, 2));
        r.text = string("salldiff ") + names[s] + " " + cost;
        r.cost = capped(ub, [s, base](const vector<int>& t) { return allDifferent(t, s != 0, base); });
    } else if (kind == GCC) {
        const char* names[] = { "var", "dec", "wdec" };
        int s = semantics >= 0 ? semantics : static_cast<int>(pick(rng, 0, 2));
        std::map<int, CardinalityBound> bounds;
        std::set<int> inDomains;
        for (int v : r.scope)
            for (int a = 0; a < dom[v]; a++) inDomains.insert(a);
        // Under var the bounds must leave room for the arity.
        for (;;) {
            bounds.clear();
            int m = static_cast<int>(pick(rng, 0, 3));
            for (int k = 0; k < m; k++) {
                int lb = static_cast<int>(pick(rng, 0, 2));
                bounds[static_cast<int>(pick(rng, 0, maxDomain))]
                    = { lb, lb + static_cast<int>(pick(rng, 0, 2)), s == 2 ? pick(rng, 0, 4) * base : base, s == 2 ? pick(rng, 0, 4) * base : base };
            }
            long long lower = 0, upper = 0;
            for (const auto& b : bounds) lower += b.second.lb, upper += b.second.ub;
            for (int a : inDomains) upper += bounds.count(a) ? 0 : arity + 4;
            if (s != 0 || (lower <= arity && upper >= arity)) break;
        }
        r.text = string("sgcc ") + names[s] + " " + cost + " " + std::to_string(bounds.size());
        for (const auto& b : bounds) {
            r.text += "\n" + std::to_string(b.first) + " " + std::to_string(b.second.lb) + " " + std::to_string(b.second.ub);
            if (s == 2) r.text += " " + std::to_string(b.second.shortageWeight) + " " + std::to_string(b.second.excessWeight);
        }
        r.cost = capped(ub, [s, base, bounds](const vector<int>& t) { return cardinality(t, s, base, bounds); });
    } else if (kind == SAME) {
        // Groups of equal sizes, positions shuffled between them.
        vector<int> positions(r.scope.size());
        for (size_t p = 0; p < positions.size(); p++) positions[p] = static_cast<int>(p);
        std::shuffle(positions.begin(), positions.end(), rng);
        size_t firstSize = unequalSame ? static_cast<size_t>(pick(rng, 1, static_cast<long long>(positions.size()) - 1)) : positions.size() / 2;
        vector<int> first, second, firstNames, secondNames;
        for (size_t k = 0; k < positions.size(); k++) {
            bool one = k < firstSize;
            (one ? first : second).push_back(positions[k]);
            (one ? firstNames : secondNames).push_back(r.scope[positions[k]]);
        }
        r.text = "ssame " + cost + " " + std::to_string(first.size()) + " " + std::to_string(second.size()) + words(firstNames)
            + words(secondNames);
        r.cost = capped(ub, [first, second, base](const vector<int>& t) { return same(t, first, second, base); });
    } else {
        int s = semantics >= 0 ? semantics : static_cast<int>(pick(rng, 0, 1));
        Automaton a;
        a.states = static_cast<int>(pick(rng, 1, 3));
        a.initial.push_back(static_cast<int>(pick(rng, 0, a.states - 1)));
        int accepting = static_cast<int>(pick(rng, 1, a.states));
        for (int k = 0; k < accepting; k++) a.accepting.push_back(static_cast<int>(pick(rng, 0, a.states - 1)));
        int transitions = static_cast<int>(pick(rng, 1, 5));
        for (int k = 0; k < transitions; k++)
            a.transitions.push_back({ static_cast<int>(pick(rng, 0, a.states - 1)), static_cast<int>(pick(rng, 0, maxDomain)),
                static_cast<int>(pick(rng, 0, a.states - 1)) });
        r.text = string("sregular ") + (s ? "edit " : "var ") + cost + " " + std::to_string(a.states) + " "
            + std::to_string(a.initial.size()) + words(a.initial) + " " + std::to_string(a.accepting.size()) + words(a.accepting)
            + " " + std::to_string(a.transitions.size());
        for (const auto& tr : a.transitions) r.text += "\n" + std::to_string(tr[0]) + " " + std::to_string(tr[1]) + " " + std::to_string(tr[2]);
        r.cost = capped(ub, [s, base, a](const vector<int>& t) { return regular(t, s == 1, base, a); });
    }
    return r;
}

struct FlowCase {
    const char* name;
    Kind kind;
    int semantics;
};

const FlowCase flowCases[] = {
    { "salldiff var", ALLDIFF, 0 },
    { "salldiff dec", ALLDIFF, 1 },
    { "salldiff decbi", ALLDIFF, 2 },
    { "sgcc var", GCC, 0 },
    { "sgcc dec", GCC, 1 },
    { "sgcc wdec", GCC, 2 },
    { "ssame", SAME, 0 },
    { "sregular var", REGULAR, 0 },
    { "sregular edit", REGULAR, 1 },
};

GlobalProblem flowProblem(unsigned seed, const FlowCase& c, bool largeCosts, bool unequalSame = false)
{
    GlobalProblemShape shape;
    // Near the largest cost: path sums pass a thirty-second of it.
    shape.ub = largeCosts ? 500000000000000000LL : 1000;
    std::mt19937 costs(seed * 7 + 1);
    Cost base = largeCosts ? static_cast<Cost>(std::pow(10.0, pick(costs, 12, 17))) : pick(costs, 1, 5);
    return generateGlobalProblem(seed, shape, [&](std::mt19937& rng, const vector<int>& dom) {
        // Mostly the case's record, sometimes a second one of another kind.
        static int calls = 0;
        Kind kinds[] = { ALLDIFF, SAME, REGULAR };
        Kind kind = (calls++ % 3 == 2) ? kinds[pick(rng, 0, 2)] : c.kind;
        return flowRecord(rng, dom, kind, kind == c.kind ? c.semantics : -1, base, shape.ub, unequalSame);
    });
}

void expectOptimum(const string& dir, const GlobalProblem& p, const vector<string>& options, const string& what)
{
    RunResult r;
    long long got = solvedOptimum(program, dir, "f.wcsp", options, &r);
    string opts;
    for (const string& o : options) opts += " " + o;
    ASSERT_EQ(got, p.optimum) << what << opts << "\n" << p.text << r.out << r.err;
    EXPECT_EQ(r.out.find("multiple edges?"), string::npos);
    EXPECT_EQ(r.err.find("Internal error"), string::npos);
}

// A host program's time-out hook asks for an interruption while the first
// propagation of a cardinality global over a thousand values runs (15 s
// of shortest paths): the flow searches see it and end the propagation.
TEST(FlowGlobals, AnInterruptionEndsALongFirstPropagation)
{
    cvninit();
    Corvane::verbose = -1;
    ReadNetwork p(readFile(string(CORVANE_SOURCE_DIR) + "/tests/fixtures/faults/sgcc-slow.wcsp"));
    static int hookCalls;
    hookCalls = 0;
    Corvane::timeOut = [] {
        hookCalls++;
        Corvane::interrupted = true;
    };
    double start = cpuTime();
    timer(1);
    EXPECT_THROW(p.wcsp->propagate(), TimeOut);
    timerStop();
    EXPECT_EQ(hookCalls, 1);
    // Without polls in the flow searches it ends after 10 s.
    EXPECT_LT(cpuTime() - start, 4.0);
    cvninit();
}

TEST(FlowGlobals, OptimaOfGeneratedProblemsAtEveryLevel)
{
    string dir = makeTempDir();
    int solved = 0, total = 0;
    for (const FlowCase& c : flowCases)
        for (unsigned seed = 1; seed <= 6; seed++) {
            SCOPED_TRACE(string(c.name) + " seed " + std::to_string(seed));
            bool large = seed > 4;
            GlobalProblem p = flowProblem(seed * 101 + c.kind * 13 + c.semantics, c, large);
            writeFile(dir + "/f.wcsp", p.text);
            for (int level = 0; level <= 4; level++)
                expectOptimum(dir, p, { "-k", std::to_string(level) }, c.name);
            expectOptimum(dir, p, { "-nopre" }, c.name);
            solved += p.optimum >= 0;
            total++;
        }
    EXPECT_GT(solved, total / 2);
    EXPECT_LT(solved, total);
}

TEST(FlowGlobals, PairwiseDecompositionKeepsItsOptimumUnderVAC)
{
    string dir = makeTempDir();
    const FlowCase decbi = flowCases[2];
    ASSERT_EQ(decbi.semantics, 2);
    for (unsigned seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        GlobalProblem p = flowProblem(seed * 11, decbi, false);
        writeFile(dir + "/f.wcsp", p.text);
        expectOptimum(dir, p, { "-A" }, "decbi");
        expectOptimum(dir, p, { "-A", "-k", "1" }, "decbi");
    }
}

// Both dumps read back to the optimum, as records or as tables of current
// costs once propagation moved costs or assigned scope variables.
TEST(FlowGlobals, DumpsReadBackToTheSameOptimum)
{
    string dir = makeTempDir();
    for (const FlowCase& c : flowCases)
        for (unsigned seed = 1; seed <= 6; seed++) {
            GlobalProblem p = flowProblem(seed * 101 + c.kind * 13 + c.semantics, c, seed > 4);
            writeFile(dir + "/f.wcsp", p.text);
            expectDumpsReadBack(program, dir, "f.wcsp", p, string(c.name) + " seed " + std::to_string(seed));
        }
    // A regular edit record beside a decbi all-different left whole, dumped
    // as a table of its current costs: each equal pair costs the base cost.
    // Its optimum is the enumeration's.
    GlobalProblem p;
    p.text = "d 3 4 7 1000\n2 4 2\n3 2 1 0 -1 sregular edit 3 1 1 0 1 0 1\n0 4 0\n3 1 2 0 -1 salldiff decbi 3\n"
             "2 1 2 0 8\n0 0 9\n0 1 1000\n1 0 4\n1 1 4\n2 0 0\n2 1 10\n3 0 4\n3 1 4\n1 2 0 2\n0 1000\n1 6\n"
             "2 1 2 0 8\n0 0 1000\n0 1 1\n1 0 1000\n1 1 6\n2 0 8\n2 1 12\n3 0 8\n3 1 8\n"
             "1 1 0 4\n0 9\n1 1\n2 2\n3 5\n2 0 2 0 4\n0 0 1\n0 1 9\n1 0 1000\n1 1 4\n";
    p.optimum = 38;
    writeFile(dir + "/f.wcsp", p.text);
    expectDumpsReadBack(program, dir, "f.wcsp", p, "regular edit beside decbi");
}

// In process: the bound never passes the enumeration's optimum, every
// assignment keeps its cost, and backtracking restores minima, moved costs
// and evaluations exactly.
TEST(FlowGlobals, PropagationIsSoundAndRestoresExactly)
{
    for (const FlowCase& c : flowCases)
        for (int level = 0; level <= 4; level++)
            for (unsigned seed = 1; seed <= 4; seed++) {
                GlobalProblem p = flowProblem(seed * 101 + c.kind * 13 + c.semantics, c, seed == 4);
                string what = string(c.name) + " level " + std::to_string(level) + " seed " + std::to_string(seed);
                expectPropagationSoundAndRestored(p, level, seed, true, what);
            }
    cvninit();
}

// Floyd-Warshall over the usable edges of the network: the least path cost
// between every two vertices, NO_PATH when there is none.
const Cost NO_PATH = INT64_MAX / 4;
vector<vector<Cost>> leastPaths(const Graph& g)
{
    int n = g.size();
    vector<vector<Cost>> d(n, vector<Cost>(n, NO_PATH));
    for (int u = 0; u < n; u++) {
        d[u][u] = 0;
        for (int k = 0; k < g.edgeCount(u); k++)
            if (g.edge(u, k).capacity > 0) d[u][g.edge(u, k).target] = std::min(d[u][g.edge(u, k).target], Cost(g.edge(u, k).weight));
    }
    for (int k = 0; k < n; k++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (d[i][k] < NO_PATH && d[k][j] < NO_PATH) d[i][j] = std::min(d[i][j], d[i][k] + d[k][j]);
    return d;
}

// The regular network is never cancelled: it must have no negative cycle.
// Its projection on (i, v) is the cheapest source-to-sink path through an
// edge tagged v from layer i to layer i + 1, whatever moves, removals and
// restorations came before and in whatever order the positions are asked.
void expectRegularProjections(WCSP* w, const string& what)
{
    for (GlobalConstraint* gc : w->globalCostFunctions) {
        RegularFlowConstraint* r = dynamic_cast<RegularFlowConstraint*>(gc);
        if (!r || !r->connected() || !r->getGraph()) continue;
        const Graph& g = *r->getGraph();
        vector<vector<Cost>> d = leastPaths(g);
        for (int u = 0; u < g.size(); u++) ASSERT_GE(d[u][u], 0) << what << ": negative cycle through " << u;
        int states = r->automaton().nstates, sink = g.size() - 1;
        auto layer = [states](int x) { return (x - 1) / states; };
        vector<int> order;
        for (int i = 0; i < r->arity(); i++) order.push_back(i);
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(g.size() + order.size())));
        for (int i : order) {
            EnumeratedVariable* x = static_cast<EnumeratedVariable*>(r->getVar(i));
            if (x->assigned()) continue;
            std::map<int, Cost> expected, got;
            for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it) {
                Cost best = NO_PATH;
                for (int a = 1; a < sink; a++)
                    for (int k = 0; k < g.edgeCount(a); k++) {
                        const Graph::List_Node& e = g.edge(a, k);
                        if (e.capacity > 0 && e.tag == *it && layer(a) == i && e.target < sink && layer(e.target) == i + 1
                            && d[0][a] < NO_PATH && d[e.target][sink] < NO_PATH)
                            best = std::min(best, d[0][a] + e.weight + d[e.target][sink]);
                    }
                expected[*it] = best < NO_PATH ? best : w->getUb();
            }
            static_cast<GlobalConstraint*>(r)->findProjection(i, got);
            EXPECT_EQ(got, expected) << what << ": position " << i;
        }
    }
}

TEST(FlowGlobals, RegularNetworkHasNoNegativeCycleAndItsProjectionsFollowIt)
{
    for (int c : { 7, 8 })
        for (int level : { 1, 4 })
            for (unsigned seed = 1; seed <= 12; seed++) {
                const FlowCase& fc = flowCases[c];
                GlobalProblem p = flowProblem(seed * 31 + c, fc, false);
                string what = string(fc.name) + " level " + std::to_string(level) + " seed " + std::to_string(seed);
                cvninit();
                Corvane::verbose = -1;
                Corvane::LcLevel = level;
                ReadNetwork net(p.text);
                WCSP* w = net.wcsp.get();
                if (!net.propagate()) continue;
                expectRegularProjections(w, what);
                std::mt19937 rng(seed);
                int depth = 0;
                for (int step = 0; step < 8; step++) {
                    vector<int> open;
                    for (size_t i = 0; i < p.domains.size(); i++)
                        if (w->unassigned(static_cast<int>(i)) && w->getDomainSize(static_cast<int>(i)) > 1) open.push_back(static_cast<int>(i));
                    if (open.empty() || (depth > 0 && pick(rng, 0, 2) == 0)) {
                        if (depth == 0) break;
                        net.store.restore();
                        depth--;
                    } else {
                        int x = open[pick(rng, 0, static_cast<long long>(open.size()) - 1)];
                        Value v = w->getSupport(x);
                        net.store.store();
                        depth++;
                        bool ok = net.propagate([&] { pick(rng, 0, 1) ? w->remove(x, v) : w->assign(x, v); });
                        if (!ok) {
                            net.store.restore();
                            depth--;
                        }
                    }
                    expectRegularProjections(w, what + " step " + std::to_string(step));
                }
                while (depth-- > 0) net.store.restore();
            }
    cvninit();
}

// A soft same or a table of a hand-made problem: a same names its scope
// and its two groups by problem variables; a table lists the tuples that do
// not cost 0.
struct HandRecord {
    vector<int> scope;
    Cost base;
    vector<int> first, second;
    std::map<vector<int>, long long> costs;
};

struct HandProblem {
    const char* name;
    long long ub;
    vector<int> domains;
    vector<HandRecord> records;
};

// The problem text with its optimum by enumeration.
GlobalProblem handProblem(const HandProblem& h)
{
    const long long ub = h.ub;
    GlobalProblem p;
    p.text = string(h.name) + " " + std::to_string(h.domains.size()) + " "
        + std::to_string(*std::max_element(h.domains.begin(), h.domains.end())) + " " + std::to_string(h.records.size()) + " "
        + std::to_string(ub) + "\n" + words(h.domains).substr(1) + "\n";
    for (const HandRecord& r : h.records) {
        p.text += std::to_string(r.scope.size()) + words(r.scope);
        if (r.first.empty()) {
            p.text += " 0 " + std::to_string(r.costs.size()) + "\n";
            for (const auto& tc : r.costs) p.text += words(tc.first).substr(1) + " " + std::to_string(tc.second) + "\n";
        } else
            p.text += " -1 ssame " + std::to_string(r.base) + " " + std::to_string(r.first.size()) + " "
                + std::to_string(r.second.size()) + words(r.first) + words(r.second) + "\n";
    }
    p.domains = h.domains;
    p.ub = ub;
    vector<int> all(h.domains.size());
    for (size_t i = 0; i < all.size(); i++)
        all[i] = (int)i;
    for (const HandRecord& r : h.records) {
        if (!r.first.empty())
            // the same rule reads its two lists in the whole assignment
            p.rules.push_back({ all, [r](const vector<int>& t) { return same(t, r.first, r.second, r.base); } });
        else
            p.rules.push_back({ r.scope, [r](const vector<int>& values) -> Cost {
                                   auto found = r.costs.find(values);
                                   return found == r.costs.end() ? 0 : found->second;
                               } });
    }
    p.optimum = p.optimumWith({});
    return p;
}

// Soft same cost functions that share variables with a table or with each
// other hand a table cost back and forth through their directional passes,
// once per round, for as many rounds as their base cost allows: with base
// costs near the bound the first two problems did not end. The third one,
// once its first solution is found, goes back to the root, whose existential
// supports hold for the partitions of the root's propagation.
TEST(FlowGlobals, HandMadeSameProblemsAtEveryLevel)
{
    const long long ub = 500000000000000000LL;
    const HandProblem problems[] = {
        { "sameBesideTables", ub, { 3, 4, 4, 3 },
            { { { 2, 0, 1, 3 }, 100000000000000000LL, { 0, 3 }, { 1, 2 }, {} },
                { { 1, 3 }, 0, {}, {}, { { { 0, 0 }, ub }, { { 2, 1 }, ub }, { { 2, 2 }, 5 } } },
                { { 2 }, 0, {}, {}, { { { 0 }, 9 }, { { 2 }, ub } } },
                { { 2, 0 }, 0, {}, {}, { { { 1, 0 }, 9 }, { { 1, 1 }, 5 } } } } },
        { "twoSameSharingThreeVariables", ub, { 4, 2, 4, 3, 4 },
            { { { 1, 4, 3, 0 }, 10000000000000000LL, { 1, 3 }, { 4, 0 }, {} },
                { { 1, 4, 3, 2 }, 10000000000000000LL, { 1, 4 }, { 2, 3 }, {} },
                { { 4 }, 0, {}, {}, { { { 0 }, 8 }, { { 1 }, 3 }, { { 2 }, 5 } } } } },
        { "sameBackAtTheRoot", 1000, { 2, 2, 3, 2, 4 },
            { { { 4, 1 }, 0, {}, {}, { { { 0, 0 }, 1000 }, { { 1, 0 }, 9 }, { { 1, 1 }, 8 } } },
                { { 2, 1, 4, 0 }, 4, { 4, 0 }, { 2, 1 }, {} },
                { { 2 }, 0, {}, {}, { { { 0 }, 1000 }, { { 2 }, 1000 } } } } },
    };
    string dir = makeTempDir();
    for (const HandProblem& h : problems) {
        SCOPED_TRACE(h.name);
        GlobalProblem p = handProblem(h);
        ASSERT_GT(p.optimum, 0);
        writeFile(dir + "/f.wcsp", p.text);
        for (int level = 0; level <= 4; level++)
            expectOptimum(dir, p, { "-k", std::to_string(level) }, h.name);
        expectOptimum(dir, p, { "-nopre" }, h.name);
    }
}

struct SmallCase {
    const char* name;
    int records;
    const char* body; // on three variables of domain 2, bound 100
    long long optimum;
};

// The records' own edge cases, each with unary tables that force values.
TEST(FlowGlobals, ForcedValuesCostWhatEachSemanticsCounts)
{
    const SmallCase cases[] = {
        { "two variables on one value cost the base cost under var", 4, "3 0 1 2 -1 salldiff var 7\n1 0 0 1 0 100\n1 1 0 1 0 100\n1 2 0 1 1 100", 7 },
        { "three on one value: twice under var", 4, "3 0 1 2 -1 salldiff var 7\n1 0 0 1 1 100\n1 1 0 1 1 100\n1 2 0 1 1 100", 14 },
        { "three on one value: three pairs under dec", 4, "3 0 1 2 -1 salldiff dec 7\n1 0 0 1 1 100\n1 1 0 1 1 100\n1 2 0 1 1 100", 21 },
        { "an unknown semantics word is var", 4, "3 0 1 2 -1 salldiff pairs 7\n1 0 0 1 1 100\n1 1 0 1 1 100\n1 2 0 1 1 100", 14 },
        { "regular var: one position to change", 2, "3 0 1 2 -1 sregular var 7 1 1 0 1 0 1 0 0 0\n1 1 0 1 0 100", 7 },
        { "regular edit: one insertion", 4, "3 0 1 2 -1 sregular edit 7 3 1 0 1 2 2 0 0 1 1 0 2\n1 0 0 1 1 100\n1 1 0 1 1 100\n1 2 0 1 0 100", 7 },
        { "regular var: no word of that length", 4, "3 0 1 2 -1 sregular var 7 3 1 0 1 2 2 0 0 1 1 0 2\n1 0 0 1 1 100\n1 1 0 1 1 100\n1 2 0 1 0 100", -1 },
    };
    string dir = makeTempDir();
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/s.wcsp", "s 3 2 " + std::to_string(c.records) + " 100\n2 2 2\n" + c.body + "\n");
        for (int level : { 0, 4 }) {
            RunResult r = run(program, { "s.wcsp", "-k", std::to_string(level) }, dir);
            EXPECT_EQ(c.optimum < 0 ? reportsNoSolution(r.out) : reportedOptimum(r.out) == c.optimum, true) << r.out << r.err;
        }
    }
}

struct BadRecord {
    const char* record; // after "4 0 1 2 3 -1 "
    const char* error;  // the line on standard error
};

// Bad parameters stop the reading with one line and status 1.
TEST(FlowGlobals, BadRecordsStopAtReading)
{
    const BadRecord cases[] = {
        { "salldiff var", "Error: unexpected end of file reading the base cost in cost function 0" },
        { "salldiff var x", "Error: 'x' is not an integer (base cost) in cost function 0" },
        { "salldiff dec -3", "Error: base cost -3 out of range in cost function 0" },
        { "ssame 1 2 2 0 1 2", "Error: unexpected end of file reading the variable of a group in cost function 0" },
        { "ssame 1 2 2 0 1 2 2", "Error: scope variable 2 named twice by the groups in cost function 0" },
        { "ssame 1 2 2 0 1 2 9", "Error: scope variable 3 in no group in cost function 0" },
        { "ssame -1 2 2 0 1 2 3", "Error: base cost -1 out of range in cost function 0" },
        { "sregular var 1 0 1 0 1 0 0", "Error: number of states below 1 in cost function 0" },
        { "sregular var 1 2 1 2 1 0 0", "Error: initial state 2 outside 0 .. 1 in cost function 0" },
        { "sregular edit 1 2 1 0 1 1 1 0 0 5", "Error: transition state 5 outside 0 .. 1 in cost function 0" },
        { "sregular var 1 2 1 0 1 1 2 0 0", "Error: unexpected end of file reading the transition state in cost function 0" },
        { "sregular var 1 100000000 0 0 0", "Error: automaton tables too large in cost function 0" },
        { "sgcc var 1 1\n0 2 1", "Error occur in reading gcc()" },
        { "sgcc wdec 1 1\n0 1 1 2", "Error: unexpected end of file reading the excess weight in cost function 0" },
    };
    string dir = makeTempDir();
    for (const BadRecord& c : cases) {
        SCOPED_TRACE(c.record);
        writeFile(dir + "/b.wcsp", string("b 4 2 1 10\n2 2 2 2\n4 0 1 2 3 -1 ") + c.record + "\n");
        RunResult r = run(program, { "b.wcsp" }, dir);
        EXPECT_EQ(r.status, 1);
        vector<string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), c.error);
    }
}

// Under var the bounds must leave room for the arity: value 0 asks for five
// of the four variables, value 1 gets the default upper bound arity + 4.
TEST(FlowGlobals, CardinalityBoundsBeyondTheArityStopUnderVar)
{
    string dir = makeTempDir();
    writeFile(dir + "/b.wcsp", "b 4 2 1 10\n2 2 2 2\n4 0 1 2 3 -1 sgcc var 1 1\n0 5 6\n");
    RunResult r = run(program, { "b.wcsp" }, dir);
    EXPECT_EQ(r.status, 1);
    vector<string> err = lines(r.err);
    ASSERT_GE(err.size(), 6u);
    const vector<string> expected = { "Error occur in gcc() model using variable-based measure : ",
        "sum of lower bound is too high / sum of upper bound is too low", ".", "sum high = 14", "arity_ = 4", "sum low = 5" };
    EXPECT_EQ(vector<string>(err.end() - 6, err.end()), expected);
}

// A soft cardinality sharing two variables with a binary table: its
// directional pass must follow the problem's order, else the two pass a
// cost back and forth for ever. Optimum enumerated by hand: 6.
TEST(FlowGlobals, CardinalityNextToATableEndsAtEveryLevel)
{
    const string text = "p 6 4 8 100\n4 3 4 2 4 3\n3 2 3 5 -1 sgcc wdec 2 1\n0 1 1 3 3\n"
                        "1 0 0 4\n0 3\n1 3\n2 1\n3 1\n1 1 0 3\n0 3\n1 1\n2 2\n1 2 0 4\n0 1\n1 3\n2 1\n3 3\n"
                        "1 4 0 4\n0 0\n1 0\n2 1\n3 3\n1 5 0 3\n0 0\n1 2\n2 1\n"
                        "2 2 5 0 12\n0 0 0\n0 1 1\n0 2 1\n1 0 3\n1 1 1\n1 2 3\n2 0 0\n2 1 1\n2 2 0\n3 0 0\n3 1 0\n3 2 0\n"
                        "2 0 2 0 16\n0 0 1\n0 1 1\n0 2 3\n0 3 3\n1 0 2\n1 1 0\n1 2 2\n1 3 0\n"
                        "2 0 1\n2 1 0\n2 2 3\n2 3 3\n3 0 1\n3 1 3\n3 2 3\n3 3 1\n";
    string dir = makeTempDir();
    writeFile(dir + "/c.wcsp", text);
    vector<vector<string>> runs = { { "c.wcsp", "-nopre" } };
    for (int level = 0; level <= 4; level++)
        runs.push_back({ "c.wcsp", "-k", std::to_string(level) });
    for (const vector<string>& args : runs) {
        SCOPED_TRACE(args.back());
        RunResult r = run(program, args, dir);
        EXPECT_EQ(reportedOptimum(r.out), 6) << r.out << r.err;
    }
}

} // namespace

namespace {

string replaced(string text, const string& from, const string& to)
{
    for (size_t at = text.find(from); at != string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One cardinality record on the scope (value 0 in [1, 2], value 2 in [0, 1],
// base cost 2, under wdec weights 3, 4 and 5, 6) beside unary tables, each
// variable's costs listed (empty: none), with the optimum by enumeration.
GlobalProblem cardinalityProblem(const string& word, int semantics, const vector<int>& domains, const vector<int>& scope,
    const vector<vector<Cost>>& unaries)
{
    bool weighted = semantics == 2;
    const std::map<int, CardinalityBound> bounds = { { 0, { 1, 2, weighted ? 3 : 2, weighted ? 4 : 2 } },
        { 2, { 0, 1, weighted ? 5 : 2, weighted ? 6 : 2 } } };
    GlobalProblem p;
    p.domains = domains;
    p.ub = 100;
    string tables;
    int records = 1;
    for (size_t v = 0; v < unaries.size(); v++)
        if (!unaries[v].empty()) {
            records++;
            tables += "1 " + std::to_string(v) + " 0 " + std::to_string(unaries[v].size()) + "\n";
            for (size_t a = 0; a < unaries[v].size(); a++)
                tables += std::to_string(a) + " " + std::to_string(unaries[v][a]) + "\n";
        }
    p.text = "g " + std::to_string(domains.size()) + " 3 " + std::to_string(records) + " 100\n" + words(domains).substr(1) + "\n"
        + std::to_string(scope.size()) + words(scope) + " -1 sgcc " + word + " 2 2\n"
        + (weighted ? "0 1 2 3 4\n2 0 1 5 6\n" : "0 1 2\n2 0 1\n") + tables;
    p.rules.push_back({ scope, [=](const vector<int>& values) { return cardinality(values, semantics, 2, bounds); } });
    for (size_t v = 0; v < unaries.size(); v++)
        if (!unaries[v].empty())
            p.functions.push_back(cvntest::tableFunction({ (int)v }, unaries[v]));
    p.optimum = p.optimumWith({});
    return p;
}

struct CardinalityDump {
    const char* word; // as written in the record
    int semantics;    // what it selects: 0 var, 1 dec, 2 wdec
    const char* dump;
    const char* record; // the record's lines in the dump
};

// A cardinality record dumped as its own record: before propagation as read,
// after it with the free values that propagation added and with the scope
// renumbered once variable 0 is assigned. Each dump reads back to the
// enumeration's optimum.
TEST(FlowGlobals, CardinalityRecordDumpsAsARecord)
{
    const CardinalityDump cases[] = {
        { "var", 0, "-z", "4 1 2 3 4 -1 sgcc var 2 2\n0 1 2\n2 0 1\n" },
        { "var", 0, "-z=2", "4 0 1 2 3 -1 sgcc var 2 3\n0 1 2\n1 0 8\n2 0 1\n" },
        { "dec", 1, "-z", "4 1 2 3 4 -1 sgcc dec 2 2\n0 1 2\n2 0 1\n" },
        { "dec", 1, "-z=2", "4 0 1 2 3 -1 sgcc dec 2 3\n0 1 2\n1 0 8\n2 0 1\n" },
        { "wdec", 2, "-z", "4 1 2 3 4 -1 sgcc wdec 2 2\n0 1 2 3 4\n2 0 1 5 6\n" },
        { "wdec", 2, "-z=2", "4 0 1 2 3 -1 sgcc wdec 2 3\n0 1 2 3 4\n1 0 8 2 2\n2 0 1 5 6\n" },
        { "foo", 0, "-z", "4 1 2 3 4 -1 sgcc var 2 2\n0 1 2\n2 0 1\n" },
        { "foo", 0, "-z=2", "4 0 1 2 3 -1 sgcc var 2 3\n0 1 2\n1 0 8\n2 0 1\n" },
    };
    string dir = makeTempDir();
    for (const CardinalityDump& c : cases) {
        SCOPED_TRACE(string(c.word) + " " + c.dump);
        GlobalProblem p = cardinalityProblem(c.word, c.semantics, { 2, 3, 3, 2, 3 }, { 1, 2, 3, 4 }, { { 0, 100 }, { 1, 0, 4 } });
        writeFile(dir + "/g.wcsp", p.text);
        RunResult r = run(program, { "g.wcsp", c.dump }, dir);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        string dumped = readFile(dir + "/problem.wcsp");
        size_t at = dumped.find(string(c.record).substr(0, 16));
        ASSERT_NE(at, string::npos) << dumped;
        EXPECT_EQ(dumped.substr(at, strlen(c.record)), c.record) << dumped;
        EXPECT_EQ(solvedOptimum(program, dir, "problem.wcsp", {}, &r), p.optimum) << dumped << r.out;
    }
}

// A scope variable assigned by propagation: the record goes out as a table
// of its current costs on the other three, which reads back to the optimum.
TEST(FlowGlobals, CardinalityWithAnAssignedVariableDumpsAsATable)
{
    string dir = makeTempDir();
    for (int semantics = 0; semantics <= 2; semantics++) {
        const char* names[] = { "var", "dec", "wdec" };
        SCOPED_TRACE(names[semantics]);
        GlobalProblem p = cardinalityProblem(names[semantics], semantics, { 3, 3, 2, 3 }, { 0, 1, 2, 3 },
            { { 5, 5, 0 }, { 100, 0, 100 }, { 0, 3 }, { 4, 4, 0 } });
        ASSERT_GT(p.optimum, 0);
        writeFile(dir + "/g.wcsp", p.text);
        expectDumpsReadBack(program, dir, "g.wcsp", p, names[semantics]);
        string dumped = readFile(dir + "/problem.wcsp");
        EXPECT_EQ(dumped.find("sgcc"), string::npos) << dumped;
        EXPECT_NE(dumped.find("\n3 0 1 2 100 "), string::npos) << dumped;
    }
}

// The pairwise tables of decbi under VAC, at every level and without
// preprocessing, keep the enumeration's optimum.
TEST(FlowGlobals, PairwiseDecompositionUnderVACAtEveryLevel)
{
    string dir = makeTempDir();
    const FlowCase decbi = flowCases[2];
    for (unsigned seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        GlobalProblem p = flowProblem(seed * 17 + 3, decbi, false);
        writeFile(dir + "/f.wcsp", p.text);
        for (int level = 0; level <= 4; level++)
            expectOptimum(dir, p, { "-A", "-k", std::to_string(level) }, "decbi");
        expectOptimum(dir, p, { "-A", "-nopre" }, "decbi");
    }
}

// A semantics word outside the table selects var: the optimum is the var
// enumeration's, at every level, without preprocessing and under VAC.
TEST(FlowGlobals, UnknownSemanticsWordsAreVar)
{
    string dir = makeTempDir();
    for (const FlowCase& c : { flowCases[0], flowCases[3] })
        for (unsigned seed = 1, tried = 0; tried < 5; seed++) {
            SCOPED_TRACE(string(c.name) + " seed " + std::to_string(seed));
            GlobalProblem p = flowProblem(seed * 29 + c.kind, c, false);
            p.text = replaced(replaced(p.text, "salldiff var", "salldiff foo"), "sgcc var", "sgcc foo");
            // Some problems hold records of other kinds only.
            if (p.text.find(" foo ") == string::npos)
                continue;
            tried++;
            writeFile(dir + "/f.wcsp", p.text);
            for (int level = 0; level <= 4; level++)
                expectOptimum(dir, p, { "-k", std::to_string(level) }, c.name);
            expectOptimum(dir, p, { "-nopre" }, c.name);
            expectOptimum(dir, p, { "-A" }, c.name);
        }
}

// Two global cost functions on the same variables pass costs back and forth,
// each turn raising the bound by a few units: with a base cost of 10^13 the
// propagation would take about 10^12 turns. Both records cost the base cost
// at best (two 1s break the all-different, fewer leave the cardinality
// short), plus 2 for x0 = 0.
TEST(FlowGlobals, TwoGlobalsOnTheSameVariablesEndWithHugeCosts)
{
    string dir = makeTempDir();
    GlobalProblem p;
    p.text = "h 3 4 3 500000000000000000\n4 4 2\n"
             "3 0 2 1 -1 sgcc var 10000000000000 1\n1 2 3\n"
             "3 2 0 1 -1 salldiff var 10000000000000\n"
             "1 0 0 4\n0 2\n1 11\n2 9\n3 5\n";
    p.optimum = 10000000000002LL;
    writeFile(dir + "/f.wcsp", p.text);
    for (int level = 0; level <= 4; level++)
        expectOptimum(dir, p, { "-k", std::to_string(level) }, "sgcc beside salldiff");
    expectOptimum(dir, p, { "-nopre" }, "sgcc beside salldiff");
    expectOptimum(dir, p, { "-A" }, "sgcc beside salldiff");
}

// Groups of different sizes: the larger group's surplus values each cost
// half the base cost, the total rounded down.
TEST(FlowGlobals, SameGroupsOfDifferentSizesAtEveryLevel)
{
    const SmallCase cases[] = {
        { "one variable against three: all on one value", 1, "4 0 1 2 3 -1 ssame 1 1 3 0 1 2 3", 1 },
        { "odd base, three values apart: rounded down", 4, "3 0 1 2 -1 ssame 7 1 2 0 1 2\n1 0 0 1 1 100\n1 1 0 1 0 100\n1 2 0 1 0 100", 10 },
        { "two against one, one shared value", 4, "3 0 1 2 -1 ssame 5 2 1 0 1 2\n1 0 0 1 1 100\n1 1 0 1 0 100\n1 2 0 1 0 100", 2 },
        { "two against one on different values", 4, "3 0 1 2 -1 ssame 5 2 1 0 1 2\n1 0 0 1 1 100\n1 1 0 1 1 100\n1 2 0 1 0 100", 7 },
    };
    string dir = makeTempDir();
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/s.wcsp", "s 4 2 " + std::to_string(c.records) + " 100\n2 2 2 2\n" + c.body + "\n");
        vector<vector<string>> options = { { "-nopre" } };
        for (int level = 0; level <= 4; level++) options.push_back({ "-k", std::to_string(level) });
        for (const vector<string>& o : options) {
            vector<string> args = { "s.wcsp" };
            args.insert(args.end(), o.begin(), o.end());
            RunResult r = run(program, args, dir);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(reportedOptimum(r.out), c.optimum) << o.back() << "\n" << r.out << r.err;
        }
    }
    // Beside tables and other records, against the enumeration.
    const FlowCase same = flowCases[6];
    ASSERT_EQ(same.kind, SAME);
    int withSame = 0;
    for (unsigned seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        GlobalProblem p = flowProblem(seed * 43 + 5, same, seed > 6, true);
        withSame += p.text.find("ssame") != string::npos;
        writeFile(dir + "/f.wcsp", p.text);
        for (int level = 0; level <= 4; level++)
            expectOptimum(dir, p, { "-k", std::to_string(level) }, "ssame");
        expectOptimum(dir, p, { "-nopre" }, "ssame");
        expectDumpsReadBack(program, dir, "f.wcsp", p, "ssame seed " + std::to_string(seed));
        if (seed <= 3)
            for (int level = 0; level <= 4; level++)
                expectPropagationSoundAndRestored(p, level, seed, true, "ssame level " + std::to_string(level));
    }
    EXPECT_GT(withSame, 4);
    cvninit();
}

} // namespace

// A host may propagate first below the root: a network built there goes
// with that level, and the root's propagation builds its own.
TEST(FlowGlobals, NetworksFirstBuiltBelowTheRootGoWithTheirLevel)
{
    for (const FlowCase& c : flowCases)
        for (int level = 0; level <= 4; level++)
            for (unsigned seed = 1; seed <= 3; seed++) {
                GlobalProblem p = flowProblem(seed * 211 + c.kind * 17 + c.semantics, c, seed == 3);
                string what = string(c.name) + " level " + std::to_string(level) + " seed " + std::to_string(seed);
                // A bounded value outside every domain has no vertex: the
                // network's minima leave out its shortage.
                expectPropagationSoundAndRestored(p, level, seed * 7, c.kind != GCC, what, true);
            }
    cvninit();
}

// The regular's edges built again from the domains its network was built
// from, with the moved costs of now: the live network's usable edges with
// their weights, plus those of the values removed since; building them
// leaves the live network's value edges alone unless asked to record.
TEST(FlowGlobals, RegularBasicNetworkIsTheLiveOneWithTheRemovedValuesBack)
{
    for (const char* semantics : { "var", "edit" }) {
        cvninit();
        Corvane::verbose = -1;
        Store store(16);
        std::unique_ptr<WCSP> w(static_cast<WCSP*>(WeightedCSP::makeWeightedCSP(&store, 1000, nullptr)));
        std::vector<int> scope;
        for (int i = 0; i < 4; i++) {
            scope.push_back(w->makeEnumeratedVariable("x" + std::to_string(i), 0, 2));
            std::vector<Cost> costs = { Cost(i % 2), 0, Cost(2 - i % 3) };
            w->postUnary(scope.back(), costs);
        }
        int index = w->postWRegular(scope.data(), 4, semantics, "flow", 2, 2, { WeightedObj<int>(0, 0) }, { WeightedObj<int>(1, 0) },
            { DFATransition(0, 1, 1, 0), DFATransition(1, 0, 0, 0), DFATransition(1, 1, 2, 0) });
        w->sortConstraints();
        w->propagate();
        RegularFlowConstraint* r = static_cast<RegularFlowConstraint*>(w->getCtr(index));
        ASSERT_TRUE(r->connected()) << semantics;
        // One removal at the root, which the network has taken in.
        int removedAt = -1;
        Value removed = 0;
        for (int i = 0; removedAt < 0 && i < 4; i++)
            if (w->getDomainSize(scope[i]) > 1) {
                removedAt = i;
                removed = w->getSup(scope[i]);
            }
        ASSERT_GE(removedAt, 0) << semantics;
        w->remove(scope[removedAt], removed);
        w->propagate();
        ASSERT_TRUE(r->connected()) << semantics;
        const Graph& live = *r->getGraph();
        auto projections = [&] {
            std::vector<std::map<int, Cost>> all(4);
            for (int i = 0; i < 4; i++)
                if (w->unassigned(scope[i]))
                    static_cast<GlobalConstraint*>(r)->findProjection(i, all[i]);
            return all;
        };
        std::vector<std::map<int, Cost>> before = projections();
        typedef std::tuple<int, int, int, Cost> Edge; // from, to, tag, weight
        auto usable = [](const Graph& g) {
            std::multiset<Edge> edges;
            for (int u = 0; u < g.size(); u++)
                for (int k = 0; k < g.edgeCount(u); k++)
                    if (g.edge(u, k).capacity > 0)
                        edges.insert(Edge(u, g.edge(u, k).target, g.edge(u, k).tag, g.edge(u, k).weight));
            return edges;
        };
        Graph basic(live.size(), 4, &store);
        r->buildGraphBasic(basic, false);
        std::multiset<Edge> liveEdges = usable(live), basicEdges = usable(basic), extra;
        std::set_difference(basicEdges.begin(), basicEdges.end(), liveEdges.begin(), liveEdges.end(), std::inserter(extra, extra.end()));
        EXPECT_TRUE(std::includes(basicEdges.begin(), basicEdges.end(), liveEdges.begin(), liveEdges.end())) << semantics;
        EXPECT_FALSE(extra.empty()) << semantics;
        for (const Edge& e : extra) {
            // States per layer: 2, vertex 0 the source.
            EXPECT_EQ(std::get<2>(e), removed) << semantics;
            EXPECT_EQ((std::get<0>(e) - 1) / 2, removedAt) << semantics;
        }
        EXPECT_EQ(projections(), before) << semantics;
        Graph recorded(live.size(), 4, &store);
        r->buildGraphBasic(recorded, true);
        EXPECT_EQ(usable(recorded), basicEdges) << semantics;
    }
    cvninit();
}
