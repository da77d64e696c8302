/*
 * Turns a pedigree with observed genotypes into a cost network and writes its solutions out as
 * corrections, genotype codes or a pedigree. Reading gathers members and records, numbers the
 * alleles, orders the generations and marks the members that are genotyped or have a genotyped
 * descendant; only these get a variable, whose values are genotype codes. Building posts
 * inheritance tables and observation costs, which either count corrections or express
 * probabilities. Tables, priors and output share one genotype order, and members are found by
 * identifier through indexById, which must follow their positions.
 */
#include "readers/cvnpedigree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "core/cvnstop.h"
#include "core/cvnenumvar.h"
#include "core/cvnresultfile.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

Individual::Individual(int ident)
    : id(ident)
{
}

bool cmp_generation(Individual a, Individual b)
{
    // Equal generations are ordered by identifier, so the sorted order does not depend on the
    // order of the file.
    return a.generation < b.generation || (a.generation == b.generation && a.id < b.id);
}

Pedigree::Pedigree()
{
    // Number 0 stands for an unknown allele and holds code 0 from the start. Real alleles
    // therefore count from 1, and their number is the size of this map less one.
    alleleCodes[0] = 0;
}

std::string companionFileName(const std::string& fileName, const std::string& extension)
{
    // The last extension is replaced: fam.pre with .errors gives fam.errors. A name without a dot
    // just gets the extension appended.
    size_t dot = fileName.rfind('.');
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

namespace {

// True at the end of the data, once only blanks are left.
bool atEnd(std::istream& in)
{
    // The failed read that ended the record loop left the stream in an error state, in which
    // nothing more could be skipped. After clearing it, reaching the end again shows that only
    // blanks remained.
    in.clear();
    in >> std::ws;
    return in.eof();
}

// Allele codes of a genotype, first <= second.
using AllelePair = std::pair<int, int>;

// Every genotype of n alleles, in genotype-code order.
std::vector<AllelePair> genotypePairs(int n)
{
    // Two alleles give 1/1, 1/2, 2/2 as codes 0, 1, 2. genotypeCode() computes the same order by
    // formula, so the two must change together.
    std::vector<AllelePair> pairs;
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++)
            pairs.push_back({ i, j });
    return pairs;
}

bool holds(const AllelePair& genotype, int allele)
{
    return genotype.first == allele || genotype.second == allele;
}

// Whether the observed allele codes a and b (0 = unknown) agree with the
// genotype.
bool observationAgrees(int a, int b, const AllelePair& genotype)
{
    // With both alleles known the pair must match in either order. With one known, the maximum
    // picks it out, since the unknown one is 0: an observation of 0 and 2 agrees with 1/2 and 2/2
    // but not with 1/1.
    if (a > 0 && b > 0)
        return genotype == AllelePair(std::min(a, b), std::max(a, b));
    return a == 0 && b == 0 ? true : holds(genotype, std::max(a, b));
}

// Unary costs collected while the model was posted, added once the cost
// functions are sorted.
void projectUnaries(WCSP* problem, std::vector<TemporaryUnaryConstraint>& unaries)
{
    problem->sortConstraints();
    for (TemporaryUnaryConstraint& unary : unaries) {
        // Values without a cost are passed over, and the support of the variable is sought once
        // its whole table is in. A variable may occur in several tables, whose costs then add up.
        for (size_t g = 0; g < unary.costs.size(); g++)
            if (unary.costs[g] > 0)
                unary.var->project(static_cast<Value>(g), unary.costs[g], false);
        unary.var->findSupport();
    }
}

} // namespace

// Returns the position of the member, new or old; the sex is used only for a new one. Growing the
// list may move the members, so callers must not keep a reference to a member across this call.
int Pedigree::addMember(int id, int sex)
{
    auto found = indexById.find(id);
    if (found != indexById.end())
        return found->second;
    int position = static_cast<int>(members.size());
    members.emplace_back(id);
    members.back().sex = sex;
    indexById[id] = position;
    return position;
}

// An allele number that was not read gives -1, which differs from 0, the code of an unknown
// allele. genotypeCode() turns both into -1.
int Pedigree::codeOf(int allele) const
{
    auto c = alleleCodes.find(allele);
    return c == alleleCodes.end() ? -1 : c->second;
}

int genotypeCode(int a, int b, int n)
{
    // The order of the two alleles does not matter. Once they are swapped, one test on each side
    // is enough to refuse codes outside 1..n.
    if (a > b)
        std::swap(a, b);
    if (a < 1 || b > n)
        return -1;
    // Pairs (i', *) with i' < a come first: n - i' + 1 of them each.
    int before = (a - 1) * n - (a - 1) * (a - 2) / 2;
    // With 4 alleles, the pair 2/3 has before = 1 * 4 - 0 = 4, for 1/1 to 1/4, and one step from
    // 2/2 to 2/3, so its code is 5.
    return before + (b - a);
}

std::vector<Genotype> genotypeTableOf(const std::vector<int>& alleleOfCode)
{
    // Maps genotype codes back to allele numbers. Entry 0 of the argument belongs to the unknown
    // allele and is not read, so the result has n(n + 1)/2 genotypes.
    std::vector<Genotype> table;
    int n = static_cast<int>(alleleOfCode.size()) - 1;
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++) {
            Genotype pair;
            pair.allele1 = alleleOfCode[i];
            pair.allele2 = alleleOfCode[j];
            table.push_back(pair);
        }
    return table;
}

