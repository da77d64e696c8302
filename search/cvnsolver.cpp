// Solver object, decisions, new solutions and depth-first branch and bound.
#include "search/cvnsolver.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <typeinfo>

#include "core/cvnstop.h"
#include "core/cvnresultfile.h"
#include "core/cvnstack.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "core/cvnwcspinterface.h"
#include "readers/cvnbep.h"
#include "readers/cvnhaplotype.h"
#include "readers/cvnpedigree.h"
#include "readers/cvnreader.h"
#include "search/cvnclusters.h"
#include "search/cvnvarchoice.h"

using std::cerr;
using std::cout;
using std::endl;

// Explores the problem depth first: recursiveSolve opens a node, solveNode picks a variable, and a
// binary or n-ary choice point applies decisions and recurses. Decisions pass through decide,
// which counts the node, changes the domain, propagates, and records the step when best-first
// search may have to replay it. Failure travels in two ways, as a false result inside the search
// and as a Contradiction from the public decision methods. newSolution takes a complete assignment
// and either lowers the upper bound, which prunes the rest of the tree, or adds it to a count or
// to log Z. The node and backtrack counters are shared by the limits, the gap display and the
// reports.
const std::string Solver::CPOperation[5] = { "ASSIGN", "REMOVE", "INCREASE", "DECREASE", "RANGEREMOVAL" };

// The largest value lets the plain comparisons with nbBacktracks work without a special case for
// an unlimited search.
static const int64_t NO_LIMIT = std::numeric_limits<int64_t>::max();

// Serves as a signal to end a pass, not as an error: closeChoicePoint raises it beyond the limit,
// and newSolution raises it to stop at a solution.
NbBacktracksOut::NbBacktracksOut()
{
    if (Corvane::verbose > 1)
        cout << "... limit on the number of backtracks reached!" << endl;
}

// Orders by cost, then by value. qsort does not keep the order of equal elements, so the second
// key is what makes the result repeatable. Pairs of cost and value (5,2), (3,9), (3,4) become
// (3,4), (3,9), (5,2). Comparing in place of subtracting avoids overflow with large costs.
int cmpValueCost(const void* a, const void* b)
{
    const ValueCost* x = static_cast<const ValueCost*>(a);
    const ValueCost* y = static_cast<const ValueCost*>(b);
    if (x->cost != y->cost)
        return (x->cost < y->cost) ? -1 : 1;
    if (x->value != y->value)
        return (x->value < y->value) ? -1 : 1;
    return 0;
}

WeightedCSPSolver* WeightedCSPSolver::makeWeightedCSPSolver(int storeSize, Cost ub)
{
    // The object is allocated here and belongs to the caller, who has to delete it.
    return new Solver(storeSize, ub);
}

// The pointers start as null and the limits as unlimited. varLinks stays null until the list of
// unassigned variables is built, and setvalue relies on that to ignore earlier assignments.
Solver::Solver(int storeSize, Cost initUpperBound)
    : store(nullptr)
    , nbNodes(0)
    , nbBacktracks(0)
    , backtrackLimit(NO_LIMIT)
    , wcsp(nullptr)
    , varLinks(nullptr)
    , unassignedVars(nullptr)
    , lastConflictVar(-1)
    , treeSizeLog(nullptr)
    , goodsRecorded(0)
    , goodsUsed(0)
    , cp(nullptr)
    , open(nullptr)
    , hbfsLimit(NO_LIMIT)
    , hybridCalls(0)
    , hybridContinues(0)
    , hybridStarts(0)
    , replayedNodes(0)
    , gapInitialLb(MIN_COST)
    , gapLb(MIN_COST)
    , gapUb(MAX_COST)
    , gapDepth(0)
    , largestSeparator(0)
{
    // The store must exist first: the tree size counter registers with its cost trail, so that
    // backtracking restores it, and the problem is built on the same store.
    store = new Store(storeSize);
    treeSizeLog = new StoreCost(MIN_COST, &store->costTrail);
#ifdef CORVANE_CHECK
    // The search-tree size is the solver's bookkeeping, not a change of the
    // problem that the invariant checker has to see.
    storeUncountedCell = &treeSizeLog->get();
#endif
    wcsp = WeightedCSP::makeWeightedCSP(store, initUpperBound, this);
}

