// The propagated global cost functions of the dynamic-programming family and
// their base: keyword dispatch, reading, propagation against brute force.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cvnrunhelpers.h"
#include "tests/global_fixture.h"

namespace {

const std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";

struct KeywordStop {
    const char* keyword;
    const char* line; // the one line of the stop
    bool onStdout;
};

// The keyword is compared exactly; those not built yet stop cleanly too.
TEST(GlobalKeywords, UnknownAndUnbuiltKeywordsStopWithOneLine)
{
    const KeywordStop cases[] = {
        { "mst", "mst undefined", true },
        { "Max", "Max undefined", true },
        { "sgcc", "Global cost function sgcc is not available", false },
    };
    std::string dir = cvntest::makeTempDir();
    for (const KeywordStop& c : cases) {
        SCOPED_TRACE(c.keyword);
        cvntest::writeFile(dir + "/k.wcsp", std::string("k 3 2 1 10\n2 2 2\n3 0 1 2 -1 ") + c.keyword + " var 1\n");
        cvntest::RunResult r = cvntest::run(program, { "k.wcsp" }, dir);
        EXPECT_EQ(r.status, 1);
        const std::string& stream = c.onStdout ? r.out : r.err;
        std::vector<std::string> lines = cvntest::lines(stream);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_EQ((c.onStdout ? r.err : r.out).find(c.line), std::string::npos);
    }
}

} // namespace
