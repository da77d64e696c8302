/*
 * Raises the lower bound of a weighted constraint network through virtual arc consistency over its
 * binary cost tables. propagate drives the work at one cost threshold: pass 1 deletes values in a
 * relaxed problem until a domain empties or the queue runs dry, the saved domains come back, pass
 * 2 walks the deletions backwards to see how much cost each one must supply, and pass 3 replays
 * them forwards to move that cost into the bound. The passes communicate through incVar,
 * removalRecord, traceBack and minLambda, so their order is fixed. When no domain empties, the
 * threshold drops along a scale built from the recorded costs.
 */
#include "costfunctions/cvnvac.h"

#include <iostream>

#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "search/cvnclusters.h"
#include "costfunctions/cvnvacutils.h"

using std::cout;
using std::endl;

// itThreshold starts at MIN_COST, the value that keeps propagate out of its loop, so nothing is
// tried until a threshold has been set.
VACExtension::VACExtension(WCSP* w)
    : wcsp(w)
    , nbIterations(0)
    , incVar(-1)
    , itThreshold(MIN_COST)
    , breakCycles(0)
    , smallRaises(0)
    , rounds(0)
    , minLambda(MAX_COST)
    , sumLb(MIN_COST)
    , nbIncrements(0)
    , sumCycleSize(0)
    , sumK(0)
    , maxK(0)
    , bottleneckVar(-1)
    , bottleneckCostFunction(nullptr)
    , bottleneckCost(MIN_COST)
    , singletonTried(false)
{
}

void VACExtension::queueVAC(DLink<VariableWithTimeStamp>* link)
{
    vacQueue.push(link, wcsp->getTimeStamp());
}

void VACExtension::queueSeekSupport(DLink<VariableWithTimeStamp>* link)
{
    seekSupportQueue.push(link, wcsp->getTimeStamp());
}

// Interval variables take no part in VAC: they are never VACVariable.
static VACVariable* vacVariable(Variable* v)
{
    return v->enumerated() ? static_cast<VACVariable*>(v) : nullptr;
}

// Binary tables are the only cost functions of arity 2 kept in extension.
static bool isVACTable(Constraint* c)
{
    return c->arity() == 2 && c->extension() && !c->isSep();
}

// Pops every link instead of forgetting them, so that each variable can be
// queued again in the next iteration of the same propagation pass.
void VACExtension::emptyQueue(Queue& q)
{
    while (!q.empty())
        q.pop();
}

void VACExtension::histogram(Cost c)
{
    // Costs that never reach the problem (0, or negative unary entries) do
    // not shape the scale.
    if (c <= MIN_COST)
        return;
    std::map<Cost, int>::iterator it = scaleCost.find(c);
    if (it == scaleCost.end())
        scaleCost[c] = 0;
    else
        it->second++;
}

// Cuts the recorded costs, in ascending order, each time more than bucket counts have piled up,
// and keeps the cost at each cut as a threshold. The bucket doubles (50, 100, 200...) until at
// most 20 cuts remain, which bounds the number of thresholds however many distinct costs there
// are.
void VACExtension::histogram()
{
    long long bucket = 50;
    long long sum = 0;
    for (;;) {
        scaleVAC.clear();
        if (scaleCost.empty())
            break;
        for (std::map<Cost, int>::iterator it = scaleCost.begin(); it != scaleCost.end(); ++it) {
            sum += it->second;
            if (sum > bucket) {
                // Costs are visited from small to large, so pushing at the front leaves the list
                // in descending order. iniThreshold takes the front as the largest, and
                // nextScaleCost stops at the first smaller entry.
                scaleVAC.push_front(it->first);
                sum = 0;
            }
        }
        if (scaleVAC.empty() || scaleVAC.size() <= 20)
            break;
        bucket *= 2;
    }
    if (Corvane::verbose > 0 && !scaleCost.empty()) {
        cout << "Reverse Costs Range and Scale: " << scaleCost.rbegin()->first;
        for (std::list<Cost>::iterator it = scaleVAC.begin(); it != scaleVAC.end(); ++it)
            cout << " " << *it;
        cout << " " << scaleCost.begin()->first << endl;
    }
}

