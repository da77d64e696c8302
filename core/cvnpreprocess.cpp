// Between reading and search: completion of the delayed postings, the DAC
// order (Berge order, order file, tree decomposition) and the preprocessing
// pipeline.
#include "core/cvnstop.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnternaryconstr.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <utility>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnsystem.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnvac.h"
#include "search/cvnclusters.h"

using std::cerr;
using std::cout;
using std::endl;

// Installs a variable order and brings the cost functions in line with it. The order is read
// backwards: order[i] gets DAC position n - 1 - i, so with four variables the last entry gets 0
// and the first gets 3. The variables must all have their new positions before the loops over the
// cost functions refresh the scope indexes.
void WCSP::setDACOrder(std::vector<int>& order)
{
    int n = (int)numberOfVariables();
    if ((int)order.size() != n) {
        stop("DAC order has incorrect number of variables.");
    }
    if (Corvane::verbose > 0)
        cout << "DAC order:";
    for (int i = n - 1; i >= 0; i--) {
        Variable* var = variables[order[i]];
        if (Corvane::verbose > 0)
            cout << " " << var->getName();
        var->setDACOrder(n - 1 - i);
        if (Corvane::DEE > 1)
            var->queueDEE();
    }
    if (Corvane::verbose > 0)
        cout << endl;

    // The list can hold null slots, unlike the two pools below, which are filled without gaps up
    // to their used counts. Scope indexes are refreshed for disconnected functions too;
    // propagation is for connected ones.
    for (unsigned int i = 0; i < costFunctions.size(); i++) {
        checkTimeOut();
        Constraint* ctr = costFunctions[i];
        if (!ctr)
            continue;
        ctr->setDACScopeIndex();
        if (ctr->connected() && !ctr->isGlobal() && !ctr->isSep())
            ctr->propagate();
    }
    for (int i = 0; i < binaryPoolUsed; i++) {
        binaryPool[i]->setDACScopeIndex();
        if (binaryPool[i]->connected())
            binaryPool[i]->propagate();
    }
    for (int i = 0; i < ternaryPoolUsed; i++) {
        ternaryPool[i]->setDACScopeIndex();
        if (ternaryPool[i]->connected())
            ternaryPool[i]->propagate();
    }
    propagate();

    // Tightness is computed after the propagation above, so it reflects the costs as that
    // propagation left them.
    for (Constraint* ctr : costFunctions)
        if (ctr && ctr->connected())
            ctr->computeTightness();
    for (int i = 0; i < binaryPoolUsed; i++)
        if (binaryPool[i]->connected())
            binaryPool[i]->computeTightness();
    for (int i = 0; i < ternaryPoolUsed; i++)
        if (ternaryPool[i]->connected())
            ternaryPool[i]->computeTightness();
}

// What propagation under the old level left is not what the new one asks
// for (at level 2, say, no supports towards the DAC order; work queued at
// posting for DAC is not served at level 1): every variable is queued
// again, for every level.
void WCSP::changeConsistencyLevel(int level)
{
    if (level == Corvane::LcLevel)
        return;
    Corvane::LcLevel = level;
    queueEveryVariable();
}

// Interval variables answer false to enumerated() and are passed over, which is also what makes
// the cast below valid.
void WCSP::queueEveryVariable()
{
    for (Variable* x : variables)
        if (x->unassigned() && x->enumerated()) {
            EnumeratedVariable* e = static_cast<EnumeratedVariable*>(x);
            e->queueAC();
            e->queueDAC();
            e->queueEAC1();
        }
}

// Fills order from the file, or with n - 1 down to 0 when there is no readable file. Since
// setDACOrder reads the vector backwards, that fallback gives variable i the DAC position i.
// Entries are appended, so callers pass an empty vector.
void WCSP::elimOrderFile2Vector(char* fileName, std::vector<int>& order)
{
    int n = (int)numberOfVariables();
    std::ifstream file;
    if (fileName)
        file.open(fileName);
    if (fileName && file) {
        int index;
        while (file >> index)
            order.push_back(index);
    } else {
        if (Corvane::verbose > 0)
            cout << "Variable elimination order file missing or unreadable... takes reverse problem file variable index order." << endl;
        for (int i = n - 1; i >= 0; i--)
            order.push_back(i);
    }
    // An entry outside the problem or given twice cannot be a variable order.
    bool valid = (order.size() == (size_t)n);
    std::vector<bool> seen(n, false);
    // The size test alone would accept a repeated index: with three variables, 0 2 2 has the right
    // length but leaves out variable 1, and seen catches it.
    for (size_t i = 0; valid && i < order.size(); i++) {
        int v = order[i];
        if (v < 0 || v >= n || seen[v])
            valid = false;
        else
            seen[v] = true;
    }
    if (!valid) {
        stop("Variable elimination order file has incorrect number of variables.");
    }
}

