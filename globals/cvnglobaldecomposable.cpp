// Decomposable global cost functions: counter chains, partial sums and state
// chains posted as tables. Every table is laid out on the initial domains
// (position = value), so that values removed while the problem is still
// being built cannot shift an entry.
#include "globals/cvnglobaldecomposable.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "core/cvnwcsp.h"
#include "globals/cvnglobalconstr.h"
#include "globals/cvnglobalkeywords.h"
#include "readers/cvnreader.h"

namespace {

// A parameter stop of these cost functions ends with status 128.
const int PARAMETER_STOP = 128;

// The temporary reader holds no more than a reference to the stream, so successive calls of these
// helpers read on from where the last one stopped. The text in what names the parameter being
// read.
std::string word(std::istream& in, const char* what) { return GlobalRecordReader(in).word(what); }

long long integer(std::istream& in, const char* what, long long lo, long long hi) { return GlobalRecordReader(in).integer(what, lo, hi); }

// The accepted range matches the result type here and in the helpers below, so the narrowing cast
// cannot change a number that passed the check.
int intValue(std::istream& in, const char* what) { return static_cast<int>(integer(in, what, INT_MIN, INT_MAX)); }
int count(std::istream& in, const char* what) { return static_cast<int>(integer(in, what, 0, INT_MAX)); }
// Reads through long long because the top half of the unsigned range does not fit an int. A lower
// bound is not compared with its upper bound here.
unsigned int bound(std::istream& in, const char* what) { return static_cast<unsigned int>(integer(in, what, 0, UINT_MAX)); }
// A negative cost is refused at reading. One above MAX_COST is accepted and brought down later,
// where degreeCost or capped uses it.
Cost weight(std::istream& in, const char* what) { return static_cast<Cost>(integer(in, what, 0, LLONG_MAX)); }

// The cost function constructors that take semantics begin with these two fields, in this order,
// before the parameters of their own rule.
void readSemantics(std::istream& in, std::string& semantics, Cost& baseCost)
{
    semantics = word(in, "semantics");
    baseCost = weight(in, "base cost");
}

// Brings a cost into MIN_COST .. MAX_COST, so that a huge base cost or weight can go into a table
// or a product.
Cost capped(Cost c) { return std::min(std::max(c, MIN_COST), MAX_COST); }

// d × c, saturating at MAX_COST.
Cost times(long long d, Cost c)
{
    c = capped(c);
    // Leaving here for a zero cost also keeps the division below from dividing by zero.
    if (d <= 0 || c == MIN_COST)
        return MIN_COST;
    // Dividing tests for overflow before the product is formed. If MAX_COST were 10 and c were 3,
    // the quotient would be 3: d = 3 gives 9, while d = 4 saturates instead of giving 12.
    if (d > MAX_COST / c)
        return MAX_COST;
    return d * c;
}

// degreeCost has no branch of its own for lin and var, which give the same cost; the words are
// listed here so that its last branch can take both.
bool knownSemantics(const std::string& semantics)
{
    return semantics == "hard" || semantics == "lin" || semantics == "var" || semantics == "quad";
}

// Cost of the violation degree d; false for a semantics word that is none
// of the four.
bool degreeCost(const std::string& semantics, long long d, Cost baseCost, Cost& cost)
{
    // An unknown word leaves cost untouched. Callers therefore either preset it or test the result
    // before storing it; a new caller must do one of the two.
    if (!knownSemantics(semantics))
        return false;
    // With base cost 5 and degree 3, hard costs 5, lin and var cost 15 and quad costs 45. Hard
    // charges the base cost once whatever the degree, so it forbids a tuple only if the base cost
    // is high enough.
    if (d <= 0)
        cost = MIN_COST;
    else if (semantics == "hard")
        cost = capped(baseCost);
    else if (semantics == "quad")
        cost = times(d, times(d, baseCost));
    else
        cost = times(d, baseCost);
    return true;
}

// Violation degree of s against r; false for a comparator that is none of
// the six.
bool comparatorDegree(const std::string& comparator, long long s, long long r, long long& d)
{
    // Set before the comparator is looked at, so d is 0 even when the function returns false. For
    // the order comparators, d is how far s must move to satisfy the relation: against r = 5, s =
    // 7 gives 2 for <= and 3 for <, since s must come down to 4. For != the degree is at most 1.
    d = 0;
    if (comparator == "==")
        d = (s > r) ? s - r : r - s;
    else if (comparator == "!=")
        d = (s == r) ? 1 : 0;
    else if (comparator == "<")
        d = (s >= r) ? s - r + 1 : 0;
    else if (comparator == "<=")
        d = (s > r) ? s - r : 0;
    else if (comparator == ">")
        d = (s <= r) ? r - s + 1 : 0;
    else if (comparator == ">=")
        d = (s < r) ? r - s : 0;
    else
        return false;
    return true;
}

// Entries of a table on variables of these sizes, refused beyond the most a
// table may hold, before anything is allocated.
size_t tableEntries(std::initializer_list<long long> sizes)
{
    long long entries = 1;
    for (long long size : sizes) {
        // Testing each size before multiplying keeps the product within the square of
        // MAX_TABLE_SIZE, as entries has itself passed the limit on the turn before.
        if (size > MAX_TABLE_SIZE)
            throw RecordParameterError("domain of " + std::to_string(size) + " values too large for a decomposition");
        entries *= size;
        if (entries > MAX_TABLE_SIZE)
            throw RecordParameterError("cost table too large for a decomposition");
    }
    // An empty domain gives 0 entries, which is accepted.
    return static_cast<size_t>(entries);
}

long long initSize(WCSP* wcsp, int var) { return wcsp->getDomainInitSize(var); }

// The largest initial value over the variables (-1 when all are empty).
long long largestValue(WCSP* wcsp, const std::vector<int>& vars)
{
    // Starting from -1 lets callers use the result plus one as the number of values to loop over,
    // which is 0 when there is nothing to post.
    long long hi = -1;
    for (int var : vars)
        hi = std::max(hi, initSize(wcsp, var) - 1);
    return hi;
}

// Appends to to the successors of from. The decompositions record each link in the direction of
// the chain, from a counter to the variable it reads and from that variable to the next counter.
void follows(WCSP* wcsp, int from, int to) { (*wcsp->getListSuccessors())[from].push_back(to); }

// Largest value of each counter of a chain over vars: one more per counted
// value, or the value itself when values are summed.
std::vector<long long> counterBounds(WCSP* wcsp, const std::vector<int>& vars, bool counting)
{
    // One bound more than there are variables, because the chain starts with a counter fixed to 0.
    // For domains of 3 and 4 values the bounds are 0, 2, 5 when summing and 0, 1, 2 when counting.
    std::vector<long long> sups(vars.size() + 1, 0);
    // The maximum with 0 keeps an empty domain, whose largest value would be -1, from lowering the
    // bound.
    for (size_t p = 0; p < vars.size(); p++)
        sups[p + 1] = sups[p] + (counting ? 1 : std::max(0LL, initSize(wcsp, vars[p]) - 1));
    return sups;
}

// Entries of all the tables of such a chain, each refused beyond the cap.
long long counterChainEntries(WCSP* wcsp, const std::vector<int>& vars, bool counting)
{
    std::vector<long long> sups = counterBounds(wcsp, vars, counting);
    long long total = 0;
    // One ternary table per variable, over counter, variable and next counter. Counting over three
    // variables of 2 values takes 1·2·2 + 2·2·3 + 3·2·4 = 40 entries.
    for (size_t p = 0; p < vars.size(); p++)
        total += static_cast<long long>(tableEntries({ sups[p] + 1, initSize(wcsp, vars[p]), sups[p + 1] + 1 }));
    // Callers post a unary table on the last counter, so its domain must pass the limit too.
    // Nothing is added to the total for it.
    tableEntries({ sups.back() + 1 });
    return total;
}

// A decomposition into `copies` groups of `entries` table entries each holds
// no more in all than one table may: one chain per value of a large domain
// would otherwise fill the memory with tables each within the cap.
void checkDecompositionEntries(long long copies, long long entries)
{
    // The division avoids overflow in copies × entries, and the test on copies guards it when
    // there is no value to post.
    if (copies > 0 && entries > MAX_TABLE_SIZE / copies)
        throw RecordParameterError("cost table too large for a decomposition");
}

// Counters c0 … cm, named name followed by i, all created before any table;
// c(p+1) = cp + the step of xp's value: 1 for a value of counted (0 for
// another), or the value itself without a set. Every other combination
// costs the upper bound. Returns the counters.
std::vector<int> postCounterChain(WCSP* wcsp, const std::string& name, const std::vector<int>& vars, const std::set<int>* counted)
{
    Cost top = wcsp->getUb();
    size_t m = vars.size();
    // Called for its refusal, the total being dropped: if a table would be too large the exception
    // leaves before any counter exists. It also bounds the counters, so the cast to Value below is
    // made on checked numbers.
    counterChainEntries(wcsp, vars, counted != nullptr);
    std::vector<long long> sups = counterBounds(wcsp, vars, counted != nullptr);
    std::vector<int> counters;
    // A counter's domain starts at 0, so its value is also its position in the tables. The first
    // counter has the single value 0, which starts the count without a unary cost.
    for (size_t i = 0; i <= m; i++)
        counters.push_back(wcsp->makeEnumeratedVariable(name + std::to_string(i), 0, static_cast<Value>(sups[i])));
    // Each table makes the next counter a function of the current one and the variable, so a
    // complete assignment of vars leaves exactly one zero-cost run of counters.
    for (size_t p = 0; p < m; p++) {
        follows(wcsp, counters[p], vars[p]);
        follows(wcsp, vars[p], counters[p + 1]);
        long long dx = initSize(wcsp, vars[p]), dnext = sups[p + 1] + 1;
        std::vector<Cost> costs(tableEntries({ sups[p] + 1, dx, dnext }), top);
        for (long long j = 0; j <= sups[p]; j++)
            for (long long v = 0; v < dx; v++) {
                long long k = j + (counted ? (counted->count(static_cast<int>(v)) ? 1 : 0) : v);
                // The next counter varies fastest, then the variable. The index stays inside the
                // table because k is at most sups[p] plus the largest step, which is how sups[p +
                // 1] was built.
                costs[(j * dx + v) * dnext + k] = MIN_COST;
            }
        wcsp->postTernaryConstraint(counters[p], vars[p], counters[p + 1], costs);
    }
    return counters;
}

// Puts the current number of variables into the name. Posting a chain adds at least one counter,
// so the next chain gets another prefix: with 12 variables the counters are called WAmong12_0,
// WAmong12_1 and so on.
std::string prefixed(const char* prefix, WCSP* wcsp) { return prefix + std::to_string(wcsp->numberOfVariables()) + "_"; }

// Ends without a newline, so that the caller can finish the line. The range lets a rule whose last
// variable is the result print that variable apart.
void displayScope(const char* name, unsigned int arity, const int* scope, unsigned int from, unsigned int to)
{
    std::cout << name << " (" << arity << ") : ";
    for (unsigned int i = from; i < to; i++)
        std::cout << scope[i] << " ";
}

void displayValues(const std::set<int>& values)
{
    std::cout << "val : ";
    for (int v : values)
        std::cout << v << " ";
    std::cout << std::endl;
}

void displayBounds(const std::map<int, std::pair<unsigned int, unsigned int>>& bounds)
{
    for (const auto& entry : bounds)
        std::cout << entry.first << " [" << entry.second.first << ":" << entry.second.second << "]" << std::endl;
}

void displayHalves(const char* name, unsigned int arity, const int* scope)
{
    std::cout << name << " (" << arity << ") : ";
    for (unsigned int i = 0; i < arity; i++) {
        std::cout << scope[i] << " ";
        if (i + 1 == arity / 2)
            std::cout << "| ";
    }
    std::cout << std::endl;
}

// Reads a count, then that many triples of value, lower and upper bound. Each triple goes to set
// as soon as it is read, so a repeated value is met before the rest of the record.
void readBounds(std::istream& in, const std::function<void(int, unsigned int, unsigned int)>& set)
{
    int n = count(in, "number of values");
    for (int i = 0; i < n; i++) {
        int value = intValue(in, "value");
        unsigned int lb = bound(in, "lower bound");
        unsigned int ub = bound(in, "upper bound");
        set(value, lb, ub);
    }
}

void addBounds(std::map<int, std::pair<unsigned int, unsigned int>>& bounds, const char* owner, int value, unsigned int lb, unsigned int ub)
{
    // A second entry for the same value is an error, not a replacement: the map holds one pair of
    // bounds per value.
    if (bounds.count(value))
        stop(std::string(owner) + "::setBounds | Value " + std::to_string(value) + " is already watch", PARAMETER_STOP);
    bounds[value] = { lb, ub };
}

// Degree of a count outside [lb, ub].
long long outside(long long count, long long lb, long long ub) { return std::max(0LL, std::max(lb - count, count - ub)); }

// Restricts how often one single value is taken. The among object is a local that serves to post
// its tables; the variables and costs that remain belong to the network.
void postAmong(WCSP* wcsp, unsigned int arity, int* scope, const std::string& semantics, Cost baseCost, int value, unsigned int lb, unsigned int ub)
{
    WeightedAmong among(arity, scope);
    among.semantics = semantics;
    among.baseCost = baseCost;
    among.values.insert(value);
    among.lb = lb;
    among.ub = ub;
    among.addToCostFunctionNetwork(wcsp);
}

// Same, and with bounds the gcc cost on both counters of each value.
void postSame(WCSP* wcsp, unsigned int arity, int* scope, const std::string& semantics, Cost baseCost,
    const std::map<int, std::pair<unsigned int, unsigned int>>* bounds)
{
    Cost top = wcsp->getUb();
    // The first h variables are compared with the next h as multisets, through one pair of
    // counters per value.
    unsigned int h = arity / 2;
    std::vector<int> all(scope, scope + 2 * h);
    long long hi = largestValue(wcsp, all);
    // Both counters of a value range over 0 .. h, hence h + 1 positions on each side.
    long long pairEntries = static_cast<long long>(tableEntries({ h + 1LL, h + 1LL }));
    // Per value: a counting chain on each half, each tied to its counter,
    // and the table between the two counters.
    long long perValue = counterChainEntries(wcsp, std::vector<int>(scope, scope + h), true)
        + counterChainEntries(wcsp, std::vector<int>(scope + h, scope + 2 * h), true) + 3 * pairEntries;
    // Done before the first variable is made, so a refused decomposition leaves the network as it
    // was. The 3 in perValue stands for the two tables that tie a counter to its chain and the one
    // between the two counters.
    checkDecompositionEntries(hi + 1, perValue);
    std::vector<int> left, right;
    // The counters of the values are made first and stay together. The chains posted next add
    // variables of their own.
    for (long long v = 0; v <= hi; v++) {
        left.push_back(wcsp->makeEnumeratedVariable("WSame_ValueLeft=" + std::to_string(v), 0, h));
        right.push_back(wcsp->makeEnumeratedVariable("WSame_ValueRight=" + std::to_string(v), 0, h));
    }
    for (long long v = 0; v <= hi; v++)
        for (int side = 0; side < 2; side++) {
            // The half's variables followed by its counter: WeightedVarAmong takes the last
            // variable of its scope as the count of the others.
            std::vector<int> counted(scope + side * h, scope + side * h + h);
            counted.push_back(side ? right[v] : left[v]);
            WeightedVarAmong among(h + 1, counted.data());
            among.semantics = "hard";
            // With the upper bound as base cost a wrong counter value is forbidden, so the
            // counters follow the variables exactly and the cost of the rule is carried by the
            // tables posted afterwards.
            among.baseCost = top;
            among.values.insert(static_cast<int>(v));
            among.addToCostFunctionNetwork(wcsp);
        }
    for (long long v = 0; v <= hi; v++) {
        std::vector<Cost> costs(tableEntries({ h + 1LL, h + 1LL }), MIN_COST);
        for (unsigned int i = 0; i <= h; i++)
            for (unsigned int j = 0; j <= h; j++) {
                Cost c = MIN_COST;
                // The larger count is subtracted from first because the counts are unsigned. Each
                // value is charged on its own: halves {1, 1} and {1, 2} differ by one for value 1
                // and by one for value 2, so lin with base cost 5 costs 10.
                degreeCost(semantics, (i > j) ? i - j : j - i, baseCost, c);
                costs[i * (h + 1) + j] = c;
            }
        wcsp->postBinaryConstraint(left[v], right[v], costs);
    }
    if (!bounds)
        return;
    for (long long v = 0; v <= hi; v++) {
        auto entry = bounds->find(static_cast<int>(v));
        // A value without bounds keeps the comparison of its two counts and gets no cardinality
        // cost.
        if (entry == bounds->end())
            continue;
        std::vector<Cost> costs(h + 1, MIN_COST);
        for (unsigned int i = 0; i <= h; i++) {
            Cost c = MIN_COST;
            degreeCost(semantics, outside(i, entry->second.first, entry->second.second), baseCost, c);
            costs[i] = c;
        }
        // The same table goes on both counters, so a count outside its bounds in both halves is
        // paid twice.
        wcsp->postUnary(left[v], costs);
        wcsp->postUnary(right[v], costs);
    }
}

void notYetImplemented() { std::cerr << "Not yet implemented" << std::endl; }

} // namespace

