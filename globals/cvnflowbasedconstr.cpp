// Flow-based global cost functions: the shared flow base, soft all-different,
// cardinality, same and regular.
#include "globals/cvnflowbasedconstr.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <queue>
#include <tuple>

#include "core/cvnstop.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

using std::cerr;
using std::cout;
using std::endl;
using std::map;
using std::ostream;
using std::pair;
using std::set;
using std::string;
using std::vector;

// ---------------------------------------------------------------------------
// Flow base

namespace {
void printScope(ostream& os, EnumeratedVariable** scope, int arity)
{
    for (int i = 0; i < arity; i++)
        os << (i > 0 ? "," : "") << scope[i]->wcspIndex;
}
} // namespace

// The trailed fields minCost, organized and graphBuilt go back to their earlier values when the
// search backtracks. The graph pointer is plain and does not, so initStructure compares the two to
// spot a network that outlived its branch. The graph stays null until initStructure runs, and
// findProjection, checkRemoved and the change methods dereference it without a test.
FlowBasedGlobalConstraint::FlowBasedGlobalConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in)
    : GlobalConstraint(wcsp, scope_in, arity_in)
    , graph(nullptr)
    , minCost(MIN_COST, &wcsp->getStore()->costTrail)
    , organized(0, &wcsp->getStore()->valueTrail)
    , graphBuilt(0, &wcsp->getStore()->valueTrail)
{
}

FlowBasedGlobalConstraint::~FlowBasedGlobalConstraint() { delete graph; }

// Reports through the graph first when there is one, so that its own stop can speak about the
// network. Callers rely on this not returning: SameConstraint::mapto has no return statement after
// it.
void FlowBasedGlobalConstraint::internalStop(const string& what) const
{
    if (graph)
        graph->internalStop(what);
    stop(stopText("Internal error: ", what));
}

// Numbers the union of the current domains in increasing value order, right after the variable
// vertices. With arity 3 and domain values 2, 5 and 7, vertex 0 is kept free, the variables take 1
// to 3 and the values take 4, 5 and 6. A value shared by several variables gets one vertex, which
// is how the network sees that they agree.
void FlowBasedGlobalConstraint::indexValues()
{
    set<int> values;
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            values.insert(*it);
    valueToVertex.clear();
    int k = 0;
    for (int v : values)
        valueToVertex[v] = arity_ + 1 + k++;
}

// The record gives the semantics word before the base cost, so the two reads cannot be swapped.
// The gcc reader also depends on mode being set here before it reads its bounds.
void FlowBasedGlobalConstraint::readSemanticsAndBaseCost(GlobalRecordReader& in)
{
    setSemantics(in.word("semantics"));
    setBaseCost(in.cost("base cost"));
}

// Gives the end vertices of the edge that stands for the scope position taking the value. The
// other flow methods reach value edges through this, so an override that turns an edge round, as
// SameConstraint does, needs no change in them.
pair<int, int> FlowBasedGlobalConstraint::mapto(int position, int value)
{
    return pair<int, int>(position + 1, vertexOf(value));
}

// Takes vertex 0 as source and the last vertex as sink, and keeps the second half of the result,
// the cost. A subclass that lays out its vertices otherwise has to override this, as the
// cardinality constraint does.
Cost FlowBasedGlobalConstraint::constructFlow(Graph& g) { return g.minCostFlow(0, g.size() - 1).second; }

// The order matters: organizeConfig fills in tables and costs that GetGraphAllocatedSize and
// buildGraph read, and constructFlow needs the finished edges before propagate can use minCost.
void FlowBasedGlobalConstraint::initStructure()
{
    // Since organized is trailed, backtracking above the first call makes this run again, so
    // organizeConfig must give the same result when repeated.
    if (!organized) {
        organizeConfig();
        organized = 1;
    }
    // A graph with graphBuilt back at 0 was built in a branch that has been undone. It is dropped
    // and built anew from the domains as they are now.
    if (graph && !graphBuilt) {
        delete graph;
        graph = nullptr;
    }
    if (!graph) {
        graph = new Graph(GetGraphAllocatedSize(), arity_, wcsp->getStore());
        // Marks refer to edges of the old network and would let findProjection skip searches in
        // the new one.
        projectionMarks.clear();
        buildGraph(*graph);
        minCost = constructFlow(*graph);
        graphBuilt = 1;
    }
    propagate();
}

void FlowBasedGlobalConstraint::findProjection(int position, map<int, Cost>& projection)
{
    findProjection(*graph, minCost, position, projection);
}

void FlowBasedGlobalConstraint::checkRemoved(vector<int>& changed) { checkRemoved(*graph, minCost, changed); }

// Finds, for each value in the domain, the least flow cost when the variable takes it. Forcing a
// unit through an unused edge means closing a cycle: the edge itself plus the cheapest way back
// from its far end. With minCost 2, an edge of weight 1 and a return path of 3, the value gets 6.
void FlowBasedGlobalConstraint::findProjection(Graph& g, StoreCost& cost, int i, map<int, Cost>& projection)
{
    projection.clear();
    // One search per value, none of which changes the network.
    std::unique_ptr<Graph::Still> still;
    for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it) {
        pair<int, int> e = mapto(i, *it);
        // Value edges have capacity 1, so an edge missing in this direction is one that carries
        // flow: the current solution already uses the value and its cost is minCost. A marked edge
        // takes the same shortcut without a search.
        if (!g.edgeExist(e.first, e.second) || marked(e.first, e.second)) {
            projection[*it] = cost;
            continue;
        }
        // Created at the first search rather than on entry, so a call in which no value needs a
        // search skips it. It lives until the method returns and so spans the whole series of
        // searches.
        if (!still)
            still.reset(new Graph::Still(g));
        pair<Cost, bool> back = g.augment(e.second, e.first, false);
        projection[*it] = Graph::pathSum(Graph::pathSum(back.first, cost), g.getMinWeight(e.first, e.second));
        mark(e.first, e.second);
        // Follows the predecessors from the end of the return path back to its start and marks the
        // edges on the way, so later calls can skip them. The tests for a negative or
        // self-pointing predecessor end the walk where the chain has no further link.
        if (back.second)
            for (int x = e.first; x != e.second && g.predecessorOf(x) >= 0 && g.predecessorOf(x) != x; x = g.predecessorOf(x))
                mark(g.predecessorOf(x), x);
    }
}

