// Command-line option parsing and file-name globbing used by the front end.
#ifndef CVN_OPTIONS_H
#define CVN_OPTIONS_H

#include <string>
#include <vector>

// How an option takes its value.
enum OptionArgumentKind {
    ARG_NONE = 0, // no value
    ARG_SEPARATE = 1, // required value in the next word
    ARG_JOINED = 2, // required value joined by "="
    ARG_OPTIONAL = 3, // optional value joined by "="
    ARG_MULTIPLE = 4 // a run of following words, taken by the caller with multiArgs
};

// Error codes of the last option returned by OptionParser::next.
enum OptionError {
    OPTION_SUCCESS = 0,
    OPTION_UNRECOGNIZED = -1,
    OPTION_MULTIPLE_MATCH = -2,
    OPTION_ARGUMENT_NOT_ACCEPTED = -3,
    OPTION_BAD_ARGUMENT_FORMAT = -4,
    OPTION_MISSING_ARGUMENT = -5,
    OPTION_BAD_ARGUMENT_DATA = -6
};

// The text the front end prints for an error code.
const char* optionErrorText(int error);

// One row of an option table; a table ends with a row whose text is null.
struct OptionRecord {
    int id;
    const char* text;
    int kind;
};

// Walks a command line against an option table. A word beginning with "-"
// (other than "-" itself) is an option: its text up to the first "=" is
// matched exactly, or else as the beginning of exactly one option text.
// Every other word is a file argument.
class OptionParser {
public:
    OptionParser(int argc, char** argv, const OptionRecord* table);

    // The first word, or the empty text when there is none.
    const char* commandPath() const { return argc > 0 ? argv[0] : ""; }

    // Moves to the next option; false when the words are exhausted.
    bool next();
    int lastError() const { return error; }
    int optionId() const { return id; }
    const char* optionText() const { return text.c_str(); }
    // Null when the option came without a value.
    const char* optionArg() const { return hasValue ? value.c_str() : nullptr; }

    // Takes the n words that follow the current option. When fewer remain
    // (error -5) or one begins with "-" (error -6), takes none and returns
    // false.
    bool multiArgs(int n, std::vector<const char*>& words);

    // The file arguments met so far (all of them once next() returned false).
    const std::vector<char*>& files() const { return fileWords; }

private:
    const OptionRecord* match(const std::string& word);

    int argc;
    char** argv;
    const OptionRecord* table;
    int position; // next word to look at
    int error;
    int id;
    std::string text;
    std::string value;
    bool hasValue;
    std::vector<char*> fileWords;
};

// Expands file-name patterns in order. A pattern that matches nothing is
// kept as it stands; the entries "." and ".." are never returned.
class FileGlob {
public:
    // False on a globbing error (names then holds what was expanded).
    bool expand(int count, char* const* patterns);
    const std::vector<std::string>& names() const { return expanded; }

private:
    std::vector<std::string> expanded;
};

#endif