// The problem and the trailed counter go before the store they were built on. Members that were
// never allocated are null, and deleting null does nothing.
Solver::~Solver()
{
    choiceTree.reset();
    delete cp;
    delete open;
    delete unassignedVars;
    delete[] varLinks;
    delete wcsp;
#ifdef CORVANE_CHECK
    // The pointer is global and a solver created later may have replaced it, so it is cleared only
    // while it still refers to this solver's counter.
    if (storeUncountedCell == &treeSizeLog->get())
        storeUncountedCell = nullptr;
#endif
    delete treeSizeLog;
    delete store;
}

void Solver::read_wcsp(const char* fileName)
{
    // Switches off the assignment callback, so values fixed while the problem is being read do not
    // touch the search's list of unassigned variables.
    Corvane::setvalue = nullptr;
    try {
        wcsp->read_wcsp(fileName);
    } catch (const std::bad_alloc&) {
        // A problem beyond the memory is refused like any other bad input.
        readerError(std::string("Error: not enough memory to read ") + fileName);
    }
}

void Solver::read_random(int n, int m, std::vector<int>& p, int seed, bool forceSubModular)
{
    Corvane::setvalue = nullptr;
    wcsp->read_random(n, m, p, seed, forceSubModular);
}

// ---------------------------------------------------------------- decisions

void Solver::countNode(bool assignment)
{
    // Comes before the increment because it can throw: a decision refused by the bound is not
    // counted as a node.
    enforceUb();
    nbNodes++;
    // Progress is shown on assignments only, and then only when the node count is a multiple of
    // 128.
    if (assignment && Corvane::debug && (nbNodes % 128) == 0)
        printProgress();
}

void Solver::printProgress()
{
    // The carriage return rewrites the same terminal line, and the blanks printed at the end wipe
    // out what a longer earlier line left behind.
    cout << "\r" << store->getDepth();
    TreeDecomposition* td = wcsp->getTreeDec();
    // The current cluster number may be invalid, in which case no cluster bounds are shown.
    Cluster* current = (td && td->isValidClusterId(td->getCurrentCluster())) ? td->getCluster(td->getCurrentCluster()) : nullptr;
    if (Corvane::hbfs && td) {
        if (current && current->getOpen() && !current->getOpen()->empty()) {
            Cost lb = current->getOpen()->getLb(current->getCurrentDelta());
            Cost ub = wcsp->getUb();
            cout << " [" << lb << "," << ub << "]/" << current->getOpen()->size() << "/"
                 << (current->getCPStore() ? current->getCPStore()->store.size() : 0) << " "
                 << (100.0 * (ub - lb)) / ub << "%";
        }
    } else if (Corvane::hbfs && open && !open->heap.empty()) {
        Cost lb = open->getLb(MIN_COST);
        Cost ub = wcsp->getUb();
        cout << " [" << lb << "," << ub << "]/" << open->heap.size() << "/" << (cp ? cp->store.size() : 0)
             << "/" << nbNodes << " " << (100.0 * (ub - lb)) / ub << "%";
    }
    // The counter holds a natural logarithm scaled to an integer. Undoing both steps gives the
    // size: a stored 23025851 prints as about 10.
    cout << " " << (double)std::exp((Double)(*treeSizeLog) / 10000000.0L);
    if (td)
        cout << " C" << td->getCurrentCluster();
    cout << "         ";
    cout.flush();
}

