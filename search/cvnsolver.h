// The solver: depth-first branch and bound over the problem, with its
// decisions, variable and value ordering, solutions and final report.
#ifndef CVN_SOLVER_H
#define CVN_SOLVER_H

#include <cmath>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/cvnbiginteger.h"
#include "core/cvnstore.h"
#include "core/cvntypes.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnscratch.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"

class Cluster;
class TreeDecomposition;
class VariableChoiceTree;

// Ends the run with a one-line error for a search method or an output that
// this build does not provide.
[[noreturn]] void unavailable(const char* what);

// Thrown when a restart's backtrack budget is spent (and, with restarts
// after every solution, after each solution); caught by the search driver.
class NbBacktracksOut {
public:
    NbBacktracksOut();
};

// The i-th term (from 1) of the Luby sequence 1, 1, 2, 1, 1, 2, 4, ...
int64_t luby(int64_t i);

// Orders (value, cost) pairs by increasing cost, then increasing value.
int cmpValueCost(const void* a, const void* b);

// The pair of rank k (from 0, counted from left) in increasing cost order;
// the stretch array[left..right] is left permuted.
ValueCost stochastic_selection(ValueCost* array, int left, int right, int k);
// One random-pivot partition step of the above; returns the end of the left part.
int stochastic_partition(ValueCost* array, int left, int right);

// Assignment hook: takes an assigned variable out of the solver's list of
// variables still to decide.
void setvalue(int wcspId, int varIndex, Value value, void* solver);

class Solver : public WeightedCSPSolver {
public:
    enum ChoicePointOp { ASSIGN = 0,
        REMOVE = 1,
        INCREASE = 2,
        DECREASE = 3,
        RANGEREMOVAL = 4 };
    static const std::string CPOperation[5];

    // Decisions recorded by hybrid best-first search and its open nodes.
    struct ChoicePoint {
        ChoicePointOp op;
        int varIndex;
        Value value;
        bool reverse;
    };
    struct CPStore {
        std::vector<ChoicePoint> store;
        int64_t start;
        int64_t stop;
        StoreCost index;
        explicit CPStore(Store* s);
        void addChoicePoint(ChoicePointOp op, int varIndex, Value value, bool reverse);
    };
    struct OpenNode {
        Cost lb;
        int64_t first;
        int64_t last;
    };
    // Open nodes in a binary heap whose front is the node to explore next.
    struct OpenList {
        std::vector<OpenNode> heap;
        Cost closedLb;
        Cost closedUb;
        // The most nodes it has held at once.
        size_t largest = 0;
        OpenList();
        OpenList(Cost lb, Cost ub);
        Cost getLb(Cost delta = MIN_COST) const;
        bool empty() const { return heap.empty(); }
        size_t size() const { return heap.size(); }
        const OpenNode& top() const { return heap.front(); }
        void push(const OpenNode& node);
        OpenNode pop();
        // a is explored after b.
        static bool below(const OpenNode& a, const OpenNode& b);
    };

    Solver(int storeSize, Cost initUpperBound);
    ~Solver() override;

    WeightedCSP* getWCSP() override { return wcsp; }
    int64_t getNbNodes() const override { return nbNodes; }
    int64_t getNbBacktracks() const override { return nbBacktracks; }
    // What best-first search did that the report does not say: the nodes it
    // replayed and the most nodes its open list held.
    int64_t getNbReplayedNodes() const { return replayedNodes; }
    size_t getLargestOpenList() const;

    void increase(int varIndex, Value value, bool reverse = false) override;
    void decrease(int varIndex, Value value, bool reverse = false) override;
    void assign(int varIndex, Value value, bool reverse = false) override;
    void remove(int varIndex, Value value, bool reverse = false) override;
    // x differs from every value of values[first..last].
    void remove(int varIndex, ValueCost* values, int first, int last, bool reverse = false);

    void read_wcsp(const char* fileName) override;
    void read_random(int n, int m, std::vector<int>& p, int seed, bool forceSubModular = false) override;

    bool solve() override;
    Cost narycsp(std::string command, std::vector<Value>& bestSolution) override;
    bool solve_symmax2sat(int n, int m, int* posx, int* posy, double* cost, int* sol) override;

