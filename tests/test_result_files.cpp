// Result files are written whole: a target is replaced only by a complete
// new file, an unwritable target is refused before reading, and a run that
// stops early or is killed during a write leaves the earlier file intact.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "core/cvnresultfile.h"
#include "tests/cvnrunhelpers.h"

namespace {

using cvntest::readFile;
using cvntest::writeFile;

const std::string program = CORVANE_BINARY_DIR "/Corvane";
const std::string fixtures = CORVANE_SOURCE_DIR "/tests/fixtures/faults";

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ResultFiles : public ::testing::Test {
protected:
    std::string dir = cvntest::makeTempDir();

    cvntest::RunResult run(const std::vector<std::string>& args) { return cvntest::run(program, args, dir); }
    std::string copyFixture(const std::string& name)
    {
        std::filesystem::copy_file(fixtures + "/" + name, dir + "/" + name);
        return dir + "/" + name;
    }
};

TEST_F(ResultFiles, NewContentReplacesTheFileWhole)
{
    std::string target = dir + "/r.txt";
    writeFile(target, "earlier content, longer than the new one\n");
    ASSERT_TRUE(writeResultFile(target, [](std::ostream& os) { os << "new\n"; }));
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_EQ(entries(dir), std::vector<std::string> { "r.txt" });
}

TEST_F(ResultFiles, UncommittedWriteLeavesTheEarlierFile)
{
    std::string target = dir + "/r.txt";
    writeFile(target, "earlier\n");
    {
        ResultFile file(target);
        ASSERT_TRUE(file.isOpen());
        file.stream() << "half of a new";
        EXPECT_EQ(readFile(target), "earlier\n");
    }
    EXPECT_EQ(readFile(target), "earlier\n");
    EXPECT_EQ(entries(dir), std::vector<std::string> { "r.txt" });
}

TEST_F(ResultFiles, UnwritableTargetsAreRefused)
{
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    for (const std::string& target : { dir + "/no/such/r.txt", dir + "/folder", dir + "/folder/", std::string() }) {
        EXPECT_FALSE(resultFileWritable(target)) << target;
        EXPECT_FALSE(writeResultFile(target, [](std::ostream& os) { os << "x"; })) << target;
    }
    EXPECT_TRUE(resultFileWritable(dir + "/folder/r.txt"));
    EXPECT_TRUE(entries(dir + "/folder").empty()); // the check leaves nothing behind
}

// Named targets that cannot be written stop the run before the problem is
// read, with one line and status 1.
TEST_F(ResultFiles, UnwritableTargetRefusedAtStart)
{
    writeFile(dir + "/p.wcsp", "p 2 2 1 10\n2 2\n2 0 1 0 1\n0 0 3\n");
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    const struct {
        std::string option, message;
    } cases[] = {
        { "-w=no/such/dir/sol", "Could not write file no/such/dir/sol\n" },
        { "-w=folder", "Could not write file folder\n" },
        { "-z=no/such/dir/d.wcsp", "Could not open file no/such/dir/d.wcsp\n" },
        { "-z=folder", "Could not open file folder\n" },
    };
    for (const auto& c : cases) {
        cvntest::RunResult r = run({ "p.wcsp", c.option });
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_EQ(r.err, c.message) << c.option;
        EXPECT_EQ(r.out.find("Read "), std::string::npos) << c.option << "\n" << r.out;
    }
    EXPECT_EQ(entries(dir + "/folder"), std::vector<std::string> {});
}

TEST_F(ResultFiles, SolutionFileHoldsTheLastSolutionOnly)
{
    // Three variables whose best values improve one solution at a time.
    writeFile(dir + "/p.wcsp", "p 2 3 1 100\n3 3\n2 0 1 0 9\n0 0 5\n0 1 7\n1 1 2\n1 2 9\n2 2 1\n2 0 8\n0 2 6\n1 0 4\n2 1 3\n");
    cvntest::RunResult r = run({ "p.wcsp", "-w=sol" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/sol"), " 2 2\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string> { "p.wcsp", "sol" }));
}

// The UAI result file is written at the first result only: a run that
// fails or finds nothing leaves the earlier one untouched.
TEST_F(ResultFiles, UaiResultFileKeptByRunsThatFail)
{
    std::string model = copyFixture("result-kept.uai");
    copyFixture("result-kept.uai.evid");
    copyFixture("result-kept-bad.evid");
    cvntest::RunResult first = run({ model, "result-kept.uai.evid" });
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string result = readFile(dir + "/result-kept.uai.MPE");
    EXPECT_EQ(result, "MPE\n2 1 1\n");

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             { model, "result-kept-bad.evid" }, // a value outside the domain
             { model, "result-kept.uai.evid", "-ub", "1" }, // no solution below the bound
             { dir + "/absent.uai" } }) {
        std::filesystem::copy_file(dir + "/result-kept.uai.MPE", dir + "/absent.uai.MPE",
            std::filesystem::copy_options::overwrite_existing);
        cvntest::RunResult r = run(args);
        EXPECT_EQ(readFile(dir + "/result-kept.uai.MPE"), result) << args.back() << "\n" << r.err;
        EXPECT_EQ(readFile(dir + "/absent.uai.MPE"), result) << args.back();
    }
    EXPECT_EQ(run({ model, "result-kept-bad.evid" }).status, 1);
}

// A dump killed while it writes a large problem leaves the earlier dump as
// it was (or, on a machine too fast to catch it, a complete new one).
TEST_F(ResultFiles, KilledDumpLeavesTheEarlierFile)
{
    writeFile(dir + "/small.wcsp", "small 1 2 0 10\n2\n");
    ASSERT_EQ(run({ "small.wcsp", "-z=out.wcsp" }).status, 0);
    const std::string earlier = readFile(dir + "/out.wcsp");
    ASSERT_EQ(earlier.rfind("wcsp 1 2 ", 0), 0u) << earlier;

    const int n = 1000000;
    {
        std::ofstream big(dir + "/big.wcsp");
        big << "big " << n << " 2 0 1000\n";
        for (int i = 0; i < n; i++)
            big << (i ? " 2" : "2");
        big << "\n";
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(program.c_str(), program.c_str(), "big.wcsp", "-z=out.wcsp", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Kill the child once its temporary dump holds a good part of the problem.
    bool killed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        for (const std::string& name : entries(dir))
            if (name.rfind(".out.wcsp.", 0) == 0 && std::filesystem::file_size(dir + "/" + name) > (1u << 20)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killed = true;
                break;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (killed)
        EXPECT_EQ(readFile(dir + "/out.wcsp"), earlier);
    else {
        std::string dumped = readFile(dir + "/out.wcsp");
        EXPECT_EQ(dumped.rfind("wcsp " + std::to_string(n) + " 2 ", 0), 0u);
        EXPECT_EQ(dumped.back(), '\n');
    }
}

} // namespace
