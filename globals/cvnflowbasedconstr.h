// Flow-based global cost functions: the cost is that of a minimum-cost flow
// in a network built from the scope and the domains, kept in the store so
// that it follows the search; soft all-different, cardinality, same and
// regular.
#ifndef CVN_FLOWBASEDCONSTR_H
#define CVN_FLOWBASEDCONSTR_H

#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "globals/cvnglobalconstr.h"
#include "globals/cvngraph.h"

class FlowBasedGlobalConstraint : public GlobalConstraint {
protected:
    Graph* graph;
    StoreCost minCost;
    // Pairs whose projection is known to be the current minimum; a set, as
    // a table of every ordered pair of vertices would grow with their square.
    std::unordered_set<long long> projectionMarks;
    // 1 once the structure is organized and the graph built. Both are made
    // at the first propagation, which a host may run below the root: the
    // store takes back the graph's contents with that level, and with this
    // flag, so that the next propagation makes them again.
    StoreInt organized;
    StoreInt graphBuilt;
    std::map<int, int> valueToVertex;

    bool marked(int a, int b) const { return projectionMarks.count(pairKey(a, b)) > 0; }
    void mark(int a, int b) { projectionMarks.insert(pairKey(a, b)); }
    static long long pairKey(int a, int b) { return (static_cast<long long>(a) << 32) | static_cast<unsigned int>(b); }
    // Vertex of the value, entered as 0 when it has none.
    int vertexOf(int value) { return valueToVertex[value]; }
    // The k-th smallest value of the current domains gets vertex arity + 1 + k.
    void indexValues();
    [[noreturn]] void internalStop(const std::string& what) const;
    void readSemanticsAndBaseCost(GlobalRecordReader& in);

public:
    FlowBasedGlobalConstraint(WCSP* wcsp, EnumeratedVariable** scope, int arity);
    ~FlowBasedGlobalConstraint() override;

    virtual std::pair<int, int> mapto(int position, int value);
    virtual void findProjection(Graph& g, StoreCost& cost, int position, std::map<int, Cost>& projection);
    virtual void checkRemoved(Graph& g, StoreCost& cost, std::vector<int>& changed);
    virtual int GetGraphAllocatedSize() = 0;
    virtual void buildGraph(Graph& g) = 0;
    virtual Cost constructFlow(Graph& g);
    virtual void getDomainFromGraph(Graph& g, int position, std::vector<int>& values);
    virtual void augmentStructure(Graph& g, StoreCost& cost, int position, std::map<int, Cost>& costs);
    virtual void organizeConfig() {}
    // A network whose only cycles cannot be negative has none to cancel:
    // the layered regular one carries no flow, so its only cycles are
    // deletion edges inside a layer, each of the deletion cost.
    virtual bool acyclic() const { return false; }

    void findProjection(int position, std::map<int, Cost>& projection) override;
    void checkRemoved(std::vector<int>& changed) override;
    void changeAfterExtend(std::vector<int>& positions, std::vector<std::map<int, Cost>>& costs) override;
    void changeAfterProject(std::vector<int>& positions, std::vector<std::map<int, Cost>>& costs) override;
    void undoExtend() override {}
    Cost evalOriginal(const std::wstring& tuple) override { return MIN_COST; }
    Cost getMinCost() override { return minCost; }
    void initStructure() override;
    void end() override {}
    bool verify() override { return true; }

    // The network of the current state, none before it is built.
    const Graph* getGraph() const { return graphBuilt ? graph : nullptr; }
};

class AllDiffConstraint : public FlowBasedGlobalConstraint {
    void decompose();

public:
    AllDiffConstraint(WCSP* wcsp, EnumeratedVariable** scope, int arity);

    std::string getName() override { return "allDifferent"; }
    void read(std::istream& file) override;
    int GetGraphAllocatedSize() override { return arity_ + 2 + static_cast<int>(valueToVertex.size()); }
    void buildGraph(Graph& g) override;
    void organizeConfig() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    void print(std::ostream& os) override;
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
    void buildIndex() { indexValues(); }
};

class GlobalCardinalityConstraint : public FlowBasedGlobalConstraint {
    // Upper bound first, lower bound second.
    std::map<int, std::pair<int, int>> valueBounds;
    // Shortage weight first, excess weight second.
    std::map<int, std::pair<Cost, Cost>> valueWeights;
    int valueCount;

public:
    GlobalCardinalityConstraint(WCSP* wcsp, EnumeratedVariable** scope, int arity);

