#ifdef CORVANE_CHECK

#include "core/cvncheck.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "globals/cvnglobalconstr.h"

InvariantChecker::InvariantChecker(WCSP* problem)
    : wcsp(problem)
    , settled(false)
    , settledCount(0)
    , binaryPoolUsedBefore(0)
    , ternaryPoolUsedBefore(0)
    , ncUb(problem->getUb())
    , enabled(true)
    , phase("propagation")
    , wholeCheckCalls(0)
{
    wcsp->getStore()->observer = this;
}

InvariantChecker::~InvariantChecker()
{
    if (wcsp->getStore()->observer == this)
        wcsp->getStore()->observer = nullptr;
}

static std::string describe(Constraint* c)
{
    std::string s = "cost function " + std::to_string(c->wcspIndex) + " on (";
    for (int i = 0; i < c->arity(); i++)
        s += (i ? "," : "") + c->getVar(i)->getName();
    return s + ")";
}

void InvariantChecker::fail(const char* invariant, const std::string& what) const
{
    std::cerr << "Invariant check failed: " << invariant << " of " << what << " at store depth "
              << wcsp->getStore()->getDepth() << " after a " << phase << std::endl;
    std::abort();
}

bool InvariantChecker::isSettled() const
{
    return settled && storeChangeCount == settledCount;
}

bool InvariantChecker::queuesEmpty() const
{
    return wcsp->ncQueue.empty() && wcsp->incDecQueue.empty() && wcsp->acQueue.empty() && wcsp->dacQueue.empty()
        && wcsp->eac1Queue.empty() && wcsp->eac2Queue.empty() && wcsp->eliminateQueue.empty()
        && wcsp->deeQueue.empty();
}

void InvariantChecker::checkQueues() const
{
    const Queue* queues[] = { &wcsp->ncQueue, &wcsp->incDecQueue, &wcsp->acQueue, &wcsp->dacQueue,
        &wcsp->eac1Queue, &wcsp->eac2Queue, &wcsp->eliminateQueue, &wcsp->deeQueue };
    const char* names[] = { "NC", "IncDec", "AC", "DAC", "EAC1", "EAC2", "elimination", "DEE" };
    for (int i = 0; i < 8; i++)
        if (!queues[i]->empty())
            fail("empty queue", std::string(names[i]) + " queue");
}

Cost InvariantChecker::propagatedUb() const
{
    return std::max(ncUb, wcsp->getUb());
}

void InvariantChecker::bucketPassStarted()
{
    ncUb = wcsp->getUb();
}

// Some value of unary cost 0 is supported by every cost function; unlike
// the variable's own test, this moves neither its unary support nor queues
// it for dead-end elimination, so that checking changes nothing.
static bool hasExistentialSupport(EnumeratedVariable* x)
{
    for (EnumeratedVariable::iterator a = x->begin(); a != x->end(); ++a) {
        if (x->getCost(*a) != MIN_COST)
            continue;
        bool supported = true;
        for (BTList<ConstraintLink>::iterator it = x->beginConstr(); supported && it != x->endConstr(); ++it)
            supported = (*it).constr->isDuplicate() || (*it).constr->hasEACSupport((*it).scopeIndex, *a);
        if (supported)
            return true;
    }
    return false;
}

void InvariantChecker::checkVariables(bool withUb) const
{
    // The value heuristic of VAC moves unary supports to values without
    // existential supports, and existential consistency follows only the
    // unary supports: it is no longer kept once that heuristic runs.
    // Nor once a global cost function spent its budget of full supports.
    bool existential = Corvane::LcLevel == 4 && wcsp->getUb() - wcsp->getLb() > 1
        && !(Corvane::vac && Corvane::vacValueHeuristic) && !wcsp->fullSupportsCut;
    Cost lb = wcsp->getLb();
    Cost ncUb = propagatedUb();
    // A problem made with a bound already reached: only the next bound test
    // of the search refuses it.
    if (lb >= ncUb)
        withUb = false;
    for (Variable* x : wcsp->variables) {
        if (x->getWeightedDegree() != x->recountWeightedDegree())
            fail("weighted degree", "variable " + x->getName() + " keeps " + std::to_string(x->getWeightedDegree())
                    + " for " + std::to_string(x->recountWeightedDegree()));
        if (x->assigned())
            continue;
        if (withUb && !x->enumerated() && (x->getInfCost() + lb >= ncUb || x->getSupCost() + lb >= ncUb))
            fail("node consistency", "variable " + x->getName() + " bounds");
        if (x->enumerated()) {
            EnumeratedVariable* e = static_cast<EnumeratedVariable*>(x);
            for (EnumeratedVariable::iterator it = e->begin(); withUb && it != e->end(); ++it)
                if (e->getCost(*it) + lb >= ncUb)
                    fail("node consistency", "variable " + x->getName() + " value " + std::to_string(*it) + " (cost "
                            + std::to_string(e->getCost(*it)) + ", bounds " + std::to_string(lb) + ","
                            + std::to_string(ncUb) + ")");
            if (e->cannotbe(e->getSupport()) || e->getCost(e->getSupport()) != MIN_COST)
                fail("unary support", "variable " + x->getName());
            if (existential && !hasExistentialSupport(e))
                fail("existential support", "variable " + x->getName());
        }
    }
}

