// Costs up to the largest usable cost, far beyond what a double holds
// exactly: optima of generated problems against an exact integer
// enumeration, through the program and in memory, and the small problems
// that showed a fault at that scale.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvntypes.h"
#include "cvnrunhelpers.h"
#include "search_problems.h"

namespace {

const std::string program = CORVANE_BINARY_DIR "/Corvane";

// A native problem of unary, binary and ternary tables whose costs reach
// 10^18 (read as the largest cost), with records repeated on one scope and
// lower-bound records: a test network of the tables, each record one table
// with its costs cut to the largest cost, and the lower bound a rule.
struct LargeCostProblem : cvntest::Network {
    long long ub = MAX_COST; // the bound the solver works with
    std::string text;

    // Cost of an assignment, -1 when it reaches the bound or is not complete.
    long long evaluate(const std::vector<int>& values) const
    {
        if (values.size() != domains.size())
            return -1;
        Cost c = cost(values, ub);
        return (c < ub) ? c : -1;
    }

    // The least cost below the bound, -1 when there is none.
    long long optimum() const
    {
        Cost best = cvntest::bruteForceOptimum(*this, ub);
        return (best < ub) ? best : -1;
    }
};

LargeCostProblem generateLargeCostProblem(unsigned seed)
{
    std::mt19937_64 rng(seed);
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    LargeCostProblem p;
    int n = (int)pick(2, 5);
    for (int i = 0; i < n; i++)
        p.domains.push_back((int)pick(1, 3));
    // Costs cluster around a base so that sums land next to the bound.
    const long long bases[] = { 0, 100000000000000000LL, 300000000000000000LL, 250000000000000000LL, 500000000000000000LL };
    long long base = bases[pick(0, 4)];
    long long header;
    switch (pick(0, 3)) {
    case 0:
        header = MAX_COST;
        break;
    case 1:
        header = base ? base + pick(0, 60) : pick(20, 60);
        break;
    case 2:
        header = pick(MAX_COST / 2, MAX_COST + 100000000000000000LL);
        break;
    default:
        header = pick(1, 1000000000000000000LL);
    }
    p.ub = std::min<long long>(header, MAX_COST);
    auto cost = [&]() -> long long {
        long long k = pick(0, 9);
        if (k == 0) {
            const long long hard[] = { header, MAX_COST, 1000000000000000000LL, header + pick(0, 5) };
            return hard[pick(0, 3)];
        }
        if (k <= 2)
            return 0;
        if (k <= 4)
            return pick(0, 40);
        if (k <= 6)
            return pick(0, 1000000000000000000LL);
        return base ? base + pick(0, 40) : pick(0, 1000);
    };
    std::ostringstream records;
    int nbRecords = 0;
    int nbTables = (int)pick(1, 7);
    for (int t = 0; t < nbTables; t++) {
        const int arities[] = { 1, 1, 2, 2, 3 };
        int arity = std::min(arities[pick(0, 4)], n);
        std::vector<int> vars(n);
        for (int i = 0; i < n; i++)
            vars[i] = i;
        std::shuffle(vars.begin(), vars.end(), rng);
        cvntest::CostFunctionSpec term;
        term.scope.assign(vars.begin(), vars.begin() + arity);
        size_t entries = 1;
        for (int v : term.scope)
            entries *= p.domains[v];
        long long def = pick(0, 1) ? cost() : 0;
        term.table.assign(entries, std::min<long long>(def, MAX_COST));
        std::vector<size_t> positions(entries);
        for (size_t i = 0; i < entries; i++)
            positions[i] = i;
        std::shuffle(positions.begin(), positions.end(), rng);
        positions.resize(pick(0, (long long)entries));
        std::ostringstream record;
        record << arity;
        for (int v : term.scope)
            record << " " << v;
        record << " " << def << " " << positions.size() << "\n";
        for (size_t pos : positions) {
            long long c = cost();
            term.table[pos] = std::min<long long>(c, MAX_COST);
            std::vector<int> values(arity);
            size_t rest = pos;
            for (int i = arity - 1; i >= 0; i--) {
                values[i] = (int)(rest % p.domains[term.scope[i]]);
                rest /= p.domains[term.scope[i]];
            }
            for (int v : values)
                record << v << " ";
            record << c << "\n";
        }
        // Repeated records add up on one table, many times past the largest cost.
        int copies = (pick(0, 4) == 0) ? (int)pick(2, 25) : 1;
        for (int i = 0; i < copies; i++) {
            records << record.str();
            p.functions.push_back(term);
            nbRecords++;
        }
    }
    if (pick(0, 2) == 0) {
        long long c = pick(0, 1) ? base : pick(0, 5);
        records << "0 " << c << " 0\n";
        p.rules.push_back({ {}, [c](const std::vector<Value>&) { return (Cost)c; } });
        nbRecords++;
    }
    std::ostringstream text;
    text << "large" << seed << " " << n << " 3 " << nbRecords << " " << header << "\n";
    for (int i = 0; i < n; i++)
        text << p.domains[i] << (i + 1 < n ? " " : "\n");
    text << records.str();
    p.text = text.str();
    return p;
}

// The values of a solution file, or none when it cannot be read.
std::vector<int> readSolution(const std::string& path)
{
    std::istringstream in(cvntest::readFile(path));
    std::vector<int> values;
    int v;
    while (in >> v)
        values.push_back(v);
    return values;
}

// Where a row puts the command-line bound: nowhere, just above the
// optimum, or at it (those rows skip problems without solution).
enum CommandLineBound { NO_BOUND,
    ABOVE_OPTIMUM,
    AT_OPTIMUM };

struct OptionRow {
    const char* name;
    std::vector<std::string> options;
    CommandLineBound bound;
};

const OptionRow optionRows[] = {
    { "default", {}, NO_BOUND },
    { "nc", { "-k", "0" }, NO_BOUND },
    { "ac", { "-k", "1" }, NO_BOUND },
    { "dac", { "-k", "2" }, NO_BOUND },
    { "fdac", { "-k", "3" }, NO_BOUND },
    { "nopre", { "-nopre" }, NO_BOUND },
    { "nopre_nc", { "-nopre", "-k", "0" }, NO_BOUND },
    { "vac", { "-A" }, NO_BOUND },
    { "nc_vac_threshold", { "-k", "0", "-A", "-P", "4" }, NO_BOUND },
    { "dee", { "-dee" }, NO_BOUND },
    { "ternary_rpc", { "-t=128" }, NO_BOUND },
    { "ternary_rpc_fdac", { "-t=128", "-k", "3" }, NO_BOUND },
    { "elimination", { "-e:" }, NO_BOUND },
    { "elimination_pre", { "-p" }, NO_BOUND },
    { "nary_projection", { "-h" }, NO_BOUND },
    { "minsum", { "-M", "100" }, NO_BOUND },
    { "minsum_fdac", { "-M", "5", "-k", "3" }, NO_BOUND },
    { "ub_above_optimum", {}, ABOVE_OPTIMUM },
    { "ub_at_optimum", {}, AT_OPTIMUM },
};

class LargeCostRuns : public ::testing::TestWithParam<int> {
};

TEST_P(LargeCostRuns, OptimumEqualsExactEnumeration)
{
    const OptionRow& row = optionRows[GetParam()];
    std::string dir = cvntest::makeTempDir();
    std::string path = dir + "/large.wcsp", solution = dir + "/large.sol";
    int runs = 0;
    for (unsigned seed = 1; seed <= 30; seed++) {
        LargeCostProblem p = generateLargeCostProblem(seed);
        long long expected = p.optimum();
        std::vector<std::string> args { path, "-w=" + solution };
        args.insert(args.end(), row.options.begin(), row.options.end());
        if (row.bound != NO_BOUND) {
            // A bound below 1 on the command line means no bound.
            if (expected < 0 || (row.bound == AT_OPTIMUM && expected < 1))
                continue;
            args.push_back("-ub");
            args.push_back(std::to_string(expected + (row.bound == ABOVE_OPTIMUM ? 1 : 0)));
            if (row.bound == AT_OPTIMUM)
                expected = -1;
        }
        runs++;
        cvntest::writeFile(path, p.text);
        unlink(solution.c_str());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        SCOPED_TRACE(p.text + r.out + r.err);
        ASSERT_EQ(r.status, 0);
        if (expected < 0) {
            EXPECT_TRUE(cvntest::reportsNoSolution(r.out));
            EXPECT_EQ(cvntest::reportedOptimum(r.out), -1);
            continue;
        }
        EXPECT_EQ(cvntest::reportedOptimum(r.out), expected);
        // Every new solution improves on the one before it.
        long long last = -1;
        for (const std::string& line : cvntest::lines(r.out))
            if (line.rfind("New solution: ", 0) == 0) {
                long long c = std::stoll(line.substr(14));
                EXPECT_TRUE(last < 0 || c < last) << line;
                last = c;
            }
        EXPECT_EQ(p.evaluate(readSolution(solution)), expected);
    }
    EXPECT_GT(runs, 10);
}

INSTANTIATE_TEST_SUITE_P(Options, LargeCostRuns, ::testing::Range(0, (int)(sizeof(optionRows) / sizeof(optionRows[0]))),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(optionRows[info.param].name); });

