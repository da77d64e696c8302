// The native problem reader: what a file builds (checked by the cost of every
// complete assignment), its scaling of costs and bounds, its warnings, and
// the rejection of bad files with one message and status 1.
#include <gtest/gtest.h>

#include <functional>

#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"
#include "tests/cvnrunhelpers.h"

namespace {

// Negative, so that it cannot be mistaken for the cost of an assignment, as the reader rejects
// negative costs.
const long long FORBIDDEN = -1;

// One problem read from a file text, with what reading printed.
class ReadProblem {
public:
    // Both objects are created by the constructor and deleted by the destructor.
    Store* store = nullptr;
    WCSP* wcsp = nullptr;
    std::string out, err, error; // error: the reader's message, if any
    bool noSolution = false; // reading proved that no assignment is below the bound

    // A null text reads a file that does not exist.
    ReadProblem(const char* text, Cost ub = MAX_COST, std::function<void()> options = nullptr)
    {
        // The options run after cvninit(), so their settings are the ones in force while the file
        // is read.
        cvninit();
        if (options)
            options();
        // With this set, an error in the reader arrives here as a Stop exception instead of ending
        // the process. It is switched off again below, since the death test relies on the normal
        // behaviour.
        stopsThrow = true;
        // One directory serves all instances and each overwrites the same file. That works because
        // a file is read completely before the constructor returns.
        static std::string dir = cvntest::makeTempDir();
        std::string path = text ? dir + "/problem.wcsp" : "/nonexistent/problem.wcsp";
        if (text)
            cvntest::writeFile(path, text);
        store = new Store(16);
        wcsp = static_cast<WCSP*>(WeightedCSP::makeWeightedCSP(store, ub, nullptr));
        // The captures run from here to the end of reading whatever the outcome, since Stop and
        // Contradiction are both caught before the output is collected.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            wcsp->read_wcsp(path.c_str());
        } catch (const Stop& e) {
            error = e.what();
        } catch (const Contradiction&) {
            noSolution = true;
        }
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        stopsThrow = false;
    }
    ~ReadProblem()
    {
        // The problem was built on the store, so it is deleted before it.
        delete wcsp;
        delete store;
    }

    // Cost of every complete assignment, the last variable varying fastest;
    // FORBIDDEN where propagation rejects it.
    std::vector<long long> costs()
    {
        std::vector<long long> result;
        int n = static_cast<int>(wcsp->numberOfVariables());
        try {
            // This first propagation is outside store() and restore(), so its effects on the
            // problem stay. Anything that needs the problem as read has to be done before calling
            // costs().
            wcsp->propagate();
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
            noSolution = true;
            // An empty list means that propagation alone ruled out every assignment.
            return result;
        }
        // The enumeration starts at 0, the lowest value of the domains that the reader builds.
        std::vector<Value> value(n, 0);
        while (true) {
            // Each assignment is tried on a copy of the same state, so one that fails leaves no
            // trace in the next.
            store->store();
            try {
                for (int i = 0; i < n; i++)
                    wcsp->assign(i, value[i]);
                wcsp->propagate();
                // All variables are assigned here, so the lower bound is the full cost.
                result.push_back(wcsp->getLb());
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
                result.push_back(FORBIDDEN);
            }
            store->restore();
            // Counts like an odometer: with two and three values, (0, 2) wraps the last variable
            // back to 0 and carries to give (1, 0). The upper limit is that of the current domain;
            // a value already removed below it is still tried and gives FORBIDDEN.
            int i = n - 1;
            while (i >= 0 && ++value[i] > wcsp->getSup(i))
                value[i--] = 0;
            // The carry has run past the first variable, so all combinations are done.
            if (i < 0)
                break;
        }
        return result;
    }
};

// Generated files mixing hard costs, unary merges, shared tables and
// lower-bound records: the least cost read equals the brute-force optimum.
TEST(NativeReader, GeneratedFilesHaveTheirBruteForceOptimum)
{
    // Counts the seeds without a solution, to make sure below that such problems really occurred
    // among the 150.
    int infeasible = 0;
    for (unsigned seed = 1; seed <= 150; seed++) {
        cvntest::GeneratedProblem g = cvntest::generateProblem(seed);
        ReadProblem p(g.text.c_str());
        ASSERT_EQ(p.error, "") << g.text;
        // -1 stands for no solution, as a negative optimum does in the generated problem, so
        // infeasible files compare equal without a special case.
        long long best = -1;
        if (!p.noSolution)
            for (long long c : p.costs())
                if (c != FORBIDDEN && (best < 0 || c < best))
                    best = c;
        EXPECT_EQ(best, g.optimum) << g.text;
        infeasible += (g.optimum < 0);
    }
    EXPECT_GT(infeasible, 0);
}