// Base and factory.

DecomposableGlobalCostFunction::DecomposableGlobalCostFunction()
{
    // A global setting: creating such a cost function is enough to change it, before anything is
    // posted.
    Corvane::Berge_Dec = 1;
}

DecomposableGlobalCostFunction::DecomposableGlobalCostFunction(unsigned int arity, int* scope)
    : arity(arity)
    , scope(new int[arity])
{
    // The object works on its own copy and the destructor frees it, so the caller may pass a
    // temporary array, as postSame does.
    std::copy(scope, scope + arity, this->scope);
    Corvane::Berge_Dec = 1;
}

DecomposableGlobalCostFunction::~DecomposableGlobalCostFunction() { delete[] scope; }

// The keyword table supplies the function that reads the record from the stream. A keyword that is
// missing from it, or has no decomposable form, gives a null pointer that the caller must test,
// and nothing is read from the stream.
DecomposableGlobalCostFunction* DecomposableGlobalCostFunction::FactoryDGCF(std::string keyword, unsigned int arity, int* scope, std::istream& in)
{
    const GlobalKeyword* row = findGlobalKeyword(keyword);
    if (row && row->decomposable)
        return row->decomposable(arity, scope, in);
    std::cout << keyword << " unknown decomposable global cost function" << std::endl;
    return nullptr;
}

