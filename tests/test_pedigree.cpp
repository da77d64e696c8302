// Pedigree consistency model: the optimum against a brute force over the
// members' allele pairs on generated families, the reader's lines and its
// refusals of bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnwcsp.h"
#include "readers/cvnpedigree.h"
#include "readers/cvnreader.h"
#include "search/cvnsolverinterface.h"
#include "tests/application_fixture.h"
#include "tests/cvnrunhelpers.h"
#include "tests/search_problems.h"

namespace {

// One individual as the generator knows it. A father or mother of 0 means no parent in that role;
// other parent values are ids, to be turned into indexes with Family::position.
struct Member {
    int id, father = 0, mother = 0;
    int allele1 = 0, allele2 = 0; // observation, 0 = unknown
    // A fixed observation may not be dropped: the text form gives it negative alleles, and
    // contradicting it makes an assignment infeasible instead of costing 1.
    bool fixed = false;
    // An unlisted member still takes part in the brute forces, because its children name it as a
    // parent and the reader must create it from that mention.
    bool listed = true; // has a record of its own
};

using Pair = std::pair<int, int>; // first <= second

bool holds(const Pair& p, int allele)
{
    return p.first == allele || p.second == allele;
}

// Null stands for an unknown parent, which puts no constraint on the child.
bool mendelian(const Pair& child, const Pair* father, const Pair* mother)
{
    // Each parent must supply a different allele of the child, so both ways round are tried. Child
    // 1/2 of 1/1 and 2/2 passes by the first way; child 1/1 of the same parents fails both, since
    // 2/2 holds no 1.
    if (father && mother)
        return (holds(*father, child.first) && holds(*mother, child.second))
            || (holds(*father, child.second) && holds(*mother, child.first));
    // With one known parent a single shared allele is enough, the other coming from the unknown
    // side. With none, parent stays null and every pair passes.
    const Pair* parent = father ? father : mother;
    return !parent || holds(*parent, child.first) || holds(*parent, child.second);
}

// Whether the pair agrees with the member's observation (an untyped member
// agrees with every pair).
bool agrees(const Member& m, const Pair& p)
{
    // Observations keep the order in which they were typed while a Pair is sorted, so 3/2 has to
    // be compared as 2/3.
    if (m.allele1 > 0 && m.allele2 > 0)
        return p == Pair(std::min(m.allele1, m.allele2), std::max(m.allele1, m.allele2));
    // At most one allele is known here, so the maximum picks it whichever slot it is in, and gives
    // 0 for an untyped member.
    int known = std::max(m.allele1, m.allele2);
    return known == 0 || holds(p, known);
}

// A generated pedigree together with its own exact solver. Parents are stored as ids, while order
// holds indexes into members, so shuffling the records never changes the family itself.
struct Family {
    std::vector<Member> members;
    std::vector<int> order; // record order
    std::vector<std::pair<int, int>> errors; // error-file pairs
    bool withErrorFile = false;

    // Writes the records in shuffled order, so children can come before their parents. Unlisted
    // members are left out and appear only as a parent id of others.
    std::string text() const
    {
        std::ostringstream os;
        for (int i : order) {
            const Member& m = members[i];
            if (!m.listed)
                continue;
            // The minus sign marks a fixed observation. Negating an unknown allele leaves 0, so a
            // fixed half-typed member still reads as half-typed.
            int sign = m.fixed ? -1 : 1;
            // Records spread over lines in any way read the same.
            os << "7 " << m.id << "\n" << m.father << " " << m.mother << " " << (i % 2 + 1) << " " << sign * m.allele1
               << "  " << sign * m.allele2 << (i % 3 == 0 ? " " : "\n");
        }
        return os.str();
    }

    // The sorted allele numbers the model can use: those observed, plus 1 to 4 when an error file
    // is present. An allele that exists only in the hidden truth is absent, as the reader cannot
    // know of it.
    std::vector<int> alleles() const
    {
        std::set<int> seen;
        for (const Member& m : members)
            for (int a : { m.allele1, m.allele2 })
                if (a > 0)
                    seen.insert(a);
        if (withErrorFile)
            for (int a = 1; a <= 4; a++)
                seen.insert(a);
        return std::vector<int>(seen.begin(), seen.end());
    }

