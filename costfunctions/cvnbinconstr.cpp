// Binary table cost function: construction, cost moves, tuples, record of
// the native format, and its part in AC, DAC, FDAC and EDAC.
#include "costfunctions/cvnbinconstr.h"

#include <algorithm>
#include <iostream>

#include "search/cvnclusters.h"

using std::cout;
using std::endl;

// Makes room for a table of sx by sy entries behind its two delta segments. With sx = 2 and sy = 3
// the block needs 2 + 3 + 6 = 11 entries: x's deltas at 0 to 1, y's at 2 to 4, and pair (1, 2) at
// 5 + 1 * 3 + 2 = 10.
void BinaryConstraint::layout(unsigned int sx, unsigned int sy)
{
    size_t need = (size_t)sx + sy + (size_t)sx * sy;
    // The block grows but does not shrink, so a pool member rebound to smaller variables keeps its
    // storage.
    if (block.size() < need)
        block.resize(need);
    sizeX = sx;
    sizeY = sy;
}

BinaryConstraint::BinaryConstraint(WCSP* wcsp, EnumeratedVariable* xx, EnumeratedVariable* yy,
    std::vector<Cost>& tab, StoreStack<Cost, Cost>* storeCost)
    : AbstractBinaryConstraint<EnumeratedVariable, EnumeratedVariable>(wcsp, xx, yy)
    , sizeX(0)
    , sizeY(0)
    , block(storeCost)
{
    // The sizes come first: making the hints and blockSize() both depend on them.
    sizeX = x->getDomainInitSize();
    sizeY = y->getDomainInitSize();
    // Hints start at 0 by default. Where a domain starts elsewhere, each hint is set to the lower
    // bound of the other variable, a value to begin the first search from.
    if (y->getInf() != 0 || x->getInf() != 0) {
        std::fill(supportX(), supportX() + sizeX, y->getInf());
        std::fill(supportY(), supportY() + sizeY, x->getInf());
    }
    size_t n = (size_t)sizeX * sizeY;
    // A small table holding nothing but zeros gets no block of its own: reads see the shared
    // zeros, and written() allocates the block on the first change.
    if (blockSize() <= StoreCostVector::SHARED_ZEROS && std::all_of(tab.begin(), tab.begin() + n, [](Cost c) { return c == MIN_COST; })) {
        block.readZeros();
        return;
    }
    layout(sizeX, sizeY);
    // tab is row-major with x's value first and must hold at least sizeX * sizeY costs. With sizeY
    // = 3, pair (1, 2) is read from entry 5.
    for (unsigned int a = 0; a < sizeX; a++)
        for (unsigned int b = 0; b < sizeY; b++)
            costs()[a * sizeY + b] = tab[a * sizeY + b];
}

// A pool member is built without variables and gets a negative index from the current pool size:
// -1 for an empty pool, -4 when three members are there already. fillElimConstr gives it a scope
// later.
BinaryConstraint::BinaryConstraint(WCSP* wcsp, StoreStack<Cost, Cost>* storeCost)
    : AbstractBinaryConstraint<EnumeratedVariable, EnumeratedVariable>(wcsp, -1 - (int)wcsp->binaryPool.size())
    , sizeX(0)
    , sizeY(0)
    , block(storeCost)
{
    layout(0, 0);
}

BinaryConstraint::BinaryConstraint(WCSP* wcsp, int reservedIndex, EnumeratedVariable* xx, EnumeratedVariable* yy,
    StoreStack<Cost, Cost>* storeCost)
    : AbstractBinaryConstraint<EnumeratedVariable, EnumeratedVariable>(wcsp, reservedIndex, xx, yy)
    , sizeX(xx->getDomainInitSize())
    , sizeY(yy->getDomainInitSize())
    , block(storeCost)
{
    if (blockSize() <= StoreCostVector::SHARED_ZEROS)
        block.readZeros();
    else
        layout(sizeX, sizeY);
}

