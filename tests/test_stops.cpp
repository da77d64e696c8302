// The library's stops: ended processes for the command line, thrown Stop
// objects for a host, with the same message, stream and status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/cvnstop.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "cvnrunhelpers.h"
#include "search/cvnsolverinterface.h"

namespace {

// Checks that a stop deep in the library surfaces in two ways with one outcome. Each case pairs a
// closure that provokes a stop with the message, status and stream expected of it. The same table
// drives both tests: with stopsThrow set, the closure must throw a Stop whose parts are compared;
// with it cleared, the closure must end a child process.
struct StopCase {
    const char* name;
    std::function<void()> run;
    std::string message;
    int status;
    bool onStandardOutput;
};

// Each call makes a new solver owned by the caller, so unwinding from a thrown Stop destroys it.
std::unique_ptr<WeightedCSPSolver> quietSolver()
{
    cvninit();
    Corvane::verbose = -1;
    return std::unique_ptr<WeightedCSPSolver>(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
}

// A native problem file of two variables holding the records given.
std::string problemFile(const std::string& records)
{
    std::string name = cvntest::makeTempDir() + "/p.wcsp";
    // The header declares four variables of two values, one cost function and the upper bound 10,
    // so the records must hold exactly one cost function.
    cvntest::writeFile(name, "p 4 2 1 10\n2 2 2 2\n" + records + "\n");
    return name;
}

// One stop of each folder: the problem core, the readers, the search, the
// decomposable global cost functions (status 128) and the end after a dump.
const std::vector<StopCase>& stopCases()
{
    static const std::vector<StopCase> cases = {
        { "variable made during the search",
            [] {
                auto solver = quietSolver();
                WeightedCSP* wcsp = solver->getWCSP();
                wcsp->makeEnumeratedVariable("x", 0, 1);
                // Saving the store raises its depth, so making y counts as happening during the
                // search, while x was made before it.
                static_cast<WCSP*>(wcsp)->getStore()->store();
                wcsp->makeEnumeratedVariable("y", 0, 1);
            },
            "You cannot create a variable during the search!", 1, false },
        { "bad record",
            [] { quietSolver()->read_wcsp(problemFile("2 0 0 0 0").c_str()); },
            "Error: binary cost function with only one variable in its scope!", 1, false },
        { "missing solution file",
            [] {
                auto solver = quietSolver();
                solver->read_wcsp(problemFile("1 0 0 0").c_str());
                solver->read_solution("/nonexistent/sol");
            },
            "Solution file /nonexistent/sol not found!", 1, false },
        { "odd wsame",
            [] { quietSolver()->read_wcsp(problemFile("3 0 1 2 -1 wsame lin 1").c_str()); },
            "WeightedSame::Constructor the scope must be even", 128, false },
        { "dump after preprocessing",
            [] {
                auto solver = quietSolver();
                solver->read_wcsp(problemFile("2 0 1 0 1 0 0 1").c_str());
                Corvane::dumpWCSP = 2;
                Corvane::problemsaved_filename = cvntest::makeTempDir() + "/dump.wcsp";
                solver->solve();
            },
            "end.", 0, true },
    };
    return cases;
}

TEST(Stops, HostsCatchTheStopWithItsMessageStreamAndStatus)
{
    stopsThrow = true;
    for (const StopCase& c : stopCases()) {
        SCOPED_TRACE(c.name);
        bool thrown = false;
        try {
            c.run();
        } catch (const Stop& s) {
            thrown = true;
            EXPECT_EQ(std::string(s.what()), c.message);
            EXPECT_EQ(s.status(), c.status);
            // Addresses are compared: the Stop must refer to the very stream object.
            EXPECT_EQ(&s.stream(), c.onStandardOutput ? &std::cout : &std::cerr);
            EXPECT_STREQ(s.end(), "\n");
        }
        // Without this flag, a closure that returned normally would skip the catch block and pass
        // unnoticed.
        EXPECT_TRUE(thrown);
    }
    // The flag is global, and the death tests need stops to end the process again.
    stopsThrow = false;
}

TEST(Stops, TheCommandLineEndsTheProcessWithTheStatusAndTheLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const StopCase& c : stopCases()) {
        SCOPED_TRACE(c.name);
        // Death tests match standard error only.
        std::string expected = c.onStandardOutput ? std::string() : "^" + c.message + "\n$";
        // The anchored pattern admits nothing on standard error but the message and its newline;
        // for the dump case the empty pattern matches anything, leaving only status 0 checked.
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(c.status), expected);
    }
}

} // namespace
