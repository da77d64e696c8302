// Times the global cost functions of native files: the dynamic-programming
// ones on generated networks of arity 20 to 200 (propagations per second
// after a random decision, table rebuilds per propagation, time to the
// optimum where the search is short), then the decomposable ones (reading,
// which builds the decomposition, and solving), one row per keyword and
// arity.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/cvnwcsp.h"
#include "core/cvnwcspinterface.h"
#include "globals/cvndpglobalconstr.h"
#include "search/cvnsolverinterface.h"
#include "bench/cvnbenchscratch.h"

using Clock = std::chrono::steady_clock;

static double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Random binary tables between neighbours, costs 0 to 5, then the scope of
// a global over every variable.
static void chainAndScope(std::ostringstream& records, std::mt19937& rng, int n, int d)
{
    for (int i = 0; i + 1 < n; i++) {
        records << "2 " << i << " " << i + 1 << " 0 " << d * d << "\n";
        for (int a = 0; a < d; a++)
            for (int b = 0; b < d; b++)
                records << a << " " << b << " " << std::uniform_int_distribution<int>(0, 5)(rng) << "\n";
    }
    records << n;
    for (int i = 0; i < n; i++)
        records << " " << i;
}

// Solves the file at the consistency level; the optimum, and the seconds.
Cost solveFile(const std::string& path, int level, double& time)
{
    cvninit();
    Corvane::verbose = -1;
    Corvane::LcLevel = level;
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    std::streambuf* out = std::cout.rdbuf(nullptr);
    Clock::time_point start = Clock::now();
    solver->read_wcsp(path.c_str());
    solver->solve();
    time = seconds(start);
    std::cout.rdbuf(out);
    std::vector<Value> solution;
    return solver->getSolution(solution);
}

// The native header of a bench problem with n variables of d values, one
// cost function per variable.
static std::string problemHeader(int n, int d)
{
    std::ostringstream text;
    text << "bench " << n << " " << d << " " << n << " 1000000\n";
    for (int i = 0; i < n; i++)
        text << d << (i + 1 < n ? " " : "\n");
    return text.str();
}

// A chain of random binary tables and one global over every variable.
static std::string network(const std::string& keyword, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int d = (keyword == "MST") ? 5 : 3;
    std::ostringstream records;
    chainAndScope(records, rng, n, d);
    if (keyword == "sregulardp")
        records << " -1 sregulardp var 3 2 1 0 1 1 4 0 0 0 0 1 1 1 2 1 1 1 0\n";
    else if (keyword == "samong")
        records << " -1 samong var 3 " << n / 3 << " " << n / 2 << " 1 1\n";
    else if (keyword == "max") {
        records << " -1 max 2 " << n;
        for (int i = 0; i < n; i++)
            records << " " << i << " " << pick(0, d - 1) << " " << pick(0, 9);
        records << "\n";
    } else if (keyword == "sgrammar")
        records << " -1 sgrammar var 2 2 0 0 4 0 1 0 0 1 1 1 0 1 1 1 0 0 1\n";
    else
        records << " -1 MST\n";
    return problemHeader(n, d) + records.str();
}

namespace {

// One record on variables 0 … arity-1 of domain 0..1, with unary tables
// that make the optimum non-trivial.
std::string decomposableFile(int arity, const std::string& record)
{
    std::ostringstream text;
    text << "bench " << arity << " 2 " << arity + 1 << " 1000000\n";
    for (int i = 0; i < arity; i++)
        text << "2 ";
    text << "\n";
    for (int i = 0; i < arity; i++)
        text << "1 " << i << " 0 1 " << (i % 3 == 0 ? 0 : 1) << " " << 1 + i % 5 << "\n";
    text << arity;
    for (int i = 0; i < arity; i++)
        text << " " << i;
    text << " -1 " << record << "\n";
    return text.str();
}

void timeFile(const char* keyword, int arity, const std::string& text)
{
    std::string path = benchScratch("cvnbench-globals-") + std::to_string(getpid()) + ".wcsp";
    std::ofstream(path) << text;
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    Clock::time_point start = Clock::now();
    solver->read_wcsp(path.c_str());
    double read = std::chrono::duration<double>(Clock::now() - start).count();
    unsigned int variables = solver->getWCSP()->numberOfVariables();
    start = Clock::now();
    solver->solve();
    double solve = std::chrono::duration<double>(Clock::now() - start).count();
    printf("%s %d %u %.3f %.3f %lld\n", keyword, arity, variables, read, solve, static_cast<long long>(solver->getNbNodes()));
    unlink(path.c_str());
}

void decomposableRows()
{
    // Counter and partial-sum tables grow with the square of the position
    // (about 2 n^3 / 3 entries in all): those two stop at 400 variables.
    struct Rule {
        const char* keyword;
        std::function<std::string(int)> record;
        std::vector<int> arities;
    };
    const Rule rules[] = {
        { "wamong", [](int n) { return "wamong lin 3 1 1 " + std::to_string(n / 3) + " " + std::to_string(n / 2); }, { 100, 200, 400 } },
        // The same rule as the "wamong" row, propagated; its search grows
        // much faster with the arity (over a minute at 400).
        { "samong", [](int n) { return "samong var 3 " + std::to_string(n / 3) + " " + std::to_string(n / 2) + " 1 1"; }, { 100, 200 } },
        { "wsum", [](int n) { return "wsum quad 2 == " + std::to_string(n / 4); }, { 100, 200, 400 } },
        { "wregular", [](int) { return std::string("wregular 3 1 0 0 3 0 0 1 0 2 0 6 0 0 0 0 0 1 1 1 1 0 2 2 1 1 1 3 2 0 0 0 2 1 2 4"); },
            { 100, 300, 1000 } },
    };
    printf("keyword arity variables read-seconds solve-seconds nodes\n");
    for (const auto& rule : rules)
        for (int arity : rule.arities)
            timeFile(rule.keyword, arity, decomposableFile(arity, rule.record(arity)));
}

} // namespace

