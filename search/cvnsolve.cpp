// Search driver: preprocessing under the best known bound, statistics,
// the search passes and the final report.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "core/cvnstop.h"
#include "core/cvnresultfile.h"
#include "core/cvnstack.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "core/cvnwcspinterface.h"
#include "readers/cvnhaplotype.h"
#include "search/cvnsolver.h"

using std::cout;
using std::endl;

// The bound that every finite assignment respects. With log Z none is
// lowered: eliminating a variable by log-sum moves its negative part out
// and raises the other costs by up to NormFactor times ln of its domain
// size, so a finite assignment may later pass the finite bound of today
// and be lost; the starting bound leaves room for every such shift.
static Cost finiteBound(WeightedCSP* wcsp, Cost referenceUb)
{
    // Under log Z the caller gets its own bound back, so the comparisons in finiteUbStep and solve
    // find nothing lower and leave the bound alone.
    return Corvane::isZ ? referenceUb : wcsp->finiteUb();
}

// Lowers the upper bound to the largest finite cost of the problem when
// that is below the bound in use.
static bool finiteUbStep(WeightedCSP* wcsp, Cost& referenceUb)
{
    Cost f = finiteBound(wcsp, referenceUb);
    // An equal bound counts as no progress, which saves a second propagation. With a bound of 100,
    // a largest finite cost of 100 ends here, while 40 goes on and becomes the new bound.
    if (f >= referenceUb)
        return false;
    // A bound lowered here is no solution: it counts as one only once the
    // search goes below it, also when the propagation below fails.
    referenceUb = f;
    wcsp->updateUb(f);
    wcsp->setInfiniteCost();
    wcsp->enforceUb();
    wcsp->propagate();
    return true;
}

// Tries each value of the leading variables on its own: the assignment is made at a deeper store
// level and then undone. A value whose assignment fails cannot be part of an acceptable solution
// and is removed for good. The sweeps go on until one of them removes nothing.
void Solver::singletonConsistency()
{
    unsigned int n = wcsp->numberOfVariables();
    // A positive number of decision variables limits the test to that many leading variables.
    // Zero, or a number not below the variable count, tests them all.
    if (Corvane::nbDecisionVars > 0 && (unsigned int)Corvane::nbDecisionVars < n)
        n = Corvane::nbDecisionVars;
    unsigned int maxSize = wcsp->getMaxDomainSize();
    // One buffer, sized for the largest domain, is reused for the variables in turn.
    ValueCostArray scratch(valueCosts, maxSize + 1);
    ValueCost* values = scratch.get();
    bool removed = true;
    // A removal can make a value fail that passed earlier in the sweep, so one removal anywhere
    // asks for another full sweep.
    while (removed) {
        removed = false;
        for (unsigned int var = 0; var < n; var++) {
            // Opens the work on one variable. Each tested value is followed by one
            // updateSingleton, whether it failed or not and after the store is back, and
            // removeSingleton closes the work once all values are done.
            wcsp->iniSingleton();
            int size = (int)wcsp->getDomainSize(var);
            // When no value list can be had, a size of 0 makes the loop below skip this variable.
            if (!wcsp->getEnumDomainAndCost(var, values))
                size = 0;
            // Cheapest values come first, and equal costs are ordered by value, so the order of
            // the tests can be repeated.
            qsort(values, size, sizeof(ValueCost), cmpValueCost);
            for (int i = 0; i < size; i++) {
                checkTimeOut();
                Value value = values[i].value;
                // The depth is read before store() opens the trial level, so restore(depth) undoes
                // the assignment and all that followed from it, on success as on failure.
                int depth = store->getDepth();
                store->store();
                try {
                    assign(var, value);
                    store->restore(depth);
                    wcsp->updateSingleton();
                } catch (const Contradiction&) {
                    wcsp->whenContradiction();
                    store->restore(depth);
                    wcsp->updateSingleton();
                    // Done after the restore, at the outer level, so the removal outlives the
                    // trial. It stands outside the try block: if it fails too, the contradiction
                    // leaves this method and ends the preprocessing in solve.
                    remove(var, value);
                    if (Corvane::verbose >= 0)
                        cout << "." << std::flush;
                    removed = true;
                }
            }
            wcsp->removeSingleton();
        }
    }
    if (Corvane::verbose >= 0)
        cout << "Done Singleton Consistency" << endl;
}