void printGenotypeTable(std::ostream& os, const std::vector<Genotype>& table)
{
    for (size_t code = 0; code < table.size(); code++)
        os << code << ": " << table[code].allele1 << "/" << table[code].allele2 << std::endl;
}

int Pedigree::convertgen(int a, int b) const { return genotypeCode(a, b, static_cast<int>(alleleCodes.size()) - 1); }

int Pedigree::fixGenerationNumber(int position)
{
    // Deep pedigrees: an explicit stack in place of recursion. Parent links
    // hold no cycle once the reading is checked.
    std::vector<int> pending { position };
    while (!pending.empty()) {
        Individual& member = members[pending.back()];
        // A member can be on the stack more than once when several of its children were waiting
        // for it; later copies are dropped here.
        if (member.generation != -1) {
            pending.pop_back();
            continue;
        }
        int parents[2] = { member.father, member.mother };
        bool ready = true;
        int generation = 1;
        for (int parent : parents) {
            if (parent <= 0)
                continue;
            int at = indexById.at(parent);
            // A parent without a generation goes on top of the stack and the member stays below
            // it, to be looked at again once the parent is done. Parents in generations 2 and 4
            // then give 5.
            if (members[at].generation == -1) {
                pending.push_back(at);
                ready = false;
            } else
                generation = std::max(generation, members[at].generation + 1);
        }
        if (ready) {
            // Negative parents count as unknown; one negative with a known
            // other parent leaves the founder rule: generation 1.
            bool negative = member.father < 0 || member.mother < 0;
            member.generation = negative ? 1 : generation;
            pending.pop_back();
        }
    }
    return members[position].generation;
}

void Pedigree::typeAscendants(int id)
{
    std::vector<int> pending { id };
    while (!pending.empty()) {
        int current = pending.back();
        pending.pop_back();
        // Parents are pushed without a test, so unknown ones are dropped here.
        if (current <= 0)
            continue;
        Individual& member = members[indexById.at(current)];
        // The mark also stops the walk: ancestors shared by several genotyped members are climbed
        // and counted once.
        if (member.informative)
            continue;
        member.informative = true;
        informativeCount++;
        pending.push_back(member.father);
        pending.push_back(member.mother);
    }
}

void Pedigree::read(const char* fileName, WCSP* problem)
{
    bayesianModel = false;
    readPedigree(fileName, problem);
    buildWCSP(fileName, problem);
}

void Pedigree::openFiles(const char* fileName, std::ifstream& file, std::ifstream& errors)
{
    // A missing pedigree file is an error, while a missing error file just leaves its stream
    // closed.
    if (!openInput(*file.rdbuf(), fileName))
        readerError(std::string("Could not open file ") + fileName);
    // The solution file is written at every new solution.
    std::error_code unknown;
    // The form with an error code is used because the solution file may not exist yet, which would
    // otherwise raise an exception; the test is then simply false.
    if (Corvane::writeSolution && std::filesystem::equivalent(Corvane::writeSolution, fileName, unknown))
        readerError(std::string("Error: the solution file ") + Corvane::writeSolution
            + " would replace the pedigree file that was read");
    // The mere presence of the companion file switches to the numbering that includes alleles 1 to
    // 4.
    if (openInput(*errors.rdbuf(), companionFileName(fileName, ".errors")))
        Corvane::consecutiveAllele = true;
}

