/*
 * Maintains a variable's value list, bounds, support and unary costs while search and propagation
 * change them. Removing values updates the domain, then queues the variable for the propagators
 * whose conditions may no longer hold. Those propagators look for a value of zero unary cost,
 * shift cost into the problem's lower bound, or remove further values. A contradiction comes back
 * as false and must be passed up at once, since the state is then only partly updated. When one
 * value is left, control goes to tryAssign, and from then on inf and sup define the domain, not
 * the list.
 */
#include "core/cvnstop.h"
#include "core/cvnenumvar.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "core/cvnconstraint.h"
#include "core/cvnwcsp.h"

using namespace std;

// Every per-value table of the core is indexed by the value itself, so a
// domain must start at 0.
static Value checkedRange(const string& name, Value iinf, Value isup)
{
    // Runs from the constructors' initializers. INT32_MAX is refused as upper bound because later
    // code forms sup + 1, as tryPropagateNC does. A range 0 to 4 passes, while 1 to 4 is stopped.
    if (iinf != 0 || isup < iinf || isup == INT32_MAX) {
        stop(stopText("Cannot create variable ", name, ": its values must run from 0 upwards (got ", iinf, " to ", isup, ")!"));
    }
    return iinf;
}

static Value checkedValues(const string& name, Value* d, int dsize)
{
    // min_element on an empty array returns its end, which must not be read, so the size is tested
    // first. Gaps are accepted: {0, 2, 5} gives the range 0 to 5, while {2, 5} fails in
    // checkedRange.
    if (dsize < 1) {
        stop(stopText("Cannot create variable ", name, " without values!"));
    }
    Value lo = *min_element(d, d + dsize);
    Value hi = *max_element(d, d + dsize);
    return checkedRange(name, lo, hi);
}

EnumeratedVariable::EnumeratedVariable(WCSP* w, string n, Value iinf, Value isup)
    : Variable(w, n, checkedRange(n, iinf, isup), isup)
    , domain(iinf, isup, &w->getStore()->domainTrail)
    , deltaCost(MIN_COST, &w->getStore()->costTrail)
    , support(iinf, &w->getStore()->valueTrail)
{
    init();
}

// The values may come in any order, so the first one need not be the smallest. It can still serve
// as support, because init gives every value the same starting cost MIN_COST.
EnumeratedVariable::EnumeratedVariable(WCSP* w, string n, Value* d, int dsize)
    : Variable(w, n, checkedValues(n, d, dsize), *max_element(d, d + dsize))
    , domain(d, dsize, &w->getStore()->domainTrail)
    , deltaCost(MIN_COST, &w->getStore()->costTrail)
    , support(d[0], &w->getStore()->valueTrail)
{
    init();
}

// Shared tail of both constructors. The queue links must carry this variable before queueDEE
// pushes one of them, and the costs need their trail before they are filled.
void EnumeratedVariable::init()
{
    linkACQueue.content = VariableWithTimeStamp(this);
    linkDACQueue.content = VariableWithTimeStamp(this);
    linkEAC1Queue.content = VariableWithTimeStamp(this);
    linkEAC2Queue.content = VariableWithTimeStamp(this);
    linkDEEQueue.content = VariableWithTimeStamp(this);
    costs.setTrail(&wcsp->getStore()->costTrail);
    costs.assign(domain.getInitSize(), MIN_COST);
    deeLink.constr = nullptr;
    deeLink.scopeIndex = -1;
    // One link per ordered pair of values, so 100 for 10 values; the cast makes the product a
    // size_t before it can overflow. The table stays empty at lower DEE levels.
    if (Corvane::DEE > 1)
        deePairLinks.assign((size_t)domain.getInitSize() * domain.getInitSize(), deeLink);
    queueDEE();
}

void EnumeratedVariable::getDomain(Value* array)
{
    for (iterator it = begin(); it != end(); ++it)
        *array++ = *it;
}

