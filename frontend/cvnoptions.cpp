/*
 * Splits a command line into options, their values and file words, and expands file-name patterns.
 * A call of next() moves plain words to the file list, then, if an option remains, leaves its id,
 * text, value and error for the accessors until a later call replaces them. next() and multiArgs()
 * advance the same position in argv, so a run of words has to be taken before next() is called
 * again. Glob expansion is independent of the parser and keeps its own list.
 */
#include "frontend/cvnoptions.h"

#include <cstring>
#include <glob.h>

const char* optionErrorText(int error)
{
    static const char* const texts[] = {
        "Success",
        "Unrecognized option",
        "Option matched multiple strings",
        "Option does not accept argument",
        "Invalid argument format",
        "\n Required argument is missing",
        "Invalid argument data",
    };
    // Codes run from 0 down to OPTION_BAD_ARGUMENT_DATA, and negating one gives its index: -3
    // reads texts[3]. A new code needs its text at the matching place.
    if (error > 0 || error < OPTION_BAD_ARGUMENT_DATA)
        return "Unknown error";
    return texts[-error];
}

OptionParser::OptionParser(int argc_, char** argv_, const OptionRecord* table_)
    : argc(argc_)
    , argv(argv_)
    , table(table_)
    , position(1)
    , error(OPTION_SUCCESS)
    , id(-1)
    , hasValue(false)
{
}

static bool isOptionWord(const char* word)
{
    return word[0] == '-' && word[1] != '\0';
}

const OptionRecord* OptionParser::match(const std::string& word)
{
    const OptionRecord* partial = nullptr;
    int partialCount = 0;
    for (const OptionRecord* record = table; record->text; ++record) {
        // An exact match returns at once, so it wins even when it also begins a longer option:
        // with -s and -save in the table, -s is found, and -sa is a unique beginning of -save.
        if (word == record->text)
            return record;
        if (std::strncmp(record->text, word.c_str(), word.size()) == 0) {
            partial = record;
            partialCount++;
        }
    }
    if (partialCount > 1) {
        error = OPTION_MULTIPLE_MATCH;
        return nullptr;
    }
    if (partialCount == 0)
        error = OPTION_UNRECOGNIZED;
    return partial;
}

bool OptionParser::next()
{
    while (position < argc && !isOptionWord(argv[position]))
        fileWords.push_back(argv[position++]);
    if (position >= argc)
        return false;

    const char* word = argv[position++];
    const char* equals = std::strchr(word, '=');
    text.assign(word, equals ? size_t(equals - word) : std::strlen(word));
    hasValue = (equals != nullptr);
    value = hasValue ? std::string(equals + 1) : std::string();
    error = OPTION_SUCCESS;
    id = -1;

    const OptionRecord* record = match(text);
    // A failed match still returns true, with id -1 and the error set, because false only means
    // that no option is left.
    if (!record)
        return true;
    id = record->id;
    switch (record->kind) {
    case ARG_NONE:
        if (hasValue)
            error = OPTION_ARGUMENT_NOT_ACCEPTED;
        break;
    case ARG_SEPARATE:
        if (hasValue)
            error = OPTION_BAD_ARGUMENT_FORMAT;
        else if (position >= argc)
            error = OPTION_MISSING_ARGUMENT;
        else {
            // The next word is taken whatever it begins with: after a separate-value option, -x
            // becomes the value and is not parsed as an option.
            value = argv[position++];
            hasValue = true;
        }
        break;
    case ARG_JOINED:
        if (!hasValue)
            error = OPTION_MISSING_ARGUMENT;
        break;
    case ARG_OPTIONAL:
        break;
    case ARG_MULTIPLE:
        if (hasValue)
            error = OPTION_BAD_ARGUMENT_FORMAT;
        break;
    default:
        error = OPTION_BAD_ARGUMENT_FORMAT;
    }
    return true;
}

bool OptionParser::multiArgs(int n, std::vector<const char*>& words)
{
    words.clear();
    // Comparing with argc - position avoids the overflow that position + n could meet for a large
    // n.
    if (n < 0 || n > argc - position) {
        error = OPTION_MISSING_ARGUMENT;
        return false;
    }
    for (int i = position; i < position + n; i++) {
        if (argv[i][0] == '-') {
            error = OPTION_BAD_ARGUMENT_DATA;
            return false;
        }
    }
    words.assign(argv + position, argv + position + n);
    position += n;
    error = OPTION_SUCCESS;
    return true;
}

bool FileGlob::expand(int count, char* const* patterns)
{
    expanded.clear();
    for (int i = 0; i < count; i++) {
        glob_t found;
        int status = glob(patterns[i], GLOB_NOCHECK, nullptr, &found);
        if (status != 0) {
            globfree(&found);
            return false;
        }
        for (size_t k = 0; k < found.gl_pathc; k++) {
            const char* name = found.gl_pathv[k];
            const char* slash = std::strrchr(name, '/');
            const char* last = slash ? slash + 1 : name;
            if (std::strcmp(last, ".") != 0 && std::strcmp(last, "..") != 0)
                expanded.push_back(name);
        }
        globfree(&found);
    }
    return true;
}
