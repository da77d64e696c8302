// The program on Max-SAT (CNF, weighted CNF) and quadratic pseudo-Boolean
// files: small generated problems against the optimum found by enumerating
// every assignment, and the lines the readers print on good and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cvnrunhelpers.h"

using namespace cvntest;
using std::string;
using std::vector;

namespace {

const string program = string(CORVANE_BINARY_DIR) + "/Corvane";
// Cost bound that optimum() uses for a weighted file without a top. The same number stands in the
// warning expected in LinesOnGoodInput, so the two must change together.
const long long LARGEST_COST = 512409557603043100LL;

string scratchDir()
{
    // Created on the first call and shared by every later one, so a file name used again
    // overwrites the earlier file and a solution has to be read right after the run that wrote it.
    static const string dir = makeTempDir();
    return dir;
}

// Writes the text under the given name and runs the program on it. The extension of the name
// matters to callers, who pick it to match the format. The arguments are taken by value, so
// putting the path in front of them leaves the caller's list alone.
RunResult runOn(const string& name, const string& text, vector<string> args = {})
{
    string path = scratchDir() + "/" + name;
    writeFile(path, text);
    args.insert(args.begin(), path);
    return run(program, args, scratchDir());
}

// The solution the program wrote with -w=sol.
vector<int> writtenSolution()
{
    std::istringstream in(readFile(scratchDir() + "/sol"));
    vector<int> values;
    // Stops at the first token that is not an integer, so callers must check the size before
    // indexing.
    for (int v; in >> v;)
        values.push_back(v);
    return values;
}

// The exact count the program printed, 0 when reading proved that there is
// no solution, -1 without either.
long long countLine(const string& out)
{
    // Tested before the count line, since a problem refuted while it is read is a valid count of 0
    // and must not fall through to -1.
    if (out.find("No solution found by initial propagation!") != string::npos)
        return 0;
    const string prefix = "Number of solutions    : =  ";
    for (const string& line : lines(out))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

// ---------------------------------------------------------------------------
// Max-SAT against enumeration

struct Clause {
    long long weight;
    vector<int> literals;
};

// One problem that can both write itself as a file and solve itself by enumeration, so the
// expected value comes from the same data the program reads. Bit v - 1 of an assignment holds
// variable v, which keeps n below 32, and the loops double in length with each variable. The top
// counts for PARTIAL only.
struct MaxSat {
    enum Kind { CNF, WEIGHTED, PARTIAL } kind;
    int n;
    long long top = 0;
    vector<Clause> clauses;

    string text() const
    {
        std::ostringstream os;
        os << "c generated\n";
        if (kind == CNF)
            os << "p cnf " << n << " " << clauses.size() << "\n";
        else
            os << "p wcnf " << n << " " << clauses.size() << (kind == PARTIAL ? " " + std::to_string(top) : "") << "\n";
        for (const Clause& c : clauses) {
            // A comment line goes before each clause, so every generated file also checks that the
            // reader skips comments between clauses and not just ahead of the header.
            os << "c a comment where a clause may begin\n";
            if (kind != CNF)
                os << c.weight << " ";
            for (int l : c.literals)
                os << l << " ";
            os << "0\n";
        }
        return os.str();
    }

    // A literal is true when the variable's bit agrees with its sign: for -2 under assignment 01,
    // bit 1 is 0 and the sign is negative, so the clause holds. An empty clause has no literal to
    // save it and is falsified by every assignment, which makes its weight a constant cost.
    bool falsified(const Clause& c, unsigned assignment) const
    {
        for (int l : c.literals) {
            bool value = (assignment >> (std::abs(l) - 1)) & 1;
            if (value == (l > 0))
                return false;
        }
        return true;
    }

    // Least cost of an assignment satisfying the hard clauses and costing
    // less than the bound, the weights scaled by the multiplier; -1 when
    // there is none.
    long long optimum(double multiplier) const
    {
        // The bound is exclusive. For CNF it is one more than the number of clauses, so with
        // multiplier 1 even falsifying all of them stays below it and an optimum exists: three
        // clauses give bound 4 and a cost of at most 3.
        long long bound = (kind == CNF) ? (long long)((clauses.size() + 1) * multiplier)
                                        : (kind == PARTIAL ? (long long)(top * multiplier) : LARGEST_COST);
        long long best = -1;
        for (unsigned x = 0; x < (1u << n); x++) {
            long long cost = 0;
            bool feasible = true;
            for (const Clause& c : clauses) {
                if (!falsified(c, x))
                    continue;
                // Hardness is judged on the unscaled weight and top. The cost added below for such
                // a clause does no harm, because an infeasible assignment is never compared.
                if (kind == PARTIAL && c.weight >= top)
                    feasible = false;
                // Truncation happens clause by clause, not on the sum: with multiplier 2.5 two
                // falsified clauses of weight 3 cost 7 + 7 = 14, not 15.
                cost += (long long)(c.weight * multiplier);
            }
            // A negative best means nothing has been accepted yet. Zero cannot serve as that mark,
            // as it is a legitimate optimum.
            if (feasible && cost < bound && (best < 0 || cost < best))
                best = cost;
        }
        return best;
    }

    // Counts the assignments that falsify no clause, ignoring weights. A single empty clause
    // brings the count to 0.
    long long models() const
    {
        long long count = 0;
        for (unsigned x = 0; x < (1u << n); x++) {
            bool all = true;
            for (const Clause& c : clauses)
                all = all && !falsified(c, x);
            count += all;
        }
        return count;
    }
};

// Clauses of 0 to 5 literals with repeated literals, tautologies, unit and
// empty clauses; even weights keep costs apart by more than a multiplier.
MaxSat randomMaxSat(unsigned seed, MaxSat::Kind kind)
{
    // The problem depends on the seed and on the order of the draws, so adding or moving a pick
    // changes every later value. The tests survive that, since they compute what they expect from
    // the problem itself.
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MaxSat p;
    p.kind = kind;
    p.n = pick(1, 7);
    int m = pick(1, 14);
    long long soft = 0;
    for (int k = 0; k < m; k++) {
        Clause c;
        // About one clause in ten is empty; the rest draw 1 to 5 literals.
        int length = (pick(0, 9) == 0) ? 0 : pick(1, 5);
        for (int i = 0; i < length; i++) {
            // Variables are drawn independently, so one clause can hold both signs of a variable
            // and become a tautology.
            int var = pick(1, p.n);
            c.literals.push_back(pick(0, 1) ? var : -var);
            // Each drawn literal may be written twice, so a clause of 5 draws can reach 10
            // literals in the file.
            if (pick(0, 5) == 0)
                c.literals.push_back(c.literals.back());
        }
        // A CNF clause is never left empty; it gets one positive literal instead.
        if (kind == MaxSat::CNF && c.literals.empty())
            c.literals.push_back(pick(1, p.n));
        // Weights are even numbers from 0 to 18, so a clause that costs nothing can occur too.
        c.weight = (kind == MaxSat::CNF) ? 1 : 2 * pick(0, 9);
        soft += c.weight;
        p.clauses.push_back(c);
    }
    if (kind == MaxSat::PARTIAL) {
        // The top exceeds the sum of all the weights drawn, so soft clauses alone never reach the
        // bound and only a falsified hard clause rules an assignment out. Weights 4 and 6 give top
        // 12, and hard clauses then weigh 12, 14, 16 or 18.
        p.top = soft + 2;
        // Needs its own pass, because the top is known only after every weight has been summed. An
        // empty clause may turn hard here, and the problem then has no solution.
        for (Clause& c : p.clauses)
            if (pick(0, 3) == 0)
                c.weight = p.top + 2 * pick(0, 3);
    }
    return p;
}

TEST(MaxSatFiles, OptimumIsTheEnumeratedOneAtEveryLevel)
{
    const vector<vector<string>> levels = { { "-k", "0" }, { "-k", "1" }, { "-k", "2" }, { "-k", "3" }, { "-k", "4" }, { "-nopre" } };
    for (MaxSat::Kind kind : { MaxSat::CNF, MaxSat::WEIGHTED, MaxSat::PARTIAL })
        for (unsigned seed = 1; seed <= 7; seed++) {
            // The three kinds take consecutive seeds, 3 to 23 over the whole loop, so no two
            // problems share one.
            MaxSat p = randomMaxSat(seed * 3 + kind, kind);
            string name = (kind == MaxSat::CNF) ? "p.cnf" : "p.wcnf";
            long long optimum = p.optimum(1.0);
            for (const vector<string>& level : levels) {
                RunResult r = runOn(name, p.text(), level);
                // Puts the whole input and output into a failure message, enough to repeat the run
                // by hand. back() is used because the -nopre level has a single argument and no
                // level[1].
                SCOPED_TRACE(p.text() + level[0] + level.back() + "\n" + r.out + r.err);
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                if (optimum >= 0)
                    EXPECT_EQ(reportedOptimum(r.out), optimum);
                else
                    EXPECT_TRUE(reportsNoSolution(r.out));
            }
        }
}

TEST(MaxSatFiles, MultipliedWeightsAreTruncatedPerClause)
{
    for (MaxSat::Kind kind : { MaxSat::WEIGHTED, MaxSat::PARTIAL })
        for (unsigned seed = 1; seed <= 8; seed++) {
            MaxSat p = randomMaxSat(100 + seed, kind);
            long long optimum = p.optimum(2.5);
            // The file holds the unscaled weights; the program gets the multiplier as an option,
            // while optimum() applies the same 2.5 itself.
            RunResult r = runOn("p.wcnf", p.text(), { "-C", "2.5" });
            SCOPED_TRACE(p.text() + r.out + r.err);
            if (optimum >= 0)
                EXPECT_EQ(reportedOptimum(r.out), optimum);
            else
                EXPECT_TRUE(reportsNoSolution(r.out));
        }
}

TEST(MaxSatFiles, ModelCountIsTheEnumeratedOne)
{
    for (unsigned seed = 1; seed <= 10; seed++) {
        MaxSat p = randomMaxSat(200 + seed, MaxSat::CNF);
        // A CNF cost is the number of falsified clauses, so a cost below 1 means that all clauses
        // hold, which is what models() counts. If the program prints neither line, countLine gives
        // -1, which no model count equals.
        RunResult r = runOn("p.cnf", p.text(), { "-a", "-ub", "1" });
        SCOPED_TRACE(p.text() + r.out + r.err);
        EXPECT_EQ(countLine(r.out), p.models());
    }
}

// ---------------------------------------------------------------------------
// Max-SAT files: printed lines

struct FileCase {
    const char* what;
    const char* name;
    const char* text;
    vector<string> args;
    vector<string> readerLines; // lines beginning with "c " or "Read ", in order
    long long optimum; // -1: no solution; -2: the run stops on the input
    string err;
};

// Must build the path exactly as runOn does, since the program quotes it in its error messages.
string sample(const string& name)
{
    return scratchDir() + "/" + name;
}

void checkCase(const FileCase& c)
{
    RunResult r = runOn(c.name, c.text, c.args);
    SCOPED_TRACE(string(c.what) + "\n" + r.out + r.err);
    vector<string> readerLines;
    for (const string& line : lines(r.out))
        if (line.rfind("c ", 0) == 0 && line.find("version") == string::npos)
            readerLines.push_back(line);
        else if (line.rfind("Read ", 0) == 0)
            readerLines.push_back(line);
    EXPECT_EQ(readerLines, c.readerLines);
    EXPECT_EQ(r.err, c.err);
    // A run stopped by its input is checked by its status and its error text alone, as there is no
    // optimum to look for.
    if (c.optimum == -2)
        EXPECT_EQ(r.status, 1);
    else {
        EXPECT_EQ(r.status, 0);
        if (c.optimum >= 0)
            EXPECT_EQ(reportedOptimum(r.out), c.optimum);
        else
            EXPECT_TRUE(reportsNoSolution(r.out));
    }
}

// A clause of the positive literals 1 to the given number: 3 gives "1 2 3 0". Setting any one
// variable satisfies it.
string clauseOn(int variables)
{
    string text;
    for (int i = 1; i <= variables; i++)
        text += std::to_string(i) + " ";
    return text + "0\n";
}

TEST(MaxSatFiles, LinesOnGoodInput)
{
    const string cnf = "c Max-SAT input format", weighted = "c Weighted Max-SAT input format",
                 partial = "c (Weighted) Partial Max-SAT input format";
    // Kept in a named string because a FileCase stores only the pointer from c_str(), which would
    // dangle after a temporary.
    static const string thousand = "p cnf 1000 1\n" + clauseOn(1000);
    // Some optima worked out. In e.wcnf true costs 4 and false 2 + 3 = 5. In h.wcnf the cost is
    // 9007199254740992 + 3; the weight one above 2^53 has no exact double, so a detour through
    // doubles would show. In j.wcnf the hard clause is met by variable 2 alone, at cost 5. The
    // Read line gives the announced number of clauses, 4 for l.cnf although two are there. In
    // k.wcnf the contradiction shows up during reading, so no Read line is expected.
    const FileCase cases[] = {
        { "three clauses, bound 4: two falsified cost 2", "a.cnf", "p cnf 2 3\n1 0\n-1 2 0\n-2 0\n", {},
            { cnf, "c Read 2 variables, with 2 values at most, and 3 clauses, with maximum arity 2." }, 1, "" },
        { "comments before, between and after the clauses", "b.cnf", "c one\nc two\np cnf 2 2\nc three\n1 0\nc\n-1 2 0\nc last\n",
            {}, { cnf, "c Read 2 variables, with 2 values at most, and 2 clauses, with maximum arity 2." }, 0, "" },
        { "a tautology is skipped, a repeated literal dropped", "c.wcnf", "p wcnf 3 3 10\n4 1 -1 2 0\n3 2 2 -3 0\n10 -2 3 0\n",
            {}, { partial, "c Read 3 variables, with 2 values at most, and 3 clauses, with maximum arity 2." }, 0, "" },
        { "an empty clause of weight 5 is a constant", "d.wcnf", "p wcnf 1 1 10\n5 0\n", {},
            { partial, "c Read 1 variables, with 2 values at most, and 1 clauses, with maximum arity 0." }, 5, "" },
        { "two unit clauses on one variable add up", "e.wcnf", "p wcnf 1 3\n2 1 0\n3 1 0\n4 -1 0\n", {},
            { weighted, "c Read 1 variables, with 2 values at most, and 3 clauses, with maximum arity 1." }, 4, "" },
        { "a weight at the top is hard", "f.wcnf", "p wcnf 1 2 10\n10 1 0\n9 -1 0\n", {},
            { partial, "c Read 1 variables, with 2 values at most, and 2 clauses, with maximum arity 1." }, 9, "" },
        { "with the multiplier 2.5 a weight 3 costs 7", "g.wcnf", "p wcnf 1 2 100\n3 1 0\n100 -1 0\n", { "-C", "2.5" },
            { partial, "c Read 1 variables, with 2 values at most, and 2 clauses, with maximum arity 1." }, 7, "" },
        { "weights above 2^53 stay exact", "h.wcnf",
            "p wcnf 2 4 400000000000000000\n9007199254740993 1 0\n9007199254740992 -1 0\n3 2 0\n4 -2 0\n", {},
            { partial, "c Read 2 variables, with 2 values at most, and 4 clauses, with maximum arity 1." }, 9007199254740995LL,
            "" },
        { "soft weights above a ninth of the largest cost stay soft", "i.wcnf",
            "p wcnf 1 2\n60000000000000000 1 0\n70000000000000000 -1 0\n", {},
            { weighted, "c Read 1 variables, with 2 values at most, and 2 clauses, with maximum arity 1." },
            60000000000000000LL, "" },
        { "a top above the largest cost is capped with one warning", "j.wcnf",
            "p wcnf 2 3 3600000000000000000\n3600000000000000000 1 2 0\n370000000000000000 -1 0\n5 -2 0\n", {},
            { partial, "c Read 2 variables, with 2 values at most, and 3 clauses, with maximum arity 2." }, 5,
            "Warning: top weight 3600000000000000000 above the largest cost 512409557603043100: capped to it\n" },
        { "weights beyond the largest cost are capped: both values forbidden", "k.wcnf",
            "p wcnf 1 2\n9000000000000000000 1 0\n9000000000000000000 -1 0\n", {},
            { weighted }, -1, "" },
        { "fewer clauses than announced", "l.cnf", "p cnf 2 4\n1 0\n-1 0\n", {},
            { cnf, "c Read 2 variables, with 2 values at most, and 4 clauses, with maximum arity 1." }, 1,
            "Warning: EOF reached before reading all the clauses (initial number of clauses too large?)\n" },
        { "more clauses than announced", "m.cnf", "p cnf 1 1\n1 0\n-1 0\n", {},
            { cnf, "c Read 1 variables, with 2 values at most, and 1 clauses, with maximum arity 1." }, 0,
            "Warning: EOF not reached after reading all the clauses (initial number of clauses too small?)\n" },
        { "a clause on 1000 variables", "n.cnf", thousand.c_str(), {},
            { cnf, "c Read 1000 variables, with 2 values at most, and 1 clauses, with maximum arity 1000." }, 0, "" },
    };
    for (const FileCase& c : cases)
        checkCase(c);
}

TEST(MaxSatFiles, TautologyAndKeptLiteralsAreTraced)
{
    // The first trace ends at -1, where the contradiction appears, so literal 2 is not listed. The
    // second shows the repeated 2 once and keeps its trailing space.
    RunResult r = runOn("t.wcnf", "p wcnf 3 2 10\n4 1 -1 2 0\n3 2 2 -3 0\n", { "-v=3" });
    vector<string> traced;
    for (const string& line : lines(r.out))
        if (line.rfind("read clause on ", 0) == 0)
            traced.push_back(line);
    EXPECT_EQ(traced, (vector<string> { "read clause on 1 -1 is a tautology! skipped.", "read clause on 2 -3 " }));
}

TEST(MaxSatFiles, BadInputStopsWithOneLine)
{
    // One variable more than the longest clause accepted in LinesOnGoodInput, so the two cases pin
    // the limit from both sides.
    static const string tooLong = "p cnf 1001 1\n" + clauseOn(1001);
    // The reader lines show how far reading got: none when the header is refused, the format line
    // when a clause is at fault. Clauses are numbered from 0, so the second one, cut short in
    // g.cnf, is reported as clause 1. The weight in e.wcnf is 2^63, one above the largest signed
    // 64-bit value.
    const FileCase cases[] = {
        { "no p line", "a.cnf", "c only a comment\n1 2 0\n", {}, {}, -2, "Wrong wcnf format in " + sample("a.cnf") + "\n" },
        { "the newer format with h for hard", "b.wcnf", "h 1 2 0\n5 -1 0\n", {}, {}, -2,
            "Wrong wcnf format in " + sample("b.wcnf") + "\n" },
        { "a literal beyond n", "c.cnf", "p cnf 2 1\n1 3 0\n", {}, { "c Max-SAT input format" }, -2,
            "Error: literal 3 out of range in clause 0 of " + sample("c.cnf") + "\n" },
        { "a negative weight", "d.wcnf", "p wcnf 2 1\n-3 1 0\n", {}, { "c Weighted Max-SAT input format" }, -2,
            "Error: weight -3 out of range in clause 0 of " + sample("d.wcnf") + "\n" },
        { "a weight beyond 64 bits", "e.wcnf", "p wcnf 2 1\n9223372036854775808 1 0\n", {},
            { "c Weighted Max-SAT input format" }, -2,
            "Error: weight 9223372036854775808 out of range in clause 0 of " + sample("e.wcnf") + "\n" },
        { "more than 1000 variables in a clause", "f.cnf", tooLong.c_str(), {}, { "c Max-SAT input format" }, -2,
            "Nary cost functions of arity > 1000 not supported\n" },
        { "a clause cut by the end of the file", "g.cnf", "p cnf 2 2\n1 0\n-1 2", {}, { "c Max-SAT input format" }, -2,
            "Error: end of file before the 0 that ends the clause in clause 1 of " + sample("g.cnf") + "\n" },
        { "a literal that is not a number", "h.cnf", "p cnf 2 1\n1 x 0\n", {}, { "c Max-SAT input format" }, -2,
            "Error: 'x' is not an integer (literal) in clause 0 of " + sample("h.cnf") + "\n" },
        { "a header without its counts", "i.cnf", "p cnf\n", {}, {}, -2,
            "Error: end of file reading the number of variables in the header of " + sample("i.cnf") + "\n" },
    };
    for (const FileCase& c : cases)
        checkCase(c);
}

TEST(MaxSatFiles, MissingFile)
{
    // Calls run directly, because runOn would create the file.
    RunResult r = run(program, { scratchDir() + "/absent.cnf" }, scratchDir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("absent.cnf"), string::npos);
}

// ---------------------------------------------------------------------------
// Quadratic pseudo-Boolean files

struct Entry {
    // Indices start at 1, and equal ones mean a diagonal entry, which counts once instead of
    // twice.
    int i, j;
    double w;
};

// A quadratic problem that writes itself as a file and finds its best value by enumeration. Both
// flags travel as signs in the header: 3 variables in -1/+1 with 2 entries to maximise give "-3
// -2". At least one entry is needed for the maximise flag to survive, as zero has no sign.
struct Qpbo {
    int n;
    bool plusMinusOne, maximise;
    vector<Entry> entries;

    string text() const
    {
        std::ostringstream os;
        // The size is cast before it is negated, since negating the unsigned value would wrap to a
        // huge number.
        os << (plusMinusOne ? -n : n) << " " << (maximise ? -(int)entries.size() : (int)entries.size()) << "\n";
        for (const Entry& e : entries)
            os << e.i << " " << e.j << " " << e.w << "\n";
        return os.str();
    }

    // Sum of 2 w x_i x_j off the diagonal and of w x_i on it, x in 0/1 or
    // in -1/+1 (the value 0 standing for +1).
    double objective(const vector<int>& values) const
    {
        // In -1/+1 problems the value 0 maps to +1 and 1 to -1; otherwise the value is used as it
        // is.
        auto x = [&](int i) { return plusMinusOne ? (values[i - 1] == 0 ? 1.0 : -1.0) : double(values[i - 1]); };
        double sum = 0;
        for (const Entry& e : entries)
            sum += (e.i == e.j) ? e.w * x(e.i) : 2 * e.w * x(e.i) * x(e.j);
        return sum;
    }

    vector<int> assignment(unsigned bits) const
    {
        vector<int> values(n);
        for (int i = 0; i < n; i++)
            values[i] = (bits >> i) & 1;
        return values;
    }

    // The best objective, and the cost the program should report for it:
    // each term moved to start at 0, halved for -1/+1, in 10^-7 units.
    void best(double& bestObjective, long long& cost) const
    {
        // Maximising is treated as minimising the negated objective, so one comparison serves both
        // directions.
        double sign = maximise ? -1 : 1;
        double shift = 0;
        for (const Entry& e : entries) {
            double term = (e.i == e.j) ? e.w : 2 * e.w;
            // The shift is taken per entry, even for repeated pairs, and makes each term's least
            // value 0. In 0/1 only a term that is negative after the sign needs it; in -1/+1 a
            // term runs from -|t| to |t| and needs |t|.
            shift += plusMinusOne ? std::fabs(term) : std::max(0.0, -sign * term);
        }
        // Starts at the worst value for the direction, plus infinity for minimising and minus
        // infinity for maximising, so the first assignment always replaces it.
        bestObjective = std::numeric_limits<double>::infinity() * sign;
        for (unsigned bits = 0; bits < (1u << n); bits++) {
            double o = objective(assignment(bits));
            if (sign * o < sign * bestObjective)
                bestObjective = o;
        }
        // Minimising in -1/+1 with entries 1 1 1 and 1 1 -3: the best objective is -2 and the
        // shift 1 + 3 = 4, so the cost is (-2 + 4) / 2 = 1, reported as 10000000.
        cost = std::llround((sign * bestObjective + shift) / (plusMinusOne ? 2 : 1) * 1e7);
    }
};

// Weights in halves, with repeated pairs in both orders and diagonal
// entries.
Qpbo randomQpbo(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Qpbo q;
    q.n = pick(2, 6);
    // The two low bits of the seed choose the variant, so seeds 1 to 16 cover each of the four
    // combinations four times.
    q.plusMinusOne = seed & 1;
    q.maximise = seed & 2;
    int m = pick(1, 10);
    for (int k = 0; k < m; k++) {
        // Braces evaluate their values from left to right, so the three draws keep a fixed order,
        // which function arguments would not guarantee.
        Entry e { pick(1, q.n), pick(1, q.n), pick(-6, 6) / 2.0 };
        // Forces about a quarter of the entries onto the diagonal, beyond those that land there by
        // chance.
        if (pick(0, 3) == 0)
            e.j = e.i;
        q.entries.push_back(e);
    }
    return q;
}

TEST(QpboFiles, SolutionOptimisesTheObjectiveAtEveryLevel)
{
    const vector<vector<string>> levels = { { "-k", "0" }, { "-k", "1" }, { "-k", "2" }, { "-k", "3" }, { "-k", "4" }, { "-nopre" } };
    for (unsigned seed = 1; seed <= 16; seed++) {
        Qpbo q = randomQpbo(seed);
        double objective;
        long long cost;
        q.best(objective, cost);
        // The level is copied, so that the option appended below does not pile up in the list.
        for (vector<string> level : levels) {
            level.push_back("-w=sol");
            RunResult r = runOn("q.qpbo", q.text(), level);
            SCOPED_TRACE(q.text() + level[0] + level[1] + "\n" + r.out + r.err);
            EXPECT_EQ(reportedOptimum(r.out), cost);
            vector<int> values = writtenSolution();
            // Must stop the test on a mismatch, because objective() indexes the values up to n -
            // 1.
            ASSERT_EQ(values.size(), (size_t)q.n);
            // Several assignments can be optimal, so the objective is compared and not the
            // solution itself. Exact equality holds because the weights are multiples of one half
            // and their sums are exact in a double.
            EXPECT_EQ(q.objective(values), objective);
        }
    }
}

TEST(QpboFiles, Lines)
{
    const string read = "Read 2 variables, with 2 values at most, and 1 nonzero matrix costs.";
    {
        RunResult r = runOn("a.qpbo", "2 1\n1 2 0.5\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(read + "\n"), string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    {
        // With no entries the run still succeeds with cost 0, but prints no Read line.
        RunResult r = runOn("b.qpbo", "2 0\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Read "), string::npos) << r.out;
        EXPECT_EQ(reportedOptimum(r.out), 0);
    }
    struct Case {
        const char* what;
        const char* text;
        vector<string> args;
        int status;
        string err;
    };
    // Some faults only warn and leave the status at 0, even an index beyond n, while an index
    // below 1 stops the run with status 1. The weight 1e12 counts twice off the diagonal and is
    // held in 10^-7 units, about 2e19, far above the largest cost.
    const Case cases[] = {
        { "fewer entries than announced", "2 3\n1 2 0.5\n", {}, 0,
            "Warning: EOF reached before reading all the cost sparse matrix (number of nonzero costs too large?)\n" },
        { "more entries than announced", "2 1\n1 2 0.5\n2 2 1\n", {}, 0,
            "Warning: EOF not reached after reading all the cost sparse matrix (wrong number of nonzero costs too small?)\n" },
        { "an index beyond n stops the reading", "2 2\n1 2 0.5\n1 3 1\n", {}, 0,
            "Warning: variable index too large!\n" },
        { "an index below 1", "2 1\n0 2 0.5\n", {}, 1, "Error: row index 0 out of range in entry 0 of " + sample("q.qpbo") + "\n" },
        { "a weight that is not finite", "2 1\n1 2 nan\n", {}, 1,
            "Error: weight nan is not finite in entry 0 of " + sample("q.qpbo") + "\n" },
        { "an infinite weight", "2 1\n1 2 inf\n", {}, 1,
            "Error: weight inf is not finite in entry 0 of " + sample("q.qpbo") + "\n" },
        { "a weight that is not a number", "2 1\n1 2 w\n", {}, 1,
            "Error: 'w' is not a number (weight) in entry 0 of " + sample("q.qpbo") + "\n" },
        { "costs beyond the largest cost", "2 1\n1 2 1e12\n", {}, 1,
            "This resolution cannot be ensured on the data type used to represent costs! (see option -precision)\n" },
        { "a scale that is not finite", "2 1\n1 2 1\n", { "-precision", "5000" }, 1,
            "Error: precision 5000 too large for the costs of " + sample("q.qpbo") + "\n" },
    };
    for (const Case& c : cases) {
        // Every case reuses one file name, which is why all the expected messages quote the same
        // path.
        RunResult r = runOn("q.qpbo", c.text, c.args);
        SCOPED_TRACE(string(c.what) + "\n" + r.out + r.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// ---------------------------------------------------------------------------
// Public instances against their manifest: the fast ones

const string instances = cvntest::instancesDir() + "/";

// The rows of a tab-separated manifest, by file name.
std::map<string, vector<string>> manifest(const string& kind)
{
    std::map<string, vector<string>> rows;
    std::ifstream in(instances + kind + "/MANIFEST.tsv");
    string line;
    // Drops the heading row, which would otherwise be taken for an instance.
    std::getline(in, line);
    while (std::getline(in, line)) {
        vector<string> fields;
        std::istringstream fieldsIn(line);
        // Empty fields between tabs are kept, so column numbers stay valid, but an empty last
        // field is dropped and the row ends up shorter. Callers use at(), which throws on a
        // missing column.
        for (string field; std::getline(fieldsIn, field, '\t');)
            fields.push_back(field);
        if (!fields.empty())
            rows[fields[0]] = fields;
    }
    return rows;
}

TEST(MaxSatInstances, FastWeightedOnesReachTheirOptimum)
{
    std::map<string, vector<string>> rows = manifest("wcnf");
    CVN_REQUIRE_INSTANCES(cvntest::instancesDir());
    // A manifest that cannot be opened gives an empty map, and the loop below would then pass
    // without running anything.
    ASSERT_FALSE(rows.empty()) << "no manifest in " << instances;
    // This list excludes, so an instance added to the manifest runs unless it is named here. The
    // CNF test below does the reverse and runs only the names it lists.
    const std::set<string> slow = { "f49-DC_TotalLoss.seq-A-2-2-EDCBAir.wcnf", "g2_n56e57_n61e85.wcnf", "synthetic-20.wcnf",
        "WCNF_pathways_p02.wcnf", "archlinux.dimacs.wcnf", "max_clq_150-0-447-1.clq.wcnf",
        "normalized-factor-size=9-P=383-Q=509.opb.wcnf" };
    for (const auto& row : rows) {
        if (slow.count(row.first))
            continue;
        // The published optimum, else the one peers proved.
        string expected = row.second.at(4).empty() ? row.second.at(15) : row.second.at(4);
        RunResult r = run(program, { instances + "wcnf/" + row.first }, scratchDir());
        SCOPED_TRACE(row.first + "\n" + r.out + r.err);
        EXPECT_EQ(r.status, 0);
        if (expected == "UNSAT")
            EXPECT_TRUE(reportsNoSolution(r.out));
        else
            EXPECT_EQ(reportedOptimum(r.out), std::stoll(expected));
    }
}

TEST(MaxSatInstances, FastCnfOnesAreDecidedAndCounted)
{
    std::map<string, vector<string>> rows = manifest("cnf");
    CVN_REQUIRE_INSTANCES(cvntest::instancesDir());
    ASSERT_FALSE(rows.empty()) << "no manifest in " << instances;
    // ais6.cnf ends with comment lines after its last clause.
    const std::set<string> fast = { "ais6.cnf", "anomaly.cnf", "flat30-1.cnf", "par8-1-c.cnf", "uf20-01.cnf", "uf20-02.cnf",
        "uf50-01.cnf", "uuf50-02.cnf" };
    for (const auto& row : rows) {
        if (!fast.count(row.first))
            continue;
        string path = instances + "cnf/" + row.first;
        RunResult r = run(program, { path }, scratchDir());
        SCOPED_TRACE(row.first + "\n" + r.out + r.err);
        EXPECT_EQ(r.err, "");
        // An unsatisfiable formula falsifies at least one clause, so its optimum is above 0. The
        // comparison thus checks both outcomes at once.
        EXPECT_EQ(reportedOptimum(r.out) == 0, row.second.at(4) == "SAT");
        const string& count = row.second.at(10);
        // Without a plain count in the manifest only satisfiability is checked, which also saves
        // the second run.
        if (count.empty() || count.find('+') != string::npos)
            continue;
        // Counts print as doubles: six significant digits.
        RunResult counted = run(program, { path, "-a", "-ub", "1" }, scratchDir());
        const string prefix = "Number of solutions    : =  ";
        size_t at = counted.out.find(prefix);
        ASSERT_NE(at, string::npos) << counted.out;
        // Read as a double, unlike in countLine, because a large count may be printed with an
        // exponent that stoll would cut off.
        double printed = std::stod(counted.out.substr(at + prefix.size()));
        // Rounding to six digits is off by at most 5e-6 of the value, within this tolerance:
        // 1234567 prints as 1.23457e+06, a difference of 3 where about 12 is allowed.
        EXPECT_NEAR(printed, std::stod(count), 1e-5 * std::stod(count)) << counted.out;
    }
}

} // namespace