    void dump_wcsp(const char* fileName, bool original = true) override;
    void read_solution(const char* fileName) override;
    void parse_solution(const char* certificate) override;
    Cost getSolution(std::vector<Value>& solution) override;
    std::set<int> getUnassignedVars() const override;

    // Search steps shared by every search method.
    void newSolution();
    void enforceUb();
    void initGap(Cost lb, Cost ub);
    void showGap(Cost lb, Cost ub);
    // The search below the current node. False: it ended in a contradiction
    // at the caller's own store level (a choice point's last branch), which
    // the caller closes as if it had caught it; so a failure does not
    // unwind through the choice points above it.
    [[nodiscard]] bool recursiveSolve(Cost lb = MIN_COST);
    // Where no branch of the caller is open: the handed-up contradiction is
    // thrown again.
    void recursiveSolveOrFail(Cost lb = MIN_COST);
    [[nodiscard]] bool binaryChoicePoint(int varIndex, Value value, Cost lb = MIN_COST);
    [[nodiscard]] bool narySortedChoicePoint(int varIndex, Cost lb = MIN_COST);
    void singletonConsistency();

    // Solution counting on a tree decomposition: the cost-0 assignments of
    // a cluster's subtree under the current assignment.
    BigInteger sharpBTD(Cluster* c);
    BigInteger binaryChoicePointSBTD(Cluster* c, int varIndex, Value value);
    // Turns the product of the part counts into the approximate count.
    void approximate(BigInteger& count, TreeDecomposition* td);

    // Hybrid best-first search; without it (Corvane::hbfs 0) one DFBB run.
    std::pair<Cost, Cost> hybridSolve(Cluster* cluster, Cost clb, Cost cub);

    // Search on a tree decomposition: one node of BTD in a cluster, the
    // two branches of one of its decisions, and Russian doll search of a
    // subtree. Each gives (lower bound, upper bound) of the subproblem.
    std::pair<Cost, Cost> recursiveSolve(Cluster* cluster, Cost clb, Cost cub);
    std::pair<Cost, Cost> binaryChoicePoint(Cluster* cluster, Cost lb, Cost ub, int varIndex, Value value);
    std::pair<Cost, Cost> russianDollSearch(Cluster* cluster, Cost cub);
    // The "New solution: " line of a solution of the given cost.
    void printNewSolutionLine(Cost cost);
    // A value as the problem file gives it, before domains were sorted.
    static Value externalValue(int varIndex, Value v);
    void addChoicePoint(ChoicePointOp op, int varIndex, Value value, bool reverse);
    // The store decisions go to: the current cluster's with a tree
    // decomposition, else the solver's.
    CPStore* currentCPStore();
    // "[C<id>] " with a tree decomposition, else nothing.
    std::string clusterPrefix();
    void addOpenNode(CPStore& cp, OpenList& open, Cost lb, Cost delta = MIN_COST);
    // Replays the decisions that lead to an open node.
    void restore(CPStore& cp, OpenNode node);

    // Limited discrepancy search: at most `discrepancy` non-preferred
    // branches on a path, the non-preferred branch explored first.
    void recursiveSolveLDS(int64_t discrepancy);
    void binaryChoicePointLDS(int varIndex, Value value, int64_t discrepancy);
    void narySortedChoicePointLDS(int varIndex, int64_t discrepancy);

