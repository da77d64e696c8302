// Known solutions and certificates, problem dump, solutions for hosts.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/cvnstop.h"
#include "core/cvnresultfile.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"

using std::cerr;
using std::cout;
using std::endl;

// Values given by the user are the original ones; with sorted domains the
// problem holds positions in the sorted order. A value that no position
// carries becomes one outside the domain, so that the assignment rejects it.
Value Solver::internalValue(int varIndex, Value v) const
{
    // If the sorted order holds 7, 3, 5, then value 3 becomes 1, and value 9, found nowhere,
    // becomes 3, one past the last position.
    if (Corvane::sortDomains) {
        auto entry = Corvane::sortedDomains.find(varIndex);
        if (entry != Corvane::sortedDomains.end()) {
            unsigned int size = wcsp->getDomainInitSize(varIndex);
            for (unsigned int p = 0; p < size; p++)
                if (entry->second[p].value == v)
                    return (Value)p;
            return (Value)size;
        }
    }
    return v;
}

void Solver::printSolutionCost()
{
    if (Corvane::verbose >= 0)
        cout << " Solution cost: [" << wcsp->getLb() << "," << wcsp->getUb()
             << "] (nb. of unassigned variables: " << wcsp->numberOfUnassignedVariables() << ")" << endl;
}

// Assigns the values of the file to variables 0, 1, 2... in order, takes the resulting cost as a
// bound or as the optimum to verify, then undoes the assignment. A file that ends early, or holds
// something not a number, gives a partial assignment from the values read before it.
void Solver::read_solution(const char* fileName)
{
    wcsp->propagate();
    int depth = store->getDepth();
    store->store();
    std::ifstream file(fileName);
    if (!file) {
        stop(stopText("Solution file ", fileName, " not found!"));
    }
    std::vector<int> variables;
    std::vector<Value> values;
    unsigned int n = wcsp->numberOfVariables();
    for (unsigned int k = 0; k < n; k++) {
        Value value;
        if (!(file >> value))
            break;
        value = internalValue(k, value);
        variables.push_back(k);
        values.push_back(value);
        wcsp->setBestValue(k, value);
        // A last number without a newline after it sets eof although it was read well, hence the
        // test after the value is kept.
        if (file.eof())
            break;
    }
    try {
        wcsp->assignLS(variables, values);
    } catch (const Contradiction&) {
        // A solution that the problem rejects tells nothing about the
        // optimum: say so and search without it.
        wcsp->whenContradiction();
        store->restore(depth);
        cerr << "Solution file " << fileName << " rejected: forbidden or not below the upper bound!" << endl;
        return;
    }
    printSolutionCost();
    if (Corvane::verifyOpt)
        Corvane::verifiedOptimum = wcsp->getLb();
    else
        wcsp->updateUb(wcsp->getLb() + 1);
    store->restore(depth);
    if (Corvane::verifyOpt)
        wcsp->setIsPartOfOptimalSolution(true);
}

// Reads "index=value" at text, the index directly followed by "=", blanks
// allowed before each number.
static bool readPair(const char* text, long long& index, long long& value)
{
    char* end;
    // strtoll sets errno on overflow but never clears it, so an older ERANGE would reject a good
    // pair.
    errno = 0;
    index = strtoll(text, &end, 10);
    if (end == text || *end != '=' || errno == ERANGE)
        return false;
    const char* start = end + 1;
    value = strtoll(start, &end, 10);
    // Nothing read after the "=" is a failure, as in "3=".
    return end != start && errno != ERANGE;
}

// Reads the pairs that follow the first comma; what stands before it is ignored, and one trailing
// comma is accepted. In "x,0=1,2=0", variable 0 gets 1 and variable 2 gets 0. Unlike
// read_solution, it opens no store level: the assignment stays in place, and a contradiction goes
// to the caller.
void Solver::parse_solution(const char* certificate)
{
    wcsp->propagate();
    std::string text(certificate);
    std::vector<int> variables;
    std::vector<Value> values;
    size_t comma = text.find(',');
    if (comma != std::string::npos && comma + 1 < text.size()) {
        size_t pair = comma + 1;
        while (true) {
            long long index, value;
            // The ranges are checked on the wide integers, before the casts below could change an
            // oversized number into a valid one.
            if (!readPair(text.c_str() + pair, index, value) || index < 0
                || index >= (long long)wcsp->numberOfVariables() || value < INT32_MIN || value > INT32_MAX) {
                stop(stopText("Certificate ", text.substr(pair), " incorrect!"));
            }
            Value v = internalValue((int)index, (Value)value);
            variables.push_back((int)index);
            values.push_back(v);
            wcsp->setBestValue((int)index, v);
            comma = text.find(',', pair);
            if (comma == std::string::npos || comma + 1 == text.size())
                break;
            pair = comma + 1;
        }
    }
    wcsp->assignLS(variables, values);
    printSolutionCost();
}

void Solver::dump_wcsp(const char* fileName, bool original)
{
    if (!writeResultFile(fileName, [&](std::ostream& file) { wcsp->dump(file, original); })) {
        stop(stopText("Could not open file ", fileName));
    }
}

// Appends to the vector without clearing it, so variable i is at position i only if it came in
// empty. The result is the current upper bound.
Cost Solver::getSolution(std::vector<Value>& solution)
{
    const std::vector<Value>* stored = wcsp->getSolution();
    unsigned int n = wcsp->numberOfVariables();
    for (unsigned int i = 0; i < n; i++)
        solution.push_back((*stored)[i]);
    return wcsp->getUb();
}

std::set<int> Solver::getUnassignedVars() const
{
    std::set<int> result;
    // Without a list yet, the answer is an empty set.
    if (!unassignedVars)
        return result;
    for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next)
        if (!link->removed)
            result.insert(link->content);
    return result;
}
