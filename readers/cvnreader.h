// Shared pieces of the problem readers: the unary tables collected while a
// file is read, and the one way a reader stops on bad input.
#ifndef CVN_READER_H
#define CVN_READER_H

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvntypes.h"

class EnumeratedVariable;

// The most entries a reader lets one cost table hold.
const long long MAX_TABLE_SIZE = 1LL << 24;

// A unary cost table read from a problem file, added to the variable's unary
// costs only once every other cost function is posted.
struct TemporaryUnaryConstraint {
    EnumeratedVariable* var;
    std::vector<Cost> costs;
};

// What a reader's stop throws when stops are thrown (see core/cvnstop.h).
using ReaderError = Stop;
// The stop switch stopsThrow, under the name the readers' hosts know.
extern bool& readerErrorsThrow;

// A bad parameter of a record that a cost function reads itself (the global
// cost functions); the native reader reports it with the record's place.
class RecordParameterError : public std::runtime_error {
public:
    explicit RecordParameterError(const std::string& what)
        : std::runtime_error(what)
    {
    }
};

// Bad input: the message as one line on standard error, status 1, through
// stop().
[[noreturn]] void readerError(const std::string& message);
// The same stop with the message on another stream (some record stops are
// reported on standard output).
[[noreturn]] void readerError(const std::string& message, std::ostream& os);

#endif
