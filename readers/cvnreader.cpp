// The native cost-function-network reader, and the choice of the reader of a
// problem file.
#include "readers/cvnreader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <unordered_map>
#include <limits>
#include <sstream>

#include "core/cvnconstraint.h"
#include "core/cvncostsum.h"
#include "core/cvnenumvar.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "globals/cvnglobaldecomposable.h"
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

namespace {

const int MAX_NARY_ARITY = 1000;
// Bounds on what one record may make the reader allocate: a domain or a
// table (MAX_TABLE_SIZE) beyond them is rejected before any memory is taken
// for it.
const long long MAX_DOMAIN_SIZE = 1LL << 24;

std::string baseName(const std::string& fileName)
{
    size_t slash = fileName.rfind('/');
    return (slash == std::string::npos) ? fileName : fileName.substr(slash + 1);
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

// What the summary line of a reading reports: counts as the file's header
// gives them, sizes as read.
struct ReadSummary {
    int variables;
    int maxDomainSize;
    int costFunctions;
    int maxArity;
};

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

// A table kept by a record of negative arity, for later records to reuse.
struct SharedTable {
    int arity;
    std::vector<unsigned int> sizes; // initial domain sizes of the scope
    int count; // entries (tables of arity 1 to 3) or tuples (n-ary)
    std::vector<Cost> costs;
    std::vector<std::wstring> tuples;
};

class NativeReader {
public:
    NativeReader(WCSP& wcsp, std::istream& file)
        : wcsp(wcsp)
        , file(file)
        , multiplier(Corvane::costMultiplier)
    {
    }

    void read();

private:
    WCSP& wcsp;
    std::istream& file;
    double multiplier;
    std::string where = "the header";
    int nbvar = 0;
    int maxDomainSize = 0;
    int nbRecords = 0;
    int maxArity = 0;
    Cost lbContribution = MIN_COST;
    // One merged unary table per variable, in the order of each variable's
    // first table, so that memory does not grow with repeated records.
    std::vector<TemporaryUnaryConstraint> unaryTables;
    std::map<EnumeratedVariable*, size_t> unaryTableOf;
    std::vector<SharedTable> sharedTables;

    [[noreturn]] void fail(const std::string& what) { readerError("Error: " + what + " in " + where); }

    std::string token(const char* what);
    long long number(const std::string& word, const char* what, long long lo, long long hi);
    long long integer(const char* what, long long lo, long long hi) { return number(token(what), what, lo, hi); }
    int intValue(const char* what) { return static_cast<int>(integer(what, INT_MIN, INT_MAX)); }
    int count(const char* what) { return static_cast<int>(integer(what, 0, INT_MAX)); }
    // As written; scaled() or capCost() bring it within the usable costs.
    Cost cost(const char* what) { return static_cast<Cost>(integer(what, LLONG_MIN, LLONG_MAX)); }
    // Costs are never negative: the network has no way to hold a gain.
    Cost nonNegativeCost(const char* what)
    {
        Cost c = cost(what);
        if (c < MIN_COST)
            fail(std::string("negative ") + what + " " + std::to_string(c));
        return c;
    }
    int variable();
    Value value(int var);
    void requireEnumerated(const std::vector<int>& scope, const char* kind);
    std::vector<unsigned int> tableSizes(const std::vector<int>& scope);

    Cost scaled(Cost c);
    Cost scaledUb(Cost top);

    void readHeader();
    void readDomains();
    bool readRecord(int index);
    void readLowerBound(int index);
    void readUnary(int index, bool shared);
    void readBinary(int index, bool shared);
    void readTernary(int index, bool shared);
    void readNary(int index, int arity, bool shared);
    void readArithmetic(int x, int y);
    void readGlobal(std::vector<int>& scope, std::string keyword);
    void readTable(const std::vector<int>& scope, bool shared, Cost defCost);
    void readNaryTable(std::vector<int>& scope, bool shared, Cost defCost);
    Cost initialMinimumCost(const std::vector<unsigned int>& sizes, Cost defCost, const std::vector<std::wstring>& tuples,
        const std::vector<Cost>& costs);
    const SharedTable& sharedTable(int tupleCount, int arity, const std::vector<unsigned int>& sizes);
    void store(int arity, const std::vector<unsigned int>& sizes, int count, const std::vector<Cost>& costs,
        const std::vector<std::wstring>& tuples = std::vector<std::wstring>());
    void addUnaryTable(EnumeratedVariable* var, std::vector<Cost>& costs);
    void close();
};

std::string NativeReader::token(const char* what)
{
    std::string word;
    if (!(file >> word))
        fail(std::string("unexpected end of file reading the ") + what);
    return word;
}

long long NativeReader::number(const std::string& word, const char* what, long long lo, long long hi)
{
    size_t digits = (word[0] == '-' || word[0] == '+') ? 1 : 0;
    if (digits == word.size() || word.find_first_not_of("0123456789", digits) != std::string::npos)
        fail(std::string("'") + word + "' is not an integer (" + what + ")");
    errno = 0;
    long long number = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || number < lo || number > hi)
        fail(std::string(what) + " " + word + " out of range");
    return number;
}

int NativeReader::variable()
{
    int var = static_cast<int>(integer("variable index", INT_MIN, INT_MAX));
    if (var < 0 || var >= nbvar)
        fail("variable index " + std::to_string(var) + " outside 0.." + std::to_string(nbvar - 1));
    return var;
}

// A value of an enumerated variable given in a tuple.
Value NativeReader::value(int var)
{
    Value val = intValue("value");
    long long size = wcsp.getDomainInitSize(var);
    if (val < 0 || val >= size)
        fail("value " + std::to_string(val) + " outside the domain of variable " + std::to_string(var));
    return val;
}

// Tables and global cost functions index their costs by value: their
// variables must be enumerated.
void NativeReader::requireEnumerated(const std::vector<int>& scope, const char* kind)
{
    for (int var : scope)
        if (!wcsp.enumerated(var))
            fail(std::string(kind) + " cost function on interval variable " + std::to_string(var));
}

// Initial domain sizes of a table's scope, which must be enumerated.
std::vector<unsigned int> NativeReader::tableSizes(const std::vector<int>& scope)
{
    std::vector<unsigned int> sizes;
    long long entries = 1;
    requireEnumerated(scope, "table");
    for (int var : scope) {
        sizes.push_back(wcsp.getDomainInitSize(var));
        if (scope.size() <= 3) {
            entries *= sizes.back();
            if (entries > MAX_TABLE_SIZE)
                fail("cost table too large");
        }
    }
    return sizes;
}

Cost NativeReader::scaled(Cost c)
{
    // Without a multiplier the cost stays exact: a double keeps only 53 bits.
    if (multiplier != 1.0)
        c = capCost(static_cast<long double>(static_cast<double>(c) * multiplier));
    else
        c = capCost(c);
    Cost ub = wcsp.getUb();
    if (ub > MIN_COST && ub < MAX_COST / 3 && c >= ub && c < 3 * ub)
        c = capCost(3 * c);
    return c;
}

Cost NativeReader::scaledUb(Cost top)
{
    if (multiplier == 1.0)
        return (top >= MAX_COST) ? MAX_COST : top;
    if (static_cast<double>(top) >= static_cast<double>(MAX_COST) / multiplier)
        return MAX_COST;
    return capCost(static_cast<long double>(static_cast<double>(top) * multiplier));
}

void NativeReader::read()
{
    readHeader();
    readDomains();
    int index = 0;
    for (; index < nbRecords; index++) {
        where = "cost function " + std::to_string(index);
        if (!readRecord(index))
            break;
    }
    if (index < nbRecords)
        std::cerr << "Warning: EOF reached before reading all the cost functions (initial number of cost functions too large?)" << std::endl;
    else {
        std::string extra;
        if (file >> extra)
            std::cerr << "Warning: EOF not reached after reading all the cost functions (initial number of cost functions too small?)" << std::endl;
    }
    close();
}

void NativeReader::readHeader()
{
    std::string name = token("problem name");
    nbvar = count("number of variables");
    intValue("maximum domain size");
    nbRecords = count("number of cost functions");
    Cost top = cost("upper bound");
    if (Corvane::verbose >= 1)
        std::cout << "Read problem: " << name << std::endl;
    Corvane::nbvar = nbvar;
    wcsp.updateUb(scaledUb(top));
}

void NativeReader::readDomains()
{
    where = "the domains";
    for (int i = 0; i < nbvar; i++) {
        // An interval ends at -size - 1, which must stay below the largest
        // Value so that one past its end is still a Value.
        int size = static_cast<int>(integer("domain size", -INT_MAX, INT_MAX));
        if (size == 0 || size > MAX_DOMAIN_SIZE)
            fail("domain size " + std::to_string(size) + " of variable " + std::to_string(i));
        if (Corvane::verbose >= 3)
            std::cout << "read variable " << i << " of size " << size << std::endl;
        if (size >= 0) {
            wcsp.makeEnumeratedVariable(std::to_string(i), 0, size - 1);
            if (size > maxDomainSize)
                maxDomainSize = size;
        } else
            wcsp.makeIntervalVariable(std::to_string(i), 0, static_cast<Value>(-static_cast<long long>(size) - 1));
    }
}

bool NativeReader::readRecord(int index)
{
    std::string word;
    if (!(file >> word))
        return false;
    int arity = static_cast<int>(number(word, "arity", -INT_MAX, INT_MAX));
    bool shared = (arity < 0);
    if (shared)
        arity = -arity;
    if (arity > maxArity)
        maxArity = arity;
    switch (arity) {
    case 0:
        readLowerBound(index);
        break;
    case 1:
        readUnary(index, shared);
        break;
    case 2:
        readBinary(index, shared);
        break;
    case 3:
        readTernary(index, shared);
        break;
    default:
        readNary(index, arity, shared);
    }
    return true;
}

void NativeReader::readLowerBound(int index)
{
    Cost defCost = nonNegativeCost("default cost");
    int tuples = count("tuple count");
    if (tuples >= 2)
        readerError("Error: global lower bound contribution with several tuples!");
    Cost c = (tuples == 1) ? nonNegativeCost("cost") : defCost;
    if (Corvane::verbose >= 3)
        std::cout << "read global lower bound contribution " << index << " of " << defCost << std::endl;
    if (multiplier == 1.0)
        lbContribution = addCost(lbContribution, c);
    else
        lbContribution = capCost(static_cast<long double>(
            static_cast<double>(lbContribution) + static_cast<double>(c) * multiplier));
}

void NativeReader::readUnary(int index, bool shared)
{
    int x = variable();
    if (Corvane::verbose >= 3)
        std::cout << "read unary cost function " << index << " on " << x << std::endl;
    if (wcsp.enumerated(x)) {
        readTable(std::vector<int>(1, x), shared, nonNegativeCost("default cost"));
        return;
    }
    if (shared)
        fail("a unary cost function on an interval variable cannot be shared");
    Cost penalty = capCost(nonNegativeCost("penalty"));
    int nbValues = count("value count");
    if (penalty == MIN_COST)
        readerError("Error: unary cost function with zero penalty cost!");
    std::vector<Value> values;
    for (int k = 0; k < nbValues; k++) {
        Value val = intValue("value");
        if (val < wcsp.getInf(x) || val > wcsp.getSup(x))
            fail("value " + std::to_string(val) + " outside the domain of variable " + std::to_string(x));
        values.push_back(val);
        if (cost("cost") != MIN_COST)
            readerError("Error: unary cost function with non-zero cost tuple!");
    }
    wcsp.postUnary(x, values.data(), nbValues, penalty);
}

void NativeReader::readBinary(int index, bool shared)
{
    int x = variable();
    int y = variable();
    Cost defCost = cost("default cost");
    if (x == y)
        readerError("Error: binary cost function with only one variable in its scope!");
    if (Corvane::verbose >= 3)
        std::cout << "read binary cost function " << index << " on " << x << "," << y << std::endl;
    if (defCost >= MIN_COST)
        readTable({ x, y }, shared, defCost);
    else {
        if (shared)
            fail("only table cost functions can be shared");
        readArithmetic(x, y);
    }
}

void NativeReader::readTernary(int index, bool shared)
{
    int x = variable();
    int y = variable();
    int z = variable();
    Cost defCost = cost("default cost");
    if (x == y || x == z || y == z)
        readerError("Error: ternary cost function!");
    if (defCost >= MIN_COST) {
        if (Corvane::verbose >= 3)
            std::cout << "read ternary cost function " << index << " on " << x << "," << y << "," << z << std::endl;
        readTable({ x, y, z }, shared, defCost);
    } else if (defCost == -1) {
        if (shared)
            fail("only table cost functions can be shared");
        std::vector<int> scope = { x, y, z };
        readGlobal(scope, token("keyword"));
    } else
        fail("negative default cost " + std::to_string(defCost));
}

void NativeReader::readNary(int index, int arity, bool shared)
{
    std::vector<int> scope;
    for (int i = 0; i < arity; i++) {
        int var = variable();
        for (int other : scope)
            if (other == var)
                fail("variable " + std::to_string(var) + " twice in the scope");
        scope.push_back(var);
    }
    Cost defCost = cost("default cost");
    if (Corvane::verbose >= 3) {
        std::cout << "read " << arity << "-ary cost function " << index << " on";
        for (int var : scope)
            std::cout << " " << var;
        std::cout << std::endl;
    }
    if (defCost == -1) {
        if (shared)
            fail("only table cost functions can be shared");
        readGlobal(scope, token("keyword"));
        return;
    }
    if (defCost < MIN_COST)
        fail("negative default cost " + std::to_string(defCost));
    if (arity > MAX_NARY_ARITY)
        readerError("Nary cost functions of arity > " + std::to_string(MAX_NARY_ARITY) + " not supported");
    readNaryTable(scope, shared, defCost);
}

// Arithmetic costs are taken as written: the multiplier does not apply.
void NativeReader::readArithmetic(int x, int y)
{
    std::string keyword = token("keyword");
    auto param = [this](const char* what) { return intValue(what); };
    auto fits = [this](long long v) {
        if (v < INT_MIN || v > INT_MAX)
            fail("constant " + std::to_string(v) + " out of range");
        return static_cast<Value>(v);
    };
    if (keyword == ">=" || keyword == ">" || keyword == "<=" || keyword == "<" || keyword == "=") {
        long long cst = param("constant");
        Value delta = param("maximum violation");
        if (keyword == ">=")
            wcsp.postSupxyc(x, y, fits(cst), delta);
        else if (keyword == ">")
            wcsp.postSupxyc(x, y, fits(cst + 1), delta);
        else if (keyword == "<=")
            wcsp.postSupxyc(y, x, fits(-cst), delta);
        else if (keyword == "<")
            wcsp.postSupxyc(y, x, fits(1 - cst), delta);
        else {
            Value minus = fits(-cst);
            wcsp.postSupxyc(x, y, fits(cst), delta);
            wcsp.postSupxyc(y, x, minus, delta);
        }
    } else if (keyword == "disj") {
        Value cstx = param("constant");
        Value csty = param("constant");
        Cost penalty = capCost(nonNegativeCost("penalty"));
        wcsp.postDisjunction(x, y, cstx, csty, penalty);
    } else if (keyword == "sdisj") {
        Value cstx = param("constant");
        Value csty = param("constant");
        Value xinfinity = param("limit");
        Value yinfinity = param("limit");
        Cost costx = capCost(nonNegativeCost("cost"));
        Cost costy = capCost(nonNegativeCost("cost"));
        wcsp.postSpecialDisjunction(x, y, cstx, csty, xinfinity, yinfinity, costx, costy);
    } else
        readerError("Error: function " + keyword + " not implemented!");
}

// Keywords beginning with "w" name the decomposable global cost functions,
// which rewrite themselves into tables, at every arity.
void NativeReader::readGlobal(std::vector<int>& scope, std::string keyword)
{
    requireEnumerated(scope, "global");
    try {
        if (keyword[0] == 'w') {
            std::unique_ptr<DecomposableGlobalCostFunction> decomposable(
                DecomposableGlobalCostFunction::FactoryDGCF(keyword, static_cast<unsigned int>(scope.size()), scope.data(), file));
            if (!decomposable)
                fail("unknown decomposable global cost function " + keyword);
            decomposable->addToCostFunctionNetwork(&wcsp);
            return;
        }
        wcsp.postGlobalConstraint(scope.data(), static_cast<int>(scope.size()), keyword, file, nullptr);
    } catch (const RecordParameterError& e) {
        fail(e.what());
    }
}

const SharedTable& NativeReader::sharedTable(int tupleCount, int arity, const std::vector<unsigned int>& sizes)
{
    long long j = -(static_cast<long long>(tupleCount) + 1);
    if (j >= static_cast<long long>(sharedTables.size()))
        readerError("Shared cost function number " + std::to_string(j) + " not already defined! Cannot reuse it!");
    const SharedTable& table = sharedTables[j];
    if (table.arity != arity || table.sizes != sizes)
        fail("shared cost function number " + std::to_string(j) + " has another arity or other domain sizes");
    return table;
}

void NativeReader::store(int arity, const std::vector<unsigned int>& sizes, int count, const std::vector<Cost>& costs,
    const std::vector<std::wstring>& tuples)
{
    sharedTables.push_back({ arity, sizes, count, costs, tuples });
}

// Table of arity 1 to 3, laid out with the last variable varying fastest.
void NativeReader::readTable(const std::vector<int>& scope, bool shared, Cost defCost)
{
    std::vector<unsigned int> sizes = tableSizes(scope);
    size_t entries = 1;
    for (unsigned int size : sizes)
        entries *= size;
    int arity = static_cast<int>(scope.size());
    int tupleCount = intValue("tuple count");
    std::vector<Cost> costs;
    int count;
    if (tupleCount >= 0) {
        costs.assign(entries, scaled(defCost));
        for (int k = 0; k < tupleCount; k++) {
            size_t position = 0;
            for (int i = 0; i < arity; i++)
                position = position * sizes[i] + value(scope[i]);
            costs[position] = scaled(nonNegativeCost("cost"));
        }
        count = tupleCount;
        if (shared)
            store(arity, sizes, (arity == 1) ? static_cast<int>(sizes[0]) : static_cast<int>(entries), costs);
    } else {
        const SharedTable& table = sharedTable(tupleCount, arity, sizes);
        costs = table.costs;
        count = table.count;
        if (shared)
            store(arity, sizes, table.count, costs);
    }
    if (arity == 1) {
        addUnaryTable(static_cast<EnumeratedVariable*>(wcsp.getVar(scope[0])), costs);
        return;
    }
    if (defCost == MIN_COST && count < 1)
        return;
    if (arity == 2)
        wcsp.postBinaryConstraint(scope[0], scope[1], costs);
    else
        wcsp.postTernaryConstraint(scope[0], scope[1], scope[2], costs);
}

void NativeReader::readNaryTable(std::vector<int>& scope, bool shared, Cost defCost)
{
    std::vector<unsigned int> sizes = tableSizes(scope);
    int arity = static_cast<int>(scope.size());
    int tupleCount = intValue("tuple count");
    std::vector<std::wstring> tuples;
    std::vector<Cost> costs;
    int count;
    if (tupleCount < 0) {
        const SharedTable& table = sharedTable(tupleCount, arity, sizes);
        tuples = table.tuples;
        costs = table.costs;
        count = table.count;
    } else {
        std::wstring tuple(arity, L'0');
        for (int k = 0; k < tupleCount; k++) {
            for (int i = 0; i < arity; i++)
                tuple[i] = static_cast<wchar_t>(value(scope[i]) + CHAR_FIRST);
            tuples.push_back(tuple);
            costs.push_back(scaled(nonNegativeCost("cost")));
        }
        count = tupleCount;
    }
    if (defCost == MIN_COST && count < 1)
        return;
    if (shared)
        store(arity, sizes, count, costs, tuples);
    defCost = scaled(defCost);
    Cost minCost = initialMinimumCost(sizes, defCost, tuples, costs);
    if (minCost >= 1) {
        if (defCost >= minCost)
            defCost -= minCost;
        lbContribution = addCost(lbContribution, minCost);
    } else
        minCost = MIN_COST;
    int index = wcsp.postNaryConstraintBegin(scope.data(), arity, defCost);
    std::vector<Value> values(arity);
    for (size_t k = 0; k < tuples.size(); k++) {
        for (int i = 0; i < arity; i++)
            values[i] = tuples[k][i] - CHAR_FIRST;
        wcsp.postNaryConstraintTuple(index, values.data(), arity, costs[k] - minCost);
    }
    if (minCost >= 1 && Corvane::verbose >= 2)
        std::cout << "IC0 performed for cost function " << wcsp.getCtr(index) << " with initial minimum cost " << minCost << std::endl;
    wcsp.postNaryConstraintEnd(index);
}

// The least cost of a new n-ary table (over its listed tuples, a tuple
// listed twice keeping its last cost, and its default cost when some tuple
// is not listed), which reading moves into the lower bound; 0 when tables
// are not examined.
Cost NativeReader::initialMinimumCost(const std::vector<unsigned int>& sizes, Cost defCost,
    const std::vector<std::wstring>& tuples, const std::vector<Cost>& costs)
{
    if (Corvane::preprocessNary < 1)
        return MIN_COST;
    std::map<std::wstring, Cost> listed;
    for (size_t k = 0; k < tuples.size(); k++)
        listed[tuples[k]] = costs[k];
    Cost minCost = MAX_COST;
    for (const auto& tuple : listed)
        minCost = std::min(minCost, tuple.second);
    double space = 1;
    for (unsigned int size : sizes)
        space *= size;
    if (static_cast<double>(listed.size()) < space)
        minCost = std::min(minCost, defCost);
    return minCost;
}

// Nothing lowers the bound while a file is read, so merging at once is
// merging last.
void NativeReader::addUnaryTable(EnumeratedVariable* var, std::vector<Cost>& costs)
{
    mergeUnaryTable(unaryTables, unaryTableOf, var, costs, wcsp.getUb());
}

// True when the domain still holds every initial value, each at unary cost 0.
bool untouchedDomain(EnumeratedVariable* x)
{
    unsigned int n = x->getDomainInitSize();
    if (x->getDomainSize() != n)
        return false;
    for (unsigned int a = 0; a < n; a++)
        if (x->getCost(a) != MIN_COST)
            return false;
    return true;
}

void NativeReader::close()
{
    if (Corvane::sortDomains) {
        if (maxArity <= 2) {
            // The reader owns the arrays until the next reading or the end
            // of the process.
            static std::vector<std::unique_ptr<ValueCost[]>> sortedArrays;
            sortedArrays.clear();
            Corvane::sortedDomains.clear();
            for (TemporaryUnaryConstraint& table : unaryTables) {
                // A binary table on an already assigned variable has moved
                // its costs onto this domain, and may have removed values,
                // while it was posted: renumbering would leave those behind,
                // so such a domain keeps its order.
                if (!untouchedDomain(table.var))
                    continue;
                ValueCost* sorted = table.var->sortDomain(table.costs);
                sortedArrays.emplace_back(sorted);
                Corvane::sortedDomains[table.var->wcspIndex] = sorted;
            }
        } else
            std::cout << "Warning! Cannot sort domains in preprocesing with non-binary cost functions." << std::endl;
    }
    finishReading(wcsp, lbContribution, unaryTables, { nbvar, maxDomainSize, nbRecords, maxArity });
}

} // namespace

