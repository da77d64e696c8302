// Times haplotype reconstruction on a generated sire family: reading and
// building the phase network, then solving it, for 10^3 loci and 100
// offspring (and a smaller row), each row from its own seed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cvnwcspinterface.h"
#include "readers/cvnhaplotype.h"
#include "search/cvnsolverinterface.h"
#include "bench/cvnbenchscratch.h"

using Clock = std::chrono::steady_clock;

namespace {

// The sire heterozygous at most loci, one homozygous mother per offspring
// at half the loci, offspring typed at 90% of the loci, recombinations along
// a map of 0.01 to 0.05 between loci.
void writeFamily(const std::string& pedigree, const std::string& map, int loci, int offspring, unsigned seed)
{
    std::mt19937 rng(seed);
    // Draws from 0 to n - 1 by remainder, so pick(10) == 0 holds about one time in ten; n must be
    // positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> positions;
    std::ofstream mapFile(map);
    double at = 0;
    for (int j = 0; j < loci; j++) {
        positions.push_back(at);
        mapFile << at << "\n";
        at += 0.01 + 0.04 * unit(rng);
    }
    std::vector<int> sire1(loci), sire2(loci);
    for (int j = 0; j < loci; j++) {
        sire1[j] = 1 + pick(4);
        // Alleles run from 1 to 4. The shift makes the second one differ from the first: with
        // sire1 = 4 the sum 4, 5 or 6 gives 0, 1 or 2 modulo 4, hence allele 1, 2 or 3.
        sire2[j] = pick(10) == 0 ? sire1[j] : 1 + (sire1[j] + pick(3)) % 4;
    }
    std::ofstream out(pedigree);
    out << "1 1 0 0 1";
    for (int j = 0; j < loci; j++)
        out << " " << sire1[j] << " " << sire2[j];
    out << "\n";
    for (int k = 0; k < offspring; k++) {
        // The sire is 1, children count from 2 and mothers from 1000, so the identifiers stay
        // distinct up to 998 offspring.
        int mother = 1000 + k, child = 2 + k;
        std::vector<int> maternal(loci);
        out << "1 " << mother << " 0 0 2";
        for (int j = 0; j < loci; j++) {
            maternal[j] = 1 + pick(4);
            // The child receives maternal[j] whichever way this coin falls; the other allele only
            // affects how much the mother's typing reveals.
            int other = pick(2) ? maternal[j] : 1 + pick(4);
            out << " " << maternal[j] << " " << other;
        }
        out << "\n1 " << child << " 1 " << mother << " 1";
        bool first = pick(2);
        for (int j = 0; j < loci; j++) {
            double d = j > 0 ? positions[j] - positions[j - 1] : 0;
            // Haldane's map function turns the distance into a recombination probability: d = 0.05
            // gives (1 - exp(-0.1)) / 2, about 0.048. At the first locus d is 0, so no switch can
            // happen there.
            if (unit(rng) < (1 - std::exp(-2 * d)) / 2)
                first = !first;
            // The switch is drawn before this test, so a recombination at an untyped locus still
            // carries over to the following loci.
            if (pick(10) == 0)
                out << " 0 0";
            else
                out << " " << (first ? sire1[j] : sire2[j]) << " " << maternal[j];
        }
        out << "\n";
    }
}

} // namespace

int main()
{
    struct {
        int loci, offspring;
    } rows[] = { { 100, 20 }, { 1000, 100 } };
    std::string dir = benchScratch("cvnbench-haplotype-") + std::to_string(getpid());
    std::string pedigree = dir + ".pre", map = dir + ".map";
    printf("loci offspring cost-functions read+build-s solve-s optimum\n");
    unsigned seed = 1;
    for (auto& row : rows) {
        writeFamily(pedigree, map, row.loci, row.offspring, seed++);
        cvninit();
        Corvane::verbose = -1;
        // Declared before the solver, so it is destroyed after it. The global pointer to it is
        // cleared at the end of the row, before this object goes away.
        Haplotype haplotype;
        Corvane::haplotype = &haplotype;
        Corvane::map_file = map;
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        Clock::time_point start = Clock::now();
        solver->read_wcsp(pedigree.c_str());
        double reading = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        bool found = solver->solve();
        double solving = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<Value> solution;
        // The solution is asked for only when one was found; -1 in the optimum column marks a row
        // without one.
        long long optimum = found ? solver->getSolution(solution) : -1;
        printf("%d %d %zu %.3f %.3f %lld\n", row.loci, row.offspring, haplotype.W.size(), reading, solving, optimum);
        Corvane::haplotype = nullptr;
    }
    std::remove(pedigree.c_str());
    std::remove(map.c_str());
    return 0;
}