void BinaryConstraint::fillElimConstr(EnumeratedVariable* xx, EnumeratedVariable* yy)
{
    x = xx;
    y = yy;
    // The old table is laid out for the old sizes: entries move, so the
    // part beyond what the previous use touched must read 0.
    layout(x->getDomainInitSize(), y->getDomainInitSize());
    // Hints made for the previous scope are laid out again for the new sizes. If none were made
    // yet, supportsOf does it on first use, with the sizes just set.
    if (supports.made())
        supports.grow({ sizeX, sizeY }, 0);
    // Both links are marked as out of the lists and point back to this table, each with its
    // position in the scope, ready for reconnect.
    linkX.removed = true;
    linkX.content.constr = this;
    linkX.content.scopeIndex = 0;
    linkY.removed = true;
    linkY.content.constr = this;
    linkY.content.scopeIndex = 1;
    // Comes after x and y are bound, because it concerns the new scope.
    setDACScopeIndex();
}

// Called through reportDelta, which has checked that a tree decomposition exists. c is positive
// for a projection and negative for an extension.
void BinaryConstraint::reportDeltaToTreeDecomposition(EnumeratedVariable* v, Value a, Cost c)
{
    wcsp->treeDecomposition->addDelta(cluster, v, a, c);
}

// ---------------------------------------------------------------- supports

template <typename T>
bool BinaryConstraint::findSupport(T getCost, EnumeratedVariable* v, EnumeratedVariable* w,
    Value* supportV, StoreCostArray deltaCostsV)
{
    wcsp->lastConflictCostFunction = this;
    if (Corvane::verbose >= 3)
        cout << "findSupport C" << v->getName() << "," << w->getName() << endl;
    bool supportBroken = false;
    for (EnumeratedVariable::iterator iterV = v->begin(); iterV != v->end(); ++iterV) {
        Value a = *iterV;
        Value s = supportV[a];
        // The hint still serves if w has kept that value and the pair costs nothing, which avoids
        // scanning w.
        if (w->canbe(s) && getCost(a, s) <= MIN_COST)
            continue;
        EnumeratedVariable::iterator iterW = w->begin();
        Value support = *iterW;
        Cost minCost = getCost(a, support);
        for (++iterW; minCost > MIN_COST && iterW != w->end(); ++iterW) {
            Cost c = getCost(a, *iterW);
            if (c < minCost) {
                minCost = c;
                support = *iterW;
            }
        }
        if (minCost > MIN_COST) {
            if (!tryProject(v, a, minCost, deltaCostsV))
                return false;
            if (a == v->getSupport())
                supportBroken = true;
            // The projection may have led to this table being disconnected. Its costs are then
            // handled elsewhere, so the walk stops at once.
            if (deconnected())
                return true;
        }
        supportV[a] = support;
    }
    // v's unary support is looked for again after the walk, so one search covers every projection
    // made here.
    return !supportBroken || v->tryFindSupport();
}

template <typename T>
bool BinaryConstraint::findFullSupport(T getCost, EnumeratedVariable* v, EnumeratedVariable* w,
    Value* supportV, StoreCostArray deltaCostsV,
    Value* supportW, StoreCostArray deltaCostsW)
{
    wcsp->lastConflictCostFunction = this;
    if (Corvane::verbose >= 3)
        cout << "findFullSupport C" << v->getName() << "," << w->getName() << endl;
    bool supportBroken = false;
    for (EnumeratedVariable::iterator iterV = v->begin(); iterV != v->end(); ++iterV) {
        Value a = *iterV;
        Value s = supportV[a];
        if (w->canbe(s) && getCost(a, s) + w->getCost(s) <= MIN_COST)
            continue;
        EnumeratedVariable::iterator iterW = w->begin();
        Value support = *iterW;
        Cost minCost = getCost(a, support) + w->getCost(support);
        for (++iterW; minCost > MIN_COST && iterW != w->end(); ++iterW) {
            Cost c = getCost(a, *iterW) + w->getCost(*iterW);
            if (c < minCost) {
                minCost = c;
                support = *iterW;
            }
        }
        if (minCost > MIN_COST) {
            // Lift every pair of a to at least minCost, taking the missing
            // part from w's unary costs, then project it all onto a.
            for (EnumeratedVariable::iterator iter = w->begin(); iter != w->end(); ++iter) {
                Cost c = getCost(a, *iter);
                if (c < minCost) {
                    // The amount is covered by w's unary cost, since minCost is at most c plus
                    // that cost. Extending raises the pairs of this value with every value of v,
                    // not just with a.
                    extend(w, *iter, minCost - c, deltaCostsW);
                    // This pair now costs exactly minCost and drops to 0 with the projection
                    // below, so a becomes a valid hint for the value of w.
                    supportW[*iter] = a;
                }
            }
            if (!tryProject(v, a, minCost, deltaCostsV))
                return false;
            if (a == v->getSupport())
                supportBroken = true;
            if (deconnected())
                return true;
        }
        supportV[a] = support;
    }
    return !supportBroken || v->tryFindSupport();
}

