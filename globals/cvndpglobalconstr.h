// The global cost functions whose minima come from dynamic programming over
// the scope: soft regular, soft among, weighted maximum, weighted grammar
// and spanning tree. Tables hold full-width costs; sums stop at `top`.
#ifndef CVN_DPGLOBALCONSTR_H
#define CVN_DPGLOBALCONSTR_H

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "globals/cvnglobalconstr.h"

class DPGlobalConstraint : public GlobalConstraint {
protected:
    // A minimum and its witness tuple (one value per position), if any.
    typedef std::pair<Cost, Value*> Minimum;

    std::vector<std::vector<bool>> knownSupport;
    std::vector<std::vector<Cost>> unaryCopy;
    // Unary costs that an existential test counts inside the cost function
    // for one query only: kept apart from the trailed moved costs.
    std::vector<std::vector<Cost>> lent;
    bool memoizationReady;
    // The cost that marks what cannot be reached; every sum stops there.
    Cost top;

    // Net cost moved out of (position, value), lent unary costs counted in.
    Cost moved(int position, Value value) const { return deltaCost[position][value] - lent[position][value]; }
    Cost sum(Cost a, Cost b) const
    {
        if (a >= top || b >= top)
            return top;
        Cost s = a + b;
        return (s >= top) ? top : s;
    }
    void clear();
    void record(Value* tuple);
    using GlobalConstraint::findSupport;
    void findSupport(int position, bool& changed);
    void lendPartition(int position, bool lend);
    // The tables give every tuple its rule's cost minus the moved costs,
    // also to a tuple whose rule's cost reaches the bound, which eval reads
    // as forbidden.
    Cost supportCost(std::wstring& tuple) override;

public:
    // Rebuilds of the tables asked by the propagation passes, for the
    // benchmarks.
    static int64_t rebuilds;

    DPGlobalConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);
    ~DPGlobalConstraint() override {}

    bool isEAC(int position, Value value) override;
    void findFullSupportEAC(int position) override;
    void initStructure() override;
    void propagateDAC() override;
    void propagateAC() override;
    void propagateStrongNIC() override;
    void propagateNIC() override;

    virtual void initMemoization() {}
    virtual Cost minCostOriginal() = 0;
    virtual Minimum minCostOriginal(int position, Value value, bool changed) = 0;
    virtual Minimum minCost(int position, Value value, bool changed) = 0;
};

class RegularDPConstraint : public DPGlobalConstraint {
public:
    // The automaton: states 0 .. nstates-1, symbols are domain values.
    struct DFA {
        std::vector<int> initialStates;
        std::vector<int> acceptingStates;
        std::vector<int> symbols;
        std::map<int, int> symbolIndex;
        std::vector<std::vector<std::pair<int, int>>> transition; // (symbol, to) per state
        std::vector<std::vector<std::pair<int, int>>> invTransition; // (symbol, from) per state
        int nstates = 0;
        // The transitions as given, for the dump.
        std::vector<std::array<int, 3>> given;

        void setNumStates(int n);
        void addInitialState(int state) { initialStates.push_back(state); }
        void addFinalState(int state) { acceptingStates.push_back(state); }
        void addTransition(int start, int symbol, int end, int weight = 0);
    };
    DFA dfa;

private:
    std::vector<std::vector<Cost>> forward, backward, evalTable, unaryTable;

    Cost unary(int symbol, int position, Value value, bool withMoved) const;
    void fillUnary(bool withMoved);
    void recomputeForward(std::vector<std::vector<Cost>>& f);
    void recomputeBackward();

public:
    RegularDPConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    std::string getName() override { return "sregulardp"; }
    void read(std::istream& file) override;
    void initMemoization() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    Cost minCostOriginal() override;
    Minimum minCostOriginal(int position, Value value, bool changed) override { return minCost(position, value, changed); }
    Minimum minCost(int position, Value value, bool changed) override;

protected:
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
};

class AmongConstraint : public DPGlobalConstraint {
    std::vector<std::vector<Cost>> f, invf, fOriginal;
    std::vector<Cost> uBar, u;
    // The bounds as given; columns run up to ubEff, beyond which no count
    // can go without the same costs.
    int readLb = 0, readUb = 0;
    int ubEff = 0;

    bool counted(Value value) const { return values.count(value) > 0; }
    void fillUnary(bool withMoved);
    void recomputeForward(std::vector<std::vector<Cost>>& table);
    void recompute();

public:
    std::set<int> values;
    int lb = 0, ub = 0;

    AmongConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    std::string getName() override;
    void read(std::istream& file) override;
    void initMemoization() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    Cost minCostOriginal() override;
    Minimum minCostOriginal(int position, Value value, bool changed) override { return minCost(position, value, changed); }
    Minimum minCost(int position, Value value, bool changed) override;
    // The most columns the tables may have for this scope.
    static bool withinBudget(int arity, long long lb, long long ub);

protected:
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
};

class MaxConstraint : public DPGlobalConstraint {
    // Per position, the answers of minCost by value.
    std::vector<std::map<int, Cost>> minCostTable;