// A cycle of Bool(P) through small costs can be found again and again at one
// threshold, each time raising the lower bound by its smallest cost: with
// large costs elsewhere the number of rounds follows their magnitude. After
// SMALL_RAISE_LIMIT rounds that raised the bound by less than the gap divided
// by SMALL_RAISE_SHARE, or ROUND_LIMIT rounds of any size, the threshold
// moves on (stopping early only leaves fewer costs moved).
static const int SMALL_RAISE_LIMIT = 100;
static const Cost SMALL_RAISE_SHARE = 1000000;
static const int ROUND_LIMIT = 10000;

// The threshold is capped at the upper bound, which also serves when no scale exists. The two
// counters describe work at one threshold only, so they restart with it.
void VACExtension::iniThreshold()
{
    smallRaises = 0;
    rounds = 0;
    Cost ub = wcsp->getUb();
    if (scaleVAC.empty())
        itThreshold = ub;
    else
        itThreshold = std::min(scaleVAC.front(), ub);
}

void VACExtension::init()
{
    // Pass 3 may have raised the thresholds of some variables to break cycles; this puts them back
    // so that their small costs count again.
    for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++)
        if (VACVariable* x = vacVariable(wcsp->getVar(i)))
            x->setThreshold(MIN_COST);
    iniThreshold();
}

// Moves to the first scale entry strictly below the current threshold. With a scale of 40, 12, 3
// and a threshold of 40, the next is 12; an upper bound of 20 used as threshold also leads to 12.
void VACExtension::nextScaleCost()
{
    Cost newThreshold = MIN_COST;
    bool found = false;
    for (std::list<Cost>::iterator it = scaleVAC.begin(); it != scaleVAC.end(); ++it) {
        if (*it < itThreshold) {
            newThreshold = *it;
            found = true;
            break;
        }
    }
    // Below the smallest scale entry the threshold is halved instead, for example from 12 to 6 to
    // 3, until it falls under the floor.
    if (!found)
        newThreshold = itThreshold / 2;
    // The root node has its own floor. Any threshold under the floor becomes MIN_COST, which ends
    // the loop in propagate.
    Cost floor = (wcsp->getStore()->getDepth() == 0) ? Corvane::costThresholdPre : Corvane::costThreshold;
    if (newThreshold < floor)
        newThreshold = MIN_COST;
    itThreshold = newThreshold;
    smallRaises = 0;
    rounds = 0;
}

void VACExtension::reset()
{
    emptyQueue(vacQueue);
    if (Corvane::vacValueHeuristic)
        emptyQueue(seekSupportQueue);
    removalRecord.clear();
    traceBack.clear();
    if (itThreshold <= MIN_COST)
        return;
    // b becomes the integer base-2 logarithm of the threshold: 12 halves to 6, 3 and 1, giving b =
    // 3. Scanning starts at that bucket instead of visiting all variables.
    int b = 0;
    for (Cost t = itThreshold; t > 1; t >>= 1)
        b++;
    TreeDecomposition* td = wcsp->getTreeDec();
    for (int bucket = b; bucket < wcsp->getNCBucketCount(); bucket++) {
        BTList<Variable*>& vars = wcsp->ncBuckets[bucket];
        for (BTList<Variable*>::iterator it = vars.begin(); it != vars.end(); ++it) {
            VACVariable* x = vacVariable(*it);
            // The bucket index is only a coarse filter, so the exact maximum cost is still
            // compared with the threshold.
            if (x && x->unassigned() && x->getMaxCost() >= itThreshold) {
                if (td && !td->isActiveAndInCurrentClusterSubTree(x->getCluster()))
                    continue;
                x->queueVAC();
            }
        }
    }
}

// Spreads deletions from each queued variable to its neighbours until nothing changes or a domain
// empties. On a wipe-out it returns at once, leaving incVar on the emptied variable; running to
// the end sets incVar to -1.
void VACExtension::enforcePass1()
{
    while (!vacQueue.empty()) {
        checkTimeOut();
        VACVariable* xj = static_cast<VACVariable*>(vacQueue.pop_first());
        for (BTList<ConstraintLink>::iterator it = xj->beginConstr(); it != xj->endConstr(); ++it) {
            Constraint* c = (*it).constr;
            if (isVACTable(c)) {
                if (enforcePass1(xj, static_cast<VACBinaryConstraint*>(c)))
                    return;
            }
        }
    }
    incVar = -1;
}

