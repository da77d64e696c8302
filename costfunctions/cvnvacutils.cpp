#include "costfunctions/cvnvacutils.h"

#include <cmath>
#include <cstdlib>

#include "core/cvnstop.h"
#include "core/cvncostsum.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnvac.h"

VACVariable::VACVariable(WCSP* w, std::string n, Value iinf, Value isup)
    : EnumeratedVariable(w, n, iinf, isup)
    , vac(w->vacExtension)
    , myThreshold(MIN_COST, &w->getStore()->costTrail)
{
    initVAC();
}

VACVariable::VACVariable(WCSP* w, std::string n, Value* values, int nv)
    : EnumeratedVariable(w, n, values, nv)
    , vac(w->vacExtension)
    , myThreshold(MIN_COST, &w->getStore()->costTrail)
{
    initVAC();
}

void VACVariable::initVAC()
{
    unsigned int n = getDomainInitSize();
    mark.assign(n, 0);
    kStamp.assign(n, 0);
    k.assign(n, 0);
    killer.assign(n, 0);
    linkVACQueue.content.var = this;
    linkVACQueue.content.timeStamp = -1;
    linkSeekSupport.content.var = this;
    linkSeekSupport.content.timeStamp = -1;
}

bool VACVariable::isNull(Cost c) const
{
    return c < vac->getThreshold() || c < myThreshold;
}

void VACVariable::queueVAC()
{
    vac->queueVAC(&linkVACQueue);
}

void VACVariable::queueSeekSupport()
{
    vac->queueSeekSupport(&linkSeekSupport);
}

// The reductions below change only the domain list and the bounds, both on
// the store, so that restoring the level opened for pass 1 undoes them.
bool VACVariable::increaseVAC(Value v)
{
    if (v <= inf)
        return false;
    if (v > sup)
        return true;
    inf = eraseBelow(v);
    orderingKeyChanged();
    return false;
}

bool VACVariable::decreaseVAC(Value v)
{
    if (v >= sup)
        return false;
    if (v < inf)
        return true;
    sup = eraseAbove(v);
    orderingKeyChanged();
    return false;
}

bool VACVariable::removeVAC(Value a)
{
    if (a == inf)
        return increaseVAC(a + 1);
    if (a == sup)
        return decreaseVAC(a - 1);
    if (cannotbe(a))
        return false;
    domain.erase(a);
    orderingKeyChanged();
    return false;
}

bool VACVariable::tryRemoveFast(Value v)
{
    if (Corvane::singletonConsistency)
        vac->recordRemoval(wcspIndex, v);
    return EnumeratedVariable::tryRemoveFast(v);
}

bool VACVariable::averagingStep(Value a, Cost m, Cost& e) const
{
    Cost u = getCost(a);
    double mean = (double)(u + m) * 0.5;
    Double diff = (Double)u - (Double)mean;
    if (std::fabs(diff) < 1)
        return false;
    e = (Cost)diff;
    return true;
}

// What a table entry of current cost `current` takes of the move e. An entry
// at the bound stays forbidden without rising further: every assignment
// through it costs at least the bound whatever moves follow, and its costs
// stay within MAX_COST.
static Cost averagedIncrement(Cost current, Cost e, Cost ub)
{
    if (e < MIN_COST)
        return e;
    if (current >= ub)
        return MIN_COST;
    return cappedIncrement(current, e, MAX_COST);
}

// e went into the row; the unary cost takes the opposite.
void VACVariable::moveAveraged(Value a, Cost e)
{
    if (e < MIN_COST)
        project(a, -e, false);
    else
        extend(a, e);
}

// One min-sum averaging step: each value's unary cost and the smallest cost
// of its row in a cost function meet half-way. Tables of arity 3 and more
// are reached through their tuple iterations, tuples in scope order.
bool VACVariable::averaging()
{
    Cost ub = wcsp->getUb();
    bool change = false;
    forEachConstr([&](Constraint* ctr, int) {
        if (ctr->isSep() || !ctr->extension())
            return;
        int pos = ctr->getIndex(this);
        if (pos < 0)
            stop("", EXIT_FAILURE, std::cerr, "");
        if (ctr->arity() == 2)
            averageBinary(static_cast<BinaryConstraint*>(ctr), pos, ub, change);
        else if (ctr->arity() == 3)
            averageTernary(ctr, pos, ub, change);
        else
            averageNary(ctr, pos, ub, change);
    });
    return change;
}