// A problem read in process, without the reader's output.
struct ReadProblem {
    Store store { 16 };
    WCSP wcsp { &store, MAX_COST, nullptr };
    explicit ReadProblem(const std::string& path)
    {
        std::streambuf* out = std::cout.rdbuf(nullptr);
        wcsp.read_wcsp(path.c_str());
        std::cout.rdbuf(out);
    }
};

// For half a second, a random variable assigned to its support, propagated
// and undone; the number of propagations per second.
static double decisionRate(Store& store, WCSP& wcsp, int n, long& propagations)
{
    std::mt19937 rng(7);
    propagations = 0;
    Clock::time_point start = Clock::now();
    while (seconds(start) < 0.5) {
        store.store();
        try {
            int x = std::uniform_int_distribution<int>(0, n - 1)(rng);
            if (wcsp.unassigned(x))
                wcsp.assign(x, wcsp.getSupport(x));
            wcsp.propagate();
        } catch (const Contradiction&) {
            wcsp.whenContradiction();
        }
        store.restore();
        propagations++;
    }
    return propagations / seconds(start);
}

static void dynamicProgrammingRows()
{
    const std::string path = benchScratch("cvnbench-globals-") + std::to_string(getpid()) + ".wcsp";
    const char* keywords[] = { "sregulardp", "samong", "max", "sgrammar", "MST" };
    printf("%-11s %6s %14s %18s %14s\n", "keyword", "arity", "propagations/s", "rebuilds/propagate", "optimum (s)");
    for (const char* keyword : keywords)
        for (int n : { 20, 50, 200 }) {
            if (std::string(keyword) == "sgrammar" && n > 50)
                continue; // cubic in the arity
            std::ofstream(path) << network(keyword, n, 1);
            cvninit();
            Corvane::verbose = -1;
            ReadProblem problem(path);
            DPGlobalConstraint::rebuilds = 0;
            long propagations = 0;
            double rate = decisionRate(problem.store, problem.wcsp, n, propagations);
            double rebuilds = static_cast<double>(DPGlobalConstraint::rebuilds) / propagations;
            double optimum = -1;
            if (n == 20)
                solveFile(path, 4, optimum);
            printf("%-11s %6d %14.0f %18.1f %14.3f\n", keyword, n, rate, rebuilds, optimum);
        }
    std::remove(path.c_str());
}