void InvariantChecker::checkCostFunctions() const
{
    if (Corvane::LcLevel <= 0)
        return;
    // A global cost function reads a tuple at or above the bound as its
    // rule's cost: its supports hold for the bound they were made for, which
    // a new solution may have lowered since.
    const Cost ub = wcsp->getUb(), madeFor = propagatedUb();
    auto check = [this, ub, madeFor](Constraint* c) {
        if (!c || !c->connected())
            return;
        if (c->isGlobal())
            wcsp->setUb(madeFor);
        bool ok = c->verify();
        wcsp->setUb(ub);
        if (!ok)
            fail("supports", describe(c));
    };
    for (Constraint* c : wcsp->costFunctions)
        check(c);
    for (int i = 0; i < wcsp->binaryPoolUsed; i++)
        check(wcsp->binaryPool[i]);
    for (int i = 0; i < wcsp->ternaryPoolUsed; i++)
        check(wcsp->ternaryPool[i]);
}

void InvariantChecker::checkReleasedPoolMembers() const
{
    for (int i = wcsp->binaryPoolUsed; i < binaryPoolUsedBefore; i++) {
        BinaryConstraint* b = static_cast<BinaryConstraint*>(wcsp->binaryPool[i]);
        if (b->connected() || !b->holdsNoCost())
            fail("released pool member back to zero", describe(b));
    }
    for (int i = wcsp->ternaryPoolUsed; i < ternaryPoolUsedBefore; i++) {
        TernaryConstraint* t = static_cast<TernaryConstraint*>(wcsp->ternaryPool[i]);
        if (t->connected() || !t->holdsNoCost())
            fail("released pool member back to zero", describe(t));
    }
}

void InvariantChecker::markSettled()
{
    settled = true;
    settledCount = storeChangeCount;
}

bool InvariantChecker::wholeCheckDue()
{
    // A whole check costs the size of the problem: on problems beyond a few
    // thousand variables and cost functions it runs once every so many
    // calls, so that checking stays a constant factor of the search.
    size_t size = wcsp->variables.size() + wcsp->costFunctions.size();
    uint64_t stride = 1 + size / wholeCheckSize;
    return (wholeCheckCalls++ % stride) == 0;
}

// On a tree decomposition only the separators are checked: the clusters
// outside the subproblem being solved are left as they were.
void InvariantChecker::checkSeparators() const
{
    for (Constraint* c : wcsp->costFunctions)
        if (c && c->isSep() && c->connected() && !c->verify())
            fail("separator count", describe(c));
}

void InvariantChecker::afterPropagate()
{
    if (!enabled)
        return;
    phase = "propagation";
    if (wcsp->getTreeDec()) {
        checkSeparators();
        markSettled();
        return;
    }
    checkQueues();
    if (wcsp->boundChanged)
        fail("bound change served", "the problem");
    if (wholeCheckDue()) {
        checkVariables(true);
        checkCostFunctions();
    }
    markSettled();
}

void InvariantChecker::levelOpened()
{
    levelSettled.push_back({ isSettled() && queuesEmpty(), ncUb });
    levelPartitions.emplace_back();
    for (GlobalConstraint* g : wcsp->globalCostFunctions)
        levelPartitions.back().push_back(g->getCostProvidingPartition());
}

void InvariantChecker::levelRestoring()
{
    binaryPoolUsedBefore = wcsp->binaryPoolUsed;
    ternaryPoolUsedBefore = wcsp->ternaryPoolUsed;
}

void InvariantChecker::levelRestored()
{
    // Levels opened before the problem existed were never seen.
    bool wasSettled = !levelSettled.empty() && levelSettled.back().first;
    if (!levelSettled.empty()) {
        ncUb = levelSettled.back().second;
        levelSettled.pop_back();
        for (size_t k = 0; k < levelPartitions.back().size(); k++)
            wcsp->globalCostFunctions[k]->setCostProvidingPartition(levelPartitions.back()[k]);
        levelPartitions.pop_back();
    }
    if (enabled)
        checkReleasedPoolMembers();
    if (!wasSettled || !enabled) {
        settled = false;
        return;
    }
    // Back to a propagated state; only the upper bound may have fallen since.
    phase = "restore";
    if (wcsp->getTreeDec()) {
        checkSeparators();
        markSettled();
        return;
    }
    checkQueues();
    if (wholeCheckDue()) {
        checkVariables(false);
        checkCostFunctions();
    }
    markSettled();
}

#endif
