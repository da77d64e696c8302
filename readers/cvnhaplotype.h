// Haplotype reconstruction: the two haplotypes of one sire from the genotypes
// of his offspring over linked loci and a genetic map. One 0/1 phase
// variable per locus; consecutive informative loci of an offspring are bound
// by the log-odds of a recombination between them.
#ifndef CVN_HAPLOTYPE_H
#define CVN_HAPLOTYPE_H

#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "core/cvntypes.h"
#include "readers/cvnpedigree.h"

class WCSP;

// The family tree and its rules are the pedigree's; each member's
// locusGenotypes hold one pair per locus, and `observed` the pair of the
// first locus.
class Haplotype : public Pedigree {
public:
    void read(const char* fileName, WCSP* problem);
    void readPedigree(const char* fileName, WCSP* problem);
    void readMap(const char* fileName);
    void initTransmission();
    void sparse_matrix();
    void buildWCSP_haplotype(const char* fileName, WCSP* problem);

    // The sire's two alleles at the locus in the phase of the value.
    void printHaplotype(std::ostream& os, int value, int locus) const;
    // The file "haplotypes" of the problem's current assignment.
    void printSol(WCSP* problem) const;
    // Per-locus forms of the pedigree's operations, for host programs.
    using Pedigree::convertgen;
    using Pedigree::printGenotype;
    // Genotype code of the pair of allele codes a and b in that locus's
    // allele table, -1 when a code lies outside it.
    int convertgen(int locus, int a, int b) const;
    // The genotype of that code in that locus's genotype table: first
    // allele, "/", second allele.
    void printGenotype(std::ostream& os, int code, int locus) const;
    // The file "sol_correct": the true genotypes at the first locus, when an
    // error file gave any.
    void printCorrectSol(WCSP* problem);

    // Natural logarithm of the probability of a phase of that cost.
    long double logProbability(Cost cost) const { return K - cost * 4.0L / Corvane::NormFactor; }

    int locusCount = 0;
    std::map<int, std::map<int, int>> locusAlleleCodes; // locus -> allele number -> code
    std::map<int, std::map<int, int>> locusAlleleCounts;
    // Locus -> genotypes by code; built only when the reading is not the
    // haplotype application's own (a host reading through this object).
    std::map<int, std::vector<Genotype>> genotypeTables;
    std::vector<long double> markerPositions; // by locus
    // Offspring -> per locus: -1 the sire's first allele, 1 his second, 0 unknown.
    std::map<int, std::vector<int>> transmission;
    std::map<std::pair<int, int>, long double> W; // quadratic coefficients by pair of loci
    int sire = -1;
    long double K = 0; // constant term of the log-probability

private:
    const Individual& memberById(int id) const { return members[indexById.at(id)]; }
    // Unknown parents, negative ones included, name nobody.
    bool isOffspring(const Individual& member) const { return member.father > 0 && member.father == sire; }
};

#endif
