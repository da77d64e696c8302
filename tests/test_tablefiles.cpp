// The program on native files with ternary and n-ary records: the optimum
// it reports is the brute-force optimum at every consistency level and with
// each preprocessing of tables on and off.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "cvntablenetwork.h"
#include "search/cvnsolverinterface.h"

using namespace cvntest;
using std::string;
using std::vector;

namespace {

const string program = string(CORVANE_BINARY_DIR) + "/Corvane";

// The network in the native format: header, domain sizes, then one record
// per cost function (tables of arity 1 to 3 list every tuple).
string nativeFile(const Network& n, Cost ub)
{
    std::ostringstream os;
    int maxDomain = 0;
    for (int d : n.domains) maxDomain = std::max(maxDomain, d);
    os << "generated " << n.domains.size() << " " << maxDomain << " " << n.functions.size() << " " << ub << "\n";
    for (size_t i = 0; i < n.domains.size(); i++) os << (i ? " " : "") << n.domains[i];
    os << "\n";
    for (const CostFunctionSpec& f : n.functions) {
        os << f.scope.size();
        for (int v : f.scope) os << " " << v;
        if (f.scope.size() <= 3) {
            os << " 0 " << f.table.size() << "\n";
            vector<int> d;
            for (int v : f.scope) d.push_back(n.domains[v]);
            size_t i = 0;
            forEachAssignment(d, [&](const vector<Value>& t) {
                for (Value a : t) os << a << " ";
                os << f.table[i++] << "\n";
            });
        } else {
            os << " " << f.defaultCost << " " << f.tuples.size() << "\n";
            for (auto& t : f.tuples) {
                for (Value a : t.first) os << a << " ";
                os << t.second << "\n";
            }
        }
    }
    return os.str();
}

// Runs the program and returns what it printed on both outputs.
string run(const string& arguments)
{
    string command = program + " " + arguments + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    string out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    pclose(p);
    return out;
}

// The cost after "Optimum: ", or -1 when the run reports no solution.
Cost reportedOptimum(const string& out)
{
    size_t at = out.find("\nOptimum: ");
    if (at == string::npos) return -1;
    return std::stoll(out.substr(at + 10));
}

// The same through the solver in this process: the options are those that
// -k, -h, -t and -dec set.
TEST(TableSolve, OptimumAtEveryLevelWithTablePreprocessingOnAndOff)
{
    struct { int nary, ternaryRPC; bool separate; } options[] = {
        { 10, 0, true }, { 0, 0, false }, { 10, 128, true }, { 10, 128, false }, { 0, 128, true } };
    const Cost ub = 1000;
    for (unsigned seed = 1; seed <= 30; seed++) {
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, 7, { 1, 2, 2, 3, 3, arity, 5, 4 }, 6, 2 * ub);
        Cost optimum = bruteForceOptimum(n);
        for (int level = 0; level <= 4; level++) {
            for (auto& o : options) {
                cvninit();
                Corvane::verbose = -1;
                Corvane::LcLevel = level;
                Corvane::preprocessNary = o.nary;
                Corvane::preprocessTernaryRPC = o.ternaryRPC;
                Corvane::costfuncSeparate = o.separate;
                std::string what = "seed " + std::to_string(seed) + " level " + std::to_string(level) + " nary "
                    + std::to_string(o.nary) + " rpc " + std::to_string(o.ternaryRPC) + " dec " + std::to_string(o.separate);
                expectSolverOptimum(n, ub, optimum, what);
            }
        }
    }
}

