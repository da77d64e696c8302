// Shared pieces of the problem readers: the unary tables collected while a
// file is read, and the one way a reader stops on bad input.
#ifndef CVN_READER_H
#define CVN_READER_H

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cvntypes.h"

class EnumeratedVariable;

// The most entries a reader lets one cost table hold.
const long long MAX_TABLE_SIZE = 1LL << 24;
// The most values the domains of one problem may hold in all (about 40
// bytes each once the problem is built).
const long long MAX_TOTAL_VALUES = 1LL << 25;
// Refuses, before they are made, domains of `total` values in all beyond
// MAX_TOTAL_VALUES; `where` ends the message.
void checkTotalValues(long long total, const std::string& where);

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

#endif