void Pedigree::readPedigree(const char* fileName, WCSP*)
{
    std::ifstream file, errors;
    openFiles(fileName, file, errors);

    int recordLocus;
    while (file >> recordLocus) {
        // The first record fixes the locus of the file, and the following ones must repeat it.
        if (locus == -1)
            locus = recordLocus;
        else if (recordLocus != locus)
            readerError("Pedigree datafile contains more than one locus!");
        int id = 0;
        auto field = [&](int& value) {
            if (!(file >> value))
                readerError("Wrong data after individual " + std::to_string(id));
        };
        field(id);
        int father, mother;
        field(father);
        field(mother);
        // The reference is taken after enterMember() has added the individual and the parents,
        // which may have moved the list. It holds for the rest of the record because no member is
        // added below.
        Individual& member = members[enterMember(id, father, mother)];
        field(member.sex);
        int alleles[2];
        for (int& allele : alleles) {
            field(allele);
            // The absolute value of the smallest int does not exist.
            if (allele == INT_MIN)
                readerError("Wrong data after individual " + std::to_string(id));
            // A minus sign on either allele marks the whole observation as fixed, and the allele
            // is then used without its sign. buildWCSP() charges the upper bound instead of 1 for
            // contradicting a fixed observation.
            if (allele < 0) {
                member.observed.fixed = true;
                allele = -allele;
            }
        }
        member.observed.allele1 = alleles[0];
        member.observed.allele2 = alleles[1];
        for (int allele : alleles) {
            if (alleleCodes.count(allele) == 0) {
                // A provisional code, enough to register the allele; the final ones are given once
                // the file has been read.
                alleleCodes[allele] = static_cast<int>(alleleCodes.size());
                alleleCounts[allele] = 1;
            } else
                alleleCounts[allele]++;
        }
        if (alleles[0] > 0 || alleles[1] > 0)
            genotypedIds.push_back(id);
        // Records are kept besides the members because an individual may have several: a later one
        // overwrites member.observed, while the building still goes through each observation.
        records.push_back({ id, member.observed });
    }
    if (!atEnd(file))
        readerError("Wrong data in pedigree file where a record should begin");
    // Has to come before the generations are computed, since climbing the parents of a cycle would
    // not end.
    checkParentsAcyclic();

    if (Corvane::consecutiveAllele) {
        std::cout << "Make alleles consecutive and supose 4 allele." << std::endl;
        // Alleles that were not seen get a count of 0, so they take part in the genotypes without
        // changing the observed frequencies.
        for (int allele = 1; allele <= 4; allele++)
            if (alleleCodes.count(allele) == 0) {
                alleleCodes[allele] = 0;
                alleleCounts[allele] = 0;
            }
    }
    // The map is ordered by allele number and holds no negative one, so 0 keeps code 0 and the
    // others are numbered upwards. Alleles 2 and 5 get codes 1 and 2.
    int code = 0;
    for (auto& entry : alleleCodes)
        entry.second = code++;
    // The largest table covers father, mother and child and has g cubed entries. Four alleles give
    // g = 10 and 1000 entries.
    int n = alleleCount();
    long long g = static_cast<long long>(n) * (n + 1) / 2;
    if (g * g * g > MAX_TABLE_SIZE)
        readerError("Error: a pedigree with " + std::to_string(n) + " alleles needs tables beyond "
            + std::to_string(MAX_TABLE_SIZE) + " entries");
    if (Corvane::verbose >= 2) {
        std::cout << "Alleles encoding:" << std::endl;
        for (const auto& entry : alleleCodes)
            if (entry.first != 0)
                std::cout << entry.first << ": " << entry.second << std::endl;
    }
    // The inverse of alleleCodes, from code to allele number. The codes are consecutive, so each
    // place is filled.
    std::vector<int> alleleOfCode(n + 1, 0);
    for (const auto& entry : alleleCodes)
        alleleOfCode[entry.second] = entry.first;
    genotypeTable = genotypeTableOf(alleleOfCode);
    if (Corvane::verbose >= 1) {
        std::cout << "Genotype encoding:" << std::endl;
        printGenotypeTable(std::cout, genotypeTable);
    }

    // The error file comes last, because it is translated with the final allele codes and looks
    // members up at their final positions.
    orderAndMarkMembers();
    readErrorFile(errors);
}

int Pedigree::enterMember(int id, int father, int mother)
{
    // 0 and the negative identifiers name an unknown parent, never a member.
    if (id <= 0)
        readerError("Error: pedigree individual with identifier " + std::to_string(id));
    int position = addMember(id, 1);
    if (father > 0 && father == mother)
        readerError("Error: individual " + std::to_string(id) + " has the same father and mother");
    // A parent may be named before its own record, or have none. It is entered with the sex that
    // its role implies, and its own record replaces that sex when it is read.
    if (father > 0)
        addMember(father, 1);
    if (mother > 0)
        addMember(mother, 2);
    // Taken only now, as adding the parents may have moved the members.
    Individual& member = members[position];
    member.father = father;
    member.mother = mother;
    auto generationOf = [&](int parent) { return members[indexById.at(parent)].generation; };
    if (father == 0 && mother == 0)
        member.generation = 1;
    else if (father > 0 && mother > 0 && generationOf(father) != -1 && generationOf(mother) != -1)
        member.generation = std::max(generationOf(father), generationOf(mother)) + 1;
    else if (father > 0 && mother == 0 && generationOf(father) != -1)
        member.generation = generationOf(father) + 1;
    else if (father == 0 && mother > 0 && generationOf(mother) != -1)
        member.generation = generationOf(mother) + 1;
    return position;
}

void Pedigree::orderAndMarkMembers()
{
    for (size_t position = 0; position < members.size(); position++)
        if (members[position].generation == -1)
            fixGenerationNumber(static_cast<int>(position));
    for (const Individual& member : members)
        maxGeneration = std::max(maxGeneration, member.generation);
    if (Corvane::generation) {
        std::stable_sort(members.begin(), members.end(), cmp_generation);
        // Sorting changed the positions, so the index is rebuilt before anything looks up a
        // member. genotypedIds and the records hold identifiers and are not affected.
        indexById.clear();
        for (size_t position = 0; position < members.size(); position++)
            indexById[members[position].id] = static_cast<int>(position);
    }

    // There is one entry per genotyping, so an individual typed twice counts twice among the
    // genotyped children of its parents. The ascents are marked once.
    for (int id : genotypedIds) {
        typeAscendants(id);
        const Individual& member = members[indexById.at(id)];
        for (int parent : { member.father, member.mother }) {
            if (parent <= 0)
                continue;
            Individual& p = members[indexById.at(parent)];
            // Only parents with both alleles observed count their genotyped children; the count is
            // what the pedigree penalty is later compared with.
            if (p.observed.allele1 > 0 && p.observed.allele2 > 0)
                p.genotypedChildren++;
        }
    }
    std::cout << informativeCount
              << " informative individuals found (either genotyped or having a genotyped descendant)." << std::endl;
}

