/*
 * Finds how a sire's alleles are divided between its two haplotypes, from the genotypes of its
 * offspring and the map positions of the loci. For each offspring it works out which sire allele
 * was passed on at each locus, turns pairs of neighbouring informative loci into log-odds weights,
 * and posts these as binary costs over one 0/1 variable per locus. The steps in read depend on one
 * another: the pedigree sets the members and locusCount, the map gives the distances, and the
 * transmission vectors must exist before sparse_matrix fills W and K. The printing methods turn
 * the variables' values back into the sire's alleles.
 */
#include "readers/cvnhaplotype.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/cvnstop.h"
#include "core/cvnresultfile.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

void Haplotype::read(const char* fileName, WCSP* problem)
{
    double start = cpuTime();
    bayesianModel = false;
    readPedigree(fileName, problem);
    readMap(fileName);
    initTransmission();
    buildWCSP_haplotype(fileName, problem);
    std::cout << "Reading and creating problem time :\t " << cpuTime() - start << std::endl;
}

void Haplotype::readPedigree(const char* fileName, WCSP*)
{
    std::ifstream file, errors;
    openFiles(fileName, file, errors);

    // One record per line: its allele pairs go up to the end of the line,
    // whatever blanks or carriage return end it.
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        int recordLocus;
        if (!(in >> recordLocus)) {
            // The failed read must be cleared before blanks can be skipped; if the line ends after
            // them it held no record, and other text is an error.
            in.clear();
            if ((in >> std::ws).eof())
                continue; // a blank line
            readerError("Wrong data in pedigree file where a record should begin");
        }
        // The first record sets the locus, and the records after it must repeat it.
        if (locus == -1)
            locus = recordLocus;
        else if (recordLocus != locus)
            readerError("Pedigree datafile contains more than one locus!");
        int id = 0;
        // id is captured by reference, so an error in a later field names the individual of this
        // record. The number tells which field failed, with 5 and 6 for the two alleles of a pair.
        auto field = [&](int& value, int number) {
            // The absolute value of the smallest int does not exist.
            if (!(in >> value) || value == INT_MIN)
                readerError("(" + std::to_string(number) + ") Wrong data after individual " + std::to_string(id));
        };
        field(id, 1);
        int father, mother, sex;
        field(father, 2);
        field(mother, 3);
        field(sex, 4);
        std::vector<Genotype> pairs;
        do {
            Genotype pair;
            field(pair.allele1, 5);
            field(pair.allele2, 6);
            // The sign only marks a pair as fixed and has to be tested before it is dropped: -3 4
            // becomes the pair 3/4 with fixed set.
            pair.fixed = pair.allele1 < 0 || pair.allele2 < 0;
            pair.allele1 = std::abs(pair.allele1);
            pair.allele2 = std::abs(pair.allele2);
            pairs.push_back(pair);
        } while (!(in >> std::ws).eof());
        // Later loops index each record's pairs up to locusCount, so all records must have the
        // same length. Zero means that no record has been read yet.
        if (locusCount != 0 && static_cast<int>(pairs.size()) != locusCount)
            readerError("Error: individual " + std::to_string(id) + " has " + std::to_string(pairs.size())
                + " allele pairs where the records before it have " + std::to_string(locusCount));
        locusCount = static_cast<int>(pairs.size());

        Individual& member = members[enterMember(id, father, mother)];
        member.sex = sex;
        member.locusGenotypes = pairs;
        member.observed = pairs[0];
        for (int j = 0; j < locusCount; j++) {
            for (int allele : { pairs[j].allele1, pairs[j].allele2 }) {
                std::map<int, int>& codes = locusAlleleCodes[j];
                // Only the key matters at this point; the codes are numbered again once all
                // records are read.
                if (codes.count(allele) == 0)
                    codes[allele] = static_cast<int>(codes.size());
                locusAlleleCounts[j][allele]++;
            }
            if (pairs[j].allele1 > 0 || pairs[j].allele2 > 0)
                genotypedIds.push_back(id);
        }
    }
    checkParentsAcyclic();

    if (Corvane::verbose >= 2)
        std::cout << "Alleles encoding:" << std::endl;
    genotypeTables.clear();
    for (auto& entry : locusAlleleCodes) {
        int code = 1;
        // Entry 0 is a filler, so that the vector can be indexed by code. The map runs in
        // ascending order: alleles 2, 5 and 7 of a locus get the codes 1, 2 and 3.
        std::vector<int> alleleOfCode { 0 };
        for (auto& allele : entry.second) {
            allele.second = code++;
            alleleOfCode.push_back(allele.first);
            if (Corvane::verbose >= 2)
                std::cout << "locus " << entry.first << ", " << allele.first << std::endl;
        }
        if (!Corvane::haplotype) {
            genotypeTables[entry.first] = genotypeTableOf(alleleOfCode);
            std::cout << "Genotype encoding for locus " << entry.first << " :" << std::endl;
            printGenotypeTable(std::cout, genotypeTables[entry.first]);
        }
    }
    // The error file is coded with the alleles of the first locus.
    int code = 0;
    // Allele 0 gets no code here, so alleles 0, 2 and 5 leave 2 with code 1 and 5 with code 2.
    for (const auto& allele : locusAlleleCodes[0])
        if (allele.first != 0)
            alleleCodes[allele.first] = ++code;

    orderAndMarkMembers();
    readErrorFile(errors);
}

