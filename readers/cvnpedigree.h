// Pedigree application: genotyping-error detection on one locus of a family
// tree. The reader turns the members into genotype variables bound by
// Mendelian tables and the observations into unary costs.
#ifndef CVN_PEDIGREE_H
#define CVN_PEDIGREE_H

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/cvntypes.h"

class WCSP;

// A companion of a pedigree file: its name up to the last "." (the whole
// name when it has none) followed by the extension.
std::string companionFileName(const std::string& fileName, const std::string& extension);

struct Genotype {
    int allele1 = 0; // 0 = unknown
    int allele2 = 0;
    bool fixed = false; // written negative: a certain observation
};

class Individual {
public:
    explicit Individual(int id);

    // One pedigree line without its locus: identifier, parents, sex, alleles.
    void print(std::ostream& os) const;

    int id;
    int varIndex = -1;
    int father = 0; // 0 = unknown
    int mother = 0;
    int sex = 1;
    Genotype observed;
    std::vector<Genotype> locusGenotypes;
    bool informative = false; // genotyped, or ancestor of a genotyped member
    int generation = -1; // founders are 1
    int genotypedChildren = 0;
};

// Genotype code of the unordered pair of allele codes a and b among n
// alleles: the pairs (1,1), (1,2), …, (n,n) numbered from 0; -1 when a code
// lies outside 1..n.
int genotypeCode(int a, int b, int n);
// The genotypes in code order, as pairs of allele numbers, of the alleles
// numbered by code (entry 0 unused).
std::vector<Genotype> genotypeTableOf(const std::vector<int>& alleleOfCode);
// One line per genotype code: the code, ": ", first allele, "/", second.
void printGenotypeTable(std::ostream& os, const std::vector<Genotype>& table);

// Before in generation order, then by identifier.
bool cmp_generation(Individual a, Individual b);

class Pedigree {
public:
    Pedigree();

    void read(const char* fileName, WCSP* problem);
    void read_bayesian(const char* fileName, WCSP* problem);
    void readPedigree(const char* fileName, WCSP* problem);
    void buildWCSP(const char* fileName, WCSP* problem);
    void buildWCSP_bayesian(const char* fileName, WCSP* problem);
    // Sets the normalisation factor and lowers the upper bound below the
    // cost of every assignment that no table forbids.
    void iniProb(WCSP* problem);

    // Output of a complete assignment of the problem's variables.
    void printGenotype(std::ostream& os, int code) const;
    void printCorrection(WCSP* problem);
    void printSol(WCSP* problem);
    void printCorrectSol(WCSP* problem);
    void save(const char* fileName, WCSP* wcsp, bool corrected, bool reduced);
    // Where a new solution saves the corrected pedigree: never over the
    // pedigree that was read.
    std::string correctedPedigreeName(WCSP* problem) const;

    // Genotype code of the unordered pair of allele codes, -1 when a code
    // lies outside 1..n.
    int convertgen(int a, int b) const;
    int fixGenerationNumber(int position);
    void typeAscendants(int id);

    int alleleCount() const { return static_cast<int>(alleleCodes.size()) - 1; }

    int locus = -1;
    std::vector<Individual> members;
    std::vector<int> genotypedIds;
    std::vector<Genotype> genotypeTable; // allele numbers of each genotype code
    std::map<int, int> indexById;
    std::map<int, int> alleleCodes; // allele number -> code, 0 -> 0
    int informativeCount = 0;
    int maxGeneration = 0;
    bool bayesianModel = false;
    std::vector<long double> genotypePriors;
    std::map<int, int> alleleCounts;
    std::map<int, int> trueGenotypes; // identifier -> genotype code

protected:
    // The pedigree file, and its error file when there is one.
    void openFiles(const char* fileName, std::ifstream& file, std::ifstream& errors);
    // The member of a record and its parents, created when new, with the
    // generation that can be known at once; the member's position.
    int enterMember(int id, int father, int mother);
    int addMember(int id, int sex);
    void checkParentsAcyclic();
    // Generations (with the generation order under -g), the informative
    // members, the genotyped children of each typed parent, and their line.
    void orderAndMarkMembers();
    // Pairs (identifier, true first allele) against each member's observed
    // genotype, coded through alleleCodes.
    void readErrorFile(std::istream& errors);
    // The file of true genotypes, when an error file gave any.
    void writeTrueGenotypes(const std::string& fileName) const;

private:
    // One record as read, kept for the building of the model.
    struct Record {
        int id;
        Genotype observed;
    };
    std::vector<Record> records;

    // Probability tables of the Bayesian model, filled by iniProb.
    struct Observation {
        std::vector<long double> probability; // per genotype; 0 forbids
        std::vector<int> children; // K: the divisor of an error probability
    };
    std::vector<long double> trioProbability, parentChildProbability;

    int makeVariables(WCSP* problem); // the number of founders
    void postParents(WCSP* problem, const Individual& member, std::vector<Cost>& trio,
        std::vector<Cost>& parentChild) const;
    void printSummary(int founders) const;
    Observation observationOf(const Genotype& observed, const Individual& member) const;
    Cost observationCost(WCSP* problem, const Observation& o, int genotype) const;
    void computeFounderPriors();
    bool agrees(const Genotype& observed, int code) const;
    std::string derivedName(const std::string& suffix) const;
    int codeOf(int allele) const; // -1 for an allele number never read
};

#endif