// Moves costs out of the network by lowering the weights of the value edges. Positive entries
// project, and changeAfterExtend passes negated ones to extend.
void FlowBasedGlobalConstraint::augmentStructure(Graph& g, StoreCost& cost, int i, map<int, Cost>& costs)
{
    for (const pair<const int, Cost>& vc : costs) {
        pair<int, int> e = mapto(i, vc.first);
        // An edge in use exists only in its reverse direction, where the weight has the opposite
        // sign, so it is raised instead. The current flow pays for that edge, hence minCost
        // changes as well: projecting 3 from a used value adds 3 to the reverse weight and takes 3
        // off minCost. For an unused edge minCost stays.
        if (!g.increaseCost(e.first, e.second, -vc.second)) {
            g.increaseCost(e.second, e.first, vc.second);
            cost -= vc.second;
        }
    }
}

void FlowBasedGlobalConstraint::changeAfterProject(vector<int>& positions, vector<map<int, Cost>>& costs)
{
    for (size_t k = 0; k < positions.size(); k++)
        augmentStructure(*graph, minCost, positions[k], costs[k]);
    // Cheaper edges can make the current flow improvable, which shows as a negative cycle in the
    // network. Cancelling these brings the flow and minCost back to the optimum. Networks that
    // report themselves acyclic skip the step.
    if (!acyclic())
        graph->removeNegativeCycles(minCost);
}

// Extension is projection with the sign turned. The costs are negated in place for the call and
// turned back right after, so the caller finds its maps unchanged.
void FlowBasedGlobalConstraint::changeAfterExtend(vector<int>& positions, vector<map<int, Cost>>& costs)
{
    for (size_t k = 0; k < positions.size(); k++) {
        for (pair<const int, Cost>& vc : costs[k])
            vc.second = -vc.second;
        augmentStructure(*graph, minCost, positions[k], costs[k]);
        for (pair<const int, Cost>& vc : costs[k])
            vc.second = -vc.second;
    }
    if (!acyclic())
        graph->removeNegativeCycles(minCost);
    // Extending raises weights, so a marked value may no longer be reachable at minCost and has to
    // be searched again.
    projectionMarks.clear();
}

// Lists the values that still have an edge in the network, whatever the variable's domain says
// now. Both directions are tested because an edge that carries flow is held reversed, and because
// the edges of some constraints run from value to variable.
void FlowBasedGlobalConstraint::getDomainFromGraph(Graph& g, int i, vector<int>& values)
{
    values.clear();
    for (const pair<const int, int>& vw : valueToVertex)
        if (vw.second > 0 && (g.edgeExist(i + 1, vw.second) || g.edgeExist(vw.second, i + 1)))
            values.push_back(vw.first);
}

// Brings the network in line with the domains: values that have an edge but left the domain are
// cut, and the positions concerned are appended to changed. Unused edges go at once, while used
// ones need their unit of flow rerouted first.
void FlowBasedGlobalConstraint::checkRemoved(Graph& g, StoreCost& cost, vector<int>& changed)
{
    bool anyChanged = false;
    for (int i = 0; i < arity_; i++) {
        vector<int> inGraph;
        getDomainFromGraph(g, i, inGraph);
        std::sort(inGraph.begin(), inGraph.end());
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it) {
            // Both sequences are sorted, as the binary search requires. Crossing off the values
            // still in the domain leaves the removed ones in inGraph. A domain value without an
            // edge means network and domain no longer match, which stops the program.
            vector<int>::iterator found = std::lower_bound(inGraph.begin(), inGraph.end(), *it);
            if (found == inGraph.end() || *found != *it)
                internalStop("non exist a value ? value " + std::to_string(*it) + " of scope position " + std::to_string(i) + " has no edge");
            inGraph.erase(found);
        }
        if (inGraph.empty())
            continue;
        changed.push_back(i);
        anyChanged = true;
        vector<int> used;
        for (int v : inGraph) {
            pair<int, int> e = mapto(i, v);
            // Removal fails for an edge that carries flow. Such values are collected and handled
            // after the unused edges have gone, so that a reroute cannot run over another removed
            // value that was free.
            if (!g.removeEdge(e.first, e.second))
                used.push_back(v);
        }
        for (int v : used) {
            pair<int, int> e = mapto(i, v);
            string edge = "(" + std::to_string(e.second) + "," + std::to_string(e.first) + ")";
            // The reverse weight is read before the reroute alters the network. It is what
            // cancelling the unit on this edge adds to the cost. With minCost 2, a used edge of
            // weight 1 and a detour of 4, the new cost is 2 + 4 - 1 = 5.
            vector<Cost> back = g.getWeight(e.second, e.first);
            if (back.empty())
                internalStop("error for non-existence of egde " + edge);
            pair<Cost, bool> reroute = g.augment(e.first, e.second, true);
            // No detour means that the flow cannot do without the removed value, and the
            // constraint has no way to go on from there.
            if (!reroute.second)
                internalStop("ERROR cannot delete egde " + edge);
            cost = Graph::pathSum(cost, Graph::pathSum(reroute.first, back[0]));
            if (!g.removeEdge(e.first, e.second))
                internalStop("ERROR cannot delete egde " + edge);
        }
        if (cost > 0 && !acyclic())
            g.removeNegativeCycles(cost);
    }
    // Deleting edges can make other values dearer, so what the marks recorded may no longer hold.
    if (anyChanged)
        projectionMarks.clear();
}

// ---------------------------------------------------------------------------
// Soft all-different

AllDiffConstraint::AllDiffConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in)
    : FlowBasedGlobalConstraint(wcsp, scope_in, arity_in)
{
    // Fixes the vertex numbers from the domains at construction time. Values deleted later keep
    // their number, and buildGraph gives them no edges.
    indexValues();
    semanticsTable["var"] = 0;
    semanticsTable["dec"] = 1;
    semanticsTable["decbi"] = 2;
}

void AllDiffConstraint::read(std::istream& file)
{
    GlobalRecordReader in(file);
    readSemanticsAndBaseCost(in);
}

