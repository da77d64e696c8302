// The residual flow network alone: minimum-cost flows and cycle cancelling
// against an enumeration of integral flows on small random networks, exact
// restoration of every weight, capacity, usable list and the cell pool, and
// the edge cases of its operations.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "globals/cvngraph.h"
#include "cvnproblemfixture.h"

using std::vector;

namespace {

struct Arc {
    int u, v;
    Cost weight, capacity;
};

struct Network {
    int vertices;
    vector<Arc> arcs;
};

const Cost NO_PATH = INT64_MAX / 4;

// Floyd-Warshall over the given (u, v, weight) triples.
bool hasNegativeCycle(int n, const vector<Arc>& arcs)
{
    vector<vector<Cost>> d(n, vector<Cost>(n, NO_PATH));
    for (int i = 0; i < n; i++) d[i][i] = 0;
    for (const Arc& a : arcs)
        if (a.capacity > 0) d[a.u][a.v] = std::min(d[a.u][a.v], a.weight);
    for (int k = 0; k < n; k++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (d[i][k] < NO_PATH && d[k][j] < NO_PATH) d[i][j] = std::min(d[i][j], d[i][k] + d[k][j]);
    for (int i = 0; i < n; i++)
        if (d[i][i] < 0) return true;
    return false;
}

// Up to 6 vertices, capacities up to 2, weights -3 .. 5, no negative cycle;
// source 0, sink the last vertex.
Network randomNetwork(std::mt19937& rng)
{
    while (true) {
        Network net;
        net.vertices = 2 + rng() % 5;
        int m = 1 + rng() % 8;
        for (int k = 0; k < m; k++) {
            int u = rng() % net.vertices, v = rng() % net.vertices;
            if (u == v) continue;
            net.arcs.push_back({ u, v, Cost(rng() % 9) - 3, Cost(1 + rng() % 2) });
        }
        if (!net.arcs.empty() && !hasNegativeCycle(net.vertices, net.arcs)) return net;
    }
}

// For every flow value from source 0 to the sink, the least cost of an
// integral flow of that value, by enumerating every flow on every arc.
std::map<int, Cost> cheapestFlows(const Network& net)
{
    std::map<int, Cost> best;
    vector<Cost> flow(net.arcs.size(), 0);
    std::function<void(size_t)> walk = [&](size_t k) {
        if (k == net.arcs.size()) {
            vector<Cost> balance(net.vertices, 0);
            Cost cost = 0;
            for (size_t e = 0; e < net.arcs.size(); e++) {
                balance[net.arcs[e].u] -= flow[e];
                balance[net.arcs[e].v] += flow[e];
                cost += flow[e] * net.arcs[e].weight;
            }
            for (int x = 1; x + 1 < net.vertices; x++)
                if (balance[x] != 0) return;
            int value = static_cast<int>(-balance[0]);
            auto it = best.find(value);
            if (it == best.end() || cost < it->second) best[value] = cost;
            return;
        }
        for (flow[k] = 0; flow[k] <= net.arcs[k].capacity; flow[k]++) walk(k + 1);
        flow[k] = 0;
    };
    walk(0);
    return best;
}

struct FlowGraph : QuietOptions {
};

// Builds the network with one tag per arc and returns each arc's index.
vector<int> build(Graph& g, const Network& net)
{
    vector<int> index;
    for (size_t e = 0; e < net.arcs.size(); e++) {
        const Arc& a = net.arcs[e];
        index.push_back(g.addEdge(a.u, a.v, a.weight, a.capacity, static_cast<int>(e)));
    }
    return index;
}

// The residual edges that are usable now, as arcs.
vector<Arc> residual(const Graph& g)
{
    vector<Arc> res;
    for (int u = 0; u < g.size(); u++)
        for (int i = 0; i < g.edgeCount(u); i++)
            if (g.edge(u, i).capacity > 0) res.push_back({ u, g.edge(u, i).target, g.edge(u, i).weight, g.edge(u, i).capacity });
    return res;
}

TEST_F(FlowGraph, MinCostFlowMatchesEnumeratedFlows)
{
    std::mt19937 rng(19);
    for (int round = 0; round < 300; round++) {
        Network net = randomNetwork(rng);
        std::map<int, Cost> best = cheapestFlows(net);
        Store store(4);
        Graph g(net.vertices, 0, &store);
        build(g, net);
        std::pair<int, Cost> result = g.minCostFlow(0, net.vertices - 1);
        int maxValue = best.rbegin()->first;
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(result.first, maxValue);
        EXPECT_EQ(result.second, best[maxValue]);
    }
}

TEST_F(FlowGraph, CycleCancellingAfterWeightChangesReachesTheCheapestFlowOfItsValue)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 300; round++) {
        Network net = randomNetwork(rng);
        Store store(4);
        Graph g(net.vertices, 0, &store);
        vector<int> index = build(g, net);
        std::pair<int, Cost> result = g.minCostFlow(0, net.vertices - 1);
        StoreCost minCost(result.second, &store.costTrail);
        SCOPED_TRACE("round " + std::to_string(round));
        for (size_t e = 0; e < net.arcs.size(); e++) {
            Arc& a = net.arcs[e];
            const Graph::List_Node& forward = g.edge(a.u, index[e]);
            Cost d = Cost(rng() % 9) - 4;
            if (rng() % 2 || d == 0) continue;
            int tag = static_cast<int>(e);
            bool forwardUsable = forward.capacity > 0;
            bool reverseUsable = g.edge(a.v, forward.reverse).capacity > 0;
            // A usable edge carries its change to an unusable reverse itself.
            if (forwardUsable) {
                EXPECT_EQ(g.increaseCost(a.u, a.v, d, tag), 1);
            }
            if (reverseUsable) {
                EXPECT_EQ(g.increaseCost(a.v, a.u, -d, tag), 1);
            }
            minCost = minCost + (a.capacity - forward.capacity) * d;
            a.weight += d;
        }
        g.removeNegativeCycles(minCost);
        EXPECT_FALSE(hasNegativeCycle(net.vertices, residual(g)));
        Cost flowCost = 0;
        vector<Cost> balance(net.vertices, 0);
        for (size_t e = 0; e < net.arcs.size(); e++) {
            const Arc& a = net.arcs[e];
            const Graph::List_Node& forward = g.edge(a.u, index[e]);
            Cost f = a.capacity - forward.capacity;
            EXPECT_EQ(g.edge(a.v, forward.reverse).capacity, f);
            EXPECT_EQ(forward.weight, a.weight);
            EXPECT_EQ(g.edge(a.v, forward.reverse).weight, -a.weight);
            flowCost += f * a.weight;
            balance[a.u] -= f;
            balance[a.v] += f;
        }
        EXPECT_EQ(-balance[0], result.first);
        EXPECT_EQ(flowCost, Cost(minCost));
        EXPECT_EQ(Cost(minCost), cheapestFlows(net)[result.first]);
    }
}