// Runs the stages in order: bound and propagation, preprocessing, optional first solution and
// singleton consistency, then the search. A Contradiction from any stage ends the work but is not
// an error, since finalReport judges the outcome from the bounds.
bool Solver::solve()
{
    SearchOptionsKept options;
    // The bound to beat. It follows each lowering that no solution caused, so finalReport can tell
    // a found solution from a mere tightening. Starting at 100 and lowered to 40, a final bound of
    // 25 is a solution and a final bound of 40 is none.
    Cost referenceUb = wcsp->getUb();
    nbBacktracks = 0;
    nbNodes = 0;
    lastConflictVar = -1;
    // Minus infinity is the logarithm of 0, the neutral start for sums kept as logarithms.
    if (Corvane::isZ) {
        Corvane::logZ = -std::numeric_limits<Double>::infinity();
        Corvane::logU = -std::numeric_limits<Double>::infinity();
    }
    if (Corvane::DEE)
        Corvane::DEE_ = Corvane::DEE;

    try {
        // Same lowering as in finiteUbStep, but here the propagation must run even when the bound
        // stays, because it is the first one of this solve.
        Cost f = finiteBound(wcsp, referenceUb);
        if (f < referenceUb) {
            referenceUb = f;
            wcsp->updateUb(f);
        }
        wcsp->setInfiniteCost();
        wcsp->enforceUb();
        wcsp->propagate();
        // Propagation and preprocessing can change the costs, so the largest finite cost is looked
        // up again after each of them.
        finiteUbStep(wcsp, referenceUb);
        wcsp->preprocessing();
        finiteUbStep(wcsp, referenceUb);

        if (Corvane::verbose >= 0)
            cout << "Preprocessing time: " << cpuTime() - Corvane::startCpuTime << " seconds." << endl;

        initVarHeuristic();

        if (!Corvane::karvi_cmd.empty()) {
            double start = cpuTime();
            unsigned int n = wcsp->numberOfVariables();
            // The supports are collected before narycsp is called, because its assignments change
            // the domains they are read from.
            std::vector<Value> supports(n);
            for (unsigned int i = 0; i < n; i++)
                supports[i] = wcsp->getSupport(i);
            int depth = store->getDepth();
            try {
                narycsp(Corvane::karvi_cmd, supports);
            } catch (const NbBacktracksOut&) {
                // A solution found here under restarts after every solution:
                // the search below starts with its bound anyway.
                store->restore(depth);
            }
            if (Corvane::verbose >= 0)
                cout << "KARVI solving time: " << cpuTime() - start << " seconds." << endl;
        }

        if (Corvane::singletonConsistency) {
            singletonConsistency();
            wcsp->propagate();
        }

        Cost lb = wcsp->getLb();
        Cost ub = wcsp->getUb();
        if (Corvane::verbose >= 0) {
            cout << wcsp->numberOfUnassignedVariables() << " unassigned variables, " << wcsp->getDomainSizeSum()
                 << " values in all current domains (med. size:" << wcsp->medianDomainSize()
                 << ", max size:" << wcsp->getMaxDomainSize() << ") and " << wcsp->numberOfConnectedConstraints()
                 << " non-unary cost functions (med. degree:" << wcsp->medianDegree() << ")" << endl;
            // The interval is half open because a solution must cost less than the upper bound.
            // Bounds of 20 and 80 print as a gap of 75%.
            cout << "Initial lower and upper bounds: [" << lb << "," << ub << "[ " << 100.0L * (ub - lb) / ub << "%"
                 << endl;
        }
        initGap(lb, ub);

        // With level 4 the working flag is on during preprocessing and off for the search. DEE
        // itself keeps its value, so the final report still prints the removals.
        if (Corvane::DEE == 4)
            Corvane::DEE_ = 0;
        if (Corvane::isZ && Corvane::verbose > 0)
            cout << "NegativeShiftingCost= " << wcsp->getNegativeLb() << endl;

        if (Corvane::btdMode != 0) {
            // Separator records are indexed by value from 0.
            for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++)
                if (!wcsp->enumerated(i) && wcsp->unassigned(i)) {
                    stop(stopText("Error: search on a tree decomposition needs enumerated variables, ", wcsp->getName(i), " is an interval variable."));
                }
            // With nothing left to assign or no connected cost function, the count is not treated
            // as an approximation, and finalReport prints "=" in place of "~=".
            if (wcsp->numberOfUnassignedVariables() == 0 || wcsp->numberOfConnectedConstraints() == 0)
                Corvane::approximateCountingBTD = false;
            // Once a decomposition exists, searchMethod takes the cluster search and no longer
            // reaches hybridSolve.
            wcsp->buildTreeDecomposition();
        } else if (Corvane::weightedDegree && (int)wcsp->numberOfConnectedConstraints() >= Corvane::weightedDegree) {
            if (Corvane::verbose >= 0)
                cout << "Weighted degree heuristic disabled (#costfunctions=" << wcsp->numberOfConnectedConstraints()
                     << " >= " << Corvane::weightedDegree << ")" << endl;
            // The setting is also the threshold: with 1000, a problem of 999 cost functions keeps
            // the heuristic and one of 1000 loses it. The global value stays 0 after this call.
            Corvane::weightedDegree = 0;
        }

        if (Corvane::dumpWCSP) {
            dump_wcsp(Corvane::problemsaved_filename.c_str(), false);
            // The dump after preprocessing ends the run as the command line does.
            stop("end.", EXIT_SUCCESS, std::cout);
        }

        // The search recurses once per decision: it runs on a stack as deep
        // as the problem allows.
        cvnstack::withStack(searchStackSize(), [this] {
            // A negative setting means one single pass. Zero still goes to the loop, because
            // newSolution may then end a pass at a solution and the search has to be started
            // again.
            if (Corvane::restart >= 0)
                restartLoop();
            else
                searchPass();
        });
    } catch (const Contradiction&) {
        // Reached when preprocessing refutes the problem or the search closes its root. Other
        // exceptions are not caught here and leave without a report.
        wcsp->whenContradiction();
    }
    return finalReport(referenceUb);
}

