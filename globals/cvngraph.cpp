// Residual flow network: construction, usable lists, shortest paths,
// minimum-cost flow, augmentation and cycle cancelling.
#include "globals/cvngraph.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "search/cvntimeout.h"

using std::cerr;
using std::cout;
using std::deque;
using std::endl;
using std::ostream;
using std::pair;
using std::vector;

namespace {

// Enough cells for the lists of a small network in one block; larger ones
// take further blocks as they need them.
const int MIN_POOL_BLOCK = 16;
// Upper limit on the cells allocated at once, so that a large network does not reserve a square
// number of cells up front.
const int MAX_POOL_BLOCK = 1024;

// A search over a large network may run for long inside one propagation:
// a pending time limit or an interruption is looked at every few thousand
// vertices taken.
unsigned stepsSincePoll = 0;

// Called once per vertex taken in both search loops. The counter is shared by all graphs and
// carries over between searches, so many short searches also reach the check together.
inline void pollEveryFewSteps()
{
    if (++stepsSincePoll >= 4096) {
        stepsSincePoll = 0;
        checkInterruption();
    }
}

int poolBlockSize(int vertexCount)
{
    // Widened before multiplying, since the square of a large vertex count does not fit an int.
    // The result is clamped: 3 vertices give 9, raised to 16; 20 give 400; 100 give 10000, lowered
    // to 1024.
    long long square = static_cast<long long>(vertexCount) * vertexCount;
    return static_cast<int>(std::max<long long>(MIN_POOL_BLOCK, std::min<long long>(MAX_POOL_BLOCK, square)));
}

} // namespace

// ---------------------------------------------------------------------------
// Saturating path arithmetic

Cost Graph::pathSum(Cost a, Cost b)
{
    Cost s;
    // An addition overflows only when both operands have the same sign, so the sign of b alone
    // tells which end to saturate at.
    if (__builtin_add_overflow(a, b, &s))
        return b > 0 ? PATH_CEILING : -PATH_CEILING;
    return std::max(-PATH_CEILING, std::min(PATH_CEILING, s));
}

Cost Graph::pathProduct(Cost a, Cost b)
{
    Cost p;
    // An overflowing product has no zero factor, so comparing the two signs gives the sign of the
    // true result.
    if (__builtin_mul_overflow(a, b, &p))
        return ((a < 0) != (b < 0)) ? -PATH_CEILING : PATH_CEILING;
    return std::max(-PATH_CEILING, std::min(PATH_CEILING, p));
}

// ---------------------------------------------------------------------------
// Cell pool

Graph::CellPool::CellPool(int size, StoreStack<Value, Value>* trail)
    : block(0, trail)
    , free(0, trail)
    , blockSize(size)
{
    // The first block exists from the start because take() indexes blocks[0] without checking for
    // it.
    blocks.push_back(new DLink<Value>[blockSize]);
}

Graph::CellPool::~CellPool()
{
    for (DLink<Value>* b : blocks)
        delete[] b;
}

// Hands out cells in sequence. The position is held in stored integers, so restoring a level moves
// it back and the same cells are given out again.
DLink<Value>* Graph::CellPool::take()
{
    if (free == blockSize) {
        block = block + 1;
        free = 0;
        // After a restore, block may be behind the blocks already allocated. Those stay in the
        // vector and are reused; a new one is allocated only when the position passes the last.
        if (block == static_cast<int>(blocks.size()))
            blocks.push_back(new DLink<Value>[blockSize]);
    }
    DLink<Value>* cell = &blocks[block][free];
    free = free + 1;
    return cell;
}

// ---------------------------------------------------------------------------
// Construction

Graph::Graph(int n, int, Store* s)
    : vertexCount(n)
    , store(s)
    , edges(n)
    , pairIndex(n)
    , neighbours(n, CellList(&s->domainTrail))
    , cellPool(poolBlockSize(n), &s->valueTrail)
    , predecessor(n, -1)
    , distance(n, UNREACHED)
    , queueCount(n, 0)
{
}

// Frees the edge nodes only; the list cells belong to the pool, which deletes its own blocks.
Graph::~Graph()
{
    for (vector<List_Node*>& out : edges)
        for (List_Node* e : out)
            delete e;
}