// A unit runs from the source through a variable and its value to the sink, and the base cost is
// charged on the way out of the value. The value-to-sink edges are parallel, with capacity 1, and
// one is added for each variable that can take the value.
void AllDiffConstraint::buildGraph(Graph& g)
{
    int sink = g.size() - 1;
    for (int i = 0; i < arity_; i++) {
        g.addEdge(0, i + 1, 0, 1);
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it) {
            map<int, int>::iterator w = valueToVertex.find(*it);
            if (w == valueToVertex.end())
                continue;
            // Starting from minus deltaCost carries over the costs already moved out, in the same
            // direction as augmentStructure lowers the edge.
            g.addEdge(i + 1, w->second, -deltaCost[i][*it], 1);
            vector<Cost> toSink = g.getWeight(w->second, sink);
            Cost weight = 0;
            // The first edge is free. For dec, each further one costs the base cost more than the
            // dearest so far; otherwise it costs the base cost. With base cost 5 and three
            // variables on one value, dec charges 0 + 5 + 10 = 15, the price of three equal pairs,
            // and var charges 0 + 5 + 5 = 10, the price of two variables too many.
            if (!toSink.empty())
                weight = (mode == 1) ? *std::max_element(toSink.begin(), toSink.end()) + defcost : defcost;
            g.addEdge(w->second, sink, weight, 1);
        }
    }
}

// Costs the tuple from the definition, without deltaCost or the network. For values 1, 1, 1, 2,
// the pair count is 3, while the variable-based measure is 4 variables less 2 distinct values,
// which is 2.
Cost AllDiffConstraint::evalOriginal(const std::wstring& tuple)
{
    // The pairwise tables of decbi cost what dec costs.
    if (mode != 0) {
        Cost pairs = 0;
        for (int i = 0; i < arity_; i++)
            for (int j = i + 1; j < arity_; j++)
                if (tuple[i] == tuple[j])
                    pairs++;
        return defcost * pairs;
    }
    set<wchar_t> distinct(tuple.begin(), tuple.begin() + arity_);
    return defcost * (arity_ - static_cast<Cost>(distinct.size()));
}

void AllDiffConstraint::organizeConfig()
{
    if (mode == 2)
        decompose();
}

// Pairwise tables in place of the global cost function: each pair of equal
// values costs the base cost.
void AllDiffConstraint::decompose()
{
    // The global constraint is detached before the tables are posted, since they charge the same
    // violations and would otherwise count them twice.
    deconnect(false);
    for (int i = 0; i < arity_; i++)
        for (int j = i + 1; j < arity_; j++) {
            EnumeratedVariable* x = scope[i];
            EnumeratedVariable* y = scope[j];
            unsigned sizeX = x->getDomainInitSize(), sizeY = y->getDomainInitSize();
            // Cells are laid out row by row with the first variable's index as the row. With 3
            // values in the second domain, the equal pair at index 1 is cell 1 * 3 + 1 = 4. Cells
            // off the diagonal keep cost zero.
            vector<Cost> costs(sizeX * sizeY, MIN_COST);
            for (unsigned a = 0; a < sizeX; a++)
                for (unsigned b = 0; b < sizeY; b++)
                    if (a == b)
                        costs[a * sizeY + b] = defcost;
            wcsp->postBinaryConstraint(x->wcspIndex, y->wcspIndex, costs);
        }
}

void AllDiffConstraint::print(ostream& os)
{
    os << "salldiff(";
    printScope(os, scope, arity_);
    os << ")[" << (mode ? "dec" : "var") << "," << defcost << "]";
}

bool AllDiffConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    os << "salldiff" << endl << (mode == 0 ? "var" : (mode == 1 ? "dec" : "decbi")) << " " << defcost;
    return true;
}

// ---------------------------------------------------------------------------
// Soft global cardinality

GlobalCardinalityConstraint::GlobalCardinalityConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in)
    : FlowBasedGlobalConstraint(wcsp, scope_in, arity_in)
{
    indexValues();
    valueCount = static_cast<int>(valueToVertex.size());
    semanticsTable["var"] = 0;
    semanticsTable["dec"] = 1;
    semanticsTable["wdec"] = 2;
}

static const char* gccSemantics(int mode) { return mode == 0 ? "var" : (mode == 1 ? "dec" : "wdec"); }

// Must follow the record order: semantics and base cost, the number of bounds, then for each value
// its lower and upper bound, with two weights as well under wdec. A value listed twice keeps its
// last entry.
void GlobalCardinalityConstraint::read(std::istream& file)
{
    GlobalRecordReader in(file);
    readSemanticsAndBaseCost(in);
    int m = in.count("number of value bounds");
    for (int k = 0; k < m; k++) {
        int value = in.intValue("value");
        int lb = in.count("lower bound");
        int ub = in.count("upper bound");
        if (ub < lb)
            readerError("Error occur in reading gcc()");
        // Stored as upper bound first, lower bound second, the reverse of the record. Code that
        // reads valueBounds, including print and dumpRecord, has to keep to this.
        valueBounds[value] = pair<int, int>(ub, lb);
        if (mode == 2) {
            Cost shortage = in.cost("shortage weight");
            Cost excess = in.cost("excess weight");
            valueWeights[value] = pair<Cost, Cost>(shortage, excess);
        } else
            valueWeights[value] = pair<Cost, Cost>(defcost, defcost);
    }
}

// Completes the tables so that buildGraph finds bounds and weights for each value vertex. Entries
// already present are kept, so repeating it after a backtrack changes nothing.
void GlobalCardinalityConstraint::organizeConfig()
{
    // Summed in a wider type, because the bounds come from the input and their total may not fit
    // an int.
    long long upper = 0, lower = 0;
    for (const auto& vb : valueBounds) {
        upper += vb.second.first;
        lower += vb.second.second;
    }
    for (const auto& vw : valueToVertex) {
        if (!valueBounds.count(vw.first)) {
            // A value without bounds may be taken by no variable or by the whole scope: its upper
            // bound exceeds arity_ and cannot be broken.
            valueBounds[vw.first] = pair<int, int>(arity_ + 4, 0);
            upper += arity_ + 4;
        }
        if (!valueWeights.count(vw.first))
            valueWeights[vw.first] = pair<Cost, Cost>(defcost, defcost);
    }
    // Under var, a violation is repaired by changing variables, which is possible only if the
    // arity lies between the two sums. With arity 3 and two values that each need 2 variables, the
    // lower sum 4 exceeds 3 and no assignment can satisfy the bounds.
    if (mode == 0 && (lower > arity_ || upper < arity_)) {
        // Through the reader's stop, which a host or the fuzz target may catch.
        readerError("Error occur in gcc() model using variable-based measure : \n"
                    "sum of lower bound is too high / sum of upper bound is too low\n.\n"
                    "sum high = "
            + std::to_string(upper) + "\narity_ = " + std::to_string(arity_) + "\nsum low = " + std::to_string(lower));
    }
}

