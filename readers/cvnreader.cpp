// The choice of the reader of a problem file, and what the readers share.
#include "readers/cvnreader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sys/stat.h>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnbep.h"
#include "readers/cvnhaplotype.h"
#include "readers/cvnpedigree.h"

// Picks the reader of a problem file from the option flags and supplies the steps that readers can
// share. Words come from TokenScanner, become checked integers through integerOf or integerWithin,
// and unary tables gathered by mergeUnaryTable wait until finishReading posts them. Cost helpers
// saturate at plus or minus MAX_COST instead of overflowing. Bad input ends in readerError, which
// does not return.
void readerError(const std::string& message)
{
    stop(message);
}

void readerError(const std::string& message, std::ostream& os)
{
    stop(message, EXIT_FAILURE, os);
}

bool openInput(std::filebuf& buffer, const std::string& fileName)
{
    // A folder opens like a file and fails only when read.
    struct stat status;
    // When stat fails, this test is passed over and the open below decides.
    if (stat(fileName.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return false;
    return buffer.open(fileName, std::ios::in | std::ios::binary) != nullptr;
}

TokenScanner::TokenScanner(const std::string& fileName)
    : file(new std::filebuf)
{
    if (!openInput(*file, fileName))
        return;
    in = file.get();
    struct stat status;
    // Only a regular file has a meaningful size. For a pipe, size keeps its huge default, so
    // left() does not wrongly announce the end.
    if (stat(fileName.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        size = static_cast<unsigned long long>(status.st_size);
}

bool TokenScanner::more()
{
    if (pending)
        return true;
    int c = peek();
    while (c != EOF && blank(c))
        c = advance();
    return c != EOF;
}

char TokenScanner::next()
{
    return pending ? pendingWord[0] : static_cast<char>(peek());
}

bool TokenScanner::onThisLine()
{
    // word() leaves the character after a word unread, so a word put back still lies on the
    // current line, with its newline to come.
    if (pending)
        return true;
    int c = peek();
    while (c != EOF && c != '\n' && blank(c))
        c = advance();
    return c != EOF && c != '\n';
}

void TokenScanner::skipLine()
{
    // A word put back belongs to the line being skipped, so it is dropped with it.
    pending = false;
    int c = peek();
    while (c != EOF && c != '\n')
        c = advance();
    // After a failed read the stream pointer is null and advance() would dereference it, hence the
    // test for EOF first.
    if (c != EOF)
        advance();
}

bool TokenScanner::word(std::string& w)
{
    if (pending) {
        pending = false;
        w = pendingWord;
        wordCut = pendingCut;
        return true;
    }
    if (!more())
        return false;
    w.clear();
    int c = peek();
    while (c != EOF && !blank(c) && w.size() < WORD_LIMIT) {
        w.push_back(static_cast<char>(c));
        c = advance();
    }
    // A word of exactly WORD_LIMIT characters followed by a blank or the end is whole; only a
    // further nonblank character makes it cut.
    wordCut = (c != EOF && !blank(c));
    return true;
}

void TokenScanner::skipRest()
{
    int c = peek();
    while (c != EOF && !blank(c))
        c = advance();
    wordCut = false;
}

void TokenScanner::putBack(const std::string& w)
{
    // There is room for one word: a second call before the next word() replaces the first.
    pending = true;
    pendingWord = w;
    pendingCut = wordCut;
}

// Value is written only when the result is READ; otherwise the caller's value is left alone.
IntegerWord integerOf(const std::string& word, bool cut, long long& value)
{
    size_t at = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    bool negative = (at == 1 && word[0] == '-');
    if (at == word.size())
        return IntegerWord::NOT_A_NUMBER;
    unsigned long long magnitude = 0;
    // A cut word starts as overflowed, yet its characters are still checked, so one holding a
    // letter gives NOT_A_NUMBER and one of digits OUT_OF_RANGE.
    bool overflow = cut;
    for (; at < word.size(); at++) {
        if (word[at] < '0' || word[at] > '9')
            return IntegerWord::NOT_A_NUMBER;
        unsigned digit = static_cast<unsigned>(word[at] - '0');
        // The magnitude may reach 2^63 = 9223372036854775808, the size of LLONG_MIN. From
        // 922337203685477580, a next digit 8 is accepted, but 9 lowers the limit to
        // 922337203685477579 and overflows.
        if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) + 1 - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (overflow || (!negative && magnitude > static_cast<unsigned long long>(LLONG_MAX)))
        return IntegerWord::OUT_OF_RANGE;
    // Negating in unsigned arithmetic lets 2^63 become LLONG_MIN without signed overflow.
    value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    return IntegerWord::READ;
}

std::string integerWithin(const std::string& word, bool cut, const std::string& what, long long lo, long long hi,
    long long& value, size_t quoted)
{
    IntegerWord read = integerOf(word, cut, value);
    if (read == IntegerWord::NOT_A_NUMBER)
        return "'" + word.substr(0, quoted) + "' is not an integer (" + what + ")";
    // Value is compared only after a successful read. An integer outside [lo, hi] has still been
    // stored in value.
    if (read == IntegerWord::OUT_OF_RANGE || value < lo || value > hi)
        return what + " " + word.substr(0, quoted) + " out of range";
    return std::string();
}

Cost capCost(long double c)
{
    // NaN fails both comparisons below and would reach the cast, whose result would be undefined.
    if (!(c == c))
        return MIN_COST;
    if (c >= static_cast<long double>(MAX_COST))
        return MAX_COST;
    if (c <= -static_cast<long double>(MAX_COST))
        return -MAX_COST;
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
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
        // A position, unlike a pointer, stays valid when the vector grows.
        tableOf[var] = tables.size();
        tables.push_back({ var, costs });
        return;
    }
    std::vector<Cost>& kept = tables[found->second].costs;
    for (size_t a = 0; a < kept.size(); a++) {
        // With ub 10, kept 4 and new 3 give 7, while 4 and 8 give 10. Costs must have at least as
        // many entries as the kept table.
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

void checkTotalValues(long long total, const std::string& where)
{
    if (total > MAX_TOTAL_VALUES)
        readerError("Error: too many values in all (" + std::to_string(total) + ", at most "
            + std::to_string(MAX_TOTAL_VALUES) + ")" + where);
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
    // The tests run in order of priority: with several flags set, the first one here wins, and the
    // native format is used when none is.
    if (Corvane::haplotype)
        Corvane::haplotype->read(fileName, this);
    else if (Corvane::pedigree) {
        // The Bayesian flag matters only once the pedigree reader is chosen.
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
        std::ifstream file;
        // Opening the buffer directly leaves the stream's state flags untouched, so failure shows
        // only in the returned value.
        if (!openInput(*file.rdbuf(), fileName))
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