template <typename T>
bool BinaryConstraint::projection(T getCost, EnumeratedVariable* v, EnumeratedVariable* w, Value a,
    StoreCostArray deltaCostsV)
{
    v->queueDEE();
    wcsp->lastConflictCostFunction = this;
    return projectionFrom(getCost, v, v->begin(), a, deltaCostsV, false);
}

template <typename T>
bool BinaryConstraint::projectionFrom(T getCost, EnumeratedVariable* v, EnumeratedVariable::iterator iter, Value a,
    StoreCostArray deltaCostsV, bool supportBroken)
{
    for (; iter != v->end(); ++iter) {
        Cost c = getCost(*iter, a);
        if (c <= MIN_COST)
            continue;
        // Projecting can remove values until v is assigned. Comparing the state before and after
        // detects the very step at which that happens.
        bool wasAssigned = v->assigned();
        if (!tryProject(v, *iter, c, deltaCostsV))
            return false;
        if (*iter == v->getSupport())
            supportBroken = true;
        // When the call returns true, the rest of the walk is left to resumeProjection. The last
        // value visited and supportBroken travel with it, so the final support search is not lost.
        if (!wasAssigned && v->assigned()
            && wcsp->resumeAfterAnnouncement({ v, nullptr, resumeProjection, this, *iter, supportBroken }))
            return true;
    }
    return !supportBroken || v->tryFindSupport();
}

// The values of v after `from` are what the walk of an assigned v still
// visits: its own value, when it is the larger.
bool BinaryConstraint::resumeProjection(const PendingAssignment& rest)
{
    BinaryConstraint* c = static_cast<BinaryConstraint*>(rest.by);
    EnumeratedVariable* v = static_cast<EnumeratedVariable*>(rest.var);
    // If the walk stopped at 2 and v is now 5, value 5 is still to be projected. If v is now 1, it
    // was visited already, and what remains is the support search when the flag asks for it.
    EnumeratedVariable::iterator iter = (v->getInf() > rest.from) ? v->begin() : v->end();
    if (v == c->x)
        return c->projectionFrom(Functor_getCost(*c), v, iter, c->y->getValue(), c->deltaCostsX(), rest.flag);
    return c->projectionFrom(Functor_getCostReverse(*c), v, iter, c->x->getValue(), c->deltaCostsY(), rest.flag);
}

void BinaryConstraint::propagate()
{
    // With an assigned variable there is nothing to queue: the table is projected onto the other
    // variable and disconnected.
    if (x->assigned()) {
        assign(0);
        return;
    }
    if (y->assigned()) {
        assign(1);
        return;
    }
    // dacvar is the scope position of the variable that receives full supports. Queueing it makes
    // tryRemove look for supports of the other one, and queueing the other for DAC makes
    // tryProjectFromZero look for full supports of dacvar.
    EnumeratedVariable* first = (dacvar) ? y : x;
    EnumeratedVariable* last = (dacvar) ? x : y;
    first->queueAC();
    first->queueEAC1();
    if (Corvane::LcLevel < 2)
        last->queueAC();
    else
        last->queueDAC();
}