// Here the source and sink are the last two vertices, not the first and last as in the base class.
// The order must match the vertex layout in buildGraph.
Cost GlobalCardinalityConstraint::constructFlow(Graph& g) { return g.minCostFlow(g.size() - 1, g.size() - 2).second; }

// The source sends one unit per variable plus one per unit of lower bound, and the sink can take
// just as many, so a full flow fills the lower-bound edges. Where variables fall short, units from
// the overflow vertex make up the difference by way of the shortage vertex or of other values, at
// a price.
void GlobalCardinalityConstraint::buildGraph(Graph& g)
{
    int n = g.size(), source = n - 1, sink = n - 2, overflow = n - 3, shortage = 0;
    g.addEdge(overflow, shortage, 0, Graph::UNBOUNDED_CAPACITY);
    g.addEdge(shortage, sink, 0, arity_);
    for (int i = 0; i < arity_; i++) {
        g.addEdge(source, i + 1, 0, 1);
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            g.addEdge(i + 1, vertexOf(*it), -deltaCost[i][*it], 1);
    }
    Cost lowerTotal = 0;
    for (const auto& vw : valueToVertex) {
        pair<int, int> bounds = valueBounds[vw.first];
        int ub = bounds.first, lb = bounds.second;
        if (lb != 0)
            g.addEdge(vw.second, sink, 0, lb);
        // The room between the bounds is free, so a count from lb to ub costs nothing. Edges of
        // zero capacity are left out.
        if (ub != lb)
            g.addEdge(vw.second, overflow, 0, ub - lb);
        lowerTotal += lb;
    }
    // These extra units stand ready to cover missing variables. Take arity 3, a lower bound of 2
    // on one value and one variable on it: 3 + 2 = 5 units leave the source, 2 of them fill the
    // value's own edge to the sink, one arriving through the paid shortage edge, and 3 go from the
    // shortage vertex to the sink.
    if (lowerTotal > 0)
        g.addEdge(source, overflow, 0, lowerTotal);
    // Under dec and wdec, shortage and excess are paid separately for each value, with its own
    // weights. The paid overflow edge lies beside the free one, so the cheapest flow uses it once
    // the free room is full.
    if (mode != 0) {
        for (const auto& vw : valueToVertex) {
            int lb = valueBounds[vw.first].second;
            pair<Cost, Cost> weights = valueWeights[vw.first];
            if (lb > 0)
                g.addEdge(shortage, vw.second, weights.first, lb);
            g.addEdge(vw.second, overflow, weights.second, arity_);
        }
    } else
        for (const auto& v : valueToVertex)
            for (const auto& w : valueToVertex)
                if (v.first != w.first)
                    g.addEdge(v.second, w.second, defcost, arity_);
}

// Characters of the tuple hold the value shifted up by 48. Take values 1, 2, 2, 2 with bounds 2 to
// 4 on value 1 and 0 to 1 on value 2: the shortage is 1 and the excess 2. Then var costs max(1, 2)
// = 2 times the base cost, and dec costs 1 + 2 = 3 times.
Cost GlobalCardinalityConstraint::evalOriginal(const std::wstring& tuple)
{
    map<int, int> counts;
    for (int i = 0; i < arity_; i++)
        counts[static_cast<int>(tuple[i]) - 48]++;
    Cost shortage = 0, excess = 0, weighted = 0;
    for (const auto& vb : valueBounds) {
        // Looking up an absent value inserts a count of zero, so a bounded value that no variable
        // takes is counted as short.
        int c = counts[vb.first], ub = vb.second.first, lb = vb.second.second;
        if (c < lb) {
            shortage += lb - c;
            weighted += (lb - c) * valueWeights[vb.first].first;
        }
        if (c > ub) {
            excess += c - ub;
            weighted += (c - ub) * valueWeights[vb.first].second;
        }
    }
    return mode == 0 ? std::max(shortage, excess) * defcost : weighted;
}

void GlobalCardinalityConstraint::print(ostream& os)
{
    os << "sgcc(";
    printScope(os, scope, arity_);
    os << ")[" << gccSemantics(mode) << "," << defcost << "," << valueBounds.size();
    for (const auto& vb : valueBounds) {
        os << "," << vb.first << "," << vb.second.second << "," << vb.second.first;
        if (mode == 2)
            os << "," << valueWeights[vb.first].first << "," << valueWeights[vb.first].second;
    }
    os << "]";
}

// Writes lower before upper, in the order read expects, and gives the weights only under wdec,
// where read asks for them.
bool GlobalCardinalityConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    os << "sgcc " << gccSemantics(mode) << " " << defcost << " " << valueBounds.size();
    for (const auto& vb : valueBounds) {
        os << endl << vb.first << " " << vb.second.second << " " << vb.second.first;
        if (mode == 2)
            os << " " << valueWeights[vb.first].first << " " << valueWeights[vb.first].second;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Soft same

SameConstraint::SameConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in)
    : FlowBasedGlobalConstraint(wcsp, scope_in, arity_in)
{
    indexValues();
    valueCount = static_cast<int>(valueToVertex.size());
}

