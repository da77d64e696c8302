// Search on a tree decomposition: BTD, where each cluster's subtree is
// solved under the assignment of its separator and the result recorded
// there for later visits, and Russian doll search, which first solves
// every subtree alone, bottom-up, for lower bounds.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "core/cvnstop.h"
#include "core/cvnenumvar.h"
#include "core/cvnresultfile.h"
#include "core/cvnstack.h"
#include "core/cvnwcsp.h"
#include "search/cvnclusters.h"
#include "search/cvnsolver.h"

using std::cerr;
using std::cout;
using std::endl;

// The lower bound Russian doll search proved for the subtree of c, net of
// what its separator has moved since, together with its active children's.
static Cost rdsBound(Cluster* c)
{
    // A negative difference is floored at MIN_COST, since the delta can exceed the recorded bound.
    // With getLbRDS 7, a delta of 3 and getLbRecRDS 5, the result is 5, the larger of 5 and 4.
    return std::max({ MIN_COST, c->getLbRecRDS(), c->getLbRDS() - c->getCurrentDelta() });
}

// Chooses the search from btdMode and allSolutions, and starts at the root or at the cluster
// btdSubTree selects. Modes 2 and 3 repeat russianDollSearch and are tested first, so they win
// over allSolutions. Below that, sharpBTD counts solutions, or hybridSolve is repeated until its
// two bounds meet.
void Solver::treeDecompositionSearch()
{
    TreeDecomposition* td = wcsp->getTreeDec();
    Cluster* start = td->getRoot();
    if (!start) {
        // Without variables there is nothing to decompose.
        gapDepth = store->getDepth();
        hybridSolve(nullptr, wcsp->getLb(), wcsp->getUb());
        return;
    }
    if (Corvane::btdSubTree >= 0) {
        if (!td->isValidClusterId(Corvane::btdSubTree)) {
            stop(stopText("Error: no cluster ", Corvane::btdSubTree, " in the tree decomposition (clusters 0 to ", td->numberOfClusters() - 1, ")."));
        }
        start = td->getCluster(Corvane::btdSubTree);
    }
    td->setCurrentCluster(start->getId());
    if (start == td->getRoot())
        start->setLb(wcsp->getLb());
    if (Corvane::btdMode < 0 || Corvane::btdMode > 3) {
        stop(stopText("Unknown search method B", Corvane::btdMode));
    }
    if (Corvane::btdMode >= 2) {
        Cost ub = wcsp->getUb();
        std::pair<Cost, Cost> res;
        // A pass may come back with a gap between its bounds. The next one then starts from the
        // better upper bound, until the lower bound reaches it.
        do {
            res = russianDollSearch(start, ub);
            ub = res.second;
        } while (res.first < res.second);
        // The upper bound is taken from the bound proved for the start cluster, net of the costs
        // its separator has moved, and not from the loop's own ub.
        wcsp->setUb(std::max(MIN_COST, start->getLbRDS() - start->getCurrentDelta()));
    } else if (Corvane::allSolutions) {
        // With no connected constraint every combination of values is a solution, so the count
        // starts at 1 and cartProd multiplies in the domain sizes.
        if (wcsp->numberOfConnectedConstraints() == 0) {
            solutionCount = BigInteger(1.0);
            wcsp->cartProd(solutionCount);
        } else
            solutionCount = sharpBTD(start);
        // The estimate combines the root's children, so it is made only under an empty root. The
        // count must be positive because approximate raises results below 1 to 1, which would turn
        // a proved zero into one solution.
        if (Corvane::approximateCountingBTD && solutionCount > BigInteger(0.0) && td->getRoot()->getNbVars() == 0)
            approximate(solutionCount, td);
        largestSeparator = 0;
        for (Cluster* c : td->getClusters())
            if (c->getSep())
                largestSeparator = std::max(largestSeparator, c->getSep()->arity());
    } else {
        Cost lb = wcsp->getLb();
        Cost ub = wcsp->getUb();
        // Each turn works in its own store level, so that what propagation removed under the
        // current ub is undone before the next turn. The new ub is set after the restore, ready
        // for the next enforceUb.
        while (lb < ub) {
            Cost given = ub;
            store->store();
            try {
                td->setCurrentCluster(start->getId());
                enforceUb();
                wcsp->propagate();
                // binaryChoicePoint compares the store depth with this value to decide when to
                // show the gap, so it is taken after the store above and just before the search.
                gapDepth = store->getDepth();
                std::pair<Cost, Cost> res = hybridSolve(start, std::max(lb, wcsp->getLb()), ub);
                lb = res.first;
                ub = res.second;
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
                // No solution costs less than the ub this turn started with. Raising lb to it ends
                // the loop and leaves ub as it was.
                lb = given;
            }
            store->restore();
            wcsp->setUb(ub);
        }
    }
    if (Corvane::debug)
        start->printStatsRec();
    // The test avoids a division by zero. Calls that neither started nor continued a list count as
    // restarts: 10 calls with 4 starts and 5 continues print 10 % and 50 %.
    if (hybridCalls > 0)
        cout << "HBFS open list restarts: " << 100.0 * (hybridCalls - hybridStarts - hybridContinues) / hybridCalls
             << " % and reuse: " << 100.0 * hybridContinues / hybridCalls << " % of " << hybridCalls << endl;
}