// Source, 2 or 3 variables, 2 or 3 values, sink: the shape of an
// all-different network, one edge per pair of vertices.
Network assignmentNetwork(std::mt19937& rng)
{
    int vars = 2 + rng() % 2, values = 2 + rng() % 2;
    Network net { vars + values + 2, {} };
    int sink = net.vertices - 1;
    for (int x = 1; x <= vars; x++) {
        net.arcs.push_back({ 0, x, 0, 1 });
        for (int v = vars + 1; v < sink; v++)
            if (rng() % 4) net.arcs.push_back({ x, v, Cost(rng() % 9) - 3, 1 });
    }
    for (int v = vars + 1; v < sink; v++) net.arcs.push_back({ v, sink, Cost(rng() % 4), 1 });
    return net;
}

// Taking the flow off a used edge, as a removed value does: the cheapest way
// from its tail to its head closes a cycle through its reverse; the result is
// the cheapest flow of the same value without that edge, or none exists.
TEST_F(FlowGraph, ReroutingAroundAUsedEdgeGivesTheCheapestFlowWithoutIt)
{
    std::mt19937 rng(31);
    int rerouted = 0;
    for (int round = 0; round < 150; round++) {
        Network net = assignmentNetwork(rng);
        Store store(4);
        Graph g(net.vertices, 0, &store);
        vector<int> index = build(g, net);
        std::pair<int, Cost> result = g.minCostFlow(0, net.vertices - 1);
        // A value's edge is alone between its two vertices.
        auto alone = [&](size_t e) {
            for (size_t f = 0; f < net.arcs.size(); f++)
                if (f != e && std::minmax(net.arcs[f].u, net.arcs[f].v) == std::minmax(net.arcs[e].u, net.arcs[e].v))
                    return false;
            return true;
        };
        vector<size_t> used;
        for (size_t e = 0; e < net.arcs.size(); e++)
            if (net.arcs[e].capacity == 1 && g.edge(net.arcs[e].u, index[e]).capacity == 0 && alone(e)) used.push_back(e);
        if (used.empty()) continue;
        size_t e = used[rng() % used.size()];
        const Arc a = net.arcs[e];
        SCOPED_TRACE("round " + std::to_string(round));
        vector<Cost> back = g.getWeight(a.v, a.u, static_cast<int>(e));
        ASSERT_EQ(back.size(), 1u);
        std::pair<Cost, bool> reroute = g.augment(a.u, a.v, true);
        net.arcs.erase(net.arcs.begin() + e);
        std::map<int, Cost> best = cheapestFlows(net);
        ASSERT_EQ(reroute.second, best.count(result.first) > 0);
        if (!reroute.second) continue;
        EXPECT_EQ(result.second + reroute.first + back[0], best[result.first]);
        EXPECT_EQ(g.removeEdge(a.u, a.v, static_cast<int>(e)), 1);
        rerouted++;
    }
    EXPECT_GT(rerouted, 30);
}