    // Gives -1 for an id that is not in the family. Parent 0 falls in this case because generated
    // ids start at 10, and callers turn the -1 into a null parent.
    int position(int id) const
    {
        for (size_t i = 0; i < members.size(); i++)
            if (members[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    // The fewest non-fixed observations to drop so that some Mendelian
    // assignment of allele pairs agrees with the others; MAX_COST when the
    // fixed ones alone admit none.
    Cost bruteForce() const
    {
        // All unordered pairs with repetition: n alleles give n(n+1)/2 pairs, so four alleles give
        // 10. Building them with i <= j over sorted alleles keeps first <= second.
        std::vector<int> a = alleles();
        std::vector<Pair> pairs;
        for (size_t i = 0; i < a.size(); i++)
            for (size_t j = i; j < a.size(); j++)
                pairs.push_back({ a[i], a[j] });
        if (pairs.empty())
            return 0; // nobody typed
        size_t count = members.size();
        // choice holds one pair index per member and is stepped like an odometer through every
        // joint assignment.
        std::vector<size_t> choice(count, 0);
        Cost best = MAX_COST;
        while (true) {
            Cost cost = 0;
            // The loop stops as soon as the cost reaches MAX_COST, so a later dropped observation
            // cannot add 1 to it or replace it with a smaller value.
            for (size_t i = 0; i < count && cost < MAX_COST; i++) {
                const Member& m = members[i];
                const Pair& p = pairs[choice[i]];
                int f = position(m.father), mo = position(m.mother);
                if (!mendelian(p, f >= 0 ? &pairs[choice[f]] : nullptr, mo >= 0 ? &pairs[choice[mo]] : nullptr))
                    cost = MAX_COST;
                else if (!agrees(m, p))
                    cost = m.fixed ? MAX_COST : cost + 1;
            }
            best = std::min(best, cost);
            // Advance the odometer: a digit that reaches the last pair wraps to 0 and carries to
            // the next member. When every digit has wrapped, all assignments have been seen.
            size_t i = 0;
            while (i < count && ++choice[i] == pairs.size())
                choice[i++] = 0;
            if (i == count)
                return best;
        }
    }
};

// Generations of members whose parents come from earlier generations, a
// Mendelian truth over up to four alleles, then observations with errors;
// some untyped founders have no record, records come in any order.
Family randomFamily(unsigned seed)
{
    // Every choice draws from this one generator, so the seed decides the whole family. An added
    // or removed draw shifts all later ones and changes the families that the tests see.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    Family fam;
    // Every third seed gets an error file, which also changes the allele numbers used and limits
    // the size.
    fam.withErrorFile = seed % 3 == 0;
    int alleleCount = 1 + pick(4);
    // With an error file the alleles are 1..4 whatever is observed; the
    // brute force stays near 10^5 assignments.
    int size = (alleleCount == 4 || fam.withErrorFile) ? 2 + pick(4) : 2 + pick(5);
    if (seed % 11 == 0)
        size = 1 + pick(3); // founders only, below
    // The numbers with gaps make the reader's allele codes differ from the allele numbers, so
    // mixing up the two shows in the results. After the shuffle only the first alleleCount entries
    // are used.
    std::vector<int> alleleNumbers = fam.withErrorFile ? std::vector<int> { 1, 2, 3, 4 } : std::vector<int> { 2, 5, 7, 9 };
    std::shuffle(alleleNumbers.begin(), alleleNumbers.end(), rng);
    // True genotypes by member index. Children inherit from these and not from the observations,
    // so an error put into a parent's typing is not passed down.
    std::vector<Pair> truth;
    for (int i = 0; i < size; i++) {
        Member m;
        m.id = 10 + 3 * i;
        // Both alleles start as free draws, which is the final genotype of a founder; the branches
        // below overwrite the inherited ones.
        int a = alleleNumbers[pick(alleleCount)], b = alleleNumbers[pick(alleleCount)];
        if (i > 0 && seed % 11 != 0) {
            int shape = pick(4);
            // Parents are drawn among the members already built, so the family cannot contain a
            // cycle.
            int f = pick(i), mo = pick(i);
            // Shapes 2 and 3 ask for two parents, 1 for a single one and 0 for none. When both
            // draws hit the same member, the new one stays a founder, because a father equal to
            // the mother is refused by the reader.
            if (shape >= 2 && f != mo) {
                m.father = fam.members[f].id;
                m.mother = fam.members[mo].id;
                a = pick(2) ? truth[f].first : truth[f].second;
                b = pick(2) ? truth[mo].first : truth[mo].second;
            } else if (shape == 1) {
                (pick(2) ? m.father : m.mother) = fam.members[f].id;
                // Only one allele comes from the known parent; b keeps its free draw as the
                // contribution of the unknown one.
                a = pick(2) ? truth[f].first : truth[f].second;
            }
        }
        truth.push_back({ std::min(a, b), std::max(a, b) });
        // Of five equal cases, one leaves the member untyped, one gives a single allele in a
        // random slot, and three give both alleles.
        int typing = pick(5);
        if (typing >= 2) {
            m.allele1 = a;
            m.allele2 = b;
        } else if (typing == 1) {
            (pick(2) ? m.allele1 : m.allele2) = pick(2) ? a : b;
        }
        // About a quarter of the typed members have their first known allele replaced. The
        // replacement is drawn from all alleles in use, so it can equal the true one and then
        // changes nothing.
        if ((m.allele1 || m.allele2) && pick(4) == 0) // a genotyping error
            (m.allele1 ? m.allele1 : m.allele2) = alleleNumbers[pick(alleleCount)];
        // The fixed mark is drawn after the error, so a wrong observation can be fixed too. This
        // is how some families end up without any solution.
        m.fixed = (m.allele1 || m.allele2) && pick(5) == 0;
        fam.members.push_back(m);
    }
    for (Member& m : fam.members) {
        bool founder = m.father == 0 && m.mother == 0;
        // Only an untyped founder can go without a record, since leaving out any other member
        // would lose its parents or its observation.
        m.listed = !(founder && m.allele1 == 0 && m.allele2 == 0 && pick(2) == 0);
    }
    for (int i = 0; i < size; i++)
        fam.order.push_back(i);
    std::shuffle(fam.order.begin(), fam.order.end(), rng);
    if (fam.withErrorFile)
        for (const Member& m : fam.members)
            if (pick(3) == 0)
                fam.errors.push_back({ m.id, alleleNumbers[pick(alleleCount)] });
    return fam;
}

// Owns the pedigree of one run. The global Corvane::pedigree is a plain pointer to it, so the
// object has to outlive every use through the global.
struct PedigreeRun : ApplicationRun {
    std::unique_ptr<Pedigree> pedigree;

    void install() override
    {
        pedigree = std::make_unique<Pedigree>();
        Corvane::pedigree = pedigree.get();
    }
    // Reads the pedigree with its error file when errors is not null.
    WCSP* read(const std::string& text, const std::string* errors = nullptr)
    {
        // The error file shares the pedigree's base name. One left by an earlier call has to go,
        // or a read without errors would find it.
        std::remove((dir + "/family.errors").c_str());
        if (errors)
            cvntest::writeFile(dir + "/family.errors", *errors);
        return readAs("family.pre", text);
    }
    // Search runs without the pedigree's result files.
    Cost solve(std::vector<Value>& solution)
    {
        // Only the global is cleared for the search. The fixture's own pointer keeps the tables,
        // so tests can still decode the solution afterwards.
        Corvane::pedigree = nullptr;
        Cost found = ApplicationRun::solve(solution);
        Corvane::pedigree = pedigree.get();
        return found;
    }
};

TEST_F(PedigreeRun, OptimumIsTheFewestDroppedObservationsAtEveryLevel)
{
    // 120 seeds at 5 levels give 600 runs, all checked against one brute force value per seed.
    for (unsigned seed = 0; seed < 120; seed++) {
        Family fam = randomFamily(seed);
        Cost expected = fam.bruteForce();
        std::ostringstream errors;
        for (const auto& e : fam.errors)
            errors << e.first << " " << e.second << "\n";
        errors << "999 1\n"; // not in the pedigree: skipped
        std::string errorText = errors.str();
        for (int level = 0; level <= 4; level++) {
            // Preprocessing alternates with the sum of seed and level, so two consecutive seeds
            // run each level both with and without it.
            bool preprocessing = (seed + level) % 2 == 0;
            SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level)
                + (preprocessing ? "" : " -nopre") + (fam.withErrorFile ? " with errors file" : "") + "\n" + fam.text());
            reset();
            Corvane::LcLevel = level;
            Corvane::generation = seed % 4 == 1;
            if (!preprocessing)
                noPreprocessing();
            std::vector<Value> solution;
            Cost found;
            CaptureStdout quiet;
            try {
                read(fam.text(), fam.withErrorFile ? &errorText : nullptr);
                found = solve(solution);
            } catch (const Contradiction&) {
                // Fixed observations that conflict can surface as an exception while reading or
                // searching. It is turned into -1, the result expected when the brute force gives
                // MAX_COST.
                found = -1;
            }
            if (expected == MAX_COST) {
                EXPECT_EQ(found, -1);
                continue;
            }
            // The value is settled before the solution is looked at, because the checks below
            // decode that solution and make no sense for a wrong optimum.
            ASSERT_EQ(found, expected);
            // The solution's genotypes, as allele numbers, are Mendelian and
            // contradict exactly `expected` observations.
            std::vector<Pair> genotypeOf(fam.members.size(), { 0, 0 });
            std::vector<bool> hasVariable(fam.members.size(), false);
            for (const Individual& ind : pedigree->members) {
                // Every member the reader created has to belong to the family. A member made from
                // the error file's entry 999 would fail here.
                int i = fam.position(ind.id);
                ASSERT_GE(i, 0);
                if (ind.varIndex < 0)
                    continue;
                // Two steps of decoding: the variable's value is an index into the genotype table,
                // whose entries hold allele numbers and not codes.
                const Genotype& g = pedigree->genotypeTable.at(solution.at(ind.varIndex));
                genotypeOf[i] = { g.allele1, g.allele2 };
                hasVariable[i] = true;
            }
            Cost dropped = 0;
            for (size_t i = 0; i < fam.members.size(); i++) {
                const Member& m = fam.members[i];
                // A member may go without a variable only when nothing was observed for it, else
                // its observation would be missing from the cost.
                if (!hasVariable[i]) {
                    EXPECT_TRUE(m.allele1 == 0 && m.allele2 == 0) << m.id;
                    continue;
                }
                int f = fam.position(m.father), mo = fam.position(m.mother);
                // A parent that wrongly had no variable is still 0/0 here and shares no allele
                // with the child, so this check also catches missing ancestors.
                EXPECT_TRUE(mendelian(genotypeOf[i], f >= 0 ? &genotypeOf[f] : nullptr, mo >= 0 ? &genotypeOf[mo] : nullptr))
                    << m.id;
                // Counting the contradictions again from the genotypes ties the reported cost to
                // the solution itself and not just to the brute force.
                if (!agrees(m, genotypeOf[i])) {
                    EXPECT_FALSE(m.fixed) << m.id;
                    dropped++;
                }
            }
            EXPECT_EQ(dropped, expected);
        }
    }
}

// Corrected pedigrees, read again, need no correction: every mode, on the
// generated families, with the correction report naming exactly the
// members whose observation the optimum contradicts.
TEST_F(PedigreeRun, CorrectedPedigreeReadAgainHasOptimumZero)
{
    for (unsigned seed = 0; seed < 60; seed++) {
        Family fam = randomFamily(seed);
        Cost expected = fam.bruteForce();
        // Without a solution there is no correction to write, so such families are skipped.
        if (expected == MAX_COST)
            continue;
        std::ostringstream errors;
        for (const auto& e : fam.errors)
            errors << e.first << " " << e.second << "\n";
        std::string errorText = errors.str();
        for (int mode = 0; mode <= 2; mode++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " mode " + std::to_string(mode) + "\n" + fam.text());
            reset();
            Corvane::pedigreeCorrectionMode = mode;
            // The pedigree is saved beside this name with the extension .pre, which is read back
            // below as out.pre.
            Corvane::problemsaved_filename = dir + "/out.wcsp";
            std::string solutionFile = dir + "/sol";
            // The option takes a pointer into the string, so solutionFile must stay alive and
            // unchanged until the search has finished.
            Corvane::writeSolution = &solutionFile[0];
            std::string report;
            std::vector<Value> solution;
            {
                CaptureStdout out;
                read(fam.text(), fam.withErrorFile ? &errorText : nullptr);
                // The base class's solve is called on purpose: the fixture's own version hides the
                // pedigree during the search, and then neither the report nor the saved file would
                // be made.
                ASSERT_EQ(ApplicationRun::solve(solution), expected);
                report = out.text();
            }
            // The last report is the optimum's.
            std::string last;
            // Each improving solution can print a report of its own, so later lines replace
            // earlier ones.
            for (const std::string& line : cvntest::lines(report))
                if (line.rfind("Correction:", 0) == 0)
                    last = line;
            std::string wanted = "Correction:";
            // The expected line lists the contradicted members in the order of genotypedIds,
            // followed by the optimum in brackets, as in "Correction: 13 (1)".
            for (int id : pedigree->genotypedIds) {
                const Member& m = fam.members[fam.position(id)];
                const Genotype& g = pedigree->genotypeTable.at(solution.at(pedigree->members[pedigree->indexById.at(id)].varIndex));
                if (!agrees(m, { g.allele1, g.allele2 }))
                    wanted += " " + std::to_string(id);
            }
            EXPECT_EQ(last, wanted + " (" + std::to_string(expected) + ")");
            std::string saved = cvntest::readFile(dir + "/out.pre");
            if (mode == 2) { // every informative member gets its genotype
                // The text searched for is a record up to a first allele of 0. Allele numbers have
                // no leading zero, so a match can only be an unknown allele.
                for (const Individual& ind : pedigree->members)
                    if (ind.informative) {
                        EXPECT_EQ(saved.find("7 " + std::to_string(ind.id) + " " + std::to_string(ind.father) + " "
                                      + std::to_string(ind.mother) + " " + std::to_string(ind.sex) + " 0"),
                            std::string::npos)
                            << ind.id << "\n" << saved;
                    }
            }

            reset();
            std::remove((dir + "/out.errors").c_str());
            CaptureStdout quiet;
            readAs("again.pre", saved);
            // Whatever the mode erased or replaced, the saved observations must now fit together
            // without dropping any.
            ASSERT_EQ(solve(solution), 0) << saved;
        }
    }
}

TEST_F(PedigreeRun, ReducedSaveKeepsOpenMembersOnly)
{
    CaptureStdout quiet;
    // 4 is untyped without descendants: no variable.
    WCSP* w = read("1 1 0 0 1 1 2\n1 2 0 0 2 -2 -2\n1 3 1 2 1 0 2\n1 4 1 2 1 0 0\n");
    // Alleles 1 and 2 have the codes 1 and 2 here, so the numbers can be passed to convertgen
    // directly.
    w->assign(pedigree->members[pedigree->indexById.at(1)].varIndex, pedigree->convertgen(1, 2));
    // Member 3 stays open after this: from 1/2 and 2/2 it can be 1/2 or 2/2, and both hold its
    // observed allele 2.
    w->propagate();
    std::string name = dir + "/reduced.pre";
    // With the last argument true only members whose variable is still open are written, which
    // leaves member 3.
    pedigree->save(name.c_str(), w, false, true);
    // 2 is assigned by its fixed observation.
    EXPECT_EQ(cvntest::readFile(name), "1 3 1 2 1 0 2\n");
    pedigree->save(name.c_str(), w, false, false);
    // The full save writes every member, including 4 without a variable, and gives the fixed
    // observation of 2 without its minus signs.
    EXPECT_EQ(cvntest::readFile(name), "1 1 0 0 1 1 2\n1 2 0 0 2 2 2\n1 3 1 2 1 0 2\n1 4 1 2 1 0 0\n");
}

// ---------------------------------------------------- Bayesian model

// The most probable genotypes, from the model's probabilities: error rate
// e, founder priors from the allele frequencies, Mendelian transmission
// (k/4 of a trio; 1/n or 1/(2n-1) from a single parent), and error
// probabilities divided by K for members with more typed children than the
// penalty. Returns log10 of the best product and the number of factors;
// -infinity when every product is 0.
struct BayesianTruth {
    long double log10Best;
    // The number of probability tables multiplied together, from which the caller derives how much
    // rounding to allow.
    int factors;
};

// Computes the model straight from its definition with floating point products, sharing no code
// with the solver's integer costs. given is used only when priorClass is neither 0 nor 1, and is
// indexed by the rank of the allele in sorted order.
BayesianTruth bayesianBruteForce(const Family& fam, long double e, int priorClass, const std::vector<long double>& given,
    int penalty)
{
    std::vector<int> a = fam.alleles();
    const int n = static_cast<int>(a.size());
    std::vector<Pair> pairs;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++)
            pairs.push_back({ a[i], a[j] });
    const int G = static_cast<int>(pairs.size());
    std::vector<long double> frequency(n);
    // Counts known alleles and not members, so a half-typed member adds 1. If nobody is typed this
    // is 0 and the quotient below is meaningless, but no member is then open and the function
    // returns before using it.
    long double typedAlleles = 0;
    for (const Member& m : fam.members)
        if (m.listed)
            typedAlleles += (m.allele1 > 0) + (m.allele2 > 0);
    for (int i = 0; i < n; i++) {
        if (priorClass == 0)
            frequency[i] = 1.0L / n;
        else if (priorClass == 1) {
            int count = 0;
            for (const Member& m : fam.members)
                if (m.listed)
                    count += (m.allele1 == a[i]) + (m.allele2 == a[i]);
            frequency[i] = count / typedAlleles;
        } else
            frequency[i] = given[i];
    }
    auto index = [&](int allele) { return static_cast<int>(std::find(a.begin(), a.end(), allele) - a.begin()); };
    const size_t count = fam.members.size();
    // Informative: typed, or ancestor of a typed member.
    std::vector<bool> informative(count, false);
    for (size_t i = 0; i < count; i++) {
        if (!(fam.members[i].allele1 || fam.members[i].allele2))
            continue;
        // Walks up from each typed member with an explicit stack. Absent parents arrive as -1 and
        // are dropped, and a member already marked ends the walk, so shared ancestors are expanded
        // once.
        std::vector<int> todo { static_cast<int>(i) };
        while (!todo.empty()) {
            int x = todo.back();
            todo.pop_back();
            if (x < 0 || informative[x])
                continue;
            informative[x] = true;
            todo.push_back(fam.position(fam.members[x].father));
            todo.push_back(fam.position(fam.members[x].mother));
        }
    }
    // Counts typed children, half-typed ones included, but only for parents with both alleles
    // known. Any other parent stays at 0 and never gets the penalty.
    std::vector<int> typedChildren(count, 0);
    for (const Member& m : fam.members)
        if (m.allele1 || m.allele2)
            for (int parent : { m.father, m.mother }) {
                int p = fam.position(parent);
                if (p >= 0 && fam.members[p].allele1 && fam.members[p].allele2)
                    typedChildren[p]++;
            }
    std::vector<int> open;
    for (size_t i = 0; i < count; i++)
        if (informative[i])
            open.push_back(static_cast<int>(i));
    BayesianTruth truth { -std::numeric_limits<long double>::infinity(), 0 };
    for (size_t i = 0; i < count; i++) {
        const Member& m = fam.members[i];
        if (!informative[i] || !m.listed)
            continue;
        // Its observation, and its prior or transmission table.
        truth.factors += (m.allele1 || m.allele2) ? 2 : 1;
    }
    // An empty product is 1, so its logarithm is 0.
    if (open.empty() || G == 0) {
        truth.log10Best = 0;
        return truth;
    }
    std::vector<int> choice(count, 0);
    while (true) {
        long double probability = 1;
        for (int i : open) {
            const Member& m = fam.members[i];
            // An unlisted parent adds no factor of its own, yet its pair is still enumerated,
            // because the transmission to its children depends on it.
            if (!m.listed)
                continue;
            const Pair& g = pairs[choice[i]];
            if (m.allele1 || m.allele2) {
                bool both = m.allele1 && m.allele2;
                long double p;
                if (agrees(m, g))
                    p = both ? 1 - e : (1 - e) / n;
                else {
                    // The pairs that disagree share e: G - 1 of them for a full observation, G - n
                    // for a half one. With n = 3, G = 6 and e = 0.05 that is 0.01 and 0.05 / 3. A
                    // fixed mark forbids them only when both alleles are known. With one allele
                    // the only pair agrees with every observation, so the zero divisors are never
                    // reached.
                    p = both ? (m.fixed ? 0 : e / (G - 1)) : e / (G - n);
                    // The comparison is strict: with a penalty of 2, a member with two typed
                    // children is unchanged and one with three has its error probability divided
                    // by 3.
                    if (penalty > 0 && typedChildren[i] > penalty)
                        p /= typedChildren[i];
                }
                probability *= p;
            }
            int f = fam.position(m.father), mo = fam.position(m.mother);
            // A founder with two different alleles can have received them in two ways, hence the
            // factor 2. Frequencies of 0.5 and 0.5 give 0.25, 0.5 and 0.25, which sum to 1.
            if (f < 0 && mo < 0)
                probability *= (g.first == g.second ? 1 : 2) * frequency[index(g.first)] * frequency[index(g.second)];
            else if (f >= 0 && mo >= 0) {
                const Pair &x = pairs[choice[f]], &y = pairs[choice[mo]];
                // k counts how many of the four equally likely transmissions give this pair.
                // Parents 1/2 and 1/2 give 1/1 once, 1/2 twice and 2/2 once.
                int k = 0;
                for (int u : { x.first, x.second })
                    for (int v : { y.first, y.second })
                        k += Pair(std::min(u, v), std::max(u, v)) == g;
                probability *= k / 4.0L;
            } else {
                const Pair& x = pairs[choice[f >= 0 ? f : mo]];
                if (!holds(g, x.first) && !holds(g, x.second))
                    probability = 0;
                else
                    probability *= x.first == x.second ? 1.0L / n : 1.0L / (2 * n - 1);
            }
        }
        // Products of 0 are passed over, so the result stays at -infinity when no assignment is
        // possible.
        if (probability > 0)
            truth.log10Best = std::max(truth.log10Best, log10l(probability));
        // Only open members are stepped. The parents of an open member are open as well, so the
        // transmission tables never read a choice that stands still.
        size_t k = 0;
        while (k < open.size() && ++choice[open[k]] == G)
            choice[open[k++]] = 0;
        if (k == open.size())
            return truth;
    }
}