std::pair<Cost, Cost> Solver::recursiveSolve(Cluster* cluster, Cost clb, Cost cub)
{
    std::pair<Cost, Cost> result;
    // Both branches of binaryChoicePoint come back through here, so each deeper node passes
    // withRoom again. The result leaves through a captured local.
    cvnstack::withRoom([&] { result = solveClusterNode(cluster, clb, cub); });
    return result;
}

// Branches while chooseVariable still finds a variable in c, then combines the results of the
// children's subtrees. The returned pair is a lower and an upper bound. An upper bound equal to
// the cub passed in means that no better solution was found, and callers test for exactly that.
std::pair<Cost, Cost> Solver::solveClusterNode(Cluster* c, Cost clb, Cost cub)
{
    TreeDecomposition* td = wcsp->getTreeDec();
    if (Corvane::verbose > 0)
        cout << "[" << store->getDepth() << "] recursive solve     cluster: " << c->getId() << "     clb: " << clb
             << "     cub: " << cub << "     clb0: " << c->getLb() << "     wcsp->lb: " << wcsp->getLb()
             << "     wcsp->ub: " << wcsp->getUb() << endl;
    int var = chooseVariable(c);
    if (var >= 0) {
        *treeSizeLog = *treeSizeLog + (Cost)(std::log((double)wcsp->getDomainSize(var)) * 10000000.0);
        std::pair<Cost, Cost> res = binaryChoicePoint(c, clb, cub, var, preferredValue(var, Corvane::verifyOpt));
        if (Corvane::verbose > 0)
            cout << "[" << store->getDepth() << "] C" << c->getId() << " return " << res.first << " " << res.second
                 << endl;
        return res;
    }
    Cost lb = wcsp->getLb();
    Cost csol = MAX_COST;
    if (lb < cub) {
        // lb is the cost proved so far and csol the cost of the solution being put together,
        // MAX_COST once some child has none to offer. Both already contain each child's lbson, so
        // a child adds only the difference: from 10, a child with lbson 3 that returns 5 and 6
        // moves lb to 12 and csol to 13.
        csol = lb;
        const std::vector<Cluster*>& children = c->getSortedEdges();
        for (size_t i = 0; i < children.size() && lb < cub; i++) {
            Cluster* k = children[i];
            Separator* sep = k->getSep();
            Cost lbson, ubson;
            bool solvedBefore;
            if (k->isActive()) {
                lbson = k->getLbRec();
                ubson = k->getUb();
                solvedBefore = false;
            } else {
                // Its bound was charged in advance by its separator.
                k->reactivate();
                sep->get(lbson, ubson, &k->getOpen());
                solvedBefore = true;
            }
            if (Corvane::verbose > 1)
                cout << "lbson: " << lbson << " ubson: " << ubson << " lbgood:" << clb << " clb: " << lb
                     << " csol: " << csol << " cub: " << cub << " cluster->lb: " << k->getLbRec() << endl;
            // The child's bounds already meet and its cost is contained in both sums, so there is
            // nothing to add or search.
            if (lbson >= ubson)
                continue;
            bool improved;
            // Once lb exceeds clb this node has improved on the caller's bound, and a child is
            // searched only if that may still help the solution. A known child solution that fits
            // is taken over unsearched: with cub 20, csol 15 and lbson 3, a ubson of 7 is below 8
            // and csol becomes 19.
            if (clb < lb) {
                if (csol >= MAX_COST)
                    continue;
                if (ubson < cub + lbson - csol) {
                    csol += ubson - lbson;
                    continue;
                }
                improved = false;
            } else
                improved = csol < MAX_COST && ubson < cub + lbson - csol;
            // The child may spend no more than the node has left. With cub 20, lb 15 and lbson 3,
            // a child cost of 8 would bring lb to 20, so the search below looks for less than 8.
            ubson = std::min(ubson, lbson + cub - lb);
            td->setCurrentCluster(k->getId());
            wcsp->setUb(ubson);
            // A reactivated child propagates from its own current bound. The lbson recorded at its
            // separator comes back in through g below.
            wcsp->setLb(solvedBefore ? k->getLbRec() : lbson);
            store->store();
            try {
                wcsp->enforceUb();
                wcsp->propagate();
                Cost g = std::max(wcsp->getLb(), lbson);
                // For the last child, the other parts of the solution are fixed at csol - lbson,
                // and the total cannot be below clb. With clb 12, csol 10 and lbson 3, the child
                // costs at least 5.
                if (csol < MAX_COST && i + 1 == children.size())
                    g = std::max(g, clb + lbson - csol);
                if (Corvane::btdMode >= 2) {
                    g = std::max(g, rdsBound(k));
                    if (g >= ubson)
                        throw Contradiction();
                }
                std::pair<Cost, Cost> res = hybridSolve(k, g, ubson);
                // An upper bound still equal to ubson is merely the limit the child was given, not
                // a solution, so it is recorded as MAX_COST.
                sep->set(res.first, (res.second < ubson) ? res.second : MAX_COST, &k->getOpen());
                lb += res.first - lbson;
                // When improved is set, ubson is the cost of a child solution known before this
                // search, so csol can use it even if nothing better turned up. Otherwise a child
                // without a new solution spoils the whole combination.
                if (csol < MAX_COST)
                    csol = (res.second < ubson || improved) ? csol + res.second - lbson : MAX_COST;
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
                // Nothing below ubson under this separator assignment.
                sep->set(ubson, MAX_COST, &k->getOpen());
                lb += ubson - lbson;
                csol = improved ? csol + ubson - lbson : MAX_COST;
            }
            store->restore();
        }
        if (csol < cub) {
            c->setUb(csol);
            if (c->getSep())
                c->getSep()->solRec(csol);
            bool atRoot = (c == td->getRoot());
            // A solution is announced at the root, or at the cluster whose subtree Russian doll
            // search is solving. Anywhere else it covers just a part of that search and is left
            // for the parent to combine.
            if (atRoot || c == td->getRdsRoot()) {
                if (Corvane::verbose >= 0 || Corvane::showSolutions)
                    printNewSolutionLine(csol);
                if (atRoot)
                    td->newSolution(csol);
                else {
                    wcsp->restoreSolution(c);
                    std::map<int, Value> sol;
                    c->getSolution(sol);
                    if (Corvane::showSolutions) {
                        for (const auto& entry : sol)
                            cout << entry.first << ":" << entry.second << " ";
                        cout << endl;
                    }
                }
            }
            cub = csol;
        }
    }
    // The caller has already proved clb for this node, so a weaker sum from the children must not
    // replace it.
    lb = std::max(lb, clb);
    if (Corvane::verbose > 0)
        cout << "[" << store->getDepth() << "] C" << c->getId() << " return " << lb << " " << cub << endl;
    if (Corvane::hbfs && lb < cub) {
        // Left open for best-first search: a node that starts again here.
        if (c->getNbVars() > 0) {
            int first = *c->getVars().begin();
            c->getCPStore()->addChoicePoint(ASSIGN, first, wcsp->getValue(first), true);
        }
        addOpenNode(*c->getCPStore(), *c->getOpen(), lb, c->getCurrentDelta());
        // With the limit at the current backtrack count, the choice points above in this cluster
        // put their second branch in the open list instead of exploring it. Returning cub as the
        // lower bound tells them that nothing of this node remains outside that list.
        c->setHbfsLimit(c->getNbBacktracks());
        lb = cub;
    }
    return std::make_pair(lb, cub);
}

