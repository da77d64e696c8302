// Haplotype reconstruction: the reported log-probability of the best phase
// against a brute force over every phase of generated sire families, the
// reader's lines, its refusals of bad files, and the program's output.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/cvnwcsp.h"
#include "readers/cvnhaplotype.h"
#include "readers/cvnreader.h"
#include "search/cvnsolverinterface.h"
#include "tests/application_fixture.h"
#include "tests/cvnrunhelpers.h"
#include "tests/search_problems.h"

namespace {

using Pair = std::pair<int, int>; // as written; 0 = unknown allele

struct Parent {
    int id;
    bool listed; // has a record of its own
    std::vector<Pair> genotype;
};

struct Child {
    int id, mother; // mother 0 = unknown
    std::vector<Pair> genotype;
};

// One sire, his mates and his offspring over linked loci, simulated along
// the map so that recombinations are rarer between close loci.
struct SireFamily {
    int sireId = 1;
    std::vector<long double> positions;
    std::vector<Pair> sire;
    std::vector<Parent> mothers;
    std::vector<Child> children;

    int loci() const { return static_cast<int>(positions.size()); }

    static long double theta(long double d) { return (1 - std::exp(-2 * d)) / 2; }

    const Parent* recordedMother(int id) const
    {
        for (const Parent& m : mothers)
            if (m.id == id && m.listed)
                return &m;
        return nullptr;
    }

    // The sire's allele given to the child at the locus, 0 when the data
    // cannot tell: a typed homozygous child, or a typed heterozygous child
    // of a recorded homozygous mother.
    int paternalAllele(const Child& c, int j) const
    {
        const Pair& s = sire[j];
        const Pair& g = c.genotype[j];
        if (s.first == s.second || g.first == 0 || g.second == 0)
            return 0;
        if (g.first == g.second)
            return g.first;
        const Parent* m = recordedMother(c.mother);
        if (m && m->genotype[j].first != 0 && m->genotype[j].first == m->genotype[j].second)
            return g.first == m->genotype[j].first ? g.second : g.first;
        return 0;
    }

    // Natural logarithm of the probability of the children's paternal
    // alleles when the sire's first haplotype holds, at locus j, his first
    // written allele for phase[j] = 1 and his second otherwise: each child
    // draws its first informative haplotype with probability 1/2, then
    // switches between consecutive informative loci with the Haldane
    // recombination fraction.
    long double logProb(const std::vector<int>& phase) const
    {
        long double total = 0;
        for (const Child& c : children) {
            total += std::log(0.5L);
            int previous = -1;
            bool previousOnFirst = false;
            for (int j = 0; j < loci(); j++) {
                int paternal = paternalAllele(c, j);
                if (paternal == 0)
                    continue;
                bool onFirst = paternal == (phase[j] == 1 ? sire[j].first : sire[j].second);
                if (previous >= 0) {
                    long double t = theta(positions[j] - positions[previous]);
                    total += std::log(onFirst == previousOnFirst ? 1 - t : t);
                }
                previous = j;
                previousOnFirst = onFirst;
            }
        }
        return total;
    }

    long double bestLogProb() const
    {
        long double best = -INFINITY;
        std::vector<int> phase(loci(), 0);
        for (long long code = 0; code < (1LL << loci()); code++) {
            for (int j = 0; j < loci(); j++)
                phase[j] = (code >> j) & 1;
            best = std::max(best, logProb(phase));
        }
        return best;
    }

    // Records in the order given by the seed: the sire, mothers and
    // children interleaved, with an unknown mother written 0.
    std::string text(const std::string& endOfLine = "\n") const
    {
        std::ostringstream os;
        auto record = [&](int id, int father, int mother, int sex, const std::vector<Pair>& genotype) {
            os << "5 " << id << " " << father << " " << mother << " " << sex;
            for (const Pair& p : genotype)
                os << " " << p.first << " " << p.second;
            os << endOfLine;
        };
        for (const Child& c : children)
            if (c.id % 2 == 0)
                record(c.id, sireId, c.mother, 2, c.genotype);
        record(sireId, 0, 0, 1, sire);
        for (const Parent& m : mothers)
            if (m.listed)
                record(m.id, 0, 0, 2, m.genotype);
        for (const Child& c : children)
            if (c.id % 2 != 0)
                record(c.id, sireId, c.mother, 1, c.genotype);
        return os.str();
    }