// Splits the scope into two groups, kept as scope positions and not as the variable indices of the
// record. On success each position belongs to exactly one group.
void SameConstraint::read(std::istream& file)
{
    GlobalRecordReader in(file);
    setBaseCost(in.cost("base cost"));
    int sizes[2];
    sizes[0] = in.count("size of the first group");
    sizes[1] = in.count("size of the second group");
    vector<int> group(arity_, -1);
    for (int g = 0; g < 2; g++)
        for (int k = 0; k < sizes[g]; k++) {
            int index = in.intValue("variable of a group");
            int position = -1;
            for (int i = 0; i < arity_ && position < 0; i++)
                if (scope[i]->wcspIndex == index)
                    position = i;
            // An index that is not in the scope is passed over, so a group can end up smaller than
            // its announced size. Later code uses the sizes of the stored groups.
            if (position < 0)
                continue;
            if (group[position] >= 0)
                in.fail("scope variable " + std::to_string(index) + " named twice by the groups");
            group[position] = g;
            (g == 0 ? firstGroup : secondGroup).push_back(position);
        }
    for (int i = 0; i < arity_; i++)
        if (group[i] < 0)
            in.fail("scope variable " + std::to_string(scope[i]->wcspIndex) + " in no group");
    // mapto looks positions up by binary search, which needs both lists sorted.
    std::sort(firstGroup.begin(), firstGroup.end());
    std::sort(secondGroup.begin(), secondGroup.end());
}

void SameConstraint::organizeConfig()
{
    std::sort(firstGroup.begin(), firstGroup.end());
    std::sort(secondGroup.begin(), secondGroup.end());
}

// Flow enters through the first group and leaves through the second, so first-group edges run from
// variable to value and second-group edges from value to variable. This direction has to agree
// with buildGraph, or the base class would look for edges that do not exist.
pair<int, int> SameConstraint::mapto(int p, int v)
{
    if (std::binary_search(firstGroup.begin(), firstGroup.end(), p))
        return pair<int, int>(p + 1, vertexOf(v));
    if (std::binary_search(secondGroup.begin(), secondGroup.end(), p))
        return pair<int, int>(vertexOf(v), p + 1);
    internalStop("no group belong ? scope position " + std::to_string(p));
}

// Counts the source, the variables, the values and the sink, plus a hub when the groups differ in
// size. It therefore needs the groups already read.
int SameConstraint::GetGraphAllocatedSize() { return arity_ + valueCount + (firstGroup.size() == secondGroup.size() ? 2 : 3); }

// Each unit pairs a variable of the first group with one of the second that holds the same value,
// free of charge, or crosses between two value vertices for one base cost.
void SameConstraint::buildGraph(Graph& g)
{
    int sink = g.size() - 1;
    // When the groups have equal sizes no hub was allocated and this number is the last value
    // vertex, so it may be used only inside the branch for unequal sizes.
    int hub = g.size() - 2;
    int first = static_cast<int>(firstGroup.size()), second = static_cast<int>(secondGroup.size());
    if (first != second) {
        // The larger group's surplus units pass through the hub, every one
        // of them, at half the base cost each, alternately rounded down and
        // up: a surplus of k then costs (base cost x k) / 2 rounded down.
        int surplus = std::abs(first - second);
        Cost down = defcost / 2, up = defcost - defcost / 2;
        // With base cost 5 and a surplus of 3, two units cost 2 and one costs 3, which makes 7,
        // the same as 15 / 2 rounded down. Splitting the rounding over two edges keeps the total
        // in step with evalOriginal.
        int downCount = (surplus + 1) / 2, upCount = surplus / 2;
        bool firstLarger = first > second;
        // A larger first group has units left over at its values, which drain through the hub to
        // the sink. A larger second group lacks units, which come from the source through the hub
        // to the values.
        for (const auto& v : valueToVertex)
            g.addEdge(firstLarger ? v.second : hub, firstLarger ? hub : v.second, 0, surplus);
        int from = firstLarger ? hub : 0, to = firstLarger ? sink : hub;
        g.addEdge(from, to, down, downCount);
        if (upCount > 0)
            g.addEdge(from, to, up, upCount);
    }
    for (int p : firstGroup) {
        for (EnumeratedVariable::iterator it = scope[p]->begin(); it != scope[p]->end(); ++it)
            g.addEdge(p + 1, vertexOf(*it), -deltaCost[p][*it], 1, *it);
        g.addEdge(0, p + 1, 0, 1);
    }
    for (int p : secondGroup) {
        for (EnumeratedVariable::iterator it = scope[p]->begin(); it != scope[p]->end(); ++it)
            g.addEdge(vertexOf(*it), p + 1, -deltaCost[p][*it], 1, *it);
        g.addEdge(p + 1, sink, 0, 1);
    }
    for (const auto& v : valueToVertex)
        for (const auto& w : valueToVertex)
            if (v.first < w.first) {
                g.addEdge(v.second, w.second, defcost, arity_);
                g.addEdge(w.second, v.second, defcost, arity_);
            }
}

// Each value's balance is the difference between its counts in the two groups, times the base
// cost. Half the sum of the absolute balances is the cost, as one mismatch shows up at two values.
// With base cost 5 and groups 1, 1, 2 and 2, 3, the balances are 10, 0 and -5, so the result is 15
// / 2 = 7: one crossing at 5 and one surplus unit at 2.
Cost SameConstraint::evalOriginal(const std::wstring& tuple)
{
    map<int, Cost> balance;
    for (int p : firstGroup)
        balance[static_cast<int>(tuple[p]) - 48] += defcost;
    for (int p : secondGroup)
        balance[static_cast<int>(tuple[p]) - 48] -= defcost;
    Cost total = 0;
    for (const auto& vb : balance)
        total += vb.second < 0 ? -vb.second : vb.second;
    return total / 2;
}

void SameConstraint::print(ostream& os)
{
    os << "ssame(";
    printScope(os, scope, arity_);
    os << ")[" << defcost << "," << firstGroup.size() << "," << secondGroup.size();
    for (int p : firstGroup)
        os << "," << scope[p]->wcspIndex;
    for (int p : secondGroup)
        os << "," << scope[p]->wcspIndex;
    os << "]";
}

// The groups name their variables as the scope line does.
bool SameConstraint::dumpRecord(ostream& os, const vector<int>& index)
{
    os << "ssame" << endl << defcost << " " << firstGroup.size() << " " << secondGroup.size() << endl;
    for (int p : firstGroup)
        os << " " << index[p];
    for (int p : secondGroup)
        os << " " << index[p];
    return true;
}

// ---------------------------------------------------------------------------
// Soft regular on a layered graph

namespace {
// Tag for the deletion edges, which read no value. Edges that read a value carry the value itself
// as tag, and lookups select by it.
const int DELETION_TAG = static_cast<int>(0xF0000001);
}

