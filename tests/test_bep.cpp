// Photograph scheduling as a host program runs it (Corvane::bep set): the
// optimum against enumeration of every schedule, the printed schedule, the
// bound, bad files, and the command line that cannot reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cvnwcsp.h"
#include "readers/cvnbep.h"
#include "readers/cvnreader.h"
#include "search/cvnsolverinterface.h"
#include "tests/application_fixture.h"
#include "tests/cvnrunhelpers.h"
#include "tests/search_problems.h"

namespace {

struct Photo {
    int duration, earliest, latestEnd;
    Cost revenue;
};

struct Schedule {
    std::vector<Photo> photos;
    std::vector<std::vector<int>> delay;
    std::vector<int> order; // record order in the file, photograph indices

    std::string text() const
    {
        std::ostringstream os;
        os << "BEP instance\nmade by the test\n" << photos.size() << " photographs\n";
        for (int i : order) {
            const Photo& p = photos[i];
            os << i + 1 << " 7 -3 " << p.duration << " " << p.earliest << " " << p.latestEnd << " " << p.revenue << "\n";
        }
        for (const std::vector<int>& row : delay) {
            for (int d : row)
                os << d << " ";
            os << "\n";
        }
        return os.str();
    }
    int first(int i) const { return std::max(0, photos[i].earliest); }
    int last(int i) const { return photos[i].latestEnd - photos[i].duration; }

    // The cost a schedule gets from the pairwise costs: a photograph left
    // out (start last + 1) costs its revenue in each pair; two taken ones
    // must not overlap with their transition delay. -1: not a schedule.
    Cost cost(const std::vector<int>& start) const
    {
        int n = (int)photos.size();
        Cost total = 0;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                bool outI = start[i] > last(i), outJ = start[j] > last(j);
                if (outI)
                    total += photos[i].revenue;
                if (outJ)
                    total += photos[j].revenue;
                if (!outI && !outJ && start[i] < start[j] + photos[j].duration + delay[j][i]
                    && start[j] < start[i] + photos[i].duration + delay[i][j])
                    return -1;
            }
        return total;
    }
    Cost bruteForce() const
    {
        int n = (int)photos.size();
        std::vector<int> start(n);
        for (int i = 0; i < n; i++)
            start[i] = first(i);
        Cost best = -1;
        for (;;) {
            Cost c = cost(start);
            if (c >= 0 && (best < 0 || c < best))
                best = c;
            int i = 0;
            for (; i < n && start[i] == last(i) + 1; i++)
                start[i] = first(i);
            if (i == n)
                return best;
            start[i]++;
        }
    }
};

Schedule randomSchedule(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Schedule s;
    int n = pick(1, 4);
    for (int i = 0; i < n; i++) {
        Photo p;
        p.duration = pick(0, 3);
        p.earliest = pick(-2, 4);
        p.latestEnd = std::max(0, p.earliest) + p.duration + pick(0, 3);
        p.revenue = (pick(0, 5) == 0) ? 0 : pick(1, 20);
        s.photos.push_back(p);
        s.order.push_back(i);
    }
    std::shuffle(s.order.begin(), s.order.end(), rng);
    s.delay.assign(n, std::vector<int>(n, 0));
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            s.delay[a][b] = (a == b) ? 0 : pick(0, 2);
    return s;
}

struct BEPRun : ApplicationRun {
    BEP bep;

    void install() override
    {
        bep = BEP();
        Corvane::bep = &bep;
    }
    WCSP* read(const std::string& text) { return readAs("p.bep", text); }
};

TEST_F(BEPRun, OptimumIsTheBestScheduleAtEveryLevel)
{
    for (unsigned seed = 0; seed < 30; seed++)
        for (int level = 0; level <= 4; level++) {
            bool preprocessing = seed % 2 == 0;
            Schedule s = randomSchedule(seed);
            SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level)
                + (preprocessing ? "" : " -nopre") + "\n" + s.text());
            reset();
            Corvane::LcLevel = level;
            if (!preprocessing)
                noPreprocessing();
            read(s.text());
            std::vector<Value> solution;
            Cost expected = s.bruteForce();
            ASSERT_EQ(solve(solution), expected);
            EXPECT_EQ(s.cost(std::vector<int>(solution.begin(), solution.end())), expected);
        }
}