    std::string mapText() const
    {
        std::ostringstream os;
        os.precision(20);
        for (long double p : positions)
            os << p << "\n";
        return os.str();
    }
};

SireFamily randomSireFamily(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    auto uniform = [&](long double low, long double high) {
        return low + (high - low) * std::uniform_real_distribution<double>(0, 1)(rng);
    };
    SireFamily fam;
    int loci = 3 + pick(7);
    long double at = uniform(-1, 1);
    for (int j = 0; j < loci; j++) {
        fam.positions.push_back(at);
        at += uniform(0.02, 2.0);
    }
    auto randomPair = [&](long double homozygous) {
        int a = 1 + pick(4);
        return Pair(a, uniform(0, 1) < homozygous ? a : 1 + (a + pick(3)) % 4);
    };
    // The sire's true first haplotype is his first or second written allele.
    std::vector<int> trueFirst;
    for (int j = 0; j < loci; j++) {
        fam.sire.push_back(pick(8) == 0 ? Pair(0, 0) : randomPair(0.15));
        trueFirst.push_back(pick(2));
    }
    int mates = 1 + pick(3);
    std::vector<std::vector<Pair>> mateTruth;
    for (int k = 0; k < mates; k++) {
        Parent m { 100 + k, pick(4) != 0, {} };
        std::vector<Pair> truth;
        for (int j = 0; j < loci; j++) {
            truth.push_back(randomPair(0.75));
            m.genotype.push_back(pick(6) == 0 ? Pair(0, 0) : truth.back());
        }
        fam.mothers.push_back(m);
        mateTruth.push_back(truth);
    }
    int offspring = 1 + pick(8);
    for (int k = 0; k < offspring; k++) {
        int mate = pick(mates + 1); // == mates: unknown mother
        Child c { 10 + k, mate < mates ? fam.mothers[mate].id : 0, {} };
        bool onFirst = pick(2);
        int untyped = 1 + pick(6); // in twelve loci
        for (int j = 0; j < loci; j++) {
            if (j > 0 && uniform(0, 1) < SireFamily::theta(fam.positions[j] - fam.positions[j - 1]))
                onFirst = !onFirst;
            const Pair& s = fam.sire[j];
            int firstAllele = trueFirst[j] ? s.first : s.second, secondAllele = trueFirst[j] ? s.second : s.first;
            int paternal = onFirst ? firstAllele : secondAllele;
            if (paternal == 0)
                paternal = 1 + pick(4);
            const Pair& m = mate < mates ? mateTruth[mate][j] : randomPair(0.25);
            int maternal = pick(2) ? m.first : m.second;
            Pair g = pick(2) ? Pair(paternal, maternal) : Pair(maternal, paternal);
            int typing = pick(12);
            if (typing < untyped)
                g = { 0, 0 };
            else if (typing == untyped)
                (pick(2) ? g.first : g.second) = 0;
            c.genotype.push_back(g);
        }
        fam.children.push_back(c);
    }
    return fam;
}

struct HaplotypeRun : ApplicationRun {
    std::unique_ptr<Haplotype> haplotype;