bool VACExtension::enforcePass1(VACVariable* xj, VACBinaryConstraint* c)
{
    VACVariable* xi = static_cast<VACVariable*>(c->getVar(1 - c->getIndex(xj)));
    for (EnumeratedVariable::iterator it = xi->begin(); it != xi->end(); ++it) {
        Value a = *it;
        // Only a value whose unary cost counts as null needs a table to justify its deletion. Its
        // killer and its place in removalRecord are kept so that pass 2 can explain it later.
        if (xi->isNullCost(xi->getCost(a))) {
            if (c->revise(xi, a)) {
                bool wipeOut = xi->removeVAC(a);
                xi->setKiller(a, xj->wcspIndex);
                removalRecord.push_back(std::make_pair(xi->wcspIndex, a));
                xi->queueVAC();
                if (Corvane::vacValueHeuristic)
                    xi->queueSeekSupport();
                if (wipeOut) {
                    incVar = xi->wcspIndex;
                    return true;
                }
            }
        } else {
            // The unary cost itself forbids this value, so no killer or record is stored: pass 2
            // draws on that cost directly and traces no further.
            xi->removeVAC(a);
        }
    }
    return false;
}

// Computes how many units of lambda each value must provide, then the largest lambda the available
// costs can pay for. It needs incVar and removalRecord from pass 1 and runs on the restored
// domains, since the deleted values must be visited again.
void VACExtension::enforcePass2()
{
    VACVariable* x0 = static_cast<VACVariable*>(wcsp->getVar(incVar));
    Cost lb = wcsp->getLb();
    Cost ub = wcsp->getUb();
    // Each value of the emptied variable must supply one unit. Where its unary cost is null, the
    // mark asks for its deletion to be explained; otherwise that cost limits lambda.
    for (EnumeratedVariable::iterator it = x0->begin(); it != x0->end(); ++it) {
        Value a = *it;
        x0->addToK(a, 1, nbIterations);
        Cost cost = x0->getCost(a);
        if (x0->isNullCost(cost))
            x0->setMark(a, nbIterations);
        else if (cost < minLambda)
            minLambda = cost;
    }
    // Newest deletions come first: a deletion depends only on earlier ones, so the demand on a
    // value is complete when its record is reached. Unmarked deletions played no part in the
    // wipe-out and are skipped.
    while (!removalRecord.empty()) {
        std::pair<int, Value> p = removalRecord.back();
        removalRecord.pop_back();
        int i = p.first;
        Value a = p.second;
        VACVariable* xi = static_cast<VACVariable*>(wcsp->getVar(i));
        if (!xi->isMarked(a, nbIterations))
            continue;
        VACVariable* xj = static_cast<VACVariable*>(wcsp->getVar(xi->getKiller(a)));
        traceBack.push_back(p);
        VACBinaryConstraint* c = static_cast<VACBinaryConstraint*>(xi->getConstr(xj));
        int ki = xi->getK(a, nbIterations);
        for (EnumeratedVariable::iterator it = xj->begin(); it != xj->end(); ++it) {
            Value b = *it;
            Cost w = c->getCost(xi, xj, a, b);
            if (c->isNullCost(w)) {
                // Cost extended from (xj, b) into the table serves all values of xi at once, so
                // the table needs the maximum of their demands, not the sum. If 2 units were
                // already asked for and ki is 3, only 1 more is added to b.
                int need = ki - c->getK(xj, b, nbIterations);
                if (need > 0) {
                    xj->addToK(b, need, nbIterations);
                    c->setK(xj, b, ki, nbIterations);
                    Cost u = xj->getCost(b);
                    if (xj->isNullCost(u)) {
                        xj->setMark(b, nbIterations);
                    } else if (lb + u < ub) {
                        // A value that would reach the upper bound is already forbidden and sets
                        // no limit. Otherwise its cost is shared among its units: a cost of 10
                        // with 4 units allows a lambda of 2. A quotient of zero is remembered as
                        // the bottleneck.
                        Cost q = u / xj->getK(b, nbIterations);
                        if (q < minLambda) {
                            minLambda = q;
                            if (q <= MIN_COST) {
                                bottleneckVar = xj->wcspIndex;
                                bottleneckCostFunction = nullptr;
                                bottleneckCost = u;
                            }
                        }
                    }
                }
            } else {
                // When b was itself deleted because of xi and is part of the explanation, the same
                // table entry must pay for both directions. With ki = 2 and 3 units on b, the cost
                // w is divided by 5.
                int kk = ki;
                if (xj->getKiller(b) == i && xj->isMarked(b, nbIterations))
                    kk += xj->getK(b, nbIterations);
                if (lb + w < ub) {
                    Cost q = w / kk;
                    if (q < minLambda) {
                        minLambda = q;
                        if (q <= MIN_COST) {
                            bottleneckVar = -1;
                            bottleneckCostFunction = c;
                            bottleneckCost = w;
                        }
                    }
                }
            }
        }
    }
    if (Corvane::verbose >= 2)
        cout << "minLambda: " << minLambda << "\t\t (lb = " << lb << ", ub = " << ub << ")" << endl;
}