// One file text with its expected result. The costs are listed with the last variable fastest, so
// two variables of two and three values give the order 00, 01, 02, 10, 11, 12.
struct BuildCase {
    const char* name;
    const char* text;
    // Bound given to the problem before reading; MAX_COST leaves the header's bound in charge.
    Cost commandLineUb;
    std::vector<long long> costs; // per complete assignment
    Cost ub; // after reading
};

// Each file's meaning, written out by hand as the cost of every assignment.
TEST(NativeReader, FilesBuildTheProblemTheyDescribe)
{
    // A record holds an arity, its variables, a default cost and a tuple count, then the tuples
    // with their costs. In the second case 1 0 1 1 0 7 gives v0 the costs 7 and 1, and 1 1 0 1 1 2
    // gives v1 the costs 0 and 2, hence 7, 9, 1, 3. A negative arity also stores the table for
    // reuse, and a count of -1 refers to the first stored table, -2 to the second.
    const BuildCase cases[] = {
        { "binary table with default cost and tuples",
            "p 2 2 1 100\n2 3\n2 0 1 5 2\n0 0 1\n1 2 0\n", MAX_COST,
            { 1, 5, 5, 5, 5, 0 }, 100 },
        { "records on one line, and across lines",
            "p 2 2 2 100 2 2 1 0 1 1 0 7 1 1 0 1\n1 2\n", MAX_COST,
            { 7, 9, 1, 3 }, 100 },
        { "unary records on one variable are merged",
            "p 1 3 2 10\n3\n1 0 0 2\n0 3\n1 5\n1 0 0 2\n0 4\n1 6\n", MAX_COST,
            { 7, FORBIDDEN, 0 }, 10 },
        { "a unary record with no tuple still counts",
            "p 1 2 1 10\n2\n1 0 3 0\n", MAX_COST,
            { 3, 3 }, 10 },
        { "binary record with default 0 and no tuple posts nothing",
            "p 2 2 1 10\n2 2\n2 0 1 0 0\n", MAX_COST,
            { 0, 0, 0, 0 }, 10 },
        { "lower-bound records add up",
            "p 1 1 2 100\n2\n0 4 0\n0 9 1 3\n", MAX_COST,
            { 7, 7 }, 100 },
        { "shared binary table reused on another pair",
            "p 3 2 2 100\n2 2 2\n-2 0 1 0 1\n0 1 6\n2 1 2 0 -1\n", MAX_COST,
            { 0, 6, 6, 6, 0, 6, 0, 0 }, 100 },
        { "shared unary table reused",
            "p 2 2 2 100\n2 2\n-1 0 1 1\n0 0\n1 1 0 -1\n", MAX_COST,
            { 0, 1, 1, 2 }, 100 },
        { "hard costs forbid",
            "p 2 2 1 10\n2 2\n2 0 1 0 2\n0 0 10\n1 1 29\n", MAX_COST,
            { FORBIDDEN, 0, 0, FORBIDDEN }, 10 },
        { "header bound above the command-line bound",
            "p 1 2 0 1000\n2\n", 500,
            { 0, 0 }, 500 },
        { "header bound below the command-line bound",
            "p 1 2 0 1000\n2\n", MAX_COST,
            { 0, 0 }, 1000 },
        { "header bound beyond the largest cost",
            "p 1 2 0 9000000000000000000\n2\n", MAX_COST,
            { 0, 0 }, MAX_COST },
    };
    for (const BuildCase& c : cases) {
        ReadProblem p(c.text, c.commandLineUb);
        ASSERT_EQ(p.error, "") << c.name;
        EXPECT_EQ(p.err, "") << c.name;
        // The smallest of the header's bound, the command line's and MAX_COST applies: 1000
        // against 500 gives 500, and a header of 9 * 10^18 gives MAX_COST.
        EXPECT_EQ(p.wcsp->getUb(), c.ub) << c.name;
        // The dump of the problem as read is a native file of the same problem.
        std::ostringstream dumped;
        static const std::string dumpDir = cvntest::makeTempDir();
        Corvane::problemsaved_filename = dumpDir + "/problem.wcsp"; // names the graph and degree files
        testing::internal::CaptureStdout();
        // The dump is taken before costs(), whose first propagation would already have changed the
        // problem.
        p.wcsp->dump(dumped, true);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.costs(), c.costs) << c.name;
        ReadProblem again(dumped.str().c_str(), c.commandLineUb);
        ASSERT_EQ(again.error, "") << c.name << "\n" << dumped.str();
        // Reading the dump must give the same costs, which checks the writer against the reader as
        // well.
        EXPECT_EQ(again.costs(), c.costs) << c.name << "\n" << dumped.str();
    }
}