void Pedigree::readErrorFile(std::istream& errors)
{
    trueGenotypes.clear();
    int id, allele;
    // An entry gives an individual and its true first allele. The second allele comes from the
    // observation, so the two together make the true genotype. A repeated individual keeps its
    // last entry.
    while (errors >> id >> allele) {
        auto found = indexById.find(id);
        if (found == indexById.end()) {
            std::cerr << "Warning: individual " << id << " of the error file is not in the pedigree, skipped." << std::endl;
            continue;
        }
        const Individual& member = members[found->second];
        if (member.observed.allele1 == allele)
            std::cout << "error file with a mistake" << std::endl;
        // Genotype codes are built from allele codes, not allele numbers.
        trueGenotypes[id] = convertgen(codeOf(allele), codeOf(member.observed.allele2));
    }
}

void Pedigree::checkParentsAcyclic()
{
    // Three colours over the parent links, with an explicit stack: a parent
    // met again while its own ancestors are still being walked closes a
    // cycle (a member that is its own parent included).
    enum { UNSEEN, WALKING, DONE };
    std::vector<char> state(members.size(), UNSEEN);
    for (size_t start = 0; start < members.size(); start++) {
        if (state[start] != UNSEEN)
            continue;
        std::vector<std::pair<int, int>> stack { { static_cast<int>(start), 0 } }; // position, next parent
        state[start] = WALKING;
        while (!stack.empty()) {
            // The reference is dead after a push, which may move the stack. The count of parents
            // visited is therefore advanced before the push and top is not used after it.
            auto& top = stack.back();
            const Individual& member = members[top.first];
            // Both parents have been followed, so no cycle passes through this member and later
            // walks can stop at it.
            if (top.second == 2) {
                state[top.first] = DONE;
                stack.pop_back();
                continue;
            }
            int parent = top.second++ == 0 ? member.father : member.mother;
            if (parent <= 0)
                continue;
            int at = indexById.at(parent);
            if (state[at] == WALKING)
                readerError("Error: individual " + std::to_string(parent) + " is its own ancestor in the pedigree");
            if (state[at] == UNSEEN) {
                state[at] = WALKING;
                stack.push_back({ at, 0 });
            }
        }
    }
}

int Pedigree::makeVariables(WCSP* problem)
{
    // Four alleles give 10 genotypes, so the domain is 0..9 and a value of the variable is
    // directly a genotype code.
    const int n = alleleCount();
    const int G = n * (n + 1) / 2;
    int founders = 0;
    for (Individual& member : members) {
        // Only members with both parents given as 0 count as founders in the summary; negative
        // parents are not counted.
        if (member.father == 0 && member.mother == 0)
            founders++;
        // Members that are not informative get no variable, so their varIndex must not be used to
        // ask for a value.
        if (member.informative)
            member.varIndex = problem->makeEnumeratedVariable(std::to_string(member.id), 0, G - 1);
    }
    return founders;
}

void Pedigree::postParents(WCSP* problem, const Individual& member, std::vector<Cost>& trio,
    std::vector<Cost>& parentChild) const
{
    // The parents of the member as finally read: they are the ones marked
    // informative, so each has a variable.
    auto varOf = [&](int parent) { return members[indexById.at(parent)].varIndex; };
    // The scope is father, mother, child, in the order in which the tables are laid out: the child
    // varies fastest. With one known parent the smaller table is used, and with none nothing is
    // posted.
    if (member.father > 0 && member.mother > 0)
        problem->postTernaryConstraint(varOf(member.father), varOf(member.mother), member.varIndex, trio);
    else if (member.father > 0)
        problem->postBinaryConstraint(varOf(member.father), member.varIndex, parentChild);
    else if (member.mother > 0)
        problem->postBinaryConstraint(varOf(member.mother), member.varIndex, parentChild);
}

void Pedigree::printSummary(int founders) const
{
    if (Corvane::verbose >= 0)
        std::cout << "Read pedigree with " << indexById.size() << " individuals, " << founders << " founders, "
                  << alleleCount() << " alleles, " << genotypedIds.size() << " genotypings and " << maxGeneration
                  << " generations." << std::endl;
}

void Pedigree::buildWCSP(const char*, WCSP* problem)
{
    const int n = alleleCount();
    const int G = n * (n + 1) / 2;
    const int N = static_cast<int>(genotypedIds.size());
    // Contradicting an observation that is not fixed costs 1, so correcting all N genotypings
    // costs N and is still below the bound.
    problem->updateUb(N + 1);
    const Cost U = problem->getUb();
    const int founders = makeVariables(problem);

    const std::vector<AllelePair> pairs = genotypePairs(n);
    std::vector<Cost> trio(static_cast<size_t>(G) * G * G), parentChild(static_cast<size_t>(G) * G);
    for (int f = 0; f < G; f++)
        for (int m = 0; m < G; m++)
            for (int c = 0; c < G; c++) {
                int a = pairs[c].first, b = pairs[c].second;
                // The child takes one allele from each parent, either way round. Parents 1/1 and
                // 1/2 can have a child 1/2 but not 2/2, since the father has no 2.
                bool ok = (holds(pairs[f], a) && holds(pairs[m], b)) || (holds(pairs[f], b) && holds(pairs[m], a));
                // The index puts the father first and the child last. An impossible trio costs
                // three times the bound, so no solution can contain it.
                trio[(static_cast<size_t>(f) * G + m) * G + c] = ok ? 0 : 3 * U;
            }
    // With one known parent it is enough that the parent holds one of the child's alleles; the
    // other may come from the unknown parent.
    for (int p = 0; p < G; p++)
        for (int c = 0; c < G; c++)
            parentChild[static_cast<size_t>(p) * G + c]
                = (holds(pairs[p], pairs[c].first) || holds(pairs[p], pairs[c].second)) ? 0 : 3 * U;

    std::vector<TemporaryUnaryConstraint> observations;
    for (const Record& record : records) {
        const Individual& member = members[indexById.at(record.id)];
        // A member without a variable has no genotyped descendant and no genotyping, so leaving it
        // out loses no observation.
        if (!member.informative)
            continue;
        int a = alleleCodes.at(record.observed.allele1), b = alleleCodes.at(record.observed.allele2);
        EnumeratedVariable* var = static_cast<EnumeratedVariable*>(problem->getVar(member.varIndex));
        // A record with both alleles unknown gives no observation cost, but its parents are still
        // posted below.
        if (a > 0 || b > 0) {
            std::vector<Cost> costs(G);
            for (int g = 0; g < G; g++)
                costs[g] = observationAgrees(a, b, pairs[g]) ? 0 : (record.observed.fixed ? U : 1);
            observations.push_back({ var, costs });
            var->queueNC();
        }
        postParents(problem, member, trio, parentChild);
    }
    // The observation costs wait until the tables are posted, because projectUnaries() first sorts
    // the cost functions.
    projectUnaries(problem, observations);
    printSummary(founders);
}

