// The Max-SAT (DIMACS CNF and weighted CNF) and quadratic pseudo-Boolean
// readers.
#include "readers/cvnreader.h"

#include <climits>
#include <cmath>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <array>
#include <algorithm>

#include "core/cvncostsum.h"
#include "core/cvnwcsp.h"

namespace {

// Beyond this many variables a header is taken as damaged rather than
// building millions of variables for a file that cannot mention them.
const long long MAX_BOOLEAN_VARIABLES = 1LL << 26;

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
        size_t table = tableOf(key);
        size_t entry = 0;
        for (int i = 0; i < k; i++)
            entry = 2 * entry + static_cast<size_t>(scope[i].second);
        Cost& c = tables[table].costs[entry];
        c = cappedSum(c, cost, MAX_COST);
    }

    // The number of tables so far; a new table takes the next position.
    size_t size() const { return tables.size(); }

    // The scope lists the least linked variables first: an order chosen when
    // posting walked the links of the first variable, which the tables'
    // scopes, and so the search, keep.
    // Posting ends the adding: the first table posted drops the index of
    // scopes, to make room for the network.
    void post(size_t table)
    {
        if (!slots.empty())
            std::vector<uint32_t>().swap(slots);
        const Table& t = tables[table];
        int k = (t.key[2] < 0) ? 2 : 3;
        std::array<int, 3> order = { 0, 1, 2 };
        for (int i = 1; i < k; i++)
            for (int j = i; j > 0 && wcsp.getDegree(t.key[order[j]]) < wcsp.getDegree(t.key[order[j - 1]]); j--)
                std::swap(order[j], order[j - 1]);
        std::vector<Cost> costs(static_cast<size_t>(1) << k);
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
    struct Table {
        Key key;
        // 4 or 8 entries used, first variable of the key most significant
        std::array<Cost, 8> costs;
    };
    WCSP& wcsp;
    std::vector<Table> tables;

    // The tables by scope, in one array probed from the scope's hash: each
    // slot holds a table's position plus one, 0 when free.
    std::vector<uint32_t> slots;

    size_t firstSlot(const Key& key) const
    {
        uint64_t h = (uint64_t)(uint32_t)key[0];
        h = (h * UINT64_C(0x9E3779B97F4A7C15)) ^ (uint32_t)key[1];
        h = (h * UINT64_C(0x9E3779B97F4A7C15)) ^ (uint32_t)key[2];
        h *= UINT64_C(0x9E3779B97F4A7C15);
        return (size_t)(h >> 20) & (slots.size() - 1);
    }
    size_t slotOf(const Key& key) const
    {
        size_t mask = slots.size() - 1;
        size_t slot = firstSlot(key);
        while (slots[slot] != 0 && tables[slots[slot] - 1].key != key)
            slot = (slot + 1) & mask;
        return slot;
    }
    // The position of the table on key, made empty when there is none.
    size_t tableOf(const Key& key)
    {
        if (slots.empty())
            slots.assign(16, 0);
        size_t slot = slotOf(key);
        if (slots[slot] != 0)
            return slots[slot] - 1;
        size_t table = tables.size();
        tables.push_back({ key, {} });
        tables.back().costs.fill(MIN_COST);
        slots[slot] = static_cast<uint32_t>(table + 1);
        if (tables.size() > slots.size() / 4 * 3) {
            // At three quarters full the array doubles, each table probed again.
            slots.assign(2 * slots.size(), 0);
            for (size_t i = 0; i < tables.size(); i++)
                slots[slotOf(tables[i].key)] = static_cast<uint32_t>(i + 1);
        }
        return table;
    }
};

// While the tables are posted nothing is assigned (the unary costs come
// after them): the problem finds the binary of a pair by its pair.
class PairIndexWhilePosting {
public:
    PairIndexWhilePosting(WCSP& wcsp, size_t pairs)
        : wcsp(wcsp)
    {
        wcsp.indexBinariesByPair(true, pairs);
    }
    ~PairIndexWhilePosting() { wcsp.indexBinariesByPair(false); }
    PairIndexWhilePosting(const PairIndexWhilePosting&) = delete;
    PairIndexWhilePosting& operator=(const PairIndexWhilePosting&) = delete;

private:
    WCSP& wcsp;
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
        if (!in.opened())
            readerError(std::string("Could not open file ") + fileName);
    }

    WCSP& wcsp;
    TokenScanner in;
    std::string fileName;
    std::string where = "the header";
    BooleanTables tables;
    // The word being read, kept from one word to the next.
    std::string text;

    [[noreturn]] void fail(const std::string& what) { readerError("Error: " + what + " in " + where + " of " + fileName); }
    long long integer(const char* what, long long lo, long long hi);
    // A name, empty at the end of the file.
    std::string word()
    {
        if (!in.word(text))
            return std::string();
        in.skipRest();
        return text;
    }
};

long long NumericFileReader::integer(const char* what, long long lo, long long hi)
{
    long long value = 0;
    if (!in.word(text))
        fail(std::string("end of file reading the ") + what);
    switch (integerOf(text, in.cut(), value)) {
    case IntegerWord::NOT_A_NUMBER:
        fail("'" + text + "' is not an integer (" + what + ")");
    case IntegerWord::OUT_OF_RANGE:
        fail(std::string(what) + " " + text + " out of range");
    case IntegerWord::READ:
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
    if (word() != "p")
        readerError("Wrong wcnf format in " + fileName);
    std::string format = word();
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
        IntegerWord got = IntegerWord::NOT_A_NUMBER;
        if (in.onThisLine() && in.word(text)) {
            got = integerOf(text, in.cut(), top);
            if (got == IntegerWord::OUT_OF_RANGE)
                fail("top weight " + text + " out of range");
            // Not a weight: the word is the first of the clauses.
            if (got == IntegerWord::NOT_A_NUMBER)
                in.putBack(text);
        }
        if (got != IntegerWord::READ || top < 1)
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
    {
        PairIndexWhilePosting index(wcsp, 3 * tables.size());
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

    bool real(double& value);
    double weight();
};

// A real number in the C locale's notation, as a whole word.
bool QpboReader::real(double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !in.cut() && end != text.c_str() && end == text.c_str() + text.size();
}

double QpboReader::weight()
{
    double w = 0;
    if (!in.word(text))
        fail("end of file reading the weight");
    if (!real(w))
        fail("'" + text + "' is not a number (weight)");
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
    if (in.word(text) && real(extra))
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
    {
        PairIndexWhilePosting index(wcsp, tables.size());
        for (size_t t = 0; t < tables.size(); t++)
            tables.post(t);
    }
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
