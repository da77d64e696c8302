// The cost function network in memory, the only implementation of the
// problem interface.
#ifndef CVN_WCSP_H
#define CVN_WCSP_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cvnqueue.h"
#include "core/cvnstore.h"
#include "core/cvnvariable.h"
#include "core/cvnwcspinterface.h"

class Variable;
class EnumeratedVariable;
class Constraint;
class BinaryConstraint;
class TernaryConstraint;
class GlobalConstraint;
class Separator;
class VACExtension;
class InvariantChecker;

// A step of the announcement of assignments (Variable::assign): telling
// var's cost functions one after the other that it is assigned (announced:
// the link of the last one told), or, when resume is set, the rest of the
// work of cost function `by` that waited for var's announcement.
struct PendingAssignment {
    Variable* var;
    DLink<ConstraintLink>* announced;
    bool (*resume)(const PendingAssignment& rest); // false: a contradiction
    Constraint* by;
    Value from;
    bool flag;
};

// Binary tables by their pair of variables, in one array probed from the
// pair's hash: the key holds both indices, least first; 0 is no pair. A
// pair whose binary waits to be made holds the one ternary that waits for
// it (WCSP::emptyBinariesMayWait).
class PairIndex {
    std::vector<std::pair<uint64_t, Constraint*>> slots;
    size_t used = 0;

    size_t slotOf(uint64_t key) const;

public:
    explicit PairIndex(size_t expected);
    Constraint* find(uint64_t key) const { return slots[slotOf(key)].second; }
    // Keeps the table an existing pair has, unless `replace`.
    void insert(uint64_t key, Constraint* c, bool replace = false);
};

class WCSP : public WeightedCSP {
    friend class InvariantChecker;
    friend class TreeDecomposition; // builds from the problem's order source
    static int wcspCounter;

    int instance;
    std::string name;
    void* solver;
    Store* store;
    StoreCost lowerBound;
    Cost upperBound;
    StoreCost negativeCost;

public:
    std::vector<Variable*> variables;
    std::vector<Value> bestValues;
    std::vector<Value> solution;
    std::vector<Constraint*> costFunctions;

    int ncBucketCount;
    std::vector<BTList<Variable*>> ncBuckets;
    Queue ncQueue;
    Queue incDecQueue;
    Queue acQueue;
    Queue dacQueue;
    Queue eac1Queue;
    Queue eac2Queue;
    Queue eliminateQueue;
    BTList<Separator*> pendingSeparators;
    Queue deeQueue;
    bool boundChanged;
    long long timeStamp;
    int64_t deeRemovalCount;
    Constraint* lastConflictCostFunction;
    // Steps of the announcement of assignments, the next one last: the
    // outermost assignment runs them all, so that a chain of forced
    // assignments is a loop and not a recursion (Variable::assign).
    std::vector<PendingAssignment> pendingAssignments;
    bool announcingAssignments = false;
    // For a cost function whose work has just assigned var: when var waits
    // to be announced, the rest of that work waits until it has been, as it
    // would in a recursion, and true is returned.
    bool resumeAfterAnnouncement(const PendingAssignment& rest)
    {
        if (!announcingAssignments || pendingAssignments.empty() || pendingAssignments.back().var != rest.var
            || pendingAssignments.back().announced || pendingAssignments.back().resume)
            return false;
        pendingAssignments.insert(pendingAssignments.end() - 1, rest);
        return true;
    }
    int maxDomainSize;
    long long totalDomainValues = 0; // over every enumerated variable made
    // Refuses a variable that would take the values beyond what can be held.
    void addDomainValues(long long count);
    std::vector<GlobalConstraint*> globalCostFunctions;
    // Set once a global cost function stopped moving full supports: its
    // existential consistency is then no longer complete.
    bool fullSupportsCut = false;
    std::vector<int> delayedNaryCostFunctions;
    bool delayNaryPosting;
    std::vector<std::vector<int>> successorLists;
    StoreInt partOfOptimalSolution;
    // 1 once a propagation started or a contradiction emptied the queues,
    // on the store: when a restore takes that back (a host may propagate
    // first below the root), the work queued at posting is gone from the
    // queues, and the next propagation queues every variable again.
    StoreInt propagationStarted;
    bool queuesServed = false;
    void queuesTaken();