// Every weight, capacity, usable list and neighbour list, and the pool.
struct Snapshot {
    vector<Cost> cells;
    vector<vector<int>> lists;
    bool operator==(const Snapshot& o) const { return cells == o.cells && lists == o.lists; }
};

Snapshot snapshot(const Graph& g)
{
    Snapshot s;
    s.cells = { Cost(g.poolBlock()), Cost(g.poolFree()) };
    for (int u = 0; u < g.size(); u++) {
        for (int i = 0; i < g.edgeCount(u); i++) {
            s.cells.push_back(g.edge(u, i).weight);
            s.cells.push_back(g.edge(u, i).capacity);
        }
        s.lists.push_back(g.neighbourList(u));
        for (int v = 0; v < g.size(); v++) s.lists.push_back(g.usableEdges(u, v));
    }
    return s;
}

TEST_F(FlowGraph, RestoringALevelGivesBackTheWholeNetwork)
{
    std::mt19937 rng(29);
    for (int round = 0; round < 100; round++) {
        Network net = randomNetwork(rng);
        Store store(1);
        Graph g(net.vertices, 0, &store);
        vector<int> index = build(g, net);
        StoreCost minCost(0, &store.costTrail);
        vector<Snapshot> levels;
        // Each level changes the network in the ways the cost functions do,
        // enough to take cells beyond the first block of the pool.
        for (int depth = 0; depth < 3; depth++) {
            levels.push_back(snapshot(g));
            store.store();
            minCost = g.minCostFlow(0, net.vertices - 1).second;
            for (int k = 0; k < 6; k++) {
                int e = rng() % net.arcs.size();
                const Arc& a = net.arcs[e];
                const Graph::List_Node& forward = g.edge(a.u, index[e]);
                bool split = forward.capacity > 0 && g.edge(a.v, forward.reverse).capacity > 0;
                switch (rng() % 4) {
                case 0:
                    // As the cost functions do: moved costs reach edges that
                    // carry all of their capacity or none of it.
                    if (!split && !g.increaseCost(a.u, a.v, Cost(rng() % 5) - 2, e))
                        g.increaseCost(a.v, a.u, Cost(rng() % 5) - 2, e);
                    break;
                case 1: g.removeEdge(a.u, a.v); break;
                case 2: g.augment(a.v, a.u, true); break;
                default: g.addFlow(a.v, a.u, 1); break;
                }
                g.removeNegativeCycles(minCost);
            }
        }
        EXPECT_GE(g.poolBlocksAllocated(), 1);
        for (int depth = 2; depth >= 0; depth--) {
            store.restore();
            EXPECT_TRUE(snapshot(g) == levels[depth]) << "round " << round << " depth " << depth;
        }
        EXPECT_EQ(Cost(minCost), 0);
    }
}

// ---------------------------------------------------------------------------
// Edge cases, one table

struct EdgeCase {
    const char* name;
    std::function<void(Graph&, Store&)> check;
};

std::string printed(const Graph& g)
{
    std::ostringstream os;
    g.print(os);
    return os.str();
}

const Cost BIG = INT64_C(200000000000000000); // 2 * 10^17

