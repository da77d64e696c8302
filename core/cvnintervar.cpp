/*
 * Keeps a domain as two bounds, each with its own unary cost, and moves those bounds inward. The
 * plain and the fast moves meet in moveInf and moveSup, which drop the old bound's cost, queue the
 * change and call the hook, or hand over to assign when the bounds would meet. Cost projections
 * raise a bound's cost and push that bound one step in once the cost plus the lower bound reaches
 * the upper bound. propagateNC repeats this test, then records the dearer bound as the maximum
 * unary cost.
 */
#include "core/cvnintervar.h"

#include <iostream>

#include "core/cvnconstraint.h"
#include "core/cvnwcsp.h"

using namespace std;

IntervalVariable::IntervalVariable(WCSP* w, string n, Value iinf, Value isup)
    : Variable(w, n, iinf, isup)
    , infCost(MIN_COST, &w->getStore()->costTrail)
    , supCost(MIN_COST, &w->getStore()->costTrail)
{
}

#define CALL_HOOK(hook, value) \
    if (Corvane::hook)         \
    Corvane::hook(wcsp->getIndex(), wcspIndex, value, wcsp->getSolver())

void IntervalVariable::moveInf(Value newInf, bool nc)
{
    if (Corvane::verbose > 1)
        cout << "increase " << getName() << " " << inf << " -> " << newInf << endl;
    if (newInf <= inf)
        return;
    if (newInf > sup)
        fail();
    if (newInf == sup) {
        assign(newInf);
        return;
    }
    inf = newInf;
    orderingKeyChanged();
    // The cost belonged to the old bound, and an interior value carries none. From [2,8],
    // moveInf(5) gives [5,8] with infCost back at MIN_COST.
    infCost = MIN_COST;
    // The value that held the maximum unary cost has just left the domain, so it must be found
    // again. The fast variants pass nc as false and skip this.
    if (nc && newInf > maxCostValue)
        queueNC();
    queueInc();
    CALL_HOOK(setmin, newInf);
}

void IntervalVariable::moveSup(Value newSup, bool nc)
{
    if (Corvane::verbose > 1)
        cout << "decrease " << getName() << " " << sup << " -> " << newSup << endl;
    if (newSup >= sup)
        return;
    if (newSup < inf)
        fail();
    if (newSup == inf) {
        assign(newSup);
        return;
    }
    sup = newSup;
    orderingKeyChanged();
    supCost = MIN_COST;
    if (nc && newSup < maxCostValue)
        queueNC();
    queueDec();
    CALL_HOOK(setmax, newSup);
}

void IntervalVariable::increase(Value newInf, bool isDecision) { moveInf(newInf, true); }
void IntervalVariable::decrease(Value newSup, bool isDecision) { moveSup(newSup, true); }
void IntervalVariable::increaseFast(Value newInf) { moveInf(newInf, false); }
void IntervalVariable::decreaseFast(Value newSup) { moveSup(newSup, false); }

// An interior value cannot be taken out of an interval, so removing one changes nothing.
void IntervalVariable::remove(Value value, bool isDecision)
{
    if (value == inf)
        increase(value + 1, isDecision);
    else if (value == sup)
        decrease(value - 1, isDecision);
}

Variable::Taken IntervalVariable::assignValue(Value newValue, const char* message)
{
    if (Corvane::verbose > 1)
        cout << message << *this << " -> " << newValue << endl;
    if (assigned() && inf == newValue)
        return Taken::already;
    // Tested before a field changes, so a refused value leaves the domain and costs as they were.
    if (newValue < inf || newValue > sup) {
        (void)wcsp->failure();
        return Taken::failed;
    }
    changeNCBucket(-1);
    maxCostValue = newValue;
    maxCost = MIN_COST;
    inf = newValue;
    sup = newValue;
    orderingKeyChanged();
    infCost = MIN_COST;
    supCost = MIN_COST;
    CALL_HOOK(setvalue, newValue);
    return Taken::now;
}

void IntervalVariable::projectInfCost(Cost cost)
{
    infCost += cost;
    if (inf == maxCostValue || infCost > maxCost)
        queueNC();
    // With a lower bound of 3 and an upper bound of 10, an infCost of 7 reaches 7 + 3 >= 10, so
    // inf is dropped.
    if (infCost + wcsp->getLb() >= wcsp->getUb())
        increaseFast(inf + 1);
}

void IntervalVariable::projectSupCost(Cost cost)
{
    supCost += cost;
    if (sup == maxCostValue || supCost > maxCost)
        queueNC();
    if (supCost + wcsp->getLb() >= wcsp->getUb())
        decreaseFast(sup - 1);
}

void IntervalVariable::propagateNC()
{
    if (Corvane::verbose > 2)
        cout << "propagateNC for " << getName() << endl;
    if (getInfCost() + wcsp->getLb() >= wcsp->getUb())
        increaseFast(inf + 1);
    if (getSupCost() + wcsp->getLb() >= wcsp->getUb())
        decreaseFast(sup - 1);
    // Read after the moves above, so a fresh bound counts with its reset cost. On equal costs sup
    // is recorded.
    if (getSupCost() < getInfCost())
        setMaxUnaryCost(inf, getInfCost());
    else
        setMaxUnaryCost(sup, getSupCost());
}

bool IntervalVariable::verifyNC()
{
    if (getInfCost() + wcsp->getLb() >= wcsp->getUb()) {
        cout << *this << " has inf cost not NC!" << endl;
        return false;
    }
    if (getSupCost() + wcsp->getLb() >= wcsp->getUb()) {
        cout << *this << " has sup cost not NC!" << endl;
        return false;
    }
    return true;
}

void IntervalVariable::print(ostream& os)
{
    os << " [" << inf << "," << sup << "]";
    os << "/" << getDegree();
    if (Corvane::weightedDegree)
        os << "/" << getWeightedDegree();
    if (unassigned())
        os << " < " << infCost << "," << supCost << " >";
}