void Graph::internalStop(const std::string& what) const
{
    std::ostringstream text;
    text << "Internal error: " << what << endl;
    print(text);
    stop(text.str(), EXIT_FAILURE, std::cerr, "");
}

int Graph::findPair(int u, int v) const
{
    const vector<pair<int, int>>& index = pairIndex[u];
    // Pair numbers start at 0, so (v, -1) sorts before any entry for v and the search lands on
    // that entry if there is one. With {(2,5), (4,7)}, looking for 4 returns 7, while looking for
    // 3 also lands on (4,7) and returns -1 because the target differs.
    auto it = std::lower_bound(index.begin(), index.end(), pair<int, int>(v, -1));
    return (it != index.end() && it->first == v) ? it->second : -1;
}

// Like findPair, but creates the missing pair. Pairs are never removed, so a pair number stays
// valid for the life of the graph, even after its usable list empties.
int Graph::pairOf(int u, int v)
{
    vector<pair<int, int>>& index = pairIndex[u];
    auto it = std::lower_bound(index.begin(), index.end(), pair<int, int>(v, -1));
    if (it != index.end() && it->first == v)
        return it->second;
    int id = static_cast<int>(pairs.size());
    // Growing a deque at its end leaves existing elements in place, so references to other pairs'
    // lists remain valid.
    pairs.emplace_back(v, &store->domainTrail);
    index.insert(it, pair<int, int>(v, id));
    return id;
}

// Flattens the usable lists into arrays. If vertex 0 has two usable edges and vertex 1 none,
// copyStart begins 0, 2, 2, and the empty range for vertex 1 needs no special case.
void Graph::copyUsable()
{
    copyStart.assign(1, 0);
    copyTarget.clear();
    copyWeight.clear();
    for (int u = 0; u < vertexCount; u++) {
        forEachUsableEdge(u, [&](int v, Cost w) {
            copyTarget.push_back(v);
            copyWeight.push_back(w);
        });
        copyStart.push_back(static_cast<int>(copyTarget.size()));
    }
    copied = true;
}

void Graph::pushCell(CellList& list, Value content)
{
    // A list is about to grow, so a copy taken earlier no longer matches it.
    copied = false;
    DLink<Value>* cell = cellPool.take();
    cell->content = content;
    list.push_back(cell, true);
}

// The pair must already exist and the edge must not be in its list yet, as neither is checked
// here.
void Graph::makeUsable(int u, int index)
{
    int p = findPair(u, edges[u][index]->target);
    pushCell(pairs[p].usable, index);
    // A size of exactly 1 means the list was empty before, so the pair enters the neighbour list
    // once, however many parallel edges follow.
    if (pairs[p].usable.getSize() == 1)
        pushCell(neighbours[u], p);
}

// Takes the edge out of its pair's list, and the pair out of the neighbour list once no usable
// edge is left. Unlike makeUsable, this does not drop the search copy: callers clear copied
// themselves.
void Graph::makeUnusable(int u, int index)
{
    int p = findPair(u, edges[u][index]->target);
    CellList& usable = pairs[p].usable;
    for (DLink<Value>* cell = usable.getFirst(); cell; cell = cell->next)
        if (cell->content == index) {
            usable.erase(cell, true);
            // Leave at once: the loop must not go on through a cell that has just been unlinked.
            break;
        }
    if (usable.empty())
        for (DLink<Value>* cell = neighbours[u].getFirst(); cell; cell = cell->next)
            if (cell->content == p) {
                neighbours[u].erase(cell, true);
                break;
            }
}

