#include "readers/cvnpedigree.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

Individual::Individual(int ident)
    : id(ident)
{
}

bool cmp_generation(Individual a, Individual b)
{
    return a.generation < b.generation || (a.generation == b.generation && a.id < b.id);
}

Pedigree::Pedigree()
{
    alleleCodes[0] = 0;
}

std::string companionFileName(const std::string& fileName, const std::string& extension)
{
    size_t dot = fileName.rfind('.');
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

namespace {

// True at the end of the data, once only blanks are left.
bool atEnd(std::istream& in)
{
    in.clear();
    in >> std::ws;
    return in.eof();
}

struct ParentPositions {
    int father = -1; // position in members, -1 when unknown
    int mother = -1;
};

} // namespace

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

int Pedigree::convertgen(int a, int b) const
{
    int n = static_cast<int>(alleleCodes.size()) - 1;
    if (a > b)
        std::swap(a, b);
    if (a < 1 || b > n)
        return -1;
    // Pairs (i', *) with i' < a come first: n - i' + 1 of them each.
    int before = (a - 1) * n - (a - 1) * (a - 2) / 2;
    return before + (b - a);
}

int Pedigree::fixGenerationNumber(int position)
{
    // Deep pedigrees: an explicit stack in place of recursion. Parent links
    // hold no cycle once the reading is checked.
    std::vector<int> pending { position };
    while (!pending.empty()) {
        Individual& member = members[pending.back()];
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
        if (current <= 0)
            continue;
        Individual& member = members[indexById.at(current)];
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
    file.open(fileName);
    if (!file)
        readerError(std::string("Could not open file ") + fileName);
    errors.open(companionFileName(fileName, ".errors"));
    if (errors)
        Corvane::consecutiveAllele = true;
}

void Pedigree::readPedigree(const char* fileName, WCSP*)
{
    std::ifstream file, errors;
    openFiles(fileName, file, errors);

    int recordLocus;
    while (file >> recordLocus) {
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
        Individual& member = members[enterMember(id, father, mother)];
        field(member.sex);
        int alleles[2];
        for (int& allele : alleles) {
            field(allele);
            // The absolute value of the smallest int does not exist.
            if (allele == INT_MIN)
                readerError("Wrong data after individual " + std::to_string(id));
            if (allele < 0) {
                member.observed.fixed = true;
                allele = -allele;
            }
        }
        member.observed.allele1 = alleles[0];
        member.observed.allele2 = alleles[1];
        for (int allele : alleles) {
            if (alleleCodes.count(allele) == 0) {
                alleleCodes[allele] = static_cast<int>(alleleCodes.size());
                alleleCounts[allele] = 1;
            } else
                alleleCounts[allele]++;
        }
        if (alleles[0] > 0 || alleles[1] > 0)
            genotypedIds.push_back(id);
        records.push_back({ id, member.observed });
    }
    if (!atEnd(file))
        readerError("Wrong data in pedigree file where a record should begin");
    checkParentsAcyclic();

    if (Corvane::consecutiveAllele) {
        std::cout << "Make alleles consecutive and supose 4 allele." << std::endl;
        for (int allele = 1; allele <= 4; allele++)
            if (alleleCodes.count(allele) == 0) {
                alleleCodes[allele] = 0;
                alleleCounts[allele] = 0;
            }
    }
    int code = 0;
    for (auto& entry : alleleCodes)
        entry.second = code++;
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
    std::vector<int> alleleOfCode(n + 1, 0);
    for (const auto& entry : alleleCodes)
        alleleOfCode[entry.second] = entry.first;
    genotypeTable.clear();
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++) {
            Genotype pair;
            pair.allele1 = alleleOfCode[i];
            pair.allele2 = alleleOfCode[j];
            genotypeTable.push_back(pair);
        }
    if (Corvane::verbose >= 1) {
        std::cout << "Genotype encoding:" << std::endl;
        for (size_t code = 0; code < genotypeTable.size(); code++)
            std::cout << code << ": " << genotypeTable[code].allele1 << "/" << genotypeTable[code].allele2 << std::endl;
    }

    orderAndMarkMembers();
    readErrorFile(errors);
}

int Pedigree::enterMember(int id, int father, int mother)
{
    if (id == 0)
        readerError("Error: pedigree individual with identifier 0");
    int position = addMember(id, 1);
    if (father > 0 && father == mother)
        readerError("Error: individual " + std::to_string(id) + " has the same father and mother");
    if (father > 0)
        addMember(father, 1);
    if (mother > 0)
        addMember(mother, 2);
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
        indexById.clear();
        for (size_t position = 0; position < members.size(); position++)
            indexById[members[position].id] = static_cast<int>(position);
    }

    for (int id : genotypedIds) {
        typeAscendants(id);
        const Individual& member = members[indexById.at(id)];
        for (int parent : { member.father, member.mother }) {
            if (parent <= 0)
                continue;
            Individual& p = members[indexById.at(parent)];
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
        auto codeOf = [&](int number) {
            auto c = alleleCodes.find(number);
            return c == alleleCodes.end() ? -1 : c->second;
        };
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
            auto& top = stack.back();
            const Individual& member = members[top.first];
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

void Pedigree::buildWCSP(const char*, WCSP* problem)
{
    const int n = alleleCount();
    const int G = n * (n + 1) / 2;
    const int N = static_cast<int>(genotypedIds.size());
    problem->updateUb(N + 1);
    const Cost U = problem->getUb();

    int founders = 0;
    for (Individual& member : members) {
        if (member.father == 0 && member.mother == 0)
            founders++;
        if (member.informative)
            member.varIndex = problem->makeEnumeratedVariable(std::to_string(member.id), 0, G - 1);
    }

    // Allele codes of each genotype code.
    std::vector<std::pair<int, int>> pairOf;
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++)
            pairOf.push_back({ i, j });
    auto holds = [&](int genotype, int allele) { return pairOf[genotype].first == allele || pairOf[genotype].second == allele; };
    std::vector<Cost> trio(static_cast<size_t>(G) * G * G), parentChild(static_cast<size_t>(G) * G);
    for (int f = 0; f < G; f++)
        for (int m = 0; m < G; m++)
            for (int c = 0; c < G; c++) {
                int a = pairOf[c].first, b = pairOf[c].second;
                bool ok = (holds(f, a) && holds(m, b)) || (holds(f, b) && holds(m, a));
                trio[(static_cast<size_t>(f) * G + m) * G + c] = ok ? 0 : 3 * U;
            }
    for (int p = 0; p < G; p++)
        for (int c = 0; c < G; c++)
            parentChild[static_cast<size_t>(p) * G + c] = (holds(p, pairOf[c].first) || holds(p, pairOf[c].second)) ? 0 : 3 * U;

    std::vector<TemporaryUnaryConstraint> observations;
    for (const Record& record : records) {
        const Individual& member = members[indexById.at(record.id)];
        if (!member.informative)
            continue;
        int a = alleleCodes.at(record.observed.allele1), b = alleleCodes.at(record.observed.allele2);
        EnumeratedVariable* var = static_cast<EnumeratedVariable*>(problem->getVar(member.varIndex));
        if (a > 0 || b > 0) {
            std::vector<Cost> costs(G);
            for (int g = 0; g < G; g++) {
                bool agrees = (a > 0 && b > 0) ? (pairOf[g] == std::make_pair(std::min(a, b), std::max(a, b)))
                                               : holds(g, std::max(a, b));
                costs[g] = agrees ? 0 : (record.observed.fixed ? U : 1);
            }
            observations.push_back({ var, costs });
            var->queueNC();
        }
        // The parents of the member as finally read: they are the ones
        // marked informative, so each has a variable.
        auto varOf = [&](int parent) { return members[indexById.at(parent)].varIndex; };
        if (member.father > 0 && member.mother > 0)
            problem->postTernaryConstraint(varOf(member.father), varOf(member.mother), member.varIndex, trio);
        else if (member.father > 0)
            problem->postBinaryConstraint(varOf(member.father), member.varIndex, parentChild);
        else if (member.mother > 0)
            problem->postBinaryConstraint(varOf(member.mother), member.varIndex, parentChild);
    }

    problem->sortConstraints();
    for (TemporaryUnaryConstraint& observation : observations) {
        for (int g = 0; g < G; g++)
            if (observation.costs[g] > 0)
                observation.var->project(g, observation.costs[g], false);
        observation.var->findSupport();
    }
    if (Corvane::verbose >= 0)
        std::cout << "Read pedigree with " << indexById.size() << " individuals, " << founders << " founders, " << n
                  << " alleles, " << N << " genotypings and " << maxGeneration << " generations." << std::endl;
}

// Saving a pedigree comes with its output files.
void Pedigree::save(const char*, WCSP*, bool, bool)
{
    std::cerr << "Pedigree files are not available" << std::endl;
    std::exit(1);
}
