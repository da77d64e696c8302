// Residual flow network of the flow-based global cost functions: weighted,
// capacitated edges, each with its reverse, whose weights, capacities and
// usable lists live in the store, so that restoring a level restores the
// network; shortest paths, minimum-cost flow, augmentation, cycle cancelling.
#ifndef CVN_GRAPH_H
#define CVN_GRAPH_H

#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/cvnstore.h"
#include "core/cvntypes.h"

class Graph {
public:
    // Matches every tag.
    static constexpr int WILDCARD_TAG = 0x3FFFFFFF;
    // A capacity that no flow exhausts.
    static constexpr Cost UNBOUNDED_CAPACITY = MAX_COST / 32;
    // Distance of a vertex no path reaches. Path sums saturate just below
    // it, so that a reachable vertex never looks unreached.
    static constexpr Cost UNREACHED = INT64_MAX / 2;
    static constexpr Cost PATH_CEILING = UNREACHED - 1;

    struct List_Node {
        StoreCost weight;
        StoreCost capacity;
        int target;
        int tag;
        int reverse;
        List_Node(Cost w, Cost c, int t, int g, int r, StoreStack<Cost, Cost>* trail)
            : weight(w, trail)
            , capacity(c, trail)
            , target(t)
            , tag(g)
            , reverse(r)
        {
        }
    };

    Graph(int vertexCount, int arity, Store* store);
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    int size() const { return vertexCount; }

    int addEdgeInternal(int u, int v, Cost weight, Cost capacity, int tag = WILDCARD_TAG, bool withReverse = true, int reverse = -1);
    int addEdge(int u, int v, Cost weight, Cost capacity, int tag = WILDCARD_TAG) { return addEdgeInternal(u, v, weight, capacity, tag, true, -1); }
    int removeEdge(int u, int v, int tag = WILDCARD_TAG);
    int modifyCost(int u, int v, Cost weight, int tag = WILDCARD_TAG);
    int increaseCost(int u, int v, Cost delta, int tag = WILDCARD_TAG);
    bool edgeExist(int u, int v) const;
    Cost getMinWeight(int u, int v, int tag = WILDCARD_TAG) const;
    std::vector<Cost> getWeight(int u, int v, int tag = WILDCARD_TAG) const;

    void shortest_path(std::deque<int>& queue, bool& negativeCycle);
    std::pair<int, Cost> minCostFlow(int source, int sink);
    std::pair<Cost, bool> augment(int from, int to, bool apply);
    void addFlow(int u, int v, Cost amount);
    void removeNegativeCycles(StoreCost& minCost);

    void print(std::ostream& os) const;
    void printPath(int, int t) const;

    // Read access for the cost functions and the checks.
    int edgeCount(int u) const { return static_cast<int>(edges[u].size()); }
    const List_Node& edge(int u, int index) const { return *edges[u][index]; }
    std::vector<int> usableEdges(int u, int v) const;
    // Calls f(target, weight) for every usable edge leaving u, in list order.
    template <class F>
    void forEachUsableEdge(int u, F f) const
    {
        for (CellList::iterator n = neighbours[u].begin(); n != neighbours[u].end(); ++n) {
            const PairList& pl = pairs[*n];
            for (CellList::iterator it = pl.usable.begin(); it != pl.usable.end(); ++it)
                f(pl.target, Cost(edges[u][*it]->weight));
        }
    }
    std::vector<int> neighbourList(int u) const;
    // While one lives, the searches read a copy of the usable edges, taken
    // once: many searches on a network that holds still. Any change to the
    // network drops the copy.
    class Still {
    public:
        explicit Still(Graph& g)
            : graph(g)
        {
            graph.copyUsable();
        }
        ~Still() { graph.copied = false; }
        Still(const Still&) = delete;
        Still& operator=(const Still&) = delete;

    private:
        Graph& graph;
    };
    int predecessorOf(int v) const { return predecessor[v]; }
    Cost distanceOf(int v) const { return distance[v]; }
    int poolBlock() const { return cellPool.block; }
    int poolFree() const { return cellPool.free; }
    int poolBlocksAllocated() const { return static_cast<int>(cellPool.blocks.size()); }

    static Cost pathSum(Cost a, Cost b);
    static Cost pathProduct(Cost a, Cost b);

    // Prints "Internal error: " and what, then the graph, on standard error
    // and ends the process with status 1.
    [[noreturn]] void internalStop(const std::string& what) const;

private:
    typedef BTList<Value> CellList;

    // List cells of the graph, taken in order and handed back only by
    // restoring the level that took them.
    struct CellPool {
        StoreInt block;
        StoreInt free;
        int blockSize;
        std::vector<DLink<Value>*> blocks;
        CellPool(int size, StoreStack<Value, Value>* trail);
        ~CellPool();
        DLink<Value>* take();
    };

    // The edges from one vertex to one target, for every ordered pair that
    // has an edge: memory follows the edges, not the square of the vertices.
    struct PairList {
        int target;
        CellList usable;
        PairList(int t, CellList::Trail* trail)
            : target(t)
            , usable(trail)
        {
        }
    };

    int vertexCount;
    Store* store;
    std::vector<std::vector<List_Node*>> edges;
    std::deque<PairList> pairs;
    // Per vertex, (target, pair) sorted by target.
    std::vector<std::vector<std::pair<int, int>>> pairIndex;
    // Per vertex, the pairs whose usable list is not empty, in the order they
    // became so.
    std::vector<CellList> neighbours;
    CellPool cellPool;
    std::vector<int> predecessor;
    std::vector<Cost> distance;
    std::vector<int> queueCount;
    // The usable edges in list order, per vertex from copyStart[u] to
    // copyStart[u + 1]; read only while copied.
    bool copied = false;
    std::vector<int> copyStart, copyTarget;
    std::vector<Cost> copyWeight;

    bool isVertex(int u) const { return u >= 0 && u < vertexCount; }
    int findPair(int u, int v) const;
    int pairOf(int u, int v);
    void pushCell(CellList& list, Value content);
    void makeUsable(int u, int index);
    void makeUnusable(int u, int index);
    // Index of the first usable edge from u to v with that tag (any tag for
    // the wildcard), -1 when there is none.
    int findUsable(int u, int v, int tag) const;
    // Sets (or, when relative, adds to) the weight of that edge; an unusable
    // reverse follows.
    int changeWeight(int u, int v, int tag, bool relative, Cost amount);
    // Index of the first usable edge of least weight from u to v, -1 if none.
    int cheapestUsable(int u, int v) const;
    // Least capacity among the usable edges from u to v of weight at most
    // maxWeight, or bound when there is none below it.
    Cost leastCapacity(int u, int v, Cost maxWeight, Cost bound) const;
    bool settleByRounds(const std::vector<int>& sources, int& lastRelaxed);
    bool findNegativeCycle(std::vector<int>& cycle);
    bool cycleFromWalk(int start, std::vector<int>& cycle) const;
    void cycleCostAndBottleneck(const std::vector<int>& cycle, Cost& cost, Cost& bottleneck) const;
    void shortestPathFrom(int source);
    void copyUsable();
    // Calls f(target, weight) for every usable edge leaving u, from the copy
    // when there is one.
    template <class F>
    void forEachEdgeOf(int u, F f) const
    {
        if (!copied) {
            forEachUsableEdge(u, f);
            return;
        }
        for (int k = copyStart[u]; k < copyStart[u + 1]; k++)
            f(copyTarget[k], copyWeight[k]);
    }
};

#endif
