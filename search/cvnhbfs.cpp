// Hybrid best-first search. Without it (Corvane::hbfs 0) a call is one
// depth-first branch and bound run over the whole problem.
#include <algorithm>
#include <limits>

#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"

std::pair<Cost, Cost> Solver::hybridSolve(Cluster* cluster, Cost clb, Cost cub)
{
    if (Corvane::hbfs != 0 || cluster)
        unavailable("hybrid best-first search");
    hbfsLimit = std::numeric_limits<int64_t>::max();
    recursiveSolve(MIN_COST);
    Cost ub = wcsp->getUb();
    return std::make_pair(ub, ub);
}

void Solver::addChoicePoint(ChoicePointOp, int, Value, bool)
{
    unavailable("hybrid best-first search");
}

void Solver::addOpenNode(CPStore&, OpenList&, Cost, Cost)
{
    unavailable("hybrid best-first search");
}

// The open list is a binary heap whose top, the node to explore next, is
// its front.
Cost Solver::OpenList::getLb(Cost delta) const
{
    Cost top = heap.empty() ? MAX_COST : std::max(MIN_COST, heap.front().lb - delta);
    Cost closed = closedLb - delta;
    return (closed <= MIN_COST) ? MIN_COST : std::min(top, closed);
}