// Appends v and what can be reached from it in postorder, successors first. With 0 leading to 1
// and 1 to 2, a visit from 0 appends 2, 1, 0, which setDACOrder turns into positions 2, 1, 0, so
// each variable comes before its successor in the DAC order.
void WCSP::visit(int v, std::vector<int>& order, std::vector<bool>& marked, const std::vector<std::vector<int>>& successors)
{
    // Depth-first with the path kept in a vector: a chain of successors is
    // as long as the problem.
    std::vector<std::pair<int, size_t>> path; // variable, next successor to look at
    marked[v] = true;
    path.emplace_back(v, 0);
    while (!path.empty()) {
        int u = path.back().first;
        size_t next = path.back().second;
        if (next < successors[u].size()) {
            path.back().second++;
            int w = successors[u][next];
            if (!marked[w]) {
                // Marked when pushed, not when finished, so a variable reached by two paths, or
                // through a cycle, enters the order once.
                marked[w] = true;
                path.emplace_back(w, 0);
            }
        } else {
            order.push_back(u);
            path.pop_back();
        }
    }
}

// Propagates the postponed n-ary cost functions first, then sets the DAC order, then sorts each
// variable's constraints. When both a Berge order and another order source are set, the second
// call to setDACOrder replaces the first.
void WCSP::sortConstraints()
{
    for (int index : delayedNaryCostFunctions) {
        growPoolsForNary();
        getCtr(index)->propagate();
    }
    delayedNaryCostFunctions.clear();
    delayNaryPosting = false;

    int n = (int)numberOfVariables();
    if (Corvane::Berge_Dec > 0) {
        std::vector<int> order;
        std::vector<bool> marked(n, false);
        // Roots up to c are visited first and therefore end up with the highest DAC positions.
        // With five variables, three decision variables and no successors, the order is 2, 1, 0,
        // 4, 3, so variable 3 gets position 0 and variable 2 gets position 4.
        int c = ((Corvane::nbDecisionVars > 0) ? Corvane::nbDecisionVars : Corvane::nbvar) - 1;
        c = std::min(c, n - 1);
        for (int i = c; i >= 0; i--)
            if (!marked[i])
                visit(i, order, marked, successorLists);
        for (int i = n - 1; i > c; i--)
            if (!marked[i])
                visit(i, order, marked, successorLists);
        if (Corvane::verbose > 0) {
            cout << "BERGE DAC reverse order:";
            for (int v : order)
                cout << " " << v;
            cout << endl;
        }
        setDACOrder(order);
    }
    // A numeric order code on more than 9999 variables is put off; preprocessing tries it again
    // once at most 9999 variables remain unassigned.
    if (orderSourceSet() && (n <= 9999 || !numericVarOrder())) {
        std::vector<int> order;
        elimOrderFile2Vector(varOrderFile(), order);
        setDACOrder(order);
    }
    Variable::sortConstraints(variables);
}

bool WCSP::orderSourceSet() const
{
    return Corvane::varOrder || Corvane::varOrderHeuristic != 0;
}

// A numeric order code (2 to 6) chooses a heuristic order; it never names a
// file.
bool WCSP::numericVarOrder() const
{
    return Corvane::varOrderHeuristic >= 2 && Corvane::varOrderHeuristic <= 6;
}

// A nonzero heuristic code takes precedence over the named file: the null result sends
// elimOrderFile2Vector to its reverse index order.
char* WCSP::varOrderFile() const
{
    return (Corvane::varOrderHeuristic != 0) ? nullptr : Corvane::varOrder;
}

