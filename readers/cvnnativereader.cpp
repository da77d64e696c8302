// The native cost-function-network reader.
#include "readers/cvnreader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <algorithm>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "globals/cvnglobaldecomposable.h"

namespace {

// A table kept by a record of negative arity, for later records to reuse.
struct SharedTable {
    // Together with sizes this has to match the scope of a record that reuses the table, because
    // the stored costs are found by position and mean nothing under other dimensions.
    int arity;
    std::vector<unsigned int> sizes; // initial domain sizes of the scope
    // For arity 1 to 3 this holds the number of entries even when the record listed no tuple. It
    // is then at least 1, so readTable() posts a binary or ternary reuse instead of dropping it as
    // an empty table.
    int count; // entries (tables of arity 1 to 3) or tuples (n-ary)
    std::vector<Cost> costs;
    // Filled for n-ary tables alone, in step with costs: tuple k has cost k. Tables of arity 1 to
    // 3 leave it empty.
    std::vector<std::wstring> tuples;
};

// Reads one problem in a fixed sequence: header, domains, then records dispatched on their arity.
// Cost functions go into the network as they are read, but the lower-bound constant and the unary
// tables are held back until close(). Input errors leave through readerError(), so the reading
// methods return no status.
class NativeReader {
public:
    // The scanner works on the buffer of file, so both share one read position. That is what lets
    // a global cost function be handed file itself and go on from where the scanner stopped.
    NativeReader(WCSP& wcsp, std::istream& file)
        : wcsp(wcsp)
        , file(file)
        , in(*file.rdbuf())
        , multiplier(Corvane::costMultiplier)
    {
    }

    void read();

private:
    WCSP& wcsp;
    std::istream& file;
    TokenScanner in;
    // Copied once at construction, so one reading applies the same factor from its header to its
    // last record.
    double multiplier;
    // Place named at the end of the messages of fail(). It is set before a stage or a record is
    // read, so an error raised deep in a helper still tells which record was at fault.
    std::string where = "the header";
    int nbvar = 0;
    // Measured over the enumerated variables by readDomains(); the figure announced in the header
    // is not used.
    int maxDomainSize = 0;
    int nbRecords = 0;
    // Largest arity met, shared records included. close() sorts domains only while this stays at 2
    // or below.
    int maxArity = 0;
    // Sum of the constants of the arity 0 records and of the minima taken out of n-ary tables. It
    // reaches the network once, through finishReading().
    Cost lbContribution = MIN_COST;
    // One merged unary table per variable, in the order of each variable's
    // first table, so that memory does not grow with repeated records.
    std::vector<TemporaryUnaryConstraint> unaryTables;
    std::map<EnumeratedVariable*, size_t> unaryTableOf;
    std::vector<SharedTable> sharedTables;

    [[noreturn]] void fail(const std::string& what) { readerError("Error: " + what + " in " + where); }