// In memory: a random network whose finite costs are spread over 10^16 to
// 5 10^17, with bounds at and just above the optimum.
RandomProblem largeCostNetwork(std::mt19937& rng, int k)
{
    RandomProblem p = RandomProblem::make(rng, 2 + k % 4, 4, 5, (k % 3 == 0) ? 25 : 5, 50, withBinaryTables);
    std::uniform_int_distribution<long long> low(0, 99);
    auto scale = [&](Cost& c) {
        if (c != MAX_COST && c != MIN_COST)
            c = c * 10000000000000000LL + low(rng);
    };
    // unary costs first, as they were drawn
    for (cvntest::CostFunctionSpec& f : p.functions)
        for (Cost& c : f.table)
            scale(c);
    Cost optimum = p.bruteForce();
    if (optimum != MAX_COST && k % 3 != 0)
        p.ub = optimum + (k % 3 == 1 ? 1 : 0);
    return p;
}

// Options of the in-memory runs, set after the defaults.
struct SearchRow {
    const char* name;
    void (*set)();
};

const SearchRow searchRows[] = {
    { "nc", [] { Corvane::LcLevel = 0; } },
    { "ac", [] { Corvane::LcLevel = 1; } },
    { "dac", [] { Corvane::LcLevel = 2; } },
    { "fdac", [] { Corvane::LcLevel = 3; } },
    { "edac", [] {} },
    { "nopre_nc", [] { noPreprocessing(); Corvane::LcLevel = 0; } },
    { "nopre_ac", [] { noPreprocessing(); Corvane::LcLevel = 1; } },
    { "nopre_dac", [] { noPreprocessing(); Corvane::LcLevel = 2; } },
    { "nopre_fdac", [] { noPreprocessing(); Corvane::LcLevel = 3; } },
    { "nopre_edac", [] { noPreprocessing(); } },
    { "vac", [] { Corvane::vac = 1; } },
    { "nc_vac", [] { Corvane::LcLevel = 0; Corvane::vac = 1; } },
    { "dee_everywhere", [] { Corvane::DEE = 3; } },
    { "ternary_rpc", [] { Corvane::preprocessTernaryRPC = 128; } },
    { "elimination_pre", [] { Corvane::elimDegree_preprocessing = 3; } },
};