TEST(NativeReader, CostsKeepTheirPrecisionAndNeverOverflow)
{
    // 2^53 + 1 is not a double: without a multiplier the cost stays exact.
    ReadProblem exact("p 1 2 1 9223372036854775807\n2\n1 0 0 1\n1 9007199254740993\n");
    ASSERT_EQ(exact.error, "");
    // Rounded to a double, the cost would come back as 9007199254740992, one less.
    EXPECT_EQ(exact.costs(), (std::vector<long long> { 0, 9007199254740993LL }));

    // A cost beyond the largest usable one is forbidden, not an overflow.
    ReadProblem huge("p 2 2 2 9223372036854775807\n2 2\n2 0 1 0 1\n0 0 9223372036854775807\n"
                     "2 0 1 0 1\n0 0 9223372036854775807\n");
    ASSERT_EQ(huge.error, "");
    EXPECT_EQ(huge.wcsp->getUb(), MAX_COST);
    // Both records give the tuple 0 0 the largest 64-bit value, so adding them unchecked would
    // overflow. The assignment ends up forbidden and the other three still cost 0.
    EXPECT_EQ(huge.costs(), (std::vector<long long> { FORBIDDEN, 0, 0, 0 }));

    // With a multiplier, costs and the bound are scaled and truncated.
    ReadProblem scaled("p 1 2 2 40\n2\n1 0 0 2\n0 3\n1 5\n0 1 0\n", MAX_COST,
        [] { Corvane::costMultiplier = 2.5; });
    ASSERT_EQ(scaled.error, "");
    EXPECT_EQ(scaled.wcsp->getUb(), 100);
    // Each number is scaled and truncated by itself: 3 * 2.5 gives 7, 5 * 2.5 gives 12 and the
    // lower bound 1 * 2.5 gives 2. Adding before scaling would turn 7 + 2 into (3 + 1) * 2.5 = 10.
    EXPECT_EQ(scaled.costs(), (std::vector<long long> { 7 + 2, 12 + 2 }));
}

TEST(NativeReader, SummaryLineAndEndOfFileWarnings)
{
    const char* tooLarge = "Warning: EOF reached before reading all the cost functions (initial number of cost functions too large?)\n";
    const char* tooSmall = "Warning: EOF not reached after reading all the cost functions (initial number of cost functions too small?)\n";
    // The summary takes the number of cost functions from the header, even if fewer records
    // follow, but works out the largest domain and arity from what was read. In the first case the
    // header says 9 values and the summary 4; the interval of size 5 is not counted either.
    struct {
        const char* name;
        const char* text;
        const char* summary;
        std::string err;
    } cases[] = {
        { "exact count", "p 3 9 1 10\n2 -5 4\n2 0 2 0 0\n",
            "Read 3 variables, with 4 values at most, and 1 cost functions, with maximum arity 2.\n", "" },
        { "records end early", "p 2 9 3 10\n2 2\n1 0 0 0\n",
            "Read 2 variables, with 2 values at most, and 3 cost functions, with maximum arity 1.\n", tooLarge },
        { "records go on", "p 2 9 1 10\n2 2\n1 0 0 0\n0 1 0\n",
            "Read 2 variables, with 2 values at most, and 1 cost functions, with maximum arity 1.\n", tooSmall },
    };
    for (const auto& c : cases) {
        ReadProblem p(c.text);
        ASSERT_EQ(p.error, "") << c.name;
        EXPECT_EQ(p.out, c.summary) << c.name;
        EXPECT_EQ(p.err, c.err) << c.name;
    }
    ReadProblem interval("p 1 0 0 10\n-5\n");
    // A negative size declares an interval variable: -5 gives the values 0 to 4, kept as bounds
    // rather than as a list of values.
    EXPECT_FALSE(interval.wcsp->enumerated(0));
    EXPECT_EQ(interval.wcsp->getInf(0), 0);
    EXPECT_EQ(interval.wcsp->getSup(0), 4);
    // The number of variables is also published in the global settings.
    EXPECT_EQ(Corvane::nbvar, 1);
}

// The problem as the reader drives it: every posting operation and closing
// step is written down in call order instead of being carried out.
class RecordingProblem : public WCSP {
public:
    // One text for all operations, so that the order between different kinds of call is checked
    // too.
    std::ostringstream log;

    // The base class is a working problem. Operations that are not overridden, such as creating
    // variables, are carried out, so the reader finds real variables and domains.
    explicit RecordingProblem(Store* store, Cost ub)
        : WCSP(store, ub, nullptr)
    {
    }