const EdgeCase edgeCases[] = {
    { "same tag between the same vertices is refused, the wildcard never conflicts",
        [](Graph& g, Store&) {
            EXPECT_EQ(g.addEdge(0, 1, 3, 1, 7), 0);
            std::string before = printed(g);
            EXPECT_EQ(g.addEdge(0, 1, 4, 1, 7), -1);
            EXPECT_EQ(printed(g), before);
            EXPECT_EQ(g.addEdge(0, 1, 4, 1, 8), 1);
            EXPECT_EQ(g.addEdge(0, 1, 5, 1), 2);
            EXPECT_EQ(g.addEdge(0, 1, 6, 1), 3);
            EXPECT_EQ(g.usableEdges(0, 1), (vector<int> { 0, 1, 2, 3 }));
        } },
    { "a capacity-0 edge is not usable and is printed in double brackets",
        [](Graph& g, Store&) {
            g.addEdge(0, 1, 2, 0, 5);
            g.addEdge(1, 2, -1, 1);
            EXPECT_FALSE(g.edgeExist(0, 1));
            EXPECT_TRUE(g.edgeExist(1, 2));
            EXPECT_EQ(printed(g), "0: \n1: 2(1) \n2: \n3: \n==graph===\n0:[[1,2,0,5]] \n1:[[0,-2,0,5]] (2,-1,1,-) \n"
                                  "2:[[1,1,0,-]] \n3:\n");
        } },
    { "using up an edge takes it out of the usable lists; its reverse becomes usable once",
        [](Graph& g, Store&) {
            g.addEdge(0, 1, 4, 2);
            g.addFlow(0, 1, 1);
            EXPECT_EQ(g.neighbourList(1), vector<int> { 0 });
            EXPECT_EQ(g.usableEdges(1, 0), vector<int> { 0 });
            g.addFlow(0, 1, 1);
            EXPECT_FALSE(g.edgeExist(0, 1));
            EXPECT_TRUE(g.neighbourList(0).empty());
            EXPECT_EQ(g.usableEdges(1, 0), vector<int> { 0 });
            EXPECT_EQ(g.edge(1, 0).capacity, 2);
            EXPECT_EQ(g.edge(1, 0).weight, -4);
        } },
    { "an unreachable sink gives flow 0 and cost 0",
        [](Graph& g, Store&) {
            g.addEdge(0, 1, -3, 1);
            g.addEdge(2, 3, 1, 1);
            EXPECT_EQ(g.minCostFlow(0, 3), (std::pair<int, Cost>(0, 0)));
            EXPECT_EQ(g.edge(0, 0).capacity, 1);
        } },
    { "parallel edges: the flow takes the cheapest, first among equals; the bottleneck is the least capacity",
        [](Graph& g, Store&) {
            g.addEdge(0, 1, 2, 2);
            g.addEdge(0, 1, 1, 3);
            g.addEdge(0, 1, 1, 3);
            g.addEdge(0, 1, 0, 1);
            g.addFlow(0, 1, 1);
            EXPECT_EQ(g.edge(0, 3).capacity, 0);
            g.addFlow(0, 1, 2);
            EXPECT_EQ(g.edge(0, 1).capacity, 1);
            EXPECT_EQ(g.edge(0, 2).capacity, 3);
            g.addEdge(1, 2, 0, 5);
            // Capacities 2, 1, 3 left on weights 2, 1, 1: the first path
            // carries 1, the least of them, though the cheapest edge has 1.
            std::pair<int, Cost> r = g.minCostFlow(0, 2);
            EXPECT_EQ(r, (std::pair<int, Cost>(5, 1 + 2 * 1 + 1 + 2)));
            EXPECT_EQ(g.edge(0, 0).capacity, 1);
        } },
    { "vertices outside the graph are refused",
        [](Graph& g, Store&) {
            EXPECT_EQ(g.addEdge(0, 4, 1, 1), -1);
            EXPECT_EQ(g.addEdge(-1, 0, 1, 1), -1);
            EXPECT_EQ(g.removeEdge(0, 9), 0);
            EXPECT_EQ(g.increaseCost(-2, 0, 1), 0);
            EXPECT_EQ(g.modifyCost(0, 4, 1), 0);
            EXPECT_EQ(g.getMinWeight(0, 1), MAX_COST + 2);
            EXPECT_TRUE(g.getWeight(0, 1).empty());
        } },
    { "a weight change on an unused edge follows on its reverse; a partly used one keeps the reverse weight",
        [](Graph& g, Store&) {
            g.addEdge(0, 1, 4, 2);
            EXPECT_EQ(g.increaseCost(0, 1, 3), 1);
            EXPECT_EQ(g.edge(1, 0).weight, -7);
            g.addFlow(0, 1, 1);
            EXPECT_EQ(g.modifyCost(0, 1, 10), 1);
            EXPECT_EQ(g.edge(0, 0).weight, 10);
            EXPECT_EQ(g.edge(1, 0).weight, -7);
            EXPECT_EQ(g.removeEdge(0, 1), 1);
            EXPECT_EQ(g.removeEdge(0, 1), 0);
        } },
    { "paths that cost more than a thirty-second of the largest cost still reach the sink",
        [](Graph& g, Store&) {
            for (int v = 0; v < 3; v++) g.addEdge(v, v + 1, BIG, 1);
            EXPECT_EQ(g.minCostFlow(0, 3), (std::pair<int, Cost>(1, 3 * BIG)));
            std::pair<Cost, bool> back = g.augment(0, 3, false);
            EXPECT_FALSE(back.second);
            EXPECT_GE(back.first, MAX_COST);
        } },
    { "path sums saturate below the unreached mark",
        [](Graph&, Store& s) {
            Graph g(11, 0, &s);
            for (int v = 0; v < 10; v++) g.addEdge(v, v + 1, MAX_COST, 1);
            std::pair<int, Cost> r = g.minCostFlow(0, 10);
            EXPECT_EQ(r.first, 1);
            EXPECT_EQ(r.second, Graph::PATH_CEILING);
            EXPECT_LT(r.second, Graph::UNREACHED);
        } },
    { "restoring a level gives back weights, capacities, lists and the pool's free index",
        [](Graph& g, Store& s) {
            g.addEdge(0, 1, 1, 1);
            g.addEdge(1, 3, 1, 1);
            int block = g.poolBlock(), free = g.poolFree();
            s.store();
            g.minCostFlow(0, 3);
            g.increaseCost(1, 0, 5);
            EXPECT_GT(g.poolFree(), free);
            s.restore();
            EXPECT_EQ(g.poolBlock(), block);
            EXPECT_EQ(g.poolFree(), free);
            EXPECT_EQ(g.usableEdges(0, 1), vector<int> { 0 });
            EXPECT_TRUE(g.usableEdges(1, 0).empty());
            EXPECT_EQ(g.edge(1, 0).weight, -1);
            EXPECT_EQ(g.edge(0, 0).capacity, 1);
        } },
};