    Cost weight(int position, Value value) const;
    void findLargest();
    void recompute();

public:
    std::vector<std::map<int, Cost>> weights;
    Cost largest = MIN_COST;

    MaxConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    std::string getName() override { return "max"; }
    void read(std::istream& file) override;
    // Weight of a value of the variable with this problem index; false when
    // the variable is not in the scope.
    bool setWeight(int varIndex, Value value, Cost weight);
    void initMemoization() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    Cost minCostOriginal() override;
    Minimum minCostOriginal(int position, Value value, bool changed) override;
    Minimum minCost(int position, Value value, bool changed) override;

protected:
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
};

// Builder interface of a weighted context-free grammar in Chomsky normal
// form: binary rules A -> B C and terminal rules A -> v.
class WeightedCNFCFG {
public:
    virtual ~WeightedCNFCFG() = default;
    virtual void setStartSymbol(int s) = 0;
    virtual void setNumNonTerminals(int n) = 0;
    virtual void setNumTerminals(int n) = 0;
    virtual void addProduction(int A, int B, int C, Cost weight) = 0;
    virtual void addProduction(int A, int v, Cost weight) = 0;
};

// A weighted context-free grammar in Chomsky normal form.
class WCNFCFG : public WeightedCNFCFG {
public:
    struct Rule {
        int from;
        Cost weight;
        int left; // B, or the terminal value
        int right; // C, or -1 for a terminal rule
    };
    int nonTerminals = 0;
    int startSymbol = 0;
    int terminalCount = 0;
    std::vector<Rule> binaryRules;
    std::vector<Rule> terminalRules;
    std::map<int, int> terminalIndex;
    std::map<int, int> terminalValue;

    void setStartSymbol(int s) override { startSymbol = s; }
    void setNumNonTerminals(int n) override { nonTerminals = n; }
    void setNumTerminals(int) override {}
    void addProduction(int A, int B, int C, Cost weight) override { binaryRules.push_back({ A, weight, B, C }); }
    void addProduction(int A, int v, Cost weight) override;
    // Lets a pre-terminal child of a binary rule be replaced by any other
    // pre-terminal at `w` more.
    void addVariableMeasure(Cost w);
    void print(std::ostream& os) const;
};

class GrammarConstraint : public DPGlobalConstraint {
    // Cells by (first position, last position, symbol).
    std::vector<Cost> inside, outside, insideOriginal;
    std::vector<std::vector<Cost>> unaryTable;
    // The record as read, for the dump.
    std::vector<std::vector<long long>> readRules;
    std::string readSemantics = "var";
    int readUnused = 0;
    int readNonTerminals = -1; // -1: posted, not read

    size_t cell(int i, int j, int A) const { return (static_cast<size_t>(i) * arity_ + j) * grammar.nonTerminals + A; }
    void fillUnary(const std::wstring* tuple, bool withMoved);
    void recomputeInside(std::vector<Cost>& f);
    void recomputeOutside();

public:
    WCNFCFG grammar;

    GrammarConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    std::string getName() override { return "sgrammar"; }
    void read(std::istream& file) override;
    void initMemoization() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    Cost minCostOriginal() override;
    Minimum minCostOriginal(int position, Value value, bool changed) override { return minCost(position, value, changed); }
    Minimum minCost(int position, Value value, bool changed) override;

protected:
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
};

class TreeConstraint : public DPGlobalConstraint {
    Cost mstTotal = MIN_COST;
    Cost minEdge = MIN_COST, maxEdge = MIN_COST;
    std::set<std::pair<int, int>> treeEdges;
    // The merge tree of Kruskal's algorithm: leaves are the vertices, each
    // inner node an edge of the tree, so that the heaviest edge on a tree
    // path is the lowest common ancestor of its ends.
    struct Node {
        Cost weight = MIN_COST;
        int parent = -1, left = -1, right = -1, height = 0;
    };
    std::vector<Node> nodes;
    std::vector<int> inorderPosition;
    std::vector<int> inorder;
    std::vector<std::vector<int>> sparse; // range minimum over -height of inorder
    std::vector<int> unionParent;

    int findRoot(int x);
    Cost recomputeMST();
    int lowestCommonAncestor(int a, int b) const;

public:
    TreeConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    std::string getName() override { return "MST"; }
    void read(std::istream& file) override {}
    void initMemoization() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    Cost minCostOriginal() override;
    Minimum minCostOriginal(int position, Value value, bool changed) override { return minCost(position, value, changed); }
    Minimum minCost(int position, Value value, bool changed) override;
    bool isEAC(int position, Value value) override { return true; }
    void findFullSupportEAC(int position) override {}
    void propagateDAC() override;
    void propagateStrongNIC() override { propagateAC(); }

protected:
    // Its pruning is a relaxation (a bound on the best spanning tree through
    // each edge) that leaves values without a tuple of cost 0: only the sign
    // of the costs is checked.
    bool checksSupports() const override { return false; }
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
};

#endif