// Returns the position of the new edge in edges[u], or -1 when a vertex is out of range or the tag
// is already taken. Positions are kept as links between an edge and its reverse, so nodes are
// never moved or deleted before the destructor.
int Graph::addEdgeInternal(int u, int v, Cost weight, Cost capacity, int tag, bool withReverse, int reverse)
{
    if (!isVertex(u) || !isVertex(v))
        return -1;
    // Among usable edges from u to v a tag other than the wildcard is unique. An edge with that
    // tag but no capacity left does not block the addition.
    if (tag != WILDCARD_TAG && findUsable(u, v, tag) >= 0)
        return -1;
    // Must come before makeUsable, which looks the pair up and does not create it.
    pairOf(u, v);
    int index = static_cast<int>(edges[u].size());
    edges[u].push_back(new List_Node(weight, capacity, v, tag, reverse, &store->costTrail));
    if (capacity > 0)
        makeUsable(u, index);
    // The reverse starts with negated weight and zero capacity, so it joins no usable list until
    // flow is sent: 0 to 1 with weight 5 and capacity 2 gives 1 to 0 with weight -5 and capacity
    // 0. Passing false ends the recursion. If the reverse is refused because of its tag, the link
    // stays -1.
    if (withReverse)
        edges[u][index]->reverse = addEdgeInternal(v, u, -weight, 0, tag, false, index);
    return index;
}

// ---------------------------------------------------------------------------
// Edge look-up and changes

int Graph::findUsable(int u, int v, int tag) const
{
    int p = findPair(u, v);
    if (p < 0)
        return -1;
    for (CellList::iterator it = pairs[p].usable.begin(); it != pairs[p].usable.end(); ++it)
        if (tag == WILDCARD_TAG || edges[u][*it]->tag == tag)
            return *it;
    return -1;
}

int Graph::cheapestUsable(int u, int v) const
{
    int p = findPair(u, v);
    if (p < 0)
        return -1;
    int best = -1;
    // The strict comparison keeps the earliest edge among equal weights, so repeated calls on an
    // unchanged network pick the same one.
    for (CellList::iterator it = pairs[p].usable.begin(); it != pairs[p].usable.end(); ++it)
        if (best < 0 || edges[u][*it]->weight < edges[u][best]->weight)
            best = *it;
    return best;
}

Cost Graph::leastCapacity(int u, int v, Cost maxWeight, Cost bound) const
{
    int p = findPair(u, v);
    if (p < 0)
        return bound;
    for (CellList::iterator it = pairs[p].usable.begin(); it != pairs[p].usable.end(); ++it) {
        const List_Node& e = *edges[u][*it];
        if (e.weight <= maxWeight)
            bound = std::min(bound, Cost(e.capacity));
    }
    return bound;
}

// Returns 1 if a usable edge was removed, 0 otherwise. The node stays in edges with zero capacity,
// which keeps the other positions and reverse links valid and lets a restore bring it back.
int Graph::removeEdge(int u, int v, int tag)
{
    if (!isVertex(u) || !isVertex(v))
        return 0;
    int index = findUsable(u, v, tag);
    if (index < 0)
        return 0;
    copied = false;
    edges[u][index]->capacity = 0;
    makeUnusable(u, index);
    return 1;
}

int Graph::changeWeight(int u, int v, int tag, bool relative, Cost amount)
{
    if (!isVertex(u) || !isVertex(v))
        return 0;
    int index = findUsable(u, v, tag);
    if (index < 0)
        return 0;
    copied = false;
    List_Node& e = *edges[u][index];
    e.weight = relative ? e.weight + amount : amount;
    if (e.reverse >= 0) {
        List_Node& r = *edges[v][e.reverse];
        // A reverse that has capacity keeps its own weight. Otherwise it mirrors the edge: adding
        // 3 to a weight of 5 gives 8 and -8.
        if (r.capacity == 0)
            r.weight = relative ? r.weight - amount : -amount;
    }
    return 1;
}

int Graph::modifyCost(int u, int v, Cost weight, int tag) { return changeWeight(u, v, tag, false, weight); }

int Graph::increaseCost(int u, int v, Cost delta, int tag) { return changeWeight(u, v, tag, true, delta); }

bool Graph::edgeExist(int u, int v) const
{
    int p = findPair(u, v);
    return p >= 0 && !pairs[p].usable.empty();
}

Cost Graph::getMinWeight(int u, int v, int tag) const
{
    // This value, above MAX_COST, is what the caller gets when no usable edge matches.
    Cost least = MAX_COST + 2;
    for (Cost w : getWeight(u, v, tag))
        least = std::min(least, w);
    return least;
}

