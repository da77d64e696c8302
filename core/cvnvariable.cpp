#include "core/cvnstop.h"
#include "core/cvnvariable.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnstack.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnternaryconstr.h"
#include "search/cvnclusters.h"

using namespace std;

Variable::Variable(WCSP* w, string n, Value iinf, Value isup)
    : WCSPLink(w, w->numberOfVariables())
    , name(n)
    , dac(w->numberOfVariables())
    , currentVarIdStamp(-1)
    , currentVarId(-1)
    , inf(iinf, &w->getStore()->valueTrail)
    , sup(isup, &w->getStore()->valueTrail)
    , constrs(&w->getStore()->constraintTrail)
    , maxCost(MIN_COST, &w->getStore()->costTrail)
    , maxCostValue(iinf, &w->getStore()->valueTrail)
    , NCBucket(-1, &w->getStore()->valueTrail)
    , cluster(-1, &w->getStore()->valueTrail)
    , isSep(false)
{
    if (w->getStore()->getDepth() > 0) {
        stop("You cannot create a variable during the search!");
    }
    constrs.tally.owner = this;
    linkNCBucket.content = this;
    linkNCQueue.content = VariableWithTimeStamp(this);
    linkIncDecQueue.content = VariableWithTimeStamp(this);
    linkEliminateQueue.content = VariableWithTimeStamp(this);
    w->variables.push_back(this);
    w->bestValues.push_back(isup + 1);
    w->solution.push_back(isup + 1);
}

void Variable::assign(Value newValue, bool isDecision)
{
    if (!tryAssign(newValue))
        WCSP::throwFailure();
}

bool Variable::tryAssign(Value newValue)
{
    Taken taken = assignValue(newValue, "assign ");
    if (taken != Taken::now)
        return taken == Taken::already;
    if (!enumerated()) {
        // The cost functions on bounds count on seeing at once every
        // assignment they cause: they are told in place.
        cvnstack::withRoom([&] { forEachConstr([](Constraint* c, int pos) { c->assign(pos); }); });
        return true;
    }
    wcsp->pendingAssignments.push_back({ this, nullptr, nullptr, nullptr, 0, false });
    if (!wcsp->announcingAssignments)
        return tryAnnouncePendingAssignments(wcsp);
    return true;
}

// Tells each pending variable's cost functions, in list order, that it is
// assigned. A variable that one of them assigns is announced first, before
// the next cost function of the variable that assigned it: the order of a
// recursion, at a constant depth.
// On a contradiction WCSP::failure drops what is still pending (the store
// level undoes it): no cleanup here, so that a thrown one crosses this frame
// cheaply.
bool Variable::tryAnnouncePendingAssignments(WCSP* wcsp)
{
    wcsp->announcingAssignments = true;
    std::vector<PendingAssignment>& pending = wcsp->pendingAssignments;
    while (!pending.empty()) {
        PendingAssignment& top = pending.back();
        if (top.resume) {
            PendingAssignment rest = top;
            pending.pop_back();
            if (!rest.resume(rest))
                return false;
            continue;
        }
        DLink<ConstraintLink>* l = top.announced ? top.announced->next : top.var->constrs.getFirst();
        while (l && l->removed)
            l = l->next;
        if (!l) {
            pending.pop_back();
            continue;
        }
        top.announced = l;
        if (!l->content.constr->tryAssign(l->content.scopeIndex))
            return false;
    }
    wcsp->announcingAssignments = false;
    return true;
}

void Variable::assignLS(Value newValue, std::vector<Constraint*>& delayedCtrs)
{
    Taken taken = assignValue(newValue, "assignLS ");
    if (taken == Taken::failed)
        WCSP::throwFailure();
    if (taken == Taken::already)
        return;
    forEachConstr([&delayedCtrs](Constraint* c, int pos) { delayedCtrs.push_back(c); });
}

void Variable::eliminate()
{
    cout << "variable elimination not implemented!" << endl;
}

DLink<ConstraintLink>* Variable::link(Constraint* c, int num)
{
    DLink<ConstraintLink>* l = new DLink<ConstraintLink>;
    link(l, c, num);
    return l;
}