// ------------------------------------------------------------- UAI models

namespace {

// The largest bound a UAI reading starts from: a sum of many table costs
// below it, or three times it, still fits in a cost.
const Cost UAI_TOP = MAX_COST / 81;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whitespace-separated numbers parsed in place in a file held in memory,
// which must outlive the scanner.
class NumberScanner {
public:
    NumberScanner(const std::string& fileName, const std::string& text)
        : name(fileName)
        , at(text.c_str())
        , end(text.c_str() + text.size())
    {
    }

    // False at the end of the file; bad input when the token is not an
    // integer within [lo, hi].
    bool integer(long long& value, const std::string& what, long long lo, long long hi)
    {
        const char* stop;
        if (!next(stop))
            return false;
        errno = 0;
        char* parsed;
        value = std::strtoll(at, &parsed, 10);
        if (parsed != stop || parsed == at)
            fail("'" + token(stop) + "' is not an integer (" + what + ")");
        if (errno == ERANGE || value < lo || value > hi)
            fail(what + " " + token(stop) + " out of range");
        at = stop;
        return true;
    }
    bool real(long double& value, const std::string& what)
    {
        const char* stop;
        if (!next(stop))
            return false;
        char* parsed;
        value = std::strtold(at, &parsed);
        if (parsed != stop || parsed == at || value != value)
            fail("'" + token(stop) + "' is not a number (" + what + ")");
        at = stop;
        return true;
    }
    std::string word()
    {
        const char* stop;
        if (!next(stop))
            return std::string();
        std::string w(at, stop);
        at = stop;
        return w;
    }
    // Numbers still to read are at most this many: each takes a character
    // and a separator.
    size_t room() const { return static_cast<size_t>(end - at) / 2 + 1; }