    std::string getName() override { return "GCC constraint"; }
    void read(std::istream& file) override;
    int GetGraphAllocatedSize() override { return arity_ + valueCount + 4; }
    void buildGraph(Graph& g) override;
    Cost constructFlow(Graph& g) override;
    void organizeConfig() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    void print(std::ostream& os) override;
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
    // Bounds of a value posted by a host program, weighed by the base cost.
    void addValueBounds(int value, int lb, int ub)
    {
        valueBounds[value] = std::make_pair(ub, lb);
        valueWeights[value] = std::make_pair(defcost, defcost);
    }
    void buildIndex()
    {
        indexValues();
        valueCount = static_cast<int>(valueToVertex.size());
    }
};

class SameConstraint : public FlowBasedGlobalConstraint {
    std::vector<int> firstGroup;
    std::vector<int> secondGroup;
    int valueCount;

public:
    SameConstraint(WCSP* wcsp, EnumeratedVariable** scope, int arity);

    std::string getName() override { return "same constraint"; }
    void read(std::istream& file) override;
    std::pair<int, int> mapto(int position, int value) override;
    // Groups of different sizes add a hub before the sink.
    int GetGraphAllocatedSize() override;
    void buildGraph(Graph& g) override;
    void organizeConfig() override;
    Cost evalOriginal(const std::wstring& tuple) override;
    void print(std::ostream& os) override;
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
    void addVariableToGroup(int position, bool first) { (first ? firstGroup : secondGroup).push_back(position); }
    void buildIndex()
    {
        indexValues();
        valueCount = static_cast<int>(valueToVertex.size());
    }
};

class RegularFlowConstraint : public FlowBasedGlobalConstraint {
public:
    struct DFA {
        std::vector<int> initialStates;
        std::vector<int> acceptingStates;
        std::set<int> symbols;
        std::vector<std::vector<std::pair<int, int>>> transition;
        int nstates = 0;
        void setNumStates(int n)
        {
            nstates = n;
            transition.assign(n, {});
        }
        void addInitialState(int q) { initialStates.push_back(q); }
        void addFinalState(int q) { acceptingStates.push_back(q); }
        // Posted transitions carry no symbol into the deletion symbol's choice.
        void addTransition(int from, int symbol, int to, Cost) { transition[from].emplace_back(symbol, to); }
    };

private:
    Cost substitutionCost, deletionCost, insertionCost;
    DFA dfa;
    std::vector<std::map<int, std::map<int, Cost>>> weightedTable;
    int epsilonSymbol;
    std::vector<Cost> fromSource, toSink;
    std::vector<std::set<int>> domainValues, previousDomain, currentDomain;
    std::vector<std::vector<std::vector<std::pair<int, int>>>> valueEdges;
    // A projection needs the distances of two layers only, and a cost move
    // changes the edges of one position: the distances are brought up to
    // date across the positions whose edges changed since. Every change
    // stamps its position with a fresh number, restored on backtrack with
    // the edges, so that an equal stamp means equal edges.
    std::vector<StoreCost> positionStamp;
    std::vector<Cost> stampSeen;
    Cost lastStamp;
    // fromSource: layers below sourceSwept final, the next one partly
    // relaxed, the later ones unreached. toSink: layers from sinkSwept up
    // final, the earlier ones unreached.
    int sourceSwept, sinkSwept;

    int vertex(int layer, int state) const { return layer * dfa.nstates + state + 1; }
    int sinkVertex() const { return (arity_ + 1) * dfa.nstates + 1; }
    void buildWeightedDFATable();
    void computeShortestPath(Graph& g);
    void resetDistances(Graph& g);
    void sweepFromSource(Graph& g, int layer);
    void sweepToSink(Graph& g, int layer);
    void distancesAround(Graph& g, int position);
    void touch(int position) { positionStamp[position] = ++lastStamp; }
    void currentValues(int position, std::set<int>& values) const;

public:
    RegularFlowConstraint(WCSP* wcsp, EnumeratedVariable** scope, int arity);

    std::string getName() override { return "regular constraint"; }
    void read(std::istream& file) override;
    std::pair<int, int> mapto(int, int) override { return std::pair<int, int>(0, 0); }
    int GetGraphAllocatedSize() override { return (arity_ + 1) * dfa.nstates + 2; }
    void buildGraph(Graph& g) override;
    // The edges of buildGraph from the domains it last stored, with the
    // current moved costs; the value edges are recorded only when asked.
    void buildGraphBasic(Graph& g, bool recordEdges);
    Cost constructFlow(Graph& g) override;
    void organizeConfig() override;
    void findProjection(Graph& g, StoreCost& cost, int position, std::map<int, Cost>& projection) override;
    void checkRemoved(Graph& g, StoreCost& cost, std::vector<int>& changed) override;
    void augmentStructure(Graph& g, StoreCost& cost, int position, std::map<int, Cost>& costs) override;
    bool acyclic() const override { return true; }
    Cost evalOriginal(const std::wstring& tuple) override;
    void print(std::ostream& os) override;
    bool dumpRecord(std::ostream& os, const std::vector<int>& index) override;
    DFA& automaton() { return dfa; }
};

#endif