// The variable at varIndex lost values, so the hints of the other variable may be gone. Above
// level 1 the search is made just when varIndex is dacvar, the opposite direction being left to
// the full supports of tryProjectFromZero.
bool BinaryConstraint::tryRemove(int varIndex)
{
    if (varIndex == 1) {
        x->queueDEE();
        return !(Corvane::LcLevel == 1 || dacvar == 1) || findSupportX();
    }
    y->queueDEE();
    return !(Corvane::LcLevel == 1 || dacvar == 0) || findSupportY();
}

// Unary costs of the variable at varIndex rose from 0, which may break the full supports of the
// other. They are restored when that other variable is dacvar.
bool BinaryConstraint::tryProjectFromZero(int varIndex)
{
    if (dacvar == 1 && varIndex == 0)
        return findFullSupportY();
    if (dacvar == 0 && varIndex == 1)
        return findFullSupportX();
    return true;
}

bool BinaryConstraint::tryAssign(int varIndex)
{
    // Disconnecting comes before any cost moves, so the projection works on a table that no longer
    // takes part in propagation.
    deconnect(false);
    if (varIndex == 0)
        return projection(Functor_getCostReverse(*this), y, x, x->getValue(), deltaCostsY());
    return projection(Functor_getCost(*this), x, y, y->getValue(), deltaCostsX());
}

// Checks whether the unary support of the variable opposite dacvar still has a partner free of
// unary and pair cost. It tests the hint alone, so a failed test does not prove the support lost,
// it merely queues the variable for the full check.
void BinaryConstraint::fillEAC2(int varIndex)
{
    if (varIndex != dacvar)
        return;
    EnumeratedVariable* first = (dacvar) ? y : x;
    EnumeratedVariable* last = (dacvar) ? x : y;
    Value s = last->getSupport();
    Value t = (last == x) ? supportX()[s] : supportY()[s];
    if (first->canbe(t) && first->getCost(t) <= MIN_COST && getCost(last, first, s, t) <= MIN_COST)
        return;
    last->queueEAC2();
}

// Tells whether a has a full support in w as costs stand, without moving any. A partner found by
// the scan replaces the hint and also serves findSupport, as its pair cost is 0.
template <typename T>
bool BinaryConstraint::isEAC(T getCost, EnumeratedVariable* w, Value a, Value* supportV)
{
    Value s = supportV[a];
    if (w->canbe(s) && w->getCost(s) <= MIN_COST && getCost(a, s) <= MIN_COST)
        return true;
    for (EnumeratedVariable::iterator iter = w->begin(); iter != w->end(); ++iter) {
        if (w->getCost(*iter) <= MIN_COST && getCost(a, *iter) <= MIN_COST) {
            supportV[a] = *iter;
            return true;
        }
    }
    return false;
}

bool BinaryConstraint::isEAC(int varIndex, Value a)
{
    // Full supports of dacvar are the concern of the DAC direction, so this option skips the
    // repeated test here and in tryFindFullSupportEAC.
    if (Corvane::QueueComplexity && varIndex == dacvar)
        return true;
    if (varIndex == 0)
        return isEAC(Functor_getCost(*this), y, a, supportX());
    return isEAC(Functor_getCostReverse(*this), x, a, supportY());
}

bool BinaryConstraint::tryFindFullSupportEAC(int varIndex)
{
    if (Corvane::QueueComplexity && varIndex == dacvar)
        return true;
    if (varIndex == 0)
        return findFullSupportX();
    return findFullSupportY();
}

template <typename T>
bool BinaryConstraint::checkSupports(T getCost, EnumeratedVariable* v, EnumeratedVariable* w, bool full)
{
    // Searches afresh instead of trusting the hints, and prints the table at the first value
    // without a support.
    for (EnumeratedVariable::iterator iterV = v->begin(); iterV != v->end(); ++iterV) {
        bool supported = false;
        for (EnumeratedVariable::iterator iterW = w->begin(); !supported && iterW != w->end(); ++iterW)
            supported = getCost(*iterV, *iterW) + ((full) ? w->getCost(*iterW) : MIN_COST) <= MIN_COST;
        if (!supported) {
            print(cout);
            return false;
        }
    }
    return true;
}