    void install() override
    {
        haplotype = std::make_unique<Haplotype>();
        Corvane::haplotype = haplotype.get();
    }
    // Reads the multi-locus file with its map (none when map is null).
    WCSP* read(const std::string& text, const std::string* map)
    {
        Corvane::map_file = dir + "/sire.map";
        std::remove(Corvane::map_file.c_str());
        if (map)
            cvntest::writeFile(Corvane::map_file, *map);
        return readAs("sire.pre", text);
    }
};

// The number after `key` in the last line that begins with `start`.
long double numberAfter(const std::string& out, const std::string& start, const std::string& key)
{
    long double value = NAN;
    for (const std::string& line : cvntest::lines(out))
        if (line.rfind(start, 0) == 0 && line.find(key) != std::string::npos)
            value = std::stold(line.substr(line.find(key) + key.size()));
    return value;
}

TEST_F(HaplotypeRun, ReportedLogProbIsTheBestPhaseAtEveryLevel)
{
    for (unsigned seed = 0; seed < 80; seed++) {
        SireFamily fam = randomSireFamily(seed);
        const long double best = fam.bestLogProb();
        const std::string map = fam.mapText();
        for (int level = 0; level <= 4; level++) {
            bool preprocessing = (seed + level) % 2 == 0;
            SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level)
                + (preprocessing ? "" : " -nopre") + "\n" + fam.text() + map);
            reset();
            Corvane::verbose = 0;
            Corvane::LcLevel = level;
            if (!preprocessing)
                noPreprocessing();
            std::vector<Value> solution;
            Cost found;
            std::string out;
            {
                CaptureStdout capture;
                WCSP* problem = read(fam.text(), &map);
                ASSERT_EQ(problem->numberOfVariables(), static_cast<unsigned>(fam.loci()));
                found = solve(solution);
                out = capture.text();
            }
            ASSERT_GE(found, 0) << out;
            // Costs are truncated weights: each of the m tables may lose
            // up to 1 / F, that is 4 / F of log-probability.
            const long double tolerance = 4.0L * haplotype->W.size() / Corvane::NormFactor + 1e-12L;
            std::vector<int> phase(solution.begin(), solution.end());
            EXPECT_GE(fam.logProb(phase), best - tolerance);
            EXPECT_NEAR(haplotype->logProbability(found), best, tolerance);
            // Printed with six significant digits.
            const long double printing = 1e-5L * std::fabs(best) + 1e-12L;
            long double logProb = numberAfter(out, "***New solution: ", " logProb: ");
            EXPECT_NEAR(logProb, best, tolerance + printing) << out;
            EXPECT_NEAR(numberAfter(out, "Optimum: ", " logProb: "), logProb, printing) << out;
            EXPECT_NEAR(numberAfter(out, "***New solution: ", " log10like: ") * std::log(10.0L), logProb, 3 * printing)
                << out;
            EXPECT_NEAR(numberAfter(out, "Optimum: ", " log10like: ") * std::log(10.0L), logProb, 3 * printing) << out;
        }
    }
}

TEST_F(HaplotypeRun, BoundIsAboveEverySumOfCostsAlsoWithoutCoefficients)
{
    // Two loci 0.1 apart: one offspring homozygous at both, one at one only,
    // so that a single coefficient joins them.
    const std::string map = "0 0.1\n";
    WCSP* problem = nullptr;
    {
        CaptureStdout quiet;
        problem = read("1 1 0 0 1 1 2 3 4\n1 2 1 0 1 1 1 3 3\n1 3 1 0 1 2 2 0 0\n", &map);
    }
    ASSERT_EQ(haplotype->W.size(), 1u);
    long double w = haplotype->W.begin()->second;
    long double theta = (1 - std::exp(-0.2L)) / 2;
    EXPECT_NEAR(theta, 0.0906L, 1e-4L);
    EXPECT_NEAR(w, std::log((1 - theta) / theta) / 4, 1e-15L);
    EXPECT_EQ(problem->getUb(), static_cast<Cost>(std::trunc(std::fabs(w) * Corvane::NormFactor)) + 1);

    // No pair of informative loci: no cost function, and still a solution.
    reset();
    std::vector<Value> solution;
    {
        CaptureStdout quiet;
        problem = read("1 1 0 0 1 1 2 3 4\n1 2 1 0 1 1 1 0 0\n", &map);
        EXPECT_EQ(problem->getUb(), 1);
        EXPECT_EQ(solve(solution), 0);
    }
    EXPECT_TRUE(haplotype->W.empty());
}

