// Replays every input kept under tests/fuzz/regressions/<target>/.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_options_body.h"

namespace {

std::vector<std::string> regressionFiles(const std::string& target)
{
    std::string dir = std::string(CORVANE_SOURCE_DIR) + "/tests/fuzz/regressions/" + target;
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                files.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return files;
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

} // namespace