// Prints the start of a trace line and leaves it open, so the caller adds the operator, the value
// and the line end.
void Solver::printDecisionPrefix(int varIndex)
{
    if (Corvane::verbose >= 2)
        wcsp->print(cout);
    if (Corvane::debug > 2) {
        // The node was counted just before, so each decision gets its own file: node 12 writes
        // problem12.wcsp.
        std::string name = "problem" + std::to_string(nbNodes) + ".wcsp";
        writeResultFile(name, [&](std::ostream& file) { wcsp->dump(file, true); });
        cout << " #" << nbNodes;
    }
    cout << "[" << store->getDepth() << "," << wcsp->getLb() << "," << wcsp->getUb() << ","
         << wcsp->getDomainSizeSum();
    if (wcsp->getTreeDec())
        cout << ",C" << wcsp->getTreeDec()->getCurrentCluster();
    cout << "] Try " << wcsp->getName(varIndex);
}

size_t Solver::getLargestOpenList() const { return open ? open->largest : 0; }

// Applies one decision and reports a failed domain change or propagation as false, without an
// exception. countNode can still throw. The choice point is recorded last, so a decision that
// fails here is never kept for replay.
bool Solver::decide(ChoicePointOp op, int varIndex, Value value, bool reverse)
{
    countNode(op == ASSIGN);
    // An interval variable loses a value only at a bound; a replay starts
    // from wider bounds, where the same removal would do nothing, so the
    // bound it moved is recorded instead.
    ChoicePoint recorded { op, varIndex, value, reverse };
    if (op == REMOVE && Corvane::hbfs && !wcsp->enumerated(varIndex)) {
        // Must be worked out before the removal moves the bounds. For an interval variable in
        // [3,9], removing 3 is recorded as x >= 4 and removing 9 as x <= 8, while removing 5 stays
        // a removal.
        if (value == wcsp->getInf(varIndex))
            recorded = ChoicePoint { INCREASE, varIndex, value + 1, reverse };
        else if (value == wcsp->getSup(varIndex))
            recorded = ChoicePoint { DECREASE, varIndex, value - 1, reverse };
    }
    if (Corvane::verbose > 0) {
        printDecisionPrefix(varIndex);
        switch (op) {
        case INCREASE:
            cout << " >= " << value << " (s:" << wcsp->getSupport(varIndex) << ")";
            break;
        case DECREASE:
            cout << " <= " << value << " (s:" << wcsp->getSupport(varIndex) << ")";
            break;
        case ASSIGN:
            cout << " == " << value;
            break;
        default:
            cout << " != " << value;
            break;
        }
        cout << endl;
    }
    // The try methods, which return their failure, are called on WCSP itself, hence the cast from
    // the interface type.
    WCSP* problem = static_cast<WCSP*>(wcsp);
    bool consistent;
    switch (op) {
    case INCREASE:
        consistent = problem->tryIncrease(varIndex, value);
        break;
    case DECREASE:
        consistent = problem->tryDecrease(varIndex, value);
        break;
    case ASSIGN:
        consistent = problem->tryAssign(varIndex, value);
        break;
    default:
        consistent = problem->tryRemove(varIndex, value);
        break;
    }
    // A failed domain change skips the propagation, as the node is already refuted.
    if (!consistent || !problem->tryPropagate())
        return false;
    if (Corvane::hbfs)
        addChoicePoint(recorded.op, recorded.varIndex, recorded.value, recorded.reverse);
    return true;
}

bool Solver::takeDecision(ChoicePointOp op, int varIndex, Value value, bool reverse)
{
    // typeid gives the dynamic type. A plain Solver can use the cheap path that returns failure,
    // while a derived class may have its own versions of the four decision methods, so those are
    // called and must be obeyed. They report failure by throwing, which is why the other path ends
    // with true.
    if (typeid(*this) == typeid(Solver))
        return decide(op, varIndex, value, reverse);
    switch (op) {
    case INCREASE:
        increase(varIndex, value, reverse);
        break;
    case DECREASE:
        decrease(varIndex, value, reverse);
        break;
    case ASSIGN:
        assign(varIndex, value, reverse);
        break;
    default:
        remove(varIndex, value, reverse);
        break;
    }
    return true;
}

// The decisions of the solver's interface throw their contradictions.

void Solver::increase(int varIndex, Value value, bool reverse)
{
    if (!decide(INCREASE, varIndex, value, reverse))
        WCSP::throwFailure();
}