    // Finishes a line whose beginning the caller has already written.
    void costs(const std::vector<Cost>& c)
    {
        for (Cost cost : c)
            log << " " << cost;
        log << "\n";
    }
    void postUnary(int x, std::vector<Cost>& c) override
    {
        log << "unary " << x << ":";
        costs(c);
    }
    // The returned 0 is no real index, since no constraint is created. The same holds for the
    // other overrides that return a number.
    int postBinaryConstraint(int x, int y, std::vector<Cost>& c) override
    {
        log << "binary " << x << " " << y << ":";
        costs(c);
        return 0;
    }
    int postTernaryConstraint(int x, int y, int z, std::vector<Cost>& c) override
    {
        log << "ternary " << x << " " << y << " " << z << ":";
        costs(c);
        return 0;
    }
    // An n-ary posting takes several lines: this one, one for each tuple and a closing "end". The
    // tuples do not carry the index, so they belong to the nearest "nary" line above.
    int postNaryConstraintBegin(int* scope, int arity, Cost defval) override
    {
        log << "nary";
        for (int i = 0; i < arity; i++)
            log << " " << scope[i];
        log << " default " << defval << "\n";
        return 0;
    }
    void postNaryConstraintTuple(int, Value* tuple, int arity, Cost cost) override
    {
        log << " tuple";
        for (int i = 0; i < arity; i++)
            log << " " << tuple[i];
        log << " cost " << cost << "\n";
    }
    void postNaryConstraintEnd(int) override { log << "end\n"; }
    // The overload for interval variables: a list of allowed values and the penalty for the
    // others, instead of one cost per value.
    int postUnary(int x, Value* values, int count, Cost penalty) override
    {
        log << "interval unary " << x << " penalty " << penalty << ":";
        for (int i = 0; i < count; i++)
            log << " " << values[i];
        log << "\n";
        return 0;
    }
    int postSupxyc(int x, int y, Value cst, Value delta) override
    {
        log << "supxyc " << x << " " << y << " " << cst << " " << delta << "\n";
        return 0;
    }
    int postDisjunction(int x, int y, Value cstx, Value csty, Cost penalty) override
    {
        log << "disjunction " << x << " " << y << " " << cstx << " " << csty << " " << penalty << "\n";
        return 0;
    }
    int postSpecialDisjunction(int x, int y, Value cstx, Value csty, Value xmax, Value ymax, Cost costx, Cost costy) override
    {
        log << "special disjunction " << x << " " << y << " " << cstx << " " << csty << " " << xmax << " " << ymax << " "
            << costx << " " << costy << "\n";
        return 0;
    }
    // The stream is left untouched, so any parameters after the keyword would be taken for the
    // next record. The global records in the test files therefore end at the keyword.
    int postGlobalConstraint(int* scope, int arity, std::string& keyword, std::istream&, int*) override
    {
        log << "global " << keyword << " arity " << arity << "\n";
        return 0;
    }
    // Recorded but not carried out, as are the next two, so no propagation or search for a lower
    // bound alters what the reader handed over.
    void sortConstraints() override { log << "sort\n"; }
    void increaseLb(Cost addition) override { log << "lower bound " << addition << "\n"; }
    void histogram() override { log << "histogram\n"; }
};

// One file with the calls it must lead to. Unary tables come after "sort" because the reader
// merges them first and posts them at the end, in the order in which their variables first appear:
// costs 3 and 4 on one value make 7, and 8 + 4 is capped at the bound 10.
struct PostingCase {
    const char* name;
    const char* text;
    // Arithmetic keywords all become supxyc: x >= y + 3 is posted as it is, x > y + 3 as a
    // constant 4, x <= y + 3 as y >= x - 3 with the variables swapped, x < y + 3 as y >= x - 2,
    // and an equality as two calls.
    std::vector<const char*> postings; // one line per call
    // Applied to costs, bounds and lower-bound records. At 2.5, default 1, cost 3 and bound 40
    // become 2, 7 and 100. At 0.5, 9 * 10^18 is halved first and only then cut to the largest
    // cost.
    double multiplier;
    // If positive, the least cost of an n-ary table moves to the lower bound: default 5 with costs
    // 3 and 7 is posted as 2, 0 and 4 with lower bound 3. At 0 the table is posted unchanged.
    int preprocessNary;
};

