// The problem interface: everything outside the core reaches the cost
// function network through it.
#ifndef CVN_WCSPINTERFACE_H
#define CVN_WCSPINTERFACE_H

#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/cvntypes.h"

// Lays down the calls by which a caller builds, queries and searches a weighted constraint problem
// without knowing the class behind them. Variables and cost functions go by integer index: the
// make calls yield variable indices, and the post calls take these and mostly return the index of
// the cost function concerned. An n-ary table is posted in three steps, begin, tuples, end, tied
// together by that index. Small structs carry the arguments of the global postings, and news of
// variable changes flows back through a watch. The classes declared here appear only as pointers,
// so their headers are not needed.
class Store;
class Cluster;
class TreeDecomposition;

// Told of every change that can move a variable's place in the order of
// the variable-ordering heuristics: its domain size, its degree or
// weighted degree, its largest unary cost, its assignment.
class VariableWatch {
public:
    // Virtual, so that a watch deleted through a pointer to this base runs its own destructor.
    virtual ~VariableWatch() = default;
    // Receives the index and nothing else: neither the kind of change nor the old state is passed,
    // so an implementation has to read the current state from the problem.
    virtual void changed(int varIndex) = 0;
};

// Records of the weighted global cost function postings.
template <class T>
struct WeightedObj {
    T val;
    Cost weight;
    // Not explicit, and the weight has a default, so a plain T converts by itself: a vector of
    // WeightedObj<int> can be filled with bare state numbers, each at weight MIN_COST.
    WeightedObj(const T& v = T(), Cost w = MIN_COST)
        : val(v)
        , weight(w)
    {
    }
};

// One arc of an automaton, from start to end on reading symbol. The weight is a plain int here,
// not a Cost as in WeightedObj, so large costs do not fit.
struct DFATransition {
    int start;
    int end;
    int symbol;
    int weight;
    DFATransition(int s = 0, int e = 0, int sym = 0, int w = 0)
        : start(s)
        , end(e)
        , symbol(sym)
        , weight(w)
    {
    }
};

// A rule has no constructor or destructor, and its right-hand side is a bare pointer. Copying a
// rule therefore shares the array, and whoever allocated it must keep it alive while copies are in
// use and free it once.
struct CFGProductionRule {
    int from;
    int order;
    int* to;
};

// With no constructor, a pair declared without braces holds indeterminate fields; fill in all
// three before passing it on.
struct WeightedVarValPair {
    int varIndex;
    int val;
    Cost weight;
};

template <class T>
struct BoundedObj {
    T val;
    int lower;
    int upper;
    // The default bounds 0 and -1 form an empty interval, lower above upper, so an object built
    // from a value alone admits no count until real bounds are given.
    BoundedObj(const T& v = T(), int l = 0, int u = -1)
        : val(v)
        , lower(l)
        , upper(u)
    {
    }
};

// Apart from the factory and the destructor, the methods are pure virtual, so a concrete class
// must override them all before it can be instantiated.
class WeightedCSP {
public:
    // Static because no object exists yet: the caller gets a pointer to the interface and need not
    // name the concrete class. The solver goes in as void*, so the compiler checks nothing about
    // its type.
    static WeightedCSP* makeWeightedCSP(Store* store, Cost upperBound, void* solver);

    virtual ~WeightedCSP() {}

    virtual int getIndex() const = 0;
    virtual std::string getName() const = 0;
    virtual void* getSolver() const = 0;

    virtual Cost getLb() const = 0;
    virtual Cost getUb() const = 0;
    virtual void updateUb(Cost newUb) = 0;
    virtual void enforceUb() = 0;
    virtual void increaseLb(Cost addition) = 0;
    virtual Cost finiteUb() const = 0;
    virtual void setInfiniteCost() = 0;

    virtual bool enumerated(int varIndex) const = 0;
    virtual std::string getName(int varIndex) const = 0;
    virtual Value getInf(int varIndex) const = 0;
    virtual Value getSup(int varIndex) const = 0;
    virtual Value getValue(int varIndex) const = 0;
    virtual unsigned int getDomainSize(int varIndex) const = 0;
    // No length goes with the array, so the caller must provide room for the whole current domain,
    // as counted by getDomainSize.
    virtual bool getEnumDomain(int varIndex, Value* array) = 0;
    virtual bool getEnumDomainAndCost(int varIndex, ValueCost* array) = 0;
    // Tables are laid out by this initial size, not by the current one. Removing values during
    // search therefore leaves the position of a table entry unchanged.
    virtual unsigned int getDomainInitSize(int varIndex) const = 0;
    virtual Value toValue(int varIndex, unsigned int idx) = 0;
    virtual unsigned int toIndex(int varIndex, Value value) = 0;
    virtual int getDACOrder(int varIndex) const = 0;

    virtual bool assigned(int varIndex) const = 0;
    virtual bool unassigned(int varIndex) const = 0;
    virtual bool canbe(int varIndex, Value v) const = 0;
    virtual bool cannotbe(int varIndex, Value v) const = 0;
    virtual Value nextValue(int varIndex, Value v) const = 0;

