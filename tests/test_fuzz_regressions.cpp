// Replays every input kept under tests/fuzz/regressions/<target>/.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_bep_reader_body.h"
#include "tests/fuzz/fuzz_haplotype_reader_body.h"
#include "tests/fuzz/fuzz_max2sat_body.h"
#include "tests/fuzz/fuzz_native_reader_body.h"
#include "tests/fuzz/fuzz_options_body.h"
#include "tests/fuzz/fuzz_pedigree_reader_body.h"
#include "tests/fuzz/fuzz_uai_reader_body.h"

namespace {

// Lists the entries of one directory as full paths, in whatever order readdir gives them. Names
// that begin with a dot are skipped, which also drops the . and .. entries. A directory that
// cannot be opened yields an empty list and no error, so callers have to test for emptiness
// themselves.
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                files.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return files;
}

std::vector<std::string> regressionFiles(const std::string& target)
{
    return filesIn(std::string(CORVANE_SOURCE_DIR) + "/tests/fuzz/regressions/" + target);
}

TEST(FuzzRegressions, OptionInputsEndWithAStatus)
{
    std::vector<std::string> files = regressionFiles("fuzz_options");
    EXPECT_FALSE(files.empty());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(name, std::ios::binary);
        // The extra parentheses around the first iterator stop this line from being parsed as a
        // function declaration. An empty file gives an empty string and a size of 0.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int status = fuzzoptions::runOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(status == RUN_GOES_ON || status == 0 || status == 1 || status == 255);
    }
}

// Replays the kept inputs of a target and its seed corpus; for a reader each
// read builds a problem or ends with the reader's message.
template <class RunOnce>
void replayReaderInputs(const std::string& target, bool keptInputsExpected, RunOnce runOnce)
{
    std::vector<std::string> files = regressionFiles(target);
    // This check has to come before the corpus seeds are appended, because the seeds alone would
    // satisfy it. With false, just the union of kept inputs and seeds must be non-empty.
    if (keptInputsExpected) {
        EXPECT_FALSE(files.empty());
    }
    for (const std::string& seed : filesIn(std::string(CORVANE_SOURCE_DIR) + "/tests/fuzz/corpus/" + target))
        files.push_back(seed);
    EXPECT_FALSE(files.empty());
    for (const std::string& name : files) {
        // Adds the file name to a failure reported while this input runs.
        SCOPED_TRACE(name);
        std::ifstream in(name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        runOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

TEST(FuzzRegressions, NativeReaderInputsAreReadOrRejected)
{
    // runOnce is called with two arguments here and with four for the maxsat and qpbo targets, so
    // its bare name would not fit the two-argument call made by the replay loop.
    replayReaderInputs("fuzz_native_reader", true, [](const uint8_t* data, size_t size) { fuzznative::runOnce(data, size); });
}

TEST(FuzzRegressions, BEPReaderInputsAreReadOrRejected)
{
    replayReaderInputs("fuzz_bep_reader", true, fuzzbep::runOnce);
}

TEST(FuzzRegressions, PedigreeReaderInputsAreReadOrRejected)
{
    replayReaderInputs("fuzz_pedigree_reader", false, fuzzpedigree::runOnce);
}

TEST(FuzzRegressions, HaplotypeReaderInputsAreReadOrRejected)
{
    replayReaderInputs("fuzz_haplotype_reader", false, fuzzhaplotype::runOnce);
}

TEST(FuzzRegressions, MaxSatAndQpboReaderInputsAreReadOrRejected)
{
    replayReaderInputs("fuzz_maxsat_reader", false, [](const uint8_t* data, size_t size) {
        // The callback that turns the format flag on is handed to runOnce instead of being run
        // here, so the flag is set at the point runOnce chooses.
        fuzznative::runOnce(data, size, "maxsat", [] { Corvane::wcnf = true; });
    });
    replayReaderInputs("fuzz_qpbo_reader", false, [](const uint8_t* data, size_t size) {
        fuzznative::runOnce(data, size, "qpbo", [] { Corvane::qpbo = true; });
    });
}

TEST(FuzzRegressions, UaiReaderInputsAreReadOrRejected)
{
    replayReaderInputs("fuzz_uai_reader", false, fuzzuai::runOnce);
}

// The Max-2SAT entry builds and solves the arrays or refuses them, and every
// sign it hands back is 1 or -1.
TEST(FuzzRegressions, Max2SatInputsAreSolvedOrRefused)
{
    replayReaderInputs("fuzz_max2sat", true,
        [](const uint8_t* data, size_t size) { EXPECT_TRUE(fuzzmax2sat::runOnce(data, size)); });
}

} // namespace
