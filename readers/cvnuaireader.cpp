// The UAI reader of graphical models, its evidence file, and the UAI result
// writer.
#include "readers/cvnreader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <algorithm>
#include <limits>
#include <sstream>

#include "core/cvnenumvar.h"
#include "core/cvnresultfile.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"

namespace {

// The largest bound a UAI reading starts from: a sum of many table costs
// below it, or three times it, still fits in a cost.
const Cost UAI_TOP = MAX_COST / 81;

// Whitespace-separated numbers of a file, each checked as it is read.
class NumberScanner {
public:
    // The file is opened on construction, so callers test opened() before they read the first
    // token.
    explicit NumberScanner(const std::string& fileName)
        : name(fileName)
        , in(fileName)
    {
    }

    bool opened() const { return in.opened(); }

    // False at the end of the file; bad input when the token is not an
    // integer within [lo, hi].
    bool integer(long long& value, const std::string& what, long long lo, long long hi)
    {
        // A false return means end of file and leaves value unset. A malformed or out-of-range
        // token doesn't return at all, because fail() ends the reading, so callers have just the
        // end of file to handle.
        if (!in.word(text))
            return false;
        std::string error = integerWithin(text, in.cut(), what, lo, hi, value, QUOTED);
        if (!error.empty())
            fail(error);
        return true;
    }
    bool real(long double& value, const std::string& what)
    {
        if (!in.word(text))
            return false;
        char* parsed;
        value = std::strtold(text.c_str(), &parsed);
        // Refuses a token that was cut, one with trailing characters such as "0.5x", one with no
        // digits, and NaN, which is the one value unequal to itself. Infinities pass, including
        // one strtold returns for a number too large, so readTable() must judge them.
        if (in.cut() || parsed != text.c_str() + text.size() || parsed == text.c_str() || value != value)
            fail("'" + text.substr(0, QUOTED) + "' is not a number (" + what + ")");
        return true;
    }
    // An empty result stands for the end of the file, which is how read() notices a missing model
    // kind.
    std::string word()
    {
        if (!in.word(text))
            return std::string();
        in.skipRest();
        return text;
    }
    // Numbers still to read are at most this many: each takes a character
    // and a separator.
    size_t room() const { return static_cast<size_t>(std::min<unsigned long long>(in.left() / 2 + 1, SIZE_MAX)); }

    [[noreturn]] void fail(const std::string& what) const { readerError("Error: " + what + " in " + name); }

private:
    // A token quoted in a message is cut short when long.
    static const size_t QUOTED = 40;
    const std::string name;
    TokenScanner in;
    std::string text;
};

// Default stream formatting keeps tiny values readable in messages: 1e-09 stays "1e-09", where
// std::to_string would print 0.000000.
std::string numberText(long double x)
{
    std::ostringstream text;
    text << x;
    return text.str();
}

// Holds the whole model in memory between two phases. Headers and tables are read and checked
// first, then post() hands them to the WCSP, since the upper bound that replaces forbidden costs
// depends on all the tables.
class UaiReader {
public:
    UaiReader(WCSP& wcsp, const std::string& fileName, NumberScanner& in)
        : wcsp(wcsp)
        , fileName(fileName)
        , in(in)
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
    // Lies above UAI_TOP, so no converted cost can be mistaken for it. It marks entries between
    // readTable() and post(), which replaces it before the costs reach the WCSP.
    static const Cost FORBIDDEN = MAX_COST;