void Haplotype::readMap(const char* fileName)
{
    // The map named by the options comes first; only if it cannot be opened is the name derived
    // from the pedigree file tried.
    std::ifstream map(Corvane::map_file);
    if (!map) {
        std::string name = companionFileName(fileName, ".map");
        std::cerr << "No markers map file specified. Trying " << name << std::endl;
        map.open(name);
        if (!map)
            readerError("No markers map file found.");
    }
    long double position;
    // Reading stops at the first word that is not a number. Position i belongs to locus i, and
    // positions beyond the last locus are accepted.
    while (map >> position)
        markerPositions.push_back(position);
    if (static_cast<int>(markerPositions.size()) < locusCount)
        readerError("Error: the markers map gives " + std::to_string(markerPositions.size()) + " positions for "
            + std::to_string(locusCount) + " loci");
}

void Haplotype::initTransmission()
{
    sire = -1;
    // The sire is a member with no parents and sex 1; if there are several, the last one in
    // members is kept.
    for (const Individual& member : members)
        if (member.father == 0 && member.mother == 0 && member.sex == 1)
            sire = member.id;
    if (sire == -1)
        readerError("Error: no male founder in the pedigree to be the sire");
    const std::vector<Genotype>& sireGenotypes = memberById(sire).locusGenotypes;
    if (sireGenotypes.empty())
        readerError("Error: the sire " + std::to_string(sire) + " has no record in the pedigree");
    if (Corvane::verbose >= 1)
        std::cout << "sire is individual " << sire << std::endl;

    transmission.clear();
    const Genotype unknown;
    for (const Individual& child : members) {
        if (!isOffspring(child))
            continue;
        // A mother named but never recorded has no genotype: unknown.
        const std::vector<Genotype>* motherGenotypes = nullptr;
        if (child.mother > 0 && !memberById(child.mother).locusGenotypes.empty())
            motherGenotypes = &memberById(child.mother).locusGenotypes;
        // One entry per locus: -1 if the sire passed on its allele1, 1 if it passed on the other,
        // and 0 if the locus does not tell.
        std::vector<int> values(locusCount, 0);
        for (int j = 0; j < locusCount; j++) {
            const Genotype& s = sireGenotypes[j];
            const Genotype& c = child.locusGenotypes[j];
            const Genotype& m = motherGenotypes ? (*motherGenotypes)[j] : unknown;
            // An allele of the offspring left unknown tells nothing of the
            // one the sire gave.
            if (s.allele1 == s.allele2 || c.allele1 == 0 || c.allele2 == 0)
                continue;
            int paternal;
            // Equal alleles in the offspring mean that the sire gave that one; otherwise a mother
            // with two equal alleles settles it. For a sire 1/2, an offspring 1/1 gives -1, and an
            // offspring 1/2 of a mother 1/1 must have its 2 from the sire, which gives 1. With a
            // mother 1/2 the same offspring stays undecided at 0.
            if (c.allele1 == c.allele2)
                paternal = c.allele1;
            else if (m.allele1 != 0 && m.allele1 == m.allele2)
                paternal = c.allele1 != m.allele1 ? c.allele1 : c.allele2;
            else
                continue;
            values[j] = paternal == s.allele1 ? -1 : 1;
        }
        transmission[child.id] = values;
    }
    if (Corvane::verbose >= 2) {
        std::cout << "Transmission vectors : " << std::endl;
        for (const auto& entry : transmission) {
            std::cout << "offspring " << entry.first << ":\t ";
            for (int value : entry.second)
                std::cout << (value == 0 ? " * " : value == 1 ? " 1 " : "-1 ");
            std::cout << std::endl;
        }
    }
}