void Solver::decrease(int varIndex, Value value, bool reverse)
{
    if (!decide(DECREASE, varIndex, value, reverse))
        WCSP::throwFailure();
}

void Solver::assign(int varIndex, Value value, bool reverse)
{
    if (!decide(ASSIGN, varIndex, value, reverse))
        WCSP::throwFailure();
}

void Solver::remove(int varIndex, Value value, bool reverse)
{
    if (!decide(REMOVE, varIndex, value, reverse))
        WCSP::throwFailure();
}

// Removes the values at positions first to last, both included, as a single decision: one node is
// counted and one propagation runs after all removals. The range must not be empty, since
// values[first] is read when a choice point is recorded. Failure leaves as an exception.
void Solver::remove(int varIndex, ValueCost* values, int first, int last, bool reverse)
{
    countNode(false);
    if (Corvane::verbose > 0) {
        printDecisionPrefix(varIndex);
        cout << " !=";
        for (int i = first; i <= last; i++)
            cout << " " << values[i].value;
        cout << endl;
    }
    for (int i = first; i <= last; i++)
        wcsp->remove(varIndex, values[i].value);
    wcsp->propagate();
    if (Corvane::hbfs)
        addChoicePoint(RANGEREMOVAL, varIndex, values[first].value, reverse);
}

// ------------------------------------------------------------ bounds, gap

void Solver::enforceUb()
{
    // The ordinary bound check comes first, and only log Z runs go on to the estimate below.
    wcsp->enforceUb();
    if (!Corvane::isZ)
        return;
    // What the current subtree can still add to log(Z), as a log-likelihood:
    // every completion costs at least the lower bound plus the unary costs
    // of its values, so the sum over completions is at most exp(-lb) times
    // the product over the free variables of their sums of exp(-unary cost).
    // An interval variable counts its whole range at cost 0.
    Double bound = wcsp->Cost2LogLike(wcsp->getLb() + wcsp->getNegativeLb());
    if (unassignedVars) {
        ValueCostArray scratch(valueCosts, wcsp->getMaxDomainSize() + 1);
        ValueCost* values = scratch.get();
        for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next) {
            if (link->removed)
                continue;
            int var = link->content;
            if (!wcsp->enumerated(var)) {
                // With 8 values at cost 0 the variable contributes ln 8, about 2.08.
                bound += std::log((Double)wcsp->getDomainSize(var));
                continue;
            }
            int size = (int)wcsp->getDomainSize(var);
            wcsp->getEnumDomainAndCost(var, values);
            // Starts from the logarithm of 0, so two values at cost 0 sum to ln 2, about 0.69.
            Double sum = -std::numeric_limits<Double>::infinity();
            for (int i = 0; i < size; i++)
                sum = wcsp->SumLogLikeCost(sum, values[i].cost);
            bound += sum;
        }
    }
    // What the ignored part would amount to if this subtree were cut as well, on top of the
    // earlier cuts.
    Double t = wcsp->SumLogLikeCost(Corvane::logU, bound);
    // Adding logepsilon to logZ multiplies the sum found so far by epsilon. With epsilon 0.001 and
    // a found sum of 1000, all cuts together must stay below 1. Before the first solution logZ is
    // minus infinity and the test cannot hold, so nothing is cut.
    if (t < Corvane::logZ + Corvane::logepsilon) {
        if (Corvane::verbose > 0)
            cout << "ZCUT " << t << " " << Corvane::logZ << " " << store->getDepth() << endl;
        // Stored only when the cut really happens. A subtree that is explored adds to logZ instead
        // and must not be charged here too.
        Corvane::logU = t;
        throw Contradiction();
    }
}

// The starting lower bound is kept apart because later percentages are measured from it, and the
// depth marks the one level at which showGap speaks.
void Solver::initGap(Cost lb, Cost ub)
{
    gapInitialLb = lb;
    gapLb = lb;
    gapUb = ub;
    gapDepth = store->getDepth();
}