void EnumeratedVariable::getDomainAndCost(ValueCost* array)
{
    for (iterator it = begin(); it != end(); ++it) {
        array->value = *it;
        array->cost = getCost(*it);
        array++;
    }
}

// Returns the smallest value above v, or v itself when there is none, so callers detect the end by
// comparing. With {0, 3, 5}, 0 gives 3 and 5 gives 5. A v below inf leads to inf.
Value EnumeratedVariable::nextValue(Value v) const
{
    if (assigned())
        return (inf > v) ? (Value)inf : v;
    if (v >= sup)
        return v;
    DLink<Value>* l = presentFrom(max(v + 1, (Value)inf));
    return l ? l->content : v;
}

void EnumeratedVariable::projectInfCost(Cost cost)
{
    // The bound is copied first because project may remove it and move inf. Testing the old value
    // then tells whether the support was hit; the fast removal behind project does not repair it.
    Value value = inf;
    project(value, cost, false);
    if (support == value)
        findSupport();
}

void EnumeratedVariable::projectSupCost(Cost cost)
{
    Value value = sup;
    project(value, cost, false);
    if (support == value)
        findSupport();
}

// Restores a present support of zero cost. If the cheapest value still costs something, that
// amount is taken off every value and added to the lower bound: costs 4, 2, 3 become 2, 0, 1, the
// bound rises by 2 and value 1 is the support. The scan stops early at the first zero cost.
bool EnumeratedVariable::tryFindSupport()
{
    if (canbe(support) && getCost(support) <= MIN_COST)
        return true;
    Value best = inf;
    Cost minCost = getCost(inf);
    for (iterator it = begin(); minCost > MIN_COST && it != end(); ++it) {
        Cost c = getCost(*it);
        if (c < minCost) {
            minCost = c;
            best = *it;
        }
    }
    if (minCost > MIN_COST) {
        // Both steps belong together: what the values lose, the lower bound gains, so the total
        // cost of each value is unchanged.
        extendAll(minCost);
        if (!tryProjectLB(minCost))
            return false;
    }
    if (best != support)
        queueDEE();
    support = best;
    return true;
}

// Removes the values whose unary cost reaches the upper bound together with the lower bound, and
// records the dearest survivor. With lower bound 2, upper bound 7 and costs 0, 3, 5, the last
// value goes (5 + 2 >= 7) and the maximum is 3.
bool EnumeratedVariable::tryPropagateNC()
{
    wcsp->lastConflictCostFunction = nullptr;
    if (Corvane::verbose > 2)
        cout << "propagateNC for " << getName() << endl;
    // Starts outside the domain, so that the cannotbe test below picks a present value even when
    // all remaining costs are zero.
    Value maxcostvalue = sup + 1;
    Cost maxcost = MIN_COST;
    for (iterator it = begin(); it != end(); ++it) {
        Cost c = getCost(*it);
        if (c + wcsp->getLb() >= wcsp->getUb()) {
            if (!tryRemoveFast(*it))
                return false;
        } else if (maxcost < c) {
            maxcostvalue = *it;
            maxcost = c;
        } else if (cannotbe(maxcostvalue))
            maxcostvalue = *it;
    }
    setMaxUnaryCost(maxcostvalue, maxcost);
    return true;
}

// Checks without changing anything: no value may reach the upper bound, some value must cost zero,
// and the stored support must be present at zero cost.
bool EnumeratedVariable::verifyNC()
{
    bool supported = false;
    for (iterator it = begin(); it != end(); ++it) {
        Cost c = getCost(*it);
        if (c + wcsp->getLb() >= wcsp->getUb()) {
            cout << *this << " not NC!" << endl;
            return false;
        }
        if (c == MIN_COST)
            supported = true;
    }
    bool result = true;
    if (!supported) {
        cout << *this << " not NC*!" << endl;
        result = false;
    }
    if (cannotbe(support) || getCost(support) > MIN_COST) {
        cout << *this << " has an unvalid NC support!" << endl;
        return false;
    }
    return result;
}