// Links each informative locus to the one before it in the same offspring, passing over the zeros:
// the vector -1 0 1 links loci 0 and 2. Offspring add up in W, whose keys have the lower locus
// first. K collects the part of the log-likelihood that does not depend on the phases.
void Haplotype::sparse_matrix()
{
    W.clear();
    K = 0;
    int offspring = 0;
    for (const Individual& child : members) {
        if (!isOffspring(child))
            continue;
        offspring++;
        const std::vector<int>& values = transmission.at(child.id);
        int previous = -1; // the last informative locus
        for (int i = 0; i < locusCount; i++) {
            if (values[i] == 0)
                continue;
            if (previous >= 0) {
                long double d = std::fabs(markerPositions[i] - markerPositions[previous]);
                // Haldane's formula takes distances in Morgans. expm1 keeps the digits of very
                // small distances, where 1 - exp(-2d) would cancel. A distance of 0.1 gives a
                // theta of about 0.0906.
                long double theta = -std::expm1(-2 * d) / 2; // Haldane
                // No recombination can part two loci at one position: its
                // log-odds would be infinite.
                if (!(theta > 0))
                    readerError("Error: informative loci " + std::to_string(previous) + " and " + std::to_string(i)
                        + " of offspring " + std::to_string(child.id) + " stand at the same map position");
                // Theta stays at or below one half, so f is not negative. The quarter fits a
                // weight counted twice: half of log(theta) + log(1 - theta), plus 2f, is log(1 -
                // theta), and minus 2f it is log(theta). For a distance of 0.1, f is about 0.576.
                long double f = (std::log1p(-theta) - std::log(theta)) / 4;
                K += std::log(theta) + std::log1p(-theta);
                W[{ previous, i }] += values[i] == values[previous] ? f : -f;
            }
            previous = i;
        }
    }
    // Each offspring, informative or not, also adds log(1/2).
    K = K / 2 - offspring * std::log(2.0L);
    if (Corvane::verbose >= 1) {
        std::cout << "sparse matrix : " << std::endl;
        for (const auto& entry : W)
            std::cout << "W" << entry.first.first << "," << entry.first.second
                      << (entry.second >= 0 ? "\t =\t  " : "\t =\t ") << entry.second << std::endl;
        std::cout << "constant K =\t " << K << std::endl;
    }
}