void Solver::showGap(Cost lb, Cost ub)
{
    // Below the starting level the bounds describe a subtree, not the whole problem. An upper
    // bound at or under the starting lower bound would leave no positive width to divide by.
    if (ub <= gapInitialLb || store->getDepth() != gapDepth)
        return;
    Cost oldLb = gapLb;
    Cost oldUb = gapUb;
    gapUb = std::min(gapUb, ub);
    // The lower bound shown is capped by the upper bound and never falls back.
    gapLb = std::max(std::min(lb, ub), oldLb);
    // The gap is the part of the starting width that is still open. Starting from 10, bounds of 60
    // and 110 give 50%. Lowering the upper bound to 90 gives 37.5, cut to 37, and the line is
    // printed because the whole percentage dropped.
    int newGap = (int)(100.0 - (gapLb - gapInitialLb) * 100.0 / (gapUb - gapInitialLb));
    int oldGap = (int)(100.0 - (oldLb - gapInitialLb) * 100.0 / (oldUb - gapInitialLb));
    if (newGap < oldGap && Corvane::verbose >= 0)
        cout << "Optimality gap: [ " << gapLb << " , " << gapUb << " ] " << newGap << " % (" << nbBacktracks
             << " backtracks, " << nbNodes << " nodes)" << endl;
}

// -------------------------------------------------------------- solutions

void setvalue(int wcspId, int varIndex, Value value, void* solverPointer)
{
    // The pointer arrives untyped and the cast is unchecked, so the callback must be given a
    // Solver.
    Solver* solver = static_cast<Solver*>(solverPointer);
    // A variable made since the list was built joins it at the next search.
    if (!solver || !solver->varLinks || varIndex >= solver->nbVarLinks)
        return;
    // The links are stored by DAC order and not by variable index, so the index has to be
    // translated first.
    DLink<Value>* link = &solver->varLinks[solver->wcsp->getDACOrder(varIndex)];
    // A link that is already out is left alone, which makes a repeated report of the same variable
    // harmless to the list.
    if (!link->removed) {
        solver->unassignedVars->erase(link, true);
        if (solver->choiceTree)
            solver->choiceTree->changed(varIndex);
    }
}

Value Solver::externalValue(int varIndex, Value v)
{
    // With sorted domains a value is a position in the sorted list. If the entry lists 7, 3, 5,
    // the internal value 1 stands for 3. A variable without an entry keeps its value.
    if (Corvane::sortDomains) {
        auto entry = Corvane::sortedDomains.find(varIndex);
        if (entry != Corvane::sortedDomains.end())
            return entry->second[v].value;
    }
    return v;
}

void Solver::printSolutionValues(std::ostream& os)
{
    unsigned int n = wcsp->numberOfVariables();
    for (unsigned int i = 0; i < n; i++)
        os << " " << externalValue(i, wcsp->getValue(i));
    os << endl;
}

void Solver::printPedigreeGenotypes(std::ostream& os)
{
    unsigned int n = wcsp->numberOfVariables();
    for (unsigned int i = 0; i < n; i++) {
        os << " " << wcsp->getName(i) << ":";
        Corvane::pedigree->printGenotype(os, wcsp->getValue(i));
    }
    os << endl;
}

void Solver::writeSolutionFile()
{
    if (!writeResultFile(Corvane::writeSolution, [&](std::ostream& file) { printSolutionValues(file); })) {
        stop("Could not write file solution");
    }
}

void Solver::printNewSolutionLine(Cost cost)
{
    if (Corvane::haplotype) {
        Double logProb = Corvane::haplotype->logProbability(cost);
        cout << "***New solution: " << cost << " log10like: " << logProb / std::log(10.0L) << " logProb: " << logProb;
    } else if (Corvane::bayesian) {
        // Costs were shifted to stay nonnegative, so the shift is added back before converting. A
        // cost of 30 with a negative lower bound of -10 is converted as 20.
        Cost c = cost + wcsp->getNegativeLb();
        cout << "New solution: " << cost << " log10like: "
             << (wcsp->Cost2LogLike(c) + Corvane::markov_log) / std::log(10.0L)
             << " prob: " << std::exp(Corvane::markov_log) * wcsp->Cost2Prob(c);
    } else {
        cout << "New solution: " << cost;
    }
    cout << " (" << nbBacktracks << " backtracks, " << nbNodes << " nodes, depth " << store->getDepth() << ")" << endl;
}