// Splits on var, by one value or by halves, and returns the smaller lower bound of the two
// branches with the best upper bound. lb1 starts at ub, so a contradicted branch does not lower
// it. Neither does a branch put in the open list, whose bound is kept there.
std::pair<Cost, Cost> Solver::binaryChoicePoint(Cluster* c, Cost lb, Cost ub, int var, Value value)
{
    pollInterruption();
    TreeDecomposition* td = wcsp->getTreeDec();
    const bool dichotomic = Corvane::dichotomicBranching && (int)wcsp->getDomainSize(var) > Corvane::dichotomicBranchingSize;
    // The sum is made in 64 bits because two large bounds could overflow a smaller type. A domain
    // from 2 to 9 gives 5, so the halves are 2 to 5 and 6 to 9, and a preferred value of 7 sends
    // the search to the upper half first.
    const Value middle = (Value)(((int64_t)wcsp->getInf(var) + (int64_t)wcsp->getSup(var)) / 2);
    const bool lowerHalfFirst = value <= middle;
    // Each branch runs under the bound left by the first; with Russian doll
    // search the subtree never goes below its proved bound.
    auto openBranch = [&]() {
        wcsp->setUb(ub);
        // The first branch may have brought ub down to lb, and the second is then closed before
        // any decision is made.
        if (ub <= lb)
            throw Contradiction();
        if (Corvane::btdMode < 2)
            return;
        Cost t = rdsBound(td->getCluster(td->getCurrentCluster()));
        if (lb < t) {
            if (t >= ub)
                throw Contradiction();
            lb = t;
        }
    };
    // A contradiction thrown or returned closes the branch.
    auto explore = [&](auto branch) {
        // Both ways of failing must reach whenContradiction before the caller restores the store.
        // Other exceptions, such as NbBacktracksOut, pass through.
        bool closed = false;
        try {
            closed = branch();
        } catch (const Contradiction&) {
        }
        if (!closed)
            wcsp->whenContradiction();
        return closed;
    };
    Cost lb1 = ub;
    store->store();
    explore([&] {
        openBranch();
        // Cleared again once the decision has succeeded, so var stays marked as the last conflict
        // when the decision fails.
        lastConflictVar = var;
        bool decided;
        if (!dichotomic)
            decided = takeDecision(ASSIGN, var, value, false);
        else if (lowerHalfFirst)
            decided = takeDecision(DECREASE, var, middle, false);
        else
            decided = takeDecision(INCREASE, var, middle + 1, false);
        if (!decided)
            return false;
        lastConflictVar = -1;
        std::pair<Cost, Cost> res = recursiveSolve(c, std::max(wcsp->getLb(), lb), ub);
        lb1 = std::min(res.first, ub);
        ub = std::min(ub, res.second);
        return true;
    });
    store->restore();
    nbBacktracks++;
    if (Corvane::restart > 0 && nbBacktracks > backtrackLimit)
        throw NbBacktracksOut();
    c->incNbBacktracks();
    store->store();
    explore([&] {
        openBranch();
        // The same limits are tested again below. Once one is reached, the decision is made with
        // reverse set and the resulting node goes to the open list with its bound.
        bool reverse = c->getNbBacktracks() >= c->getHbfsLimit() || nbBacktracks >= c->getHbfsGlobalLimit();
        bool decided;
        if (!dichotomic)
            decided = takeDecision(REMOVE, var, value, reverse);
        else if (lowerHalfFirst)
            decided = takeDecision(INCREASE, var, middle + 1, reverse);
        else
            decided = takeDecision(DECREASE, var, middle, reverse);
        if (!decided)
            return false;
        Cost lb2 = std::max(wcsp->getLb(), lb);
        // This depth is reached when the branches above were second branches too, so everything
        // before them has been explored and lb2 holds for the whole problem. gapDepth then moves
        // down one level with the search.
        if (Corvane::hbfs == 0 && c == td->getRoot() && gapDepth + 1 == store->getDepth()) {
            gapDepth++;
            showGap(lb2, ub);
        }
        if (c->getNbBacktracks() < c->getHbfsLimit() && nbBacktracks < c->getHbfsGlobalLimit()) {
            std::pair<Cost, Cost> res = recursiveSolve(c, lb2, ub);
            lb1 = std::min(lb1, res.first);
            ub = std::min(ub, res.second);
        } else
            addOpenNode(*c->getCPStore(), *c->getOpen(), lb2, c->getCurrentDelta());
        return true;
    });
    store->restore();
    return std::make_pair(lb1, ub);
}

