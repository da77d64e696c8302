// Shared pieces of the problem readers: the scanner of their words, the
// unary tables collected while a file is read, and the one way a reader
// stops on bad input.
#ifndef CVN_READER_H
#define CVN_READER_H

#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cvnstop.h"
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

// Opens a problem or companion file for reading; false when it cannot be
// read, a folder included.
bool openInput(std::filebuf& buffer, const std::string& fileName);

// Whitespace-separated words of an input, read through a stream buffer that
// holds one bounded chunk of it at a time: memory does not grow with the
// length of a word, a line or the file. Other readers of the same stream
// (the parameters of a global cost function) go on where it stops.
class TokenScanner {
public:
    // Longer words are cut to this length: no number a reader accepts is as
    // long, and names and keywords are never needed longer.
    static const size_t WORD_LIMIT = 1024;

    explicit TokenScanner(std::streambuf& input)
        : in(&input)
    {
    }
    // Reads the named file itself; opened() is false when it cannot.
    explicit TokenScanner(const std::string& fileName);

    bool opened() const { return in != nullptr; }
    // Skips blanks; false at the end of the input.
    bool more();
    // The character at the reading point, once more() is true.
    char next();
    // Skips blanks up to the end of the line; true when a word follows on it.
    bool onThisLine();
    // Moves past the end of the line.
    void skipLine();
    // The next word, false at the end of the input. A word longer than
    // WORD_LIMIT comes cut, with cut() true and its rest left unread: a
    // number that long is an error at once.
    bool word(std::string& w);
    bool cut() const { return wordCut; }
    // Skips what is left of a cut word.
    void skipRest();
    // The word just read is read again next.
    void putBack(const std::string& w);
    // Characters still to read at the most (the file's size when known).
    unsigned long long left() const { return (size > consumed) ? size - consumed : 0; }

private:
    std::unique_ptr<std::filebuf> file;
    std::streambuf* in = nullptr;
    unsigned long long size = ~0ULL;
    unsigned long long consumed = 0;
    bool wordCut = false;
    bool pending = false;
    bool pendingCut = false;
    std::string pendingWord;

    // The character at the reading point, EOF at the end; a failing read
    // ends the input as the stream readers of the same file see it end.
    int peek()
    {
        try {
            return in ? in->sgetc() : EOF;
        } catch (const std::ios_base::failure&) {
            in = nullptr;
            return EOF;
        }
    }
    // Moves past the character at the reading point; the next one.
    int advance()
    {
        consumed++;
        try {
            return in->snextc();
        } catch (const std::ios_base::failure&) {
            in = nullptr;
            return EOF;
        }
    }
    static bool blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
};

// How a word reads as a decimal integer with an optional sign; a cut word
// is never a number.
enum class IntegerWord { READ, NOT_A_NUMBER, OUT_OF_RANGE };
IntegerWord integerOf(const std::string& word, bool cut, long long& value);
// Empty when the word gives an integer within [lo, hi], in value; otherwise
// why not, the word quoted up to `quoted` characters.
std::string integerWithin(const std::string& word, bool cut, const std::string& what, long long lo, long long hi,
    long long& value, size_t quoted = std::string::npos);

// The native format, read from the stream to its end.
void readNativeFormat(WCSP& wcsp, std::istream& file);

#endif
