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
#include <unistd.h>
#include <vector>

#include "core/cvnwcsp.h"
#include "core/cvnwcspinterface.h"
#include "globals/cvndpglobalconstr.h"
#include "search/cvnsolverinterface.h"

using Clock = std::chrono::steady_clock;

static double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A chain of random binary tables and one global over every variable.
static std::string network(const std::string& keyword, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int d = (keyword == "MST") ? 5 : 3;
    std::ostringstream records;
    for (int i = 0; i + 1 < n; i++) {
        records << "2 " << i << " " << i + 1 << " 0 " << d * d << "\n";
        for (int a = 0; a < d; a++)
            for (int b = 0; b < d; b++)
                records << a << " " << b << " " << pick(0, 5) << "\n";
    }
    records << n;
    for (int i = 0; i < n; i++)
        records << " " << i;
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
    std::ostringstream text;
    text << "bench " << n << " " << d << " " << n << " 1000000\n";
    for (int i = 0; i < n; i++)
        text << d << (i + 1 < n ? " " : "\n");
    return text.str() + records.str();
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
    std::string path = "/tmp/cvnbench-globals-" + std::to_string(getpid()) + ".wcsp";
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

static void dynamicProgrammingRows()
{
    const std::string path = "/tmp/cvnbench-globals-" + std::to_string(getpid()) + ".wcsp";
    const char* keywords[] = { "sregulardp", "samong", "max", "sgrammar", "MST" };
    printf("%-11s %6s %14s %18s %14s\n", "keyword", "arity", "propagations/s", "rebuilds/propagate", "optimum (s)");
    for (const char* keyword : keywords)
        for (int n : { 20, 50, 200 }) {
            if (std::string(keyword) == "sgrammar" && n > 50)
                continue; // cubic in the arity
            std::ofstream(path) << network(keyword, n, 1);
            cvninit();
            Corvane::verbose = -1;
            Store store(16);
            WCSP wcsp(&store, MAX_COST, nullptr);
            std::streambuf* out = std::cout.rdbuf(nullptr);
            wcsp.read_wcsp(path.c_str());
            std::cout.rdbuf(out);
            std::mt19937 rng(7);
            long propagations = 0;
            DPGlobalConstraint::rebuilds = 0;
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
            double rate = propagations / seconds(start);
            double rebuilds = static_cast<double>(DPGlobalConstraint::rebuilds) / propagations;
            double optimum = -1;
            if (n == 20) {
                cvninit();
                Corvane::verbose = -1;
                WeightedCSPSolver* solver = WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST);
                std::cout.rdbuf(nullptr);
                Clock::time_point solving = Clock::now();
                solver->read_wcsp(path.c_str());
                solver->solve();
                optimum = seconds(solving);
                std::cout.rdbuf(out);
                delete solver;
            }
            printf("%-11s %6d %14.0f %18.1f %14.3f\n", keyword, n, rate, rebuilds, optimum);
        }
    std::remove(path.c_str());
}

int main()
{
    dynamicProgrammingRows();
    cvninit();
    Corvane::verbose = -1;
    decomposableRows();
    return 0;
}