    [[noreturn]] void fail(const std::string& what) const { readerError("Error: " + what + " in " + name); }

private:
    const std::string& name;
    const char* at;
    const char* end;

    bool next(const char*& stop)
    {
        while (at < end && isBlank(*at))
            at++;
        if (at == end)
            return false;
        stop = at;
        while (stop < end && !isBlank(*stop))
            stop++;
        return true;
    }
    // A token quoted in a message, cut short when long.
    std::string token(const char* stop) const { return std::string(at, std::min<size_t>(stop - at, 40)); }
};

std::string numberText(long double x)
{
    std::ostringstream text;
    text << x;
    return text.str();
}

std::string fileText(const std::string& fileName, bool& opened)
{
    std::ifstream file(fileName, std::ios::binary);
    opened = static_cast<bool>(file);
    std::string text;
    if (opened) {
        std::ostringstream buffer;
        buffer << file.rdbuf();
        text = buffer.str();
    }
    return text;
}

class UaiReader {
public:
    UaiReader(WCSP& wcsp, const std::string& fileName, const std::string& text)
        : wcsp(wcsp)
        , fileName(fileName)
        , in(fileName, text)
        , logLikelihoods(Corvane::uai == 2)
    {
    }

    void read();

private:
    // A function of the model: its scope and, once its table is read, one
    // cost per entry (FORBIDDEN for a zero probability).
    struct Function {
        std::vector<int> scope;
        std::vector<Cost> costs;
    };
    static const Cost FORBIDDEN = MAX_COST;