// The distance arrays are plain memory while positionStamp is trailed. A stamp that differs from
// its copy in stampSeen tells distancesAround that the edges of that position changed, or that a
// change was undone, since the distances were computed.
RegularFlowConstraint::RegularFlowConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in)
    : FlowBasedGlobalConstraint(wcsp, scope_in, arity_in)
    , substitutionCost(0)
    , deletionCost(0)
    , insertionCost(0)
    , epsilonSymbol(-1)
    , domainValues(arity_in)
    , previousDomain(arity_in)
    , currentDomain(arity_in)
    , valueEdges(arity_in)
    , positionStamp(arity_in, StoreCost(0, &wcsp->getStore()->costTrail))
    , stampSeen(arity_in, 0)
    , lastStamp(0)
    , sourceSwept(0)
    , sinkSwept(arity_in)
{
    for (int i = 0; i < arity_in; i++)
        valueEdges[i].resize(scope_in[i]->getDomainInitSize());
    semanticsTable["var"] = 0;
    semanticsTable["edit"] = 1;
}

void RegularFlowConstraint::read(std::istream& file)
{
    GlobalRecordReader in(file);
    readSemanticsAndBaseCost(in);
    int states = in.count("number of states");
    if (states < 1)
        in.fail("number of states below 1");
    // A vertex of the flow network, with its edges, lists and distances,
    // weighs about as much as 64 cells of a cost table.
    GlobalRecordReader::requireWithinBudget(64.0L * states * (arity_ + 1), "automaton");
    dfa.setNumStates(states);
    // Reads a state number and refuses one outside the automaton, because it is used as an index
    // into the transition table.
    auto state = [&](const char* what) {
        int q = in.count(what);
        if (q >= states)
            in.fail(string(what) + " " + std::to_string(q) + " outside 0 .. " + std::to_string(states - 1));
        return q;
    };
    int n = in.count("number of initial states");
    for (int k = 0; k < n; k++)
        dfa.addInitialState(state("initial state"));
    n = in.count("number of accepting states");
    for (int k = 0; k < n; k++)
        dfa.addFinalState(state("accepting state"));
    n = in.count("number of transitions");
    for (int k = 0; k < n; k++) {
        // Separate statements fix the reading order as source, symbol, target. As arguments of one
        // call they could be evaluated in another order.
        int from = state("transition state");
        int symbol = in.intValue("transition symbol");
        int to = state("transition state");
        dfa.symbols.insert(symbol);
        dfa.transition[from].emplace_back(symbol, to);
    }
}

void RegularFlowConstraint::currentValues(int i, set<int>& values) const
{
    values.clear();
    for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
        values.insert(*it);
}

// Under var, deletions and insertions cost zero, and the rest of the class takes zero as switched
// off, since it tests for a cost above 0. Under edit, the three operations cost the base cost.
void RegularFlowConstraint::organizeConfig()
{
    substitutionCost = defcost;
    deletionCost = insertionCost = (mode == 1) ? defcost : MIN_COST;
    buildWeightedDFATable();
}

// Fills weightedTable[state][value][target] with the cost of reading a value on the way to a
// target. evalOriginal searches this table, while the network derives the same costs in
// buildGraphBasic, so a change to one must be made in the other.
void RegularFlowConstraint::buildWeightedDFATable()
{
    set<int> values;
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            values.insert(*it);
    // The smallest symbol less one is taken for deletions, so symbols 0 and 1 give -1. The
    // subtraction is made only when it cannot underflow.
    if (dfa.symbols.empty())
        epsilonSymbol = -1;
    else if (*dfa.symbols.begin() > std::numeric_limits<int>::min())
        epsilonSymbol = *dfa.symbols.begin() - 1;
    else {
        // No int lies below the smallest symbol: deletions take the first
        // int that is no symbol.
        epsilonSymbol = std::numeric_limits<int>::min();
        // The symbols come in increasing order, so the first gap ends the loop. If the two
        // smallest ints are symbols, the third is taken.
        for (int s : dfa.symbols) {
            if (s != epsilonSymbol)
                break;
            epsilonSymbol++;
        }
    }
    weightedTable.assign(dfa.nstates, {});
    for (int q = 0; q < dfa.nstates; q++)
        for (const pair<int, int>& st : dfa.transition[q]) {
            for (int d : values) {
                map<int, Cost>& entry = weightedTable[q][d];
                // A substitution does not overwrite an existing entry, so a free reading found
                // through another transition survives. With transitions on 1 and on 2 to the same
                // target, values 1 and 2 are free there and value 3 pays the substitution cost.
                if (!entry.count(st.second))
                    entry[st.second] = substitutionCost;
            }
            weightedTable[q][st.first][st.second] = 0;
        }
    if (deletionCost > 0)
        for (int q = 0; q < dfa.nstates; q++) {
            // A deletion follows a transition without reading a value. An insertion reads a value
            // and stays in the same state, and it replaces the entry only when it is cheaper than
            // what is there.
            for (const pair<int, int>& st : dfa.transition[q])
                weightedTable[q][epsilonSymbol][st.second] = deletionCost;
            for (int d : values) {
                map<int, Cost>& entry = weightedTable[q][d];
                if (!entry.count(q) || entry[q] > insertionCost)
                    entry[q] = insertionCost;
            }
        }
}

void RegularFlowConstraint::buildGraph(Graph& g)
{
    for (int i = 0; i < arity_; i++) {
        currentValues(i, domainValues[i]);
        // This copy is what checkRemoved compares the domains with to find the values that have
        // gone.
        previousDomain[i] = domainValues[i];
    }
    buildGraphBasic(g, true);
}