    virtual void increase(int varIndex, Value newInf) = 0;
    virtual void decrease(int varIndex, Value newSup) = 0;
    virtual void assign(int varIndex, Value newValue) = 0;
    virtual void remove(int varIndex, Value remValue) = 0;
    // The two vectors are matched by position: varIndexes[i] receives newValues[i], so they need
    // the same length.
    virtual void assignLS(std::vector<int>& varIndexes, std::vector<Value>& newValues) = 0;
    // One size serves both arrays, which must each hold that many entries. The last flag lets the
    // caller choose whether propagation follows.
    virtual void assignLS(int* varIndexes, Value* newValues, unsigned int size, bool dopropagate) = 0;

    virtual Cost getUnaryCost(int varIndex, Value v) const = 0;
    virtual Cost getMaxUnaryCost(int varIndex) const = 0;
    virtual Value getMaxUnaryCostValue(int varIndex) const = 0;
    virtual Value getSupport(int varIndex) const = 0;
    virtual Value getBestValue(int varIndex) const = 0;
    virtual void setBestValue(int varIndex, Value v) = 0;
    virtual bool getIsPartOfOptimalSolution() = 0;
    virtual void setIsPartOfOptimalSolution(bool v) = 0;

    virtual int getDegree(int varIndex) const = 0;
    virtual int getTrueDegree(int varIndex) const = 0;
    virtual int64_t getWeightedDegree(int varIndex) const = 0;
    virtual void resetWeightedDegree(int varIndex) = 0;
    // One watch at most; null for none.
    virtual void setVariableWatch(VariableWatch* watch) = 0;

    virtual void preprocessing() = 0;
    virtual void sortConstraints() = 0;
    virtual void histogram() = 0;

    virtual void whenContradiction() = 0;
    virtual void propagate() = 0;
    // Sets Corvane::LcLevel; the next propagation makes every table's
    // supports again under the new level.
    virtual void changeConsistencyLevel(int level) = 0;
    virtual bool verify() = 0;

    virtual unsigned int numberOfVariables() const = 0;
    virtual unsigned int numberOfUnassignedVariables() const = 0;
    virtual unsigned int numberOfConstraints() const = 0;
    virtual unsigned int numberOfConnectedConstraints() const = 0;
    virtual unsigned int numberOfConnectedBinaryConstraints() const = 0;
    virtual unsigned int medianDomainSize() const = 0;
    virtual unsigned int medianDegree() const = 0;
    virtual unsigned int getMaxDomainSize() = 0;
    virtual unsigned int getDomainSizeSum() = 0;
    virtual void cartProd(BigInteger& cartesianProduct) = 0;
    virtual int64_t getNbDEE() const = 0;

    // The index returned is what the post calls expect. They look variables up by it without a
    // range check, so variables have to be made before any cost function on them is posted.
    virtual int makeEnumeratedVariable(std::string n, Value iinf, Value isup) = 0;
    virtual int makeEnumeratedVariable(std::string n, Value* d, int dsize) = 0;
    virtual int makeIntervalVariable(std::string n, Value iinf, Value isup) = 0;

    // Needs a cost for each value of the initial domain, as the vector is read up to
    // getDomainInitSize. Entries not above MIN_COST are skipped; the others are projected onto the
    // variable before its support is sought again.
    virtual void postUnary(int xIndex, std::vector<Cost>& costs) = 0;
    // The table is stored row by row, y varying fastest: with 3 initial values for y, the pair (2,
    // 1) is at 2 * 3 + 1 = 7. Posting again on the same pair adds to the table already there and
    // returns its index, so two calls can give the same number.
    virtual int postBinaryConstraint(int xIndex, int yIndex, std::vector<Cost>& costs) = 0;
    // Here z varies fastest, then y: with 3 values for y and 4 for z, the triple (1, 2, 3) is at
    // (1 * 3 + 2) * 4 + 3 = 23. As with pairs, a second posting on a scope merges into the first
    // table.
    virtual int postTernaryConstraint(int xIndex, int yIndex, int zIndex, std::vector<Cost>& costs) = 0;
    // Opens a table where tuples not listed later cost defval. The returned index must be handed
    // to the tuple and end calls.
    virtual int postNaryConstraintBegin(int* scope, int arity, Cost defval) = 0;
    virtual void postNaryConstraintTuple(int ctrindex, Value* tuple, int arity, Cost cost) = 0;
    // Closes the posting. Propagation starts here and not earlier, so the tuples must all be in by
    // now, otherwise costs would be deduced from a half-filled table.
    virtual void postNaryConstraintEnd(int ctrindex) = 0;
    virtual int postUnary(int xIndex, Value* d, int dsize, Cost penalty) = 0;
    virtual int postSupxyc(int xIndex, int yIndex, Value cst, Value deltamax) = 0;
    virtual int postDisjunction(int xIndex, int yIndex, Value cstx, Value csty, Cost penalty) = 0;
    virtual int postSpecialDisjunction(int xIndex, int yIndex, Value cstx, Value csty, Value xinfty, Value yinfty, Cost costx, Cost costy) = 0;
    virtual int postGlobalConstraint(int* scopeIndex, int arity, std::string& gcname, std::istream& file, int* constrcounter) = 0;

