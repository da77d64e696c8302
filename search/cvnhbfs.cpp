// Hybrid best-first search over the whole problem: dives of bounded length,
// the unexplored branches kept as open nodes ordered by lower bound, each
// node a range of recorded decisions replayed from the root. Without it
// (Corvane::hbfs 0) a call is one depth-first branch and bound run.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "core/cvnstop.h"
#include "core/cvnvariable.h"
#include "core/cvnwcsp.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnclusters.h"
#include "search/cvnsolver.h"

using std::cout;
using std::endl;

static const int64_t NO_LIMIT = std::numeric_limits<int64_t>::max();

Solver::CPStore::CPStore(Store* s)
    : start(0)
    , stop(0)
    , index(0, &s->costTrail)
{
}

void Solver::CPStore::addChoicePoint(ChoicePointOp op, int varIndex, Value value, bool reverse)
{
    if (Corvane::verbose > 0)
        cout << "add choice point " << CPOperation[op] << (reverse ? "*" : "") << " (" << varIndex << ", " << value
             << ") at position " << index << endl;
    ChoicePoint entry { op, varIndex, value, reverse };
    size_t at = (size_t)(int64_t)index;
    if (at < store.size())
        store[at] = entry;
    else
        store.push_back(entry);
    index = index + 1;
}

// "[C<id>] " while a tree decomposition is searched, else nothing.
std::string Solver::clusterPrefix()
{
    TreeDecomposition* td = wcsp->getTreeDec();
    if (!td)
        return std::string();
    return "[C" + std::to_string(td->getCurrentCluster()) + "] ";
}

Solver::CPStore* Solver::currentCPStore()
{
    TreeDecomposition* td = wcsp->getTreeDec();
    if (td && td->isValidClusterId(td->getCurrentCluster()))
        return td->getCluster(td->getCurrentCluster())->getCPStore();
    return cp;
}

void Solver::addChoicePoint(ChoicePointOp op, int varIndex, Value value, bool reverse)
{
    // A decision taken before the search made its store (singleton
    // consistency, or a discrepancy search first) has nothing to record.
    CPStore* store_ = currentCPStore();
    if (!store_)
        return;
    if (Corvane::verbose > 0)
        cout << clusterPrefix();
    store_->addChoicePoint(op, varIndex, value, reverse);
}

void Solver::addOpenNode(CPStore& cp, OpenList& open, Cost lb, Cost delta)
{
    if (Corvane::verbose > 0)
        cout << clusterPrefix() << "add open node " << lb << " + " << delta << " (" << cp.start << ", " << cp.index << ")" << endl;
    open.push(OpenNode { std::max(MIN_COST, lb + delta), cp.start, cp.index });
    cp.stop = std::max(cp.stop, (int64_t)cp.index);
}

// What an entry of a replayed range stands for: a reversed entry that is
// not the last one was overwritten by the second decision of its choice
// point, while the node lies below the first.
static Solver::ChoicePoint meaning(const Solver::ChoicePoint& entry, bool last)
{
    if (!entry.reverse || last)
        return Solver::ChoicePoint { entry.op, entry.varIndex, entry.value, false };
    switch (entry.op) {
    case Solver::REMOVE:
        return Solver::ChoicePoint { Solver::ASSIGN, entry.varIndex, entry.value, false };
    case Solver::ASSIGN:
        return Solver::ChoicePoint { Solver::REMOVE, entry.varIndex, entry.value, false };
    case Solver::INCREASE:
        return Solver::ChoicePoint { Solver::DECREASE, entry.varIndex, entry.value - 1, false };
    case Solver::DECREASE:
        return Solver::ChoicePoint { Solver::INCREASE, entry.varIndex, entry.value + 1, false };
    default:
        return entry;
    }
}

