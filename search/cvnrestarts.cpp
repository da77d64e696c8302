// Restarts with Luby budgets and limited discrepancy search: the two loops
// around the search method of a pass, and the discrepancy-bounded search.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

#include "core/cvnstack.h"
#include "core/cvnwcsp.h"
#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"

using std::cout;
using std::endl;

// Stands for no backtrack limit: a counter of the same type cannot exceed it.
static const int64_t NO_LIMIT = std::numeric_limits<int64_t>::max();

// Luby sequence for i counted from 1: 1, 1, 2, 1, 1, 2, 4 and so on. An i of -1 would make a zero,
// for which __builtin_clzll is undefined.
int64_t luby(int64_t i)
{
    uint64_t a = (uint64_t)i + 1;
    while (true) {
        // k is the position of the highest set bit, so power is the largest power of two not above
        // a.
        int k = 63 - __builtin_clzll(a);
        uint64_t power = (uint64_t)1 << k;
        if (a == power)
            return (int64_t)(power >> 1);
        // Drops the complete prefix and looks up the same place in the repeated part. For i = 6, a
        // goes 7, then 7 - 4 + 1 = 4, a power of two, and the result is 2.
        a = a - power + 1;
    }
}

// Called before each run of either loop, so that what an abandoned or limited run has counted is
// not added to the next one. Minus infinity is the logarithm of an empty sum.
void Solver::resetCounts()
{
    solutionCount = BigInteger(0.0);
    if (Corvane::isZ) {
        Corvane::logZ = -std::numeric_limits<Double>::infinity();
        Corvane::logU = -std::numeric_limits<Double>::infinity();
    }
}

// The variables still to decide by increasing weighted degree, for the
// last run of a restart series.
static void printWeightedDegrees(WeightedCSP* wcsp, BTList<Value>* unassignedVars)
{
    std::vector<std::pair<int64_t, int>> order;
    for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next)
        if (!link->removed)
            order.emplace_back(wcsp->getWeightedDegree(link->content), link->content);
    // Pairs compare by degree first, then by variable index, which makes the order of ties
    // reproducible.
    std::sort(order.begin(), order.end());
    for (const auto& entry : order)
        cout << wcsp->getName(entry.second) << " " << wcsp->getDomainSize(entry.second) << " " << entry.first << endl;
}

// Repeats the search from startDepth until a run ends without exhausting its backtrack budget. A
// contradiction from a run means the search is closed: it is passed to the caller with the store
// back at startDepth.
void Solver::restartLoop()
{
    Cost restartUb = wcsp->getUb();
    int64_t maxLuby = 1;
    int64_t restartCount = 0;
    int startDepth = store->getDepth();
    bool restartRequested;
    do {
        pollInterruption();
        restartCount++;
        int64_t m = luby(restartCount);
        int64_t factor = m;
        // A new largest Luby term, or an upper bound improved by the previous run, brings the
        // budget back to the smallest one. Restart 3 has term 2 for the first time and gets 100
        // backtracks; restart 6 has it again and, without a better bound, gets 200.
        if (m > maxLuby || wcsp->getUb() < restartUb) {
            maxLuby = m;
            factor = 1;
        }
        if (nbNodes < Corvane::restart) {
            // nbBacktracks runs on across restarts, so the limit is set relative to its present
            // value.
            backtrackLimit = nbBacktracks + 100 * factor;
            if (Corvane::verbose >= 0)
                cout << "****** Restart " << restartCount << " with " << 100 * factor << " backtracks max and UB="
                     << wcsp->getUb() << " ****** (" << nbNodes << " nodes)" << endl;
        } else {
            // The node budget is spent: zero here selects searchPassMethod below, and the run has
            // no backtrack limit.
            Corvane::restart = 0;
            backtrackLimit = NO_LIMIT;
            if (Corvane::verbose >= 0)
                cout << "****** Restart " << restartCount << " with no backtrack limit and UB=" << wcsp->getUb()
                     << " ****** (" << nbNodes << " nodes)" << endl;
            if (Corvane::debug > 0 && Corvane::weightedDegree > 0)
                printWeightedDegrees(wcsp, unassignedVars);
        }
        restartUb = wcsp->getUb();
        // Done before the store level is opened, so what the bound lets propagation deduce at
        // startDepth survives the restore and serves later runs. A contradiction here leaves the
        // loop directly.
        enforceUb();
        wcsp->propagate();
        store->store();
        resetCounts();
        restartRequested = false;
        try {
            if (Corvane::restart > 0)
                searchMethod();
            else
                searchPassMethod();
        } catch (const NbBacktracksOut&) {
            restartRequested = true;
        } catch (const Contradiction&) {
            wcsp->whenContradiction();
            store->restore(startDepth);
            throw;
        }
        // An interrupted run may stop many levels down; restoring to startDepth undoes them all.
        store->restore(startDepth);
    } while (restartRequested);
}