// ------------------------------------------------------- Bayesian model

void Pedigree::read_bayesian(const char* fileName, WCSP* problem)
{
    bayesianModel = true;
    readPedigree(fileName, problem);
    buildWCSP_bayesian(fileName, problem);
}

// Gives the probability of the observation for each genotype code and, where they disagree, the
// number of genotyped children to penalise. Callers pass observations with at least one known
// allele.
Pedigree::Observation Pedigree::observationOf(const Genotype& observed, const Individual& member) const
{
    const int n = alleleCount();
    const int G = n * (n + 1) / 2;
    const long double e = Corvane::errorg;
    const std::vector<AllelePair> pairs = genotypePairs(n);
    int a = alleleCodes.at(observed.allele1), b = alleleCodes.at(observed.allele2);
    Observation o;
    o.probability.assign(G, 0);
    o.children.assign(G, 0);
    for (int g = 0; g < G; g++) {
        bool agreeing = observationAgrees(a, b, pairs[g]);
        // With 4 alleles there are 10 genotypes. A full observation gives 1 - e to the one that
        // agrees and e/9 to each other. A half observation agrees with 4 genotypes, which share 1
        // - e, and the other 6 share e. With a single allele every genotype agrees, so the
        // divisions by zero are not reached.
        if (agreeing)
            o.probability[g] = (a > 0 && b > 0) ? 1 - e : (1 - e) / n;
        else {
            o.children[g] = member.genotypedChildren;
            if (a > 0 && b > 0)
                o.probability[g] = observed.fixed ? 0 : e / (G - 1);
            else
                o.probability[g] = e / (G - n);
        }
    }
    return o;
}

Cost Pedigree::observationCost(WCSP* problem, const Observation& o, int genotype) const
{
    // A zero probability stays forbidden whatever the penalty.
    if (o.probability[genotype] == 0)
        return problem->getUb();
    Cost cost = problem->Prob2Cost(o.probability[genotype]);
    // A number above 1 has a negative cost, so subtracting it raises the total. Contradicting a
    // parent with many genotyped children thus costs more, once their number exceeds the penalty
    // threshold.
    if (Corvane::pedigreePenalty > 0 && o.children[genotype] > Corvane::pedigreePenalty)
        cost -= problem->Prob2Cost(o.children[genotype]);
    return cost;
}

void Pedigree::computeFounderPriors()
{
    const int n = alleleCount();
    std::vector<long double> frequency(n + 1, 0);
    // Unknown alleles are left out, so the observed frequencies of the known ones sum to 1 when
    // there are any.
    long long typedAlleles = 0;
    for (const auto& entry : alleleCounts)
        if (entry.first != 0)
            typedAlleles += entry.second;
    for (const auto& entry : alleleCodes) {
        int code = entry.second;
        if (code == 0)
            continue;
        // Class 0 takes equal frequencies, class 1 the observed ones, and other classes the list
        // given by the user, whose first entry belongs to code 1.
        if (Corvane::foundersprob_class == 0)
            frequency[code] = 1.0L / n;
        else if (Corvane::foundersprob_class == 1) // over the alleles actually read
            frequency[code] = typedAlleles > 0 ? static_cast<long double>(alleleCounts.at(entry.first)) / typedAlleles : 0;
        else
            frequency[code] = Corvane::allelefreqdistrib[code - 1];
    }
    genotypePriors.clear();
    // Same order as the genotype codes, so a prior is found by code. Two different alleles can
    // come in two ways and get a factor 2: frequencies of 0.5 and 0.5 give 0.25, 0.5 and 0.25.
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++)
            genotypePriors.push_back((i == j ? 1 : 2) * frequency[i] * frequency[j]);
}