void Solver::restore(CPStore& cp, OpenNode node)
{
    if (Corvane::verbose > 0) {
        TreeDecomposition* td = wcsp->getTreeDec();
        Cost d = (td && td->isValidClusterId(td->getCurrentCluster()))
            ? td->getCluster(td->getCurrentCluster())->getCurrentDelta()
            : MIN_COST;
        cout << clusterPrefix() << "restore open node " << std::max(MIN_COST, node.lb - d) << " (" << node.first << ", "
             << node.last << ")" << endl;
    }
    replayedNodes += node.last - node.first;
    // The assignments go in at once without propagation; one propagation at
    // the end covers the whole path. An interval variable is assigned as a
    // decision assigns it: assigned without its cost functions being told,
    // it would keep their penalties on its bounds, out of the lower bound.
    // A cluster's node may be replayed from a state where propagation has
    // since eliminated one of its decision variables: the remaining problem
    // already covers every value of that variable, so its decisions are
    // skipped (the node widens, never losing a solution).
    WCSP* problem = static_cast<WCSP*>(wcsp);
    auto eliminated = [&](int var) { return wcsp->assigned(var) && problem->eliminatedInSearch(var); };
    replayVars.clear();
    replayValues.clear();
    for (int64_t i = node.first; i < node.last; i++) {
        ChoicePoint meant = meaning(cp.store[i], i == node.last - 1);
        if (meant.op == ASSIGN && wcsp->enumerated(meant.varIndex) && !eliminated(meant.varIndex)) {
            replayVars.push_back(meant.varIndex);
            replayValues.push_back(meant.value);
        }
    }
    wcsp->enforceUb();
    wcsp->assignLS(replayVars.data(), replayValues.data(), (unsigned int)replayVars.size(), false);
    for (int64_t i = node.first; i < node.last; i++) {
        const ChoicePoint& entry = cp.store[i];
        if (Corvane::verbose > 0) {
            cout << "retrieve choice point " << CPOperation[entry.op] << (entry.reverse ? "*" : "") << " ("
                 << wcsp->getName(entry.varIndex) << ", " << entry.value << ") at position " << i << endl;
            cout << *static_cast<WCSP*>(wcsp)->getVar(entry.varIndex) << endl;
        }
        nbNodes++;
        ChoicePoint meant = meaning(entry, i == node.last - 1);
        if (eliminated(meant.varIndex))
            continue;
        switch (meant.op) {
        case ASSIGN:
            if (!wcsp->enumerated(meant.varIndex))
                wcsp->assign(meant.varIndex, meant.value);
            break;
        case REMOVE:
            wcsp->remove(meant.varIndex, meant.value);
            break;
        case INCREASE:
            wcsp->increase(meant.varIndex, meant.value);
            break;
        case DECREASE:
            wcsp->decrease(meant.varIndex, meant.value);
            break;
        default:
            stop("unknown choice point for hybrid best first search!!!");
        }
        addChoicePoint(meant.op, meant.varIndex, meant.value, false);
    }
    wcsp->propagate();
}

std::pair<Cost, Cost> Solver::hybridSolve(Cluster* cluster, Cost clb, Cost cub)
{
    if (Corvane::verbose > 0 && cluster)
        cout << "hybridSolve C" << cluster->getId() << " " << clb << " " << cub << endl;
    // A cluster has its store only when best-first search was on at rooting.
    if (cluster && (Corvane::hbfs == 0 || !cluster->getCPStore())) {
        cluster->setHbfsGlobalLimit(NO_LIMIT);
        cluster->setHbfsLimit(NO_LIMIT);
        std::pair<Cost, Cost> res = recursiveSolve(cluster, clb, cub);
        return std::make_pair(std::max(res.first, clb), std::min(res.second, cub));
    }
    if (Corvane::hbfs == 0) {
        hbfsLimit = NO_LIMIT;
        recursiveSolveOrFail(MIN_COST);
        Cost ub = wcsp->getUb();
        return std::make_pair(ub, ub);
    }
    CPStore* store_;
    OpenList* list;
    Cost delta = MIN_COST;
    // Statistics count the clusters that have something to search.
    const bool counted = !cluster || cluster->getNbVars() > 0;
    if (!cluster) {
        // The store is emptied in place rather than made anew: a level
        // opened by the caller may still hold the old position of its index.
        if (!cp)
            cp = new CPStore(store);
        cp->store.clear();
        cp->stop = 0;
        if (!open)
            open = new OpenList();
        store_ = cp;
        list = open;
        *list = OpenList();
    } else {
        store_ = cluster->getCPStore();
        if (!cluster->getParent()) {
            if (!cluster->getOpen())
                cluster->getOpen() = new OpenList();
            cluster->setUb(cub);
        } else {
            delta = cluster->getCurrentDelta();
            if (!cluster->getOpen()) {
                cluster->getSep()->set(clb, MAX_COST, &cluster->getOpen());
                cluster->setUb(MAX_COST);
            }
        }
        list = cluster->getOpen();
    }
    store_->start = store_->stop;
    store_->index = store_->stop;
    Cost u = std::max(MIN_COST, cub + delta);
    bool reuse = cluster && !list->empty() && clb < std::max(MIN_COST, list->closedLb - delta)
        && cub <= std::max(MIN_COST, list->closedUb - delta);
    if (reuse) {
        // The search left open under this separator assignment goes on.
        if (counted)
            hybridContinues++;
    } else {
        if (counted && list->empty())
            hybridStarts++;
        *list = OpenList(u, u);
        addOpenNode(*store_, *list, clb, delta);
    }
    if (counted)
        hybridCalls++;
    if (cluster)
        cluster->setHbfsGlobalLimit((Corvane::hbfsGlobalLimit > 0) ? nbBacktracks + Corvane::hbfsGlobalLimit : NO_LIMIT);
    list->closedUb = std::min(list->closedUb, u);
    list->closedLb = std::min(list->closedLb, u);
    Cost lb = std::max(list->getLb(delta), clb);
    Cost ub = cub;
    if (Corvane::verbose > 0 && cluster)
        cout << "hybridSolve-2 C" << cluster->getId() << " " << lb << " " << cub << " " << delta << " " << list->size()
             << " " << (list->empty() ? MAX_COST : std::max(MIN_COST, list->top().lb - delta)) << " "
             << std::max(MIN_COST, list->closedLb - delta) << " " << std::max(MIN_COST, list->closedUb - delta) << endl;
    while (lb < ub && !list->empty() && std::max(MIN_COST, list->top().lb) < list->closedLb) {
        pollInterruption();
        if (cluster) {
            if (ub != cub || lb != clb || nbBacktracks > cluster->getHbfsGlobalLimit())
                break;
            cluster->setHbfsLimit((Corvane::hbfs > 0) ? cluster->getNbBacktracks() + Corvane::hbfs : NO_LIMIT);
            wcsp->setUb(ub);
        } else
            hbfsLimit = (Corvane::hbfs > 0) ? nbBacktracks + Corvane::hbfs : NO_LIMIT;
        int depth = store->getDepth();
        store->store();
        OpenNode node = list->pop();
        if (Corvane::verbose > 2)
            cout << clusterPrefix() << "[ " << std::max(MIN_COST, node.lb - delta) << ", " << ub << "] ( "
                 << list->size() << "+1 still open)" << endl;
        try {
            restore(*store_, node);
            Cost from = std::max({ std::max(MIN_COST, node.lb - delta), lb, wcsp->getLb() });
            if (cluster) {
                std::pair<Cost, Cost> res = recursiveSolve(cluster, from, ub);
                list->closedUb = std::min(list->closedUb, std::max(MIN_COST, res.second + delta));
                list->closedLb = std::min({ list->closedLb, std::max(MIN_COST, res.second + delta), std::max(MIN_COST, res.first + delta) });
                ub = std::min(ub, res.second);
            } else if (!recursiveSolve(from))
                wcsp->whenContradiction();
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
        }
        if (!cluster) {
            ub = wcsp->getUb();
            list->closedUb = std::min(list->closedUb, std::max(MIN_COST, ub));
            list->closedLb = std::min(list->closedLb, std::max(MIN_COST, ub));
        }
        store->restore(depth);
        store_->start = store_->stop;
        store_->index = store_->stop;
        if ((uint64_t)store_->store.size() >= (uint64_t)Corvane::hbfsCPLimit
            || (uint64_t)list->size() >= (uint64_t)Corvane::hbfsOpenNodeLimit) {
            // The remaining open nodes are still explored, each to its end.
            Corvane::hbfs = 0;
            Corvane::hbfsGlobalLimit = 0;
            if (cluster) {
                cluster->setHbfsGlobalLimit(NO_LIMIT);
                cluster->setHbfsLimit(NO_LIMIT);
            } else
                hbfsLimit = NO_LIMIT;
        }
        lb = std::max(lb, list->getLb(delta));
        showGap(lb, ub);
        adaptDiveLength();
    }
    return std::make_pair(lb, ub);
}