// Lays out one layer of states before each position and one after the last. A path from source to
// sink is then a run of the automaton over the scope, and its length is the cost of that run.
void RegularFlowConstraint::buildGraphBasic(Graph& g, bool recordEdges)
{
    for (int q : dfa.initialStates)
        g.addEdge(0, vertex(0, q), 0, 1);
    // The lists describe the edges of the previous network. Without clearing, a rebuild would
    // append a second copy of each pair.
    if (recordEdges)
        for (auto& position : valueEdges)
            for (auto& edges : position)
                edges.clear();
    // The symbols leading from each state to each target, targets in
    // increasing order: the edges go in state by state, target by target.
    vector<map<int, set<int>>> symbolsTo(dfa.nstates);
    // Transitions with different symbols but the same end states are merged, so a value gets one
    // edge between two states, free if one of the symbols matches. findProjection counts on this
    // when it uses the first weight found.
    for (int k = 0; k < dfa.nstates; k++)
        for (const pair<int, int>& st : dfa.transition[k])
            symbolsTo[k][st.second].insert(st.first);
    for (int j = 0; j < arity_; j++)
        for (int k = 0; k < dfa.nstates; k++)
            for (const auto& target : symbolsTo[k]) {
                int l = target.first;
                const set<int>& symbols = target.second;
                for (int v : domainValues[j]) {
                    Cost weight = -deltaCost[j][v] + (symbols.count(v) ? MIN_COST : substitutionCost);
                    g.addEdge(vertex(j, k), vertex(j + 1, l), weight, 1, v);
                    if (recordEdges)
                        valueEdges[j][v].emplace_back(vertex(j, k), vertex(j + 1, l));
                }
                if (deletionCost > 0)
                    g.addEdge(vertex(j, k), vertex(j, l), deletionCost, 1, DELETION_TAG);
            }
    if (insertionCost > 0)
        for (int b = 0; b < arity_; b++)
            for (int l = 0; l < dfa.nstates; l++) {
                // A transition from the state to itself has already laid edges here. They cost
                // nothing or the substitution cost, which equals the insertion cost under edit, so
                // an insertion edge would add nothing cheaper.
                if (g.edgeExist(vertex(b, l), vertex(b + 1, l)))
                    continue;
                for (int v : domainValues[b]) {
                    g.addEdge(vertex(b, l), vertex(b + 1, l), insertionCost - deltaCost[b][v], 1, v);
                    if (recordEdges)
                        valueEdges[b][v].emplace_back(vertex(b, l), vertex(b + 1, l));
                }
            }
    for (int q : dfa.acceptingStates)
        g.addEdge(vertex(arity_, q), sinkVertex(), 0, 1);
}

// Forgets the distances and starts again from what is known without a search. Edges at the source
// and the sink weigh 0, so initial and accepting states begin at distance 0. The last layer has no
// deletion edges, which makes its distances to the sink final at once.
void RegularFlowConstraint::resetDistances(Graph& g)
{
    int n = g.size();
    fromSource.assign(n, Graph::UNREACHED);
    toSink.assign(n, Graph::UNREACHED);
    fromSource[0] = 0;
    for (int q : dfa.initialStates)
        fromSource[vertex(0, q)] = 0;
    toSink[sinkVertex()] = 0;
    for (int q : dfa.acceptingStates)
        toSink[vertex(arity_, q)] = 0;
    // Layers below sourceSwept have been swept from the source, and layers from sinkSwept upwards
    // are final towards the sink. Both counters are kept by the sweeps that follow.
    sourceSwept = 0;
    sinkSwept = arity_;
    for (int j = 0; j < arity_; j++)
        stampSeen[j] = positionStamp[j];
}

// Relaxes the edges leaving the layer until nothing changes, which settles
// the deletion edges inside it.
void RegularFlowConstraint::sweepFromSource(Graph& g, int j)
{
    // One pass is not enough, because a deletion edge may lead to a state of the same layer that
    // was visited earlier. Deletion edges have positive weight, so going round in a layer does not
    // shorten a path and the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = 0; k < dfa.nstates; k++) {
            int u = vertex(j, k);
            if (fromSource[u] == Graph::UNREACHED)
                continue;
            g.forEachUsableEdge(u, [&](int x, Cost w) {
                Cost d = Graph::pathSum(fromSource[u], w);
                if (d < fromSource[x]) {
                    fromSource[x] = d;
                    changed = true;
                }
            });
        }
    }
}

// The mirror image: a vertex takes its distance from the ends of its outgoing edges, so the layer
// after it must be final first. Layers are therefore swept from the last to the first.
void RegularFlowConstraint::sweepToSink(Graph& g, int j)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = 0; k < dfa.nstates; k++) {
            int u = vertex(j, k);
            g.forEachUsableEdge(u, [&](int x, Cost w) {
                if (toSink[x] == Graph::UNREACHED)
                    return;
                Cost d = Graph::pathSum(toSink[x], w);
                if (d < toSink[u]) {
                    toSink[u] = d;
                    changed = true;
                }
            });
        }
    }
}

void RegularFlowConstraint::computeShortestPath(Graph& g)
{
    resetDistances(g);
    for (; sourceSwept <= arity_; sourceSwept++)
        sweepFromSource(g, sourceSwept);
    while (sinkSwept > 0)
        sweepToSink(g, --sinkSwept);
}

// Leaves fromSource final on the layer before the position and toSink on
// the layer after it.
void RegularFlowConstraint::distancesAround(Graph& g, int i)
{
    if (static_cast<int>(fromSource.size()) != g.size())
        resetDistances(g);
    // Finds the first and last changed positions. The stamps are copied as they are seen, so the
    // same change is not handled twice.
    int low = arity_, high = -1;
    for (int j = 0; j < arity_; j++)
        if (positionStamp[j] != stampSeen[j]) {
            low = std::min(low, j);
            high = std::max(high, j);
            stampSeen[j] = positionStamp[j];
        }
    // The edges of position j leave layer j: the layers after it lose
    // their distances from the source, layer j and the earlier ones their
    // distances to the sink. Layer j keeps its own distances from the
    // source, which sweeping it again leaves as they are.
    if (high >= 0 && sourceSwept > low) {
        for (int v = vertex(low + 1, 0); v < g.size(); v++)
            fromSource[v] = Graph::UNREACHED;
        sourceSwept = low;
    }
    if (high >= 0 && sinkSwept <= high) {
        for (int v = vertex(0, 0); v < vertex(high + 1, 0); v++)
            toSink[v] = Graph::UNREACHED;
        sinkSwept = high + 1;
    }
    for (; sourceSwept <= i; sourceSwept++)
        sweepFromSource(g, sourceSwept);
    while (sinkSwept > i + 1)
        sweepToSink(g, --sinkSwept);
}

// Sends no flow and hands minCost back as it is. This constraint reads its costs from the shortest
// distances instead.
Cost RegularFlowConstraint::constructFlow(Graph& g)
{
    computeShortestPath(g);
    return minCost;
}