vector<Cost> Graph::getWeight(int u, int v, int tag) const
{
    vector<Cost> weights;
    int p = findPair(u, v);
    if (p < 0)
        return weights;
    for (CellList::iterator it = pairs[p].usable.begin(); it != pairs[p].usable.end(); ++it)
        if (tag == WILDCARD_TAG || edges[u][*it]->tag == tag)
            weights.push_back(edges[u][*it]->weight);
    return weights;
}

vector<int> Graph::usableEdges(int u, int v) const
{
    vector<int> result;
    int p = findPair(u, v);
    if (p >= 0)
        for (CellList::iterator it = pairs[p].usable.begin(); it != pairs[p].usable.end(); ++it)
            result.push_back(*it);
    return result;
}

vector<int> Graph::neighbourList(int u) const
{
    vector<int> result;
    for (CellList::iterator it = neighbours[u].begin(); it != neighbours[u].end(); ++it)
        result.push_back(pairs[*it].target);
    return result;
}

// Sends flow over the cheapest usable edge, the one whose weight decides a shortest path through
// this pair. Does nothing when there is no usable edge.
void Graph::addFlow(int u, int v, Cost amount)
{
    int index = cheapestUsable(u, v);
    if (index < 0)
        return;
    copied = false;
    List_Node& e = *edges[u][index];
    e.capacity -= amount;
    if (e.capacity <= 0)
        makeUnusable(u, index);
    if (e.reverse < 0)
        return;
    List_Node& r = *edges[v][e.reverse];
    // Tested before the capacity grows, because zero is what shows that the reverse is not yet
    // listed. Sending 2 over an edge of capacity 2 unlists that edge and lists its reverse with
    // capacity 2.
    if (r.capacity == 0 && amount > 0)
        makeUsable(v, e.reverse);
    r.capacity += amount;
}

// ---------------------------------------------------------------------------
// Shortest paths and flows

void Graph::shortest_path(deque<int>& queue, bool& negativeCycle)
{
    std::fill(predecessor.begin(), predecessor.end(), -1);
    std::fill(distance.begin(), distance.end(), UNREACHED);
    std::fill(queueCount.begin(), queueCount.end(), 0);
    negativeCycle = false;
    for (int s : queue) {
        queueCount[s]++;
        distance[s] = 0;
        // A source is its own predecessor, which is how walks back along a path recognise its end;
        // -1 means unreached.
        predecessor[s] = s;
    }
    while (!queue.empty()) {
        pollEveryFewSteps();
        int u = queue.front();
        // A heuristic limit on how often a vertex was queued, so callers confirm a true result by
        // other means.
        if (queueCount[u] > vertexCount + 2) {
            negativeCycle = true;
            return;
        }
        queue.pop_front();
        forEachEdgeOf(u, [&](int v, Cost w) {
            Cost d = pathSum(distance[u], w);
            if (d < distance[v]) {
                distance[v] = d;
                predecessor[v] = u;
                queue.push_back(v);
                queueCount[v]++;
            }
        });
    }
}

void Graph::shortestPathFrom(int source)
{
    deque<int> queue(1, source);
    bool negativeCycle;
    shortest_path(queue, negativeCycle);
    // The queue's count also trips when parallel edges or many predecessors
    // improve a vertex again and again: only a settled search decides.
    int relaxed;
    // If the rounds settle, their distances and predecessors replace those of the interrupted
    // search, so callers see a finished result either way. Otherwise the process ends here.
    if (negativeCycle && !settleByRounds(vector<int>(1, source), relaxed))
        internalStop("negative loop exists from " + std::to_string(source));
}

// Sends flow along successive shortest paths until the sink is out of reach, and returns the total
// flow and its cost. The network keeps the flow, and it must have no negative cycle reachable from
// the source.
pair<int, Cost> Graph::minCostFlow(int source, int sink)
{
    int flow = 0;
    Cost cost = 0;
    while (true) {
        shortestPathFrom(source);
        if (predecessor[sink] == -1)
            return pair<int, Cost>(flow, cost);
        Cost bottleneck = MAX_COST + 1;
        // The limit takes in parallel edges too, so it never exceeds the capacity of the cheapest
        // one that addFlow will use.
        for (int w = sink; predecessor[w] != w; w = predecessor[w])
            bottleneck = leastCapacity(predecessor[w], w, MAX_COST + 1, bottleneck);
        Cost sinkDistance = distance[sink];
        for (int w = sink; predecessor[w] != w; w = predecessor[w])
            addFlow(predecessor[w], w, bottleneck);
        flow += static_cast<int>(bottleneck);
        // Each unit costs the length of the path: distance 4 with a bottleneck of 3 adds 12.
        cost = pathSum(cost, pathProduct(sinkDistance, bottleneck));
    }
}