// One search pass without restarts; the store is brought back to where
// the pass started whatever ended it.
void Solver::searchPass()
{
    int startDepth = store->getDepth();
    try {
        searchPassMethod();
    } catch (const Contradiction&) {
        wcsp->whenContradiction();
        store->restore(startDepth);
        // Passed on after the restore, since a refuted root ends the whole search and not just
        // this pass.
        throw;
    } catch (const NbBacktracksOut&) {
    }
    // Also reached after NbBacktracksOut, which is an ordinary way to end a pass.
    store->restore(startDepth);
}

void Solver::searchPassMethod()
{
    if (Corvane::lds)
        ldsLoop();
    else
        searchMethod();
}

void Solver::searchMethod()
{
    if (wcsp->getTreeDec()) {
        treeDecompositionSearch();
        return;
    }
    // showGap prints at this depth only, so it has to follow the level at which the present pass
    // starts.
    gapDepth = store->getDepth();
    hybridSolve(nullptr, wcsp->getLb(), wcsp->getUb());
}

// Variables are numbered from 1 and the sign gives the truth value: stored values 1, 0, 1 print as
// "v 1 -2 3". The recorded solution is read, because the search has undone its assignments by now.
void Solver::printMaxSATSolution()
{
    const std::vector<Value>* solution = wcsp->getSolution();
    cout << "v";
    for (size_t i = 0; i < solution->size(); i++)
        cout << " " << (((*solution)[i] != 0) ? (long)(i + 1) : -(long)(i + 1));
    cout << endl;
}