std::pair<Cost, Cost> Solver::russianDollSearch(Cluster* c, Cost cub)
{
    TreeDecomposition* td = wcsp->getTreeDec();
    // Children come first because rdsBound(c) builds on the bounds they leave in setLbRDS. Their
    // returned pairs are not needed.
    for (Cluster* k : c->getSortedEdges())
        russianDollSearch(k, cub);
    const Cost given = cub;
    Cluster* root = td->getRoot();
    Cost lbr, ubr;
    store->store();
    try {
        Cost lbSep = MIN_COST, ubSep = MAX_COST;
        if (c != root) {
            c->deconnectSep();
            c->getSep()->get(lbSep, ubSep, &c->getOpen());
            c->setLb(MIN_COST);
            wcsp->setLb(MIN_COST);
            td->setCurrentCluster(root->getId());
            Cost base = rdsBound(root);
            td->setCurrentCluster(c->getId());
            Cost own = rdsBound(c);
            // The subtree gets the slack that the whole problem leaves it. With cub 30, a root
            // bound of 12 and an own bound of 8, it may cost up to 26, or less if its separator
            // has a smaller upper bound on record.
            cub = std::min(ubSep, cub + own - base);
        }
        wcsp->setUb(cub);
        td->setCurrentCluster(c->getId());
        // solveClusterNode compares clusters with this one to recognise a complete solution of the
        // subtree. The last conflict is reset because it comes from another subtree's search.
        td->setRdsRoot(c);
        lastConflictVar = -1;
        if (Corvane::verbose >= 0)
            cout << "--- Solving cluster subtree " << c->getId() << " ..." << endl;
        enforceUb();
        wcsp->propagate();
        Cost lb0 = std::max(lbSep, rdsBound(c));
        if (lb0 >= cub)
            throw Contradiction();
        std::pair<Cost, Cost> res = hybridSolve(c, lb0, cub);
        lbr = res.first;
        ubr = res.second;
        c->setLbRDS(lbr);
        if (c->getSep())
            c->getSep()->set(lbr, (ubr < cub) ? ubr : MAX_COST, &c->getOpen());
        if (Corvane::debug || Corvane::verbose > 0)
            c->printStatsRec();
        if (Corvane::verbose >= 0)
            cout << "---  done  cost = [" << lbr << "," << ubr << "] (" << nbBacktracks << " backtracks, " << nbNodes
                 << " nodes, depth " << store->getDepth() << ")" << endl
                 << endl;
    } catch (const Contradiction&) {
        wcsp->whenContradiction();
        c->setLbRDS(cub);
        if (c->getSep())
            c->getSep()->set(cub, MAX_COST, &c->getOpen());
        // Equal bounds end the caller's loop. They use the bound passed in, whereas the cluster
        // and its separator record cub, the subtree's own limit.
        lbr = given;
        ubr = given;
    }
    store->restore();
    if (c == root)
        c->resetLbRec();
    else
        c->resetUbRec(c);
    return std::make_pair(lbr, ubr);
}