    // One record per variable eliminated during search, enough to give it
    // a value when a solution is rebuilt.
    struct elimInfo {
        EnumeratedVariable* x;
        EnumeratedVariable* y;
        EnumeratedVariable* z;
        BinaryConstraint* xy;
        BinaryConstraint* xz;
        TernaryConstraint* xyz;
        Constraint* ctr;
    };
    StoreInt eliminatedCount;
    std::vector<elimInfo> eliminationRecords;
    // Per variable, in increasing order, the positions where its
    // eliminations were recorded (a variable may be eliminated more than
    // once on a branch); one is current while below eliminatedCount and
    // still naming the variable.
    std::vector<std::vector<int>> eliminationPositions;
    StoreInt binaryPoolUsed;
    StoreInt ternaryPoolUsed;
    std::vector<Constraint*> binaryPool;
    std::vector<Constraint*> ternaryPool;
    int maxEliminationDegree;
    int64_t eliminationSpace;
    // Scratch of elimination during search, reused from one variable to the next.
    std::vector<Cost> eliminationCosts;
    std::vector<Value> eliminationValues;
    // Marks over the variables: a variable is marked when its entry equals the
    // stamp that newVariableMarks returned, so clearing them all is O(1).
    std::vector<int64_t> variableMarks;
    int64_t newVariableMarks()
    {
        if (variableMarks.size() < variables.size()) variableMarks.resize(variables.size(), 0);
        return ++variableMarkStamp;
    }
    VACExtension* vacExtension;
    TreeDecomposition* treeDecomposition;

    WCSP(Store* s, Cost upperBound, void* solver);
    ~WCSP() override;

    Store* getStore() const { return store; }
    long long getTimeStamp() const { return timeStamp; }
    int getNCBucketCount() const { return ncBucketCount; }
    Variable* getVar(int varIndex) const { return variables[varIndex]; }
    // Null for the index of a binary that waits to be made (see
    // emptyBinariesMayWait): no posting returns such an index.
    Constraint* getCtr(int ctrIndex) const;

    int getIndex() const override { return instance; }
    std::string getName() const override { return name; }
    void setName(const std::string& problemName) { name = problemName; }
    void* getSolver() const override { return solver; }

    // Final, so that the cost functions' support loops read the bounds
    // directly instead of through the interface.
    Cost getLb() const final { return lowerBound; }
    Cost getUb() const final { return upperBound; }
    void updateUb(Cost newUb) override;
    void enforceUb() override;
    void increaseLb(Cost addition) override
    {
        if (!tryIncreaseLb(addition))
            throwFailure();
    }
    [[nodiscard]] bool tryIncreaseLb(Cost addition);
    Cost finiteUb() const override;
    void setInfiniteCost() override;

    bool enumerated(int varIndex) const override;
    std::string getName(int varIndex) const override;
    Value getInf(int varIndex) const override;
    Value getSup(int varIndex) const override;
    Value getValue(int varIndex) const override;
    unsigned int getDomainSize(int varIndex) const override;
    bool getEnumDomain(int varIndex, Value* array) override;
    bool getEnumDomainAndCost(int varIndex, ValueCost* array) override;
    unsigned int getDomainInitSize(int varIndex) const override;
    Value toValue(int varIndex, unsigned int idx) override { return idx; }
    unsigned int toIndex(int varIndex, Value value) override { return value; }
    int getDACOrder(int varIndex) const override;

    bool assigned(int varIndex) const override;
    bool unassigned(int varIndex) const override;
    bool canbe(int varIndex, Value v) const override;
    bool cannotbe(int varIndex, Value v) const override;
    Value nextValue(int varIndex, Value v) const override;

    void increase(int varIndex, Value newInf) override;
    void decrease(int varIndex, Value newSup) override;
    void assign(int varIndex, Value newValue) override;
    // The decisions, a contradiction returned as false (reported).
    [[nodiscard]] bool tryAssign(int varIndex, Value newValue);
    [[nodiscard]] bool tryRemove(int varIndex, Value remValue);
    [[nodiscard]] bool tryIncrease(int varIndex, Value newInf);
    [[nodiscard]] bool tryDecrease(int varIndex, Value newSup);
    void remove(int varIndex, Value remValue) override;
    void assignLS(std::vector<int>& varIndexes, std::vector<Value>& newValues) override;
    void assignLS(int* varIndexes, Value* newValues, unsigned int size, bool dopropagate) override;

    Cost getUnaryCost(int varIndex, Value v) const override;
    Cost getMaxUnaryCost(int varIndex) const override;
    Value getMaxUnaryCostValue(int varIndex) const override;
    Value getSupport(int varIndex) const override;
    Value getBestValue(int varIndex) const override { return bestValues[varIndex]; }
    void setBestValue(int varIndex, Value v) override { bestValues[varIndex] = v; }
    bool getIsPartOfOptimalSolution() override { return partOfOptimalSolution != 0; }
    void setIsPartOfOptimalSolution(bool v) override { partOfOptimalSolution = v ? 1 : 0; }