// Handles a complete assignment, whose cost is the current lower bound. Optimization tightens the
// upper bound and keeps the solution. Counting and log Z add the assignment to their totals and
// leave the bound, so that later solutions are not pruned by it.
void Solver::newSolution()
{
    const bool counting = Corvane::allSolutions || Corvane::isZ;
    if (counting) {
        // With a tree decomposition the count is not raised here.
        if (Corvane::btdMode == 0)
            solutionCount += BigInteger(1.0);
    } else {
        // The upper bound itself is excluded, so the next solution has to be strictly cheaper.
        wcsp->updateUb(wcsp->getLb());
    }
    if (Corvane::isZ) {
        // Adds the likelihood of this assignment to the running sum. A second one as likely as the
        // first raises logZ by ln 2.
        Corvane::logZ = wcsp->SumLogLikeCost(Corvane::logZ, wcsp->getLb() + wcsp->getNegativeLb());
        if (Corvane::debug && (nbBacktracks % 10000) == 0)
            cout << (Corvane::markov_log + Corvane::logZ) << " , "
                 << (wcsp->SumLogLikeCost(Corvane::logZ, Corvane::logU) + Corvane::markov_log) << endl;
    }
    if (!counting || Corvane::debug > 1) {
        if (Corvane::verbose >= 0 || Corvane::showSolutions)
            printNewSolutionLine(wcsp->getLb());
    } else if (Corvane::xmlflag) {
        cout << "o " << wcsp->getLb() << endl;
    }
    if (Corvane::maxsateval)
        cout << "o " << wcsp->getLb() << endl;

    wcsp->restoreSolution(nullptr);
    // Counting keeps no best solution, so only optimization records the assignment, after
    // restoreSolution has run.
    if (!counting)
        wcsp->setSolution(nullptr);

    if (Corvane::showSolutions) {
        if (Corvane::verbose > 1) {
            wcsp->print(cout);
            cout << endl;
        }
        if (Corvane::allSolutions) {
            solutionCount.print(cout);
            cout << " solution(" << wcsp->getLb() << "): ";
        }
        if (Corvane::pedigree)
            printPedigreeGenotypes(cout);
        else if (Corvane::haplotype) {
            for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++) {
                cout << " ";
                Corvane::haplotype->printHaplotype(cout, wcsp->getValue(i), i);
            }
            cout << endl;
        } else
            printSolutionValues(cout);
        if (Corvane::bep)
            Corvane::bep->printSolution(static_cast<WCSP*>(wcsp));
    }
    if (Corvane::pedigree)
        Corvane::pedigree->printCorrection(static_cast<WCSP*>(wcsp));
    if (Corvane::writeSolution) {
        if (Corvane::pedigree) {
            WCSP* problem = static_cast<WCSP*>(wcsp);
            Corvane::pedigree->save(Corvane::pedigree->correctedPedigreeName(problem).c_str(), problem, true, false);
            Corvane::pedigree->printSol(problem);
            Corvane::pedigree->printCorrectSol(problem);
        } else if (Corvane::haplotype)
            Corvane::haplotype->printSol(static_cast<WCSP*>(wcsp));
        writeSolutionFile();
    }
    // A log Z run writes its result once, in finalReport, and not for each assignment.
    if ((Corvane::uai || Corvane::uaieval) && !Corvane::isZ)
        static_cast<WCSP*>(wcsp)->solution_UAI(wcsp->getLb(), false);
    // Called after the bound and the solution are updated and before the pass may be ended by the
    // exception below, so the callback runs in either case.
    if (Corvane::newsolution)
        Corvane::newsolution(wcsp->getIndex(), wcsp->getSolver());
    // Counting goes on over the whole tree: a restart would count again.
    if (Corvane::restart == 0 && Corvane::lds == 0 && !counting)
        throw NbBacktracksOut();
}