// Called by solveClusterNode when the root has a better solution. Lowers the problem's upper
// bound, gathers the values recorded along the tree into one map, and passes that on to the
// outputs asked for.
void TreeDecomposition::newSolution(Cost cost)
{
    wcsp->setUb(cost);
    Cluster* root = getRoot();
    wcsp->restoreSolution(root);
    std::map<int, Value> sol;
    root->getSolution(sol);
    // An empty root joins several trees: variables outside every cluster
    // (merged or eliminated before the decomposition) get their values
    // from the whole problem's record.
    if (root->getNbVars() == 0) {
        unsigned int n = wcsp->numberOfVariables();
        // The clusters' values are assigned first, then the whole problem's record is restored,
        // and only then are all values read back. A variable missing from sol gets a default entry
        // here, which the second loop overwrites.
        for (unsigned int i = 0; i < n; i++)
            if (wcsp->enumerated(i))
                static_cast<EnumeratedVariable*>(wcsp->getVar(i))->assignWhenEliminated(sol[i]);
        wcsp->restoreSolution(nullptr);
        for (unsigned int i = 0; i < n; i++)
            if (wcsp->enumerated(i))
                sol[i] = wcsp->getValue(i);
    }
    if (!Corvane::allSolutions && !Corvane::isZ)
        wcsp->setSolution(&sol);
    auto writeValues = [&](std::ostream& os) {
        for (const auto& entry : sol)
            os << Solver::externalValue(entry.first, entry.second) << " ";
        os << endl;
    };
    if (Corvane::showSolutions)
        writeValues(cout);
    if (Corvane::writeSolution) {
        if (!writeResultFile(Corvane::writeSolution, writeValues)) {
            stop("Could not write file solution");
        }
    }
    if (Corvane::maxsateval)
        cout << "o " << cost << endl;
    if (Corvane::xmlflag) {
        cout << "o " << cost << endl;
        unavailable("XML solution output");
    } else if (Corvane::uai || Corvane::uaieval)
        wcsp->solution_UAI(cost, false);
    if (Corvane::newsolution)
        Corvane::newsolution(wcsp->getIndex(), wcsp->getSolver());
}