void EnumeratedVariable::print(ostream& os)
{
    if (assigned())
        os << " [" << inf << "," << inf << "]";
    else
        os << " " << domain;
    os << "/" << getDegree();
    if (Corvane::weightedDegree)
        os << "/" << getWeightedDegree();
    if (unassigned()) {
        os << " <";
        for (iterator it = begin(); it != end(); ++it)
            os << " " << getCost(*it);
        os << " > s:" << support;
    }
}

void EnumeratedVariable::queueAC() { wcsp->acQueue.push(&linkACQueue, wcsp->getTimeStamp()); }
void EnumeratedVariable::queueDAC() { wcsp->dacQueue.push(&linkDACQueue, wcsp->getTimeStamp()); }
void EnumeratedVariable::queueEAC1() { wcsp->eac1Queue.push(&linkEAC1Queue, wcsp->getTimeStamp()); }
void EnumeratedVariable::queueEAC2() { wcsp->eac2Queue.push(&linkEAC2Queue, wcsp->getTimeStamp()); }
void EnumeratedVariable::queueDEE() { wcsp->deeQueue.push(&linkDEEQueue, wcsp->getTimeStamp()); }

// Requires newInf <= sup: sup is present, so the search finds a link and l is not null. Returns
// the real new bound, which is higher than newInf when that value is a gap.
Value EnumeratedVariable::eraseBelow(Value newInf)
{
    DLink<Value>* l = presentFrom(newInf);
    while (domain.getFirst() != l)
        domain.BTList<Value>::erase(domain.getFirst(), true);
    return l->content;
}

// Mirror of eraseBelow, walking down instead; it needs newSup >= inf so that the walk ends at a
// present value.
Value EnumeratedVariable::eraseAbove(Value newSup)
{
    DLink<Value>* l = domain.getLink(newSup);
    while (l->removed)
        l = l->prev;
    while (domain.getLast() != l)
        domain.BTList<Value>::erase(domain.getLast(), true);
    return l->content;
}

// Calls the hook only if one is set. It expands to an unbraced if, so an else written after it
// would bind to that if.
#define CALL_HOOK(hook, value) \
    if (Corvane::hook)         \
    Corvane::hook(wcsp->getIndex(), wcspIndex, value, wcsp->getSolver())

// With {0, 2, 5, 7}, a new bound of 3 yields inf = 5. With {0, 2, 7} it yields 7, which is sup, so
// the change becomes an assignment and setvalue is reported instead of setmin.
bool EnumeratedVariable::tryIncrease(Value newInf)
{
    if (Corvane::verbose > 1)
        cout << "increase " << getName() << " " << inf << " -> " << newInf << endl;
    if (newInf <= inf)
        return true;
    if (newInf > sup)
        return wcsp->failure();
    newInf = eraseBelow(newInf);
    orderingKeyChanged();
    if (newInf == sup)
        return tryAssign(newInf);
    inf = newInf;
    // The remembered dearest value has just been erased, so the maximum must be computed again.
    if (maxCostValue < newInf)
        queueNC();
    if (support < newInf)
        if (!tryFindSupport())
            return false;
    queueDAC();
    queueEAC1();
    queueAC();
    CALL_HOOK(setmin, newInf);
    return true;
}

bool EnumeratedVariable::tryDecrease(Value newSup)
{
    if (Corvane::verbose > 1)
        cout << "decrease " << getName() << " " << sup << " -> " << newSup << endl;
    if (newSup >= sup)
        return true;
    if (newSup < inf)
        return wcsp->failure();
    newSup = eraseAbove(newSup);
    orderingKeyChanged();
    if (newSup == inf)
        return tryAssign(newSup);
    sup = newSup;
    if (maxCostValue > newSup)
        queueNC();
    if (support > newSup)
        if (!tryFindSupport())
            return false;
    queueDAC();
    queueEAC1();
    queueAC();
    CALL_HOOK(setmax, newSup);
    return true;
}