// Returns true only when the lower bound was raised. Otherwise no cost has moved and propagate
// tries again, unless the threshold was set to MIN_COST.
bool VACExtension::enforcePass3()
{
    Cost lambda = minLambda;
    if (lambda <= MIN_COST) {
        // Counting the bottleneck's cost as null breaks the cycle that
        // keeps lambda at zero.
        if (bottleneckCostFunction)
            bottleneckCostFunction->setThreshold(bottleneckCost + 1);
        else if (bottleneckVar >= 0)
            static_cast<VACVariable*>(wcsp->getVar(bottleneckVar))->setThreshold(bottleneckCost + 1);
        // A cost of 3 shared by 4 units gives a lambda of 0, so its owner's threshold becomes 4.
        // After five such attempts in one call of propagate, the sixth gives up and ends the loop.
        breakCycles++;
        if (breakCycles > 5) {
            incVar = -1;
            itThreshold = MIN_COST;
        }
        return false;
    }
    nbIncrements++;
    sumLb += lambda;
    sumCycleSize += traceBack.size();
    int m = 0;
    while (!traceBack.empty()) {
        // traceBack was filled from newest to oldest, so popping it yields the oldest deletion
        // first. This order matters: a value receives its cost from one step before a later step
        // extends that cost further.
        std::pair<int, Value> p = traceBack.back();
        traceBack.pop_back();
        VACVariable* xi = static_cast<VACVariable*>(wcsp->getVar(p.first));
        Value a = p.second;
        VACVariable* xj = static_cast<VACVariable*>(wcsp->getVar(xi->getKiller(a)));
        VACBinaryConstraint* c = static_cast<VACBinaryConstraint*>(xj->getConstr(xi));
        int ki = xi->getK(a, nbIterations);
        m = std::max(m, ki);
        for (EnumeratedVariable::iterator it = xj->begin(); it != xj->end(); ++it) {
            Value b = *it;
            int kk = c->getK(xj, b, nbIterations);
            if (kk == 0)
                continue;
            // Clearing the demand before extending makes the transfer happen once, even when
            // several values of xi rely on the same (xj, b).
            c->setK(xj, b, 0, nbIterations);
            c->VACextend(xj, b, lambda * kk);
            if (Corvane::LcLevel == 1) {
                xj->queueAC();
                xi->queueAC();
            } else if (c->getDACScopeIndex() == c->getIndex(xj)) {
                xj->queueAC();
                xj->queueEAC1();
                xi->queueDAC();
            } else {
                xj->queueDAC();
                xi->queueAC();
                xi->queueEAC1();
            }
        }
        // After the extensions, each pair of a with a value of xj holds enough cost to give lambda
        // * ki to the unary cost of a.
        c->VACproject(xi, a, lambda * ki);
    }
    sumK += m;
    maxK = std::max(maxK, m);
    VACVariable* x0 = static_cast<VACVariable*>(wcsp->getVar(incVar));
    // Each value of the emptied variable now has at least lambda, so that amount can be taken from
    // all of them and added to the lower bound.
    x0->extendAll(lambda);
    x0->projectLB(lambda);
    return true;
}

