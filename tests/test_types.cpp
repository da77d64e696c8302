/*
 * Checks the solver's default option values, its small numeric helpers and its time limit. Tests
 * that read global settings call cvninit first, so that values set earlier in the same process do
 * not leak in. Where the tested code may end the process, the body goes to runInChild, which
 * forks, collects the child's output and hands back its exit status. Statuses such as 99, 3 and 5
 * mark a body that ran on, as opposed to one that the time limit ended with 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/cvnsystem.h"
#include "core/cvntypes.h"

namespace {

TEST(Options, DefaultsThatLaterSubsystemsRelyOn)
{
    cvninit();
    struct {
        const char* name;
        // Wide enough for int and bool options and for MAX_COST, so one table and one loop serve
        // them all.
        long long actual;
        long long expected;
    } cases[] = {
        { "LcLevel", Corvane::LcLevel, 4 },
        { "elimDegree", Corvane::elimDegree, 3 },
        { "elimDegree_preprocessing", Corvane::elimDegree_preprocessing, -1 },
        { "preprocessNary", Corvane::preprocessNary, 10 },
        { "preprocessFunctional", Corvane::preprocessFunctional, 1 },
        { "DEE", Corvane::DEE, 1 },
        { "DEE_", Corvane::DEE_, 0 },
        { "weightedDegree", Corvane::weightedDegree, 10000 },
        { "hbfsAlpha", Corvane::hbfsAlpha, 20 },
        { "hbfsBeta", Corvane::hbfsBeta, 10 },
        { "hbfsCPLimit", Corvane::hbfsCPLimit, -1000001 },
        { "hbfsOpenNodeLimit", Corvane::hbfsOpenNodeLimit, -1 },
        { "restart", Corvane::restart, -1 },
        { "resolution", Corvane::resolution, 7 },
        { "dichotomicBranching", Corvane::dichotomicBranching, 1 },
        { "dichotomicBranchingSize", Corvane::dichotomicBranchingSize, 10 },
        { "binaryBranching", Corvane::binaryBranching, 1 },
        { "lastConflict", Corvane::lastConflict, 1 },
        { "costfuncSeparate", Corvane::costfuncSeparate, 1 },
        { "btdRootCluster", Corvane::btdRootCluster, -1 },
        { "btdSubTree", Corvane::btdSubTree, -1 },
        { "maxSeparatorSize", Corvane::maxSeparatorSize, -1 },
        { "costThreshold", Corvane::costThreshold, 1 },
        { "costThresholdPre", Corvane::costThresholdPre, 1 },
        { "uai_firstoutput", Corvane::uai_firstoutput, 1 },
        { "verifiedOptimum", Corvane::verifiedOptimum, MAX_COST },
        { "verbose", Corvane::verbose, 0 },
        { "vac", Corvane::vac, 0 },
        { "interrupted", Corvane::interrupted, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(Corvane::version, "0.9.8.0-dev-R");
    EXPECT_EQ(Corvane::problemsaved_filename, "problem.wcsp");
    EXPECT_EQ(Corvane::solution_uai_filename, "sol");
    EXPECT_TRUE(Corvane::karvi_cmd.empty());
    EXPECT_DOUBLE_EQ(Corvane::costMultiplier, 1.0);
    // isinf accepts either sign, hence the second test for the negative one.
    EXPECT_TRUE(std::isinf(Corvane::logZ) && Corvane::logZ < 0);
    EXPECT_TRUE(std::isinf(Corvane::logU) && Corvane::logU < 0);
    EXPECT_EQ(Corvane::logepsilon, -3.0L);
    EXPECT_EQ(Corvane::writeSolution, nullptr);
    EXPECT_EQ(Corvane::varOrder, nullptr);
    EXPECT_EQ(Corvane::setvalue, nullptr);
    EXPECT_EQ(Corvane::timeOut, nullptr);
}

TEST(Options, MaxCostLeavesRoomForEighteenSums)
{
    // 18 × 512409557603043100 = 9223372036854775800, which is 7 below INT64_MAX; a nineteenth term
    // of this size would overflow.
    EXPECT_EQ(MAX_COST, INT64_C(512409557603043100));
    EXPECT_EQ(MAX_COST, INT64_MAX / 18);
    EXPECT_LE(MAX_COST, INT64_MAX / 18);
    EXPECT_GT(MAX_COST, INT64_MAX / 19);
}

TEST(Helpers, StochasticSelection)
{
    srand48(1);
    int one[] = { 42 };
    // With a single element the rank is not consulted: 7 lies outside the range and 42 still comes
    // back.
    EXPECT_EQ(stochastic_selection<int>(one, 0, 0, 7), 42);
    for (int seed = 0; seed < 20; seed++) {
        srand48(seed);
        int a[] = { 3, 1, 2 };
        // The last argument is a rank counted from 1, so rank 2 of { 3, 1, 2 } is 2. The result
        // must not depend on the random seed.
        EXPECT_EQ(stochastic_selection<int>(a, 0, 2, 2), 2);
    }
    for (int seed = 0; seed < 50; seed++) {
        srand48(seed);
        std::vector<Cost> values;
        // Values lie in -3..3, so 17 of them must contain duplicates.
        for (int i = 0; i < 17; i++)
            values.push_back((lrand48() % 7) - 3);
        std::vector<Cost> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 1; k <= 17; k++) {
            // The selection gets a mutable pointer and may reorder the array, so each rank starts
            // from a fresh copy.
            std::vector<Cost> work = values;
            EXPECT_EQ(stochastic_selection<Cost>(work.data(), 0, 16, k), sorted[k - 1]);
        }
    }
}

TEST(Helpers, ToString)
{
    EXPECT_EQ(to_string(-5), "-5");
    // The largest 32-bit unsigned value would print as -1 if it passed through a signed int.
    EXPECT_EQ(to_string(4294967295u), "4294967295");
    EXPECT_EQ(to_string(MAX_COST), "512409557603043100");
}

TEST(Helpers, BigIntegerPrint)
{
    BigInteger small(12345.0);
    std::ostringstream os;
    os << small;
    EXPECT_EQ(os.str(), "12345");

    BigInteger b300;
    // 300 digits is the last length tested that prints in the short form; one digit more changes
    // the format to five decimals.
    mpz_ui_pow_ui(b300.integer, 10, 299); // 300 digits
    std::ostringstream o300;
    o300 << b300;
    EXPECT_EQ(o300.str(), "1e+299");

    BigInteger b301;
    mpz_ui_pow_ui(b301.integer, 10, 300); // 301 digits
    std::ostringstream o301;
    o301 << b301;
    EXPECT_EQ(o301.str(), "1.00000e+300");

    BigInteger b305;
    // 6 + 299 = 305 digits, hence the exponent 304. The digit after 123456 is 7, so the expected
    // 1.23456 shows truncation; rounding would give 1.23457.
    mpz_set_str(b305.integer, ("123456" + std::string(299, '7')).c_str(), 10);
    std::ostringstream o305;
    o305 << b305;
    EXPECT_EQ(o305.str(), "1.23456e+304");

    BigInteger x(6.0), y(4.0);
    EXPECT_EQ((x * y).get_d(), 24.0);
    // Integer division: 6 / 4 drops the remainder.
    EXPECT_EQ((x / y).get_d(), 1.0);
    EXPECT_TRUE(y < x);
}

// Runs body in a child whose standard output goes to a pipe; returns the
// output and sets status to the exit status.
std::string runInChild(void (*body)(), int& status)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Text still buffered at the fork would be copied into the child and could turn up in the
    // captured output.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        body();
        // Reached only when body returns. _exit skips the exit handlers and stream flushing
        // inherited from the test process.
        _exit(99);
    }
    // The parent must drop its own write end, or read would never report end of file.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    // Drain the pipe before waiting: a child blocked on a full pipe would never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child killed by a signal has no exit status and gives -1, which matches no expected value.
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}

TEST(TimeLimit, ExpiresOnProcessorTimeWithMessageAndStatusZero)
{
    int status = 0;
    std::string out = runInChild([] {
        cvninit();
        timer(1);
        // volatile keeps the additions in the compiled loop, which has to burn processor time for
        // the limit to be reached.
        volatile double x = 0;
        for (;;) {
            x = x + 1.0;
            checkTimeOut();
        }
    },
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "\nTime limit expired... Aborting...\n");
}

TEST(TimeLimit, SilentBelowVerbosityZero)
{
    int status = 0;
    std::string out = runInChild([] {
        cvninit();
        // Set after cvninit, which puts verbose back to 0.
        Corvane::verbose = -1;
        timeOut(SIGINT);
        checkTimeOut();
    },
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
}

// At namespace scope because the hook is a plain function pointer and its lambda cannot capture.
// The child increments its own copy, so the count is reported through the pipe.
int hookCalls = 0;
TEST(TimeLimit, HookReplacesTheExit)
{
    int status = 0;
    std::string out = runInChild([] {
        cvninit();
        Corvane::timeOut = [] { hookCalls++; };
        timeOut(SIGVTALRM);
        checkTimeOut();
        checkTimeOut(); // nothing pending any more
        // endl flushes the line; the _exit that follows would discard it.
        std::cout << "hook " << hookCalls << std::endl;
        _exit(3);
    },
        status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, "\nTime limit expired... Aborting...\nhook 1\n");
}

TEST(TimeLimit, SecondSignalBeforeAPollStopsAtOnce)
{
    int status = 0;
    std::string out = runInChild([] {
        cvninit();
        timeOut(SIGINT);
        timeOut(SIGINT);
        // No checkTimeOut call comes before this, so status 5 would mean that the second signal
        // had returned.
        _exit(5);
    },
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "\nTime limit expired... Aborting...\n");
}

// The signal arrives during a phase that never polls: the run still ends
// soon after it, with the same line and status. The processor-time cap
// only keeps a failing run from looping for ever.
TEST(TimeLimit, APhaseThatNeverPollsEndsSoonAfterTheSignal)
{
    const struct {
        const char* name;
        void (*body)();
    } cases[] = {
        { "time limit", [] {
             cvninit();
             timer(1);
         } },
        { "interrupt", [] {
             cvninit();
             signal(SIGINT, timeOut);
             raise(SIGINT);
         } },
    };
    for (const auto& c : cases) {
        // Static, so the captureless lambda below can use it; the forked child inherits the value
        // set here.
        static void (*start)();
        start = c.body;
        int status = 0;
        auto begin = std::chrono::steady_clock::now();
        std::string out = runInChild([] {
            struct rlimit cap = { 20, 20 };
            setrlimit(RLIMIT_CPU, &cap);
            start();
            volatile double x = 0;
            for (;;)
                x = x + 1.0;
        },
            status);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(out, "\nTime limit expired... Aborting...\n") << c.name;
        // Wall-clock bound below the 20 second processor cap, so a run stopped by the cap fails
        // here as well as on its status.
        EXPECT_LT(seconds, 15.0) << c.name;
    }
}

TEST(TimeLimit, TimerStopDisarmsAndClearsInterrupt)
{
    cvninit();
    Corvane::interrupted = true;
    timer(100);
    EXPECT_FALSE(Corvane::interrupted);
    // Raised again because timer has just cleared it; otherwise the check after timerStop would
    // prove nothing.
    Corvane::interrupted = true;
    timerStop();
    EXPECT_FALSE(Corvane::interrupted);
    struct itimerval left;
    getitimer(ITIMER_VIRTUAL, &left);
    // A zero it_value means the timer is disarmed; 100 seconds were set above, so a timer left
    // running would still show time here.
    EXPECT_EQ(left.it_value.tv_sec, 0);
    EXPECT_EQ(left.it_value.tv_usec, 0);
    EXPECT_GE(cpuTime(), 0.0);
}

} // namespace