void Haplotype::buildWCSP_haplotype(const char*, WCSP* problem)
{
    sparse_matrix();
    for (int i = 0; i < locusCount; i++)
        problem->makeEnumeratedVariable(std::to_string(i), 0, 1);

    // At precision 0 the logarithm below would be taken of 0 and F would come out as 0, wiping out
    // the costs.
    if (Corvane::resolution < 1)
        readerError("Error: precision " + std::to_string(Corvane::resolution) + " below 1");
    // Scales the real weights to integer costs: precision 2 gives -1 / log(0.99), about 99.5.
    long double F = -1.0L / std::log1p(-std::pow(10.0L, -static_cast<long double>(Corvane::resolution)));
    long double sum = 0;
    for (const auto& entry : W)
        sum += std::fabs(entry.second);
    // Written as a negated comparison so that a NaN is refused too. Passing it also makes the
    // casts to Cost below valid.
    if (!std::isfinite(F) || !(sum * F < static_cast<long double>(MAX_COST)))
        readerError("This resolution cannot be ensured on the data type used to represent costs! (see option -precision)");
    Corvane::NormFactor = F;
    // Above every sum of the tables' costs, also when there is none.
    problem->updateUb(static_cast<Cost>(std::trunc(sum * F)) + 1);

    for (const auto& entry : W) {
        int c = entry.first.first, i = entry.first.second;
        long double w = entry.second;
        if (c == i || w == 0)
            continue;
        Cost t = static_cast<Cost>(std::trunc(std::fabs(w) * F));
        // A positive coefficient asks for equal phases, a negative one for
        // different phases.
        std::vector<Cost> costs = w > 0 ? std::vector<Cost> { 0, t, t, 0 } : std::vector<Cost> { t, 0, 0, t };
        problem->postBinaryConstraint(c, i, costs);
        // Raises K to the log-likelihood reached when each pair has the phase its weight asks for.
        K += 2 * std::fabs(w);
    }
    problem->sortConstraints();
    problem->histogram();
    std::cout << "Read " << locusCount << " variables, with " << 2 << " values at most, and " << W.size()
              << " constraints." << std::endl;
    if (Corvane::verbose == 1)
        std::cout << "pedigree ub: " << problem->getUb() << std::endl;
}

// Value 1 keeps the sire's alleles in their recorded order and another value swaps them: a pair
// 3/5 prints as 3|5 or 5|3.
void Haplotype::printHaplotype(std::ostream& os, int value, int locus) const
{
    const Genotype& pair = memberById(sire).locusGenotypes.at(locus);
    if (value == 1)
        os << pair.allele1 << "|" << pair.allele2 << " ";
    else
        os << pair.allele2 << "|" << pair.allele1 << " ";
}

void Haplotype::printSol(WCSP* problem) const
{
    std::cout << "haplotypes" << std::endl;
    const std::vector<Genotype>& pairs = memberById(sire).locusGenotypes;
    bool written = writeResultFile("haplotypes", [&](std::ostream& file) {
        file << "sire " << sire << "\n";
        for (int first = 1; first >= 0; first--) {
            for (int i = 0; i < locusCount; i++) {
                // The second line takes the allele that the first one left. For pairs 3/5 and 2/4
                // with values 1 and 0, the lines are 3 4 and 5 2; flipping all the values would
                // only exchange the two lines.
                bool firstAllele = (problem->getValue(i) == 1) == (first == 1);
                file << " " << (firstAllele ? pairs[i].allele1 : pairs[i].allele2) << " ";
            }
            file << "\n";
        }
    });
    if (!written) {
        stop("Could not write file haplotypes");
    }
}

int Haplotype::convertgen(int locus, int a, int b) const
{
    auto codes = locusAlleleCodes.find(locus);
    // A locus without any recorded allele counts as having 0 alleles.
    int n = codes == locusAlleleCodes.end() ? 0 : static_cast<int>(codes->second.size());
    return genotypeCode(a, b, n);
}

void Haplotype::printGenotype(std::ostream& os, int code, int locus) const
{
    // at() throws for a locus without a table, and readPedigree builds tables only while
    // Corvane::haplotype is null.
    const Genotype& g = genotypeTables.at(locus).at(code);
    os << g.allele1 << "/" << g.allele2;
}

void Haplotype::printCorrectSol(WCSP*) { writeTrueGenotypes("sol_correct"); }