    virtual int postWAmong(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, const std::vector<Value>& values, int lb, int ub) = 0;
    // The overloads below that take arrays of values, of bounds (lb, ub) or of
    // transitions (Wtransitions and each of its rows) own them: the caller
    // allocates them with new[], and they are freed with delete[] before the
    // call returns. The scope array stays the caller's.
    virtual void postWAmong(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int lb, int ub) = 0;
    virtual void postWVarAmong(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int varIndex) = 0;
    virtual int postWRegular(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, int nbStates, const std::vector<WeightedObj<int>>& initial_States, const std::vector<WeightedObj<int>>& accepting_States, const std::vector<DFATransition>& Wtransitions) = 0;
    // Wtransitions comes without a row count; among the arguments about transitions, only
    // transitionsCosts knows its length.
    virtual void postWRegular(int* scopeIndex, int arity, int nbStates, std::vector<std::pair<int, Cost>> initial_States, std::vector<std::pair<int, Cost>> accepting_States, int** Wtransitions, std::vector<Cost> transitionsCosts) = 0;
    virtual int postWAllDiff(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost) = 0;
    virtual void postWAllDiff(int* scopeIndex, int arity, std::string semantics, Cost baseCost) = 0;
    virtual int postWGcc(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, const std::vector<BoundedObj<int>>& values) = 0;
    // values, lb and ub are parallel arrays: entry i of the bounds applies to values[i], so
    // nbValues is the length of all three.
    virtual void postWGcc(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int* lb, int* ub) = 0;
    virtual int postWSame(int* scopeIndexG1, int arityG1, int* scopeIndexG2, int arityG2, const std::string& semantics, const std::string& propagator, Cost baseCost) = 0;
    virtual void postWSame(int* scopeIndex, int arity, std::string semantics, Cost baseCost) = 0;
    virtual void postWSameGcc(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int* lb, int* ub) = 0;
    // The vector is passed by value, but each rule copied with it still points to the caller's
    // right-hand side array.
    virtual int postWGrammarCNF(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, int nbSymbols, int startSymbol, const std::vector<CFGProductionRule> WRuleToTerminal) = 0;
    virtual int postMST(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost) = 0;
    virtual int postMaxWeight(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, const std::vector<WeightedVarValPair> weightFunction) = 0;
    virtual void postWSum(int* scopeIndex, int arity, std::string semantics, Cost baseCost, std::string comparator, int rightRes) = 0;
    virtual void postWVarSum(int* scopeIndex, int arity, std::string semantics, Cost baseCost, std::string comparator, int varIndex) = 0;
    virtual void postWOverlap(int* scopeIndex, int arity, std::string semantics, Cost baseCost, std::string comparator, int rightRes) = 0;

    virtual std::vector<std::vector<int>>* getListSuccessors() = 0;
    virtual bool isGlobal() = 0;

    virtual void read_wcsp(const char* fileName) = 0;
    virtual void read_uai2008(const char* fileName) = 0;
    virtual void read_random(int n, int m, std::vector<int>& p, int seed, bool forceSubModular) = 0;
    virtual void read_wcnf(const char* fileName) = 0;
    virtual void read_qpbo(const char* fileName) = 0;

    virtual const std::vector<Value>* getSolution() = 0;
    virtual void setSolution(std::map<int, Value>* sol) = 0;
    virtual void printSolution(std::ostream& os) = 0;

    virtual void print(std::ostream& os) = 0;
    // A default argument on a virtual method is chosen by the static type of the call. An override
    // declaring another default would behave differently when called through this interface.
    virtual void dump(std::ostream& os, bool original = true) = 0;

    virtual Cost Prob2Cost(Double p) const = 0;
    virtual Double Cost2Prob(Cost c) const = 0;
    virtual Double Cost2LogLike(Cost c) const = 0;
    virtual Cost LogLike2Cost(Double p) const = 0;
    virtual Cost SumLogLikeCost(Cost c1, Cost c2) const = 0;
    // In the mixed form the Double comes first. Overloads are picked by argument type, so the type
    // of the first argument also decides whether a Cost or a Double comes back.
    virtual Double SumLogLikeCost(Double logc1, Cost c2) const = 0;
    virtual Double SumLogLikeCost(Double logc1, Double logc2) const = 0;

    virtual void setLb(Cost newLb) = 0;
    virtual void setUb(Cost newUb) = 0;
    virtual Cost getNegativeLb() const = 0;

    virtual void restoreSolution(Cluster* c = nullptr) = 0;
    virtual void buildTreeDecomposition() = 0;
    virtual TreeDecomposition* getTreeDec() = 0;

    virtual void iniSingleton() = 0;
    virtual void updateSingleton() = 0;
    virtual void removeSingleton() = 0;
    virtual int getVACHeuristic() = 0;
    virtual void printVACStat() = 0;
};

// Takes a non-const reference because print and dump are not const methods.
std::ostream& operator<<(std::ostream& os, WeightedCSP& wcsp);

#endif