    WCSP& wcsp;
    const std::string& fileName;
    NumberScanner in;
    bool logLikelihoods;
    bool markov = false;
    int nbvar = 0;
    int nbFunctions = 0;
    int maxDomainSize = 0;
    int maxArity = 0;
    std::vector<Function> functions;
    Cost lbContribution = MIN_COST;
    Cost candidateUb = 1;

    long long integer(const std::string& what, long long lo, long long hi)
    {
        long long value;
        if (!in.integer(value, what, lo, hi))
            in.fail("unexpected end of file reading the " + what);
        return value;
    }
    void setPrecision();
    void readVariables();
    void readHeaders();
    void readTable(int j);
    Cost entryCost(long double x, long double max);
    void post();
    void postNary(Function& f);
    void readEvidence();
};

void UaiReader::setPrecision()
{
    if (Corvane::resolution < 1)
        readerError("Error: precision " + std::to_string(Corvane::resolution) + " below 1");
    Corvane::NormFactor = -1.0L / log1pl(-powl(10.0L, -static_cast<Double>(Corvane::resolution)));
    if (Corvane::NormFactor > static_cast<Double>(4611686018427387903LL / Corvane::resolution))
        readerError("This resolution cannot be ensured on the data type used to represent costs.");
    if (Corvane::verbose >= 1)
        std::cout << "NormFactor= " << Corvane::NormFactor << std::endl;
}

void UaiReader::read()
{
    setPrecision();
    Corvane::markov_log = 0;
    wcsp.updateUb(UAI_TOP);
    std::string kind = in.word();
    if (kind.empty())
        in.fail("unexpected end of file reading the model kind");
    markov = (kind == "MARKOV");
    if (Corvane::verbose >= 3)
        std::cout << "Reading " << kind << "  file." << std::endl;
    readVariables();
    readHeaders();
    for (size_t j = 0; j < functions.size(); j++)
        readTable(static_cast<int>(j));
    post();
    readEvidence();
}

void UaiReader::readVariables()
{
    nbvar = static_cast<int>(integer("number of variables", 0, INT_MAX));
    Corvane::nbvar = nbvar;
    for (int i = 0; i < nbvar; i++) {
        int size = static_cast<int>(integer("domain size of variable " + std::to_string(i), 1, MAX_DOMAIN_SIZE));
        if (Corvane::verbose >= 3)
            std::cout << "read variable " << i << " of size " << size << std::endl;
        wcsp.makeEnumeratedVariable(std::to_string(i), 0, size - 1);
        maxDomainSize = std::max(maxDomainSize, size);
    }
}

void UaiReader::readHeaders()
{
    nbFunctions = static_cast<int>(integer("number of functions", 0, INT_MAX));
    for (int j = 0; j < nbFunctions; j++) {
        long long arity;
        if (!in.integer(arity, "arity of function " + std::to_string(j), 0, INT_MAX)) {
            std::cerr << "Warning: EOF reached before reading all the cost functions (initial number of cost functions too large?)" << std::endl;
            break;
        }
        if (arity > MAX_NARY_ARITY)
            readerError("Nary cost functions of arity > " + std::to_string(MAX_NARY_ARITY) + " not supported");
        Function f;
        for (long long i = 0; i < arity; i++) {
            int var = static_cast<int>(integer("variable of function " + std::to_string(j), 0, nbvar - 1LL));
            if (std::find(f.scope.begin(), f.scope.end(), var) != f.scope.end()) {
                if (arity == 2)
                    readerError("Error: binary cost function with only one variable in its scope!");
                if (arity == 3)
                    readerError("Error: ternary cost function!");
                in.fail("variable " + std::to_string(var) + " twice in the scope of function " + std::to_string(j));
            }
            f.scope.push_back(var);
        }
        maxArity = std::max(maxArity, static_cast<int>(arity));
        if (Corvane::verbose >= 3) {
            if (arity == 3)
                std::cout << "read ternary cost function " << j << " on " << f.scope[0] << "," << f.scope[1] << "," << f.scope[2] << std::endl;
            else if (arity == 2)
                std::cout << "read binary cost function " << j << " on " << f.scope[0] << "," << f.scope[1] << std::endl;
            else if (arity == 1)
                std::cout << "read unary cost function " << j << " on " << f.scope[0] << std::endl;
            else if (arity >= 4) {
                std::cout << "read nary cost function on ";
                for (int var : f.scope)
                    std::cout << var << " ";
                std::cout << std::endl;
            }
        }
        functions.push_back(std::move(f));
    }
}

// The cost of one table entry, the table's largest entry being max (used
// only by Markov models, whose tables are normalised by it).
Cost UaiReader::entryCost(long double x, long double max)
{
    if (logLikelihoods) {
        if (markov)
            x -= max;
        Cost c = wcsp.LogLike2Cost(x);
        return (c >= UAI_TOP) ? FORBIDDEN : c;
    }
    if (markov)
        x /= max;
    if (x == 0)
        return FORBIDDEN;
    // Checked here, where bad input gets its one line, before the
    // conversion would end the process itself.
    if (-logl(x) * Corvane::NormFactor > static_cast<Double>(static_cast<double>(MAX_COST)))
        readerError("Overflow when converting probability to cost.");
    Cost c = wcsp.Prob2Cost(x);
    return (c >= UAI_TOP) ? FORBIDDEN : c;
}

void UaiReader::readTable(int j)
{
    Function& f = functions[j];
    const std::string what = "table of function " + std::to_string(j);
    long long count;
    if (!in.integer(count, "entry count of the " + what, 0, LLONG_MAX))
        in.fail("missing " + what);
    // Nothing is allocated for more entries than the rest of the file holds.
    size_t entries = 1;
    for (int var : f.scope) {
        entries *= wcsp.getDomainInitSize(var);
        if (entries > in.room())
            in.fail("missing entries in the " + what);
    }
    if (static_cast<unsigned long long>(count) != entries)
        in.fail("entry count " + std::to_string(count) + " of the " + what + " is not the product of its domain sizes, "
            + std::to_string(entries));
    std::vector<long double> numbers(entries);
    long double max = -std::numeric_limits<long double>::infinity();
    for (size_t k = 0; k < entries; k++) {
        long double& x = numbers[k];
        if (!in.real(x, "entry of the " + what))
            in.fail("missing entries in the " + what);
        if (logLikelihoods) {
            // -inf is a zero probability; a Bayesian one cannot exceed 1.
            if (x == std::numeric_limits<long double>::infinity() || (!markov && x > 0))
                in.fail("log-probability " + numberText(x) + " in the " + what);
        } else if (x < 0 || x == std::numeric_limits<long double>::infinity() || (!markov && x > 1))
            in.fail((markov ? "potential " : "probability ") + numberText(x) + " in the " + what);
        max = std::max(max, x);
    }
    // A Markov table whose entries are all zero forbids every tuple.
    bool allForbidden = markov && (logLikelihoods ? max == -std::numeric_limits<long double>::infinity() : max == 0);
    f.costs.resize(entries);
    Cost largest = MIN_COST;
    Cost smallest = FORBIDDEN;
    for (size_t k = 0; k < entries; k++) {
        Cost c = allForbidden ? FORBIDDEN : entryCost(numbers[k], max);
        f.costs[k] = c;
        if (c != FORBIDDEN)
            largest = std::max(largest, c);
        smallest = std::min(smallest, c);
    }
    candidateUb = std::min(UAI_TOP, candidateUb + largest);
    if (Corvane::preprocessNary >= 1 && smallest >= 1 && smallest != FORBIDDEN) {
        for (Cost& c : f.costs)
            if (c != FORBIDDEN)
                c -= smallest;
        lbContribution = addCost(lbContribution, smallest);
        if (Corvane::verbose >= 2)
            std::cout << "IC0 performed for cost function " << j << " with initial minimum cost " << smallest << std::endl;
    }
    if (markov && !allForbidden)
        Corvane::markov_log += logLikelihoods ? max : logl(max);
}

void UaiReader::post()
{
    // log Z keeps the starting bound: eliminations by log-sum shift finite
    // costs above the sum of the tables' largest ones (see Solver::solve).
    if (!Corvane::isZ)
        wcsp.updateUb(candidateUb);
    Cost ub = wcsp.getUb();
    std::vector<TemporaryUnaryConstraint> unaryTables;
    std::map<EnumeratedVariable*, size_t> unaryTableOf;
    for (Function& f : functions) {
        for (Cost& c : f.costs)
            if (c >= ub)
                c = 3 * ub;
        switch (f.scope.size()) {
        case 0:
            lbContribution = addCost(lbContribution, f.costs[0]);
            break;
        case 1:
            mergeUnaryTable(unaryTables, unaryTableOf, static_cast<EnumeratedVariable*>(wcsp.getVar(f.scope[0])), f.costs, ub);
            if (Corvane::verbose >= 3)
                std::cout << "read unary costs." << std::endl;
            break;
        case 2:
            wcsp.postBinaryConstraint(f.scope[0], f.scope[1], f.costs);
            if (Corvane::verbose >= 3)
                std::cout << "read binary costs." << std::endl;
            break;
        case 3:
            wcsp.postTernaryConstraint(f.scope[0], f.scope[1], f.scope[2], f.costs);
            if (Corvane::verbose >= 3)
                std::cout << "read ternary costs." << std::endl;
            break;
        default:
            postNary(f);
        }
        std::vector<Cost>().swap(f.costs);
    }
    if (Corvane::verbose >= 1)
        std::cout << "MarkovShiftingValue= " << Corvane::markov_log << std::endl;
    finishReading(wcsp, lbContribution, unaryTables, { nbvar, maxDomainSize, nbFunctions, maxArity });
}

// Tuples in lexicographic order of the scope, the last variable fastest,
// which is the order of the entries; the default cost 0 needs no tuple.
void UaiReader::postNary(Function& f)
{
    int arity = static_cast<int>(f.scope.size());
    int index = wcsp.postNaryConstraintBegin(f.scope.data(), arity, MIN_COST);
    std::vector<Value> tuple(arity, 0);
    for (size_t k = 0; k < f.costs.size(); k++) {
        if (f.costs[k] != MIN_COST)
            wcsp.postNaryConstraintTuple(index, tuple.data(), arity, f.costs[k]);
        for (int i = arity - 1; i >= 0; i--) {
            if (++tuple[i] < static_cast<Value>(wcsp.getDomainInitSize(f.scope[i])))
                break;
            tuple[i] = 0;
        }
    }
    if (Corvane::verbose >= 3)
        std::cout << "read arity " << arity << " table costs." << std::endl;
    wcsp.postNaryConstraintEnd(index);
}

// Counts and pairs of the evidence file: "c x1 v1 ... xc vc", the one-sample
// form "1 c x1 v1 ...", or a single observation "x v".
void UaiReader::readEvidence()
{
    std::string name = Corvane::evidence_file;
    bool opened = false;
    std::string text;
    if (!name.empty()) {
        text = fileText(name, opened);
        if (!opened)
            readerError("Could not open file " + name);
    } else {
        name = fileName + ".evid";
        std::cerr << "No evidence file specified. Trying " << name << std::endl;
        text = fileText(name, opened);
        if (!opened) {
            std::cerr << "No evidence file. " << std::endl;
            return;
        }
    }
    NumberScanner evidence(name, text);
    auto number = [&evidence](long long& v, const char* what) { return evidence.integer(v, what, INT_MIN, INT_MAX); };
    const char* badCount = "Error: incorrect number of evidences.";
    long long count;
    if (!number(count, "number of evidences"))
        readerError(badCount);
    if (count == 0)
        return;
    std::vector<std::pair<long long, long long>> observed;
    long long first, value;
    if (count == 1) {
        if (!number(count, "number of evidences"))
            readerError(badCount);
        // "1 0" is a sample without observations; "1 0 v" observes
        // variable 0 at v.
        if (count == 0) {
            if (!number(value, "value"))
                return;
            observed.push_back({ 0, value });
        }
    }
    if (count < 0)
        readerError(badCount);
    if (observed.empty()) {
        if (!number(first, "variable"))
            readerError(badCount);
        if (!number(value, "value"))
            observed.push_back({ count, first });
        else {
            observed.push_back({ first, value });
            for (long long k = 1; k < count; k++) {
                if (!number(first, "variable") || !number(value, "value"))
                    readerError(badCount);
                observed.push_back({ first, value });
            }
        }
    }
    std::map<int, Value> assignment;
    for (const auto& o : observed) {
        if (o.first < 0 || o.first >= nbvar)
            evidence.fail("evidence variable " + std::to_string(o.first) + " outside 0.." + std::to_string(nbvar - 1));
        int var = static_cast<int>(o.first);
        if (o.second < 0 || o.second >= static_cast<long long>(wcsp.getDomainInitSize(var)))
            evidence.fail("value " + std::to_string(o.second) + " outside the domain of evidence variable " + std::to_string(var));
        auto seen = assignment.find(var);
        if (seen != assignment.end() && seen->second != o.second)
            evidence.fail("variable " + std::to_string(var) + " observed at two values");
        assignment[var] = static_cast<Value>(o.second);
    }
    std::vector<int> variables;
    std::vector<Value> values;
    for (const auto& a : assignment) {
        variables.push_back(a.first);
        values.push_back(a.second);
    }
    wcsp.assignLS(variables, values);
}

} // namespace