class LargeCostSearch : public ::testing::TestWithParam<int> {
};

TEST_P(LargeCostSearch, OptimumEqualsBruteForce)
{
    const SearchRow& row = searchRows[GetParam()];
    std::mt19937 rng(2024 + GetParam());
    for (int k = 0; k < 24; k++) {
        cvninit();
        Corvane::verbose = -1;
        row.set();
        RandomProblem p = largeCostNetwork(rng, k);
        checkAgainstBruteForce(p, std::string(row.name) + " #" + std::to_string(k));
    }
    cvninit();
}

INSTANTIATE_TEST_SUITE_P(Options, LargeCostSearch, ::testing::Range(0, (int)(sizeof(searchRows) / sizeof(searchRows[0]))),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(searchRows[info.param].name); });

// Small problems that each showed a fault: the result lines (times masked)
// and the solution file.
struct FaultCase {
    const char* name;
    std::string problem;
    std::vector<std::string> options;
    std::vector<std::string> resultLines;
    const char* solution; // null: no solution file is written
};

std::string repeated(const std::string& record, int times)
{
    std::string text;
    for (int i = 0; i < times; i++)
        text += record;
    return text;
}

// Every assignment costs at least 14: its propagation fails only once the
// finite bound (8) has replaced the file's.
const char* const LOWERED_BOUND_PROBLEM = "lowered 3 3 5 14\n3 3 2\n"
    "1 0 0 3\n0 5\n1 5\n2 3\n"
    "2 1 0 0 9\n0 0 0\n0 1 3\n0 2 0\n1 0 0\n1 1 0\n1 2 6\n2 0 0\n2 1 0\n2 2 0\n"
    "1 2 0 2\n0 14\n1 2\n"
    "2 0 1 0 9\n0 0 5\n0 1 5\n0 2 0\n1 0 7\n1 1 7\n1 2 6\n2 0 14\n2 1 5\n2 2 7\n"
    "2 0 1 0 9\n0 0 5\n0 1 2\n0 2 14\n1 0 0\n1 1 6\n1 2 1\n2 0 0\n2 1 0\n2 2 6\n";