namespace {

// A chain of random binary tables on domains of d values and one flow-based
// global over every variable: "salldiff", "sgcc", "ssame" or "sregular";
// "sregulardp" and "salldiff decbi" state the same cost as "sregular" and
// "salldiff dec" in another way.
std::string flowNetwork(const std::string& record, int n, int d, int states, unsigned seed)
{
    std::mt19937 rng(seed);
    std::ostringstream records;
    chainAndScope(records, rng, n, d);
    std::string keyword = record.substr(0, record.find(' '));
    records << " -1 " << record;
    if (keyword == "sgcc") {
        // Every value about as often as the others.
        records << " " << d;
        for (int v = 0; v < d; v++)
            records << "\n" << v << " " << std::max(0, n / d - 1) << " " << n / d + 1;
    } else if (keyword == "ssame") {
        records << " " << n / 2 << " " << n - n / 2;
        for (int i = 0; i < n; i++)
            records << " " << i;
    } else if (keyword == "sregular" || keyword == "sregulardp") {
        // Counts the symbols 1 and 2 modulo the states; the word must end at 0.
        records << " " << states << " 1 0 1 0 " << 3 * states;
        for (int q = 0; q < states; q++)
            for (int s = 0; s < 3; s++)
                records << "\n" << q << " " << s << " " << (q + s) % states;
    }
    records << "\n";
    return problemHeader(n, d) + records.str();
}

// Propagations per second after a random decision, each from the state of
// the first propagation: the flow network is built by the first
// propagation, at the root, where no restoration takes it away.
double propagationRate(const std::string& path, int n)
{
    cvninit();
    Corvane::verbose = -1;
    ReadProblem problem(path);
    try {
        problem.wcsp.propagate();
    } catch (const Contradiction&) {
        return 0;
    }
    long propagations;
    return decisionRate(problem.store, problem.wcsp, n, propagations);
}


// Peak resident memory of a child that reads the file and propagates once,
// at arc consistency: the network is built then, and the directional pass
// would take minutes at that size.
long childPeakKilobytes(const std::string& path)
{
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        cvninit();
        Corvane::verbose = -1;
        Corvane::LcLevel = 1;
        Store store(16);
        WCSP wcsp(&store, MAX_COST, nullptr);
        std::cout.rdbuf(nullptr);
        if (!path.empty()) {
            wcsp.read_wcsp(path.c_str());
            try {
                wcsp.propagate();
            } catch (const Contradiction&) {
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? usage.ru_maxrss : -1;
}

// Before anything else: a child starts with the memory of its parent. The
// peak of the children only grows: the empty child first.
void regularMemoryRow()
{
    const std::string path = benchScratch("cvnbench-globals-") + std::to_string(getpid()) + ".wcsp";
    long empty = childPeakKilobytes("");
    std::ofstream(path) << flowNetwork("sregular var 1", 200, 10, 50, 1);
    long regular = childPeakKilobytes(path);
    printf("sregular arity 200, 50 states, 10 values: peak memory %ld kB (an empty child: %ld kB)\n", regular, empty);
    std::remove(path.c_str());
}

// Returns false when the two ways to an optimum disagree.
bool flowRows()
{
    const std::string path = benchScratch("cvnbench-globals-") + std::to_string(getpid()) + ".wcsp";
    bool agree = true;
    struct Row {
        const char* record;
        int arity, values, states;
        const char* twin; // the same cost stated another way, or nullptr
    };
    const Row rows[] = {
        { "salldiff dec 1", 10, 10, 0, "salldiff decbi 1" },
        { "salldiff var 1", 10, 30, 0, nullptr },
        { "salldiff var 1", 30, 10, 0, nullptr },
        { "salldiff var 1", 30, 30, 0, nullptr },
        { "salldiff var 1", 60, 10, 0, nullptr },
        { "salldiff var 1", 60, 30, 0, nullptr },
        { "sgcc var 1", 10, 10, 0, nullptr },
        { "sgcc var 1", 10, 30, 0, nullptr },
        { "sgcc var 1", 30, 10, 0, nullptr },
        { "sgcc var 1", 30, 30, 0, nullptr },
        { "sgcc var 1", 60, 10, 0, nullptr },
        { "sgcc var 1", 60, 30, 0, nullptr },
        { "ssame 1", 10, 10, 0, nullptr },
        { "ssame 1", 10, 30, 0, nullptr },
        { "ssame 1", 30, 10, 0, nullptr },
        { "ssame 1", 30, 30, 0, nullptr },
        { "ssame 1", 60, 10, 0, nullptr },
        { "ssame 1", 60, 30, 0, nullptr },
        { "sregular var 1", 30, 10, 10, "sregulardp var 1" },
    };
    printf("%-15s %6s %6s %14s %12s %14s %14s\n", "record", "arity", "values", "propagations/s", "optimum", "optimum (s)",
        "at level 1 (s)");
    for (const Row& row : rows) {
        std::ofstream(path) << flowNetwork(row.record, row.arity, row.values, row.states, 1);
        double rate = propagationRate(path, row.arity);
        // The search is short only on the smallest networks.
        Cost best = -1, atOne = -1, twin = -1;
        double time = -1, timeAtOne = -1, twinTime = -1;
        if (row.arity == 10 || row.states > 0) {
            best = solveFile(path, 4, time);
            atOne = solveFile(path, 1, timeAtOne);
            if (row.twin) {
                std::ofstream(path) << flowNetwork(row.twin, row.arity, row.values, row.states, 1);
                twin = solveFile(path, 4, twinTime);
            }
        }
        printf("%-15s %6d %6d %14.1f %12lld %14.3f %14.3f\n", row.record, row.arity, row.values, rate,
            static_cast<long long>(best), time, timeAtOne);
        if (best != atOne || (row.twin && twin != best)) {
            printf("mismatch: %s arity %d: %lld at level 4, %lld at level 1", row.record, row.arity,
                static_cast<long long>(best), static_cast<long long>(atOne));
            if (row.twin)
                printf(", %lld by %s", static_cast<long long>(twin), row.twin);
            printf("\n");
            agree = false;
        }
    }
    std::remove(path.c_str());
    return agree;
}

} // namespace

int main()
{
    regularMemoryRow();
    dynamicProgrammingRows();
    cvninit();
    Corvane::verbose = -1;
    decomposableRows();
    return flowRows() ? 0 : 1;
}