// Finds a shortest path and returns its length times the bottleneck, and whether it exists.
// Without apply the network is unchanged, though predecessors and distances are overwritten. When
// no path exists the cost carries no meaning, so the flag has to be read first.
pair<Cost, bool> Graph::augment(int from, int to, bool apply)
{
    shortestPathFrom(from);
    Cost bottleneck = UNBOUNDED_CAPACITY + 1;
    bool closing = false;
    int p = findPair(to, from);
    if (p >= 0)
        for (CellList::iterator it = pairs[p].usable.begin(); it != pairs[p].usable.end(); ++it) {
            const List_Node& e = *edges[to][*it];
            // A usable edge leading back closes the path into a cycle; its capacity then bounds
            // the flow, which is also sent over it.
            if (e.weight <= MAX_COST + 3) {
                bottleneck = e.capacity;
                closing = true;
            }
        }
    vector<int> path;
    if (predecessor[to] != -1) {
        int w = to;
        for (int steps = 0; steps < vertexCount + 3 && predecessor[w] >= 0 && predecessor[w] != w; steps++) {
            bottleneck = leastCapacity(predecessor[w], w, MAX_COST + 2, bottleneck);
            // The path is listed from its end backwards, without from itself, and each entry
            // stands for the edge entering it.
            path.push_back(w);
            w = predecessor[w];
        }
    }
    bool found = predecessor[to] != -1;
    Cost toDistance = distance[to];
    if (apply && found) {
        for (int w : path)
            addFlow(predecessor[w], w, bottleneck);
        if (closing)
            addFlow(to, from, bottleneck);
    }
    return pair<Cost, bool>(pathProduct(bottleneck, toDistance), found);
}

// ---------------------------------------------------------------------------
// Cycle cancelling

bool Graph::cycleFromWalk(int start, vector<int>& cycle) const
{
    vector<char> marked(vertexCount, 0);
    int x = start;
    while (x >= 0 && !marked[x]) {
        marked[x] = 1;
        x = predecessor[x];
    }
    if (x < 0)
        return false;
    // Backwards from x to x, then reversed into the edges' direction.
    cycle.assign(1, x);
    for (int w = predecessor[x]; w != x; w = predecessor[w])
        cycle.push_back(w);
    cycle.push_back(x);
    std::reverse(cycle.begin(), cycle.end());
    return true;
}

void Graph::cycleCostAndBottleneck(const vector<int>& cycle, Cost& cost, Cost& bottleneck) const
{
    cost = 0;
    bottleneck = UNBOUNDED_CAPACITY;
    for (size_t k = 0; k + 1 < cycle.size(); k++) {
        int index = cheapestUsable(cycle[k], cycle[k + 1]);
        if (index < 0) {
            // A missing edge pushes the cost up to the ceiling, so the caller does not take such a
            // walk for a negative cycle. This covers a source that merely points to itself.
            cost = pathSum(cost, UNREACHED);
            continue;
        }
        const List_Node& e = *edges[cycle[k]][index];
        cost = pathSum(cost, e.weight);
        bottleneck = std::min(bottleneck, Cost(e.capacity));
    }
}