// ------------------------------------------------ depth-first branch and bound

bool Solver::recursiveSolve(Cost lb)
{
    // The node is solved inside a callback, so its result comes out through this captured
    // variable. False means that a failure is being handed up to the caller without a throw.
    bool closedNormally = true;
    cvnstack::withRoom([&] { closedNormally = solveNode(lb); });
    return closedNormally;
}

// For callers that expect exceptions: a handed-up failure becomes a throw again. handedUp must
// have been set by whoever made recursiveSolve return false.
void Solver::recursiveSolveOrFail(Cost lb)
{
    if (!recursiveSolve(lb))
        throw *handedUp;
}

bool Solver::solveNode(Cost lb)
{
    int var;
    if (Corvane::bep)
        var = getMostUrgent();
    else if (Corvane::Static_variable_ordering)
        var = getNextUnassignedVar();
    else
        var = chooseVariable();
    // Both ways of branching are passed along, and the preferred value is computed only if the
    // binary one is called.
    return branchOn(
        var, true, [&](int x) { return narySortedChoicePoint(x, lb); },
        [&](int x) { return binaryChoicePoint(x, preferredValue(x, Corvane::verifyOpt), lb); });
}

Value Solver::preferredValue(int var, bool supportFirst)
{
    // An interval variable has no value list to consult, so its lower end is used.
    if (!wcsp->enumerated(var))
        return wcsp->getInf(var);
    if (supportFirst)
        return wcsp->getSupport(var);
    Value value = wcsp->getBestValue(var);
    // The best value on record may have been pruned from the current domain, and branching on it
    // would be pointless. The support takes its place.
    if (!wcsp->canbe(var, value))
        value = wcsp->getSupport(var);
    return value;
}

// Stands between the branches already explored and what is left of the node. The bound check comes
// first because a solution found meanwhile may have made the rest useless, and in that case no
// backtrack is counted. The limit applies under restarts only: with a limit of 100, the 101st
// backtrack throws.
void Solver::closeChoicePoint()
{
    enforceUb();
    nbBacktracks++;
    if (Corvane::restart > 0 && nbBacktracks > backtrackLimit)
        throw NbBacktracksOut();
}

void Solver::pollInterruption()
{
    if (Corvane::interrupted)
        throw TimeOut();
    checkTimeOut();
}

// first: the branch tried first (the preferred half or x = value);
// otherwise its opposite.
bool Solver::branch(int mode, bool first, int var, Value value, Value middle, ValueCost* sorted, int size, bool reverse)
{
    switch (mode) {
    case HALF_DOMAIN_BRANCHING:
        // Goes first to the half that holds the preferred value. For the domain [0,9] with middle
        // 4 and preferred value 7, the first branch is x >= 5 and the second x <= 4. With
        // preferred value 2 the order is reversed.
        if ((middle >= value) == first)
            return takeDecision(DECREASE, var, middle, reverse);
        return takeDecision(INCREASE, var, middle + 1, reverse);
    // The first branch drops the expensive half and the second the cheap one. With 5 sorted
    // values, positions 2 to 4 go first, then positions 0 and 1, so no value is lost or tried
    // twice.
    case SORTED_HALF_BRANCHING:
        if (first)
            remove(var, sorted, size / 2, size - 1, reverse);
        else
            remove(var, sorted, 0, size / 2 - 1, reverse);
        return true;
    default:
        return takeDecision(first ? ASSIGN : REMOVE, var, value, reverse);
    }
}

int Solver::branchMode(int var, int size) const
{
    if (Corvane::dichotomicBranching == 0 || size <= Corvane::dichotomicBranchingSize)
        return VALUE_BRANCHING;
    // Mode 2 needs the values with their costs, and its range removals
    // cannot be replayed by best-first search; every other mode, and an
    // interval variable, splits the range at its middle so that the first
    // branch always changes the domain.
    if (Corvane::dichotomicBranching == 2 && wcsp->enumerated(var) && Corvane::hbfs == 0)
        return SORTED_HALF_BRANCHING;
    return HALF_DOMAIN_BRANCHING;
}