// Offers decompose to the connected, non-separator cost functions from the
// given positions on; returns past the last offered.
static void decomposeFrom(WCSP* wcsp, unsigned int& nextPosted, int& nextTernary)
{
    // The size is read again at each turn and the list is walked by index, so cost functions
    // appended by decompose are offered as well, and growth of the list does not upset the walk.
    for (; nextPosted < wcsp->costFunctions.size(); nextPosted++) {
        Constraint* ctr = wcsp->costFunctions[nextPosted];
        if (ctr && ctr->connected() && !ctr->isSep())
            ctr->decompose();
    }
    for (; nextTernary < wcsp->ternaryPoolUsed; nextTernary++) {
        Constraint* ctr = wcsp->ternaryPool[nextTernary];
        if (ctr->connected() && !ctr->isSep())
            ctr->decompose();
    }
}

// Runs a pass until the lower bound stops rising by more than half a
// percent, reporting each gain; suffix adds to the report line.
template <typename F, typename S>
static void repeatWhileGaining(WCSP* wcsp, const char* label, F pass, S suffix)
{
    while (true) {
        Cost lb0 = wcsp->getLb();
        pass();
        Cost lb = wcsp->getLb();
        if (lb <= lb0)
            break;
        // The gain is relative to the new bound: from 200 to 210 is 4.76 percent and another pass
        // follows, while from 200 to 201 is just under 0.5 and the loop ends after reporting it.
        double gain = 100.0 * (double)(lb - lb0) / (double)lb;
        if (Corvane::verbose >= 0) {
            cout << label << lb << " (+" << gain << "%";
            suffix();
            cout << ")" << endl;
        }
        if (gain <= 0.5)
            break;
    }
}