TEST_F(FlowGraph, UnusableAndParallelEdgesHugeCostsAndRestoringAreExact)
{
    for (const EdgeCase& c : edgeCases) {
        SCOPED_TRACE(c.name);
        Store store(4);
        Graph g(4, 0, &store);
        c.check(g, store);
    }
}

TEST_F(FlowGraph, NegativeLoopIsAnInternalErrorOnStandardError)
{
    Store store(4);
    Graph g(3, 0, &store);
    g.addEdge(0, 1, 1, 1);
    g.addEdge(1, 2, -5, 1);
    g.addEdge(2, 1, 2, 1);
    EXPECT_EXIT(g.minCostFlow(0, 2), testing::ExitedWithCode(1),
        "^Internal error: negative loop exists from 0\n0: 1\\(1\\) \n");
    EXPECT_EXIT(g.augment(0, 2, false), testing::ExitedWithCode(1), "^Internal error: negative loop exists from 0\n");
}

// Parallel edges that each improve the same vertex trip the queue's count
// without any negative cycle: the flow is computed, the walk of the cycle
// cancelling closes on a source and the cancelling ends.
TEST_F(FlowGraph, RepeatedImprovementsAreNoNegativeLoop)
{
    Store store(4);
    Graph g(2, 0, &store);
    for (Cost w = 5; w >= 1; w--) g.addEdge(0, 1, w, 1);
    EXPECT_EQ(g.minCostFlow(0, 1), (std::pair<int, Cost>(5, 1 + 2 + 3 + 4 + 5)));

    Graph h(2, 0, &store);
    for (Cost w = -1; w >= -3; w--) h.addEdge(1, 0, w, 2);
    h.addEdge(0, 1, 4, 1);
    h.addEdge(1, 0, -4, 1);
    StoreCost minCost(7, &store.costTrail);
    h.removeNegativeCycles(minCost);
    EXPECT_EQ(Cost(minCost), 7);
    EXPECT_FALSE(hasNegativeCycle(2, residual(h)));
}

// A cost function's graph built over a long chain uses memory in proportion
// to its edges: a layered network of 4000 layers of 50 vertices each.
TEST_F(FlowGraph, MemoryFollowsTheEdges)
{
    const int layers = 4000, width = 50;
    Store store(4);
    Graph g(layers * width + 2, 0, &store);
    for (int j = 0; j + 1 < layers; j++)
        for (int q = 0; q < width; q++) g.addEdge(j * width + q + 1, (j + 1) * width + (q + 1) % width + 1, 1, 1);
    const long long edgeCount = (layers - 1) * width;
    // One usable-list cell per edge and one neighbour cell per vertex pair.
    EXPECT_LE(g.poolBlocksAllocated() * 1024LL, 2 * edgeCount + 1024);
    EXPECT_EQ(g.neighbourList(1), vector<int> { width + 2 });
}

} // namespace
