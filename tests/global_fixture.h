// Native problems that hold global cost function records besides random
// tables, with their optimum by enumeration: each record comes with its cost
// written from the cost function's meaning, never from the solver's code.
#ifndef TESTS_GLOBAL_FIXTURE_H
#define TESTS_GLOBAL_FIXTURE_H

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cvnrunhelpers.h"
#include "tests/cvntestnetwork.h"

namespace cvntest {

// One global record: the scope (problem indices), the text that follows
// "-1" in the record, and the cost of the values of the scope (anything at
// or above the problem's bound is forbidden).
struct GlobalRecord {
    std::vector<int> scope;
    std::string text;
    std::function<long long(const std::vector<int>& values)> cost;
};

// What a test asks for: the variables' domain sizes are drawn first, then
// makeRecord builds each global on them.
struct GlobalProblemShape {
    int minVars = 3, maxVars = 6;
    int minDomain = 2, maxDomain = 4;
    int minGlobals = 1, maxGlobals = 2;
    long long ub = 1000; // the bound written in the header
    long long tableCost = 12; // table costs drawn in 0 .. tableCost (some forbidden)
};

// A test network: the random tables, and the globals as rules.
struct GlobalProblem : Network {
    std::string text;
    long long optimum = -1; // -1: nothing below the bound
    long long ub = 0;
    std::vector<GlobalRecord> globals;

    // The cost of a complete assignment, at most ub.
    long long cost(const std::vector<int>& values) const { return Network::cost(values, ub); }

    // The least cost below ub of the assignments that agree with the fixed
    // values (entries 0 or more), -1 when there is none.
    long long optimumWith(const std::vector<int>& fixed) const
    {
        Cost best = bruteForceOptimum(*this, ub, fixed);
        return (best < ub) ? best : -1;
    }
};

inline long long saturatedAdd(long long a, long long b, long long ub)
{
    return (a >= ub || b >= ub || a + b >= ub) ? ub : a + b;
}

// A random scope of `arity` distinct variables among n, in random order.
inline std::vector<int> randomScope(std::mt19937& rng, int n, int arity)
{
    std::vector<int> all(n);
    for (int i = 0; i < n; i++)
        all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(arity);
    return all;
}

inline GlobalProblem generateGlobalProblem(unsigned seed, const GlobalProblemShape& shape,
    const std::function<GlobalRecord(std::mt19937&, const std::vector<int>& domains)>& makeRecord)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    int n = static_cast<int>(pick(shape.minVars, shape.maxVars));
    std::vector<int> dom(n);
    for (int& d : dom)
        d = static_cast<int>(pick(shape.minDomain, shape.maxDomain));
    const long long ub = shape.ub;
    struct Table {
        std::vector<int> scope;
        std::vector<Cost> costs; // last variable fastest
    };
    std::vector<Table> tables;
    std::vector<GlobalRecord> globals;
    std::ostringstream records;
    int nbRecords = 0;
    int nbTables = static_cast<int>(pick(1, 5));
    for (int t = 0; t < nbTables; t++) {
        Table table;
        table.scope = randomScope(rng, n, (n > 1 && pick(0, 1)) ? 2 : 1);
        size_t entries = 1;
        for (int v : table.scope)
            entries *= dom[v];
        table.costs.assign(entries, 0);
        records << table.scope.size();
        for (int v : table.scope)
            records << " " << v;
        records << " 0 " << entries << "\n";
        for (size_t e = 0; e < entries; e++) {
            long long c = (pick(0, 9) == 0) ? ub : pick(0, shape.tableCost);
            table.costs[e] = c;
            if (table.scope.size() == 1)
                records << e << " " << c << "\n";
            else
                records << e / dom[table.scope[1]] << " " << e % dom[table.scope[1]] << " " << c << "\n";
        }
        tables.push_back(table);
        nbRecords++;
    }
    // Globals first, at times: tables posted on a global's variables must
    // then find no table in it.
    std::ostringstream globalRecords;
    bool globalsFirst = pick(0, 1);
    int nbGlobals = static_cast<int>(pick(shape.minGlobals, shape.maxGlobals));
    for (int g = 0; g < nbGlobals; g++) {
        GlobalRecord record = makeRecord(rng, dom);
        std::ostringstream& records = globalRecords;
        records << record.scope.size();
        for (int v : record.scope)
            records << " " << v;
        records << " -1 " << record.text << "\n";
        globals.push_back(record);
        nbRecords++;
    }
    std::ostringstream text;
    text << "globals" << seed << " " << n << " " << *std::max_element(dom.begin(), dom.end()) << " " << nbRecords << " "
         << ub << "\n";
    for (int i = 0; i < n; i++)
        text << dom[i] << (i + 1 < n ? " " : "\n");
    text << (globalsFirst ? globalRecords.str() + records.str() : records.str() + globalRecords.str());

    GlobalProblem problem;
    problem.text = text.str();
    problem.domains = dom;
    problem.ub = ub;
    problem.globals = globals;
    for (const Table& table : tables)
        problem.functions.push_back(tableFunction(table.scope, table.costs));
    for (const GlobalRecord& record : globals)
        problem.rules.push_back({ record.scope, record.cost });
    problem.optimum = problem.optimumWith({});
    return problem;
}

// The optimum that the program reports for a problem file, -1 when it
// reports that there is no solution, -2 for any other ending.
inline long long solvedOptimum(const std::string& program, const std::string& dir, const std::string& file,
    const std::vector<std::string>& options, RunResult* result = nullptr)
{
    std::vector<std::string> args = { file };
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = run(program, args, dir);
    if (result)
        *result = r;
    if (r.status != 0)
        return -2;
    long long optimum = reportedOptimum(r.out);
    if (optimum >= 0)
        return optimum;
    return reportsNoSolution(r.out) ? -1 : -2;
}

// Dumps the problem file with -z and -z=2 and expects each dump to read back
// to the problem's optimum. A dump may be empty only when propagation proved
// that nothing is below the bound.
inline void expectDumpsReadBack(const std::string& program, const std::string& dir, const std::string& file,
    const GlobalProblem& p, const std::string& what, const std::vector<std::string>& readBackOptions = {})
{
    for (const char* dump : { "-z", "-z=2" }) {
        std::remove((dir + "/problem.wcsp").c_str());
        RunResult r = run(program, { file, dump }, dir);
        ASSERT_EQ(r.status, 0) << what << " " << dump << "\n" << r.out << r.err;
        std::string dumped = readFile(dir + "/problem.wcsp");
        if (dumped.empty() && p.optimum == -1)
            continue;
        ASSERT_FALSE(dumped.empty()) << what << " " << dump << "\n" << r.out;
        EXPECT_EQ(dumped.find("Unknown constraint"), std::string::npos) << dumped;
        long long again = solvedOptimum(program, dir, "problem.wcsp", readBackOptions, &r);
        EXPECT_EQ(again, p.optimum) << what << " " << dump << "\n" << p.text << dumped << r.out << r.err;
    }
}

} // namespace cvntest

#endif