bool BinaryConstraint::verify()
{
    bool fullX = Corvane::LcLevel > 1 && dacvar == 0;
    bool fullY = Corvane::LcLevel > 1 && dacvar == 1;
    // Level 2 promises full supports for dacvar and nothing for the other direction. Other levels
    // check both directions, with full supports for dacvar above level 2.
    if (Corvane::LcLevel == 2) {
        if (dacvar == 0)
            return checkSupports(Functor_getCost(*this), x, y, true);
        return checkSupports(Functor_getCostReverse(*this), y, x, true);
    }
    return checkSupports(Functor_getCost(*this), x, y, fullX)
        && checkSupports(Functor_getCostReverse(*this), y, x, fullY);
}

// ------------------------------------------------------- table services

double BinaryConstraint::computeTightness()
{
    std::vector<Cost> costList;
    double sum = 0;
    Cost ub = wcsp->getUb();
    for (EnumeratedVariable::iterator iterX = x->begin(); iterX != x->end(); ++iterX)
        for (EnumeratedVariable::iterator iterY = y->begin(); iterY != y->end(); ++iterY) {
            // Capped at the upper bound, so that a huge forbidden cost weighs no more than one
            // just reaching the bound.
            Cost t = std::min(getCost(*iterX, *iterY), ub);
            sum += (double)t;
            costList.push_back(t);
        }
    int n = (int)costList.size();
    if (n == 0)
        setTightness(0);
    else if (Corvane::weightedTightness == 2)
        setTightness((double)stochastic_selection<Cost>(costList.data(), 0, n - 1, std::max(1, n / 2)));
    else
        setTightness(sum / n);
    return storedTightness();
}

// Swaps the costs of values a and b of v over w's current values. Reads subtract the deltas while
// setCost writes the raw entry, so the swap is exact where the deltas involved are 0.
void BinaryConstraint::permute(EnumeratedVariable* v, Value a, Value b)
{
    EnumeratedVariable* w = (v == x) ? y : x;
    std::vector<Cost> saved;
    for (EnumeratedVariable::iterator iter = w->begin(); iter != w->end(); ++iter)
        saved.push_back(getCost(v, w, a, *iter));
    for (EnumeratedVariable::iterator iter = w->begin(); iter != w->end(); ++iter)
        setCost(v, w, a, *iter, getCost(v, w, b, *iter));
    size_t i = 0;
    for (EnumeratedVariable::iterator iter = w->begin(); iter != w->end(); ++iter)
        setCost(v, w, b, *iter, saved[i++]);
}

// True when each value of vx allows at most one value of vy. A value that allows none gets no
// entry in function, and the map is left empty on failure.
bool BinaryConstraint::isFunctional(EnumeratedVariable* vx, EnumeratedVariable* vy, std::map<Value, Value>& function)
{
    function.clear();
    Cost lb = wcsp->getLb();
    Cost ub = wcsp->getUb();
    for (EnumeratedVariable::iterator iterX = vx->begin(); iterX != vx->end(); ++iterX) {
        bool kept = false;
        for (EnumeratedVariable::iterator iterY = vy->begin(); iterY != vy->end(); ++iterY) {
            // With a lower bound of 2 and an upper bound of 10, a pair costing 8 is forbidden and
            // one costing 7 is allowed.
            if (getCost(vx, vy, *iterX, *iterY) + lb >= ub)
                continue;
            if (kept) {
                function.clear();
                return false;
            }
            kept = true;
            function[*iterX] = *iterY;
        }
    }
    return true;
}

void BinaryConstraint::addCosts(BinaryConstraint* other)
{
    for (EnumeratedVariable::iterator iterX = x->begin(); iterX != x->end(); ++iterX)
        for (EnumeratedVariable::iterator iterY = y->begin(); iterY != y->end(); ++iterY)
            addCost(*iterX, *iterY, cappedIncrement(getCost(*iterX, *iterY), other->getCost(x, y, *iterX, *iterY), MAX_COST));
}