// Writes an ANSI escape sequence: 1 to 7 set the background colour, 8 sets white text on black,
// and any other number returns to normal. The stream is returned so that output can follow in the
// same expression.
std::ostream& DecomposableGlobalCostFunction::color(int c)
{
    if (c >= 1 && c <= 7)
        std::cout << "\033[4" << c << "m";
    else if (c == 8)
        std::cout << "\033[40m\033[37m";
    else
        std::cout << "\033[0m";
    return std::cout;
}

// Among and variable among.

WeightedAmong::WeightedAmong(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    // The record holds semantics, base cost, number of values, the values, then the two bounds.
    // The values go into a set, so one listed twice counts once.
    readSemantics(in, semantics, baseCost);
    int n = count(in, "number of values");
    for (int i = 0; i < n; i++)
        values.insert(intValue(in, "value"));
    lb = bound(in, "lower bound");
    ub = bound(in, "upper bound");
}

Cost WeightedAmong::evaluate(int* assignment)
{
    long long n = 0;
    for (unsigned int i = 0; i < arity; i++)
        n += values.count(assignment[i]);
    Cost c = MIN_COST;
    // c is preset because degreeCost does not write it for an unknown word.
    degreeCost(semantics, outside(n, lb, ub), baseCost, c);
    return c;
}