// Rounds over every usable edge, as many as there are vertices and one more:
// a round that changes nothing settles the distances; otherwise an edge that
// still relaxes in the last round lies behind a negative cycle of the
// predecessors.
bool Graph::settleByRounds(const vector<int>& sources, int& lastRelaxed)
{
    std::fill(predecessor.begin(), predecessor.end(), -1);
    std::fill(distance.begin(), distance.end(), UNREACHED);
    for (int s : sources) {
        distance[s] = 0;
        predecessor[s] = s;
    }
    for (int round = 0; round <= vertexCount; round++) {
        lastRelaxed = -1;
        for (int u = 0; u < vertexCount; u++) {
            pollEveryFewSteps();
            // Without this skip, a negative weight added to UNREACHED would give a smaller value
            // and make an unreachable vertex look reached.
            if (distance[u] == UNREACHED)
                continue;
            forEachEdgeOf(u, [&](int v, Cost w) {
                Cost d = pathSum(distance[u], w);
                if (d < distance[v]) {
                    distance[v] = d;
                    predecessor[v] = u;
                    lastRelaxed = v;
                }
            });
        }
        if (lastRelaxed < 0)
            return true;
    }
    return false;
}

bool Graph::findNegativeCycle(vector<int>& cycle)
{
    // With every vertex a source, a negative cycle is found wherever it lies, and no predecessor
    // is -1.
    vector<int> sources(vertexCount);
    for (int v = 0; v < vertexCount; v++)
        sources[v] = v;
    int relaxed;
    if (settleByRounds(sources, relaxed))
        return false;
    // The relaxed vertex may only hang off the cycle. As many steps back as there are vertices are
    // enough to get onto it.
    for (int k = 0; k < vertexCount; k++)
        relaxed = predecessor[relaxed];
    return cycleFromWalk(relaxed, cycle);
}

// Cancels one negative cycle per pass and adds its cost to minCost, until none is found.
void Graph::removeNegativeCycles(StoreCost& minCost)
{
    while (true) {
        deque<int> queue;
        for (int v = 0; v < vertexCount; v++)
            queue.push_back(v);
        bool negativeCycle;
        // Taken afresh in each pass, because the flow sent at the end of the previous one changed
        // the usable edges.
        Still still(*this);
        shortest_path(queue, negativeCycle);
        if (!negativeCycle)
            return;
        int start = -1;
        for (int v = vertexCount - 1; v >= 0 && start < 0; v--)
            if (queueCount[v] > vertexCount)
                start = v;
        vector<int> cycle;
        Cost cost = 0, bottleneck = 0;
        // If the walk fails, cost keeps its initial 0 and the fallback below takes over.
        if (start >= 0 && cycleFromWalk(predecessor[start], cycle))
            cycleCostAndBottleneck(cycle, cost, bottleneck);
        // The walk may close on a source, its own predecessor, rather than
        // on a negative cycle, or the count may have tripped without one:
        // search for the cycle itself then.
        if (cost >= 0) {
            if (!findNegativeCycle(cycle))
                return;
            cycleCostAndBottleneck(cycle, cost, bottleneck);
            if (cost >= 0)
                return;
        }
        for (size_t k = 0; k + 1 < cycle.size(); k++)
            addFlow(cycle[k], cycle[k + 1], bottleneck);
        // The cost is negative here, so the total falls: a cycle of cost -3 with bottleneck 2
        // lowers it by 6.
        minCost = pathSum(minCost, pathProduct(cost, bottleneck));
    }
}

// ---------------------------------------------------------------------------
// Printing

void Graph::print(ostream& os) const
{
    for (int u = 0; u < vertexCount; u++) {
        os << u << ": ";
        for (CellList::iterator n = neighbours[u].begin(); n != neighbours[u].end(); ++n)
            os << pairs[*n].target << "(" << pairs[*n].usable.getSize() << ") ";
        os << endl;
    }
    os << "==graph===" << endl;
    for (int u = 0; u < vertexCount; u++) {
        os << u << ":";
        for (const List_Node* e : edges[u]) {
            bool usable = e->capacity > 0;
            os << (usable ? "(" : "[[") << e->target << "," << e->weight << "," << e->capacity << ",";
            if (e->tag == WILDCARD_TAG)
                os << "-";
            else
                os << e->tag;
            os << (usable ? ") " : "]] ");
        }
        os << endl;
    }
}

void Graph::printPath(int, int t) const
{
    cout << t << " <- ";
    int w = t;
    // Stops at the source, which is its own predecessor, or at once when t was not reached.
    while (predecessor[w] >= 0 && predecessor[w] != w) {
        w = predecessor[w];
        cout << w << " <- ";
    }
    cout << w << " <- " << endl;
}
