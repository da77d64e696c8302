// Times the global cost functions of native files: reading (which builds a
// decomposition for the "w" keywords) and solving, one row per keyword and
// arity.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cvnwcspinterface.h"
#include "search/cvnsolverinterface.h"

using Clock = std::chrono::steady_clock;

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

int main()
{
    cvninit();
    Corvane::verbose = -1;
    decomposableRows();
    return 0;
}