void WeightedAmong::addToCostFunctionNetwork(WCSP* wcsp)
{
    Cost top = wcsp->getUb();
    std::vector<int> counters = postCounterChain(wcsp, prefixed("WAmong", wcsp), std::vector<int>(scope, scope + arity), &values);
    // One entry for each count from 0 to arity, which is the domain of the last counter. An entry
    // that degreeCost does not fill stays at the upper bound.
    std::vector<Cost> costs(arity + 1, top);
    for (unsigned int i = 0; i <= arity; i++) {
        Cost c;
        // With four variables, bounds [1, 2], lin and base cost 3, the counts 0 to 4 cost 3, 0, 0,
        // 3 and 6, as long as the upper bound is not lower.
        if (degreeCost(semantics, outside(i, lb, ub), baseCost, c))
            costs[i] = std::min(c, top);
    }
    wcsp->postUnary(counters.back(), costs);
}

void WeightedAmong::display()
{
    displayScope("WAmong", arity, scope, 0, arity);
    std::cout << std::endl;
    std::cout << "sem : " << semantics << " " << baseCost << std::endl;
    displayValues(values);
    std::cout << "bounds [" << lb << ":" << ub << "]" << std::endl;
}

// The last variable of the scope is the required count of the others, so the record has no bounds.
WeightedVarAmong::WeightedVarAmong(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    int n = count(in, "number of values");
    for (int i = 0; i < n; i++)
        values.insert(intValue(in, "value"));
}

Cost WeightedVarAmong::evaluate(int*)
{
    notYetImplemented();
    return MIN_COST;
}

void WeightedVarAmong::addToCostFunctionNetwork(WCSP* wcsp)
{
    if (semantics != "hard")
        std::cout << "\033[41m" << "WARNING :: only hard semantics can be considered" << "\033[0m" << std::endl;
    // The scope needs at least one variable. The other arity - 1 variables are the ones counted,
    // so the counter takes arity values, 0 .. arity - 1.
    int y = scope[arity - 1];
    long long dy = initSize(wcsp, y);
    // Checks the last table ahead of the chain, so that a refusal comes before the counters are
    // created.
    tableEntries({ arity, dy });
    std::vector<int> counters = postCounterChain(wcsp, prefixed("WAmong", wcsp), std::vector<int>(scope, scope + arity - 1), &values);
    int c = counters.back();
    follows(wcsp, c, y);
    // Two different numbers cost the base cost, however far apart they are; the semantics word has
    // no part in the table.
    std::vector<Cost> costs(tableEntries({ arity, dy }), capped(baseCost));
    // Zero cost on the diagonal, where count and y agree. The loop stops at the smaller of the two
    // domains: a count that y cannot take has no zero entry in its row.
    for (long long j = 0; j < arity && j < dy; j++)
        costs[j * dy + j] = MIN_COST;
    wcsp->postBinaryConstraint(c, y, costs);
}

void WeightedVarAmong::display()
{
    displayScope("WVarAmong", arity, scope, 0, arity - 1);
    std::cout << " == " << scope[arity - 1] << std::endl;
    std::cout << "sem : " << semantics << " " << baseCost << std::endl;
    displayValues(values);
}

// Sum, variable sum, overlap.

WeightedSum::WeightedSum(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    comparator = word(in, "comparator");
    rightRes = intValue(in, "right-hand side");
}

Cost WeightedSum::evaluate(int* assignment)
{
    long long s = 0;
    for (unsigned int i = 0; i < arity; i++)
        s += assignment[i];
    long long d;
    // d is 0 for a satisfied comparator. For <= 5 with lin and base cost 2, a sum of 7 has degree
    // 2 and costs 4.
    if (!comparatorDegree(comparator, s, rightRes, d))
        return MIN_COST;
    Cost c = MIN_COST;
    degreeCost(semantics, d, baseCost, c);
    return c;
}