// Stops after the first raise of the lower bound or when the threshold reaches MIN_COST. The
// threshold is kept between calls, so a later call resumes at the same scale.
void VACExtension::propagate()
{
    if (wcsp->getStore()->getDepth() >= Corvane::vac)
        return;
    // The gap can be computed once because the loop ends as soon as the lower bound changes. It is
    // also the starting limit on lambda.
    Cost gap = wcsp->getUb() - wcsp->getLb();
    breakCycles = 0;
    heuristicValues.clear();
    bool heuristicValid = false;
    while (itThreshold != MIN_COST) {
        checkTimeOut();
        // Demands and marks are stamped with this number, so those of earlier iterations expire
        // without being cleared.
        nbIterations++;
        minLambda = gap;
        reset();
        wcsp->getStore()->store();
        enforcePass1();
        bool acyclic = isVAC();
        if (acyclic && Corvane::vacValueHeuristic) {
            // Must run before restore, while the domains still show the deletions of pass 1.
            collectHeuristic();
            heuristicValid = true;
        }
        wcsp->getStore()->restore();
        if (acyclic) {
            nextScaleCost();
            continue;
        }
        enforcePass2();
        if (Corvane::verbose > 0)
            cout << "VAC Lb: " << wcsp->getLb() << "    incvar: " << incVar << "    minlambda: " << minLambda << "      itThreshold: " << itThreshold << endl;
        Cost lambda = minLambda;
        if (enforcePass3()) {
            // With a gap of 5000000 the limit is 5, so a lambda of 4 counts as small. Below a gap
            // of 1000000 the quotient is 0 and no raise counts as small.
            if (lambda < gap / SMALL_RAISE_SHARE)
                smallRaises++;
            if (smallRaises >= SMALL_RAISE_LIMIT || ++rounds >= ROUND_LIMIT) {
                nextScaleCost();
                // Past the last threshold the call ends as if Bool(P) were
                // arc consistent.
                if (itThreshold == MIN_COST)
                    incVar = -1;
            }
            break;
        }
    }
    if (heuristicValid)
        applyHeuristic();
}

// Picks, for each queued variable, the first remaining value whose cost is exactly MIN_COST. The
// result of the latest wipe-out-free iteration replaces the earlier ones.
void VACExtension::collectHeuristic()
{
    heuristicValues.clear();
    if (wcsp->getStore()->getDepth() < 2 || Corvane::debug) {
        for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++)
            if (VACVariable* x = vacVariable(wcsp->getVar(i)))
                x->queueSeekSupport();
    }
    int singles = 0;
    int fixed = 0;
    while (!seekSupportQueue.empty()) {
        VACVariable* x = static_cast<VACVariable*>(seekSupportQueue.pop());
        // The value just past the upper end of the domain means that none was found, since canbe
        // then rejects it.
        Value chosen = x->getSup() + 1;
        for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it) {
            if (x->getCost(*it) == MIN_COST) {
                chosen = *it;
                break;
            }
        }
        bool found = x->canbe(chosen);
        if (found)
            heuristicValues.push_back(std::make_pair(x->wcspIndex, chosen));
        if (x->getDomainSize() == 1) {
            singles++;
            if (found)
                fixed++;
        }
    }
    if (Corvane::debug && fixed != 0)
        cout << "[" << wcsp->getStore()->getDepth() << "] " << fixed << "/" << singles - fixed << "/" << wcsp->numberOfUnassignedVariables() << " fixed/singletonnonzerocost/unassigned" << endl;
}

// Runs on the restored domains once the loop is over. A value no longer in its domain is only
// reported, and the old support stays.
void VACExtension::applyHeuristic()
{
    for (size_t n = 0; n < heuristicValues.size(); n++) {
        VACVariable* x = static_cast<VACVariable*>(wcsp->getVar(heuristicValues[n].first));
        Value v = heuristicValues[n].second;
        if (x->canbe(v)) {
            if (Corvane::verbose >= 1 && x->getSupport() != v)
                cout << "CHANGE SUPPORT " << x->getName() << " from " << x->getSupport() << " to " << v << endl;
            x->setSupport(v);
        } else if (Corvane::verbose > 0) {
            cout << "WARNING: BAD AC SUPPORT " << v << " FOR VARIABLE " << x->getName() << endl;
        }
    }
}