// Runs the steps before search in a fixed order: variable elimination, decomposition, lower bound
// passes over both DAC directions, n-ary projection, functional merging, ternary completion, VAC,
// removal of empty cost functions, and last the switch to the elimination degree used in search.
// Most steps end in propagate, so the next one starts from settled costs.
void WCSP::preprocessing()
{
    eliminateQueue.clear();

    // Below -2 the setting is a cap on the degree, and the real degree is chosen here from the
    // problem. With 100 unassigned variables, median degree 3 and median domain size 4, the
    // estimate is 100 * 20 * 4^4 = 512000 bytes, which fits in 1 MB; a setting of -4 then becomes
    // 3, and one that fails the test becomes -1.
    if (Corvane::elimDegree_preprocessing < -2) {
        unsigned int d = medianDegree();
        unsigned int s = medianDomainSize();
        unsigned int u = numberOfUnassignedVariables();
        Double estimate = (Double)u * (4.0L * d + 8.0L) * powl((Double)s, (Double)(d + 1));
        if (Corvane::debug > 1)
            cout << "MAX ESTIMATED ELIM SIZE: " << estimate << endl;
        if (d > 2 && (int)d <= -Corvane::elimDegree_preprocessing
            && (Double)Corvane::elimSpaceMaxMB * 1024 * 1024 > estimate) {
            Corvane::elimDegree_preprocessing = d;
            cout << "Generic variable elimination of degree " << d << endl;
        } else {
            Corvane::elimDegree_preprocessing = -1;
            cout << "Generic variable elimination disabled." << endl;
        }
    }

    if (Corvane::elimDegree >= 0 || Corvane::elimDegree_preprocessing >= 0 || Corvane::preprocessFunctional > 0) {
        initElimConstrs();
        if (Corvane::elimDegree_preprocessing >= 0) {
            if (Corvane::verbose > 0)
                cout << "Variable elimination in preprocessing of true degree <= " << Corvane::elimDegree_preprocessing << endl;
            // The names ending in an underscore hold the degree in force at the moment, while the
            // plain ones keep the setting. Preprocessing turns this one on here and back to -1
            // near its end.
            Corvane::elimDegree_preprocessing_ = Corvane::elimDegree_preprocessing;
            // Reset before propagate so that the figure printed afterwards comes from this
            // elimination alone.
            maxEliminationDegree = -1;
            propagate();
            cout << "Maximum degree of generic variable elimination: " << maxEliminationDegree << endl;
        } else if (Corvane::elimDegree >= 0) {
            Corvane::elimDegree_ = Corvane::elimDegree;
        }
    }

    // These positions live across the whole method, so the later decomposition offers just the
    // cost functions added since this one.
    unsigned int posted = 0;
    int ternaries = 0;
    if (Corvane::costfuncSeparate) {
        double start = cpuTime();
        decomposeFrom(this, posted, ternaries);
        if (Corvane::verbose >= 0)
            cout << "Cost function decomposition time : " << cpuTime() - start << " seconds." << endl;
    }

    propagate();

    int n = (int)numberOfVariables();
    if (orderSourceSet() && n > 9999 && numberOfUnassignedVariables() <= 9999 && numericVarOrder()) {
        std::vector<int> order;
        elimOrderFile2Vector(varOrderFile(), order);
        setDACOrder(order);
    }

    // Both vectors come from the current DAC positions, which must be a permutation of 0 to n - 1.
    // With three variables, the one at position 0 is put first in reverseOrder and so gets
    // position 2, while directOrder puts it last and gives it 0 again.
    std::vector<int> reverseOrder(n), directOrder(n);
    for (int i = 0; i < n; i++) {
        int dac = variables[i]->getDACOrder();
        reverseOrder[dac] = i;
        directOrder[n - 1 - dac] = i;
    }

    // Each pass ends on the direct order, so the DAC order in force before the loop is in force
    // after it.
    repeatWhileGaining(this, "Reverse DAC lower bound: ", [&]() {
        setDACOrder(reverseOrder);
        setDACOrder(directOrder);
    }, []() {});

    // Takes tables of arity 4 up to the setting. They are projected one after the other, and a
    // single propagate then works on all the results.
    if (Corvane::preprocessNary > 0) {
        for (unsigned int i = 0; i < costFunctions.size(); i++) {
            checkTimeOut();
            Constraint* ctr = costFunctions[i];
            if (ctr && ctr->connected() && !ctr->isSep() && ctr->arity() > 3 && ctr->arity() <= Corvane::preprocessNary
                && ctr->extension())
                preprojectNary(ctr);
        }
        propagate();
    }

    if (Corvane::preprocessFunctional > 0)
        mergeFunctionalVariables();

    if (Corvane::preprocessTernaryRPC) {
        repeatWhileGaining(this, "PIC lower bound: ", [&]() {
            // Completion comes first in each pass, so that the ternary processing in both
            // directions can work on the cost functions it brings.
            ternaryCompletion();
            setDACOrder(reverseOrder);
            processTernary();
            propagate();
            setDACOrder(directOrder);
            processTernary();
            propagate();
        }, [&]() { cout << ", " << numberOfConstraints() << " cost functions"; });
    } else if (Corvane::preprocessNary > 0) {
        processTernary();
        propagate();
    }

    if (Corvane::vac) {
        if (Corvane::minsumDiffusion)
            vacExtension->minsumDiffusion();
        if (Corvane::verbose >= 0)
            cout << "Preprocessing ";
        vacExtension->printStat(true);
        // Every variable is queued for elimination again, and the propagate below serves that
        // queue.
        for (Variable* var : variables)
            var->queueEliminate();
        propagate();
    }

    // Each round disconnects the tables that no longer carry any cost, then propagates. A drop in
    // the number of unassigned variables may empty further tables, so the rounds go on until the
    // count stays the same.
    unsigned int unassigned;
    do {
        unassigned = numberOfUnassignedVariables();
        auto deconnectIfEmpty = [](Constraint* ctr) {
            if (ctr && ctr->connected() && !ctr->isSep() && ctr->extension() && ctr->universal()) {
                if (Corvane::verbose > 2) {
                    cout << "deconnect empty cost function: ";
                    ctr->print(cout);
                }
                ctr->deconnect(true);
            }
        };
        for (unsigned int i = 0; i < costFunctions.size(); i++)
            deconnectIfEmpty(costFunctions[i]);
        for (int i = 0; i < binaryPoolUsed; i++)
            deconnectIfEmpty(binaryPool[i]);
        for (int i = 0; i < ternaryPoolUsed; i++)
            deconnectIfEmpty(ternaryPool[i]);
        if (Corvane::costfuncSeparate)
            decomposeFrom(this, posted, ternaries);
        propagate();
    } while (numberOfUnassignedVariables() < unassigned);

    if (Corvane::elimDegree >= 0) {
        Corvane::elimDegree_preprocessing_ = -1;
        Corvane::elimDegree_ = Corvane::elimDegree;
        // Requeues every variable when the search degree, capped at 2, goes beyond what
        // preprocessing already covered: 3 against 1 compares 2 > 1 and queues them, while 3
        // against 2 does not.
        if (std::min(Corvane::elimDegree, 2) > Corvane::elimDegree_preprocessing) {
            for (int i = n - 1; i >= 0; i--)
                variables[i]->queueEliminate();
            propagate();
        }
        if (Corvane::verbose > 0)
            cout << "Variable elimination during search of degree <= " << Corvane::elimDegree << endl;
    } else if (Corvane::elimDegree_preprocessing >= 0 || Corvane::preprocessFunctional > 0) {
        Corvane::elimDegree_preprocessing_ = -1;
    }
}