    std::string token(const char* what);
    std::string word(const char* what);
    long long number(const std::string& word, const char* what, long long lo, long long hi);
    long long integer(const char* what, long long lo, long long hi) { return number(word(what), what, lo, hi); }
    int intValue(const char* what) { return static_cast<int>(integer(what, INT_MIN, INT_MAX)); }
    int count(const char* what) { return static_cast<int>(integer(what, 0, INT_MAX)); }
    // As written; scaled() or capCost() bring it within the usable costs.
    Cost cost(const char* what) { return static_cast<Cost>(integer(what, LLONG_MIN, LLONG_MAX)); }
    // Costs are never negative: the network has no way to hold a gain.
    Cost nonNegativeCost(const char* what)
    {
        // The sign is judged on the cost as written, before a multiplier or a cap is applied to
        // it.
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

// A name or a keyword: what is beyond the scanner's limit is passed over.
std::string NativeReader::token(const char* what)
{
    std::string w = word(what);
    in.skipRest();
    return w;
}

// A word as read, cut when long (a number is then rejected at once).
std::string NativeReader::word(const char* what)
{
    std::string w;
    if (!in.word(w))
        fail(std::string("unexpected end of file reading the ") + what);
    return w;
}

// Both limits are inclusive. The scanner's cut flag belongs to the last word it read, so a word
// has to be converted before the next one is scanned.
long long NativeReader::number(const std::string& word, const char* what, long long lo, long long hi)
{
    long long number = 0;
    std::string error = integerWithin(word, in.cut(), what, lo, hi, number);
    if (!error.empty())
        fail(error);
    return number;
}

int NativeReader::variable()
{
    // The whole int range is accepted first so that a bad index gets the message below, which
    // shows the valid range. With no variables, no index passes.
    int var = static_cast<int>(integer("variable index", INT_MIN, INT_MAX));
    if (var < 0 || var >= nbvar)
        fail("variable index " + std::to_string(var) + " outside 0.." + std::to_string(nbvar - 1));
    return var;
}

// A value of an enumerated variable given in a tuple.
Value NativeReader::value(int var)
{
    Value val = intValue("value");
    // The initial size is used, not the current domain: posting earlier records may already have
    // removed values, while tables keep one position per initial value.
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
        // Only arities up to 3 are stored as full tables, so only they are limited here; n-ary
        // tables keep just their listed tuples. Testing after each factor stops the product before
        // it can overflow.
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
    // A cost at or above the upper bound but below three times it is tripled, so that it ends at 3
    // * ub or more unless capped. With a bound of 100, 99 stays 99, 150 becomes 450 and 300 stays
    // 300. The test against MAX_COST / 3 keeps 3 * ub itself from overflowing.
    Cost ub = wcsp.getUb();
    if (ub > MIN_COST && ub < MAX_COST / 3 && c >= ub && c < 3 * ub)
        c = capCost(3 * c);
    return c;
}

Cost NativeReader::scaledUb(Cost top)
{
    if (multiplier == 1.0)
        return (top >= MAX_COST) ? MAX_COST : top;
    // Comparing with the quotient decides the overflow without performing the multiplication. A
    // bound too large to scale becomes MAX_COST.
    if (static_cast<double>(top) >= static_cast<double>(MAX_COST) / multiplier)
        return MAX_COST;
    return capCost(static_cast<long double>(static_cast<double>(top) * multiplier));
}

// The order matters: the header gives the counts and the upper bound, the domains must exist
// before a scope can name them, and close() needs the totals of the records. A file that ends
// early still reaches close(), with the records read so far.
void NativeReader::read()
{
    readHeader();
    readDomains();
    int index = 0;
    for (; index < nbRecords; index++) {
        where = "cost function " + std::to_string(index);
        // False means that the file ended where an arity was expected, which is only worth a
        // warning. An end inside a record is an error raised by word().
        if (!readRecord(index))
            break;
    }
    if (index < nbRecords)
        std::cerr << "Warning: EOF reached before reading all the cost functions (initial number of cost functions too large?)" << std::endl;
    else {
        if (in.more())
            std::cerr << "Warning: EOF not reached after reading all the cost functions (initial number of cost functions too small?)" << std::endl;
    }
    close();
}

void NativeReader::readHeader()
{
    std::string name = token("problem name");
    nbvar = count("number of variables");
    // Read to step over it; readDomains() finds the real maximum.
    intValue("maximum domain size");
    nbRecords = count("number of cost functions");
    Cost top = cost("upper bound");
    if (Corvane::verbose >= 1)
        std::cout << "Read problem: " << name << std::endl;
    Corvane::nbvar = nbvar;
    // The bound has to be in place before the first record, because scaled() compares costs with
    // it.
    wcsp.updateUb(scaledUb(top));
}

void NativeReader::readDomains()
{
    where = "the domains";
    // All sizes first: domains that cannot be held are refused before any
    // is made.
    std::vector<int> sizes;
    long long values = 0;
    for (int i = 0; i < nbvar; i++) {
        // An interval ends at -size - 1, which must stay below the largest
        // Value so that one past its end is still a Value.
        int size = static_cast<int>(integer("domain size", -INT_MAX, INT_MAX));
        if (size == 0 || size > MAX_DOMAIN_SIZE)
            fail("domain size " + std::to_string(size) + " of variable " + std::to_string(i));
        sizes.push_back(size);
        // Interval variables have negative sizes and add nothing here, since they hold no list of
        // values.
        values += std::max(size, 0);
        checkTotalValues(values, " in " + where);
    }
    for (int i = 0; i < nbvar; i++) {
        int size = sizes[i];
        if (Corvane::verbose >= 3)
            std::cout << "read variable " << i << " of size " << size << std::endl;
        // The sign chooses the kind of variable. A size of 3 makes an enumerated variable on 0..2,
        // and a size of -5 makes an interval variable on 0..4. Size 0 was refused above.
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
    if (!in.word(word))
        return false;
    // The lower limit is -INT_MAX rather than INT_MIN so that the negation below is representable.
    int arity = static_cast<int>(number(word, "arity", -INT_MAX, INT_MAX));
    // A minus sign marks a table to be kept for reuse: -2 is a binary table that later records may
    // refer to. Arity 0 has no negative form and so cannot be shared.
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
    // A single tuple replaces the default cost instead of adding to it. A default of 5 with no
    // tuple contributes 5; a default of 5 with one tuple of cost 8 contributes 8.
    Cost c = (tuples == 1) ? nonNegativeCost("cost") : defCost;
    if (Corvane::verbose >= 3)
        std::cout << "read global lower bound contribution " << index << " of " << defCost << std::endl;
    // Without a multiplier the sum stays in integers and is exact. Otherwise it is formed in
    // floating point and capped, so a large product cannot wrap around.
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
    // An enumerated variable takes an ordinary table. An interval variable has no per-value costs,
    // so its record is a penalty followed by a list of values that must themselves cost 0.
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
        // An interval variable is checked against its current bounds, unlike the values of tables,
        // which are checked against the initial domain.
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
    // A default cost of zero or more starts a table. With two variables every negative default,
    // not just -1, announces an arithmetic function whose keyword comes next.
    if (defCost >= MIN_COST)
        readTable({ x, y }, shared, defCost);
    else {
        // Sharing keeps a list of costs, and an arithmetic function is made of parameters and has
        // none.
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
        // Only -1 introduces a global cost function here; other negative defaults are refused,
        // unlike in readBinary().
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
    // Tested after the global branch, so the arity limit applies to explicit tables and not to
    // global cost functions.
    if (arity > MAX_NARY_ARITY)
        readerError("Nary cost functions of arity > " + std::to_string(MAX_NARY_ARITY) + " not supported");
    readNaryTable(scope, shared, defCost);
}

// Arithmetic costs are taken as written: the multiplier does not apply.
void NativeReader::readArithmetic(int x, int y)
{
    std::string keyword = token("keyword");
    auto param = [this](const char* what) { return intValue(what); };
    // Constants are adjusted in long long and brought back here, because negating INT_MIN or
    // adding 1 to INT_MAX does not fit an int.
    auto fits = [this](long long v) {
        if (v < INT_MIN || v > INT_MAX)
            fail("constant " + std::to_string(v) + " out of range");
        return static_cast<Value>(v);
    };
    if (keyword == ">=" || keyword == ">" || keyword == "<=" || keyword == "<" || keyword == "=") {
        long long cst = param("constant");
        Value delta = param("maximum violation");
        // The relations compare x with y plus the constant and are rewritten for one kind of
        // posting. x > y + 3 is x >= y + 4, so the constant becomes 4. x <= y + 3 is y >= x - 3,
        // so the variables swap and the constant becomes -3. x < y + 3 is y >= x - 2, which gives
        // 1 - 3.
        if (keyword == ">=")
            wcsp.postSupxyc(x, y, fits(cst), delta);
        else if (keyword == ">")
            wcsp.postSupxyc(x, y, fits(cst + 1), delta);
        else if (keyword == "<=")
            wcsp.postSupxyc(y, x, fits(-cst), delta);
        else if (keyword == "<")
            wcsp.postSupxyc(y, x, fits(1 - cst), delta);
        else {
            // An equality is posted as two opposite inequalities. The negated constant is checked
            // first, so a constant out of range is refused before either half is posted.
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
            // The object is owned here only while it adds its own cost functions to the network,
            // and is destroyed on leaving this block. A null result means that the factory did not
            // accept the keyword.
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
    // A negative tuple count refers to a shared table: -1 is number 0 and -3 is number 2. The
    // arithmetic is in long long because INT_MIN is a possible count.
    long long j = -(static_cast<long long>(tupleCount) + 1);
    if (j >= static_cast<long long>(sharedTables.size()))
        readerError("Shared cost function number " + std::to_string(j) + " not already defined! Cannot reuse it!");
    const SharedTable& table = sharedTables[j];
    // Equal numbers of entries are not enough: a 2 by 6 table and a 3 by 4 one both have 12, but
    // their positions stand for different tuples.
    if (table.arity != arity || table.sizes != sizes)
        fail("shared cost function number " + std::to_string(j) + " has another arity or other domain sizes");
    return table;
}

void NativeReader::store(int arity, const std::vector<unsigned int>& sizes, int count, const std::vector<Cost>& costs,
    const std::vector<std::wstring>& tuples)
{
    // The position in this list is the number that later records use, so the order of storing is
    // part of the file format. A reuse that is itself shared gets a new number.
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
        // Starting from the default cost means that only the listed tuples need writing. A tuple
        // listed twice keeps its last cost.
        costs.assign(entries, scaled(defCost));
        for (int k = 0; k < tupleCount; k++) {
            size_t position = 0;
            // The values are read as digits in a mixed base. With sizes 2, 3 and 4, the tuple 1,
            // 2, 3 gives ((1 * 3) + 2) * 4 + 3 = 23, the last of 24 entries.
            for (int i = 0; i < arity; i++)
                position = position * sizes[i] + value(scope[i]);
            costs[position] = scaled(nonNegativeCost("cost"));
        }
        count = tupleCount;
        if (shared)
            store(arity, sizes, (arity == 1) ? static_cast<int>(sizes[0]) : static_cast<int>(entries), costs);
    } else {
        const SharedTable& table = sharedTable(tupleCount, arity, sizes);
        // A copy, already scaled when the table was first read, so it is not scaled again. It also
        // stays valid when store() makes the list of shared tables grow.
        costs = table.costs;
        count = table.count;
        if (shared)
            store(arity, sizes, table.count, costs);
    }
    // Unary tables are not posted now: tables on the same variable are merged, and close() hands
    // them over together.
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
        // The tuples and their costs are reused, but the default cost is the one of the present
        // record.
        const SharedTable& table = sharedTable(tupleCount, arity, sizes);
        tuples = table.tuples;
        costs = table.costs;
        count = table.count;
    } else {
        // A tuple is encoded with one character per variable, its value shifted by CHAR_FIRST; the
        // posting loop below subtracts the same shift.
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
    // Stored before the minimum is taken out, so that a later record, which may have another
    // default cost, works out its own minimum from the full costs.
    if (shared)
        store(arity, sizes, count, costs, tuples);
    defCost = scaled(defCost);
    // What the assignments must pay in any case moves to the lower bound. With a default of 5 and
    // tuples of cost 2 and 7, the bound gains 2, the default becomes 3 and the tuples 0 and 5.
    Cost minCost = initialMinimumCost(sizes, defCost, tuples, costs);
    if (minCost >= 1) {
        // The default can be below the minimum only when the whole tuple space is listed. It then
        // applies to no tuple and is left alone rather than made negative.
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
    // Counted in floating point, since the product of many domain sizes may exceed an integer
    // type.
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
            // Both are emptied together: sortedDomains holds bare pointers into the arrays of the
            // previous reading, which are freed here.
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
                // The entry points to an array owned by sortedArrays, so users of sortedDomains
                // must not free it.
                Corvane::sortedDomains[table.var->wcspIndex] = sorted;
            }
        } else
            std::cout << "Warning! Cannot sort domains in preprocesing with non-binary cost functions." << std::endl;
    }
    // Runs last, once the records have given the final constant, the merged unary tables and,
    // where asked for, the sorted domains.
    finishReading(wcsp, lbContribution, unaryTables, { nbvar, maxDomainSize, nbRecords, maxArity });
}

} // namespace

void readNativeFormat(WCSP& wcsp, std::istream& file)
{
    NativeReader(wcsp, file).read();
}