// What the reader hands the problem, call by call: scaled costs, shared and
// merged tables, keyword parameters, and the closing steps in their order.
TEST(NativeReader, PostsExactlyWhatTheFileSays)
{
    // In the first case, costs from the bound 10 up to three times it are tripled: 10 and 29
    // become 30 and 87, while 9 and 30 stay. In the last, the reader adds variables 3 to 6, which
    // count how many of the variables so far take value 1. They have 1, 2, 3 and 4 values, so the
    // middle table has 2 * 2 * 3 = 12 costs, and the final unary table lets only a count of 1 go
    // free of the cost 5.
    const PostingCase cases[] = {
        { "hard costs tripled below three times the bound",
            "p 1 4 1 10\n4\n1 0 0 4\n0 10\n1 29\n2 30\n3 9\n", { "sort", "lower bound 0", "unary 0: 30 87 30 9", "histogram" }, 1.0, 10 },
        { "no tripling at the largest bound",
            "p 1 2 1 512409557603043100\n2\n1 0 0 1\n0 512409557603043099\n",
            { "sort", "lower bound 0", "unary 0: 512409557603043099 0", "histogram" }, 1.0, 10 },
        { "binary table laid out row by row, posted before closing",
            "p 2 3 1 100\n2 3\n2 0 1 1 2\n0 2 5\n1 0 6\n", { "binary 0 1: 1 1 5 6 1 1", "sort", "lower bound 0", "histogram" }, 1.0, 10 },
        { "binary table with default 0 and no tuple not posted",
            "p 2 2 1 100\n2 2\n2 0 1 0 0\n", { "sort", "lower bound 0", "histogram" }, 1.0, 10 },
        { "ternary table",
            "p 3 2 1 100\n2 2 2\n3 0 1 2 0 1\n1 0 1 4\n", { "ternary 0 1 2: 0 0 0 0 0 4 0 0", "sort", "lower bound 0", "histogram" }, 1.0, 10 },
        { "unary tables merged, capped at the bound",
            "p 2 2 3 10\n2 2\n1 1 0 2\n0 3\n1 8\n1 0 1 0\n1 1 0 2\n0 4\n1 4\n",
            { "sort", "lower bound 0", "unary 1: 7 10", "unary 0: 1 1", "histogram" }, 1.0, 10 },
        { "shared tables of each arity",
            "p 4 2 6 100\n2 2 2 2\n-1 0 0 1\n1 3\n1 1 0 -1\n-2 0 1 0 1\n0 1 6\n2 2 3 0 -2\n"
            "-4 0 1 2 3 0 1\n1 1 1 1 2\n4 3 2 1 0 0 -3\n",
            { "binary 0 1: 0 6 0 0", "binary 2 3: 0 6 0 0", "nary 0 1 2 3 default 0", " tuple 1 1 1 1 cost 2", "end",
                "nary 3 2 1 0 default 0", " tuple 1 1 1 1 cost 2", "end", "sort", "lower bound 0", "unary 0: 0 3",
                "unary 1: 0 3", "histogram" },
            1.0, 10 },
        { "n-ary least cost moved to the lower bound",
            "p 4 2 1 100\n2 2 2 2\n4 0 1 2 3 5 2\n0 0 0 0 3\n1 1 1 1 7\n",
            { "nary 0 1 2 3 default 2", " tuple 0 0 0 0 cost 0", " tuple 1 1 1 1 cost 4", "end", "sort", "lower bound 3",
                "histogram" },
            1.0, 10 },
        { "n-ary least cost kept without n-ary preprocessing",
            "p 4 2 1 100\n2 2 2 2\n4 0 1 2 3 5 1\n0 0 0 0 3\n",
            { "nary 0 1 2 3 default 5", " tuple 0 0 0 0 cost 3", "end", "sort", "lower bound 0", "histogram" }, 1.0, 0 },
        { "lower-bound records",
            "p 1 2 2 100\n2\n0 4 0\n0 9 1 3\n", { "sort", "lower bound 7", "histogram" }, 1.0, 10 },
        { "multiplier truncates, also the lower bound",
            "p 1 2 2 40\n2\n1 0 1 1\n1 3\n0 1 0\n", { "sort", "lower bound 2", "unary 0: 2 7", "histogram" }, 2.5, 10 },
        { "multiplier applied before the cost is brought within range",
            "p 1 2 1 100\n2\n1 0 0 1\n1 9000000000000000000\n",
            { "sort", "lower bound 0", "unary 0: 0 512409557603043100", "histogram" }, 0.5, 10 },
        { "arithmetic keywords",
            "p 2 -10 7 100\n-10 -10\n2 0 1 -1 >= 3 2\n2 0 1 -1 > 3 2\n2 0 1 -1 <= 3 2\n2 0 1 -1 < 3 2\n2 0 1 -1 = 3 2\n"
            "2 0 1 -1 disj 1 2 40\n2 0 1 -1 sdisj 1 2 9 7 4 5\n",
            { "supxyc 0 1 3 2", "supxyc 0 1 4 2", "supxyc 1 0 -3 2", "supxyc 1 0 -2 2", "supxyc 0 1 3 2", "supxyc 1 0 -3 2",
                "disjunction 0 1 1 2 40", "special disjunction 0 1 1 2 9 7 4 5", "sort", "lower bound 0", "histogram" },
            1.0, 10 },
        { "unary cost function on an interval variable",
            "p 1 -10 1 100\n-10\n1 0 7 2\n3 0\n5 0\n", { "interval unary 0 penalty 7: 3 5", "sort", "lower bound 0", "histogram" }, 1.0, 10 },
        { "global keywords",
            "p 4 2 1 100\n2 2 2 2\n4 0 1 2 3 -1 salldiff\n",
            { "global salldiff arity 4", "sort", "lower bound 0", "histogram" }, 1.0, 10 },
        { "keywords beginning with w decomposed also on three variables",
            "p 3 2 1 100\n2 2 2\n3 0 1 2 -1 wamong hard 5 1 1 1 1\n",
            { "ternary 3 0 4: 0 100 100 0", "ternary 4 1 5: 0 100 100 100 0 100 100 0 100 100 100 0",
                "ternary 5 2 6: 0 100 100 100 100 0 100 100 100 0 100 100 100 100 0 100 100 100 0 100 100 100 100 0",
                "unary 6: 5 0 5 5", "sort", "lower bound 0", "histogram" },
            1.0, 10 },
    };
    for (const PostingCase& c : cases) {
        // The two settings follow cvninit() so that each case starts from the same defaults,
        // whatever the previous one changed.
        cvninit();
        Corvane::costMultiplier = c.multiplier;
        Corvane::preprocessNary = c.preprocessNary;
        std::string dir = cvntest::makeTempDir();
        cvntest::writeFile(dir + "/p.wcsp", c.text);
        // The store is declared before the problem and so outlives it.
        Store store(8);
        RecordingProblem problem(&store, MAX_COST);
        // The summary line goes to standard output and is dropped here; the calls are recorded in
        // the log instead.
        testing::internal::CaptureStdout();
        problem.read_wcsp((dir + "/p.wcsp").c_str());
        testing::internal::GetCapturedStdout();
        std::string expected;
        for (const char* line : c.postings)
            expected += std::string(line) + "\n";
        // The logs are compared as a whole, so a missing, extra or misplaced call fails as much as
        // a wrong number.
        EXPECT_EQ(problem.log.str(), expected) << c.name;
    }
}