// Starts or restarts the enumeration. The state is kept between runs and reused, so there is one
// enumeration per table at a time.
void BinaryConstraint::first()
{
    if (!enumeration)
        enumeration.reset(new Enumeration);
    Enumeration& e = *enumeration;
    e.var0 = x;
    e.var1 = y;
    e.iter0 = x->begin();
    e.iter1 = y->begin();
}

// Gives the next pair in x-major order with its net cost: for two values each, (0,0), (0,1),
// (1,0), (1,1), then false. Without a call to first() it returns false at once.
bool BinaryConstraint::next(std::wstring& t, Cost& c)
{
    if (!enumeration)
        return false;
    Enumeration& e = *enumeration;
    while (e.iter0 != e.var0->end()) {
        if (e.iter1 != e.var1->end()) {
            Value a = *e.iter0;
            Value b = *e.iter1;
            wchar_t tuple[3] = { (wchar_t)(a + CHAR_FIRST), (wchar_t)(b + CHAR_FIRST), 0 };
            t = tuple;
            c = getCost(a, b);
            ++e.iter1;
            return true;
        }
        // y's values are used up for this value of x: move to the next one and start y again.
        ++e.iter0;
        e.iter1 = e.var1->begin();
    }
    return false;
}

// What the generic enumeration finds, without making its state: the bound
// is asked once for every table of the problem.
Cost BinaryConstraint::getMaxFiniteCost()
{
    const Cost ub = wcsp->getUb();
    Cost maxCost = MIN_COST;
    for (EnumeratedVariable::iterator ia = x->begin(); ia != x->end(); ++ia)
        for (EnumeratedVariable::iterator ib = y->begin(); ib != y->end(); ++ib) {
            Cost c = getCost(*ia, *ib);
            if (c < ub && c > maxCost)
                maxCost = c;
        }
    return maxCost;
}

// Characters are values shifted by CHAR_FIRST. scope_in gives the caller's variable order, and the
// values are swapped if x is not first in it; a null scope_in means the table's own order. The raw
// entry is replaced, deltas untouched.
void BinaryConstraint::setTuple(std::wstring& t, Cost c, EnumeratedVariable** scope_in)
{
    Value v0 = t[0] - CHAR_FIRST;
    Value v1 = t[1] - CHAR_FIRST;
    if (scope_in && scope_in[0] != x)
        std::swap(v0, v1);
    setCost(v0, v1, c);
}

void BinaryConstraint::addtoTuple(std::wstring& t, Cost c, EnumeratedVariable** scope_in)
{
    Value v0 = t[0] - CHAR_FIRST;
    Value v1 = t[1] - CHAR_FIRST;
    if (scope_in && scope_in[0] != x)
        std::swap(v0, v1);
    addCost(v0, v1, c);
}

// s is indexed by the scope of ctr. If x or y is not in that scope the pair is undefined, and the
// table contributes nothing.
Cost BinaryConstraint::evalsubstr(std::wstring& s, Constraint* ctr)
{
    int px = ctr->getIndex(x);
    int py = ctr->getIndex(y);
    if (px < 0 || py < 0)
        return MIN_COST;
    return getCost(s[px] - CHAR_FIRST, s[py] - CHAR_FIRST);
}