void WeightedSum::addToCostFunctionNetwork(WCSP* wcsp)
{
    Cost top = wcsp->getUb();
    // Passing no set makes the chain add up the values themselves, so the last variable holds the
    // whole sum.
    std::vector<int> sums = postCounterChain(wcsp, prefixed("WSum", wcsp), std::vector<int>(scope, scope + arity), nullptr);
    // The sum's domain starts at 0, so an index into this table is the sum itself.
    std::vector<Cost> costs(wcsp->getDomainInitSize(sums.back()), top);
    for (size_t v = 0; v < costs.size(); v++) {
        long long d;
        if (!comparatorDegree(comparator, static_cast<long long>(v), rightRes, d))
            std::cout << "comparator " << comparator << " not handle yet" << std::endl;
        Cost c;
        if (degreeCost(semantics, d, baseCost, c))
            costs[v] = c;
    }
    wcsp->postUnary(sums.back(), costs);
}

void WeightedSum::display()
{
    displayScope("WSum", arity, scope, 0, arity);
    std::cout << std::endl;
    std::cout << comparator << " " << rightRes << std::endl;
    std::cout << semantics << " " << baseCost << std::endl;
}

WeightedVarSum::WeightedVarSum(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    comparator = word(in, "comparator");
}

Cost WeightedVarSum::evaluate(int*)
{
    notYetImplemented();
    return MIN_COST;
}

void WeightedVarSum::addToCostFunctionNetwork(WCSP* wcsp)
{
    Cost top = wcsp->getUb();
    // The last variable takes the part of the right-hand side; the chain adds up the ones before
    // it.
    int y = scope[arity - 1];
    long long dy = initSize(wcsp, y);
    std::vector<int> sums = postCounterChain(wcsp, prefixed("WVarSum", wcsp), std::vector<int>(scope, scope + arity - 1), nullptr);
    int s = sums.back();
    long long ds = initSize(wcsp, s);
    std::vector<Cost> costs(tableEntries({ ds, dy }), top);
    for (long long i = 0; i < ds; i++)
        for (long long j = 0; j < dy; j++) {
            // The degree is taken between sum i and right-hand value j, so the table covers every
            // pair that the initial domains allow.
            long long d;
            comparatorDegree(comparator, i, j, d);
            Cost c;
            if (degreeCost(semantics, d, baseCost, c))
                costs[i * dy + j] = (semantics == "hard") ? c : std::min(c, top);
        }
    wcsp->postBinaryConstraint(s, y, costs);
}

void WeightedVarSum::display()
{
    displayScope("WVarSum", arity, scope, 0, arity - 1);
    std::cout << comparator << " " << scope[arity - 1] << " (" << semantics << " " << baseCost << ")" << std::endl;
}

WeightedOverlap::WeightedOverlap(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    comparator = word(in, "comparator");
    rightRes = intValue(in, "right-hand side");
}

Cost WeightedOverlap::evaluate(int* assignment)
{
    // Position i of the first half is compared with position i of the second. Two equal zeros do
    // not count as an overlap.
    unsigned int h = arity / 2;
    long long s = 0;
    for (unsigned int i = 0; i < h; i++)
        s += (assignment[i] != 0 && assignment[i] == assignment[h + i]) ? 1 : 0;
    long long d;
    if (!comparatorDegree(comparator, s, rightRes, d))
        return MIN_COST;
    // Here != costs the flat base cost on equality, before the semantics word is looked at. The
    // posted table makes the same exception.
    if (comparator == "!=")
        return (s == rightRes) ? capped(baseCost) : MIN_COST;
    Cost c = MIN_COST;
    degreeCost(semantics, d, baseCost, c);
    return c;
}

void WeightedOverlap::addToCostFunctionNetwork(WCSP* wcsp)
{
    Cost top = wcsp->getUb();
    unsigned int h = arity / 2;
    // Read once and used in both families of names, although variables are added between them.
    std::string start = std::to_string(wcsp->numberOfVariables());
    // The sizes are checked for every pair first, so a refusal comes before the first overlap
    // variable is created.
    for (unsigned int i = 0; i < h; i++)
        tableEntries({ initSize(wcsp, scope[i]), initSize(wcsp, scope[h + i]), 2 });
    std::vector<int> overlaps;
    for (unsigned int i = 0; i < h; i++)
        overlaps.push_back(wcsp->makeEnumeratedVariable("WOVERL_OVER_" + start + "_" + std::to_string(i), 0, 1));
    for (unsigned int i = 0; i < h; i++) {
        int x = scope[i], y = scope[h + i];
        follows(wcsp, x, overlaps[i]);
        follows(wcsp, y, overlaps[i]);
        long long dx = initSize(wcsp, x), dy = initSize(wcsp, y);
        std::vector<Cost> costs(tableEntries({ dx, dy, 2 }), top);
        // The third variable is 1 exactly when both values are equal and not 0. The wrong flag
        // keeps the upper bound, so each pair of values leaves one choice.
        for (long long a = 0; a < dx; a++)
            for (long long c = 0; c < dy; c++)
                costs[(a * dy + c) * 2 + ((a == c && a != 0) ? 1 : 0)] = MIN_COST;
        wcsp->postTernaryConstraint(x, y, overlaps[i], costs);
    }
    // Counting the value 1 among the flags gives the number of overlapping positions, from 0 to h.
    std::set<int> one = { 1 };
    std::vector<int> counters = postCounterChain(wcsp, "WOVERL_AMONG_" + start + "_", overlaps, &one);
    std::vector<Cost> costs(h + 1, top);
    long long d;
    // A trial run with 0 to learn whether the comparator is known. If it is not, the loop is left
    // out and each count keeps the upper bound.
    if (!comparatorDegree(comparator, 0, rightRes, d))
        std::cout << "comparator " << comparator << " not handle yet" << std::endl;
    else
        for (unsigned int v = 0; v <= h; v++) {
            comparatorDegree(comparator, v, rightRes, d);
            Cost c;
            // The cast makes this a signed comparison, so a negative right-hand side matches no
            // count instead of turning into a large unsigned number.
            if (comparator == "!=")
                costs[v] = (v == static_cast<long long>(rightRes)) ? capped(baseCost) : MIN_COST;
            else if (d <= 0)
                costs[v] = MIN_COST;
            else if (degreeCost(semantics, d, baseCost, c))
                costs[v] = c;
        }
    wcsp->postUnary(counters.back(), costs);
}