// The lines of each verbosity, in reading order.
TEST(NativeReader, TraceLinesAtHighVerbosity)
{
    // One record of each kind, six in all. The global one, record 4, has no trace line of its own,
    // which is why the expected numbering goes from 3 to 5.
    const char* text = "trace 4 2 6 100\n2 2 2 2\n1 0 0 0\n2 0 1 0 0\n3 0 1 2 0 0\n4 0 1 2 3 0 1\n0 0 0 0 3\n"
                       "3 1 2 3 -1 salldiff\n0 5 0\n";
    cvninit();
    Corvane::verbose = 3;
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", text);
    Store store(8);
    testing::internal::CaptureStdout();
    RecordingProblem problem(&store, MAX_COST);
    problem.read_wcsp((dir + "/p.wcsp").c_str());
    // The recorded calls go to the problem's own log, so the captured text holds just the printed
    // lines.
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> expected = {
        "Read problem: trace",
        "read variable 0 of size 2",
        "read variable 1 of size 2",
        "read variable 2 of size 2",
        "read variable 3 of size 2",
        "read unary cost function 0 on 0",
        "read binary cost function 1 on 0,1",
        "read ternary cost function 2 on 0,1,2",
        "read 4-ary cost function 3 on 0 1 2 3",
        "read global lower bound contribution 5 of 5",
        "Read 4 variables, with 2 values at most, and 6 cost functions, with maximum arity 4.",
    };
    EXPECT_EQ(cvntest::lines(out), expected) << out;
}

// A file of `arity` Boolean variables and one record on all of them, whose
// text goes on with `rest` after the scope.
std::string naryFile(int arity, const char* rest)
{
    // The header announces variables of two values, a single cost function and the bound 10.
    std::string text = "p " + std::to_string(arity) + " 2 1 10\n";
    for (int i = 0; i < arity; i++)
        text += "2 ";
    // The record opens with its arity, then lists the variables 0 to arity-1. The rest has to
    // begin with a space, or it would run into the last variable index.
    text += "\n" + std::to_string(arity);
    for (int i = 0; i < arity; i++)
        text += " " + std::to_string(i);
    return text + rest;
}

