// Replays every input kept under tests/fuzz/regressions/<target>/.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_native_reader_body.h"
#include "tests/fuzz/fuzz_options_body.h"
#include "tests/fuzz/fuzz_uai_reader_body.h"

namespace {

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
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int status = fuzzoptions::runOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(status == RUN_GOES_ON || status == 0 || status == 1 || status == 255);
    }
}

// Kept crash inputs of the native reader, and its seed corpus: each read
// builds a problem or ends with the reader's message.
TEST(FuzzRegressions, NativeReaderInputsAreReadOrRejected)
{
    std::vector<std::string> files = regressionFiles("fuzz_native_reader");
    EXPECT_FALSE(files.empty());
    for (const std::string& seed : filesIn(std::string(CORVANE_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_native_reader"))
        files.push_back(seed);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzznative::runOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

// Kept inputs of the UAI reader and its seed corpus.
TEST(FuzzRegressions, UaiReaderInputsAreReadOrRejected)
{
    std::vector<std::string> files = regressionFiles("fuzz_uai_reader");
    for (const std::string& seed : filesIn(std::string(CORVANE_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_uai_reader"))
        files.push_back(seed);
    EXPECT_FALSE(files.empty());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzzuai::runOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

} // namespace
