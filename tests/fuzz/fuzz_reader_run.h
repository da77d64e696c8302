// The frame of one fuzzed reading: the bytes become a file, the reader's
// output is silenced and its errors are thrown instead of ending the
// process.
#ifndef TESTS_FUZZ_READER_RUN_H
#define TESTS_FUZZ_READER_RUN_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cvnstore.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"

namespace fuzzreader {

// A file name under the temporary directory (TMPDIR when set).
inline std::string scratchPath(const std::string& name)
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    return ((base.empty() ? std::filesystem::path("/tmp") : base) / name).string();
}

// Calls read(path) on the file holding the bytes, with the options at their
// defaults; a reader error or a proof that nothing is below the bound ends
// the reading.
template <typename Read>
void runReader(const uint8_t* data, size_t size, const char* name, Read read)
{
    const std::string path = scratchPath(std::string("cvnfuzz-") + name + "-" + std::to_string(getpid()));
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, file);
        fclose(file);
    } else
        return;
    cvninit();
    stopsThrow = true;
    std::ostream* streams[] = { &std::cout, &std::cerr };
    std::streambuf* old[2];
    for (int i = 0; i < 2; i++)
        old[i] = streams[i]->rdbuf(nullptr);
    try {
        read(path);
    } catch (const Stop&) {
    } catch (const Contradiction&) {
    }
    for (int i = 0; i < 2; i++) {
        streams[i]->rdbuf(old[i]);
        streams[i]->clear();
    }
    stopsThrow = false;
    cvninit();
}

// Cuts the file at path at its first '|' characters, one per companion
// extension: the first piece stays in the file, the next ones go to path
// followed by each extension in turn, the last piece taking the rest. A
// companion without its piece does not exist.
inline void splitIntoCompanions(const std::string& path, const std::vector<std::string>& extensions)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const std::string& extension : extensions)
        std::remove((path + extension).c_str());
    size_t bar = bytes.find('|');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bar);
    for (size_t k = 0; k < extensions.size() && bar != std::string::npos; k++) {
        size_t next = k + 1 == extensions.size() ? std::string::npos : bytes.find('|', bar + 1);
        std::ofstream(path + extensions[k], std::ios::binary)
            << bytes.substr(bar + 1, next == std::string::npos ? next : next - bar - 1);
        bar = next;
    }
}

// The search of a fuzzed problem stops after this many nodes.
constexpr int64_t fuzzNodeLimit = 200;

inline void stopAfterNodeLimit(int, int, Value, void* solver)
{
    if (solver && static_cast<WeightedCSPSolver*>(solver)->getNbNodes() > fuzzNodeLimit)
        Corvane::interrupted = true;
}

// Reads the file with a fresh application object behind its option (the
// reader dispatches on it) and solves it under a small node limit with every
// output of a new solution on (solution line, correction report, solution
// and result files, written in a scratch folder), so that the output paths
// are fuzzed too; removes the companions and outputs however it ends.
template <typename Application>
void readWithApplication(const std::string& path, Application*& option, const std::vector<std::string>& extensions)
{
    Application application;
    option = &application;
    const std::string outputs = path + ".outputs";
    std::filesystem::create_directory(outputs);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(outputs);
    static char solutionFile[] = "sol";
    Corvane::writeSolution = solutionFile;
    Corvane::showSolutions = true;
    Corvane::removevalue = stopAfterNodeLimit;
    auto cleanUp = [&] {
        for (const std::string& extension : extensions)
            std::remove((path + extension).c_str());
        option = nullptr;
        Corvane::interrupted = false;
        std::filesystem::current_path(cwd);
        std::error_code ignored;
        std::filesystem::remove_all(outputs, ignored);
    };
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(8, MAX_COST));
    try {
        solver->read_wcsp(path.c_str());
        solver->solve();
    } catch (const TimeOut&) {
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

} // namespace fuzzreader

#endif
