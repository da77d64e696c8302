// The propagated global cost functions of the dynamic-programming family and
// their base: keyword dispatch, reading, propagation against brute force.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "globals/cvndpglobalconstr.h"
#include "search/cvnsolverinterface.h"
#include "tests/cvnrunhelpers.h"
#include "tests/cvntablenetwork.h"
#include "tests/global_fixture.h"
#include "tests/global_propagation.h"

namespace {

// Tests that need exit status or the two output streams start this executable as a separate
// process, while the in-process ones link the solver and touch its global settings directly.
const std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";

// One stop: the offending keyword, the expected last line and the stream it belongs on. The test
// also requires that the other stream does not contain it.
struct KeywordStop {
    const char* keyword;
    const char* line; // the one line of the stop
    bool onStdout;
};

// The keyword is compared exactly; a built one stops at its own record.
TEST(GlobalKeywords, UnknownAndUnbuiltKeywordsStopWithOneLine)
{
    // The first two differ from the accepted "MST" and "max" by letter case alone, so a
    // case-insensitive lookup would fail here. "sgcc" is recognised, and its reader then runs out
    // of input after "var 1", so its message comes from the record reader and goes to the error
    // stream.
    const KeywordStop cases[] = {
        { "mst", "mst undefined", true },
        { "Max", "Max undefined", true },
        { "sgcc", "Error: unexpected end of file reading the number of value bounds in cost function 0", false },
    };
    std::string dir = cvntest::makeTempDir();
    for (const KeywordStop& c : cases) {
        SCOPED_TRACE(c.keyword);
        cvntest::writeFile(dir + "/k.wcsp", std::string("k 3 2 1 10\n2 2 2\n3 0 1 2 -1 ") + c.keyword + " var 1\n");
        cvntest::RunResult r = cvntest::run(program, { "k.wcsp" }, dir);
        EXPECT_EQ(r.status, 1);
        const std::string& stream = c.onStdout ? r.out : r.err;
        std::vector<std::string> lines = cvntest::lines(stream);
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared, so whatever the program prints before stopping does not
        // matter.
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_EQ((c.onStdout ? r.err : r.out).find(c.line), std::string::npos);
    }
}


// ---------------------------------------------------------------------------
// The records, each with its cost written from its meaning

using cvntest::GlobalRecord;

// Both ends are included and lo must not exceed hi. Each call advances the shared generator, so
// adding, removing or reordering calls in a record maker changes every later draw and thus the
// problems that the fixed seeds stand for.
long long pickIn(std::mt19937& rng, long long lo, long long hi)
{
    return std::uniform_int_distribution<long long>(lo, hi)(rng);
}

// Gives the cost of `count` violations, limited by ub. The limit is tested by division before
// multiplying, so a large base cannot overflow the product; count 0 returns first because it would
// divide by zero. With count 3, base 9 and ub 1000, 9 is compared with 333 and the result is 27.
long long scaled(long long count, long long base, long long ub)
{
    if (count == 0)
        return 0;
    return (base >= ub / count) ? ub : count * base;
}

// "sregulardp": base cost times the fewest positions to change into a word
// that the automaton (possibly non-deterministic) accepts.
GlobalRecord regularRecord(std::mt19937& rng, const std::vector<int>& dom, long long base, long long ub)
{
    int n = static_cast<int>(dom.size());
    // Needs at least three variables in dom, as a range whose upper end is below 3 would be
    // invalid. The cap of 4 keeps the words short.
    int arity = static_cast<int>(pickIn(rng, 3, std::min(n, 4)));
    GlobalRecord r;
    r.scope = cvntest::randomScope(rng, n, arity);
    int states = static_cast<int>(pickIn(rng, 1, 3));
    std::vector<int> initial = { static_cast<int>(pickIn(rng, 0, states - 1)) };
    std::vector<int> accepting;
    // A state is accepting on an even draw. If none was chosen by the last state, that one gets a
    // further chance of three in four, so an automaton without accepting states stays possible but
    // rare; its cost is then ub for every word.
    for (int q = 0; q < states; q++)
        if (pickIn(rng, 0, 1) || (q == states - 1 && accepting.empty() && pickIn(rng, 0, 3)))
            accepting.push_back(q);
    std::vector<std::array<int, 3>> transitions;
    int count = static_cast<int>(pickIn(rng, 1, 6));
    // States and symbols are drawn independently, so repeated transitions and several targets for
    // one state and symbol can occur. The oracle below handles both by taking minima.
    for (int t = 0; t < count; t++)
        transitions.push_back({ static_cast<int>(pickIn(rng, 0, states - 1)), static_cast<int>(pickIn(rng, 0, 4)),
            static_cast<int>(pickIn(rng, 0, states - 1)) });
    std::ostringstream text;
    // "var" and "edit" are drawn at random but the oracle does not look at the choice, so both
    // words must give the same cost. The literal 1 is the number of initial states, followed by
    // that state.
    text << "sregulardp " << (pickIn(rng, 0, 1) ? "var" : "edit") << " " << base << " " << states << " 1 " << initial[0]
         << " " << accepting.size();
    for (int q : accepting)
        text << " " << q;
    text << " " << transitions.size();
    for (auto& t : transitions)
        text << " " << t[0] << " " << t[1] << " " << t[2];
    r.text = text.str();
    // The closure outlives this function, so it captures its automaton by copy. With one state
    // that is initial and accepting, a single transition on symbol 1 and base 4, the word 0 1 0
    // needs two changes and costs 8.
    r.cost = [=](const std::vector<int>& word) {
        // Least changes to reach each state after each prefix.
        const long long none = -1;
        std::vector<long long> at(states, none);
        at[initial[0]] = 0;
        for (int symbolRead : word) {
            // A fresh row per position makes each symbol use exactly one transition. A mismatching
            // transition may still be taken for one change, so positions are substituted but not
            // inserted or dropped.
            std::vector<long long> next(states, none);
            for (auto& t : transitions)
                if (at[t[0]] != none) {
                    long long c = at[t[0]] + (t[1] == symbolRead ? 0 : 1);
                    if (next[t[2]] == none || c < next[t[2]])
                        next[t[2]] = c;
                }
            at = next;
        }
        long long best = none;
        for (int q : accepting)
            if (at[q] != none && (best == none || at[q] < best))
                best = at[q];
        // No accepting state is reachable in exactly this many steps, whatever is changed, so the
        // word is forbidden and not merely expensive.
        return (best == none) ? ub : scaled(best, base, ub);
    };
    return r;
}

// "samong": base cost times the distance of the count of values in the set
// from [lb, ub].
GlobalRecord amongRecord(std::mt19937& rng, const std::vector<int>& dom, long long base, long long ub)
{
    int n = static_cast<int>(dom.size());
    int arity = static_cast<int>(pickIn(rng, 3, n));
    GlobalRecord r;
    r.scope = cvntest::randomScope(rng, n, arity);
    // The lower bound may reach arity + 1, which no tuple can meet, so cases where every tuple
    // pays are also produced. hi starts from lo, which keeps the interval non-empty.
    long long lo = pickIn(rng, 0, arity + 1), hi = lo + pickIn(rng, 0, 2);
    if (pickIn(rng, 0, 5) == 0)
        hi = 1000000; // far above the arity
    // The set may come out empty. The count is then 0 for every tuple, and the cost depends on lo
    // alone.
    std::set<int> values;
    for (int v = 0; v < 4; v++)
        if (pickIn(rng, 0, 1))
            values.insert(v);
    std::ostringstream text;
    text << (pickIn(rng, 0, 1) ? "samong" : "samongdp") << " var " << base << " " << lo << " " << hi << " " << values.size();
    for (int v : values)
        text << " " << v;
    r.text = text.str();
    r.cost = [=](const std::vector<int>& t) {
        long long c = 0;
        for (int v : t)
            c += values.count(v);
        // At most one of the two differences is positive, and the 0 covers a count inside the
        // interval. With bounds 2 and 3, a count of 4 gives a distance of 1, and a count of 0
        // gives 2.
        return scaled(std::max({ lo - c, c - hi, 0LL }), base, ub);
    };
    return r;
}

// "max": the largest weight among the tuple's pairs, unlisted ones weighing
// the base cost.
GlobalRecord maxRecord(std::mt19937& rng, const std::vector<int>& dom, long long base, long long ub)
{
    int n = static_cast<int>(dom.size());
    int arity = static_cast<int>(pickIn(rng, 3, n));
    GlobalRecord r;
    r.scope = cvntest::randomScope(rng, n, arity);
    // Keyed by variable index, as in the record text, not by position in the scope. The cost
    // function therefore has to translate positions back through the scope.
    std::map<std::pair<int, int>, long long> weights;
    for (int var : r.scope)
        for (int v = 0; v < dom[var]; v++)
            if (pickIn(rng, 0, 3))
                weights[{ var, v }] = (base > 100 && pickIn(rng, 0, 1)) ? base + pickIn(rng, 0, 50) : pickIn(rng, 0, 30);
    std::ostringstream text;
    text << (pickIn(rng, 0, 1) ? "max" : "smaxdp") << " " << base << " " << weights.size();
    for (auto& w : weights)
        text << " " << w.first.first << " " << w.first.second << " " << w.second;
    r.text = text.str();
    std::vector<int> scope = r.scope;
    // A tuple whose pairs weigh 12, unlisted and 3 under base 7 costs max(12, 7, 3) = 12. Starting
    // from 0 is enough because no generated weight is negative.
    r.cost = [=](const std::vector<int>& t) {
        long long largest = 0;
        for (size_t i = 0; i < t.size(); i++) {
            auto found = weights.find({ scope[i], t[i] });
            largest = std::max(largest, found == weights.end() ? base : found->second);
        }
        return std::min(largest, ub);
    };
    return r;
}

// Rules are in the two shapes that cyk() can combine: a symbol giving two symbols, or a symbol
// giving one value. Symbols are numbered from 0 to symbols - 1, and the weight is the last entry
// of each row.
struct Grammar {
    int symbols, start;
    std::vector<std::array<long long, 4>> binary; // A B C w
    std::vector<std::array<long long, 3>> terminal; // A v w
};

// Least derivation weight by CYK; under "var" a binary rule's pre-terminal
// child may be replaced by any other pre-terminal at `base` more, every
// value having a pre-terminal (a fresh one when no rule produces it).
long long cyk(const Grammar& g, const std::vector<int>& word, bool var, long long base, int values, long long ub)
{
    Grammar e = g;
    std::set<int> pre;
    if (var) {
        std::set<long long> produced;
        for (auto& t : g.terminal)
            produced.insert(t[1]);
        // The new symbol numbers raise e.symbols, so this has to happen before the table f is
        // sized by it. The fresh rules weigh 0: a change is paid once, through the replacement
        // below, and not again at the terminal.
        for (int v = 0; v < values; v++)
            if (!produced.count(v))
                e.terminal.push_back({ e.symbols++, v, 0 });
        // Collected after the fresh rules are added, so their symbols count as pre-terminals too
        // and can be chosen as replacements.
        for (auto& t : e.terminal)
            pre.insert(static_cast<int>(t[0]));
    }
    const long long inf = ub;
    int n = static_cast<int>(word.size());
    // Addition that saturates at ub, which stands for "no derivation". Operands below the limit
    // are summed and cut back, so with a limit of 1000, 998 + 5 gives 1000 and stays there through
    // further additions.
    auto add = [inf](long long a, long long b) { return (a >= inf || b >= inf || a + b >= inf) ? inf : a + b; };
    // f[i][j][s] is the least weight with which symbol s derives positions i to j, both included.
    // Cells that no rule reaches keep the limit.
    std::vector<std::vector<std::vector<long long>>> f(n, std::vector<std::vector<long long>>(n, std::vector<long long>(e.symbols, inf)));
    for (int i = 0; i < n; i++)
        for (auto& t : e.terminal)
            if (t[1] == word[i])
                f[i][i][t[0]] = std::min(f[i][i][t[0]], std::min(t[2], inf));
    // Child symbols allowed in place of X, with their extra weight.
    auto stand = [&](int x) {
        std::vector<std::pair<int, long long>> options = { { x, 0 } };
        if (var && pre.count(x))
            for (int y : pre)
                if (y != x)
                    options.push_back({ y, base });
        return options;
    };
    // Spans grow in length because a span is put together from two strictly shorter ones, which
    // must be final by then. The split k ends the left part, so both parts hold at least one
    // position.
    for (int len = 2; len <= n; len++)
        for (int i = 0; i + len <= n; i++) {
            int j = i + len - 1;
            // A replacement changes which child's cell is read and adds base for that child. Both
            // children may be replaced in the same rule, which then pays base twice.
            for (auto& r : e.binary)
                for (auto& b : stand(static_cast<int>(r[1])))
                    for (auto& c : stand(static_cast<int>(r[2])))
                        for (int k = i; k < j; k++) {
                            long long w = add(add(add(r[3], b.second), c.second), add(f[i][k][b.first], f[k + 1][j][c.first]));
                            f[i][j][r[0]] = std::min(f[i][j][r[0]], w);
                        }
        }
    return f[0][n - 1][g.start];
}

GlobalRecord grammarRecord(std::mt19937& rng, const std::vector<int>& dom, long long base, long long ub)
{
    int n = static_cast<int>(dom.size());
    int arity = static_cast<int>(pickIn(rng, 3, std::min(n, 4)));
    GlobalRecord r;
    r.scope = cvntest::randomScope(rng, n, arity);
    Grammar g;
    g.symbols = static_cast<int>(pickIn(rng, 2, 3));
    g.start = 0;
    // Despite the name this is a domain size, so cyk() gives a pre-terminal to the values 0 to
    // maxValue - 1, enough for every variable in the scope.
    int maxValue = 0;
    for (int var : r.scope)
        maxValue = std::max(maxValue, dom[var]);
    // Collected apart from the record because the number of rules has to be written before the
    // rules themselves.
    std::ostringstream rules;
    int count = 0;
    for (int k = static_cast<int>(pickIn(rng, 1, 3)); k > 0; k--) {
        // A weight of 0 selects the rule kind that carries no weight field, 0 here and 1 for
        // binary rules; other weights use kinds 2 and 3 with the weight appended. Value 3 may lie
        // outside the domains, which makes a rule that no word can use.
        long long A = pickIn(rng, 0, g.symbols - 1), v = pickIn(rng, 0, 3), w = pickIn(rng, 0, 1) ? pickIn(rng, 0, 5) : 0;
        g.terminal.push_back({ A, v, w });
        rules << " " << (w ? 2 : 0) << " " << A << " " << v << (w ? " " + std::to_string(w) : "");
        count++;
    }
    for (int k = static_cast<int>(pickIn(rng, 1, 4)); k > 0; k--) {
        long long A = pickIn(rng, 0, g.symbols - 1), B = pickIn(rng, 0, g.symbols - 1), C = pickIn(rng, 0, g.symbols - 1);
        long long w = pickIn(rng, 0, 1) ? pickIn(rng, 0, 5) : 0;
        g.binary.push_back({ A, B, C, w });
        rules << " " << (w ? 3 : 1) << " " << A << " " << B << " " << C << (w ? " " + std::to_string(w) : "");
        count++;
    }
    // "var" is drawn two times in three. The choice goes into the closure as well as the text,
    // because here the two words price a tuple differently.
    bool var = pickIn(rng, 0, 2) != 0;
    std::ostringstream text;
    text << (pickIn(rng, 0, 1) ? "sgrammar" : "sgrammardp") << " " << (var ? "var" : "weight") << " " << base << " "
         << g.symbols << " 0 " << g.start << " " << count << rules.str();
    r.text = text.str();
    r.cost = [=](const std::vector<int>& t) { return cyk(g, t, var, base, maxValue, ub); };
    return r;
}

// "MST": values name scope positions; allowed exactly when the parent
// links form one tree over all positions.
GlobalRecord treeRecord(std::mt19937& rng, const std::vector<int>& dom, long long, long long ub)
{
    int n = static_cast<int>(dom.size());
    std::vector<int> fitting;
    GlobalRecord r;
    // A value is a position, so a variable fits only if its domain is no larger than the arity.
    // The search goes from the widest scope down to three positions and leaves the scope empty if
    // nothing fits; with at least three variables of at most three values, the first round already
    // succeeds.
    for (int arity = n; arity >= 3 && r.scope.empty(); arity--) {
        std::vector<int> scope = cvntest::randomScope(rng, n, n);
        std::vector<int> chosen;
        for (int var : scope)
            if (dom[var] <= arity && static_cast<int>(chosen.size()) < arity)
                chosen.push_back(var);
        if (static_cast<int>(chosen.size()) == arity)
            r.scope = chosen;
    }
    r.text = pickIn(rng, 0, 1) ? "MST" : "smstdp";
    r.cost = [=](const std::vector<int>& t) {
        int a = static_cast<int>(t.size()), roots = 0;
        // A position whose value is itself is a root. None means there is a cycle, and more than
        // one means separate trees.
        for (int i = 0; i < a; i++)
            roots += (t[i] == i);
        if (roots != 1)
            return ub;
        // Every position must reach the root by its parent links.
        for (int i = 0; i < a; i++) {
            int at = i, steps = 0;
            // The step limit ends walks that are caught in a cycle. For 0 2 1 there is one root,
            // but position 1 goes to 2 and back without end, so the tuple is forbidden; for 0 0 1,
            // position 2 reaches root 0 through 1 and the tuple costs 0.
            while (t[at] != at && steps <= a) {
                at = t[at];
                steps++;
            }
            if (t[at] != at)
                return ub;
        }
        return 0LL;
    };
    return r;
}

// A common signature for the five makers, so that the tests can loop over families. A maker
// returns both the record text for the solver and the cost function that acts as its oracle.
typedef GlobalRecord (*RecordMaker)(std::mt19937&, const std::vector<int>&, long long, long long);

struct Family {
    const char* name;
    RecordMaker make;
};

// The names label failures, and "MST" is also compared as a string to choose domain limits and the
// weaker checks. Renaming that entry without those comparisons would change what is tested.
const Family families[] = {
    { "sregulardp", regularRecord },
    { "samong", amongRecord },
    { "max", maxRecord },
    { "sgrammar", grammarRecord },
    { "MST", treeRecord },
};

// ---------------------------------------------------------------------------
// Solved optima against brute force

cvntest::GlobalProblemShape shapeFor(const Family& family, bool large)
{
    cvntest::GlobalProblemShape shape;
    // Three variables of at most three values let treeRecord() take a scope in which every value
    // names an existing position.
    if (std::string(family.name) == "MST") {
        shape.minVars = 3;
        shape.maxDomain = 3;
    }
    // Costs around 2^41 remain far below the bound of 2^58, and two costs near that bound still
    // add up within 64 bits.
    if (large) {
        shape.ub = 1LL << 58;
        shape.tableCost = 1LL << 41;
    }
    return shape;
}

cvntest::GlobalProblem problemFor(const Family& family, unsigned seed, bool large)
{
    cvntest::GlobalProblemShape shape = shapeFor(family, large);
    // The base comes from a generator of its own, so drawing it takes nothing from the sequence
    // that builds the problem. The large base is 2^40 plus 0 to 9, where a loss in the last digits
    // would show up in the optimum.
    std::mt19937 baseRng(seed * 7 + 1);
    long long base = large ? (1LL << 40) + pickIn(baseRng, 0, 9) : pickIn(baseRng, 1, 9);
    return cvntest::generateGlobalProblem(seed, shape, [&](std::mt19937& rng, const std::vector<int>& dom) {
        return family.make(rng, dom, base, shape.ub);
    });
}

TEST(GlobalRecords, OptimumMatchesBruteForceAtEveryLevel)
{
    std::string dir = cvntest::makeTempDir();
    // The same file is solved under each option set, and all six must agree with the enumeration,
    // so an error confined to one level cannot hide behind the others.
    const std::vector<std::vector<std::string>> runs = { { "-k", "0" }, { "-k", "1" }, { "-k", "2" }, { "-k", "3" }, { "-k", "4" }, { "-nopre" } };
    for (const Family& family : families)
        for (unsigned seed = 1; seed <= 6; seed++) {
            // Seeds 3 and 6 use the large costs, the other four the small ones.
            bool large = seed % 3 == 0;
            cvntest::GlobalProblem p = problemFor(family, seed, large);
            cvntest::writeFile(dir + "/g.wcsp", p.text);
            for (const std::vector<std::string>& options : runs) {
                cvntest::RunResult r;
                long long got = cvntest::solvedOptimum(program, dir, "g.wcsp", options, &r);
                ASSERT_EQ(got, p.optimum) << family.name << " seed " << seed << " " << options.back() << "\n"
                                          << p.text << r.out << r.err;
                // The optimum may come out right even after an inconsistency inside propagation,
                // so these messages are looked for separately in the output.
                EXPECT_EQ(r.out.find("Warning: AC propagation get negative cost"), std::string::npos);
                EXPECT_EQ(r.out.find("projection error"), std::string::npos);
                EXPECT_EQ(r.out.find("EAC error"), std::string::npos);
            }
        }
}

// ---------------------------------------------------------------------------
// In process: bounds, equivalence and exact restoration

using cvntest::ReadNetwork;

TEST(GlobalRecords, PropagationIsSoundAndRestoresExactly)
{
    for (const Family& family : families)
        for (int level = 0; level <= 4; level++)
            for (unsigned seed = 1; seed <= 4; seed++)
                cvntest::expectPropagationSoundAndRestored(problemFor(family, seed, seed == 4), level, seed,
                    std::string(family.name) != "MST",
                    std::string(family.name) + " level " + std::to_string(level) + " seed " + std::to_string(seed));
    // The level and verbosity are process-wide, so the settings are initialised again before
    // another test runs in the same process.
    cvninit();
}

// A host may propagate first below the root; what the tables are built from
// there must serve the root as well.
TEST(GlobalRecords, FirstPropagationBelowTheRootServesTheRoot)
{
    for (const Family& family : families)
        for (int level = 0; level <= 4; level++)
            for (unsigned seed = 5; seed <= 7; seed++)
                cvntest::expectPropagationSoundAndRestored(problemFor(family, seed, seed == 7), level, seed * 7,
                    std::string(family.name) != "MST",
                    std::string(family.name) + " level " + std::to_string(level) + " seed " + std::to_string(seed), true);
    cvninit();
}

// After a new solution lowered the bound, one value removed by a decision:
// every value keeps a tuple of cost 0 in the weighted maximum. At level 2,
// node consistency then removes values of the first position that the last
// one's supports went through, and announces it only where level 2 does not
// look; at level 1 the supports of a value of weight 29 under the bound 29
// are tuples the rule forbids, whose moved costs bring them to 0.
TEST(GlobalRecords, SupportsAfterTheBoundFellAndAValueWentOut)
{
    // A complete problem, the consistency level, the bound as lowered by the new solution, and the
    // decision that removes one value from one variable.
    struct Case {
        const char* text;
        int level;
        Cost ub;
        int var;
        Value removed;
    };
    // The second network lists weight 29 for value 1 of variable 4. Once the bound has fallen to
    // 29, a tuple that uses this pair already reaches it and is forbidden, while the decision
    // removes value 2 of that same variable.
    const Case cases[] = {
        { "globals 4 4 4 1000\n"
          "4 3 2 4\n"
          "2 1 0 0 12  0 0 2  0 1 3  0 2 6  0 3 9  1 0 2  1 1 2  1 2 7  1 3 3  2 0 1000  2 1 5  2 2 11  2 3 8\n"
          "2 1 0 0 12  0 0 1000  0 1 11  0 2 9  0 3 5  1 0 8  1 1 6  1 2 9  1 3 6  2 0 6  2 1 11  2 2 2  2 3 11\n"
          "2 0 2 0 8  0 0 12  0 1 11  1 0 8  1 1 3  2 0 8  2 1 3  3 0 1  3 1 7\n"
          "4 0 2 1 3 -1 max 8 8 0 0 24 0 2 10 0 3 30 1 0 8 2 1 28 3 0 24 3 1 2 3 3 3\n",
            2, 39, 2, 1 },
        { "globals 6 4 6 1000\n"
          "3 4 4 4 4 4\n"
          "6 2 4 5 0 3 1 -1 max 7 17 0 0 9 0 1 18 0 2 27 1 0 1 1 1 24 1 2 24 1 3 21 2 1 9 2 3 20 3 0 6 3 3 25 4 1 29 4 2 0 "
          "4 3 4 5 1 3 5 2 14 5 3 22\n"
          "2 4 1 0 16  0 0 11  0 1 6  0 2 4  0 3 6  1 0 0  1 1 5  1 2 11  1 3 1  2 0 7  2 1 8  2 2 8  2 3 7  3 0 1  3 1 9  3 2 1  3 3 6\n"
          "2 5 0 0 12  0 0 0  0 1 1000  0 2 1000  1 0 1000  1 1 8  1 2 7  2 0 1000  2 1 7  2 2 1000  3 0 10  3 1 1000  3 2 4\n"
          "1 5 0 4  0 2  1 0  2 4  3 12\n"
          "2 3 4 0 16  0 0 0  0 1 6  0 2 6  0 3 4  1 0 10  1 1 1000  1 2 0  1 3 11  2 0 9  2 1 5  2 2 3  2 3 1000  3 0 9  3 1 11  3 2 9  3 3 7\n"
          "1 1 0 4  0 11  1 3  2 0  3 11\n",
            1, 29, 4, 2 },
    };
    for (const Case& c : cases) {
        // The settings are initialised first and the level is set afterwards, before the network
        // is read, so reading and propagation run at the level of the case.
        cvninit();
        Corvane::verbose = -1;
        Corvane::LcLevel = c.level;
        ReadNetwork net(c.text);
        WCSP* w = net.wcsp.get();
        ASSERT_TRUE(net.propagate());
        // The order reproduces a search: propagate at the root, lower the bound, open a level,
        // then decide. The bound falls outside the stored level, and the removal happens inside
        // it.
        w->updateUb(c.ub);
        net.store.store();
        ASSERT_TRUE(net.propagate([&] { w->remove(c.var, c.removed); }));
        GlobalConstraint* g = w->globalCostFunctions.at(0);
        ASSERT_TRUE(g->connected());
        // verify() explains a failure on standard output. Capturing it puts that text in the
        // assertion message, and EXPECT rather than ASSERT lets the restore below still run.
        testing::internal::CaptureStdout();
        bool supported = g->verify();
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(supported) << "level " << c.level << ": " << said;
        net.store.restore();
    }
    cvninit();
}

// ---------------------------------------------------------------------------
// Per class: minCost of every (position, value) and minCostOriginal

DPGlobalConstraint* onlyGlobal(ReadNetwork& net)
{
    DPGlobalConstraint* g = dynamic_cast<DPGlobalConstraint*>(net.wcsp->globalCostFunctions.at(0));
    g->init();
    return g;
}

TEST(GlobalMinima, EveryValueAgainstBruteForce)
{
    for (const Family& family : families)
        for (unsigned seed = 1; seed <= 8; seed++) {
            cvninit();
            Corvane::verbose = -1;
            std::mt19937 rng(seed);
            // The bound is far above what a base of 1 to 9 can reach over at most five positions,
            // so a result of 1000 marks a forbidden tuple and not a large cost.
            const long long ub = 1000;
            std::vector<int> dom(static_cast<size_t>(pickIn(rng, 3, 5)));
            for (int& d : dom)
                d = static_cast<int>(pickIn(rng, 2, std::string(family.name) == "MST" ? 3 : 4));
            GlobalRecord r = family.make(rng, dom, pickIn(rng, 1, 9), ub);
            std::ostringstream text;
            text << "m " << dom.size() << " 4 1 " << ub << "\n";
            for (size_t i = 0; i < dom.size(); i++)
                text << dom[i] << (i + 1 < dom.size() ? " " : "\n");
            text << r.scope.size();
            for (int v : r.scope)
                text << " " << v;
            text << " -1 " << r.text << "\n";
            ReadNetwork net(text.str());
            DPGlobalConstraint* g = onlyGlobal(net);
            bool relaxed = std::string(family.name) == "MST";
            std::string what = std::string(family.name) + " seed " + std::to_string(seed) + ": " + r.text;
            // Brute force over the scope's tuples.
            std::vector<int> sizes;
            for (int v : r.scope)
                sizes.push_back(dom[v]);
            // Starting from ub means that a value with no allowed tuple keeps the bound, which is
            // the expected answer for it.
            long long overall = ub;
            std::vector<std::vector<long long>> perValue(r.scope.size());
            for (size_t i = 0; i < r.scope.size(); i++)
                perValue[i].assign(sizes[i], ub);
            // Enumerates the scope's variables alone, in scope order. One pass feeds both the
            // overall minimum and the minimum of each position and value, each assignment updating
            // one entry per position.
            cvntest::forEachAssignment(sizes, [&](const std::vector<Value>& a) {
                long long c = std::min(r.cost(std::vector<int>(a.begin(), a.end())), ub);
                overall = std::min(overall, c);
                for (size_t i = 0; i < a.size(); i++)
                    perValue[i][a[i]] = std::min(perValue[i][a[i]], c);
            });
            // Clipped because the class may express "impossible" by a cost above the bound. Both
            // sides then read 1000 in that case.
            Cost original = std::min<Cost>(g->minCostOriginal(), ub);
            // For the tree the result may lie below the true minimum but not above it, and it must
            // be exactly 0 when an allowed tuple exists. With a true minimum of 1000, 0 passes as
            // well; with a true minimum of 0, nothing but 0 does.
            if (relaxed)
                EXPECT_TRUE(original <= overall && (overall > 0 || original == 0)) << what;
            else
                EXPECT_EQ(original, overall) << what;
            for (size_t i = 0; i < r.scope.size(); i++)
                for (int v = 0; v < sizes[i]; v++) {
                    Cost got = std::min<Cost>(g->minCost(static_cast<int>(i), v, true).first, ub);
                    if (relaxed)
                        EXPECT_TRUE(got <= perValue[i][v] && (perValue[i][v] > 0 || got == 0)) << what << " at " << i << "," << v;
                    else
                        EXPECT_EQ(got, perValue[i][v]) << what << " at " << i << "," << v;
                }
        }
    cvninit();
}

// One hand-computed minimum. Position and value are either both set, for one value's minimum, or
// both -1, for the minimum over all tuples.
struct MinimumCase {
    const char* record; // on three variables of two values
    int position, value; // -1: minCostOriginal
    long long expected; // at most the bound 1000
    const char* name; // expected getName(), when given
};

TEST(GlobalMinima, DegenerateParametersGiveTheirMinimumAndName)
{
    // For "samong var 2 5 6 1 0", three positions can count at most 3 values against a lower bound
    // of 5, so two are missing at base 2 and the cost is 4. The expected soft among names consist
    // of the bounds, the number of values and the values, without the base cost.
    const MinimumCase cases[] = {
        // No accepting state: nothing is accepted.
        { "sregulardp var 1 1 1 0 0 1 0 0 0", -1, -1, 1000, nullptr },
        // A value that labels no transition costs the base cost.
        { "sregulardp edit 4 1 1 0 1 0 1 0 0 0", 0, 1, 4, nullptr },
        // A lower bound above the arity: the missing counts cost defcost each.
        { "samong var 2 5 6 1 0", -1, -1, 4, nullptr },
        // Upper bound 0: every counted value costs the base cost.
        { "samong var 3 0 0 1 1", 0, 1, 3, nullptr },
        { "samong var 1 0 0 0", -1, -1, 0, "samong_0_0_0" },
        { "samong var 1 1 2 3 0 2 5", -1, -1, 0, "samong_1_2_3_0_2_5" },
        // No listed weight: every pair weighs the base cost.
        { "max 7 0", -1, -1, 7, "max" },
        { "max 7 0", 2, 1, 7, nullptr },
        // "weight": a value no terminal rule produces is unsupported.
        { "sgrammar weight 1 2 0 0 3 0 1 0 1 0 1 1 1 0 0 1", 1, 1, 1000, "sgrammar" },
        // "var": changing that value costs the base cost.
        { "sgrammar var 6 2 0 0 3 0 1 0 1 0 1 1 1 0 0 1", 1, 1, 6, nullptr },
        { "sgrammar var 6 2 0 0 3 0 1 0 1 0 1 1 1 0 0 1", 1, 0, 0, nullptr },
        { "MST", -1, -1, 0, "MST" },
    };
    for (const MinimumCase& c : cases) {
        SCOPED_TRACE(c.record);
        cvninit();
        Corvane::verbose = -1;
        ReadNetwork net(std::string("e 3 2 1 1000\n2 2 2\n3 0 1 2 -1 ") + c.record + "\n");
        DPGlobalConstraint* g = onlyGlobal(net);
        Cost got = (c.position < 0) ? g->minCostOriginal() : g->minCost(c.position, c.value, true).first;
        EXPECT_EQ(std::min<Cost>(got, 1000), c.expected);
        if (c.name) {
            EXPECT_EQ(g->getName(), c.name);
        }
    }
    cvninit();
}

// ---------------------------------------------------------------------------
// Bad records: one line, its stream, status 1

struct BadRecord {
    const char* domains; // of the three variables
    const char* record; // after "3 0 1 2 -1 "
    const char* line;
    bool onStdout;
};

TEST(GlobalRecords, BadRecordsStopWithOneLine)
{
    // Every entry is wrong in one way. Lower bound 2 exceeds upper bound 1; max names variable 9
    // outside the scope; the grammar has a rule of kind 7; six values cannot name three positions.
    // The "too large" entries are well formed, so they stop on size alone.
    const BadRecord cases[] = {
        { "2 2 2", "samong edit 1 0 1 1 0", "Error in reading samong()", true },
        { "2 2 2", "samong var 1 2 1 1 0", "Error in samong()", true },
        { "2 2 2", "max 1 1 9 0 3", "Error in reading max", true },
        { "2 2 2", "sgrammar var 1 2 0 0 1 7 0 0", "Error occur in reading grammar()", false },
        { "2 2 6", "MST", "Error invalid MST()", false },
        { "2 2 2", "samong var 1", "Error: unexpected end of file reading the lower bound in cost function 0", false },
        { "2 2 2", "sregulardp var x", "Error: 'x' is not an integer (base cost) in cost function 0", false },
        { "2 2 2", "sregulardp var 1 -2", "Error: number of states -2 out of range in cost function 0", false },
        { "2 2 2", "sregulardp var 1 2 1 5 0 0", "Error: initial state 5 outside 0..1 in cost function 0", false },
        { "2 2 2", "sregulardp var 1 2 1 0 1 0 1 0 0 2", "Error: state 2 outside 0..1 in cost function 0", false },
        { "2 2 2", "sgrammar var 1 2 0 3 0", "Error: start symbol 3 outside 0..1 in cost function 0", false },
        { "2 2 2", "sgrammar var 1 2 0 0 1 3 0 0 2 1", "Error: symbol 2 outside 0..1 in cost function 0", false },
        { "2 2 2", "sregulardp var 1 100000000 0 0 0", "Error: automaton tables too large in cost function 0", false },
        { "2 2 2", "samong var 1 20000000 20000000 0", "Error: soft among tables too large in cost function 0", false },
        { "2 2 2", "sgrammar var 1 10000000 0 0 0", "Error: grammar tables too large in cost function 0", false },
        { "2 2 2", "max 1 1 0 0 -5", "Error: weight -5 out of range in cost function 0", false },
        { "2 2 2", "samong var -1 0 0 0", "Error: base cost -1 out of range in cost function 0", false },
        { "2 2 2", "samong var 1 -1 0 0", "Error: lower bound -1 out of range in cost function 0", false },
        { "2 2 2", "samong var 1 0 1 -3", "Error: number of values -3 out of range in cost function 0", false },
    };
    std::string dir = cvntest::makeTempDir();
    for (const BadRecord& c : cases) {
        SCOPED_TRACE(c.record);
        // The header allows domains of up to 6 values, so the tree case with a domain of 6 is
        // refused by its own record and not by the header.
        cvntest::writeFile(dir + "/b.wcsp", std::string("b 3 6 1 10\n") + c.domains + "\n3 0 1 2 -1 " + c.record + "\n");
        cvntest::RunResult r = cvntest::run(program, { "b.wcsp" }, dir);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> lines = cvntest::lines(c.onStdout ? r.out : r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        // Guards against a run that reports the bad record and still goes on to solve the rest.
        EXPECT_EQ(r.out.find("Optimum"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Dumps, warnings and the verbose count

const char* const amongAndTables = "d 4 3 3 100\n"
                                   "3 3 2 2\n"
                                   "4 0 1 2 3 -1 samong var 5 2 3 2 0 1\n"
                                   "2 0 1 0 2\n0 0 4\n1 1 3\n"
                                   "1 3 0 1\n1 2\n";

TEST(GlobalRecords, DumpsReadBackToTheSameOptimum)
{
    std::string dir = cvntest::makeTempDir();
    for (const Family& family : families)
        for (unsigned seed = 11; seed <= 14; seed++) {
            // Small costs only, with seeds that the other tests in this group do not use.
            cvntest::GlobalProblem p = problemFor(family, seed, false);
            cvntest::writeFile(dir + "/g.wcsp", p.text);
            cvntest::expectDumpsReadBack(program, dir, "g.wcsp", p, std::string(family.name) + " " + std::to_string(seed));
        }
}

// Costs moved out of a global over 25 variables: its table would hold 2^25
// tuples, so the dump stops instead of writing another problem.
TEST(GlobalRecords, DumpOfAHugeTableStops)
{
    std::string dir = cvntest::makeTempDir();
    std::ostringstream text;
    // 2^25 is 33554432 tuples, twice the limit of 16777216 named in the expected message. The
    // header counts n + 1 functions: the global and one unary per variable.
    const int n = 25;
    text << "big " << n << " 2 " << n + 1 << " 1000\n";
    for (int i = 0; i < n; i++)
        text << "2" << (i + 1 < n ? " " : "\n");
    text << n;
    for (int i = 0; i < n; i++)
        text << " " << i;
    // Exactly 13 of the 25 variables should take value 1, and each of them pays a unary cost of 1,
    // so the optimum is 13 when the global is satisfied. Breaking the count by one costs 1 as well
    // and saves at most that.
    text << " -1 samong var 1 13 13 1 1\n";
    for (int i = 0; i < n; i++)
        text << "1 " << i << " 0 1\n1 1\n";
    cvntest::writeFile(dir + "/big.wcsp", text.str());
    cvntest::RunResult r = cvntest::run(program, { "big.wcsp", "-z=2" }, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot dump samong_13_13_1_1 as a table of more than 16777216 tuples\n");
    // The same file without the dump option is still solved, so the limit concerns writing the
    // table and not the size of the scope.
    cvntest::RunResult solved = cvntest::run(program, { "big.wcsp" }, dir);
    EXPECT_EQ(cvntest::reportedOptimum(solved.out), 13);
}

TEST(GlobalRecords, WarningsAndVerboseCount)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/d.wcsp", amongAndTables);
    struct Case {
        std::vector<std::string> options;
        const char* line;
    };
    // The options are accepted with a warning at most: the run must still end with status 0 and
    // the optimum 0. The expected line may stand anywhere in the output, but as a whole line.
    const Case cases[] = {
        { { "-v=2" }, "Number of global constraints = 0" },
        { { "-B", "1" }, "Warning! Cannot use BTD-like search methods with global cost functions." },
        { { "-p=3" }, "Warning! Cannot use generic variable elimination with global cost functions." },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = { "d.wcsp" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> lines = cvntest::lines(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line << "\n" << r.out;
        EXPECT_EQ(cvntest::reportedOptimum(r.out), 0) << r.out;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// A host builds a grammar through its builder interface

namespace {

// The sign of `right` tells the two kinds of rule apart. In a terminal rule `left` holds a value
// and not a symbol, so it must be tested before `left` is used as an index.
struct Production {
    int from, left, right; // right -1: terminal rule from -> left
    Cost weight;
};

// Least derivation weight of the word from the start symbol 0 (CYK),
// FORBIDDEN_WORD when none.
const Cost FORBIDDEN_WORD = -1;
// A second oracle, without replacements and with start symbol 0. The sentinel -1 cannot be
// mistaken for a weight because the rules here weigh 0 or more.
Cost derivation(const std::vector<int>& word, int symbols, const std::vector<Production>& rules)
{
    const Cost none = 1LL << 50;
    int n = static_cast<int>(word.size());
    std::vector<std::vector<std::vector<Cost>>> best(n, std::vector<std::vector<Cost>>(n, std::vector<Cost>(symbols, none)));
    for (int i = 0; i < n; i++)
        for (const Production& r : rules)
            if (r.right < 0 && r.left == word[i])
                best[i][i][r.from] = std::min(best[i][i][r.from], r.weight);
    for (int length = 2; length <= n; length++)
        for (int i = 0; i + length - 1 < n; i++) {
            int j = i + length - 1;
            for (const Production& r : rules)
                for (int k = i; r.right >= 0 && k < j; k++)
                    if (best[i][k][r.left] < none && best[k + 1][j][r.right] < none)
                        best[i][j][r.from] = std::min(best[i][j][r.from], r.weight + best[i][k][r.left] + best[k + 1][j][r.right]);
        }
    return best[0][n - 1][0] < none ? best[0][n - 1][0] : FORBIDDEN_WORD;
}

} // namespace

// The posting gives the rules of weight 0, the host adds weighted ones
// through the grammar's builder interface before the first propagation;
// the optimum is the enumeration's with unary costs beside the grammar.
TEST(GrammarBuilder, RulesAddedThroughTheInterfaceAreSolved)
{
    // S -> A C, C -> A B; A and B produce 0 and 1 at different weights.
    const std::vector<Production> posted = { { 0, 1, 3, 0 }, { 3, 1, 2, 0 } };
    // Symbols 1, 2 and 3 are A, B and C. The last rule repeats the posted C -> A B at weight 2, so
    // the solver must keep the cheaper one at 0. Values 0 and 1 cost 3 and 1 under A, and 0 and 5
    // under B.
    const std::vector<Production> added = { { 1, 0, -1, 3 }, { 1, 1, -1, 1 }, { 2, 0, -1, 0 }, { 2, 1, -1, 5 }, { 3, 1, 2, 2 } };
    const std::vector<std::vector<Cost>> unary = { { 0, 4 }, { 2, 0 }, { 0, 1 } };
    for (const char* semantics : { "weight", "var" }) {
        cvninit();
        Corvane::verbose = -1;
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, 1000));
        WCSP* wcsp = static_cast<WCSP*>(solver->getWCSP());
        std::vector<int> scope;
        for (int i = 0; i < 3; i++) {
            scope.push_back(wcsp->makeEnumeratedVariable("x" + std::to_string(i), 0, 1));
            std::vector<Cost> costs = unary[i];
            wcsp->postUnary(scope.back(), costs);
        }
        int pair[][2] = { { 1, 3 }, { 1, 2 } };
        // Only the two binary rules are posted here, and without the terminal rules added below no
        // word could be derived. The 4 and 0 match the symbol count and start symbol used by
        // derivation().
        int index = wcsp->postWGrammarCNF(scope.data(), 3, semantics, "dp", 10, 4, 0,
            { CFGProductionRule { 0, 2, pair[0] }, CFGProductionRule { 3, 2, pair[1] } });
        // A reference into the posted constraint, so the additions reach the very grammar that
        // will be propagated. They must come before solve(), since the first propagation works
        // from the rules present by then.
        WeightedCNFCFG& builder = static_cast<GrammarConstraint*>(wcsp->getCtr(index))->grammar;
        for (const Production& r : added)
            if (r.right < 0)
                builder.addProduction(r.from, r.left, r.weight);
            else
                builder.addProduction(r.from, r.left, r.right, r.weight);
        wcsp->sortConstraints();
        std::vector<Production> rules = posted;
        rules.insert(rules.end(), added.begin(), added.end());
        Cost optimum = -1;
        std::vector<int> word(3, 0);
        // The bits of `code` spell the word with the first variable highest, so code 2 is the word
        // 0 1 0. Its unary costs are 0 and its derivation is 3 + 1 + 0, which gives the optimum 4.
        for (int code = 0; code < 8; code++) {
            Cost c = 0;
            for (int i = 0; i < 3; i++) {
                word[i] = (code >> (2 - i)) & 1;
                c += unary[i][word[i]];
            }
            Cost d = derivation(word, 4, rules);
            if (d != FORBIDDEN_WORD && (optimum < 0 || c + d < optimum))
                optimum = c + d;
        }
        ASSERT_TRUE(solver->solve()) << semantics;
        std::vector<Value> solution;
        // Every word here is derivable, so both semantics price it alike.
        EXPECT_EQ(solver->getSolution(solution), optimum) << semantics;
        // A fixed number beside the comparison, so that a mistake shared by the enumeration and
        // the solver would still show.
        EXPECT_EQ(optimum, 4);
    }
    cvninit();
}