    int getDegree(int varIndex) const override;
    int getTrueDegree(int varIndex) const override;
    int64_t getWeightedDegree(int varIndex) const override;
    void resetWeightedDegree(int varIndex) override;
    void setVariableWatch(VariableWatch* watch) override { variableWatch = watch; }
    VariableWatch* variableWatch = nullptr;

    void preprocessing() override;
    void sortConstraints() override;
    void histogram() override;
    void histogram(Cost c);

    void whenContradiction() override;
    void propagate() override
    {
        if (!tryPropagate())
            throwFailure();
    }
    // propagate, a contradiction returned as false (reported).
    [[nodiscard]] bool tryPropagate();
    void changeConsistencyLevel(int level) override;
    // Queues every unassigned enumerated variable for AC, DAC and EAC.
    void queueEveryVariable();
    bool verify() override;

    unsigned int numberOfVariables() const override { return variables.size(); }
    unsigned int numberOfUnassignedVariables() const override;
    unsigned int numberOfConstraints() const override { return costFunctions.size(); }
    unsigned int numberOfConnectedConstraints() const override;
    unsigned int numberOfConnectedBinaryConstraints() const override;
    unsigned int medianDomainSize() const override;
    unsigned int medianDegree() const override;
    unsigned int getMaxDomainSize() override { return maxDomainSize; }
    unsigned int getDomainSizeSum() override;
    void cartProd(BigInteger& cartesianProduct) override;
    int64_t getNbDEE() const override { return deeRemovalCount; }

    int makeEnumeratedVariable(std::string n, Value iinf, Value isup) override;
    int makeEnumeratedVariable(std::string n, Value* d, int dsize) override;
    int makeIntervalVariable(std::string n, Value iinf, Value isup) override;

    void postUnary(int xIndex, std::vector<Cost>& costs) override;
    int postBinaryConstraint(int xIndex, int yIndex, std::vector<Cost>& costs) override;
    int postTernaryConstraint(int xIndex, int yIndex, int zIndex, std::vector<Cost>& costs) override;
    int postNaryConstraintBegin(int* scope, int arity, Cost defval) override;
    void postNaryConstraintTuple(int ctrindex, Value* tuple, int arity, Cost cost) override;
    void postNaryConstraintEnd(int ctrindex) override;
    int postUnary(int xIndex, Value* d, int dsize, Cost penalty) override;
    int postSupxyc(int xIndex, int yIndex, Value cst, Value deltamax) override;
    int postDisjunction(int xIndex, int yIndex, Value cstx, Value csty, Cost penalty) override;
    int postSpecialDisjunction(int xIndex, int yIndex, Value cstx, Value csty, Value xinfty, Value yinfty, Cost costx, Cost costy) override;
    int postGlobalConstraint(int* scopeIndex, int arity, std::string& gcname, std::istream& file, int* constrcounter) override;
    GlobalConstraint* postGlobalCostFunction(int* scopeIndex, int arity, const std::string& gcname, int* constrcounter = nullptr);
    int postWAmong(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, const std::vector<Value>& values, int lb, int ub) override;
    void postWAmong(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int lb, int ub) override;
    void postWVarAmong(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int varIndex) override;
    int postWRegular(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, int nbStates, const std::vector<WeightedObj<int>>& initial_States, const std::vector<WeightedObj<int>>& accepting_States, const std::vector<DFATransition>& Wtransitions) override;
    void postWRegular(int* scopeIndex, int arity, int nbStates, std::vector<std::pair<int, Cost>> initial_States, std::vector<std::pair<int, Cost>> accepting_States, int** Wtransitions, std::vector<Cost> transitionsCosts) override;
    int postWAllDiff(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost) override;
    void postWAllDiff(int* scopeIndex, int arity, std::string semantics, Cost baseCost) override;
    int postWGcc(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, const std::vector<BoundedObj<int>>& values) override;
    void postWGcc(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int* lb, int* ub) override;
    int postWSame(int* scopeIndexG1, int arityG1, int* scopeIndexG2, int arityG2, const std::string& semantics, const std::string& propagator, Cost baseCost) override;
    void postWSame(int* scopeIndex, int arity, std::string semantics, Cost baseCost) override;
    void postWSameGcc(int* scopeIndex, int arity, std::string semantics, Cost baseCost, Value* values, int nbValues, int* lb, int* ub) override;
    int postWGrammarCNF(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, int nbSymbols, int startSymbol, const std::vector<CFGProductionRule> WRuleToTerminal) override;
    int postMST(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost) override;
    int postMaxWeight(int* scopeIndex, int arity, const std::string& semantics, const std::string& propagator, Cost baseCost, const std::vector<WeightedVarValPair> weightFunction) override;
    void postWSum(int* scopeIndex, int arity, std::string semantics, Cost baseCost, std::string comparator, int rightRes) override;
    void postWVarSum(int* scopeIndex, int arity, std::string semantics, Cost baseCost, std::string comparator, int varIndex) override;
    void postWOverlap(int* scopeIndex, int arity, std::string semantics, Cost baseCost, std::string comparator, int rightRes) override;