// Min-sum diffusion added the unary costs it moved to entries at the bound
// too, until they passed the largest cost; optimum by enumeration.
const char* const MINSUM_PROBLEM = "minsum 4 4 4 300000000000000000\n2 4 3 3\n"
    "3 2 0 1 0 1\n1 0 2 88759586213847025\n"
    "3 2 3 1 0 9\n0 1 1 300000000000000000\n0 2 1 84471601165567720\n1 1 1 7630991107583875\n1 1 3 96994955800030668\n1 2 1 83069061299662381\n2 0 0 84561324392840241\n2 0 2 512409557603043100\n2 2 0 61760192015232139\n2 2 2 300000000000000000\n"
    "3 0 1 2 0 9\n0 0 0 300000000000000000\n0 0 1 62307528228960716\n0 1 2 69686699908137062\n0 2 0 90716084003939443\n0 3 0 512409557603043100\n0 3 2 81548929868118917\n1 2 0 300000000000000000\n1 3 0 98762328811213409\n1 3 2 96619093339861657\n"
    "3 0 1 3 0 16\n0 0 1 85070202548537723\n0 1 0 300000000000000000\n0 2 1 300000000000000000\n0 3 0 89846081003388455\n0 3 2 65447439892406535\n1 0 0 300000000000000000\n1 0 1 78194644148377225\n1 0 2 300000000000000000\n1 1 0 75158948867462720\n1 1 1 6486486703796214\n1 1 2 300000000000000000\n1 2 0 300000000000000000\n1 2 1 300000000000000000\n1 2 2 512409557603043100\n1 3 0 60904117151167738\n1 3 2 92465007464401306\n";

// Ternary tables took in the costs of their three binary tables without a
// ceiling: the sum passed the 64-bit range (optimum by enumeration).
const char* const TERNARY_MERGE_PROBLEM =
    "p70384 8 4 17 100000000000000000\n"
    "2 4 4 4 2 4 3 4\n"
    "3 1 0 2 0 1\n"
    "3 1 2 100000000000000000\n"
    "3 4 2 5 0 2\n"
    "0 0 2 100000000000000000\n"
    "1 0 2 100000000000000000\n"
    "3 0 1 3 0 3\n"
    "0 0 3 100000000000000000\n"
    "1 0 3 100000000000000000\n"
    "1 1 1 72606554630543702\n"
    "3 6 0 2 0 4\n"
    "0 0 2 512409557603043100\n"
    "0 0 3 512409557603043100\n"
    "0 1 0 512409557603043100\n"
    "0 1 2 54043029225609058\n"
    "3 7 6 4 0 1\n"
    "0 1 1 3423481672275200\n"
    "3 2 3 4 0 4\n"
    "0 3 1 78913005426038371\n"
    "1 3 1 512409557603043100\n"
    "2 1 0 100000000000000000\n"
    "3 1 0 100000000000000000\n"
    "3 6 5 3 0 3\n"
    "0 3 1 512409557603043100\n"
    "1 3 1 9789100085676280\n"
    "2 3 1 100000000000000000\n"
    "3 3 6 0 0 1\n"
    "1 0 0 100000000000000000\n"
    "3 5 4 7 0 4\n"
    "1 0 2 512409557603043100\n"
    "2 1 0 100000000000000000\n"
    "2 1 2 58960063690735000\n"
    "3 1 2 512409557603043100\n"
    "2 3 7 0 2\n"
    "1 1 100000000000000000\n"
    "3 1 100000000000000000\n"
    "2 1 2 0 4\n"
    "0 0 100000000000000000\n"
    "1 0 512409557603043100\n"
    "1 3 512409557603043100\n"
    "2 1 86649862065520710\n"
    "2 2 3 0 1\n"
    "1 1 100000000000000000\n"
    "1 2 0 1\n"
    "3 3406665833378926\n"
    "1 3 0 3\n"
    "0 512409557603043100\n"
    "2 512409557603043100\n"
    "3 67893854775080892\n"
    "1 5 0 3\n"
    "0 100000000000000000\n"
    "1 54678924928367326\n"
    "3 5401759927714718\n"
    "1 6 0 2\n"
    "1 9688470515925649\n"
    "2 54274011109966111\n"
    "1 7 0 2\n"
    "0 2814265276824310\n"
    "3 57813621813330241\n";