void Pedigree::iniProb(WCSP* problem)
{
    const int p = Corvane::resolution;
    if (p < 1)
        readerError("Error: the precision must be at least 1, not " + std::to_string(p));
    // The factor makes a probability of 1 - 10^-p cost one unit. With p = 2 it is -1 / ln(0.99),
    // about 99.5. log1pl keeps the precision that 1 - 10^-p would lose for a large p.
    const long double F = -1.0L / log1pl(-powl(10.0L, -p));
    if (F > static_cast<long double>((1LL << 62) - 1) / p)
        readerError("This resolution cannot be ensured on the data type used to represent costs.");
    // Set before the tables are turned into costs, because the scaling of costs depends on it.
    Corvane::NormFactor = F;
    const long double e = Corvane::errorg;
    // Written as a negated condition so that a value that is not a number is refused too.
    if (!(e >= 0 && e <= 1))
        readerError("Error: the genotyping error rate must be between 0 and 1");
    const int n = alleleCount();
    if (Corvane::foundersprob_class != 0 && Corvane::foundersprob_class != 1) {
        const std::vector<Double>& given = Corvane::allelefreqdistrib;
        if (static_cast<int>(given.size()) < n)
            readerError("Error: -problist gives " + std::to_string(given.size()) + " allele probabilities for "
                + std::to_string(n) + " alleles");
        long double sum = 0;
        for (int c = 0; c < n; c++) {
            if (!(given[c] >= 0))
                readerError("Error: the allele probabilities of -problist must not be negative");
            sum += given[c];
        }
        // A genotype prior above 1 would be a negative cost.
        if (sum > 1 + 1e-6L)
            readerError("Error: the allele probabilities of -problist sum to more than 1");
    }
    computeFounderPriors();

    const int G = n * (n + 1) / 2;
    const std::vector<AllelePair> pairs = genotypePairs(n);
    trioProbability.assign(static_cast<size_t>(G) * G * G, 0);
    parentChildProbability.assign(static_cast<size_t>(G) * G, 0);
    for (int f = 0; f < G; f++)
        for (int m = 0; m < G; m++)
            for (int c = 0; c < G; c++) {
                // Counts how many of the four ways to draw one allele from each parent give the
                // child. Parents 1/2 and 1/2 give 1/1 once, 1/2 twice and 2/2 once, so the
                // probabilities are 1/4, 1/2 and 1/4.
                int k = 0;
                for (int x : { pairs[f].first, pairs[f].second })
                    for (int y : { pairs[m].first, pairs[m].second })
                        k += AllelePair(std::min(x, y), std::max(x, y)) == pairs[c];
                trioProbability[(static_cast<size_t>(f) * G + m) * G + c] = k / 4.0L;
            }
    // The probability is spread evenly over the child genotypes that share an allele with the
    // parent: n of them for a homozygous parent and 2n - 1 for another, as the genotype with both
    // alleles counts once. With 4 alleles these are 4 and 7.
    for (int parent = 0; parent < G; parent++) {
        bool homozygous = pairs[parent].first == pairs[parent].second;
        for (int c = 0; c < G; c++) {
            bool inherits = holds(pairs[c], pairs[parent].first) || holds(pairs[c], pairs[parent].second);
            parentChildProbability[static_cast<size_t>(parent) * G + c]
                = inherits ? (homozygous ? 1.0L / n : 1.0L / (2 * n - 1)) : 0;
        }
    }

    // The worst finite cost of each cost function the building posts: every
    // assignment that no table forbids costs less than U.
    auto largestCost = [&](const std::vector<long double>& probabilities) {
        // Zero probabilities are left out: they are forbidden, not costly, and would make the
        // bound useless.
        Cost largest = 0;
        for (long double probability : probabilities)
            if (probability > 0)
                largest = std::max(largest, problem->Prob2Cost(probability));
        return largest;
    };
    const Cost trioLargest = largestCost(trioProbability), parentLargest = largestCost(parentChildProbability),
               priorLargest = largestCost(std::vector<long double>(genotypePriors.begin(), genotypePriors.end()));
    // Follows the records with the same cases as buildWCSP_bayesian(), adding the worst cost of
    // each function posted there. A new kind of cost function there needs its share here, or valid
    // assignments could reach the bound. The sum is in floating point so that the overflow test
    // below can see it.
    long double bound = 0;
    for (const Record& record : records) {
        const Individual& member = members[indexById.at(record.id)];
        if (!member.informative)
            continue;
        if (record.observed.allele1 > 0 || record.observed.allele2 > 0) {
            Observation o = observationOf(record.observed, member);
            Cost largest = 0;
            for (int g = 0; g < G; g++)
                if (o.probability[g] > 0)
                    largest = std::max(largest, observationCost(problem, o, g));
            bound += largest;
        }
        if (member.father < 1 && member.mother < 1)
            bound += priorLargest;
        else if (member.father > 0 && member.mother > 0)
            bound += trioLargest;
        else
            bound += parentLargest;
    }
    if (bound >= static_cast<long double>(MAX_COST))
        readerError("Overflow: product of min probabilities < size of used datatype.");
    // One more than the worst possible sum, so the costliest assignment that is not forbidden
    // stays below the bound.
    problem->updateUb(static_cast<Cost>(bound) + 1);
}