// Runs passes with 0, 1, 2, 4... discrepancies and ends as soon as one has skipped nothing. With
// lds at 4, the passes are 0, 1, 2 and 4, then the complete search; with -4, they stop after 4
// unless solutions are being counted.
void Solver::ldsLoop()
{
    // In 64 bits: the magnitude of the smallest int, and the doubling of a
    // discrepancy beyond it, must not wrap.
    const int64_t largest = std::llabs((int64_t)Corvane::lds);
    // A partial count, or log(Z) bounds of part of the tree, are no result.
    const bool counting = Corvane::allSolutions || Corvane::isZ;
    int64_t discrepancy = 0;
    do {
        pollInterruption();
        if (Corvane::verbose >= 0) {
            if (discrepancy <= largest)
                cout << "--- [" << store->getDepth() << "] LDS " << discrepancy << " --- (" << nbNodes << " nodes)"
                     << endl;
            else
                cout << "--- [" << store->getDepth() << "] Search with no discrepancy limit --- (" << nbNodes
                     << " nodes)" << endl;
        }
        // Cleared for each pass and set wherever a branch is skipped; still false at the end, it
        // shows that the pass covered the whole tree.
        Corvane::limited = false;
        enforceUb();
        wcsp->propagate();
        resetCounts();
        if (discrepancy <= largest) {
            store->store();
            gapDepth = store->getDepth();
            try {
                recursiveSolveLDS(discrepancy);
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
            }
            store->restore();
            discrepancy = (discrepancy == 0) ? 1 : 2 * discrepancy;
        } else {
            if (Corvane::lds < 0 && !counting) {
                // Raised again because the line above the pass cleared it: the search ends without
                // having covered the tree.
                Corvane::limited = true;
                return;
            }
            Corvane::lds = 0;
            gapDepth = store->getDepth();
            hybridSolve(nullptr, wcsp->getLb(), wcsp->getUb());
            discrepancy = 2 * discrepancy;
        }
    } while (Corvane::limited);
}

void Solver::recursiveSolveLDS(int64_t discrepancy)
{
    cvnstack::withRoom([&] { solveLDSNode(discrepancy); });
}

void Solver::solveLDSNode(int64_t discrepancy)
{
    // Neither the static order nor the tree-size estimate serves here.
    bool closedNormally = branchOn(
        Corvane::bep ? getMostUrgent() : chooseVariable(), false,
        [&](int x) {
            narySortedChoicePointLDS(x, discrepancy);
            return true;
        },
        [&](int x) {
            binaryChoicePointLDS(x, preferredValue(x, false), discrepancy);
            return true;
        });
    // branchOn reports some failures by its result, while the callers here expect an exception, so
    // the failure is turned into one.
    if (!closedNormally)
        throw *handedUp;
}

// The branch take(true) is free and take(false) costs one discrepancy. With 1 left, the costly
// branch is explored first with 0, then the free one with 1.
void Solver::binaryChoicePointLDS(int var, Value value, int64_t discrepancy)
{
    pollInterruption();
    BinaryBranches branches(*this, var, value);
    if (discrepancy <= 0) {
        Corvane::limited = true;
        // Set before the branch and cleared only once it has succeeded, so after a failure it
        // still names the variable.
        lastConflictVar = var;
        if (!branches.take(true, false))
            WCSP::throwFailure();
        lastConflictVar = -1;
        recursiveSolveLDS(0);
        return;
    }
    tryBranch([&] {
        lastConflictVar = var;
        if (!branches.take(false, false))
            return false;
        lastConflictVar = -1;
        recursiveSolveLDS(discrepancy - 1);
        return true;
    });
    closeChoicePoint();
    if (!branches.take(true, false))
        WCSP::throwFailure();
    // Once a subtree has been skipped, the lower bound of what remains no longer covers the whole
    // problem, so no gap is shown.
    if (!Corvane::limited)
        showGap(wcsp->getLb(), wcsp->getUb());
    recursiveSolveLDS(discrepancy);
}

// The value of rank r in the sorted domain costs r discrepancies. With 5 values and 2
// discrepancies, ranks 2, 1 and 0 are tried, leaving 0, 1 and 2 for the subtrees, and ranks 3 and
// 4 are skipped.
void Solver::narySortedChoicePointLDS(int var, int64_t discrepancy)
{
    int size = (int)wcsp->getDomainSize(var);
    // Stays taken during the recursion below, as later ranks still read it; deeper nodes take
    // their room after it.
    ValueCostArray scratch(valueCosts, size + 1);
    ValueCost* sorted = scratch.get();
    sortDomain(var, sorted, size);
    int64_t last = size - 1;
    if (last > discrepancy) {
        Corvane::limited = true;
        last = discrepancy;
    }
    // Costliest rank first. The bounds are read again at each turn, since a solution found under
    // one value can make the others useless.
    for (int64_t rank = last; rank >= 0 && wcsp->getLb() < wcsp->getUb(); rank--) {
        pollInterruption();
        tryBranch([&] {
            assign(var, sorted[rank].value);
            recursiveSolveLDS(discrepancy - rank);
        });
    }
    closeChoicePoint();
}