void WCSP::read_uai2008(const char* fileName)
{
    bool opened;
    std::string text = fileText(fileName, opened);
    if (!opened)
        readerError(std::string("Could not open file ") + fileName);
    UaiReader(*this, fileName, text).read();
}

// The result file always holds the last solution only; the front end wrote
// the first line before the first solution.
void WCSP::solution_UAI(Cost cost, bool)
{
    if (!Corvane::uai || Corvane::isZ)
        return;
    if (Corvane::uai_firstoutput)
        Corvane::uai_firstoutput = false;
    else {
        Corvane::solution_file.close();
        Corvane::solution_file.clear();
        Corvane::solution_file.open(Corvane::solution_uai_filename.c_str(), std::ios::out | std::ios::trunc);
        if (!Corvane::solution_file)
            std::cerr << "Could not open the UAI result file " << Corvane::solution_uai_filename << std::endl;
        Corvane::solution_file << "MPE" << std::endl;
    }
    if (Corvane::showSolutions) {
        std::cout << "t " << cpuTime() - Corvane::startCpuTime << std::endl;
        std::cout << "s " << Cost2LogLike(cost) + Corvane::markov_log << std::endl;
        std::cout << numberOfVariables();
        printSolution(std::cout);
        std::cout << std::endl;
    }
    Corvane::solution_file << numberOfVariables();
    printSolution(Corvane::solution_file);
    Corvane::solution_file << std::endl;
    Corvane::solution_file.flush();
}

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
        NativeReader(*this, file).read();
    }
}

