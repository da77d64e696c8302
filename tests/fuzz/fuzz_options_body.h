// One run of the command-line reading on words made from arbitrary bytes;
// shared by the fuzz target and the test that replays its regression inputs.
#ifndef TESTS_FUZZ_OPTIONS_BODY_H
#define TESTS_FUZZ_OPTIONS_BODY_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/cvncommandline.h"

namespace fuzzoptions {

// File arguments are taken relative to an empty scratch directory, so that
// globbing and the upper-bound reader never wander through the machine.
inline void enterScratchDirectory()
{
    static std::string dir;
    if (!dir.empty())
        return;
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    std::string pattern = ((base.empty() ? std::filesystem::path("/tmp") : base) / "cvnfuzzXXXXXX").string();
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0)
        std::abort();
    dir = pattern;
    static struct Cleanup {
        ~Cleanup() { rmdir(dir.c_str()); }
    } cleanup;
}

// Words split at white space and NUL; words naming another directory are
// dropped (see above).
inline std::vector<std::string> words(const uint8_t* data, size_t size)
{
    std::vector<std::string> result(1, "fuzz");
    std::string word;
    for (size_t i = 0; i <= size; i++) {
        char c = i < size ? char(data[i]) : '\0';
        if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty() && word.find('/') == std::string::npos)
                result.push_back(word);
            word.clear();
        } else
            word += c;
    }
    return result;
}

// The run must return a status (or go on) and never crash.
inline int runOnce(const uint8_t* data, size_t size)
{
    enterScratchDirectory();
    cvninit();
    Corvane::allelefreqdistrib.clear();
    Corvane::evidence_file.clear();
    Corvane::map_file.clear();

    std::vector<std::string> w = words(data, size);
    std::vector<char*> argv;
    for (std::string& s : w)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    static std::streambuf* const nowhere = nullptr;
    std::ostream* streams[] = { &std::cout, &std::cerr };
    std::streambuf* old[2];
    for (int i = 0; i < 2; i++) {
        old[i] = streams[i]->rdbuf(nowhere);
    }
    RunSettings run;
    int status = parseCommandLine(int(w.size()), argv.data(), run);
    if (status == RUN_GOES_ON) {
        bool global = size > 0 && (data[0] & 1);
        bool interval = size > 0 && (data[0] & 2);
        applyRulesAfterReading(global, interval);
    }
    for (int i = 0; i < 2; i++) {
        streams[i]->rdbuf(old[i]);
        streams[i]->clear();
    }
    bool knownStatus = status == RUN_GOES_ON || status == 0 || status == 1 || status == 255;
    if (!knownStatus)
        std::abort();
    return status;
}

} // namespace fuzzoptions

#endif
