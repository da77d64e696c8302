// Pedigree applications on generated families: reading and building time,
// and search time (cut after a limit), of the consistency and Bayesian
// models. Run by hand: bench_pedigree [--quick].
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/cvnwcsp.h"
#include "readers/cvnpedigree.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"
#include "bench/cvnbenchscratch.h"

namespace {

// Seconds on a monotonic clock: only differences between two calls have a meaning, and changes of
// the system time do not disturb them.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Founders then generations of children of two earlier members, alleles
// inherited, three members in four typed, one typing in fifty wrong.
void writeFamily(const std::string& name, int members, int alleles, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::pair<int, int>> truth;
    std::ofstream out(name);
    // There must be at least two founders, hence 20 members, or the first child could not draw two
    // different parents. The smallest family here has 1000 members and 100 founders.
    int founders = members / 10;
    for (int i = 0; i < members; i++) {
        int a, b, father = 0, mother = 0;
        if (i < founders) {
            a = 1 + rng() % alleles;
            b = 1 + rng() % alleles;
        } else {
            // Parents from the recent past: generations stay deep.
            int from = std::max(0, i - 200);
            father = from + rng() % (i - from);
            do
                mother = from + rng() % (i - from);
            while (mother == father);
            a = rng() % 2 ? truth[father].first : truth[father].second;
            b = rng() % 2 ? truth[mother].first : truth[mother].second;
            // Parents are drawn as indices from 0 while the file numbers members from 1; 0 is left
            // to mean no parent, as founders have. Index 0 is thus written as 1.
            father++;
            mother++;
        }
        // The true alleles are recorded before a typing error is applied, so an error stays in one
        // line of the file and is not inherited by descendants.
        truth.push_back({ a, b });
        bool typed = rng() % 4 != 0;
        // The replacement is drawn among all alleles and may equal the true one: with 4 alleles,
        // about a quarter of these draws change nothing.
        if (typed && rng() % 50 == 0)
            a = 1 + rng() % alleles;
        out << "1 " << i + 1 << " " << father << " " << mother << " " << 1 + i % 2 << " " << (typed ? a : 0) << " "
            << (typed ? b : 0) << "\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    const double limit = quick ? 2 : 20;
    struct Size {
        int members, alleles;
    };
    // A trio table holds G^3 cells per child (G = 36 with 8 alleles): 10^4
    // members with 8 alleles would take some 4 GB.
    std::vector<Size> sizes = quick ? std::vector<Size> { { 1000, 4 }, { 1000, 8 } }
                                    : std::vector<Size> { { 10000, 4 }, { 10000, 6 }, { 2000, 8 } };
    std::string name = benchScratch("cvnbench-pedigree-") + std::to_string(getpid()) + ".pre";
    std::cout << "model members alleles read+build-s solve-s best (* = cut after " << limit << " s)" << std::endl;
    for (bool bayesian : { false, true })
        for (const Size& size : sizes) {
            const int members = size.members, alleles = size.alleles;
            // The seed depends on the allele count alone, so both models solve the same family for
            // a given size.
            writeFamily(name, members, alleles, 17 + alleles);
            cvninit();
            Corvane::verbose = -1;
            Corvane::bayesian = bayesian;
            Pedigree pedigree;
            Corvane::pedigree = &pedigree;
            std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
            // Silences what the solver prints. Putting the old buffer back later also clears the
            // stream's error state, without which the result row would not appear.
            std::streambuf* old = std::cout.rdbuf(nullptr);
            double start = now();
            solver->read_wcsp(name.c_str());
            double read = now() - start;
            start = now();
            bool cut = false;
            // Must be cleared before the thread starts: a flag left set by the previous run would
            // end the alarm's loop at once and stop the search.
            Corvane::interrupted = false;
            // Polls every 10 ms and sets the flag at the limit. It reads start by reference, so
            // start must not change until the join.
            std::thread alarm([&] {
                while (!Corvane::interrupted && now() - start < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Corvane::interrupted = true;
            });
            // Both exceptions are caught here so that control reaches the join; destroying a
            // thread that is still joinable would terminate the program. Only a time-out marks the
            // row as cut.
            try {
                solver->solve();
            } catch (const Contradiction&) {
            } catch (const TimeOut&) {
                cut = true;
            }
            double solve = now() - start;
            // Wakes the alarm from its loop when the search ended early, so the join takes about
            // 10 ms at most instead of the rest of the limit. The solving time is already taken.
            Corvane::interrupted = true;
            alarm.join();
            std::cout.rdbuf(old);
            std::cout << (bayesian ? "bayesian " : "consistency ") << members << " " << alleles << " " << read << " "
                      << solve << " " << solver->getWCSP()->getUb() << (cut ? "*" : "") << std::endl;
            Corvane::pedigree = nullptr;
        }
    unlink(name.c_str());
    return 0;
}