void Solver::sortDomain(int var, ValueCost* sorted, int size)
{
    wcsp->getEnumDomainAndCost(var, sorted);
    qsort(sorted, size, sizeof(ValueCost), cmpValueCost);
}

// In sorted mode the useful result is the filled array, and the returned value just passes
// through. In half mode the array is not touched.
Value Solver::splitPoint(int mode, int var, Value value, ValueCost* sorted, int size)
{
    if (mode == SORTED_HALF_BRANCHING) {
        sortDomain(var, sorted, size);
    } else if (mode == HALF_DOMAIN_BRANCHING) {
        // The sum is made in 64 bits because two large bounds could overflow Value. Bounds 3 and 8
        // give 5.
        return (Value)(((int64_t)wcsp->getInf(var) + (int64_t)wcsp->getSup(var)) / 2);
    }
    return value;
}

// Each member here is computed from earlier ones: mode needs size, scratch needs mode, and middle
// needs both and fills scratch. C++ initializes members in the order of their declaration, so that
// order in the class must be kept. The array has room only for sorted halves.
Solver::BinaryBranches::BinaryBranches(Solver& s, int varIndex, Value preferred)
    : solver(s)
    , var(varIndex)
    , value(preferred)
    , size((int)s.wcsp->getDomainSize(varIndex))
    , mode(s.branchMode(varIndex, size))
    , scratch(s.valueCosts, (mode == SORTED_HALF_BRANCHING) ? size + 1 : 0)
    , middle(s.splitPoint(mode, varIndex, preferred, scratch.get(), size))
{
}

// Explores the preferred branch, then its opposite. The split is fixed before the first branch, so
// both branches use the same middle or sorted list and together cover the domain. A false result
// hands a failure up.
bool Solver::binaryChoicePoint(int var, Value value, Cost lb)
{
    pollInterruption();
    BinaryBranches branches(*this, var, value);
    tryBranch([&] {
        // Kept only when the decision itself fails.
        lastConflictVar = var;
        if (!branches.take(true, false))
            return false;
        lastConflictVar = -1;
        return recursiveSolve(lb);
    });
    if (!lastBranch([&] {
            closeChoicePoint();
            // Runs after closeChoicePoint has counted the backtrack, so the flag is true exactly
            // when the limit is reached and the node will be put aside below.
            return branches.take(false, nbBacktracks >= hbfsLimit);
        }))
        return false;
    if (Corvane::hbfs == 0)
        showGap(wcsp->getLb(), wcsp->getUb());
    // With a limit of 10, the tenth backtrack no longer dives into the second branch but stores it
    // as an open node for best-first search. An unlimited search recurses here every time.
    if (nbBacktracks < hbfsLimit)
        return recursiveSolve(lb);
    // The larger of the inherited and the current lower bound is kept, so the stored node does not
    // look better than what is already known.
    addOpenNode(*cp, *open, std::max(wcsp->getLb(), lb), MIN_COST);
    return true;
}

bool Solver::narySortedChoicePoint(int var, Cost lb)
{
    int size = (int)wcsp->getDomainSize(var);
    ValueCostArray scratch(valueCosts, size + 1);
    ValueCost* sorted = scratch.get();
    sortDomain(var, sorted, size);
    // The bounds are read again for each value, because a solution found under one value may have
    // closed the gap and made the others useless.
    for (int v = 0; v < size && wcsp->getLb() < wcsp->getUb(); v++) {
        pollInterruption();
        // The result is dropped on purpose: a value that fails just makes room for the next one.
        tryBranch([&] { return takeDecision(ASSIGN, var, sorted[v].value, false) && recursiveSolve(lb); });
    }
    // No opposite branch remains once the values were tried one by one, so this step only closes
    // the node and counts one backtrack for it, however many values it had.
    return lastBranch([&] {
        closeChoicePoint();
        return true;
    });
}