void WeightedOverlap::display()
{
    unsigned int h = arity / 2;
    displayScope("WOverlap", arity, scope, 0, arity);
    std::cout << std::endl;
    std::cout << semantics << " " << baseCost << std::endl;
    std::cout << "{ ";
    for (unsigned int i = 0; i < h; i++)
        std::cout << scope[i] << " ";
    std::cout << "}" << std::endl;
    std::cout << "{ ";
    for (unsigned int i = h; i < arity; i++)
        std::cout << scope[i] << " ";
    std::cout << "}" << std::endl;
    std::cout << comparator << " " << rightRes << std::endl;
}

// All-different, cardinality, same, same with cardinality.

WeightedAllDifferent::WeightedAllDifferent(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    display();
}

Cost WeightedAllDifferent::evaluate(int*)
{
    notYetImplemented();
    return MIN_COST;
}

void WeightedAllDifferent::addToCostFunctionNetwork(WCSP* wcsp)
{
    std::vector<int> vars(scope, scope + arity);
    // Values run over the union of the initial domains, 0 .. hi, with one among cost function for
    // each.
    long long hi = largestValue(wcsp, vars);
    checkDecompositionEntries(hi + 1, counterChainEntries(wcsp, vars, true));
    // Bounds 0 and 1 let a value be taken at most once. Three variables sharing a value have
    // degree 2, so lin with base cost 4 costs 8. Each value adds arity + 1 counters to the
    // network.
    for (long long v = 0; v <= hi; v++)
        postAmong(wcsp, arity, scope, semantics, baseCost, static_cast<int>(v), 0, 1);
}

void WeightedAllDifferent::display()
{
    displayScope("WeightedAllDifferent", arity, scope, 0, arity);
    std::cout << std::endl;
    std::cout << semantics << " " << baseCost << std::endl;
}

WeightedGcc::WeightedGcc(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    // The bounds map is already constructed when the constructor body runs, so the callback can
    // fill it while the record is being read.
    readBounds(in, [this](int value, unsigned int lb, unsigned int ub) { setBounds(value, lb, ub); });
}

void WeightedGcc::setBounds(int value, unsigned int lb, unsigned int ub) { addBounds(bounds, "WeightedGcc", value, lb, ub); }

Cost WeightedGcc::evaluate(int*)
{
    notYetImplemented();
    return MIN_COST;
}

void WeightedGcc::addToCostFunctionNetwork(WCSP* wcsp)
{
    checkDecompositionEntries(static_cast<long long>(bounds.size()),
        counterChainEntries(wcsp, std::vector<int>(scope, scope + arity), true));
    // One among per listed value. A value without an entry in bounds is left free.
    for (const auto& entry : bounds)
        postAmong(wcsp, arity, scope, semantics, baseCost, entry.first, entry.second.first, entry.second.second);
}

void WeightedGcc::display()
{
    displayScope("WeightedGcc", arity, scope, 0, arity);
    std::cout << std::endl;
    std::cout << semantics << " " << baseCost << std::endl;
    displayBounds(bounds);
}

// Goes through every subset of vars by leaving out or taking vars[i], and posts on each subset of
// two or more that the total lies between the summed lower and upper bounds. There are 2 to the
// power n subsets, so n must stay small. For n = 3 that is three pairs and one triple.
void WeightedGcc::rec_sum_counters(WCSP* wcsp, int* chosen, int k, int lo, int hi, int* vars, int* los, int* his, int n, int i)
{
    if (i < n) {
        rec_sum_counters(wcsp, chosen, k, lo, hi, vars, los, his, n, i + 1);
        // Written after the first call, because that call uses the same place in chosen for later
        // variables. The array needs room for n entries.
        chosen[k] = vars[i];
        rec_sum_counters(wcsp, chosen, k + 1, lo + los[i], hi + his[i], vars, los, his, n, i + 1);
        return;
    }
    Cost top = wcsp->getUb();
    // The counters of different values cannot add up to more than the number of variables, so the
    // upper limit is cut to the arity.
    long long high = std::min<long long>(arity, hi);
    auto within = [lo, high](long long s) { return s >= lo && s <= high; };
    if (k == 2) {
        long long d0 = initSize(wcsp, chosen[0]), d1 = initSize(wcsp, chosen[1]);
        std::vector<Cost> costs(tableEntries({ d0, d1 }), top);
        for (long long a = 0; a < d0; a++)
            for (long long b = 0; b < d1; b++)
                if (within(a + b))
                    costs[a * d1 + b] = MIN_COST;
        wcsp->postBinaryConstraint(chosen[0], chosen[1], costs);
    } else if (k == 3) {
        long long d0 = initSize(wcsp, chosen[0]), d1 = initSize(wcsp, chosen[1]), d2 = initSize(wcsp, chosen[2]);
        std::vector<Cost> costs(tableEntries({ d0, d1, d2 }), top);
        for (long long a = 0; a < d0; a++)
            for (long long b = 0; b < d1; b++)
                for (long long c = 0; c < d2; c++)
                    if (within(a + b + c))
                        costs[(a * d1 + b) * d2 + c] = MIN_COST;
        // Up to three variables the limits fit in one explicit table. Larger subsets go through
        // two hard sums, one for each limit.
        wcsp->postTernaryConstraint(chosen[0], chosen[1], chosen[2], costs);
    } else if (k > 3) {
        wcsp->postWSum(chosen, k, "hard", top, ">=", lo);
        wcsp->postWSum(chosen, k, "hard", top, "<=", static_cast<int>(high));
    }
}

WeightedSame::WeightedSame(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    // The scope is read as two halves of equal length, so an odd number of variables cannot be
    // split.
    if (arity % 2 != 0)
        stop("WeightedSame::Constructor the scope must be even", PARAMETER_STOP);
}

Cost WeightedSame::evaluate(int*)
{
    notYetImplemented();
    return MIN_COST;
}