void VACExtension::printStat(bool lbPrint)
{
    // With no successful iteration the means are reported as 0.
    Double meanLb = (nbIncrements > 0) ? (Double)sumLb / (Double)nbIncrements : 0.;
    double meanCycle = (nbIncrements > 0) ? (double)sumCycleSize / (double)nbIncrements : 0.;
    double meanK = (nbIncrements > 0) ? (double)sumK / (double)nbIncrements : 0.;
    cout << "VAC mean lb/incr: " << meanLb << "     total increments: " << nbIncrements
         << "     cyclesize: " << meanCycle << "     k: " << meanK << " (mean), " << maxK << " (max)" << endl;
    if (lbPrint)
        cout << "Lb after VAC: " << wcsp->getLb() << endl;
    // Clearing the counters makes each report cover only the increments since the previous one.
    sumLb = MIN_COST;
    nbIncrements = 0;
    sumCycleSize = 0;
    sumK = 0;
    maxK = 0;
}

// Starts with every value of every enumerated variable as a candidate; each trial then narrows
// this set.
void VACExtension::iniSingleton()
{
    singletons.clear();
    singletonTried = false;
    for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++) {
        Variable* v = wcsp->getVar(i);
        if (!v->enumerated())
            continue;
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(v);
        for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
            singletons.insert(std::make_pair((int)i, *it));
    }
}

// Intersects the candidates with the values deleted in the latest trial. If one trial deletes
// values 1 and 2 of a variable and the next deletes only 2, only 2 remains.
void VACExtension::updateSingleton()
{
    std::set<std::pair<int, Value>> kept;
    for (std::set<std::pair<int, Value>>::iterator it = singletons.begin(); it != singletons.end(); ++it)
        if (singletonsRemoved.count(*it))
            kept.insert(*it);
    singletons.swap(kept);
    singletonsRemoved.clear();
    singletonTried = true;
}

void VACExtension::removeSingleton()
{
    // A variable without any trial (an interval variable) proves nothing.
    if (!singletonTried)
        singletons.clear();
    // What remains was deleted in every trial, so it is removed from the real domains, and the
    // closing propagate call spreads the consequences.
    for (std::set<std::pair<int, Value>>::iterator it = singletons.begin(); it != singletons.end(); ++it) {
        Variable* x = wcsp->getVar(it->first);
        x->remove(it->second, false);
        x->queueNC();
    }
    wcsp->propagate();
}

// Sweeps over the unassigned variables until averaging changes none of them or the iteration limit
// is reached. The second run starts from the costs left by the first run's propagation.
void VACExtension::minsumDiffusion()
{
    for (int run = 0; run < 2; run++) {
        cout << "MinSumDiffusion: " << endl;
        cout << "   max iterations " << Corvane::minsumDiffusion << endl;
        cout << "   C0 = " << wcsp->getLb() << endl;
        int iterations = 0;
        bool change = true;
        while (change && iterations < Corvane::minsumDiffusion) {
            change = false;
            for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++) {
                checkTimeOut();
                VACVariable* x = vacVariable(wcsp->getVar(i));
                if (x && x->unassigned() && x->averaging()) {
                    x->findSupport();
                    change = true;
                }
            }
            iterations++;
        }
        cout << "   done iterations: " << iterations << endl;
        for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++) {
            VACVariable* x = vacVariable(wcsp->getVar(i));
            if (x && x->unassigned())
                x->findSupport();
        }
        // Costs have shifted between variables and tables, so each connected cost function is
        // propagated again before the queues are processed. Pooled binary and ternary functions
        // are held apart from costFunctions and need their own loops.
        for (size_t i = 0; i < wcsp->costFunctions.size(); i++)
            if (wcsp->costFunctions[i] && wcsp->costFunctions[i]->connected())
                wcsp->costFunctions[i]->propagate();
        for (int i = 0; i < wcsp->binaryPoolUsed; i++) {
            Constraint* c = wcsp->binaryPool[i];
            if (c->connected() && !c->isSep())
                c->propagate();
        }
        for (int i = 0; i < wcsp->ternaryPoolUsed; i++) {
            Constraint* c = wcsp->ternaryPool[i];
            if (c->connected())
                c->propagate();
        }
        wcsp->propagate();
        cout << "   C0 = " << wcsp->getLb() << endl;
    }
}
