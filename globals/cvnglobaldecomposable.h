// Weighted global cost functions that are never propagated as such: each one
// rewrites itself into extra counter variables and small tables whose sum
// is its cost, and is then of no further use.
#ifndef CVN_GLOBALDECOMPOSABLE_H
#define CVN_GLOBALDECOMPOSABLE_H

#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cvntypes.h"

class WCSP;

// Builder interface of the automata of the propagated regular cost functions.
class WeightedAutomaton {
public:
    virtual void setNumStates(int n) = 0;
    virtual void addInitialState(int q) = 0;
    virtual void addFinalState(int q) = 0;
    virtual void addTransition(int from, int symbol, int to, int weight) = 0;
};

// Weighted finite automaton: states 0 … nbStates - 1, weighted initial and
// accepting states, weighted transitions.
class WFA {
public:
    struct Transition {
        int start;
        int end;
        int symbol;
        Cost weight;
    };

    unsigned int nbStates = 0;
    std::vector<std::pair<int, Cost>> initialStates;
    std::vector<std::pair<int, Cost>> acceptingStates;
    std::vector<Transition> transitions;

    WFA() = default;
    explicit WFA(int n);
    explicit WFA(std::istream& in);
    // Charges cost for every occurrence of word (symbol k is the character
    // 48 + k) in a sequence over the symbols 0 … nbSymbols - 1.
    WFA(int nbSymbols, std::string word, Cost cost);
    void display();
};

class DecomposableGlobalCostFunction {
public:
    DecomposableGlobalCostFunction();
    DecomposableGlobalCostFunction(unsigned int arity, int* scope);
    virtual ~DecomposableGlobalCostFunction();
    DecomposableGlobalCostFunction(const DecomposableGlobalCostFunction&) = delete;
    DecomposableGlobalCostFunction& operator=(const DecomposableGlobalCostFunction&) = delete;

    virtual Cost evaluate(int* values) = 0;
    // Throws RecordParameterError when the decomposition cannot be built.
    virtual void addToCostFunctionNetwork(WCSP* wcsp) = 0;
    virtual void display() = 0;

    // The object named by keyword, its parameters read from in (bad ones
    // throw RecordParameterError); null (after a message) for a keyword of no
    // decomposable cost function.
    static DecomposableGlobalCostFunction* FactoryDGCF(std::string keyword, unsigned int arity, int* scope, std::istream& in);
    static std::ostream& color(int c);

    unsigned int arity = 0;
    int* scope = nullptr;
    // How a violation is measured (the semantics word) and what one unit costs.
    std::string semantics;
    Cost baseCost = MIN_COST;
};

class WeightedAmong : public DecomposableGlobalCostFunction {
public:
    std::set<int> values;
    unsigned int lb = 0;
    unsigned int ub = 0;

    WeightedAmong() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedAmong(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

// The last scope variable is the count of the others taking a value of the set.
class WeightedVarAmong : public DecomposableGlobalCostFunction {
public:
    std::set<int> values;

    WeightedVarAmong() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedVarAmong(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

class WeightedSum : public DecomposableGlobalCostFunction {
public:
    std::string comparator;
    int rightRes = 0;

    WeightedSum() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedSum(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

// The last scope variable is the right-hand side.
class WeightedVarSum : public DecomposableGlobalCostFunction {
public:
    std::string comparator;
    int rightRes = 0; // not read: the right-hand side is a variable

    WeightedVarSum() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedVarSum(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

// Counts the positions where both halves of the scope hold one non-zero value.
class WeightedOverlap : public DecomposableGlobalCostFunction {
public:
    std::string comparator;
    int rightRes = 0;

    WeightedOverlap() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedOverlap(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

class WeightedAllDifferent : public DecomposableGlobalCostFunction {
public:

    WeightedAllDifferent() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedAllDifferent(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

class WeightedGcc : public DecomposableGlobalCostFunction {
public:
    std::map<int, std::pair<unsigned int, unsigned int>> bounds;

    WeightedGcc() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedGcc(unsigned int arity, int* scope, std::istream& in);
    void setBounds(int value, unsigned int lb, unsigned int ub);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
    // Bounds the sums of subsets of vars[i] … vars[n-1] by sum tables.
    void rec_sum_counters(WCSP* wcsp, int* chosen, int k, int lo, int hi, int* vars, int* los, int* his, int n, int i);
};

// The two halves of the scope take the same multiset of values.
class WeightedSame : public DecomposableGlobalCostFunction {
public:

    WeightedSame() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedSame(unsigned int arity, int* scope, std::istream& in);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

class WeightedSameGcc : public DecomposableGlobalCostFunction {
public:
    std::map<int, std::pair<unsigned int, unsigned int>> bounds;

    WeightedSameGcc() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedSameGcc(unsigned int arity, int* scope, std::istream& in);
    void setBounds(int value, unsigned int lb, unsigned int ub);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

// The scope's values, first to last, form a word of the automaton; the cost
// is that of its cheapest accepting run.
class WeightedRegular : public DecomposableGlobalCostFunction {
public:
    WFA* automaton = nullptr; // owned

    WeightedRegular() = default;
    using DecomposableGlobalCostFunction::DecomposableGlobalCostFunction;
    WeightedRegular(unsigned int arity, int* scope, std::istream& in);
    ~WeightedRegular() override;
    void setWFA(WFA* wfa);
    Cost evaluate(int* values) override;
    void addToCostFunctionNetwork(WCSP* wcsp) override;
    void display() override;
};

#endif
