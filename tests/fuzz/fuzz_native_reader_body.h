// One reading of a native problem file made of arbitrary bytes; shared by
// the fuzz target and the test that replays its regression inputs.
#ifndef TESTS_FUZZ_NATIVE_READER_BODY_H
#define TESTS_FUZZ_NATIVE_READER_BODY_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cvnstore.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "globals/cvnglobalconstr.h"
#include "readers/cvnreader.h"
#include "tests/fuzz/fuzz_reader_run.h"

namespace fuzznative {

// The problem the reader builds, with every posting operation checking what
// the reader hands it: valid and distinct variables, tables of the right
// size, costs and values within range. A broken promise aborts.
class CheckedProblem : public WCSP {
public:
    // Large tables and networks are legal but only cost memory and time
    // here: the record budget is cut to a sixteenth while the problem lives.
    CheckedProblem(Store* store)
        : WCSP(store, MAX_COST, nullptr)
        , savedBudget(GlobalRecordReader::budget)
    {
        GlobalRecordReader::budget = savedBudget / 16;
    }
    ~CheckedProblem() override { GlobalRecordReader::budget = savedBudget; }

    static void check(bool promise)
    {
        if (!promise)
            std::abort();
    }
    void checkScope(const std::vector<int>& scope, bool enumeratedOnly = true) const
    {
        for (size_t i = 0; i < scope.size(); i++) {
            check(scope[i] >= 0 && scope[i] < static_cast<int>(numberOfVariables()));
            check(!enumeratedOnly || enumerated(scope[i]));
            for (size_t j = 0; j < i; j++)
                check(scope[i] != scope[j]);
        }
    }
    void checkTable(const std::vector<int>& scope, const std::vector<Cost>& costs) const
    {
        checkScope(scope);
        size_t entries = 1;
        for (int var : scope)
            entries *= getDomainInitSize(var);
        check(costs.size() == entries);
        for (Cost c : costs)
            check(c >= -MAX_COST && c <= MAX_COST);
    }

    // Large domains are legal but only cost memory and time here.
    int makeEnumeratedVariable(std::string name, Value inf, Value sup) override
    {
        if (sup - inf >= 32)
            throw Stop("domain too large for fuzzing");
        if (numberOfVariables() >= 100000)
            throw Stop("too many variables for fuzzing");
        return WCSP::makeEnumeratedVariable(name, inf, sup);
    }

    // Unary and binary tables go on to the real problem, which is then
    // propagated.
    void postUnary(int x, std::vector<Cost>& costs) override
    {
        checkTable({ x }, costs);
        WCSP::postUnary(x, costs);
    }
    int postBinaryConstraint(int x, int y, std::vector<Cost>& costs) override
    {
        checkTable({ x, y }, costs);
        return WCSP::postBinaryConstraint(x, y, costs);
    }
    int postTernaryConstraint(int x, int y, int z, std::vector<Cost>& costs) override
    {
        checkTable({ x, y, z }, costs);
        return 0;
    }
    int postNaryConstraintBegin(int* scope, int arity, Cost defval) override
    {
        check(arity >= 4 && arity <= 1000);
        naryScope.assign(scope, scope + arity);
        checkScope(naryScope);
        return 0;
    }
    void postNaryConstraintTuple(int, Value* tuple, int arity, Cost cost) override
    {
        check(arity == static_cast<int>(naryScope.size()));
        for (int i = 0; i < arity; i++)
            check(tuple[i] >= 0 && tuple[i] < static_cast<Value>(getDomainInitSize(naryScope[i])));
        check(cost >= -MAX_COST && cost <= MAX_COST);
    }
    void postNaryConstraintEnd(int) override {}
    int postUnary(int x, Value* values, int count, Cost penalty) override
    {
        checkScope({ x }, false);
        check(!enumerated(x) && penalty != MIN_COST && count >= 0);
        for (int i = 0; i < count; i++)
            check(values[i] >= getInf(x) && values[i] <= getSup(x));
        return 0;
    }
    int postSupxyc(int x, int y, Value, Value) override
    {
        checkScope({ x, y }, false);
        return 0;
    }
    int postDisjunction(int x, int y, Value, Value, Cost) override
    {
        checkScope({ x, y }, false);
        return 0;
    }
    int postSpecialDisjunction(int x, int y, Value, Value, Value, Value, Cost, Cost) override
    {
        checkScope({ x, y }, false);
        return 0;
    }
    int postGlobalConstraint(int* scope, int arity, std::string& keyword, std::istream& file, int* counter) override
    {
        checkScope(std::vector<int>(scope, scope + arity));
        check(!keyword.empty());
        return WCSP::postGlobalConstraint(scope, arity, keyword, file, counter);
    }

private:
    long long savedBudget;
    std::vector<int> naryScope;
};

// The reader either builds the problem or stops with its one-line error
// (thrown here instead of ending the process); raising the lower bound may
// also prove that the problem has no solution. The options are those the
// caller set.
inline void readChecked(const std::string& path)
{
    Store store(8);
    CheckedProblem problem(&store);
    problem.read_wcsp(path.c_str());
    problem.propagate();
}

// The file is read as the kind that `chooseKind` selects after the defaults
// are set (none: native).
inline void runOnce(const uint8_t* data, size_t size, const char* kind = "native", void (*chooseKind)() = nullptr)
{
    fuzzreader::runReader(data, size, kind, [chooseKind](const std::string& path) {
        if (chooseKind)
            chooseKind();
        readChecked(path);
    });
}

} // namespace fuzznative

#endif