// A table over a thousand variables is posted, propagated and solved.
TEST(TableSolve, ThousandVariableTable)
{
    cvninit();
    Corvane::verbose = -1;
    const int n = 1000;
    WeightedCSPSolver* solver = WeightedCSPSolver::makeWeightedCSPSolver(16, 100);
    WeightedCSP* w = solver->getWCSP();
    vector<int> scope;
    for (int i = 0; i < n; i++) {
        w->makeEnumeratedVariable("v" + std::to_string(i), 0, 1);
        scope.push_back(i);
    }
    int index = w->postNaryConstraintBegin(scope.data(), n, 0);
    vector<Value> zeros(n, 0), ones(n, 1);
    w->postNaryConstraintTuple(index, zeros.data(), n, 5);
    w->postNaryConstraintTuple(index, ones.data(), n, 6);
    w->postNaryConstraintEnd(index);
    // v0 = 1 and v999 = 0 cost nothing, so no stored tuple is the optimum.
    vector<Cost> u0 = { 2, 0 }, u999 = { 0, 4 };
    w->postUnary(0, u0);
    w->postUnary(n - 1, u999);
    w->sortConstraints();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(solver->solve());
    testing::internal::GetCapturedStdout();
    vector<Value> solution;
    EXPECT_EQ(solver->getSolution(solution), 0);
    ASSERT_EQ(solution.size(), (size_t)n);
    EXPECT_EQ(solution[0], 1);
    EXPECT_EQ(solution[n - 1], 0);
    delete solver;
}

// A problem dumped as read and read back gives every assignment the same
// cost: the ternary and n-ary records hold the whole tables.
TEST(TableDump, RecordsReadBackToTheSameProblem)
{
    const Cost ub = 1000;
    string file = string(CORVANE_BINARY_DIR) + "/tabledump.wcsp";
    for (unsigned seed = 1; seed <= 20; seed++) {
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, 7, { 1, 2, 3, 3, arity, 5, 4 }, 6, 2 * ub);
        cvninit();
        Corvane::verbose = -1;
        Corvane::problemsaved_filename = file;
        Store s1(16), s2(16);
        WCSP* original = (WCSP*)WeightedCSP::makeWeightedCSP(&s1, ub, nullptr);
        WCSP* readBack = (WCSP*)WeightedCSP::makeWeightedCSP(&s2, ub, nullptr);
        std::string what = "seed " + std::to_string(seed);
        try {
            post(original, n);
            {
                std::ofstream out(file);
                testing::internal::CaptureStdout();
                original->dump(out, true);
                testing::internal::GetCapturedStdout();
            }
            readBack->read_wcsp(file.c_str());
            forEachAssignment(n.domains, [&](const vector<Value>& a) {
                ASSERT_EQ(std::min(problemCost(readBack, a), ub), std::min(problemCost(original, a), ub)) << what;
            });
        } catch (const Contradiction&) {
            EXPECT_GE(bruteForceOptimum(n), ub) << what;
        }
        delete original;
        delete readBack;
    }
    for (const char* suffix : { "", ".dot", ".degree" }) std::remove((file + suffix).c_str());
}

TEST(TableFiles, OptimumAtEveryLevelWithTablePreprocessingOnAndOff)
{
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the program is not built";
    const char* options[] = { "", "-h: -t: -dec:", "-t -dec", "-h -t", "-h: -dec" };
    const Cost ub = 1000;
    string file = string(CORVANE_BINARY_DIR) + "/tablefile.wcsp";
    for (unsigned seed = 1; seed <= 12; seed++) {
        int arity = 4 + (int)(seed % 3);
        Network n = randomNetwork(seed, 7, { 1, 2, 2, 3, 3, arity, 5, 4 }, 6, 2 * ub);
        Cost optimum = bruteForceOptimum(n);
        std::ofstream(file) << nativeFile(n, ub);
        for (int level = 0; level <= 4; level++) {
            for (const char* o : options) {
                string out = run(file + " -k " + std::to_string(level) + " " + o);
                string what = "seed " + std::to_string(seed) + " -k " + std::to_string(level) + " " + o + "\n" + out;
                if (optimum < ub) EXPECT_EQ(reportedOptimum(out), optimum) << what;
                else EXPECT_EQ(reportedOptimum(out), -1) << what;
            }
        }
        // The program's dump of the problem solves to the same optimum.
        string dumped = string(CORVANE_BINARY_DIR) + "/tablefile-dump.wcsp";
        run(file + " -z=" + dumped);
        string out = run(dumped);
        EXPECT_EQ(reportedOptimum(out), optimum < ub ? optimum : -1) << "dump of seed " << seed << "\n" << out;
        std::remove(dumped.c_str());
    }
    std::remove(file.c_str());
}

} // namespace