void Pedigree::buildWCSP_bayesian(const char*, WCSP* problem)
{
    // Comes first: it sets the cost scale, fills the probability tables and priors used below, and
    // sets the bound that U and the forbidden observations take.
    iniProb(problem);
    const Cost U = problem->getUb();
    const int n = alleleCount();
    const int G = n * (n + 1) / 2;
    const int founders = makeVariables(problem);
    if (Corvane::verbose >= 1) {
        std::cout << "Genotype prior:" << std::endl;
        for (int g = 0; g < G; g++)
            std::cout << genotypeTable[g].allele1 << "/" << genotypeTable[g].allele2 << " " << genotypePriors[g]
                      << std::endl;
    }
    auto costsOf = [&](const std::vector<long double>& probabilities) {
        std::vector<Cost> costs;
        for (long double probability : probabilities)
            costs.push_back(problem->Prob2Cost(probability));
        return costs;
    };
    // The probabilities are converted once and the same tables serve for all the trios, parent and
    // child pairs, and founders.
    std::vector<Cost> trio = costsOf(trioProbability), parentChild = costsOf(parentChildProbability),
                      prior = costsOf(std::vector<long double>(genotypePriors.begin(), genotypePriors.end()));

    std::vector<TemporaryUnaryConstraint> unaries;
    for (const Record& record : records) {
        const Individual& member = members[indexById.at(record.id)];
        if (!member.informative)
            continue;
        EnumeratedVariable* var = static_cast<EnumeratedVariable*>(problem->getVar(member.varIndex));
        if (record.observed.allele1 > 0 || record.observed.allele2 > 0) {
            Observation o = observationOf(record.observed, member);
            std::vector<Cost> costs(G);
            for (int g = 0; g < G; g++) {
                costs[g] = observationCost(problem, o, g);
                if (Corvane::pedigreePenalty > 0 && Corvane::verbose >= 1) {
                    int k = o.children[g];
                    // Repeats the penalty included in observationCost() for display only. Dividing
                    // by the logarithm of 10 turns the natural logarithm into a decimal one.
                    Cost c = k > Corvane::pedigreePenalty ? -problem->Prob2Cost(k) : 0;
                    long double l = k > Corvane::pedigreePenalty ? problem->Cost2LogLike(c) / logl(10.0L) : 0;
                    std::cout << member.id << ": " << k << " nbtyped " << l << " log10like " << c << " cost" << std::endl;
                }
            }
            unaries.push_back({ var, costs });
            var->queueNC();
        }
        // Without a known parent, negative ones included, the genotype follows the founder prior.
        // Otherwise the inheritance table takes its place.
        if (member.father < 1 && member.mother < 1) {
            unaries.push_back({ var, prior });
            var->queueNC();
        } else
            postParents(problem, member, trio, parentChild);
    }
    projectUnaries(problem, unaries);
    printSummary(founders);
    if (Corvane::verbose >= 0)
        std::cout << "Bayesian MPE (genotyping error rate: " << Corvane::errorg
                  << ", genotype prior: " << Corvane::foundersprob_class << ", precision(1-10^-p): "
                  << Corvane::resolution << ", normalization: " << Corvane::NormFactor << ", ub: " << U << ")"
                  << std::endl;
}

// ------------------------------------------------------------- output

void Individual::print(std::ostream& os) const
{
    os << id << " " << father << " " << mother << " " << sex;
    // Multi-locus members print one pair per locus. Otherwise the single observed pair is printed,
    // without the sign that marked a fixed observation.
    if (locusGenotypes.empty())
        os << " " << observed.allele1 << " " << observed.allele2;
    else
        for (const Genotype& g : locusGenotypes)
            os << " " << g.allele1 << " " << g.allele2;
    os << std::endl;
}

void Pedigree::printGenotype(std::ostream& os, int code) const
{
    os << genotypeTable[code].allele1 << "/" << genotypeTable[code].allele2;
}

bool Pedigree::agrees(const Genotype& observed, int code) const
{
    // Both sides are brought to allele codes, since observationAgrees() relies on 0 meaning
    // unknown and on ordered pairs.
    const Genotype& g = genotypeTable[code];
    return observationAgrees(codeOf(observed.allele1), codeOf(observed.allele2), { codeOf(g.allele1), codeOf(g.allele2) });
}

void Pedigree::printCorrection(WCSP* problem)
{
    int corrected = 0, inErrorFile = 0, agreeing = 0;
    long double penalties = 0;
    std::cout << "Correction:";
    for (int id : genotypedIds) {
        // Genotyped members are informative and so have a variable to ask for its value.
        const Individual& member = members[indexById.at(id)];
        int code = problem->getValue(member.varIndex);
        if (agrees(member.observed, code))
            continue;
        std::cout << " " << id;
        // A star marks a correction that was charged the penalty. Its logarithm is summed with a
        // negative sign, so that it can be separated from the likelihood below.
        if (Corvane::pedigreePenalty > 0 && member.genotypedChildren > Corvane::pedigreePenalty) {
            std::cout << "*";
            penalties -= std::log(static_cast<long double>(member.genotypedChildren));
        }
        corrected++;
        // Counts the corrections of individuals listed in the error file and, among them, those
        // where the solution changes the first allele and finds the true genotype.
        auto truth = trueGenotypes.find(id);
        if (truth != trueGenotypes.end()) {
            inErrorFile++;
            // The error file and the solution meet as genotype codes.
            if (genotypeTable[code].allele1 != member.observed.allele1 && code == truth->second)
                agreeing++;
        }
    }
    std::cout << " (" << corrected;
    // The first figure is the log-likelihood of the solution without the penalties, and the second
    // is the penalties alone.
    if (Corvane::pedigreePenalty > 0)
        std::cout << " " << problem->Cost2LogLike(problem->getLb()) - penalties << " " << penalties;
    std::cout << ")" << std::endl;
    if (!trueGenotypes.empty())
        std::cout << "Info errorfile: " << inErrorFile << "/" << corrected << ", " << agreeing << "/" << inErrorFile
                  << ", " << trueGenotypes.size() << " original" << std::endl;
}