// Unlike tryIncrease, it leaves the support alone and queues only AC. Callers that may lose the
// support have to call findSupport afterwards, as projectInfCost does.
bool EnumeratedVariable::tryIncreaseFast(Value newInf)
{
    if (Corvane::verbose > 1)
        cout << "increase " << getName() << " " << inf << " -> " << newInf << endl;
    if (newInf <= inf)
        return true;
    if (newInf > sup)
        return wcsp->failure();
    newInf = eraseBelow(newInf);
    orderingKeyChanged();
    if (newInf == sup)
        return tryAssign(newInf);
    inf = newInf;
    queueAC();
    CALL_HOOK(setmin, newInf);
    return true;
}

bool EnumeratedVariable::tryDecreaseFast(Value newSup)
{
    if (Corvane::verbose > 1)
        cout << "decrease " << getName() << " " << sup << " -> " << newSup << endl;
    if (newSup >= sup)
        return true;
    if (newSup < inf)
        return wcsp->failure();
    newSup = eraseAbove(newSup);
    orderingKeyChanged();
    if (newSup == inf)
        return tryAssign(newSup);
    sup = newSup;
    queueAC();
    CALL_HOOK(setmax, newSup);
    return true;
}

// Removing a bound is turned into a bound change, which keeps inf and sup on present values:
// taking 0 from {0, 2, 5} calls tryIncrease(1) and ends at inf = 2. Removing the only value asks
// for inf above sup and fails there, so the erase below never empties the domain.
bool EnumeratedVariable::tryRemove(Value value)
{
    if (Corvane::verbose > 1)
        cout << "remove " << *this << " <> " << value << endl;
    if (value == inf)
        return tryIncrease(value + 1);
    if (value == sup)
        return tryDecrease(value - 1);
    if (cannotbe(value))
        return true;
    domain.erase(value);
    orderingKeyChanged();
    if (value == maxCostValue)
        queueNC();
    if (value == support)
        if (!tryFindSupport())
            return false;
    queueDAC();
    queueEAC1();
    queueAC();
    CALL_HOOK(removevalue, value);
    return true;
}

bool EnumeratedVariable::tryRemoveFast(Value value)
{
    if (Corvane::verbose > 1)
        cout << "remove " << *this << " <> " << value << endl;
    if (value == inf)
        return tryIncreaseFast(value + 1);
    if (value == sup)
        return tryDecreaseFast(value - 1);
    if (cannotbe(value))
        return true;
    domain.erase(value);
    orderingKeyChanged();
    queueAC();
    CALL_HOOK(removevalue, value);
    return true;
}

// Leaves the value list as it is and only closes inf and sup around the value. Repeating the same
// assignment returns already, while any other value of an assigned variable fails the cannotbe
// test.
Variable::Taken EnumeratedVariable::assignValue(Value newValue, const char* message)
{
    if (Corvane::verbose > 1)
        cout << message << *this << " -> " << newValue << endl;
    if (assigned() && inf == newValue)
        return Taken::already;
    if (cannotbe(newValue)) {
        (void)wcsp->failure();
        return Taken::failed;
    }
    // Must precede the reset of maxCost below, as the bucket to leave still depends on the current
    // state.
    changeNCBucket(-1);
    inf = newValue;
    sup = newValue;
    support = newValue;
    maxCostValue = newValue;
    maxCost = MIN_COST;
    orderingKeyChanged();
    // The remaining unary cost moves to the lower bound. Raising deltaCost by it brings the
    // value's own cost to zero, matching the maxCost just set.
    Cost cost = getCost(newValue);
    if (cost > MIN_COST) {
        deltaCost += cost;
        if (!tryProjectLB(cost))
            return Taken::failed;
    }
    CALL_HOOK(setvalue, newValue);
    return Taken::now;
}