void WCSP::read_XML(const char* fileName)
{
    readerError("\nXML format without including in Makefile flag XMLFLAG and files ./xmlcsp\n");
}

void WCSP::solution_XML(bool)
{
}

// ---------------------------------------------------------------------------
// Max-SAT (DIMACS CNF and weighted CNF) and quadratic pseudo-Boolean readers.

namespace {

// Beyond this many variables a header is taken as damaged rather than
// building millions of variables for a file that cannot mention them.
const long long MAX_BOOLEAN_VARIABLES = 1LL << 26;

// The whole file in memory, handed out number by number without a string per
// token: Max-SAT files bring millions of literals.
class BooleanFileScanner {
public:
    explicit BooleanFileScanner(const char* fileName)
    {
        std::ifstream file(fileName, std::ios::binary);
        if (!file)
            readerError(std::string("Could not open file ") + fileName);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    enum Outcome { READ, END, NOT_A_NUMBER, OUT_OF_RANGE };

    // Skips white space; false at the end of the text.
    bool more()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            at++;
        return at < text.size();
    }
    char next() const { return text[at]; }
    // Skips blanks up to the end of the line; true when a word follows on it.
    bool onThisLine()
    {
        while (at < text.size() && text[at] != '\n' && std::isspace(static_cast<unsigned char>(text[at])))
            at++;
        return at < text.size() && text[at] != '\n';
    }
    void skipLine()
    {
        while (at < text.size() && text[at] != '\n')
            at++;
    }
    // The word at the reading point, which moves past it.
    std::string word()
    {
        size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            at++;
        return text.substr(start, at - start);
    }
    // A decimal integer with an optional sign, as a whole word.
    Outcome integer(long long& value)
    {
        if (!more())
            return END;
        size_t start = at;
        bool negative = (text[at] == '-');
        if (text[at] == '-' || text[at] == '+')
            at++;
        unsigned long long magnitude = 0;
        bool overflow = false;
        size_t digits = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
            unsigned digit = static_cast<unsigned>(text[at] - '0');
            if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) + 1 - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
        }
        if (at == digits || !endOfWord()) {
            at = start;
            return NOT_A_NUMBER;
        }
        if (overflow || (!negative && magnitude > static_cast<unsigned long long>(LLONG_MAX))) {
            at = start;
            return OUT_OF_RANGE;
        }
        value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
        return READ;
    }
    // A real number in the C locale's notation, as a whole word.
    Outcome real(double& value)
    {
        if (!more())
            return END;
        char* end = nullptr;
        value = std::strtod(text.c_str() + at, &end);
        size_t stop = static_cast<size_t>(end - text.c_str());
        if (stop == at)
            return NOT_A_NUMBER;
        size_t start = at;
        at = stop;
        if (!endOfWord()) {
            at = start;
            return NOT_A_NUMBER;
        }
        return READ;
    }

private:
    std::string text; // ends with the terminating null that strtod stops at
    size_t at = 0;

    bool endOfWord() const { return at == text.size() || std::isspace(static_cast<unsigned char>(text[at])); }
};

// Cost tables on two or three 0/1 variables, one per scope whatever the
// order of its variables in the file: repeated scopes add up here, so that
// posting never looks for an earlier cost function on the same variables.
// Tables are posted in the order of their first occurrence.
class BooleanTables {
public:
    explicit BooleanTables(WCSP& wcsp)
        : wcsp(wcsp)
    {
    }

    // Adds cost to the tuple giving vars[i] the value values[i] (k = 2 or 3,
    // distinct variables).
    void add(int k, const int* vars, const Value* values, Cost cost)
    {
        std::array<std::pair<int, Value>, 3> scope;
        for (int i = 0; i < k; i++)
            scope[i] = { vars[i], values[i] };
        for (int i = 1; i < k; i++)
            for (int j = i; j > 0 && scope[j] < scope[j - 1]; j--)
                std::swap(scope[j], scope[j - 1]);
        Key key = { scope[0].first, scope[1].first, (k == 3) ? scope[2].first : -1 };
        auto found = tableOf.find(key);
        size_t table;
        if (found == tableOf.end()) {
            table = tables.size();
            tableOf.emplace(key, table);
            tables.push_back({ key, std::vector<Cost>(static_cast<size_t>(1) << k, MIN_COST) });
        } else
            table = found->second;
        size_t entry = 0;
        for (int i = 0; i < k; i++)
            entry = 2 * entry + static_cast<size_t>(scope[i].second);
        Cost& c = tables[table].costs[entry];
        c = cappedSum(c, cost, MAX_COST);
    }

    // The number of tables so far; a new table takes the next position.
    size_t size() const { return tables.size(); }