// The log10like printed after `prefix` on the last such line.
long double log10LikeOf(const std::string& out, const std::string& prefix)
{
    // Starting from NaN makes a missing line fail the caller's EXPECT_NEAR, since no comparison
    // with NaN holds.
    long double value = std::numeric_limits<long double>::quiet_NaN();
    for (const std::string& line : cvntest::lines(out))
        if (line.rfind(prefix, 0) == 0) {
            size_t at = line.find(" log10like: ");
            if (at != std::string::npos)
                value = std::stold(line.substr(at + 12));
        }
    return value;
}

TEST_F(PedigreeRun, BayesianOptimumIsTheMostProbableExplanation)
{
    // One set of command line options in two forms: the values given to the solver's globals and
    // those given to the brute force. name only labels failures.
    struct Model {
        const char* name;
        int priorClass;
        std::vector<long double> given;
        long double e;
        int precision;
        int penalty;
    };
    // Four listed frequencies cover every generated family, as none has more than four alleles.
    // The zero frequency makes some founder genotypes impossible, and the penalties 1 and 2 reach
    // members with few children.
    const Model models[] = {
        { "-pequal", 0, {}, 0.05L, 7, 0 },
        { "-probdata -u 2", 1, {}, 0.05L, 7, 2 },
        { "-problist 4 0.1 0.2 0.3 0.4 -genoError 0.1 -precision 9", 2, { 0.1L, 0.2L, 0.3L, 0.4L }, 0.1L, 9, 0 },
        { "-problist with a zero -u 1", 2, { 0.0L, 0.3L, 0.3L, 0.4L }, 0.05L, 7, 1 },
    };
    for (unsigned seed = 0; seed < 48; seed++) {
        Family fam = randomFamily(seed);
        size_t g = fam.alleles().size() * (fam.alleles().size() + 1) / 2;
        // Families with more than 20000 assignments are skipped: 10 pairs for 4 members (10000)
        // still run, 6 pairs for 6 members (46656) do not.
        if (std::pow(g, fam.members.size()) > 20000)
            continue; // keeps the brute force small
        for (const Model& model : models) {
            SCOPED_TRACE(std::string(model.name) + " seed " + std::to_string(seed) + "\n" + fam.text());
            reset();
            Corvane::bayesian = true;
            Corvane::foundersprob_class = model.priorClass;
            Corvane::allelefreqdistrib.assign(model.given.begin(), model.given.end());
            Corvane::errorg = model.e;
            Corvane::resolution = model.precision;
            Corvane::pedigreePenalty = model.penalty;
            Corvane::LcLevel = seed % 5;
            if (seed % 2)
                noPreprocessing();
            Corvane::verbose = 0;
            std::string errorText;
            for (const auto& e : fam.errors)
                errorText += std::to_string(e.first) + " " + std::to_string(e.second) + "\n";
            std::vector<Value> solution;
            std::string out;
            Cost found;
            {
                CaptureStdout capture;
                try {
                    read(fam.text(), fam.withErrorFile ? &errorText : nullptr);
                    // This calls the base class's solve, so the pedigree stays installed and the
                    // printed solution lines can be checked as well.
                    found = ApplicationRun::solve(solution);
                } catch (const Contradiction&) {
                    found = -1;
                }
                // The text has to be taken before the capture goes out of scope, after a
                // contradiction too, because the failure messages below show it.
                out = capture.text();
            }
            BayesianTruth truth = bayesianBruteForce(fam, model.e, model.priorClass, model.given, model.penalty);
            if (truth.log10Best == -std::numeric_limits<long double>::infinity()) {
                EXPECT_EQ(found, -1) << out;
                continue;
            }
            ASSERT_GE(found, 0) << out;
            // Each cost function truncates at most twice (the penalty).
            long double log10Like = -found / (Corvane::NormFactor * logl(10.0L));
            // The tolerance is two cost units for each table, converted to the log10 scale in the
            // same way as the cost.
            EXPECT_NEAR(log10Like, truth.log10Best, 2.0L * truth.factors / (Corvane::NormFactor * logl(10.0L))) << out;
            // The lines print six digits.
            long double printed = 1e-5L * std::max(1.0L, fabsl(log10Like));
            EXPECT_NEAR(log10LikeOf(out, "Optimum: "), log10Like, printed) << out;
            EXPECT_NEAR(log10LikeOf(out, "New solution: "), log10Like, printed) << out;
        }
    }
}