// Revenues 10, 20, 30 bound every schedule by 2 x 60; photographs 2 and 3
// cannot both fit, so 2 is left out. Photograph 1 announces an earliest
// start of -5.
TEST_F(BEPRun, PrintsTheScheduleOfEachSolution)
{
    Corvane::verbose = 0;
    Corvane::showSolutions = true;
    CaptureStdout out;
    WCSP* w = read("title\ncomment\n3 photographs\n"
                   "3 0 0 1 2 4 30\n"
                   "1 0 0 2 -5 10 10\n"
                   "2 0 0 3 1 6 20\n"
                   "0 1 1\n1 0 1\n1 1 0\n");
    EXPECT_EQ(w->getUb(), 120);
    EXPECT_EQ(w->getInf(0), 0);
    std::vector<Value> solution;
    EXPECT_EQ(solve(solution), 40);
    std::string text = out.text();
    EXPECT_NE(text.find("Read BEP with 3 photographs and total gain 60\n"), std::string::npos) << text;
    size_t last = text.rfind("Id \t\t");
    ASSERT_NE(last, std::string::npos) << text;
    std::vector<std::string> table = cvntest::lines(text.substr(last));
    ASSERT_GE(table.size(), 4u) << text;
    table.resize(4);
    // The solution line before the table gives the starts; the schedule
    // takes 1 at 0 and 3 at 3 (2 + 1 delay after 1 ends at 2).
    EXPECT_EQ(solution, (std::vector<Value> { 0, 4, 3 }));
    EXPECT_EQ(table, (std::vector<std::string> {
                         "Id \t\tRev\t\tTime\t\tMin\t\tMax\t\tDuration\tDelay\t\tSlack",
                         "1\t\t10\t\t0\t\t0\t\t8\t\t2",
                         "3\t\t30\t\t3\t\t2\t\t3\t\t1\t\t1\t\t0",
                         "Gain = 40\t\tNbPhotos = 2",
                     }));
}

// The table orders the taken photographs by start, skips those left out
// and marks a start that comes too soon after the previous one.
TEST_F(BEPRun, ScheduleTableMarksATransitionThatIsTooShort)
{
    bep.photoCount = 4;
    bep.duration = { 2, 1, 3, 1 };
    bep.earliest = { 0, 0, 5, 1 };
    bep.latest = { 10, 10, 10, 10 };
    bep.revenue = { 5, 6, 7, 8 };
    bep.delay = { 0, 1, 2, 3, 1, 0, 1, 1, 2, 2, 0, 2, 3, 3, 3, 0 };
    solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    WCSP* w = static_cast<WCSP*>(solver->getWCSP());
    const Value starts[] = { 4, 0, 6, 11 };
    for (int i = 0; i < 4; i++) {
        w->makeIntervalVariable("t" + std::to_string(i + 1), 0, 11);
        w->assign(i, starts[i]);
    }
    std::ostringstream os;
    bep.printSolution(w, os);
    EXPECT_EQ(os.str(), "Id \t\tRev\t\tTime\t\tMin\t\tMax\t\tDuration\tDelay\t\tSlack\n"
                        "2\t\t6\t\t0\t\t0\t\t10\t\t1\n"
                        "1\t\t5\t\t4\t\t0\t\t10\t\t2\t\t1\t\t2\n"
                        "3\t\t7\t\t6\t\t5\t\t10\t\t3\t\t2\t\t-2 **********\n"
                        "Gain = 18\t\tNbPhotos = 3\n");
}

