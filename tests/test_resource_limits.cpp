// Memory bounded by the problem: domains and decompositions beyond what can
// be held are refused in one line before they are allocated, memory that
// runs out anyway ends the run in one line, and work that needs a thread of
// its own stops when none can be had.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>

#include "core/cvnstack.h"
#include "readers/cvnreader.h"
#include "tests/cvnrunhelpers.h"

#if defined(__SANITIZE_ADDRESS__)
#define CVN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using cvntest::writeFile;

const std::string program = CORVANE_BINARY_DIR "/Corvane";
const std::string fixtures = CORVANE_SOURCE_DIR "/tests/fixtures/faults";

class ResourceLimits : public ::testing::Test {
protected:
    std::string dir = cvntest::makeTempDir();

    cvntest::RunResult run(const std::vector<std::string>& args) { return cvntest::run(program, args, dir); }
};

// Peak resident memory of the largest child run so far, in megabytes.
long peakChildMegabytes()
{
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

std::string repeated(int n, const std::string& word)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += (i ? " " : "") + word;
    return text + "\n";
}

TEST_F(ResourceLimits, DomainsBeyondWhatCanBeHeldAreRefusedBeforeAllocation)
{
    writeFile(dir + "/wide.wcsp", "wide 2000 1000000 0 10\n" + repeated(2000, "1000000"));
    writeFile(dir + "/wide.uai", "MARKOV\n2000\n" + repeated(2000, "1000000") + "0\n");
    const struct {
        std::string file, total, where;
    } cases[] = {
        { fixtures + "/domains-total-2e8.wcsp", "40000000", "the domains" },
        { dir + "/wide.wcsp", "34000000", "the domains" },
        { dir + "/wide.uai", "34000000", dir + "/wide.uai" },
    };
    for (const auto& c : cases) {
        cvntest::RunResult r = run({ c.file });
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "Error: too many values in all (" + c.total + ", at most " + std::to_string(MAX_TOTAL_VALUES)
                + ") in " + c.where + "\n");
        EXPECT_EQ(r.out.find("Read "), std::string::npos) << r.out;
    }
    // Refused from the sizes alone: a few hundred megabytes would show
    // domains being made first.
    EXPECT_LT(peakChildMegabytes(), 400);
}

// The decompositions into one counter chain per value or per bound hold no
// more tables in all than one table may.
TEST_F(ResourceLimits, DecompositionsOfManyChainsAreCapped)
{
    std::string gcc = "g 3 3000 1 1000\n3000 3000 3000\n3 0 1 2 -1 wgcc lin 11 3000";
    for (int v = 0; v < 3000; v++)
        gcc += " " + std::to_string(v) + " 0 1";
    writeFile(dir + "/wgcc-bomb.wcsp", gcc + "\n");
    for (const std::string& file : { fixtures + "/walldiff-table-bomb.wcsp", fixtures + "/wsame-table-bomb.wcsp",
             dir + "/wgcc-bomb.wcsp" }) {
        cvntest::RunResult r = run({ file });
        EXPECT_EQ(r.status, 1) << file << "\n" << r.err;
        EXPECT_EQ(r.err, "Error: cost table too large for a decomposition in cost function 0\n") << file;
    }
    EXPECT_LT(peakChildMegabytes(), 400);
}

#ifndef CVN_ADDRESS_SANITIZER
// (The address sanitizer reserves more address space than any such limit.)
TEST_F(ResourceLimits, MemoryThatRunsOutEndsTheRunInOneLine)
{
    // Two domains at the most one may hold, about 1.3 GB once built.
    writeFile(dir + "/big.wcsp", "big 2 16777216 0 10\n16777216 16777216\n");
    cvntest::RunResult r = cvntest::run("/bin/sh", { "-c", "ulimit -v 400000; exec " + program + " big.wcsp" }, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Error: not enough memory to read big.wcsp\n");
}

// Leaves the process address space for nothing more than what it holds now.
void limitAddressSpaceToCurrent()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20);
    setrlimit(RLIMIT_AS, &limit);
}

TEST(RunWithStack, NoThreadToBeHadEndsTheRun)
{
    EXPECT_EXIT(
        {
            limitAddressSpaceToCurrent();
            cvnstack::runWithStack(size_t(64) << 20, [] {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Error: no thread can be created to continue on a stack of 67108864 bytes");
}
#endif

} // namespace