    std::vector<std::vector<int>>* getListSuccessors() override { return &successorLists; }
    bool isGlobal() override { return !globalCostFunctions.empty(); }

    void read_wcsp(const char* fileName) override;
    void read_uai2008(const char* fileName) override;
    void read_random(int n, int m, std::vector<int>& p, int seed, bool forceSubModular) override;
    void read_wcnf(const char* fileName) override;
    void read_qpbo(const char* fileName) override;
    void read_XML(const char* fileName);
    void solution_XML(bool optimum = false);
    void solution_UAI(Cost cost, bool optimum = false);

    const std::vector<Value>* getSolution() override { return &solution; }
    void setSolution(std::map<int, Value>* sol) override;
    void printSolution(std::ostream& os) override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool original = true) override;

    Cost Prob2Cost(Double p) const override;
    Double Cost2Prob(Cost c) const override;
    Double Cost2LogLike(Cost c) const override;
    Cost LogLike2Cost(Double p) const override;
    Cost SumLogLikeCost(Cost c1, Cost c2) const override;
    Double SumLogLikeCost(Double logc1, Cost c2) const override;
    Double SumLogLikeCost(Double logc1, Double logc2) const override;

    void setLb(Cost newLb) override { lowerBound = newLb; }
    void setUb(Cost newUb) override { upperBound = newUb; }
    Cost getNegativeLb() const override { return negativeCost; }

    void restoreSolution(Cluster* c = nullptr) override;
    // Whether the variable was eliminated during search in the current state.
    bool eliminatedInSearch(int varIndex) const;
    void buildTreeDecomposition() override;
    TreeDecomposition* getTreeDec() final { return treeDecomposition; }

    void iniSingleton() override;
    void updateSingleton() override;
    void removeSingleton() override;
    int getVACHeuristic() override;
    void printVACStat() override;

    // DAC order and preprocessing.
    void setDACOrder(std::vector<int>& order);
    void elimOrderFile2Vector(char* fileName, std::vector<int>& order);
    void visit(int v, std::vector<int>& order, std::vector<bool>& marked, const std::vector<std::vector<int>>& successors);
    void initElimConstrs();
    void ternaryCompletion();
    void processTernary();

    // Problem dump.
    void dumpGraph(const std::string& fileName);
    void dumpDegrees(const std::string& fileName);

    // Shared by the variables and the cost functions.
    void updateCurrentVarsId();
    void conflict();
    // Every wipe-out and every lower bound that reaches the upper bound ends
    // here: the conflict weight, then the announcements in progress are
    // dropped at once. The primitives on the hot paths return the false it
    // gives, each frame at once, up to the choice point; the others throw
    // (fail), with no frame between the throw and the catch that has
    // cleanup to run.
    [[nodiscard]] bool failure()
    {
        if (Corvane::weightedDegree)
            conflict();
        dropPendingAssignments();
        if (Corvane::verbose >= 2)
            Contradiction::report();
        return false;
    }
    // Inline, so that the exception starts in the frame that failed.
    [[noreturn]] void fail()
    {
        (void)failure();
        throwFailure();
    }
    // Where a returned failure meets a caller that does not return it.
    [[noreturn]] static void throwFailure() { throw Contradiction(Contradiction::Reported {}); }
    void dropPendingAssignments()
    {
        pendingAssignments.clear();
        announcingAssignments = false;
    }
    [[nodiscard]] bool tryProjectLB(Cost cost, int cluster);
    void projectLB(Cost cost, int cluster)
    {
        if (!tryProjectLB(cost, cluster))
            throwFailure();
    }

    // The queues that most failures come from return them.
    [[nodiscard]] bool tryPropagateNC();
    void propagateNC()
    {
        if (!tryPropagateNC())
            throwFailure();
    }
    void propagateIncDec();
    [[nodiscard]] bool tryPropagateAC();
    [[nodiscard]] bool tryPropagateDAC();
    [[nodiscard]] bool tryPropagateEAC();
    void propagateDEE();
    void propagateSeparator();
    void eliminate();
    void printNCBuckets();

    // Ternary and n-ary tables and the pools that serve their projection
    // (cvnwcspnary.cpp).
    struct TripleVarCostSize {
        EnumeratedVariable* x;
        EnumeratedVariable* y;
        EnumeratedVariable* z;
        float cost;
        int64_t size;
    };
    TernaryConstraint* newTernaryConstr(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, std::vector<Cost> costs);
    // The table on a pair or a triple that posting adds to, as the walks of
    // Variable::getConstr find it; by the pair index while there is one.
    BinaryConstraint* binaryOn(EnumeratedVariable* u, EnumeratedVariable* v);
    TernaryConstraint* ternaryOn(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z);
    void indexBinary(BinaryConstraint* b);
    // The binary table of each pair, by its two variables' indices, least
    // first: see indexBinariesByPair.
    std::unique_ptr<PairIndex> binaryOfPair;
    // While a reader posts many tables and nothing is assigned, disconnected
    // (but the empty binaries a ternary brings along) or eliminated, the
    // binary of a pair is one and is found by its pair instead of by a walk
    // of a variable's cost functions. Off drops the index.
    void indexBinariesByPair(bool on, size_t expectedPairs = 0);
    TernaryConstraint* newTernaryConstr(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, Constraint* from);
    // The empty binaries a ternary on (x, y, z) brings along on pairs with
    // none wait as indices whose slots stay null, each made only when a cost
    // or a caller first reaches it, when making them later changes nothing
    // that making them at once, disconnected, would have: no levels, queues,
    // watches, decomposition or VAC data yet, and hints that start at 0.
    bool emptyBinariesMayWait(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z) const;
    BinaryConstraint* makeReservedBinary(int index, EnumeratedVariable* u, EnumeratedVariable* v);
    // Makes every binary still waiting (before a decomposition is built).
    void makeWaitingBinaries();
    BinaryConstraint* newBinaryConstr(EnumeratedVariable* x, EnumeratedVariable* y, Constraint* from1, Constraint* from2);
    void initElimConstr();
    void postNaryConstraintTuple(int ctrindex, std::wstring& tuple, Cost cost);
    // Variable elimination: the generic form and what every form shares.
    void variableElimination(EnumeratedVariable* x);
    Constraint* sum(Constraint* c1, Constraint* c2);
    void project(Constraint*& c, EnumeratedVariable* x);
    // Appends the positions of the variable's current records.
    void eliminationRecordsOf(int varIndex, std::vector<int>& positions) const;
    void restoreEliminated(const elimInfo& e);
    void recordElimination(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, BinaryConstraint* xy, BinaryConstraint* xz, TernaryConstraint* xyz, Constraint* ctr = nullptr);
    Cost combineEliminated(Cost best, Cost candidate) const;
    void foldUnaryCosts(EnumeratedVariable* x);
    bool projectEliminated(EnumeratedVariable* x, EnumeratedVariable* y, std::vector<Cost>& m);
    void addNegativeCost(Cost c) { negativeCost += c; }