TEST_F(PedigreeRun, BayesianBoundKeepsEveryAllowedAssignment)
{
    // A founder and its descendant twelve generations down through members
    // with one known parent, both 1/1, four alleles from the error file;
    // and founders alone with one allele.
    std::string line = "1 1 0 0 1 1 1\n";
    // Each of the twelve steps has a probability of at most 1/4 with four alleles, so it adds at
    // least ln 4 = 1.39 before scaling. The long chain checks that the initial upper bound leaves
    // room for such a sum.
    for (int id = 2; id <= 13; id++)
        line += "1 " + std::to_string(id) + " " + std::to_string(id - 1) + " 0 1 " + (id == 13 ? "1 1" : "0 0") + "\n";
    std::string noError = "";
    struct Case {
        const char* what;
        std::string text;
        bool errorFile;
    } cases[] = {
        { "line of descent", line, true },
        { "one allele", "1 1 0 0 1 1 1\n1 2 0 0 2 1 1\n", false },
        { "fixed observations", "1 1 0 0 1 -1 -2\n1 2 0 0 2 -3 -3\n1 3 1 2 1 -1 -3\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        Corvane::bayesian = true;
        std::vector<Value> solution;
        CaptureStdout quiet;
        read(c.text, c.errorFile ? &noError : nullptr);
        // Only the existence of a solution matters here: a bound set too low would cut off every
        // assignment and give -1.
        EXPECT_GE(solve(solution), 0);
    }
}

TEST_F(PedigreeRun, DataPriorsDivideByTheTypedAlleles)
{
    Corvane::bayesian = true;
    Corvane::foundersprob_class = 1;
    Corvane::verbose = 1;
    CaptureStdout out;
    // Alleles 1, 1, 2 and 2 typed, one of them on a half-typed member.
    read("1 1 0 0 1 1 2\n1 2 0 0 2 1 0\n1 3 1 2 1 2 0\n");
    // Each allele is seen twice among four typed ones, so both frequencies are 0.5. Dividing by
    // two per member would give 2/6 and priors that do not sum to 1.
    EXPECT_NE(out.text().find("Genotype prior:\n1/1 0.25\n1/2 0.5\n2/2 0.25\n"), std::string::npos) << out.text();
    long double sum = 0;
    for (long double p : pedigree->genotypePriors)
        sum += p;
    EXPECT_NEAR(sum, 1.0L, 1e-12L);
}

TEST_F(PedigreeRun, BayesianReaderLines)
{
    Corvane::bayesian = true;
    Corvane::verbose = 1;
    CaptureStdout out;
    read("1 1 0 0 1 1 2\n1 2 0 0 2 1 2\n1 3 1 2 1 1 3\n");
    std::string text = out.text();
    // Three alleles, G = 6: 0.95 for the observed pair, 0.01 for the others.
    EXPECT_NE(text.find("Genotype prior:\n1/1 0.111111\n1/2 0.222222\n1/3 0.222222\n2/2 0.111111\n2/3 0.222222\n3/3 0.111111\n"),
        std::string::npos)
        << text;
    // This is the scale on which a probability of 1 - 10^-7 costs exactly one unit: -1 / ln(1 -
    // 10^-7) = 10^7 - 0.5. The line checked further down prints it with six digits, as 1e+07.
    EXPECT_NEAR(Corvane::NormFactor, 9999999.5L, 0.01L);
    WCSP* w = static_cast<WCSP*>(solver->getWCSP());
    // The two ends of the scale: a certain event is free, and an impossible one costs the upper
    // bound, which excludes it from any solution.
    EXPECT_EQ(w->Prob2Cost(1.0L), 0);
    EXPECT_EQ(w->Prob2Cost(0.0L), w->getUb());
    EXPECT_NE(text.find("Bayesian MPE (genotyping error rate: 0.05, genotype prior: 0, precision(1-10^-p): 7, normalization: 1e+07, ub: "
                  + std::to_string(w->getUb()) + ")\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Read pedigree with 3 individuals, 2 founders, 3 alleles, 3 genotypings and 2 generations.\n"), std::string::npos);
}

TEST_F(PedigreeRun, BayesianPenaltyLines)
{
    Corvane::bayesian = true;
    Corvane::verbose = 1;
    Corvane::pedigreePenalty = 1;
    CaptureStdout out;
    // 1 has two typed children: its error probabilities are halved.
    read("1 1 0 0 1 1 1\n1 2 1 0 2 1 2\n1 3 1 0 1 2 0\n");
    std::string text = out.text();
    // Two alleles give three genotypes and so three lines per member. The observed 1/1 is left
    // alone, and the other two lose log10(2) = 0.30103, or ln 2 times the scale, truncated to
    // 6931471. The half-typed child 3 counts towards the 2.
    EXPECT_NE(text.find("1: 0 nbtyped 0 log10like 0 cost\n1: 2 nbtyped -0.30103 log10like 6931471 cost\n"
                        "1: 2 nbtyped -0.30103 log10like 6931471 cost\n"),
        std::string::npos)
        << text;
    // Member 2 has no typed children, so the penalty leaves its table unchanged.
    EXPECT_NE(text.find("2: 0 nbtyped 0 log10like 0 cost\n2: 0 nbtyped 0 log10like 0 cost\n"), std::string::npos) << text;
}

TEST_F(PedigreeRun, ReaderLinesAndEncodings)
{
    Corvane::verbose = 2;
    CaptureStdout out;
    // Child 3 listed before its parents; 4 has a father never listed; 8 is
    // untyped without descendants.
    read("1 3 1 2 1 5 9\n1 1 0 0 1 5 5 1 2 0 0 2 9 -9\n1 4 6 0 2 0 7\n1 8 1 2 1 0 0\n");
    std::string text = out.text();
    EXPECT_NE(text.find("Alleles encoding:\n5: 1\n7: 2\n9: 3\n"), std::string::npos) << text;
    // Genotypes are numbered row by row over the allele codes, starting at 0, while the allele
    // codes themselves start at 1.
    EXPECT_NE(text.find("Genotype encoding:\n0: 5/5\n1: 5/7\n2: 5/9\n3: 7/7\n4: 7/9\n5: 9/9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("5 informative individuals found (either genotyped or having a genotyped descendant).\n"),
        std::string::npos)
        << text;
    // The six individuals include 6, known only as a father, and the three founders are 1, 2 and
    // 6. The half-typed 4 counts as a genotyping.
    EXPECT_NE(text.find("Read pedigree with 6 individuals, 3 founders, 3 alleles, 4 genotypings and 2 generations.\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(pedigree->members.at(pedigree->indexById.at(3)).generation, 2);
    // Member 6 has no record, so its sex comes from being named as a father.
    EXPECT_EQ(pedigree->members.at(pedigree->indexById.at(6)).sex, 1);
    // Children 3 and 8 both name 2 as their mother, but only 3 is typed.
    EXPECT_EQ(pedigree->members.at(pedigree->indexById.at(2)).genotypedChildren, 1);
    EXPECT_TRUE(pedigree->members.at(pedigree->indexById.at(2)).observed.fixed);
    EXPECT_FALSE(pedigree->members.at(pedigree->indexById.at(8)).informative);
}

TEST_F(PedigreeRun, ErrorFileMakesAllelesOneToFourAndCodesItsPairs)
{
    CaptureStdout out;
    // The entries cover an allele beyond 4, one that repeats the observation, an id outside the
    // pedigree and a last pair cut short.
    std::string errors = "3 9\n1 5\n42 1\n3";
    read("1 1 0 0 1 5 9\n1 3 1 0 1 5 7\n", &errors);
    EXPECT_NE(out.text().find("Make alleles consecutive and supose 4 allele.\n"), std::string::npos);
    EXPECT_NE(out.text().find("error file with a mistake\n"), std::string::npos); // member 1 observed 5 first
    EXPECT_EQ(pedigree->alleleCount(), 7); // 1, 2, 3, 4, 5, 7, 9
    // Member 3: true pair 9/7, coded through the allele codes (7 -> 6, 9 ->
    // 7 of n = 7) even though 9 is not an allele number of the table's order.
    int seven = pedigree->alleleCodes.at(7), nine = pedigree->alleleCodes.at(9);
    EXPECT_EQ(pedigree->trueGenotypes.at(3), pedigree->convertgen(seven, nine));
    // The entry replaces the first observed allele, turning 5/7 into 9/7, and the table gives it
    // back in sorted order as 7/9.
    const Genotype& g = pedigree->genotypeTable.at(pedigree->trueGenotypes.at(3));
    EXPECT_EQ(std::make_pair(g.allele1, g.allele2), std::make_pair(7, 9));
    EXPECT_EQ(pedigree->trueGenotypes.count(42), 0u);
}

TEST_F(PedigreeRun, BadFilesEndWithOneLine)
{
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    std::string manyAlleles;
    // 23 founders with one allele each would need 23 * 24 / 2 = 276 genotypes.
    for (int a = 1; a <= 23; a++)
        manyAlleles += "1 " + std::to_string(a) + " 0 0 1 " + std::to_string(a) + " 0\n";
    // The messages are matched as fragments, so some cases leave out the individual's number. In
    // the case of the smallest int, the sign marks a fixed observation but the value has no
    // positive counterpart in an int.
    const Case cases[] = {
        { "own parent", "1 1 1 0 1 1 1\n", "Error: individual 1 is its own ancestor in the pedigree" },
        { "cycle", "1 1 3 0 1 1 1\n1 2 1 0 1 1 1\n1 3 2 0 1 0 0\n", "is its own ancestor in the pedigree" },
        // Generations set while reading hide this cycle from the generations.
        { "cycle through a later record", "1 1 0 0 1 1 1\n1 2 1 0 1 1 1\n1 1 2 0 1 1 1\n", "is its own ancestor" },
        { "father is mother", "1 1 2 2 1 1 1\n", "Error: individual 1 has the same father and mother" },
        { "identifier 0", "1 0 0 0 1 1 1\n", "Error: pedigree individual with identifier 0" },
        { "negative identifier", "1 2 0 0 1 1 1\n1 -3 2 0 1 1 2\n", "Error: pedigree individual with identifier -3" },
        { "word at a record start", "1 1 0 0 1 1 1\nend\n", "Wrong data in pedigree file where a record should begin" },
        { "cut record", "1 1 0 0 1 1\n", "Wrong data after individual 1" },
        { "word in a record", "1 4 0 x 1 1 1\n", "Wrong data after individual 4" },
        { "smallest int allele", "1 4 0 0 1 -2147483648 1\n", "Wrong data after individual 4" },
        { "two loci", "1 1 0 0 1 1 1\n2 2 0 0 1 1 1\n", "Pedigree datafile contains more than one locus!" },
        { "too many alleles", manyAlleles, "Error: a pedigree with 23 alleles needs tables beyond" },
    };
    stopsThrow = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // Makes the reader's stop arrive here as a Stop exception, so that all cases can run in
        // one process.
        stopsThrow = true;
        try {
            read(c.text);
            // Reached only when the reader accepted the file, which is a failure for every case.
            ADD_FAILURE() << "read";
        } catch (const Stop& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(PedigreeRun, DeepPedigreeNeedsNoDeepStack)
{
    // A line of descent listed youngest first, so that every generation is
    // found after reading; only the youngest is typed.
    const int depth = 200000;
    // Each record names a father that has not been read yet, so no generation is known until the
    // founder on the last line. One recursive call per generation would then be 200000 frames
    // deep.
    std::ostringstream text;
    text << "1 " << depth << " " << depth - 1 << " 0 1 1 2\n";
    for (int id = depth - 1; id >= 2; id--)
        text << "1 " << id << " " << id - 1 << " 0 1 0 0\n";
    text << "1 1 0 0 1 0 0\n";
    cvntest::writeFile(dir + "/deep.pre", text.str());
    CaptureStdout quiet;
    // The null problem limits this to reading the file, without building a model of 200000
    // variables.
    pedigree->readPedigree((dir + "/deep.pre").c_str(), nullptr);
    EXPECT_EQ(pedigree->maxGeneration, depth);
    // Every member is an ancestor of the typed youngest one, so the whole line counts as
    // informative.
    EXPECT_EQ(pedigree->informativeCount, depth);
}

} // namespace

namespace {

// Unique optimum: 13 is corrected to 1/2; 20, never listed, is 2/3; 14 has
// no variable.
const char* TRIO = "1 11 0 0 1 -1 -1\n1 12 0 0 2 -2 -2\n1 13 11 12 1 3 2\n1 14 11 12 2 0 0\n"
                   "1 16 20 12 2 2 2\n1 17 20 11 1 3 1\n";

// The saved trio, in identifier order, fixed observations without sign.
std::string savedTrio(const char* thirteen, const char* seventeen, const char* twenty)
{
    // Only the three observations that depend on the correction mode are parameters. 20 gets a
    // record at the end although the input never listed it.
    return std::string("1 11 0 0 1 1 1\n1 12 0 0 2 2 2\n1 13 11 12 1 ") + thirteen + "\n1 14 11 12 2 0 0\n"
        + "1 16 20 12 2 2 2\n1 17 20 11 1 " + seventeen + "\n1 20 0 0 1 " + twenty + "\n";
}

bool hasLine(const std::string& text, const std::string& line)
{
    auto all = cvntest::lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

TEST(PedigreeProgram, ResultFilesOfEachCorrectionMode)
{
    // files must match byte for byte and absent must not exist, so a result written under a wrong
    // name is caught from both sides.
    struct Case {
        std::vector<std::string> args;
        bool errorFile;
        std::vector<std::pair<std::string, std::string>> files; // name, content
        std::vector<std::string> absent;
    };
    // Solution values are genotype indexes in the order 11, 12, 13, 14, 16, 20, 17, as 20 is first
    // named by 16. problem.sol puts -1 for 14 without a variable and sol leaves it out. Mode 0
    // erases the contradicted observation of 13, mode 1 writes its genotype 1/2 instead, and mode
    // 2 writes the genotypes of all informative members. With four alleles 2/2 moves from index 3
    // to 4; problem_correct.sol has -1 for the untyped 14 and 20.
    const Case cases[] = {
        { { "-w" }, false,
            { { "problem.sol", " 0 3 1 -1 3 4 2\n" }, { "sol", " 0 3 1 3 4 2\n" },
                { "problem_corrected.pre", savedTrio("0 0", "3 1", "0 0") } },
            { "problem_correct.sol" } },
        { { "-w=0" }, false, { { "problem_corrected.pre", savedTrio("0 0", "3 1", "0 0") } }, {} },
        { { "-w=1" }, false, { { "problem_corrected.pre", savedTrio("1 2", "3 1", "0 0") } }, {} },
        { { "-w=2" }, false, { { "problem_corrected.pre", savedTrio("1 2", "1 3", "2 3") } }, {} },
        // Alleles 1..4 with the error file: other codes.
        { { "-w" }, true,
            { { "problem_correct.sol", " 0 4 1 -1 4 -1 2\n" }, { "problem.sol", " 0 4 1 -1 4 5 2\n" } }, {} },
        { { "-w=mine", "--save", "out.wcsp" }, false,
            { { "out.pre", savedTrio("0 0", "3 1", "0 0") }, { "out.sol", " 0 3 1 -1 3 4 2\n" },
                { "mine", " 0 3 1 3 4 2\n" }, { "trio.pre", TRIO } },
            { "problem_corrected.pre", "sol" } },
        // Never over the pedigree that was read.
        { { "-w", "--save", "trio.wcsp" }, false,
            { { "trio_corrected.pre", savedTrio("0 0", "3 1", "0 0") }, { "trio.pre", TRIO } }, {} },
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps the files of one mode from satisfying or breaking
        // the checks of the next.
        std::string dir = cvntest::makeTempDir();
        std::string args;
        for (const std::string& a : c.args)
            args += a + " ";
        SCOPED_TRACE(args + (c.errorFile ? "with error file" : ""));
        cvntest::writeFile(dir + "/trio.pre", TRIO);
        if (c.errorFile)
            cvntest::writeFile(dir + "/trio.errors", "13 1\n");
        std::vector<std::string> argv { "trio.pre", "-v=-1" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        cvntest::RunResult r = cvntest::run(std::string(CORVANE_BINARY_DIR) + "/Corvane", argv, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const auto& file : c.files)
            EXPECT_EQ(cvntest::readFile(dir + "/" + file.first), file.second) << file.first;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(std::ifstream(dir + "/" + name).good()) << name;
    }
}

TEST(PedigreeProgram, CorrectionAndSolutionLines)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/trio.pre", TRIO);
    std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";
    cvntest::RunResult r = cvntest::run(program, { "trio.pre", "-s" }, dir);
    // 13 must be 1/2 as a child of 1/1 and 2/2. 20 must give a 2 to 16, and a 3 to 17, whose 1
    // comes from 11.
    EXPECT_TRUE(hasLine(r.out, " 11:1/1 12:2/2 13:1/2 16:2/2 20:2/3 17:1/3")) << r.out;
    EXPECT_TRUE(hasLine(r.out, "Correction: 13 (1)")) << r.out;
    // Times vary between runs, so they are masked to T before the last five lines are compared
    // exactly.
    std::vector<std::string> all = cvntest::lines(cvntest::maskTimes(r.out));
    std::vector<std::string> tail(all.end() - 5, all.end());
    EXPECT_EQ(tail,
        std::vector<std::string>({ "New solution: 1 (0 backtracks, 0 nodes, depth 0)",
            " 11:1/1 12:2/2 13:1/2 16:2/2 20:2/3 17:1/3", "Correction: 13 (1)",
            "Optimum: 1 in 0 backtracks and 0 nodes ( 0 removals by DEE) and T seconds.", "end." }))
        << r.out;

    // 1 must lose its observation (or its four typed children theirs), 6
    // cannot be a child of the fixed 2/2, 13 neither of its fixed parents;
    // the error file names 6 and 13, and agrees on 13 only.
    cvntest::writeFile(dir + "/big.pre",
        "1 1 0 0 1 3 3\n1 2 0 0 2 -2 -2\n1 3 1 2 1 1 2\n1 4 1 2 2 1 2\n1 5 1 2 1 1 2\n1 6 1 2 2 4 4\n"
        "1 7 0 0 1 0 0\n1 11 0 0 1 -1 -1\n1 12 0 0 2 -2 -2\n1 13 11 12 1 3 2\n");
    cvntest::writeFile(dir + "/big.errors", "13 1\n6 3\n3 1\n99 4\n");
    r = cvntest::run(program, { "big.pre", "-u", "2" }, dir);
    EXPECT_EQ(r.status, 0);
    // The message comes from the entry "3 1": 1 is already the first allele observed for member 3,
    // so the entry describes no error.
    EXPECT_TRUE(hasLine(r.out, "error file with a mistake")) << r.out;
    // Members 1, 6 and 13 are contradicted. 1 has four typed children, more than the penalty of 2,
    // and the figures follow from that: ln 4 = 1.38629 and 3 - 1.38629 = 1.61371.
    EXPECT_TRUE(hasLine(r.out, "Correction: 1* 6 13 (3 -1.61371 -1.38629)")) << r.out;
    // Two of the three corrected members, 6 and 13, are named in the error file. Of these two only
    // 13 gets its true genotype 1/2; the entry makes 6 a 3/4, which no child of the fixed 2/2 can
    // be.
    EXPECT_TRUE(hasLine(r.out, "Info errorfile: 2/3, 1/2, 3 original")) << r.out;
    EXPECT_EQ(cvntest::reportedOptimum(r.out), 3);

    // The dump saves the members still open after preprocessing: not the
    // fixed 2, 11 and 12, nor 13 that they decide, nor 7 without variable.
    r = cvntest::run(program, { "big.pre", "-z" }, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cvntest::readFile(dir + "/problem_corrected.pre"),
        "1 1 0 0 1 3 3\n1 3 1 2 1 1 2\n1 4 1 2 2 1 2\n1 5 1 2 1 1 2\n1 6 1 2 2 4 4\n");
}

TEST(PedigreeProgram, SolutionFileNamingTheInputIsRefusedBeforeSearch)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/trio.pre", TRIO);
    // The path is spelled differently from the input argument, so comparing the two names as text
    // would not notice that they are the same file.
    cvntest::RunResult r
        = cvntest::run(std::string(CORVANE_BINARY_DIR) + "/Corvane", { "trio.pre", "-w=./trio.pre" }, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: the solution file ./trio.pre would replace the pedigree file that was read\n");
    // The refusal has to come before any search, as a solution found first could already have been
    // written over the input.
    EXPECT_EQ(r.out.find("New solution"), std::string::npos);
    EXPECT_EQ(cvntest::readFile(dir + "/trio.pre"), TRIO);
}

TEST(PedigreeProgram, BayesianRunsAndRefusals)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/trio.pre", TRIO);
    std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        { { "-bayes", "-problist", "2", "0.5", "0.5" }, 1, "Error: -problist gives 2 allele probabilities for 3 alleles\n" },
        { { "-bayes", "-precision", "0" }, 1, "Error: the precision must be at least 1, not 0\n" },
        { { "-bayes", "-problist", "3", "0.2", "0.3", "0.5", "-genoError", "0.1", "-precision", "9", "-u", "2" }, 0, "" },
        { { "-bayes", "-pequal", "-s" }, 0, "" },
        { { "-bayes", "-probdata", "-w=1" }, 0, "" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args { "trio.pre" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        cvntest::RunResult r = cvntest::run(program, args, dir);
        SCOPED_TRACE(args[1] + " " + args[2]);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // For the successful cases the expected text is empty, so any message on the error stream
        // fails them.
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_TRUE(r.out.find("Bayesian MPE (") != std::string::npos) << r.out;
            // The bracket is left open because further figures can follow the count, as they do
            // with a penalty.
            EXPECT_TRUE(r.out.find("Correction: 13 (1") != std::string::npos) << r.out;
            EXPECT_TRUE(r.out.find("Optimum: ") != std::string::npos) << r.out;
        }
    }
}

TEST(PedigreeProgram, BadPedigreeEndsWithStatusOneAndOneLine)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/loop.pre", "1 1 2 0 1 1 1\n1 2 1 0 2 1 2\n");
    cvntest::RunResult r = cvntest::run(std::string(CORVANE_BINARY_DIR) + "/Corvane", { "loop.pre" }, dir);
    EXPECT_EQ(r.status, 1);
    // Comparing the whole error stream also checks that nothing is printed besides this one line.
    EXPECT_EQ(r.err, "Error: individual 1 is its own ancestor in the pedigree\n");

    // A member named -1 would get no variable, yet be listed as genotyped.
    std::filesystem::copy_file(CORVANE_SOURCE_DIR "/tests/fixtures/faults/pedigree-negative-id.pre", dir + "/negative.pre");
    // The same refusal is expected for the plain, the Bayesian and the solution-writing run, so it
    // cannot depend on which model is built or which files are written.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             { "negative.pre" }, { "negative.pre", "-bayes" }, { "negative.pre", "-w" } }) {
        r = cvntest::run(std::string(CORVANE_BINARY_DIR) + "/Corvane", args, dir);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.err, "Error: pedigree individual with identifier -1\n") << args.back();
    }
}

} // namespace