void Variable::link(DLink<ConstraintLink>* l, Constraint* c, int num)
{
    l->content.constr = c;
    l->content.scopeIndex = num;
    constrs.push_back(l, true);
}

void Variable::deconnect(DLink<ConstraintLink>* l, bool reuse)
{
    if (!l->removed) {
        constrs.erase(l, true);
        int d = getDegree();
        if (Corvane::elimDegree_ >= d
            || (Corvane::elimDegree_preprocessing_ >= 0
                && ((Corvane::elimDegree_preprocessing_ > 0 ? 1 : 0) >= d
                    || getTrueDegree() <= Corvane::elimDegree_preprocessing_)))
            queueEliminate();
    }
    if (reuse) {
        l->next = nullptr;
        l->prev = nullptr;
    }
}

// Keys from the largest down.
int Variable::compareKeys(const void* p1, const void* p2)
{
    int v1 = static_cast<const KeyedLink*>(p1)->key;
    int v2 = static_cast<const KeyedLink*>(p2)->key;
    if (v1 < v2)
        return 1;
    if (v1 > v2)
        return -1;
    return 0;
}

// First the cost functions whose earliest other variable in DAC order comes
// latest; each link's key is read once. Each link lies in another cost
// function, so a walk waits on memory at every step: the walks of a few
// variables go side by side, their waits overlapping.
void Variable::sortConstraints(const std::vector<Variable*>& vars)
{
    const size_t side = 8;
    std::vector<KeyedLink> keyed[side];
    for (size_t first = 0; first < vars.size(); first += side) {
        size_t n = std::min(side, vars.size() - first);
        DLink<ConstraintLink>* at[side];
        for (size_t i = 0; i < n; i++) {
            keyed[i].clear();
            at[i] = vars[first + i]->constrs.getFirst();
        }
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < n; i++)
                if (DLink<ConstraintLink>* l = at[i]) {
                    keyed[i].push_back({ l->content.constr->getSmallestDACIndexInScope(l->content.scopeIndex), l });
                    at[i] = l->next;
                    more = true;
                }
        }
        for (size_t i = 0; i < n; i++)
            vars[first + i]->relinkSorted(keyed[i]);
    }
}

void Variable::relinkSorted(std::vector<KeyedLink>& keyed)
{
    if (keyed.size() < 2)
        return;
    qsort(keyed.data(), keyed.size(), sizeof(KeyedLink), compareKeys);
    vector<DLink<ConstraintLink>*> sorted;
    sorted.reserve(keyed.size());
    for (const KeyedLink& k : keyed)
        sorted.push_back(k.link);
    // Moving each link to the end tells the weights and the heuristics'
    // watch of every move; with nothing to record and no watch, relinking
    // the same links is the same list.
    if (constrs.unrecorded() && !wcsp->variableWatch) {
        constrs.relink(sorted);
        return;
    }
    for (DLink<ConstraintLink>* l : sorted) {
        constrs.erase(l, true);
        constrs.push_back(l, true);
    }
}

int Variable::getCurrentVarId()
{
    if (assigned())
        return -1;
    if (wcsp->getTimeStamp() > currentVarIdStamp)
        wcsp->updateCurrentVarsId();
    return currentVarId;
}

void Variable::setCurrentVarId(int idx)
{
    currentVarId = idx;
    currentVarIdStamp = wcsp->getTimeStamp();
}

void Variable::queueNC() { wcsp->ncQueue.push(&linkNCQueue, wcsp->getTimeStamp()); }
void Variable::queueInc() { wcsp->incDecQueue.push(&linkIncDecQueue, INCREASE_EVENT, wcsp->getTimeStamp()); }
void Variable::queueDec() { wcsp->incDecQueue.push(&linkIncDecQueue, DECREASE_EVENT, wcsp->getTimeStamp()); }
void Variable::queueEliminate() { wcsp->eliminateQueue.push(&linkEliminateQueue, wcsp->getTimeStamp()); }