TEST_F(BEPRun, BoundIsTheRevenueOfEveryOtherPhotographIn64Bits)
{
    struct Case {
        const char* what;
        std::string records;
        Cost ub, optimum;
    };
    const Case cases[] = {
        // Two photographs that fit one after the other, then two that
        // overlap: the one of smaller revenue is left out.
        { "fit", "2\n1 0 0 2 0 10 3000000000000\n2 0 0 2 0 10 4000000000000\n0 0\n0 0\n", 7000000000000, 0 },
        { "overlap", "2\n1 0 0 5 0 5 3000000000000\n2 0 0 5 0 5 4000000000000\n0 0\n0 0\n", 7000000000000,
            3000000000000 },
        // (n - 1) x gain is 0: no bound, the schedule of cost 0 is found.
        { "one photograph", "1\n1 0 0 3 0 9 5\n0\n", MAX_COST, 0 },
        { "no revenue", "3\n1 0 0 5 0 5 0\n2 0 0 5 0 5 0\n3 0 0 5 0 5 0\n0 0 0\n0 0 0\n0 0 0\n", MAX_COST, 0 },
        { "no photograph", "0\n", MAX_COST, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        WCSP* w = read("a\nb\n" + c.records);
        EXPECT_EQ(w->getUb(), c.ub);
        std::vector<Value> solution;
        EXPECT_EQ(solve(solution), c.optimum);
    }
}

TEST_F(BEPRun, BadFilesEndWithOneLine)
{
    const std::string ok = "1 0 0 2 0 9 5\n2 0 0 2 0 9 6\n";
    const std::string delays = "0 1\n1 0\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string file = "Error: BEP file " + dir + "/p.bep: ";
    const Case cases[] = {
        { "a\nb\n", "missing or unreadable number (number of photographs)" },
        { "a\nb\n2\n" + ok + "0 1\n1\n", "missing or unreadable number (delay matrix)" },
        { "a\nb\n2\n1 0 0 2 0 9\n", "missing or unreadable number (revenue)" },
        { "a\nb\n2\n1 0 0 2 0 9 5x\n" + delays, "missing or unreadable number (revenue)" },
        { "a\nb\n2\n1 0 0 2 0 9 5\n3 0 0 2 0 9 6\n" + delays, "photograph number 3 outside 1..2" },
        { "a\nb\n2\n0 0 0 2 0 9 5\n1 0 0 2 0 9 6\n" + delays, "photograph number 0 outside 1..2" },
        { "a\nb\n2\n2 0 0 2 0 9 5\n2 0 0 2 0 9 6\n" + delays, "photograph 2 given twice" },
        { "a\nb\n2\n1 0 0 -2 0 9 5\n2 0 0 2 0 9 6\n" + delays, "negative duration of photograph 1" },
        { "a\nb\n2\n1 0 0 2 0 9 5\n2 0 0 2 0 9 -6\n" + delays, "negative revenue of photograph 2" },
        { "a\nb\n2\n" + ok + "0 1\n-1 0\n", "negative delay from photograph 2 to photograph 1" },
        { "a\nb\n-2\n", "negative number of photographs" },
        { "a\nb\n2\n1 0 0 4 5 7 5\n2 0 0 2 0 9 6\n" + delays, "the window of photograph 1 ends before its earliest start" },
        { "a\nb\n2\n1 0 0 2 0 99999999999 5\n" + ok + delays, "number out of range: 99999999999" },
        { "a\nb\n2\n1 0 0 0 0 2147483646 5\n2 0 0 2 0 9 6\n" + delays, "latest end of photograph 1 out of range" },
        // A count that the file does not back allocates nothing for it.
        { "a\nb\n2000000000\n1 0 0 2 0 9 5\n", "missing or unreadable number (photograph number)" },
    };
    stopsThrow = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        stopsThrow = true;
        try {
            read(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Stop& e) {
            EXPECT_EQ(std::string(e.what()), file + c.message);
        }
    }
}

// From the command line a BEP file is only recognised: without a scheduling
// object it would be misread as a native file.
TEST(BEPCommandLine, BEPFileEndsTheRunWithOneLine)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.bep", "a\nb\n1\n1 0 0 2 0 9 5\n0\n");
    cvntest::RunResult r = cvntest::run(std::string(CORVANE_BINARY_DIR) + "/Corvane", { "p.bep" }, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: BEP files are read only by a host program that sets up the scheduling application\n");
    EXPECT_NE(r.out.find("loading BEP file: p.bep\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Read "), std::string::npos);
}

} // namespace