std::string Pedigree::derivedName(const std::string& suffix) const
{
    std::string name = Corvane::problemsaved_filename;
    // The last occurrence of each ending is replaced by the suffix: problem.wcsp becomes
    // problem.sol or problem_correct.sol. A name with neither ending gets the suffix appended,
    // unless it already contains it.
    for (const char* ending : { ".wcsp", ".pre" }) {
        size_t at = name.rfind(ending);
        if (at != std::string::npos)
            name.replace(at, std::string(ending).size(), suffix);
    }
    if (name.find(suffix) == std::string::npos)
        name += suffix;
    return name;
}

namespace {

void writeResult(const std::string& name, const std::function<void(std::ostream&)>& write)
{
    // The content is produced by the callback, and a failure to write stops the program instead of
    // leaving the caller to go on without the file.
    if (!writeResultFile(name, write)) {
        stop("Could not write file solution");
    }
}

} // namespace

void Pedigree::printSol(WCSP* problem)
{
    writeResult(derivedName(".sol"), [&](std::ostream& file) {
        // One value per member in the order of the list, so -1 is needed to keep the place of a
        // member without a variable.
        for (const Individual& member : members) {
            if (member.informative)
                file << " " << problem->getValue(member.varIndex);
            else
                file << " -1";
        }
        file << std::endl;
    });
}

void Pedigree::printCorrectSol(WCSP*) { writeTrueGenotypes(derivedName("_correct.sol")); }

void Pedigree::writeTrueGenotypes(const std::string& fileName) const
{
    // Without an error file, or when none of its entries matched, no file is written.
    if (trueGenotypes.empty())
        return;
    writeResult(fileName, [&](std::ostream& file) {
        for (const Individual& member : members) {
            // Same layout as printSol(), so that the two files can be compared place by place. A
            // member with no observed allele gets -1, and so does one with a single known allele
            // that is not in the error file.
            if (member.observed.allele1 <= 0 && member.observed.allele2 <= 0) {
                file << " -1";
                continue;
            }
            auto truth = trueGenotypes.find(member.id);
            if (truth != trueGenotypes.end())
                file << " " << truth->second;
            else
                file << " " << convertgen(codeOf(member.observed.allele1), codeOf(member.observed.allele2));
        }
        file << std::endl;
    });
}

void Pedigree::save(const char* fileName, WCSP* problem, bool corrected, bool reduced)
{
    ResultFile result(fileName);
    if (!result.isOpen()) {
        stop(stopText("Could not open file ", fileName));
    }
    std::ostream& file = result.stream();
    const int variables = static_cast<int>(problem->numberOfVariables());
    // The index is ordered by identifier, so the members are saved in that order whether or not
    // they were sorted by generation.
    for (const auto& entry : indexById) {
        if (entry.first == 0)
            continue;
        Individual& member = members[entry.second];
        // The index is also compared with the number of variables of this problem, which may
        // differ from the one the pedigree was built for.
        bool hasVariable = member.varIndex >= 0 && member.varIndex < variables;
        bool assigned = hasVariable && problem->assigned(member.varIndex);
        // The reduced form keeps just the members whose genotype is still open.
        if (reduced && (!hasVariable || assigned))
            continue;
        file << locus << " ";
        if (corrected && assigned) {
            int code = static_cast<int>(problem->getValue(member.varIndex));
            // The observation is replaced only while the line is printed and then restored, so
            // saving leaves the pedigree as it was read.
            Genotype kept = member.observed;
            Genotype solution = genotypeTable[code];
            bool agreeing = agrees(member.observed, code);
            int mode = Corvane::pedigreeCorrectionMode;
            // A contradicted observation is erased in mode 0 and replaced by the solution in the
            // others. Mode 2 also writes the solution where it agrees, which completes half-known
            // genotypes: 0 and 2 with solution 1/2 is saved as 1 and 2.
            if (!agreeing) {
                member.observed.allele1 = mode == 0 ? 0 : solution.allele1;
                member.observed.allele2 = mode == 0 ? 0 : solution.allele2;
            } else if (mode == 2) {
                member.observed.allele1 = solution.allele1;
                member.observed.allele2 = solution.allele2;
            }
            member.print(file);
            member.observed = kept;
        } else
            member.print(file);
    }
    // The result counts as saved only after the commit, whose failure stops the program.
    if (!result.commit())
        stop(stopText("Could not open file ", fileName));
}

std::string Pedigree::correctedPedigreeName(WCSP* problem) const
{
    std::string name = Corvane::problemsaved_filename;
    size_t at = name.rfind(".wcsp");
    if (at != std::string::npos)
        name.replace(at, 5, ".pre");
    // This tests the beginning of the name, so the default problem.wcsp, turned into problem.pre
    // above, is saved as problem_corrected.pre.
    if (name.rfind("problem.pre", 0) == 0)
        name = "problem_corrected.pre";
    return pedigreeNameAvoiding(name, problem->getName(), "");
}