// 1000 is the last arity accepted; the table of bad files below has the same record with 1001
// variables. Recording the calls avoids building the table itself.
TEST(NativeReader, ArityOf1000IsAccepted)
{
    // Default cost 0 and one tuple, which gives value 1 to all variables.
    std::string text = naryFile(1000, " 0 1\n");
    for (int i = 0; i < 1000; i++)
        text += "1 ";
    text += "3\n";
    cvninit();
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", text);
    Store store(8);
    RecordingProblem problem(&store, MAX_COST);
    testing::internal::CaptureStdout();
    problem.read_wcsp((dir + "/p.wcsp").c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("with maximum arity 1000."), std::string::npos);
    EXPECT_EQ(problem.log.str().find("nary 0 1 2 "), 0u);
    // The least cost is the default 0, so nothing moves to the lower bound and the tuple keeps its
    // cost 3.
    EXPECT_NE(problem.log.str().find(" cost 3\nend\n"), std::string::npos);
}

// Every bad file ends the reading with one message; the real program prints
// it on standard error and ends with status 1.
TEST(NativeReader, BadFilesAreRejectedWithOneMessage)
{
    // Several files sit just past a limit. The variable index 4294967296 is 2^32 and would turn
    // into 0 if cut to 32 bits; 2000 * 2000 * 2000 costs are too many for a table; x > y +
    // 2147483647 needs the constant one higher, which does not fit; an interval of 2147483648
    // values would end at the largest 32-bit value.
    struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        { "several lower-bound tuples", "p 1 2 1 10\n2\n0 1 2 3 4\n",
            "Error: global lower bound contribution with several tuples!" },
        { "zero penalty", "p 1 -5 1 10\n-5\n1 0 0 1 2 0\n", "Error: unary cost function with zero penalty cost!" },
        { "non-zero interval cost", "p 1 -5 1 10\n-5\n1 0 3 1 2 1\n",
            "Error: unary cost function with non-zero cost tuple!" },
        { "binary on one variable", "p 1 2 1 10\n2\n2 0 0 0 0\n",
            "Error: binary cost function with only one variable in its scope!" },
        { "unknown arithmetic keyword", "p 2 -5 1 10\n-5 -5\n2 0 1 -1 ~ 3 4\n", "Error: function ~ not implemented!" },
        { "ternary with a repeated variable", "p 3 2 1 10\n2 2 2\n3 0 1 0 0 0\n", "Error: ternary cost function!" },
        { "arity above 1000", nullptr, "Nary cost functions of arity > 1000 not supported" },
        { "shared table not yet stored", "p 2 2 1 10\n2 2\n2 0 1 0 -1\n",
            "Shared cost function number 0 not already defined! Cannot reuse it!" },
        { "shared table of another arity", "p 2 2 2 10\n2 2\n-1 0 0 0\n2 0 1 0 -1\n",
            "Error: shared cost function number 0 has another arity or other domain sizes in cost function 1" },
        { "shared table of other sizes", "p 3 3 2 10\n2 2 3\n-2 0 1 0 0\n2 1 2 0 -1\n",
            "Error: shared cost function number 0 has another arity or other domain sizes in cost function 1" },
        { "truncated header", "p 2 2", "Error: unexpected end of file reading the number of cost functions in the header" },
        { "truncated domains", "p 3 2 0 10\n2 2", "Error: unexpected end of file reading the domain size in the domains" },
        { "truncated record", "p 2 2 1 10\n2 2\n2 0 1 0 2\n0 0 1\n1",
            "Error: unexpected end of file reading the value in cost function 0" },
        { "variable index too large", "p 2 2 1 10\n2 2\n2 0 2 0 0\n",
            "Error: variable index 2 outside 0..1 in cost function 0" },
        { "negative variable index", "p 2 2 1 10\n2 2\n1 -1 0 0\n",
            "Error: variable index -1 outside 0..1 in cost function 0" },
        { "value outside its domain", "p 2 2 1 10\n2 2\n2 0 1 0 1\n0 2 5\n",
            "Error: value 2 outside the domain of variable 1 in cost function 0" },
        { "negative value", "p 1 2 1 10\n2\n1 0 0 1\n-1 5\n",
            "Error: value -1 outside the domain of variable 0 in cost function 0" },
        { "negative number of variables", "p -1 2 0 10\n", "Error: number of variables -1 out of range in the header" },
        { "negative record count", "p 1 2 -3 10\n2\n", "Error: number of cost functions -3 out of range in the header" },
        { "negative value count", "p 1 -5 1 10\n-5\n1 0 3 -2\n", "Error: value count -2 out of range in cost function 0" },
        { "absurd domain size", "p 1 2 0 10\n2000000000\n", "Error: domain size 2000000000 of variable 0 in the domains" },
        { "absurd table", "p 3 2 1 10\n2000 2000 2000\n3 0 1 2 0 0\n", "Error: cost table too large in cost function 0" },
        { "cost too large for its type", "p 1 2 1 99999999999999999999\n2\n",
            "Error: upper bound 99999999999999999999 out of range in the header" },
        { "variable index too large for its type", "p 2 2 1 10\n2 2\n2 0 4294967296 0 0\n",
            "Error: variable index 4294967296 out of range in cost function 0" },
        { "not a number", "p 2 2 1 10\n2 2\n2 0 1 0 x\n", "Error: 'x' is not an integer (tuple count) in cost function 0" },
        { "repeated n-ary scope variable", "p 4 2 1 10\n2 2 2 2\n4 0 1 2 1 0 0\n",
            "Error: variable 1 twice in the scope in cost function 0" },
        { "table on an interval variable", "p 2 2 1 10\n2 -3\n2 0 1 0 0\n",
            "Error: table cost function on interval variable 1 in cost function 0" },
        { "constant that does not fit", "p 2 -5 1 10\n-5 -5\n2 0 1 -1 > 2147483647 1\n",
            "Error: constant 2147483648 out of range in cost function 0" },
        { "global cost function on an interval variable", "p 3 2 1 10\n2 2 -4\n3 0 1 2 -1 salldiff 1 0\n",
            "Error: global cost function on interval variable 2 in cost function 0" },
        { "interval ending at the largest value", "p 1 0 0 10\n-2147483648\n",
            "Error: domain size -2147483648 out of range in the domains" },
        { "ternary record with another negative default", "p 3 2 1 10\n2 2 2\n3 0 1 2 -2\n",
            "Error: negative default cost -2 in cost function 0" },
        { "decomposable global cost function cut short", "p 4 2 1 10\n2 2 2 2\n4 0 1 2 3 -1 wsum hard 10 ==\n",
            "Error: unexpected end of file reading the right-hand side in cost function 0" },
        { "negative tuple cost", "p 2 2 1 10\n2 2\n2 0 1 5 1\n0 0 -7\n", "Error: negative cost -7 in cost function 0" },
        { "negative unary default cost", "p 1 2 1 10\n2\n1 0 -3 0\n", "Error: negative default cost -3 in cost function 0" },
        { "negative lower-bound contribution", "p 1 2 1 10\n2\n0 -3 0\n", "Error: negative default cost -3 in cost function 0" },
        { "negative n-ary default cost", "p 4 2 1 10\n2 2 2 2\n4 0 1 2 3 -2 0\n",
            "Error: negative default cost -2 in cost function 0" },
        { "negative penalty", "p 2 -5 1 10\n-5 -5\n2 0 1 -1 disj 1 2 -40\n", "Error: negative penalty -40 in cost function 0" },
        { "missing file", nullptr, "Could not open file /nonexistent/problem.wcsp" },
    };
    for (const auto& c : cases) {
        // A null text stands for two cases, the generated file and the missing one, so it is
        // replaced by an empty string before a std::string is built from it.
        std::string text = c.text ? c.text : "";
        if (std::string(c.name) == "arity above 1000")
            text = naryFile(1001, " 0 0\n");
        // Null reaches the reader only if the case has no text and none was generated, which
        // leaves the missing file.
        ReadProblem p(c.text || !text.empty() ? text.c_str() : nullptr);
        // The whole message is compared, including the record number and the offending value where
        // it has them.
        EXPECT_EQ(p.error, c.message) << c.name;
    }
}

// The real program: the message on standard error and status 1.
TEST(NativeReaderDeathTest, ErrorsEndTheProcessWithStatusOne)
{
    // In this style the child process runs the test program anew up to the statement below, so the
    // directory and the file are made again there and do not depend on the parent's state.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/bad.wcsp", "p 1 2 1 10\n2\n0 1 2 3 4\n");
    // stopsThrow is not set here, so the error ends the child process. The pattern is anchored at
    // both ends: standard error must hold this message and nothing else.
    EXPECT_EXIT(
        {
            cvninit();
            Store store(16);
            WeightedCSP::makeWeightedCSP(&store, MAX_COST, nullptr)->read_wcsp((dir + "/bad.wcsp").c_str());
        },
        testing::ExitedWithCode(1), "^Error: global lower bound contribution with several tuples!\n$");
}

} // namespace