void WeightedSame::addToCostFunctionNetwork(WCSP* wcsp) { postSame(wcsp, arity, scope, semantics, baseCost, nullptr); }

void WeightedSame::display()
{
    displayHalves("WeightedSame", arity, scope);
    std::cout << semantics << " " << baseCost << std::endl;
}

WeightedSameGcc::WeightedSameGcc(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
{
    readSemantics(in, semantics, baseCost);
    readBounds(in, [this](int value, unsigned int lb, unsigned int ub) { setBounds(value, lb, ub); });
    if (arity % 2 != 0)
        stop("WeightedSameGcc::Constructor the scope must be even", PARAMETER_STOP);
}

void WeightedSameGcc::setBounds(int value, unsigned int lb, unsigned int ub) { addBounds(bounds, "WeightedSameGcc", value, lb, ub); }

Cost WeightedSameGcc::evaluate(int*)
{
    notYetImplemented();
    return MIN_COST;
}

void WeightedSameGcc::addToCostFunctionNetwork(WCSP* wcsp) { postSame(wcsp, arity, scope, semantics, baseCost, &bounds); }

void WeightedSameGcc::display()
{
    displayHalves("WeightedSameGcc", arity, scope);
    std::cout << semantics << " " << baseCost << std::endl;
    displayBounds(bounds);
}

// Weighted automaton and weighted regular.

WFA::WFA(int n)
    : nbStates(static_cast<unsigned int>(std::max(0, n)))
{
}

WFA::WFA(std::istream& in)
{
    // The number of states must be at least 1. State numbers are read as any count and compared
    // with the number of states when the automaton is posted.
    nbStates = static_cast<unsigned int>(integer(in, "number of states", 1, INT_MAX));
    auto readStates = [&in](std::vector<std::pair<int, Cost>>& states) {
        int n = count(in, "number of states");
        for (int i = 0; i < n; i++) {
            // Read into a variable first, because the order in which function arguments are
            // evaluated is not fixed and the state comes before its cost in the record.
            int q = count(in, "state");
            states.emplace_back(q, weight(in, "state cost"));
        }
    };
    readStates(initialStates);
    readStates(acceptingStates);
    int nt = count(in, "number of transitions");
    for (int i = 0; i < nt; i++) {
        Transition t;
        t.start = count(in, "transition start");
        t.symbol = count(in, "transition symbol");
        t.end = count(in, "transition end");
        t.weight = weight(in, "transition weight");
        transitions.push_back(t);
    }
}

// Builds an automaton that charges cost each time the word occurs, overlaps included. State q
// means that the last q symbols read are the first q of the word, and every state accepts at no
// cost.
WFA::WFA(int nbSymbols, std::string word, Cost cost)
{
    size_t length = word.size();
    nbStates = static_cast<unsigned int>(length);
    initialStates.emplace_back(0, MIN_COST);
    for (size_t q = 0; q < length; q++)
        acceptingStates.emplace_back(static_cast<int>(q), MIN_COST);
    for (size_t q = 0; q < length; q++)
        for (int k = 0; k < nbSymbols; k++) {
            // What has been read after symbol k in state q. Symbols are written as characters
            // counted from 48, the digit 0, so the word must use the same coding.
            std::string s = word.substr(0, q) + static_cast<char>(48 + k);
            Cost w = (s == word) ? cost : MIN_COST;
            int target = 0;
            // Looks for the longest end of s that is also a beginning of the word. The limit
            // length - 1 sends a complete occurrence to a shorter match, so that the next one may
            // overlap it. For word 010, state 2 with symbol 0 pays the cost and goes to state 1,
            // with symbol 1 it goes to state 0.
            for (size_t g = std::min(length - 1, q + 1); g >= 1; g--)
                if (s.compare(s.size() - g, g, word, 0, g) == 0) {
                    target = static_cast<int>(g);
                    break;
                }
            transitions.push_back({ static_cast<int>(q), target, k, w });
        }
}

void WFA::display()
{
    std::cout << "Number of states = " << nbStates << std::endl;
    std::cout << "Initial States : " << std::endl;
    for (const auto& q : initialStates)
        std::cout << q.first << "(" << q.second << ")" << std::endl;
    std::cout << "Accepting States : " << std::endl;
    for (const auto& q : acceptingStates)
        std::cout << q.first << "(" << q.second << ")" << std::endl;
    std::cout << "Transition : " << std::endl;
    for (const Transition& t : transitions)
        std::cout << t.start << " x " << t.symbol << " --(" << t.weight << ")--> " << t.end << std::endl;
}

WeightedRegular::WeightedRegular(unsigned int arity, int* scope, std::istream& in)
    : DecomposableGlobalCostFunction(arity, scope)
    , automaton(new WFA(in))
{
}

WeightedRegular::~WeightedRegular() { delete automaton; }

// Takes ownership: the automaton held before is deleted, and the new one is deleted by the
// destructor, so it must come from new.
void WeightedRegular::setWFA(WFA* wfa)
{
    delete automaton;
    automaton = wfa;
}

Cost WeightedRegular::evaluate(int*)
{
    std::cout << "WeightedRegular::evaluate => no yet implemented" << std::endl;
    return MIN_COST;
}

void WeightedRegular::addToCostFunctionNetwork(WCSP* wcsp)
{
    Corvane::Berge_Dec = 1;
    Cost top = wcsp->getUb();
    // Index of the first state variable. Later indices are computed from it, so the state
    // variables must be created one after another with no other variable between them.
    int first = static_cast<int>(wcsp->numberOfVariables());
    if (first == 0)
        throw RecordParameterError("weighted regular in a problem without variables");
    if (!automaton)
        throw RecordParameterError("weighted regular without automaton");
    long long n = automaton->nbStates;
    if (n < 1)
        throw RecordParameterError("weighted regular automaton without states");
    // Start, end and symbol become table indices below, so they are checked before the first
    // variable is made. This also covers automata that were not read from a stream.
    for (const WFA::Transition& t : automaton->transitions) {
        if (t.start < 0 || t.start >= n || t.end < 0 || t.end >= n)
            throw RecordParameterError("transition between states " + std::to_string(t.start) + " and " + std::to_string(t.end) + " outside 0.." + std::to_string(n - 1));
        if (t.symbol < 0 || t.weight < MIN_COST)
            throw RecordParameterError("transition with a negative symbol or weight");
    }
    for (const auto* states : { &automaton->initialStates, &automaton->acceptingStates })
        for (const auto& q : *states)
            if (q.second < MIN_COST)
                throw RecordParameterError("negative state cost " + std::to_string(q.second));
    // Same table size as in the posting loop, tested early so that a refusal leaves the network
    // unchanged.
    for (unsigned int i = 0; i < arity; i++)
        tableEntries({ n, initSize(wcsp, scope[i]), n });
    bool trace = Corvane::verbose >= 2;
    if (trace) {
        std::cout << "DEBUG>> wregular found : inital number of variables before creation = " << first << std::endl;
        std::cout << "DEBUG>> wregular Automatum Total number of states: " << n << std::endl;
        std::cout << "DEBUG>> wregular Initial states number: " << automaton->initialStates.size() << std::endl;
        std::cout << "DEBUG>> wregular add new variable from " << first << " to " << first + arity + 1 << std::endl;
        std::cout << "DEBUG>> wregular q0 index " << first << " domain = " << n << std::endl;
    }
    auto stateCosts = [&](const std::vector<std::pair<int, Cost>>& states) {
        // A state that is not listed costs the upper bound. If a state is listed twice, its last
        // cost holds.
        std::vector<Cost> costs(n, top);
        for (const auto& q : states) {
            if (q.first < 0 || q.first >= n)
                readerError("wregular tuple error " + std::to_string(q.first) + "out of domain" + std::to_string(n), std::cout);
            costs[q.first] = capped(q.second);
        }
        return costs;
    };
    std::string name = "WR" + std::to_string(first);
    int q0 = wcsp->makeEnumeratedVariable(name, 0, static_cast<Value>(n - 1));
    if (trace)
        std::cout << "wregular add varname =" << name << "=> var index " << wcsp->numberOfVariables() << " domain size = " << n << std::endl;
    // Without initial states no unary cost is posted, so the run may start in any state for free.
    // An empty accepting list is different: its table is posted and gives every state the upper
    // bound.
    if (!automaton->initialStates.empty()) {
        std::vector<Cost> costs = stateCosts(automaton->initialStates);
        wcsp->postUnary(q0, costs);
        if (trace) {
            std::cout << "DEBUG>> wregular initial state (q0) vector size ( nbre value) = " << n << std::endl;
            std::cout << "DEBUG>> wregular var q0= " << first << " number of constraint wregular initialisation ==>" << wcsp->numberOfConstraints() << std::endl;
        }
    }
    // A sequence of arity symbols passes through arity + 1 states, so one state variable per
    // symbol is added after q0.
    for (unsigned int i = 1; i <= arity; i++) {
        name = std::to_string(first + i);
        wcsp->makeEnumeratedVariable(name, 0, static_cast<Value>(n - 1));
        if (trace)
            std::cout << "DEBUG>> wregular add varname =" << name << "=> rank " << wcsp->numberOfVariables() << " domain = " << n << std::endl;
    }
    if (trace)
        std::cout << "DEBUG>> wregular Final number of variables : " << wcsp->numberOfVariables() << std::endl;
    // The state after the last symbol, which takes the accepting costs. With an empty scope it is
    // q0 itself.
    int last = static_cast<int>(wcsp->numberOfVariables()) - 1;
    std::vector<Cost> accepting = stateCosts(automaton->acceptingStates);
    wcsp->postUnary(last, accepting);
    if (trace)
        std::cout << "DEBUG>> wregular last q varname = " << last << std::endl;
    for (unsigned int i = 0; i < arity; i++) {
        int qi = first + i, xi = scope[i], qj = first + i + 1;
        if (trace)
            std::cout << "DEBUG>>wregular  post ternary on  qi =" << qi << " xi =" << xi << " qj =" << qj << std::endl;
        long long d = initSize(wcsp, xi);
        // Starts at the upper bound, so a move without a transition is forbidden. The same
        // transitions fill one table per position of the scope.
        std::vector<Cost> costs(tableEntries({ n, d, n }), top);
        for (const WFA::Transition& t : automaton->transitions) {
            if (trace) {
                std::cout << "DEBUG>> wregular init cost vector for ternary rank= " << i << std::endl;
                std::cout << "DEBUG>> wregular add ternary table qi =" << qi << " xi =" << xi << " qj =" << qj << std::endl;
                std::cout << "DEBUG>> wregular Ternary const DOMAIN SIZE = " << costs.size() << " Dom qi =" << n << " Dom Xi=" << d
                          << " Dom Qj =" << n << " -------" << std::endl;
                std::cout << "DEBUG>> wregular initial COST SIZE = " << costs.size() << std::endl;
                std::cout << "DEBUG>> wregular number of constraint before ternary cost function : " << wcsp->numberOfConstraints() << std::endl;
            }
            // A symbol outside the initial domain of xi has no place in the table and is passed
            // over. With 3 states and 2 values, the transition from 1 by symbol 1 to 2 is entry
            // (1·2 + 1)·3 + 2 = 11 of 18. For repeated transitions the last weight holds.
            if (t.symbol < d)
                costs[(t.start * d + t.symbol) * n + t.end] = capped(t.weight);
        }
        wcsp->postTernaryConstraint(qi, xi, qj, costs);
        // Records the order state, symbol, next state, as the counter chains do for their
        // counters.
        follows(wcsp, qi, xi);
        follows(wcsp, xi, qj);
    }
    if (Corvane::verbose >= 1)
        std::cout << "DEBUG>> wregular Total number of constraints after wregular posting " << wcsp->numberOfConstraints() << std::endl;
}

void WeightedRegular::display()
{
    displayScope("WRegular", arity, scope, 0, arity);
    std::cout << std::endl;
    if (automaton)
        automaton->display();
    else
        std::cout << "no automaton associated" << std::endl;
}