TEST_F(HaplotypeRun, TransmissionOnlyFromKnownAlleles)
{
    // Sire 1 is 1/2 at every locus. Child 3 (mother 2 typed 1/1, 0/0, 2/2)
    // and child 4 (mother 9, named but never recorded).
    const std::string map = "0 1 2 3\n";
    CaptureStdout quiet;
    read("1 1 0 0 1 1 2 1 2 1 2 1 2\n"
         "1 2 0 0 2 1 1 0 0 2 2 1 1\n"
         "1 3 1 2 1 1 2 1 2 2 1 0 1\n"
         "1 4 1 9 2 1 2 2 2 0 0 2 1\n",
        &map);
    // Child 3: paternal 2 beside the mother's 1; unknown with an untyped
    // mother; paternal 1 beside her 2; half typed.
    EXPECT_EQ(haplotype->transmission.at(3), (std::vector<int> { 1, 0, -1, 0 }));
    // Child 4: heterozygous with an unrecorded mother; homozygous 2; untyped.
    EXPECT_EQ(haplotype->transmission.at(4), (std::vector<int> { 0, 1, 0, 0 }));
    EXPECT_EQ(haplotype->sire, 1);
}

TEST_F(HaplotypeRun, ErrorFilePairsReferToTheFirstLocus)
{
    cvntest::writeFile(dir + "/sire.errors", "2 5\n1 5\n77 1\n2");
    const std::string map = "0 1\n";
    CaptureStdout out;
    read("1 1 0 0 1 5 9 3 4\n1 2 1 0 1 9 9 4 4\n", &map);
    EXPECT_TRUE(Corvane::consecutiveAllele);
    // Member 1 is observed 5 first at the first locus.
    EXPECT_NE(out.text().find("error file with a mistake\n"), std::string::npos);
    // True pairs 5 with the observed second allele 9 at the first locus:
    // the second genotype of its alleles 5 and 9.
    EXPECT_EQ(haplotype->trueGenotypes, (std::map<int, int> { { 1, 1 }, { 2, 1 } }));
}

