// Times the dynamic-programming global cost functions, one keyword at a
// time, on generated networks of arity 20 to 200: propagations per second
// after a random decision, table rebuilds per propagation, and the time to
// the optimum where the search is short enough.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/cvnwcsp.h"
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

int main()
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
    return 0;
}
