// Shared pieces of the problem readers: the unary tables collected while a
// file is read, and the one way a reader stops on bad input.
#ifndef CVN_READER_H
#define CVN_READER_H

#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cvntypes.h"

class EnumeratedVariable;
class WCSP;

// The most entries a reader lets one cost table hold.
const long long MAX_TABLE_SIZE = 1LL << 24;
const int MAX_NARY_ARITY = 1000;
// Bounds on what one record may make the reader allocate: a domain or a
// table (MAX_TABLE_SIZE) beyond them is rejected before any memory is taken
// for it.
const long long MAX_DOMAIN_SIZE = 1LL << 24;

// A unary cost table read from a problem file, added to the variable's unary
// costs only once every other cost function is posted.
struct TemporaryUnaryConstraint {
    EnumeratedVariable* var;
    std::vector<Cost> costs;
};

// Thrown by readerError in place of ending the process, when
// readerErrorsThrow is set (a fuzzing or testing host that must survive bad
// input). Holds the one-line message.
class ReaderError : public std::runtime_error {
public:
    explicit ReaderError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

extern bool readerErrorsThrow;

// A bad parameter of a record that a cost function reads itself (the global
// cost functions); the native reader reports it with the record's place.
class RecordParameterError : public std::runtime_error {
public:
    explicit RecordParameterError(const std::string& what)
        : std::runtime_error(what)
    {
    }
};

// Bad input: prints the message as one line on standard error and ends the
// process with status 1 (or throws ReaderError, see above).
[[noreturn]] void readerError(const std::string& message);
// The same stop with the message on another stream (some record stops are
// reported on standard output).
[[noreturn]] void readerError(const std::string& message, std::ostream& os);

Cost capCost(long double c);
Cost capCost(Cost c);
Cost addCost(Cost a, Cost b);
void mergeUnaryTable(std::vector<TemporaryUnaryConstraint>& tables, std::map<EnumeratedVariable*, size_t>& tableOf,
    EnumeratedVariable* var, std::vector<Cost>& costs, Cost ub);

// What the summary line of a reading reports: counts as the file's header
// gives them, sizes as read.
struct ReadSummary {
    int variables;
    int maxDomainSize;
    int costFunctions;
    int maxArity;
};

void finishReading(WCSP& wcsp, Cost lbContribution, std::vector<TemporaryUnaryConstraint>& unaryTables, const ReadSummary& read);

// The native format, read from the stream to its end.
void readNativeFormat(WCSP& wcsp, std::istream& file);

#endif