// Returns (maxA, diffAB) and (maxB, diffBA): the largest cost of each value, and the most that
// taking one instead of the other can add. With costs 5 for a and 2 for b on a single usable value
// of w, diffAB is 3 and diffBA stays 0.
std::pair<std::pair<Cost, Cost>, std::pair<Cost, Cost>> BinaryConstraint::getMaxCost(int varIndex, Value a, Value b)
{
    EnumeratedVariable* v = (varIndex == 0) ? x : y;
    EnumeratedVariable* w = (varIndex == 0) ? y : x;
    Cost lb = wcsp->getLb();
    Cost ub = wcsp->getUb();
    Cost unaryA = v->getCost(a);
    Cost unaryB = v->getCost(b);
    Cost maxA = MIN_COST, maxB = MIN_COST, diffAB = MIN_COST, diffBA = MIN_COST;
    for (EnumeratedVariable::iterator iter = w->begin(); iter != w->end(); ++iter) {
        Cost ca = getCost(v, w, a, *iter);
        Cost cb = getCost(v, w, b, *iter);
        Cost uw = cappedSum(w->getCost(*iter), lb, MAX_COST);
        maxA = std::max(maxA, ca);
        maxB = std::max(maxB, cb);
        // A value of w counts for diffAB only if b stays below the upper bound with it. The sums
        // are capped because several large costs are added.
        if (cappedSum(cappedSum(cb, unaryB, MAX_COST), uw, MAX_COST) < ub)
            diffAB = std::max(diffAB, ca - cb);
        if (cappedSum(cappedSum(ca, unaryA, MAX_COST), uw, MAX_COST) < ub)
            diffBA = std::max(diffBA, cb - ca);
    }
    return std::make_pair(std::make_pair(maxA, diffAB), std::make_pair(maxB, diffBA));
}

// The largest limit that is tripled, so that the result keeps clear of the
// largest cost; a larger limit is kept as it is.
static const Cost INFINITE_COST_LIMIT = INT64_C(170803185867681032);

// Raises every cost from limit upward to one common top: limit 40 gives 120, while limit 10 gives
// 100, the minimum.
void BinaryConstraint::setInfiniteCost(Cost limit)
{
    Cost top = (limit > INFINITE_COST_LIMIT) ? limit : std::max((Cost)100, 3 * limit);
    for (EnumeratedVariable::iterator iterX = x->begin(); iterX != x->end(); ++iterX)
        for (EnumeratedVariable::iterator iterY = y->begin(); iterY != y->end(); ++iterY) {
            Value a = *iterX, b = *iterY;
            if (getCost(a, b) >= limit)
                setCost(a, b, top + deltaCostsX()[a] + deltaCostsY()[b]);
        }
}

// ------------------------------------------------------------ printing

void BinaryConstraint::print(std::ostream& os)
{
    os << this << " BinaryConstraint(" << x->getName() << "," << y->getName() << ")";
    if (Corvane::weightedDegree)
        os << "/" << getConflictWeight();
    if (wcsp->getTreeDec())
        os << "   cluster: " << getCluster();
    os << endl;
    if (Corvane::verbose >= 5) {
        for (EnumeratedVariable::iterator iterX = x->begin(); iterX != x->end(); ++iterX) {
            for (EnumeratedVariable::iterator iterY = y->begin(); iterY != y->end(); ++iterY)
                os << " " << getCost(*iterX, *iterY);
            os << endl;
        }
    }
}

// Writes each current pair, so the default cost 0 in the header line applies to none of them. The
// original form keeps indices and values with uncapped costs. The other form renumbers values by
// rank, so a domain {2, 5} is written as 0 and 1, and caps costs at the upper bound.
void BinaryConstraint::dump(std::ostream& os, bool original)
{
    os << "2 ";
    if (original)
        os << x->wcspIndex << " " << y->wcspIndex;
    else
        os << x->getCurrentVarId() << " " << y->getCurrentVarId();
    // The product is formed in 64 bits, since two large domains can exceed an int.
    os << " 0 " << (int64_t)x->getDomainSize() * y->getDomainSize() << endl;
    Cost ub = wcsp->getUb();
    int i = 0;
    for (EnumeratedVariable::iterator iterX = x->begin(); iterX != x->end(); ++iterX, ++i) {
        int j = 0;
        for (EnumeratedVariable::iterator iterY = y->begin(); iterY != y->end(); ++iterY, ++j) {
            Value a = *iterX, b = *iterY;
            if (original)
                os << a << " " << b << " " << getCost(a, b) << endl;
            else
                os << i << " " << j << " " << std::min(getCost(a, b), ub) << endl;
        }
    }
}