// Longer dives when replays take too large a share of the nodes, shorter
// ones when they take little.
void Solver::adaptDiveLength()
{
    if (Corvane::hbfs == 0 || replayedNodes <= 0)
        return;
    if (Corvane::hbfsBeta > 0 && replayedNodes > nbNodes / Corvane::hbfsBeta
        && Corvane::hbfs <= Corvane::hbfsGlobalLimit)
        Corvane::hbfs *= 2;
    else if (Corvane::hbfsAlpha > 0 && replayedNodes < nbNodes / Corvane::hbfsAlpha && Corvane::hbfs > 1)
        Corvane::hbfs /= 2;
    if (Corvane::debug > 1)
        cout << "HBFS backtrack limit: " << Corvane::hbfs << endl;
}

Solver::OpenList::OpenList()
    : closedLb(MAX_COST)
    , closedUb(MAX_COST)
{
}

Solver::OpenList::OpenList(Cost lb, Cost ub)
    : closedLb(lb)
    , closedUb(ub)
{
}

Cost Solver::OpenList::getLb(Cost delta) const
{
    Cost top = heap.empty() ? MAX_COST : std::max(MIN_COST, heap.front().lb - delta);
    Cost closed = closedLb - delta;
    return (closed <= MIN_COST) ? MIN_COST : std::min(top, closed);
}

bool Solver::OpenList::below(const OpenNode& a, const OpenNode& b)
{
    if (a.lb != b.lb)
        return a.lb > b.lb;
    int64_t countA = a.last - a.first, countB = b.last - b.first;
    if (countA != countB)
        return countA < countB;
    return a.last >= b.last;
}

// The order is not a strict weak ordering (a node is below an equal one),
// so the heap is kept by hand: a node rises while its parent is below it,
// and sinks while it is below its better child.
void Solver::OpenList::push(const OpenNode& node)
{
    size_t i = heap.size();
    heap.push_back(node);
    largest = std::max(largest, heap.size());
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (!below(heap[parent], heap[i]))
            break;
        std::swap(heap[parent], heap[i]);
        i = parent;
    }
}

Solver::OpenNode Solver::OpenList::pop()
{
    OpenNode best = heap.front();
    heap.front() = heap.back();
    heap.pop_back();
    size_t n = heap.size(), i = 0;
    while (true) {
        size_t child = 2 * i + 1;
        if (child >= n)
            break;
        if (child + 1 < n && below(heap[child], heap[child + 1]))
            child++;
        if (!below(heap[i], heap[child]))
            break;
        std::swap(heap[i], heap[child]);
        i = child;
    }
    return best;
}