// Not a pure test: on success a becomes the support, and a changed support queues DEE. Duplicate
// constraints are skipped.
bool EnumeratedVariable::isEAC(Value a)
{
    if (getCost(a) != MIN_COST)
        return false;
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        if (!c->isDuplicate() && !c->isEAC((*it).scopeIndex, a))
            return false;
    }
    if (a != support)
        queueDEE();
    support = a;
    return true;
}

// Tries the current support first, since it is the likeliest to pass, and then the other values
// until one succeeds.
bool EnumeratedVariable::isEAC()
{
    if (isEAC(support))
        return true;
    Value s = support;
    for (iterator it = begin(); it != end(); ++it)
        if (*it != s && isEAC(*it))
            return true;
    return false;
}

// If no value passes isEAC, each constraint that is not a duplicate is asked to establish full
// supports, and the neighbours are queued for another look. Duplicates return true in the first
// lambda so that they do not stop the walk.
bool EnumeratedVariable::tryPropagateEAC()
{
    if (isEAC())
        return true;
    if (!tryEachConstr([](Constraint* c, int pos) { return c->isDuplicate() || c->tryFindFullSupportEAC(pos); }))
        return false;
    forEachConstr([](Constraint* c, int pos) {
        if (!c->isDuplicate())
            c->fillEAC2(pos);
    });
    if (unassigned()) {
        queueDEE();
        // The work above may have queued this variable again, so its EAC1 entry is dropped. An
        // entry with the current time stamp is taken out of the queue; an older one is only reset
        // by hand to the unqueued state.
        if (!linkEAC1Queue.removed) {
            if (linkEAC1Queue.content.timeStamp == wcsp->getTimeStamp())
                wcsp->eac1Queue.remove(&linkEAC1Queue);
            else {
                linkEAC1Queue.removed = true;
                linkEAC1Queue.content.timeStamp = -1;
                linkEAC1Queue.content.incdec = NOTHING_EVENT;
            }
        }
    }
    return true;
}

void EnumeratedVariable::fillEAC2(bool self)
{
    if (self)
        queueEAC2();
    forEachConstr([](Constraint* c, int pos) {
        if (!c->isDuplicate())
            c->fillEAC2(pos);
    });
}

bool EnumeratedVariable::tryPropagateAC()
{
    return tryEachConstr([](Constraint* c, int pos) { return c->tryRemove(pos); });
}

// Visits the constraints from last to first. The previous link is read after the call, and links
// removed meanwhile are skipped.
bool EnumeratedVariable::tryPropagateDAC()
{
    for (DLink<ConstraintLink>* l = constrs.getLast(); l;) {
        if (!l->content.constr->tryProjectFromZero(l->content.scopeIndex))
            return false;
        l = l->prev;
        while (l && l->removed)
            l = l->prev;
    }
    return true;
}

// Gives each neighbour found only through constraints of arity 4 or more to exactly one of them,
// the largest first. If a 5-ary constraint covers u and v and a 4-ary one covers u, v and t, the
// second receives only t. Neighbours sharing a constraint of arity 2 or 3 are left out.
void EnumeratedVariable::setCostProvidingPartition()
{
    // A fresh stamp makes marks from earlier calls invalid without clearing the vector.
    const int64_t stamp = wcsp->newVariableMarks();
    vector<int64_t>& marks = wcsp->variableMarks;
    int maxArity = 4;
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        int a = c->arity();
        maxArity = max(maxArity, a);
        if (a >= 1 && a <= 3)
            for (int i = 0; i < a; i++)
                if (c->getVar(i) != this)
                    marks[c->getVar(i)->wcspIndex] = stamp;
    }
    for (int k = maxArity; k >= 4; k--) {
        for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
            Constraint* c = (*it).constr;
            if (c->arity() != k)
                continue;
            for (int i = 0; i < k; i++) {
                Variable* y = c->getVar(i);
                if (y != this && marks[y->wcspIndex] != stamp) {
                    marks[y->wcspIndex] = stamp;
                    c->linkCostProvidingPartition((*it).scopeIndex, y);
                }
            }
        }
    }
}