const FaultCase faultCases[] = {
    // A bound test through a double rounded the lower bound up to the bound.
    { "optimum_between_doubles",
        "big 2 2 2 300000000000000040\n2 2\n"
        "1 0 0 2\n0 300000000000000000\n1 300000000000000010\n"
        "1 1 0 2\n0 40\n1 33\n",
        {},
        { "New solution: 300000000000000033 (0 backtracks, 0 nodes, depth 0)",
            "Optimum: 300000000000000033 in 0 backtracks and 0 nodes ( 0 removals by DEE) and T seconds." },
        " 0 1\n" },
    // ... or down below it, so that a worse assignment was taken for a new
    // solution and written to the solution file.
    { "worse_assignment_is_no_solution",
        "above 1 2 1 300000000000000040\n2\n1 0 0 2\n0 300000000000000030\n1 300000000000000031\n",
        { "-nopre" },
        { "New solution: 300000000000000030 (0 backtracks, 1 nodes, depth 1)",
            "Optimum: 300000000000000030 in 0 backtracks and 1 nodes and T seconds." },
        " 0\n" },
    // The finite bound lowered the bound, then its propagation failed: no
    // assignment has a finite cost, yet the bound was reported as optimum.
    { "lowered_bound_without_solution",
        LOWERED_BOUND_PROBLEM,
        { "-k", "0", "-A", "-P", "2" },
        { "No solution in 0 backtracks and 0 nodes ( 2 removals by DEE) and T seconds." },
        nullptr },
    { "lowered_bound_counting", LOWERED_BOUND_PROBLEM, { "-k", "0", "-A", "-P", "2", "-a" },
        { "Number of solutions    : =  0" }, nullptr },
    // Twenty records of a forbidden triple add up past the 64-bit range.
    { "repeated_records_past_64_bits",
        "repeated 3 2 24 1000000000000000000\n2 2 2\n"
            + repeated("3 0 1 2 0 1 0 0 0 1000000000000000000\n", 20)
            + "2 0 1 0 1 1 1 1000000000000000000\n2 1 2 0 1 0 0 1000000000000000000\n"
              "1 0 0 1 0 7\n1 2 0 1 1 5\n",
        { "-t=128" },
        { "New solution: 5 (0 backtracks, 0 nodes, depth 0)",
            "Optimum: 5 in 0 backtracks and 0 nodes ( 0 removals by DEE) and T seconds." },
        " 1 0 1\n" },
    { "minsum_forbidden_entries_stay_below_the_largest_cost", MINSUM_PROBLEM, { "-M", "100" },
        { "New solution: 7630991107583875 (0 backtracks, 1 nodes, depth 1)",
            "New solution: 6486486703796214 (1 backtracks, 2 nodes, depth 0)",
            "Optimum: 6486486703796214 in 1 backtracks and 2 nodes ( 0 removals by DEE) and T seconds." },
        " 1 1 2 1\n" },
    { "ternary_takes_in_its_binaries_without_overflow", TERNARY_MERGE_PROBLEM, { "-t=128" },
        { "New solution: 24879330529316647 (0 backtracks, 2 nodes, depth 2)",
            "Optimum: 24879330529316647 in 0 backtracks and 2 nodes ( 2 removals by DEE) and T seconds." },
        " 0 2 0 1 0 3 1 2\n" },
};

class LargeCostFaults : public ::testing::TestWithParam<int> {
};

TEST_P(LargeCostFaults, ResultLinesAndSolutionFile)
{
    const FaultCase& c = faultCases[GetParam()];
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", c.problem);
    std::vector<std::string> args { dir + "/p.wcsp", "-w=" + dir + "/p.sol" };
    args.insert(args.end(), c.options.begin(), c.options.end());
    cvntest::RunResult r = cvntest::run(program, args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> results;
    for (const std::string& line : cvntest::lines(cvntest::maskTimes(r.out)))
        for (const char* prefix : { "New solution: ", "Optimum: ", "No solution", "Number of solutions" })
            if (line.rfind(prefix, 0) == 0)
                results.push_back(line);
    EXPECT_EQ(results, c.resultLines) << r.out;
    if (c.solution)
        EXPECT_EQ(cvntest::readFile(dir + "/p.sol"), c.solution);
    else
        EXPECT_FALSE(std::filesystem::exists(dir + "/p.sol"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LargeCostFaults, ::testing::Range(0, (int)(sizeof(faultCases) / sizeof(faultCases[0]))),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(faultCases[info.param].name); });

} // namespace