    // Variable ordering.
    void initVarHeuristic();
    // Over the variables still to decide, or over the unassigned variables
    // of one cluster of a tree decomposition.
    int getNextUnassignedVar();
    int getNextUnassignedVar(Cluster* cluster);
    int getVarMinDomainDivMaxDegree();
    int getVarMinDomainDivMaxDegree(Cluster* cluster);
    int getVarMinDomainDivMaxDegreeRandomized();
    int getVarMinDomainDivMaxDegreeRandomized(Cluster* cluster);
    int getVarMinDomainDivMaxDegreeLastConflict();
    int getVarMinDomainDivMaxDegreeLastConflict(Cluster* cluster);
    int getVarMinDomainDivMaxDegreeLastConflictRandomized();
    int getVarMinDomainDivMaxDegreeLastConflictRandomized(Cluster* cluster);
    int getVarMinDomainDivMaxWeightedDegree();
    int getVarMinDomainDivMaxWeightedDegree(Cluster* cluster);
    int getVarMinDomainDivMaxWeightedDegreeRandomized();
    int getVarMinDomainDivMaxWeightedDegreeRandomized(Cluster* cluster);
    int getVarMinDomainDivMaxWeightedDegreeLastConflict();
    int getVarMinDomainDivMaxWeightedDegreeLastConflict(Cluster* cluster);
    int getVarMinDomainDivMaxWeightedDegreeLastConflictRandomized();
    int getVarMinDomainDivMaxWeightedDegreeLastConflictRandomized(Cluster* cluster);
    int getMostUrgent();
    Value postponeRule(int varIndex);
    [[nodiscard]] bool scheduleOrPostpone(int varIndex);

    friend void setvalue(int wcspId, int varIndex, Value value, void* solver);

protected:
    Store* store;
    int64_t nbNodes;
    int64_t nbBacktracks;
    int64_t backtrackLimit;
    WeightedCSP* wcsp;
    DLink<Value>* varLinks;
    int nbVarLinks = 0;
    BTList<Value>* unassignedVars;
    int lastConflictVar;
    StoreCost* treeSizeLog;
    BigInteger solutionCount;
    int64_t goodsRecorded;
    int64_t goodsUsed;
    std::map<int, BigInteger> partCounts;
    CPStore* cp;
    OpenList* open;
    int64_t hbfsLimit;
    int64_t hybridCalls;
    int64_t hybridContinues;
    int64_t hybridStarts;
    int64_t replayedNodes;
    Cost gapInitialLb;
    Cost gapLb;
    Cost gapUb;
    int gapDepth;
    // Largest separator arity, reported after counting on a tree decomposition.
    int largestSeparator;

    // Scratch room for the candidates of the randomised heuristics, sized
    // once per search so that choosing a variable allocates nothing.
    std::vector<int> candidates;
    // The listed variables by score, built at the first choice of a search
    // that uses it, and the scratch of its rare band walk.
    std::unique_ptr<VariableChoiceTree> choiceTree;
    std::vector<int> choiceBand;
    // The (value, cost) arrays of the current path of choice points.
    ValueCostStack valueCosts;
    // The assignments of a replayed open node, kept between replays.
    std::vector<int> replayVars;
    std::vector<Value> replayValues;

private:
    // The variable to branch on by the heuristic table of the options,
    // over the whole problem or within one cluster.
    int chooseVariable();
    int chooseVariable(Cluster* cluster);
    template <class... InCluster>
    int chooseVariableIn(InCluster... cluster);
    std::pair<Cost, Cost> solveClusterNode(Cluster* cluster, Cost clb, Cost cub);
    // One node of sharpBTD, on a stack with room for it.
    BigInteger countCluster(Cluster* c);
    template <bool weighted, bool lastConflictFirst, bool randomized, class Candidates>
    int selectMinDomainDivMaxDegree(const Candidates& pool);
    template <bool weighted, bool lastConflictFirst, bool randomized>
    int selectFromChoiceTree();
    Cost medianUnaryCost(int varIndex);

    // A node on its chosen variable: a solution when there is none, else
    // the choice point that fits the variable.
    // The choice points give the result of recursiveSolve.
    template <class NaryChoicePoint, class BinaryChoicePoint>
    bool branchOn(int varIndex, bool estimateTreeSize, NaryChoicePoint nary, BinaryChoicePoint binary)
    {
        if (varIndex < 0) {
            newSolution();
            return true;
        }
        if (estimateTreeSize)
            *treeSizeLog = *treeSizeLog + (Cost)(std::log((double)wcsp->getDomainSize(varIndex)) * 10000000.0);
        if (Corvane::bep)
            return scheduleOrPostpone(varIndex);
        if (wcsp->enumerated(varIndex) && !Corvane::binaryBranching)
            return nary(varIndex);
        return binary(varIndex);
    }
    // One node of recursiveSolve, on a stack with room for it.
    bool solveNode(Cost lb);
    // Stack that the search of the current problem may need at its deepest.
    size_t searchStackSize();