// The cost of a value is the shortest source-to-sink path over an edge that reads it: distance to
// the edge, its weight, and distance from its end. A source distance of 2, a weight of 1 and a
// sink distance of 3 give 6. No flow is in the network, so no rerouting is involved.
void RegularFlowConstraint::findProjection(Graph& g, StoreCost&, int i, map<int, Cost>& projection)
{
    distancesAround(g, i);
    projection.clear();
    for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it) {
        Cost best = Graph::UNREACHED;
        for (const pair<int, int>& ab : valueEdges[i][*it]) {
            vector<Cost> weights = g.getWeight(ab.first, ab.second, *it);
            if (weights.size() > 1)
                cout << "multiple edges?" << endl;
            if (weights.empty() || fromSource[ab.first] == Graph::UNREACHED || toSink[ab.second] == Graph::UNREACHED)
                continue;
            best = std::min(best, Graph::pathSum(Graph::pathSum(weights[0], fromSource[ab.first]), toSink[ab.second]));
        }
        // A value that lies on no accepting path gets the problem's upper bound, in place of the
        // larger internal marker for unreached vertices.
        projection[*it] = (best < Graph::UNREACHED) ? best : wcsp->getUb();
    }
}

// Compares domains with the copy from the last call instead of asking the network, and drops the
// recorded edges of the vanished values. No flow has to be rerouted, but the position must be
// touched so that the distances across it are computed again.
void RegularFlowConstraint::checkRemoved(Graph& g, StoreCost&, vector<int>& changed)
{
    for (int i = 0; i < arity_; i++) {
        currentValues(i, currentDomain[i]);
        bool removed = false;
        for (int v : previousDomain[i]) {
            if (currentDomain[i].count(v))
                continue;
            removed = true;
            for (const pair<int, int>& ab : valueEdges[i][v])
                g.removeEdge(ab.first, ab.second, v);
        }
        if (removed) {
            changed.push_back(i);
            touch(i);
        }
        previousDomain[i] = currentDomain[i];
    }
}

// Shifts the recorded edges of a value by the same amount, so a path through that value changes by
// exactly the moved cost. Values missing from the map move by zero. The position is touched at
// most once, and not at all when nothing moves, which keeps the distances.
void RegularFlowConstraint::augmentStructure(Graph& g, StoreCost&, int i, map<int, Cost>& costs)
{
    for (const pair<const int, Cost>& vc : costs)
        if (vc.second != MIN_COST) {
            touch(i);
            break;
        }
    for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it) {
        map<int, Cost>::iterator c = costs.find(*it);
        Cost moved = (c == costs.end()) ? MIN_COST : c->second;
        for (const pair<int, int>& ab : valueEdges[i][*it])
            g.increaseCost(ab.first, ab.second, -moved, *it);
    }
}

// Searches for the cheapest run over the tuple, with a state and the number of values read as
// node. If the only transition reads 1 and the tuple is the single value 2, the run must
// substitute and the result is the substitution cost.
Cost RegularFlowConstraint::evalOriginal(const std::wstring& tuple)
{
    // Values fixed while reading assign the scope before any propagation.
    if (!organized) {
        organizeConfig();
        organized = 1;
    }
    typedef std::tuple<Cost, int, int> Entry; // cost, position, state
    std::priority_queue<Entry, vector<Entry>, std::greater<Entry>> heap;
    for (int q : dfa.initialStates)
        heap.emplace(MIN_COST, 0, q);
    // With no negative step, the first time a (position, state) leaves the
    // heap is its cheapest: the later ones cannot lead to a cheaper word.
    bool settles = substitutionCost >= MIN_COST && deletionCost >= MIN_COST && insertionCost >= MIN_COST;
    // One flag for each position and state, including the position after the last value. With 4
    // states, position 2 and state 1 use entry 2 * 4 + 1 = 9. The vector stays empty when a
    // negative cost rules the shortcut out.
    vector<char> settled(settles ? static_cast<size_t>(arity_ + 1) * dfa.nstates : 0, 0);
    while (!heap.empty()) {
        Cost c;
        int p, q;
        std::tie(c, p, q) = heap.top();
        heap.pop();
        if (settles) {
            char& done = settled[static_cast<size_t>(p) * dfa.nstates + q];
            if (done)
                continue;
            done = 1;
        }
        // The heap yields the cheapest entry first, so with no negative costs the first accepting
        // state reached after the last value gives the optimum.
        if (p == arity_) {
            if (std::find(dfa.acceptingStates.begin(), dfa.acceptingStates.end(), q) != dfa.acceptingStates.end())
                return c;
            continue;
        }
        const map<int, map<int, Cost>>& row = weightedTable[q];
        map<int, map<int, Cost>>::const_iterator read = row.find(static_cast<int>(tuple[p]) - 48);
        if (read != row.end())
            for (const pair<const int, Cost>& tw : read->second)
                heap.emplace(c + tw.second, p + 1, tw.first);
        // A deletion changes the state but not the position, so the same value is still to be read
        // afterwards.
        if (deletionCost > 0) {
            map<int, map<int, Cost>>::const_iterator skip = row.find(epsilonSymbol);
            if (skip != row.end())
                for (const pair<const int, Cost>& tw : skip->second)
                    heap.emplace(c + tw.second, p, tw.first);
        }
    }
    // The heap ran empty without reaching an accepting state: no run of the automaton fits the
    // tuple.
    return wcsp->getUb();
}

void RegularFlowConstraint::print(ostream& os)
{
    os << "sregular(";
    printScope(os, scope, arity_);
    os << ")[" << substitutionCost << "," << deletionCost << "," << insertionCost << "]";
}

bool RegularFlowConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    os << "sregular" << endl << (mode ? "edit" : "var") << " " << defcost << endl << dfa.nstates << endl;
    os << dfa.initialStates.size();
    for (int q : dfa.initialStates)
        os << " " << q;
    os << endl << dfa.acceptingStates.size();
    for (int q : dfa.acceptingStates)
        os << " " << q;
    // The number of transitions comes before the list, as read needs it, so the lists are counted
    // in a first pass.
    size_t transitions = 0;
    for (const auto& out : dfa.transition)
        transitions += out.size();
    os << endl << transitions;
    for (int q = 0; q < dfa.nstates; q++)
        for (const pair<int, int>& st : dfa.transition[q])
            os << endl << q << " " << st.first << " " << st.second;
    return true;
}