    WCSP& wcsp;
    // A reference, so the string must outlive the reader.
    const std::string& fileName;
    NumberScanner& in;
    // When set, entries are log-probabilities: normalising subtracts the maximum instead of
    // dividing by it, and zero probability is written as minus infinity.
    bool logLikelihoods;
    bool markov = false;
    int nbvar = 0;
    int nbFunctions = 0;
    int maxDomainSize = 0;
    int maxArity = 0;
    std::vector<Function> functions;
    // Cost that applies to every assignment: the minima taken out of tables plus the functions
    // with an empty scope.
    Cost lbContribution = MIN_COST;
    // Starts at 1 so that the bound stays strictly above the sum of the tables' largest costs.
    // Largest costs of 5 and 7 give 13, and an assignment costing 12 is still accepted.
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

// Sets how many cost units one unit of negative log-probability is worth, chosen so that a factor
// of 1 - 10^-resolution costs one unit. With resolution 1 the factor is -1/ln(0.9), about 9.49,
// and a probability of 0.9 then costs about 1.
void UaiReader::setPrecision()
{
    // Resolution 0 would take the logarithm of zero and give a factor of 0, making all costs
    // vanish. A negative one would give NaN.
    if (Corvane::resolution < 1)
        readerError("Error: precision " + std::to_string(Corvane::resolution) + " below 1");
    Corvane::NormFactor = -1.0L / log1pl(-powl(10.0L, -static_cast<Double>(Corvane::resolution)));
    if (Corvane::NormFactor > static_cast<Double>(4611686018427387903LL / Corvane::resolution))
        readerError("This resolution cannot be ensured on the data type used to represent costs.");
    if (Corvane::verbose >= 1)
        std::cout << "NormFactor= " << Corvane::NormFactor << std::endl;
}

// The order matters. The precision must be set before a table is converted, the variables must
// exist before scopes and table sizes are checked against them, and the evidence comes last
// because it assigns variables of the finished model.
void UaiReader::read()
{
    setPrecision();
    Corvane::markov_log = 0;
    wcsp.updateUb(UAI_TOP);
    std::string kind = in.word();
    if (kind.empty())
        in.fail("unexpected end of file reading the model kind");
    // Any other kind is handled as a Bayesian network: its tables are not normalised, and entries
    // above probability 1 are refused.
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
    std::vector<int> sizes;
    // The running total is checked after each size, so an oversized model is refused before the
    // second loop creates a single variable.
    long long values = 0;
    for (int i = 0; i < nbvar; i++) {
        sizes.push_back(static_cast<int>(integer("domain size of variable " + std::to_string(i), 1, MAX_DOMAIN_SIZE)));
        values += sizes.back();
        checkTotalValues(values, " in " + fileName);
    }
    for (int i = 0; i < nbvar; i++) {
        int size = sizes[i];
        if (Corvane::verbose >= 3)
            std::cout << "read variable " << i << " of size " << size << std::endl;
        // Variables are created in file order and named by their index, with values 0 to size - 1.
        // Scopes and evidence refer to them by that same index.
        wcsp.makeEnumeratedVariable(std::to_string(i), 0, size - 1);
        maxDomainSize = std::max(maxDomainSize, size);
    }
}

void UaiReader::readHeaders()
{
    nbFunctions = static_cast<int>(integer("number of functions", 0, INT_MAX));
    for (int j = 0; j < nbFunctions; j++) {
        long long arity;
        // End of file is tolerated just here, between functions; inside a scope it is an error.
        // nbFunctions keeps the announced count while functions holds those really read, so read()
        // loops over the latter.
        if (!in.integer(arity, "arity of function " + std::to_string(j), 0, INT_MAX)) {
            std::cerr << "Warning: EOF reached before reading all the cost functions (initial number of cost functions too large?)" << std::endl;
            break;
        }
        if (arity > MAX_NARY_ARITY)
            readerError("Nary cost functions of arity > " + std::to_string(MAX_NARY_ARITY) + " not supported");
        Function f;
        for (long long i = 0; i < arity; i++) {
            // With no variables the range is 0 to -1, which is empty, so any scope entry is
            // refused.
            int var = static_cast<int>(integer("variable of function " + std::to_string(j), 0, nbvar - 1LL));
            // A repeated variable would make the table list tuples giving it two values at once,
            // so it is refused at each arity. The search is linear, but the arity is already
            // limited.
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
    // The caller must not pass a Markov table whose maximum is zero probability: both forms of
    // normalising would then yield NaN. readTable() handles such tables itself.
    if (logLikelihoods) {
        if (markov)
            x -= max;
        Cost c = wcsp.LogLike2Cost(x);
        return (c >= UAI_TOP) ? FORBIDDEN : c;
    }
    // Scales the largest entry to 1, whose logarithm is 0. Potentials 2, 4 and 1 become 0.5, 1 and
    // 0.25, which also brings potentials above 1 into the range of probabilities.
    if (markov)
        x /= max;
    // Tested after the division, so an entry that underflows to zero is forbidden too, and before
    // the logarithm, where zero would be taken for an overflow.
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
        size_t size = wcsp.getDomainInitSize(var);
        // Divides the room instead of multiplying the sizes, so the product cannot overflow. With
        // room for 10 entries and domains of 3 and 4, entries becomes 3, then 3 > 10 / 4 = 2 stops
        // the reading. Domain sizes are at least 1, so the division is valid.
        if (entries > in.room() / size)
            in.fail("missing entries in the " + what);
        entries *= size;
    }
    // An empty scope leaves the product at 1: a constant function has exactly one entry.
    if (static_cast<unsigned long long>(count) != entries)
        in.fail("entry count " + std::to_string(count) + " of the " + what + " is not the product of its domain sizes, "
            + std::to_string(entries));
    // A file of unknown size grows the table only as its entries come.
    std::vector<long double> numbers;
    numbers.reserve(std::min<size_t>(entries, 1 << 20));
    // Starting from minus infinity leaves the maximum there when all log entries are zero
    // probabilities, which the allForbidden test relies on.
    long double max = -std::numeric_limits<long double>::infinity();
    for (size_t k = 0; k < entries; k++) {
        long double x;
        if (!in.real(x, "entry of the " + what))
            in.fail("missing entries in the " + what);
        if (logLikelihoods) {
            // -inf is a zero probability; a Bayesian one cannot exceed 1.
            if (x == std::numeric_limits<long double>::infinity() || (!markov && x > 0))
                in.fail("log-probability " + numberText(x) + " in the " + what);
        } else if (x < 0 || x == std::numeric_limits<long double>::infinity() || (!markov && x > 1))
            in.fail((markov ? "potential " : "probability ") + numberText(x) + " in the " + what);
        max = std::max(max, x);
        numbers.push_back(x);
    }
    // A Markov table whose entries are all zero forbids every tuple.
    bool allForbidden = markov && (logLikelihoods ? max == -std::numeric_limits<long double>::infinity() : max == 0);
    f.costs.resize(entries);
    Cost largest = MIN_COST;
    Cost smallest = FORBIDDEN;
    // Conversion needs a second pass because the maximum is known only once the whole table is
    // read.
    for (size_t k = 0; k < entries; k++) {
        Cost c = allForbidden ? FORBIDDEN : entryCost(numbers[k], max);
        f.costs[k] = c;
        // Forbidden entries are left out of the largest cost, since they would push the bound
        // straight to its cap. They do enter smallest, which stays FORBIDDEN only if no entry is
        // allowed.
        if (c != FORBIDDEN)
            largest = std::max(largest, c);
        smallest = std::min(smallest, c);
    }
    // Uses the largest cost before the minimum is subtracted below, so the bound also covers what
    // moves to lbContribution.
    candidateUb = std::min(UAI_TOP, candidateUb + largest);
    // Moves the table's minimum into the common lower bound: costs 4, 6 and FORBIDDEN become 1
    // less 3 at most when the minimum is 3, while FORBIDDEN is kept intact so that post() still
    // recognises it.
    if (Corvane::preprocessNary >= 1 && smallest >= 1 && smallest != FORBIDDEN) {
        for (Cost& c : f.costs)
            if (c != FORBIDDEN)
                c -= smallest;
        lbContribution = addCost(lbContribution, smallest);
        if (Corvane::verbose >= 2)
            std::cout << "IC0 performed for cost function " << j << " with initial minimum cost " << smallest << std::endl;
    }
    // Remembers the logarithm of the maximum divided out of the table. solution_UAI() adds the
    // total back to report the likelihood of the unnormalised model. An all-zero table was not
    // normalised and would add minus infinity.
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
        // Brings forbidden entries down from MAX_COST to a value that can be added to others
        // without overflow yet still exceeds the bound. With a bound of 13, FORBIDDEN becomes 39
        // and a cost of 12 is unchanged.
        for (Cost& c : f.costs)
            if (c >= ub)
                c = 3 * ub;
        switch (f.scope.size()) {
        case 0:
            lbContribution = addCost(lbContribution, f.costs[0]);
            break;
        case 1:
            // Unary tables are collected per variable and handed to finishReading() instead of
            // being posted here. The cast holds because readVariables() creates enumerated
            // variables only.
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
        // Swapping with an empty vector gives the memory back at once, which clear() need not do,
        // so posted tables don't pile up beside the WCSP's own data.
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
    // The returned index ties the tuples to this constraint and must be closed with
    // postNaryConstraintEnd() once they are all given.
    int index = wcsp.postNaryConstraintBegin(f.scope.data(), arity, MIN_COST);
    std::vector<Value> tuple(arity, 0);
    for (size_t k = 0; k < f.costs.size(); k++) {
        if (f.costs[k] != MIN_COST)
            wcsp.postNaryConstraintTuple(index, tuple.data(), arity, f.costs[k]);
        // Advances the tuple like an odometer. Domains of 2 and 3 give (0,0), (0,1), (0,2), then
        // the last position wraps to 0 and carries, giving (1,0). It must run for zero costs too,
        // or later entries would land on wrong tuples.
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
    if (name.empty()) {
        name = fileName + ".evid";
        std::cerr << "No evidence file specified. Trying " << name << std::endl;
    }
    NumberScanner evidence(name);
    if (!evidence.opened()) {
        // A file named by the user must exist, while the guessed name may be absent, which simply
        // means no evidence.
        if (!Corvane::evidence_file.empty())
            readerError("Could not open file " + name);
        std::cerr << "No evidence file. " << std::endl;
        return;
    }
    // False means end of file, which the parsing below uses to tell the forms apart. Variable and
    // domain ranges are checked later, once it is known which numbers are variables and which are
    // values.
    auto number = [&evidence](long long& v, const char* what) { return evidence.integer(v, what, INT_MIN, INT_MAX); };
    const char* badCount = "Error: incorrect number of evidences.";
    long long count;
    if (!number(count, "number of evidences"))
        readerError(badCount);
    if (count == 0)
        return;
    std::vector<std::pair<long long, long long>> observed;
    long long first, value;
    // A leading 1 may be a sample count or the number of observations, so the next number is read
    // as the count for now. In "1 2 0 1 4 0" it is a true count of 2, followed by the pairs (0,1)
    // and (4,0).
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
        // The file ended after two numbers, so what was taken for a count is the variable. "3 1"
        // observes variable 3 at 1, and "1 2 3" ends here with count 2 and first 3, observing
        // variable 2 at 3.
        if (!number(value, "value"))
            observed.push_back({ count, first });
        else {
            observed.push_back({ first, value });
            // Starts at 1 because the first pair has already been read.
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
        // Repeating an observation with the same value is accepted and merged by the map; two
        // different values contradict each other.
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
    // The two vectors are parallel, in increasing variable order, and all observations are
    // assigned in one call.
    wcsp.assignLS(variables, values);
}

} // namespace

void WCSP::read_uai2008(const char* fileName)
{
    NumberScanner in(fileName);
    if (!in.opened())
        readerError(std::string("Could not open file ") + fileName);
    // The temporary string made from fileName lives until the end of this full expression. The
    // reader keeps a reference to it, so storing the reader and calling read() in a later
    // statement would leave that reference dangling.
    UaiReader(*this, fileName, in).read();
}

// The result file always holds the last solution only; the front end wrote
// the first line before the first solution.
void WCSP::solution_UAI(Cost cost, bool)
{
    if (!Corvane::uai || Corvane::isZ)
        return;
    // The first solution is appended to the line already in the buffer. Later ones empty the
    // buffer and write that line again, so the previous solution is replaced.
    if (Corvane::uai_firstoutput)
        Corvane::uai_firstoutput = false;
    else {
        Corvane::solution_file.str("");
        Corvane::solution_file << "MPE" << std::endl;
    }
    if (Corvane::showSolutions) {
        std::cout << "t " << cpuTime() - Corvane::startCpuTime << std::endl;
        // Converts the cost back to a log-likelihood and adds the shift gathered while normalising
        // Markov tables. It stays 0 for other models, which are not normalised.
        std::cout << "s " << Cost2LogLike(cost) + Corvane::markov_log << std::endl;
        std::cout << numberOfVariables();
        printSolution(std::cout);
        std::cout << std::endl;
    }
    Corvane::solution_file << numberOfVariables();
    printSolution(Corvane::solution_file);
    Corvane::solution_file << std::endl;
    // Called last, once the buffer holds the complete solution.
    writeUaiResultFile();
}