    // One decision: bound check, node count, trace, change, propagation;
    // false: a contradiction returned by the change (one from propagation
    // is still thrown).
    [[nodiscard]] bool decide(ChoicePointOp op, int varIndex, Value value, bool reverse);
    // The decision of a choice point. A class derived from the solver may
    // redefine the decisions: it is given them through the virtual
    // operations, which throw.
    [[nodiscard]] bool takeDecision(ChoicePointOp op, int varIndex, Value value, bool reverse);
    void countNode(bool assignment);
    void printDecisionPrefix(int varIndex);
    void printProgress();

    // Branching modes of a binary choice point.
    enum BranchMode { VALUE_BRANCHING,
        HALF_DOMAIN_BRANCHING,
        SORTED_HALF_BRANCHING };
    int branchMode(int varIndex, int size) const;
    // The middle of a halved domain; in sorted mode fills `sorted` with the
    // domain in increasing cost order.
    Value splitPoint(int mode, int varIndex, Value value, ValueCost* sorted, int size);
    // The current domain in increasing cost order.
    void sortDomain(int varIndex, ValueCost* sorted, int size);
    // The value tried first at a binary choice point.
    Value preferredValue(int varIndex, bool supportFirst);
    // The two branches of a binary choice point on a variable, with the
    // scratch room of a sorted split.
    struct BinaryBranches {
        Solver& solver;
        int var;
        Value value;
        int size;
        int mode;
        ValueCostArray scratch;
        Value middle;
        BinaryBranches(Solver& s, int varIndex, Value preferred);
        // first: the preferred branch; otherwise its opposite.
        [[nodiscard]] bool take(bool first, bool reverse)
        {
            return solver.branch(mode, first, var, value, middle, scratch.get(), size, reverse);
        }
    };
    // Branches of a binary choice point (dichotomic or not); false as
    // decide.
    [[nodiscard]] bool branch(int mode, bool first, int varIndex, Value value, Value middle, ValueCost* sorted, int size, bool reverse);
    // Explores a branch inside a store level of its own: a contradiction
    // there, thrown or handed up as false by recursiveSolve, only closes the
    // branch.
    template <class Explore>
    void tryBranch(Explore explore)
    {
        store->store();
        bool closed = true;
        try {
            if constexpr (std::is_same_v<decltype(explore()), bool>)
                closed = explore();
            else
                explore();
        } catch (const Contradiction&) {
            closed = false;
        }
        if (!closed)
            wcsp->whenContradiction();
        store->restore();
    }
    // The last branch of a choice point, made at the parent's level: false
    // when it fails, thrown or returned, the contradiction kept to be thrown
    // again if no branch above takes it (recursiveSolveOrFail).
    template <class Branch>
    bool lastBranch(Branch branch)
    {
        try {
            if constexpr (std::is_same_v<decltype(branch()), bool>) {
                if (branch())
                    return true;
            } else {
                branch();
                return true;
            }
            handedUp.emplace(Contradiction::Reported {});
        } catch (const Contradiction& c) {
            handedUp.emplace(c);
        }
        return false;
    }
    // A copy of the last contradiction handed up; copying prints nothing.
    std::optional<Contradiction> handedUp;
    // After the tried branches: bound check, backtrack count and budget.
    void closeChoicePoint();
    void pollInterruption();

    void printSolutionValues(std::ostream& os);
    void printPedigreeGenotypes(std::ostream& os); // name ":" genotype of each variable
    void writeSolutionFile();
    Value internalValue(int varIndex, Value v) const;
    void assignKnownSolution(std::vector<int>& variables, std::vector<Value>& values);
    void printSolutionCost();

    void adaptDiveLength();

    // Search methods and loops of the driver.
    void searchPass();
    // A pass of the search, or of the discrepancy loop when it is on.
    void searchPassMethod();
    void solveLDSNode(int64_t discrepancy);
    // Zero counts and log(Z) before a search that counts afresh.
    void resetCounts();
    void searchMethod();
    void restartLoop();
    void ldsLoop();
    void treeDecompositionSearch();
    bool finalReport(Cost referenceUb);
    void printMaxSATSolution();
};

#endif
