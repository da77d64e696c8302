// The choice of the reader of a problem file, and what the readers share.
#include "readers/cvnreader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnbep.h"
#include "readers/cvnhaplotype.h"
#include "readers/cvnpedigree.h"

bool readerErrorsThrow = false;

void readerError(const std::string& message)
{
    readerError(message, std::cerr);
}

void readerError(const std::string& message, std::ostream& os)
{
    if (readerErrorsThrow)
        throw ReaderError(message);
    os << message << std::endl;
    std::exit(1);
}

Cost capCost(long double c)
{
    if (!(c == c))
        return MIN_COST;
    if (c >= static_cast<long double>(MAX_COST))
        return MAX_COST;
    if (c <= -static_cast<long double>(MAX_COST))
        return -MAX_COST;
    return static_cast<Cost>(c);
}

Cost capCost(Cost c)
{
    return (c > MAX_COST) ? MAX_COST : ((c < -MAX_COST) ? -MAX_COST : c);
}

// Both operands within [-MAX_COST, MAX_COST], so the sum cannot overflow.
Cost addCost(Cost a, Cost b)
{
    return capCost(capCost(a) + capCost(b));
}

// One table per variable, in the order of each variable's first table, so
// that memory does not grow with repeated tables. Merging with an earlier
// table of the same variable: an entry already at the upper bound stays;
// otherwise the sum, at most the upper bound.
void mergeUnaryTable(std::vector<TemporaryUnaryConstraint>& tables, std::map<EnumeratedVariable*, size_t>& tableOf,
    EnumeratedVariable* var, std::vector<Cost>& costs, Cost ub)
{
    auto found = tableOf.find(var);
    if (found == tableOf.end()) {
        tableOf[var] = tables.size();
        tables.push_back({ var, costs });
        return;
    }
    std::vector<Cost>& kept = tables[found->second].costs;
    for (size_t a = 0; a < kept.size(); a++) {
        if (kept[a] < ub)
            kept[a] = (costs[a] >= ub) ? ub : std::min(ub, addCost(kept[a], costs[a]));
    }
}

// The end of every reading: delayed postings, the lower bound collected,
// the unary tables in reading order, and the summary line.
void finishReading(WCSP& wcsp, Cost lbContribution, std::vector<TemporaryUnaryConstraint>& unaryTables, const ReadSummary& read)
{
    wcsp.sortConstraints();
    wcsp.increaseLb(lbContribution);
    for (TemporaryUnaryConstraint& table : unaryTables)
        wcsp.postUnary(table.var->wcspIndex, table.costs);
    wcsp.histogram();
    std::cout << "Read " << read.variables << " variables, with " << read.maxDomainSize << " values at most, and "
              << read.costFunctions << " cost functions, with maximum arity " << read.maxArity << "." << std::endl;
}

namespace {

std::string baseName(const std::string& fileName)
{
    size_t slash = fileName.rfind('/');
    return (slash == std::string::npos) ? fileName : fileName.substr(slash + 1);
}

} // namespace

void WCSP::read_wcsp(const char* fileName)
{
    setName(baseName(fileName));
    if (Corvane::haplotype)
        Corvane::haplotype->read(fileName, this);
    else if (Corvane::pedigree) {
        if (Corvane::bayesian)
            Corvane::pedigree->read_bayesian(fileName, this);
        else
            Corvane::pedigree->read(fileName, this);
    }
    else if (Corvane::uai)
        read_uai2008(fileName);
    else if (Corvane::xmlflag)
        read_XML(fileName);
    else if (Corvane::bep)
        Corvane::bep->read(fileName, this);
    else if (Corvane::wcnf)
        read_wcnf(fileName);
    else if (Corvane::qpbo)
        read_qpbo(fileName);
    else {
        std::ifstream file(fileName);
        if (!file)
            readerError(std::string("Could not open file ") + fileName);
        readNativeFormat(*this, file);
    }
}

void WCSP::read_XML(const char* fileName)
{
    readerError("\nXML format without including in Makefile flag XMLFLAG and files ./xmlcsp\n");
}

void WCSP::solution_XML(bool)
{
}