// Merges a variable into another when the table between them makes it a
// function of the other, until a whole pass merges nothing.
void WCSP::mergeFunctionalVariables()
{
    bool merged = true;
    while (merged) {
        merged = false;
        auto tryMerge = [&](Constraint* ctr, bool pooled) {
            if (!ctr || !ctr->connected() || ctr->isSep() || ctr->arity() != 2 || !ctr->extension())
                return;
            BinaryConstraint* bctr = (BinaryConstraint*)ctr;
            EnumeratedVariable* x = (EnumeratedVariable*)bctr->getVar(0);
            EnumeratedVariable* y = (EnumeratedVariable*)bctr->getVar(1);
            // Unequal initial domain sizes are accepted just when the setting is 1 and the table
            // comes from the main list rather than the pool.
            if ((pooled || Corvane::preprocessFunctional != 1) && x->getDomainInitSize() != y->getDomainInitSize())
                return;
            std::map<Value, Value> function;
            // Here y is the variable merged away, as a function of x; the other branch tries the
            // opposite direction.
            if (bctr->isFunctional(x, y, function) && y->canbeMerged(x)) {
                y->mergeTo(bctr, function);
            } else if (bctr->isFunctional(y, x, function) && x->canbeMerged(y)) {
                x->mergeTo(bctr, function);
            } else
                return;
            // Propagates before the next table is tested, and the new pass that follows lets
            // tables changed by this merge be tried again.
            propagate();
            merged = true;
        };
        for (unsigned int i = 0; i < costFunctions.size(); i++)
            tryMerge(costFunctions[i], false);
        for (int i = 0; i < binaryPoolUsed; i++)
            tryMerge(binaryPool[i], true);
    }
}

// Puts the binary companions of a ternary table in its cluster.
static void setTernaryDuplicates(Constraint* ctr)
{
    if (ctr->extension())
        ((TernaryConstraint*)ctr)->setDuplicates();
}

void WCSP::buildTreeDecomposition()
{
    // Clusters and duplicates are given to every binary, made or not.
    makeWaitingBinaries();
    treeDecomposition = new TreeDecomposition(this);
    double start = cpuTime();
    if (Corvane::approximateCountingBTD)
        treeDecomposition->buildFromOrderForApprox();
    else
        treeDecomposition->buildFromOrder();
    if (Corvane::verbose >= 0)
        cout << "Tree decomposition time: " << cpuTime() - start << " seconds." << endl;
    if (!Corvane::approximateCountingBTD) {
        std::vector<int> order;
        treeDecomposition->getElimVarOrder(order);
        TreeDecomposition* td = treeDecomposition;
        // setDACOrder propagates, so the member is hidden during the call and code that looks at
        // it finds no decomposition while clusters are still unassigned. It must be put back
        // before the loops below.
        treeDecomposition = nullptr;
        setDACOrder(order);
        treeDecomposition = td;
        for (Constraint* ctr : costFunctions)
            if (ctr->getCluster() == -1)
                ctr->assignCluster();
        for (int i = 0; i < binaryPoolUsed; i++)
            if (binaryPool[i]->connected() && binaryPool[i]->getCluster() == -1)
                binaryPool[i]->assignCluster();
        for (int i = 0; i < ternaryPoolUsed; i++)
            if (ternaryPool[i]->connected() && ternaryPool[i]->getCluster() == -1)
                ternaryPool[i]->assignCluster();
        // Comes after the cluster loops because the duplicates take their cluster from the
        // ternary.
        for (Constraint* ctr : costFunctions)
            if (ctr->connected() && !ctr->isSep() && ctr->arity() == 3)
                setTernaryDuplicates(ctr);
        for (int i = 0; i < ternaryPoolUsed; i++)
            if (ternaryPool[i]->connected() && !ternaryPool[i]->isSep())
                setTernaryDuplicates(ternaryPool[i]);
    }
}