// Floor of log2 of a positive cost.
static inline int highestBit(Cost c)
{
    return 63 - __builtin_clzll((unsigned long long)c);
}

void Variable::setMaxUnaryCost(Value a, Cost cost)
{
    maxCostValue = a;
    if (cost == maxCost)
        return;
    if (maxCost < cost)
        queueDEE();
    maxCost = cost;
    orderingKeyChanged();
    int bucket = (cost == MIN_COST) ? -1 : min(highestBit(cost), wcsp->getNCBucketCount() - 1);
    changeNCBucket(bucket);
}

void Variable::changeNCBucket(int newBucket)
{
    if (newBucket == NCBucket)
        return;
    if (Corvane::verbose > 2)
        cout << "changeNCbucket " << getName() << ": " << NCBucket << " -> " << newBucket << endl;
    if (NCBucket >= 0)
        wcsp->ncBuckets[NCBucket].erase(&linkNCBucket, true);
    if (newBucket >= 0)
        wcsp->ncBuckets[newBucket].push_back(&linkNCBucket, true);
    NCBucket = newBucket;
}

void Variable::projectLB(Cost cost)
{
    wcsp->projectLB(cost, cluster);
}

bool Variable::tryProjectLB(Cost cost)
{
    return wcsp->tryProjectLB(cost, cluster);
}

void Variable::propagateIncDec(int incdec)
{
    forEachConstr([incdec](Constraint* c, int pos) {
        if (incdec & INCREASE_EVENT)
            c->increase(pos);
        if (c->connected() && (incdec & DECREASE_EVENT))
            c->decrease(pos);
    });
}

int64_t Variable::getWeightedDegree() const { return constrs.tally.weightedDegree; }

int64_t Variable::recountWeightedDegree()
{
    int64_t res = 0;
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        res += (*it).constr->getConflictWeight((*it).scopeIndex);
        if ((*it).constr->isSep())
            res--;
    }
    return res;
}

void Variable::resetWeightedDegree()
{
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        if (c->isSep())
            continue;
        if (Corvane::weightedTightness) {
            double t = c->getTightness();
            c->setConflictWeight((int64_t)(t + 1.0));
        } else
            c->setConflictWeight(1);
    }
}

void Variable::conflict()
{
    wcsp->conflict();
}

void Variable::fail()
{
    wcsp->fail();
}

int Variable::getTrueDegree()
{
    set<int> neighbours;
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        for (int i = 0; i < c->arity(); i++)
            if (c->getVar(i) != this)
                neighbours.insert(c->getVar(i)->wcspIndex);
    }
    return neighbours.size();
}

ostream& operator<<(ostream& os, Variable& var)
{
    os << var.getName();
    var.print(os);
    if (Corvane::verbose >= 3) {
        for (BTList<ConstraintLink>::iterator it = var.beginConstr(); it != var.endConstr(); ++it)
            os << " (" << (*it).constr << "," << (*it).scopeIndex << ")";
    }
    return os;
}

// The binary table on this variable and x. A ternary table met first
// answers with its binary companion on the pair, which ternary tables bring
// along. Other cost functions of arity 2 or 3 (global ones) are no tables.
BinaryConstraint* Variable::getConstr(Variable* x)
{
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        if (c->isSep() || !c->extension() || c->getIndex(x) < 0)
            continue;
        if (c->arity() == 2)
            return (BinaryConstraint*)c;
        if (c->arity() == 3)
            return ((TernaryConstraint*)c)->companionOn((*it).scopeIndex, c->getIndex(x));
    }
    return nullptr;
}

BinaryConstraint* Variable::getConstr(Variable* x, int cid)
{
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        if (c->isSep() || !c->extension() || c->getIndex(x) < 0)
            continue;
        if (c->arity() == 2 && c->getCluster() == cid)
            return (BinaryConstraint*)c;
        if (c->arity() == 3) {
            BinaryConstraint* b = ((TernaryConstraint*)c)->companionOn((*it).scopeIndex, c->getIndex(x));
            if (b && b->getCluster() == cid)
                return b;
        }
    }
    return nullptr;
}