void VACVariable::averageBinary(BinaryConstraint* bc, int pos, Cost ub, bool& change)
{
    EnumeratedVariable* y = static_cast<EnumeratedVariable*>(bc->getVar(1 - pos));
    for (iterator it = begin(); it != end(); ++it) {
        Value a = *it;
        Cost m = ub;
        for (iterator ity = y->begin(); ity != y->end(); ++ity)
            m = std::min(m, bc->getCost(this, y, a, *ity));
        Cost e;
        if (averagingStep(a, m, e)) {
            for (iterator ity = y->begin(); ity != y->end(); ++ity)
                bc->addCost(this, y, a, *ity, averagedIncrement(bc->getCost(this, y, a, *ity), e, ub));
            moveAveraged(a, e);
            change = true;
        }
    }
}

static std::vector<EnumeratedVariable*> scopeOf(Constraint* ctr)
{
    std::vector<EnumeratedVariable*> scope;
    for (int i = 0; i < ctr->arity(); i++)
        scope.push_back(static_cast<EnumeratedVariable*>(ctr->getVar(i)));
    return scope;
}

// The iteration of a ternary table covers every tuple of the current
// domains with its current cost.
void VACVariable::averageTernary(Constraint* ctr, int pos, Cost ub, bool& change)
{
    std::vector<EnumeratedVariable*> scope = scopeOf(ctr);
    std::vector<std::pair<std::wstring, Cost>> row;
    for (iterator it = begin(); it != end(); ++it) {
        Value a = *it;
        Cost m = ub;
        row.clear();
        std::wstring t;
        Cost c;
        ctr->first();
        while (ctr->next(t, c)) {
            if (t[pos] == (wchar_t)(a + CHAR_FIRST)) {
                m = std::min(m, c);
                row.push_back(std::make_pair(t, c));
            }
        }
        Cost e;
        if (averagingStep(a, m, e)) {
            for (std::pair<std::wstring, Cost>& r : row) {
                Cost add = averagedIncrement(r.second, e, ub);
                if (add != MIN_COST)
                    ctr->addtoTuple(r.first, add, scope.data());
            }
            moveAveraged(a, e);
            change = true;
        }
    }
}

// An n-ary table lists some tuples; the others take its default cost.
void VACVariable::averageNary(Constraint* ctr, int pos, Cost ub, bool& change)
{
    std::vector<EnumeratedVariable*> scope = scopeOf(ctr);
    std::vector<std::pair<std::wstring, Cost>> row;
    for (iterator it = begin(); it != end(); ++it) {
        Value a = *it;
        wchar_t ca = (wchar_t)(a + CHAR_FIRST);
        Cost m = ub;
        int64_t stored = 0;
        row.clear();
        std::wstring t;
        Cost c;
        ctr->first();
        while (ctr->next(t, c)) {
            stored++;
            if (t[pos] == ca) {
                m = std::min(m, c);
                row.push_back(std::make_pair(t, c));
            }
        }
        Cost def = ctr->getDefCost();
        if (def < m && stored < ctr->getDomainSizeProduct())
            m = def;
        Cost e;
        if (!averagingStep(a, m, e))
            continue;
        if (def < ub) {
            // Every tuple with a becomes listed, so that none keeps the default.
            ctr->firstlex();
            while (ctr->nextlex(t, c))
                if (t[pos] == ca)
                    ctr->setTuple(t, std::min(c + e, ub), scope.data());
        } else {
            for (std::pair<std::wstring, Cost>& r : row) {
                if (r.second + e < ub)
                    ctr->addtoTuple(r.first, e, scope.data());
                else
                    ctr->setTuple(r.first, ub, scope.data());
            }
        }
        moveAveraged(a, e);
        change = true;
    }
}