// Log Z and counting runs return true whatever they found. An optimization run returns true only
// when the upper bound ended below referenceUb.
bool Solver::finalReport(Cost referenceUb)
{
    Corvane::DEE_ = 0;
    double time = cpuTime() - Corvane::startCpuTime;
    std::string dee;
    if (Corvane::DEE)
        dee = " ( " + std::to_string(wcsp->getNbDEE()) + " removals by DEE)";
    // The logarithms here are natural ones, and dividing by ln 10 turns them into base 10: 4.605
    // becomes about 2.
    const Double ln10 = std::log(10.0L);

    if (Corvane::isZ) {
        if (Corvane::verbose > 0)
            cout << "NegativeShiftingCost= " << wcsp->getNegativeLb() << endl;
        if (Corvane::uai) {
            // The first result is written without a separator, and each later one is preceded by a
            // -BEGIN- line.
            if (Corvane::uai_firstoutput)
                Corvane::uai_firstoutput = false;
            else
                Corvane::solution_file << "-BEGIN-" << endl;
            Corvane::solution_file << "1" << endl;
            Corvane::solution_file << Corvane::logZ + Corvane::markov_log << endl;
            writeUaiResultFile();
        }
        Double lower = Corvane::logZ + Corvane::markov_log;
        // logU gathers what the cut subtrees could have held, so adding it to the found sum gives
        // the upper end. If nothing was cut it is still minus infinity and both ends agree.
        Double upper = wcsp->SumLogLikeCost(Corvane::logZ, Corvane::logU) + Corvane::markov_log;
        cout << lower << " <= Log(Z) <= " << upper << " in " << nbBacktracks << " backtracks and " << nbNodes
             << " nodes and " << time << " seconds" << endl;
        cout << lower / ln10 << " <= Log10(Z) <= " << upper / ln10 << " in " << nbBacktracks << " backtracks and "
             << nbNodes << " nodes and " << time << " seconds" << endl;
        return true;
    }
    if (Corvane::allSolutions) {
        cout << (Corvane::approximateCountingBTD ? "Number of solutions    : ~= " : "Number of solutions    : =  ");
        solutionCount.print(cout);
        cout << endl;
        if (Corvane::btdMode > 0) {
            cout << "Number of #goods       :    " << goodsRecorded << endl;
            cout << "Number of used #goods  :    " << goodsUsed << endl;
            cout << "Size of sep            :    " << largestSeparator << endl;
        }
        cout << "Time                   :    " << time << " seconds" << endl;
        cout << "... in " << nbBacktracks << " backtracks and " << nbNodes << " nodes" << dee << endl;
        return true;
    }

    if (Corvane::vac)
        wcsp->printVACStat();
    // Share of nodes spent on replaying decisions: 50 replayed out of 200 give 25%. The node test
    // keeps the divisor from being zero.
    if (hybridCalls > 0 && nbNodes > 0)
        cout << "Node redundancy during HBFS: " << 100.0 * replayedNodes / nbNodes << " %" << endl;

    Cost ub = wcsp->getUb();
    if (ub >= referenceUb) {
        if (Corvane::verbose >= 0)
            cout << "No solution in " << nbBacktracks << " backtracks and " << nbNodes << " nodes" << dee << " and "
                 << time << " seconds." << endl;
        // An interrupted search proves nothing, so the unsatisfiable answer is printed only when
        // the search was not limited.
        if (Corvane::maxsateval && !Corvane::limited) {
            cout << "o " << ub << endl;
            cout << "s UNSATISFIABLE" << endl;
        }
        return false;
    }

    // Without a completed search the cost is just the best one found, not a proven optimum.
    const char* what = Corvane::limited ? "Best upper-bound: " : "Optimum: ";
    auto maxSATLines = [&]() {
        if (!Corvane::limited) {
            cout << "o " << ub << endl;
            cout << "s OPTIMUM FOUND" << endl;
            printMaxSATSolution();
        }
    };
    // The other branch serves quiet runs and UAI output, where a plain cost line is not printed.
    if (Corvane::verbose >= 0 && Corvane::uai == 0) {
        if (Corvane::xmlflag) {
            unavailable("XML solution output");
        } else if (Corvane::maxsateval) {
            maxSATLines();
        } else {
            if (Corvane::uaieval)
                static_cast<WCSP*>(wcsp)->solution_UAI(ub, true);
            if (Corvane::haplotype) {
                Double logProb = Corvane::haplotype->logProbability(ub);
                cout << endl;
                cout << what << ub << " log10like: " << logProb / ln10 << " logProb: " << logProb;
            } else if (Corvane::bayesian) {
                // markov_log is added to the logarithm but enters the probability as a factor
                // exp(markov_log), which is the same shift on the two scales.
                cout << what << ub << " log10like: " << (wcsp->Cost2LogLike(ub) + Corvane::markov_log) / ln10
                     << " prob: " << std::exp(Corvane::markov_log) * wcsp->Cost2Prob(ub);
            } else {
                cout << what << ub;
            }
            cout << " in " << nbBacktracks << " backtracks and " << nbNodes << " nodes" << dee << " and " << time
                 << " seconds." << endl;
        }
    } else {
        if (Corvane::xmlflag)
            unavailable("XML solution output");
        else if (Corvane::uai) {
            static_cast<WCSP*>(wcsp)->solution_UAI(ub, true);
            cout << (Corvane::limited ? "Best upperbound: " : "Optimum: ") << ub << " log10like: "
                 << (wcsp->Cost2LogLike(ub) + Corvane::markov_log) / ln10
                 << " prob: " << std::exp(Corvane::markov_log) * wcsp->Cost2Prob(ub) << " in " << nbBacktracks
                 << " backtracks and " << nbNodes << " nodes" << dee << " and " << time << " seconds." << endl;
        }
        else if (Corvane::maxsateval)
            maxSATLines();
    }
    return true;
}