    // Posting looks for an earlier cost function on the scope by walking the
    // links of its first variables: the least linked go first, so that a
    // variable met by many clauses is not walked once per table.
    void post(size_t table)
    {
        const Table& t = tables[table];
        int k = (t.key[2] < 0) ? 2 : 3;
        std::array<int, 3> order = { 0, 1, 2 };
        for (int i = 1; i < k; i++)
            for (int j = i; j > 0 && wcsp.getDegree(t.key[order[j]]) < wcsp.getDegree(t.key[order[j - 1]]); j--)
                std::swap(order[j], order[j - 1]);
        std::vector<Cost> costs(t.costs.size());
        for (size_t entry = 0; entry < costs.size(); entry++) {
            size_t from = 0;
            for (int i = 0; i < k; i++)
                from |= ((entry >> (k - 1 - i)) & 1) << (k - 1 - order[i]);
            costs[entry] = t.costs[from];
        }
        if (k == 2)
            wcsp.postBinaryConstraint(t.key[order[0]], t.key[order[1]], costs);
        else
            wcsp.postTernaryConstraint(t.key[order[0]], t.key[order[1]], t.key[order[2]], costs);
    }

private:
    using Key = std::array<int, 3>;
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            size_t h = 0;
            for (int v : key)
                h = h * 1000003u ^ std::hash<int>()(v);
            return h;
        }
    };
    struct Table {
        Key key;
        std::vector<Cost> costs; // first variable of the key most significant
    };
    WCSP& wcsp;
    std::vector<Table> tables;
    std::unordered_map<Key, size_t, KeyHash> tableOf;
};

void makeBooleanVariables(WCSP& wcsp, int n)
{
    for (int i = 0; i < n; i++)
        wcsp.makeEnumeratedVariable(std::to_string(i), 0, 1);
}

// Unary costs of the values 0 and 1 of every variable, posted once the other
// cost functions are.
void postBooleanUnaries(WCSP& wcsp, const std::vector<std::array<Cost, 2>>& unary, const std::vector<int>& order)
{
    for (int var : order) {
        std::vector<Cost> costs = { unary[var][0], unary[var][1] };
        if (costs[0] > MIN_COST || costs[1] > MIN_COST)
            wcsp.postUnary(var, costs);
    }
}

Cost multipliedCost(Cost c, double multiplier)
{
    if (multiplier == 1.0)
        return capCost(c);
    return capCost(static_cast<long double>(static_cast<double>(c) * multiplier));
}

// What the readers of numeric formats share: the scanner, where in the file
// they are, their one-line errors, and the tables of 0/1 variables.
class NumericFileReader {
protected:
    NumericFileReader(WCSP& wcsp, const char* fileName)
        : wcsp(wcsp)
        , in(fileName)
        , fileName(fileName)
        , tables(wcsp)
    {
    }

    WCSP& wcsp;
    BooleanFileScanner in;
    std::string fileName;
    std::string where = "the header";
    BooleanTables tables;

    [[noreturn]] void fail(const std::string& what) { readerError("Error: " + what + " in " + where + " of " + fileName); }
    long long integer(const char* what, long long lo, long long hi);
};

long long NumericFileReader::integer(const char* what, long long lo, long long hi)
{
    long long value = 0;
    switch (in.integer(value)) {
    case BooleanFileScanner::END:
        fail(std::string("end of file reading the ") + what);
    case BooleanFileScanner::NOT_A_NUMBER:
        fail("'" + in.word() + "' is not an integer (" + what + ")");
    case BooleanFileScanner::OUT_OF_RANGE:
        fail(std::string(what) + " " + in.word() + " out of range");
    case BooleanFileScanner::READ:
        break;
    }
    if (value < lo || value > hi)
        fail(std::string(what) + " " + std::to_string(value) + " out of range");
    return value;
}

class MaxSatReader : public NumericFileReader {
public:
    MaxSatReader(WCSP& wcsp, const char* fileName)
        : NumericFileReader(wcsp, fileName)
        , multiplier(Corvane::costMultiplier)
    {
    }

    void read();

private:
    // A clause of four or more variables, kept until the tables are posted.
    struct NaryClause {
        std::vector<int> scope;
        std::vector<Value> falsifying;
        Cost cost;
    };
    // The order of first occurrence of the cost functions: a table (index
    // among the Boolean tables) or an n-ary clause (-1 - its index).
    std::vector<long long> postings;

    double multiplier;
    bool weighted = false;
    int nbvar = 0;
    long long nbClauses = 0;
    Cost lbContribution = MIN_COST;
    int longestClause = 0;
    std::vector<NaryClause> naryClauses;
    std::vector<std::array<Cost, 2>> unary;
    std::vector<int> unaryOrder;
    std::vector<bool> hasUnary;
    // For each variable, the clause that last mentioned it and the sign it
    // had there: duplicates and tautologies in constant time per literal.
    std::vector<long long> seenIn;
    std::vector<signed char> seenSign;
    // The clause being read, kept from one clause to the next.
    std::vector<int> clauseVars;
    std::vector<Value> clauseValues;

    void skipComments();
    void readHeader();
    bool readClause(long long index);
    void addClause(const std::vector<int>& vars, const std::vector<Value>& falsifying, Cost cost);
};

// Lines beginning with "c" are comments wherever a clause may begin.
void MaxSatReader::skipComments()
{
    while (in.more() && in.next() == 'c')
        in.skipLine();
}

void MaxSatReader::readHeader()
{
    wcsp.updateUb(MAX_COST);
    skipComments();
    if (!in.more() || in.word() != "p")
        readerError("Wrong wcnf format in " + fileName);
    std::string format = in.more() ? in.word() : std::string();
    nbvar = static_cast<int>(integer("number of variables", 0, MAX_BOOLEAN_VARIABLES));
    nbClauses = integer("number of clauses", 0, INT_MAX);
    Corvane::nbvar = nbvar;
    weighted = (format == "wcnf");
    if (!weighted) {
        std::cout << "c Max-SAT input format" << std::endl;
        wcsp.updateUb(multipliedCost(nbClauses + 1, multiplier));
    } else {
        // The top weight is the leading integer of the rest of the line.
        long long top = 0;
        BooleanFileScanner::Outcome got = BooleanFileScanner::NOT_A_NUMBER;
        if (in.onThisLine()) {
            got = in.integer(top);
            if (got == BooleanFileScanner::OUT_OF_RANGE)
                fail("top weight " + in.word() + " out of range");
        }
        if (got != BooleanFileScanner::READ || top < 1)
            std::cout << "c Weighted Max-SAT input format" << std::endl;
        else {
            std::cout << "c (Weighted) Partial Max-SAT input format" << std::endl;
            if (static_cast<long double>(top) * multiplier > static_cast<long double>(MAX_COST))
                std::cerr << "Warning: top weight " << top << " above the largest cost " << MAX_COST << ": capped to it"
                          << std::endl;
            wcsp.updateUb(multipliedCost(top, multiplier));
        }
    }
    makeBooleanVariables(wcsp, nbvar);
    unary.assign(nbvar, { MIN_COST, MIN_COST });
    hasUnary.assign(nbvar, false);
    seenIn.assign(nbvar, -1);
    seenSign.assign(nbvar, 0);
}

// One clause; false when the file ends before it.
bool MaxSatReader::readClause(long long index)
{
    skipComments();
    if (!in.more())
        return false;
    where = "clause " + std::to_string(index);
    Cost weight = 1;
    if (weighted)
        weight = integer("weight", MIN_COST, LLONG_MAX);
    std::vector<int>& vars = clauseVars;
    std::vector<Value>& falsifying = clauseValues;
    vars.clear();
    falsifying.clear();
    bool tautology = false;
    bool tracing = (Corvane::verbose >= 3);
    std::string trace = tracing ? "read clause on " : "";
    while (true) {
        if (!in.more())
            fail("end of file before the 0 that ends the clause");
        long long literal = integer("literal", -static_cast<long long>(nbvar), nbvar);
        if (literal == 0)
            break;
        if (tautology)
            continue;
        int var = static_cast<int>((literal < 0) ? -literal : literal) - 1;
        signed char sign = (literal < 0) ? -1 : 1;
        if (seenIn[var] == index) {
            if (seenSign[var] == sign)
                continue;
            tautology = true;
            if (tracing)
                trace += std::to_string(literal) + " is a tautology! skipped.";
            continue;
        }
        seenIn[var] = index;
        seenSign[var] = sign;
        if (vars.size() == static_cast<size_t>(MAX_NARY_ARITY))
            readerError("Nary cost functions of arity > " + std::to_string(MAX_NARY_ARITY) + " not supported");
        vars.push_back(var);
        falsifying.push_back((literal < 0) ? 1 : 0);
        if (tracing)
            trace += std::to_string(literal) + " ";
    }
    if (tracing)
        std::cout << trace << std::endl;
    if (!tautology)
        addClause(vars, falsifying, multipliedCost(weight, multiplier));
    return true;
}