#ifdef CORVANE_CHECK
    // Off for problems whose cost functions break the invariants on purpose.
    void setInvariantChecks(bool on);
#endif

private:
    int64_t variableMarkStamp = 0;
#ifdef CORVANE_CHECK
    InvariantChecker* checker;
#endif
    bool reachesUb(Cost lb) const;
    void checkInterrupted() const;
    void drainIncDec();
    bool nodeConsistencyWork() const;
    bool announceRemovalsToGlobals();
    template <class F>
    void forEachCostFunction(F f) const;

    bool orderSourceSet() const;
    bool numericVarOrder() const;
    char* varOrderFile() const;
    void growPoolsForNary();
    void preprojectNary(Constraint* ctr);
    void mergeFunctionalVariables();
};

std::ostream& operator<<(std::ostream& os, WCSP& wcsp);

inline void Variable::orderingKeyChanged()
{
    if (wcsp->variableWatch)
        wcsp->variableWatch->changed(wcspIndex);
}

// The graph lines of one cost function in the DOT language.
void printClique(std::ostream& os, int arity, Constraint* ctr);

// Where the dump saves the pedigree: derived from the dump name, never the
// pedigree file that was read (inputName) nor the dump itself.
std::string pedigreeSaveName(const std::string& dumpName, const std::string& inputName);
// `name`, or its stem followed by "_corrected.pre" when its last component is
// inputName or it is `other`.
std::string pedigreeNameAvoiding(std::string name, const std::string& inputName, const std::string& other);

#endif