TEST_F(HaplotypeRun, ReaderLines)
{
    Corvane::verbose = 2;
    const std::string map = "0 0.1 0.3\n";
    CaptureStdout out;
    read("7 1 0 0 1 5 9 3 1 4 4\n7 2 0 0 2 5 5 0 0 4 4\n7 3 1 2 1 5 9 3 3 4 4\n7 4 1 2 2 9 5 3 3 4 4\n", &map);
    std::string text = out.text();
    for (const char* expected : {
             "Alleles encoding:\nlocus 0, 5\nlocus 0, 9\nlocus 1, 0\nlocus 1, 1\nlocus 1, 3\nlocus 2, 4\n",
             "4 informative individuals found (either genotyped or having a genotyped descendant).\n",
             "sire is individual 1\n",
             "Transmission vectors : \noffspring 3:\t  1 -1  * \noffspring 4:\t  1 -1  * \n",
             "sparse matrix : \nW0,1\t =\t -1.15296\nconstant K =\t -3.88222\n",
             "Read 3 variables, with 2 values at most, and 1 constraints.\n",
             "Reading and creating problem time :\t ",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    EXPECT_EQ(haplotype->locusAlleleCodes.at(1).at(0), 1); // allele 0 occurred: code 1
    EXPECT_EQ(haplotype->locusCount, 3);
}

// A host that reads through a haplotype object that is not the
// application's gets the per-locus genotype tables and their operations;
// codes are checked against the pairs (i, j), i <= j, of allele codes
// counted in lexicographic order.
TEST_F(HaplotypeRun, PerLocusGenotypeTablesForAHost)
{
    Corvane::haplotype = nullptr;
    const std::string path = dir + "/loci.pre";
    cvntest::writeFile(path, "7 1 0 0 1 5 9 3 1 4 4\n7 2 0 0 2 5 5 0 0 4 4\n7 3 1 2 1 5 9 3 3 4 4\n");
    CaptureStdout out;
    haplotype->readPedigree(path.c_str(), nullptr);
    // Allele numbers of each locus by code, 0 included where it occurred.
    const std::vector<std::vector<int>> alleles { { 5, 9 }, { 0, 1, 3 }, { 4 } };
    std::string expected;
    for (int locus = 0; locus < 3; locus++) {
        SCOPED_TRACE(locus);
        expected += "Genotype encoding for locus " + std::to_string(locus) + " :\n";
        int n = static_cast<int>(alleles[locus].size());
        std::map<std::pair<int, int>, int> codeOfPair;
        for (int i = 1; i <= n; i++)
            for (int j = i; j <= n; j++) {
                int code = static_cast<int>(codeOfPair.size());
                codeOfPair[{ i, j }] = code;
                std::string genotype = std::to_string(alleles[locus][i - 1]) + "/" + std::to_string(alleles[locus][j - 1]);
                expected += std::to_string(code) + ": " + genotype + "\n";
                std::ostringstream printed;
                haplotype->printGenotype(printed, code, locus);
                EXPECT_EQ(printed.str(), genotype);
            }
        for (int a = -1; a <= n + 1; a++)
            for (int b = -1; b <= n + 1; b++) {
                auto pair = codeOfPair.find({ std::min(a, b), std::max(a, b) });
                EXPECT_EQ(haplotype->convertgen(locus, a, b), pair == codeOfPair.end() ? -1 : pair->second) << a << "," << b;
            }
    }
    EXPECT_NE(out.text().find(expected), std::string::npos) << out.text();
    EXPECT_EQ(haplotype->convertgen(3, 1, 1), -1); // no such locus
}

// "sol_correct": per member, the error file's genotype, else the code of its
// observed pair at the first locus, -1 when that pair is unknown.
TEST_F(HaplotypeRun, TrueGenotypesOfTheFirstLocusGoToSolCorrect)
{
    const std::string map = "0 1\n";
    const std::string text = "1 1 0 0 1 5 9 3 4\n1 2 1 0 1 9 9 4 4\n1 3 1 0 2 9 5 3 3\n1 4 1 0 1 0 0 4 4\n";
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        CaptureStdout out;
        read(text, &map);
        haplotype->printCorrectSol(nullptr);
    }
    EXPECT_FALSE(std::ifstream(dir + "/sol_correct").good()); // no error file
    reset();
    cvntest::writeFile(dir + "/sire.errors", "2 5\n1 5\n");
    {
        CaptureStdout out;
        read(text, &map);
        haplotype->printCorrectSol(nullptr);
    }
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    // Alleles 5 and 9 of the first locus give the genotypes 5/5, 5/9, 9/9.
    EXPECT_EQ(cvntest::readFile(dir + "/sol_correct"), " 1 1 1 -1\n");
}

TEST_F(HaplotypeRun, LineEndingsReadAsThePlainLine)
{
    const std::string plain = "1 1 0 0 1 1 2 3 4 5 6\n1 2 0 0 2 1 1 3 3 5 5\n1 3 1 2 1 1 2 3 4 6 5\n1 4 1 2 1 1 1 4 3 5 6\n";
    const std::string map = "0 0.2 0.5";
    auto withLineEnd = [&](const std::string& end, bool finalNewline) {
        std::string text;
        for (const std::string& line : cvntest::lines(plain))
            text += line + end;
        if (!finalNewline)
            text.erase(text.size() - end.size());
        return text;
    };
    auto summary = [&](const std::string& text) {
        reset();
        CaptureStdout quiet;
        read(text, &map);
        std::ostringstream os;
        os.precision(20);
        os << haplotype->locusCount << " " << haplotype->K;
        for (const auto& entry : haplotype->W)
            os << " " << entry.first.first << "," << entry.first.second << "=" << entry.second;
        return os.str();
    };
    const std::string expected = summary(plain);
    EXPECT_EQ(haplotype->locusCount, 3);
    EXPECT_EQ(haplotype->W.size(), 2u);
    const std::string variants[] = {
        withLineEnd("\n", false),
        withLineEnd("\r\n", true),
        withLineEnd("\r\n", false),
        withLineEnd("  \t\n", true),
        withLineEnd(" \r\n", false),
        "\n" + withLineEnd("\n\n", true),
    };
    for (const std::string& text : variants)
        EXPECT_EQ(summary(text), expected) << text;
}

TEST_F(HaplotypeRun, BadFilesEndWithOneLine)
{
    struct Case {
        const char* what;
        std::string text;
        std::string map;
        std::string message;
    };
    const std::string good = "1 1 0 0 1 1 2 3 4\n1 2 1 0 1 1 1 3 3\n";
    const Case cases[] = {
        { "fewer pairs", "1 1 0 0 1 1 2 3 4\n1 2 1 0 1 1 1\n", "0 1\n",
            "Error: individual 2 has 1 allele pairs where the records before it have 2" },
        { "more pairs", good + "1 3 1 0 1 1 1 3 3 4 4\n", "0 1 2\n", "Error: individual 3 has 3 allele pairs" },
        { "no male founder", "1 1 0 0 2 1 2 3 4\n1 2 1 0 1 1 1 3 3\n", "0 1\n",
            "Error: no male founder in the pedigree to be the sire" },
        { "sire without record", "1 2 1 3 1 1 1 3 3\n1 3 0 0 2 1 1 3 3\n", "0 1\n",
            "Error: the sire 1 has no record in the pedigree" },
        { "short map", good, "0\n", "Error: the markers map gives 1 positions for 2 loci" },
        { "same position", good, "0.5 0.5\n", "Error: informative loci 0 and 1 of offspring 2 stand at the same map position" },
        { "no map", good, "", "No markers map file found." },
        { "identifier", "1 x\n", "0\n", "(1) Wrong data after individual 0" },
        { "father", "1 4 x\n", "0\n", "(2) Wrong data after individual 4" },
        { "mother", "1 4 0\n", "0\n", "(3) Wrong data after individual 4" },
        { "sex", "1 4 0 0 \r\n", "0\n", "(4) Wrong data after individual 4" },
        { "no allele", "1 4 0 0 1\n", "0\n", "(5) Wrong data after individual 4" },
        { "odd allele count", "1 4 0 0 1 1 2 3\n", "0\n", "(6) Wrong data after individual 4" },
        { "smallest int allele", "1 4 0 0 1 -2147483648 1\n", "0\n", "(5) Wrong data after individual 4" },
        { "word at a record start", good + "end\n", "0 1\n", "Wrong data in pedigree file where a record should begin" },
        { "two loci", "1 1 0 0 1 1 2\n2 2 1 0 1 1 1\n", "0\n", "Pedigree datafile contains more than one locus!" },
        { "own ancestor", "1 1 2 0 1 1 2\n1 2 1 0 1 1 1\n", "0\n", "is its own ancestor in the pedigree" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        stopsThrow = true;
        CaptureStdout quiet;
        try {
            read(c.text, c.map.empty() ? nullptr : &c.map);
            ADD_FAILURE() << "read";
        } catch (const Stop& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(HaplotypeRun, PrecisionOutsideTheCostsIsRefused)
{
    const std::string map = "0 0.1\n";
    const std::string text = "1 1 0 0 1 1 2 3 4\n1 2 1 0 1 1 1 3 3\n";
    struct Case {
        int precision;
        const char* message;
    };
    const char* resolution = "This resolution cannot be ensured on the data type used to represent costs! (see option -precision)";
    for (const Case& c : { Case { 0, "Error: precision 0 below 1" }, Case { -3, "Error: precision -3 below 1" },
             Case { 18, resolution }, Case { 6000, resolution } }) {
        SCOPED_TRACE(c.precision);
        reset();
        stopsThrow = true;
        Corvane::resolution = c.precision;
        CaptureStdout quiet;
        try {
            read(text, &map);
            ADD_FAILURE() << "read";
        } catch (const Stop& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Just below the largest cost: accepted, the bound at most MAX_COST.
    reset();
    Corvane::resolution = 17;
    CaptureStdout quiet;
    WCSP* problem = read(text, &map);
    EXPECT_LE(problem->getUb(), MAX_COST);
}

TEST_F(HaplotypeRun, MapNamedAfterThePedigreeWhenTheGivenOneIsMissing)
{
    cvntest::writeFile(dir + "/sire.map", "0 0.1\n");
    Corvane::map_file = dir + "/missing.map";
    CaptureStdout quiet;
    // readAs keeps the map written above.
    solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    cvntest::writeFile(dir + "/sire.pre", "1 1 0 0 1 1 2 3 4\n1 2 1 0 1 1 1 3 3\n");
    solver->read_wcsp((dir + "/sire.pre").c_str());
    EXPECT_EQ(haplotype->markerPositions.size(), 2u);
}

} // namespace

namespace {

// The program's lines and files on a family whose best phase is known: the
// three offspring agree on the phase, except child 5 (two recombinations).
struct HaplotypeProgram : ::testing::Test {
    std::string dir = cvntest::makeTempDir();

    void SetUp() override
    {
        cvntest::writeFile(dir + "/sire.pre",
            "1 1 0 0 1 1 2 3 4 5 6 7 8\n1 2 0 0 2 1 1 3 3 5 5 7 7\n1 3 1 2 1 1 1 3 3 5 5 7 7\n"
            "1 4 1 2 2 2 1 4 3 6 5 7 8\n1 5 1 2 2 1 1 4 3 5 5 7 8\n");
        cvntest::writeFile(dir + "/sire.map", "0 0.1 0.3 0.35\n");
    }
    cvntest::RunResult run(const std::vector<std::string>& args)
    {
        return cvntest::run(std::string(CORVANE_BINARY_DIR) + "/Corvane", args, dir);
    }
};

TEST_F(HaplotypeProgram, LinesAndFiles)
{
    cvntest::RunResult r = run({ "sire.pre", "sire.map", "-s", "-w" });
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out = cvntest::maskTimes(r.out);
    const std::string expected = "5 informative individuals found (either genotyped or having a genotyped descendant).\n"
                                 "Read 4 variables, with 2 values at most, and 3 constraints.\n"
                                 "Reading and creating problem time :\t ";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    const std::string tail = "***New solution: 0 log10like: -4.33263 logProb: -9.97624 (0 backtracks, 0 nodes, depth 0)\n"
                             " 2|1  4|3  6|5  8|7 \n"
                             "haplotypes\n"
                             "\n"
                             "Optimum: 0 log10like: -4.33263 logProb: -9.97624 in 0 backtracks and 0 nodes ( 0 removals by DEE) and T seconds.\n"
                             "end.\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_EQ(cvntest::readFile(dir + "/haplotypes"), "sire 1\n 2  4  6  8 \n 1  3  5  7 \n");
    EXPECT_EQ(cvntest::readFile(dir + "/sol"), " 0 0 0 0\n");
}

TEST_F(HaplotypeProgram, HaplotypesFileThatCannotBeWrittenEndsWithStatusOne)
{
    mkdir((dir + "/haplotypes").c_str(), 0755);
    cvntest::RunResult r = run({ "sire.pre", "sire.map", "-w" });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write file haplotypes\n");
}

TEST_F(HaplotypeProgram, BadFileEndsWithStatusOneAndOneLine)
{
    cvntest::writeFile(dir + "/sire.map", "0 0 1 2\n");
    cvntest::RunResult r = run({ "sire.pre", "sire.map" });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: informative loci 0 and 1 of offspring 3 stand at the same map position\n");
}

} // namespace