void MaxSatReader::addClause(const std::vector<int>& vars, const std::vector<Value>& falsifying, Cost cost)
{
    int k = static_cast<int>(vars.size());
    longestClause = std::max(longestClause, k);
    if (k == 0)
        lbContribution = cappedSum(lbContribution, cost, MAX_COST);
    else if (k == 1) {
        if (!hasUnary[vars[0]]) {
            hasUnary[vars[0]] = true;
            unaryOrder.push_back(vars[0]);
        }
        Cost& c = unary[vars[0]][falsifying[0]];
        c = cappedSum(c, cost, MAX_COST);
    } else if (k <= 3) {
        size_t before = tables.size();
        tables.add(k, vars.data(), falsifying.data(), cost);
        if (tables.size() > before)
            postings.push_back(static_cast<long long>(before));
    } else {
        postings.push_back(-1 - static_cast<long long>(naryClauses.size()));
        naryClauses.push_back({ vars, falsifying, cost });
    }
}

void MaxSatReader::read()
{
    readHeader();
    long long index = 0;
    for (; index < nbClauses; index++)
        if (!readClause(index))
            break;
    if (index < nbClauses)
        std::cerr << "Warning: EOF reached before reading all the clauses (initial number of clauses too large?)" << std::endl;
    else {
        skipComments();
        if (in.more())
            std::cerr << "Warning: EOF not reached after reading all the clauses (initial number of clauses too small?)" << std::endl;
    }
    for (long long posting : postings) {
        if (posting >= 0) {
            tables.post(static_cast<size_t>(posting));
            continue;
        }
        NaryClause& clause = naryClauses[static_cast<size_t>(-1 - posting)];
        int arity = static_cast<int>(clause.scope.size());
        int ctr = wcsp.postNaryConstraintBegin(clause.scope.data(), arity, MIN_COST);
        wcsp.postNaryConstraintTuple(ctr, clause.falsifying.data(), arity, clause.cost);
        wcsp.postNaryConstraintEnd(ctr);
    }
    wcsp.sortConstraints();
    wcsp.increaseLb(lbContribution);
    postBooleanUnaries(wcsp, unary, unaryOrder);
    wcsp.histogram();
    std::cout << "c Read " << nbvar << " variables, with 2 values at most, and " << nbClauses
              << " clauses, with maximum arity " << longestClause << "." << std::endl;
}

class QpboReader : public NumericFileReader {
public:
    QpboReader(WCSP& wcsp, const char* fileName)
        : NumericFileReader(wcsp, fileName)
    {
    }

    void read();

private:
    struct Entry {
        int i, j; // from 0
        double w;
    };

    double weight();
};

double QpboReader::weight()
{
    double w = 0;
    BooleanFileScanner::Outcome got = in.real(w);
    if (got == BooleanFileScanner::END)
        fail("end of file reading the weight");
    if (got != BooleanFileScanner::READ)
        fail("'" + in.word() + "' is not a number (weight)");
    if (!std::isfinite(w))
        fail("weight " + std::to_string(w) + " is not finite");
    return w;
}

void QpboReader::read()
{
    long long n = integer("number of variables", -MAX_BOOLEAN_VARIABLES, MAX_BOOLEAN_VARIABLES);
    long long m = integer("number of entries", -static_cast<long long>(INT_MAX), INT_MAX);
    if (n == 0 || m == 0)
        return;
    bool plusMinusOne = (n < 0);
    bool maximise = (m < 0);
    n = std::abs(n);
    m = std::abs(m);
    std::vector<Entry> entries;
    for (long long k = 0; k < m; k++) {
        where = "entry " + std::to_string(k);
        if (!in.more()) {
            std::cerr << "Warning: EOF reached before reading all the cost sparse matrix (number of nonzero costs too large?)" << std::endl;
            break;
        }
        long long i = integer("row index", 1, LLONG_MAX);
        long long j = integer("column index", 1, LLONG_MAX);
        double w = weight();
        if (i > n || j > n) {
            std::cerr << "Warning: variable index too large!" << std::endl;
            break;
        }
        entries.push_back({ static_cast<int>(i - 1), static_cast<int>(j - 1), w });
    }
    double extra;
    if (in.real(extra) == BooleanFileScanner::READ)
        std::cerr << "Warning: EOF not reached after reading all the cost sparse matrix (wrong number of nonzero costs too small?)" << std::endl;
    Corvane::nbvar = static_cast<int>(n);
    makeBooleanVariables(wcsp, static_cast<int>(n));
    long double scale = std::pow(10.0L, static_cast<long double>(Corvane::resolution));
    if (!std::isfinite(scale))
        readerError("Error: precision " + std::to_string(Corvane::resolution) + " too large for the costs of " + fileName);
    long double sum = 0;
    for (const Entry& e : entries)
        sum += 2 * std::fabs(static_cast<long double>(e.w));
    if (scale * sum >= static_cast<long double>(MAX_COST))
        readerError("This resolution cannot be ensured on the data type used to represent costs! (see option -precision)");
    wcsp.updateUb(static_cast<Cost>(std::trunc(std::trunc(scale) * sum + 1)));
    std::vector<std::array<Cost, 2>> unary(n, { MIN_COST, MIN_COST });
    std::vector<int> order(n);
    for (int var = 0; var < n; var++)
        order[var] = var;
    // Which tuples pay for an entry: the signs of the weight and of the two
    // header numbers choose them.
    for (const Entry& e : entries) {
        bool positive = (e.w > 0);
        if (e.i != e.j) {
            Cost c = static_cast<Cost>(2 * std::fabs(static_cast<long double>(e.w)) * scale);
            int vars[2] = { e.i, e.j };
            for (Value a = 0; a < 2; a++)
                for (Value b = 0; b < 2; b++) {
                    bool pays;
                    if (plusMinusOne)
                        pays = ((a == b) == (positive != maximise));
                    else
                        pays = ((a == 1 && b == 1) == (positive != maximise));
                    if (pays) {
                        Value values[2] = { a, b };
                        tables.add(2, vars, values, c);
                    }
                }
        } else {
            Cost c = static_cast<Cost>(std::fabs(static_cast<long double>(e.w)) * scale);
            // 0/1: a positive weight minimised costs on 1; -1/+1 (0 is +1):
            // on 0.
            Value paying = ((positive != maximise) != plusMinusOne) ? 1 : 0;
            unary[e.i][paying] = cappedSum(unary[e.i][paying], c, MAX_COST);
        }
    }
    for (size_t t = 0; t < tables.size(); t++)
        tables.post(t);
    wcsp.sortConstraints();
    postBooleanUnaries(wcsp, unary, order);
    wcsp.histogram();
    std::cout << "Read " << n << " variables, with 2 values at most, and " << entries.size() << " nonzero matrix costs."
              << std::endl;
}

} // namespace

void WCSP::read_wcnf(const char* fileName)
{
    MaxSatReader(*this, fileName).read();
}

void WCSP::read_qpbo(const char* fileName)
{
    QpboReader(*this, fileName).read();
}