VACBinaryConstraint::VACBinaryConstraint(WCSP* w, EnumeratedVariable* xx, EnumeratedVariable* yy, std::vector<Cost>& tab, StoreStack<Cost, Cost>* costTrail)
    : BinaryConstraint(w, xx, yy, tab, costTrail)
    , kX(sizeX, 0)
    , kY(sizeY, 0)
    , kStampX(sizeX, 0)
    , kStampY(sizeY, 0)
    , myThreshold(MIN_COST, costTrail)
{
}

VACBinaryConstraint::VACBinaryConstraint(WCSP* w, StoreStack<Cost, Cost>* costTrail)
    : BinaryConstraint(w, costTrail)
    , myThreshold(MIN_COST, costTrail)
{
}

VACBinaryConstraint::~VACBinaryConstraint() {}

void VACBinaryConstraint::VACfillElimConstr()
{
    if (kX.size() < sizeX) {
        kX.resize(sizeX, 0);
        kStampX.resize(sizeX, 0);
    }
    if (kY.size() < sizeY) {
        kY.resize(sizeY, 0);
        kStampY.resize(sizeY, 0);
    }
}

int VACBinaryConstraint::getK(VACVariable* v, Value a, long long stamp) const
{
    if (v == x)
        return (kStampX[a] >= stamp) ? kX[a] : 0;
    return (kStampY[a] >= stamp) ? kY[a] : 0;
}

void VACBinaryConstraint::setK(VACVariable* v, Value a, int kk, long long stamp)
{
    if (v == x) {
        kX[a] = kk;
        kStampX[a] = stamp;
    } else {
        kY[a] = kk;
        kStampY[a] = stamp;
    }
}

bool VACBinaryConstraint::isNull(Cost c) const
{
    return c < static_cast<VACVariable*>(x)->getVAC()->getThreshold() || c < myThreshold;
}

// Looks for a support of (xi, a) in Bool(P); values of xj whose unary cost
// is not null are removed on the way. On failure the support kept is the
// remaining value of smallest binary cost.
bool VACBinaryConstraint::revise(VACVariable* xi, Value a)
{
    VACVariable* xj = static_cast<VACVariable*>((xi == x) ? y : x);
    Value* supports = (xi == x) ? supportX() : supportY();
    Value s = supports[a];
    Value best = s;
    Cost bestCost = wcsp->getUb();
    if (xj->canbe(s)) {
        if (!xj->isNullCost(xj->getCost(s)))
            xj->removeVAC(s);
        else if (isNullCost(getCost(xi, xj, a, s)))
            return false;
    }
    // Returns true when w is a support; otherwise notes the best cost.
    auto visit = [&](Value w) {
        if (!xj->isNullCost(xj->getCost(w))) {
            xj->removeVAC(w);
            xj->queueVAC();
            return false;
        }
        Cost t = getCost(xi, xj, a, w);
        if (isNullCost(t)) {
            supports[a] = w;
            return true;
        }
        if (t < bestCost) {
            best = w;
            bestCost = t;
        }
        return false;
    };
    bool forward = (s <= xj->getSup());
    if (forward) {
        for (DLink<Value>* l = xj->presentLinkFrom(s); l; l = xj->nextPresentLink(l))
            if (visit(l->content))
                return false;
    }
    for (DLink<Value>* l = xj->presentLinkFrom(xj->getInf()); l && (!forward || l->content < s); l = xj->nextPresentLink(l))
        if (visit(l->content))
            return false;
    supports[a] = best;
    return true;
}

void VACBinaryConstraint::VACproject(VACVariable* v, Value a, Cost c)
{
    reportDelta(v, a, c);
    StoreCostArray deltas = (getIndex(v) == 0) ? deltaCostsX() : deltaCostsY();
    deltas[a] += c;
    v->addToStoredCost(a, c);
    if (wcsp->getLb() + v->getCost(a) >= wcsp->getUb())
        v->queueNC();
}

void VACBinaryConstraint::VACextend(VACVariable* v, Value a, Cost c)
{
    reportDelta(v, a, -c);
    StoreCostArray deltas = (getIndex(v) == 0) ? deltaCostsX() : deltaCostsY();
    deltas[a] -= c;
    // A unary cost already at the upper bound keeps it.
    if (v->getCost(a) + wcsp->getLb() < wcsp->getUb())
        v->addToStoredCost(a, -c);
    if (a == v->getMaxCostValue())
        v->queueNC();
}
