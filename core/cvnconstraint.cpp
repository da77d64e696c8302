/*
 * Gives cost functions their default behaviour and the shared base for scopes held in arrays.
 * Table questions such as the minimum cost are answered by enumerating tuples through virtual
 * iterators that derived classes supply. The other main task is keeping the weighted degrees of
 * variables exact: each link present in a variable's list adds its cost function's weight to that
 * list's tally, so a change of weight, separator mark or list membership is passed on as a delta.
 * A disconnected cost function also passes its weight changes to the cost functions that read its
 * weight.
 */
#include "core/cvnconstraint.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <vector>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "search/cvnclusters.h"

using namespace std;

// The index is taken from the problem before the object is appended to costFunctions. The weight
// starts at 1 and the cluster at -1, meaning none yet.
Constraint::Constraint(WCSP* w)
    : WCSPLink(w, w->numberOfConstraints())
    , cluster(-1)
    , conflictWeight(1)
    , separator(false)
    , duplicate(false)
{
    w->costFunctions.push_back(this);
}

// Takes the index it is given and does not enter costFunctions, so whoever creates the object must
// keep track of it.
Constraint::Constraint(WCSP* w, int elimCtrIndex)
    : WCSPLink(w, elimCtrIndex)
    , cluster(-1)
    , conflictWeight(1)
    , separator(false)
    , duplicate(false)
{
}

// This default and the four after it print a message and change nothing. A derived class with real
// links has to override them, or it will report itself connected whatever its state.
bool Constraint::connected()
{
    cout << "dummy connected on (" << this << ")!" << endl;
    return true;
}

bool Constraint::deconnected()
{
    cout << "dummy deconnected on (" << this << ")!" << endl;
    return false;
}

void Constraint::deconnect(bool reuse)
{
    cout << "dummy deconnect on (" << this << ")!" << endl;
}

void Constraint::reconnect()
{
    cout << "dummy reconnect on (" << this << ")!" << endl;
}

int Constraint::getDACScopeIndex()
{
    cout << "dummy getDACScopeIndex on (" << this << ")!" << endl;
    return 0;
}

// The weight rises here if the conflict came from this cost function or if this one is
// disconnected. The call then climbs to the cost functions an elimination made it from, with the
// same origin: a conflict in c made from a and b raises c, and also a and b if they are
// disconnected.
void Constraint::incConflictWeight(Constraint* from)
{
    if (from == this || deconnected())
        setConflictWeight(conflictWeight + 1);
    if (Constraint* source = getFromElim1())
        source->incConflictWeight(from);
    if (Constraint* source = getFromElim2())
        source->incConflictWeight(from);
}

// A separator counts one less than its weight, so one that still has the initial weight of 1 adds
// 0 to the degree of its variables.
static int64_t linkWeight(const ConstraintLink& l)
{
    return l.constr->getConflictWeight(l.scopeIndex) - (l.constr->isSep() ? 1 : 0);
}

// Whether every link of c but the one at this position is present.
static bool othersPresent(const Constraint* c, int scopeIndex)
{
    for (int p = 0; p < c->arity(); p++)
        if (p != scopeIndex && c->scopeLink(p)->removed)
            return false;
    return true;
}

// When the last missing link comes back, the readers stop counting this weight beyond its base of
// 1: with weight 5 they shift by -4. Earlier links fail othersPresent, so a reconnection shifts
// them once.
void BTListTally<ConstraintLink>::added(const DLink<ConstraintLink>* elt)
{
    const ConstraintLink& l = elt->content;
    shift(linkWeight(l));
    if (!l.constr->weightReaders.empty() && othersPresent(l.constr, l.scopeIndex))
        l.constr->readersWeightShift(1 - l.constr->getConflictWeight());
}

// Mirror of added: the first link to leave gives the readers the surplus, +4 for weight 5, and the
// following ones find another link gone and add nothing. Both hooks must use the same amounts, or
// the degrees drift over repeated removals and returns.
void BTListTally<ConstraintLink>::removed(const DLink<ConstraintLink>* elt)
{
    const ConstraintLink& l = elt->content;
    shift(-linkWeight(l));
    if (!l.constr->weightReaders.empty() && othersPresent(l.constr, l.scopeIndex))
        l.constr->readersWeightShift(l.constr->getConflictWeight() - 1);
}

// Every change of the list moves the degree, and most the weighted degree.
void BTListTally<ConstraintLink>::shift(int64_t delta)
{
    weightedDegree += delta;
    // A list without an owner still keeps its sum but has nobody to notify.
    if (owner)
        owner->orderingKeyChanged();
}

void Constraint::readersWeightShift(int64_t delta)
{
    for (Constraint* reader : weightReaders)
        reader->readWeightShifted(this, delta);
}

// c's weight, read by this cost function at the positions of c's variables,
// moved by delta.
void Constraint::readWeightShifted(Constraint* c, int64_t delta)
{
    if (delta == 0)
        return;
    for (int i = 0; i < c->arity(); i++) {
        // c may have variables outside this scope; getIndex gives -1 for those, and their degrees
        // do not depend on this cost function.
        int p = getIndex(c->getVar(i));
        if (p >= 0)
            conflictWeightChanged(p, delta);
    }
}

// Takes the weights of the present links out of the tallies, or puts them back. setWeightSource
// calls it with false before switching the source and with true after, so the old weight is
// subtracted with the old source and the new one added with the new source.
void Constraint::linkWeightsCounted(bool counted)
{
    for (int p = 0; p < arity(); p++) {
        DLink<ConstraintLink>* l = scopeLink(p);
        if (l && !l->removed) {
            getVar(p)->getConstrs()->tally.shift(counted ? linkWeight(l->content) : -linkWeight(l->content));
        }
    }
}

// Drops one entry only: a cost function that reads this weight through two slots is registered
// twice and stays registered for the other slot.
void Constraint::dropWeightReader(Constraint* reader)
{
    weightReaders.erase(reader);
}

// Walks the variable's list, so the time grows with its number of cost functions. The result is
// null when the variable is null or its list holds no such link; callers that may meet this test
// for it.
DLink<ConstraintLink>* Constraint::scopeLink(int scopeIndex) const
{
    Variable* x = getVar(scopeIndex);
    for (DLink<ConstraintLink>* l = x ? x->firstConstr() : nullptr; l; l = l->next)
        if (l->content.constr == this && l->content.scopeIndex == scopeIndex)
            return l;
    return nullptr;
}

// The weight seen from one scope position (-1: every position) moved by
// delta: the variables that hold the cost function now count it.
void Constraint::conflictWeightChanged(int scopeIndex, int64_t delta)
{
    if (delta == 0)
        return;
    int first = (scopeIndex < 0) ? 0 : scopeIndex;
    int last = (scopeIndex < 0) ? arity() - 1 : scopeIndex;
    for (int p = first; p <= last; p++) {
        DLink<ConstraintLink>* l = scopeLink(p);
        // A removed link is not in the tally now. Its full weight at that time is added when it
        // returns, so counting the delta here would count it twice.
        if (l && !l->removed)
            getVar(p)->getConstrs()->tally.shift(delta);
    }
}

void Constraint::setConflictWeight(int64_t w)
{
    int64_t delta = w - conflictWeight;
    conflictWeight = w;
    conflictWeightChanged(-1, delta);
    // While this one is connected, its readers do not include its weight and must not be told.
    // Once disconnected they do: going from 3 to 4 shifts each by 1.
    if (!weightReaders.empty() && deconnected())
        readersWeightShift(delta);
}

void Constraint::setSep()
{
    // A second call must not take another 1 off. The single -1 matches linkWeight, so links
    // present now and links added later are counted alike.
    if (separator)
        return;
    separator = true;
    conflictWeightChanged(-1, -1);
}

void Constraint::print(ostream& os)
{
    os << this << " Unknown constraint!";
}

void Constraint::dump(ostream& os, bool original)
{
    os << this << " Unknown constraint!";
}

// An empty scope gives 0, not the 1 of an empty product. A product too large to continue is
// reported as INT64_MAX, which callers can still compare with a tuple count.
int64_t Constraint::getDomainSizeProduct()
{
    if (arity() == 0)
        return 0;
    int64_t cartesianProduct = 1;
    for (int i = 0; i < arity(); i++) {
        // Tested before multiplying, since signed overflow is undefined. A product at this limit
        // can still be multiplied by a domain size of up to 2000 without overflowing.
        if (cartesianProduct > INT64_C(4611686018427387))
            return INT64_MAX;
        cartesianProduct *= getVar(i)->getDomainSize();
    }
    return cartesianProduct;
}

// True when no tuple has a cost. Without a table the answer is false, as nothing can be
// enumerated.
bool Constraint::universal()
{
    if (!extension())
        return false;
    wstring tuple;
    Cost cost;
    int64_t n = 0;
    first();
    while (next(tuple, cost)) {
        n++;
        if (cost > MIN_COST)
            return false;
    }
    // The default cost matters only if some tuple was not enumerated. With two domains of size 3
    // there are 9 tuples: after 9 the default is ignored, after 8 it applies to the remaining one.
    if (getDefCost() > MIN_COST && getDomainSizeProduct() > n)
        return false;
    return true;
}

// Hard means that each enumerated cost is zero or at least the current upper bound, so the answer
// can change as the bound falls: a cost of 10 is soft under a bound of 20 and hard under 10.
bool Constraint::ishard()
{
    if (!extension())
        return false;
    wstring tuple;
    Cost cost;
    firstlex();
    while (nextlex(tuple, cost)) {
        if (cost > MIN_COST && cost < wcsp->getUb())
            return false;
    }
    return true;
}

// Without a table it returns MIN_COST, the weakest lower bound. Otherwise the default cost joins
// the minimum only if some tuple was not enumerated: with 2 of 4 tuples listed at 4 and 6 and a
// default of 1 the result is 1, with all 4 listed the default is ignored.
Cost Constraint::getMinCost()
{
    if (!extension())
        return MIN_COST;
    wstring tuple;
    Cost cost;
    Cost minCost = MAX_COST;
    int64_t n = 0;
    first();
    while (next(tuple, cost)) {
        n++;
        if (cost < minCost)
            minCost = cost;
    }
    if (getDefCost() < minCost && getDomainSizeProduct() > n)
        minCost = getDefCost();
    return minCost;
}

pair<pair<Cost, Cost>, pair<Cost, Cost>> Constraint::getMaxCost(int index, Value a, Value b)
{
    return make_pair(make_pair(MAX_COST, MAX_COST), make_pair(MAX_COST, MAX_COST));
}

// Costs at or above the upper bound count as forbidden and are skipped: from 3, 7 and 20 under a
// bound of 20 the result is 7. Without a table it is MAX_COST, and with no cost strictly between
// zero and the bound it is MIN_COST.
Cost Constraint::getMaxFiniteCost()
{
    if (!extension())
        return MAX_COST;
    wstring tuple;
    Cost cost;
    Cost maxCost = MIN_COST;
    int64_t n = 0;
    first();
    while (next(tuple, cost)) {
        n++;
        if (cost < wcsp->getUb() && cost > maxCost)
            maxCost = cost;
    }
    Cost defCost = getDefCost();
    if (defCost < wcsp->getUb() && defCost > maxCost && getDomainSizeProduct() > n)
        maxCost = defCost;
    return maxCost;
}

set<Constraint*> Constraint::subConstraint()
{
    return set<Constraint*>();
}

void Constraint::projectLB(Cost cost)
{
    wcsp->projectLB(cost, cluster);
}

void Constraint::conflict()
{
    wcsp->conflict();
}

void Constraint::assigns()
{
    // Connection is tested again at every turn because assign may disconnect the cost function,
    // after which the remaining variables need no call.
    for (int i = 0; connected() && i < arity(); i++)
        if (getVar(i)->assigned())
            assign(i);
}

void Constraint::assignCluster()
{
    TreeDecomposition* td = wcsp->getTreeDec();
    // A problem without variables has no cluster to hold anything.
    if (!td || td->getRoots().empty())
        return;
    // Starts from the first root and moves to a variable's cluster whenever that cluster passes
    // the descendant test against the current one. Assigned variables have no say, so a cost
    // function with all variables assigned stays at the root.
    Cluster* lowest = td->getRoots().front();
    for (int i = 0; i < arity(); i++) {
        Variable* x = getVar(i);
        if (x->unassigned()) {
            Cluster* c = td->getCluster(x->getCluster());
            if (lowest->isDescendant(c->getId()))
                lowest = c;
        }
    }
    cluster = lowest->getId();
}

// Adds the costs of ctr, read on the matching part of each tuple, into this table and caps sums at
// the upper bound. ctr itself is left unchanged, so the caller has to retire it or its costs count
// twice.
void Constraint::sumScopeIncluded(Constraint* ctr)
{
    Cost top = wcsp->getUb();
    int a = arity();
    vector<EnumeratedVariable*> scopeVars(a);
    for (int i = 0; i < a; i++)
        scopeVars[i] = static_cast<EnumeratedVariable*>(getVar(i));
    // A binary or ternary table stores its entries with the costs moved out
    // of it still counted: writing top there would leave the current cost at
    // top minus those moves, well below top. Raise the current cost instead.
    auto forbid = [&](wstring& tuple, Cost cost) {
        if (a > 3)
            setTuple(tuple, top, scopeVars.data());
        else if (cost < top)
            addtoTuple(tuple, top - cost, scopeVars.data());
    };
    wstring tuple;
    Cost cost;
    // With a default below top, tuples without their own entry can still gain a cost, so the
    // lexicographic enumeration is used. Otherwise those tuples are forbidden already and the
    // first/next enumeration is enough.
    if (getDefCost() < top) {
        firstlex();
        while (nextlex(tuple, cost)) {
            Cost d = ctr->evalsubstr(tuple, this);
            // Written as a subtraction so that cost + d cannot overflow. With top 100, cost 70 and
            // d 40, 40 >= 30 holds and the tuple is forbidden; a table of arity 3 or less then
            // gets the missing 30.
            if (d >= top - cost)
                forbid(tuple, cost);
            else if (a > 3 && getDefCost() > MIN_COST)
                setTuple(tuple, cost + d, scopeVars.data());
            else
                addtoTuple(tuple, d, scopeVars.data());
        }
    } else {
        first();
        while (next(tuple, cost)) {
            Cost d = ctr->evalsubstr(tuple, this);
            if (d < top - cost)
                addtoTuple(tuple, d, scopeVars.data());
            else
                forbid(tuple, cost);
        }
    }
}

// Posts a new n-ary cost function in the problem with the same scope and default cost, then fills
// it from the first/next enumeration.
Constraint* Constraint::copy()
{
    int a = arity();
    vector<int> scopeIndex(a);
    for (int i = 0; i < a; i++)
        scopeIndex[i] = getVar(i)->wcspIndex;
    int index = wcsp->postNaryConstraintBegin(scopeIndex.data(), a, getDefCost());
    Constraint* nary = wcsp->getCtr(index);
    vector<Value> values(a);
    wstring tuple;
    Cost cost;
    first();
    while (next(tuple, cost)) {
        // Tuple characters carry the value plus CHAR_FIRST: character 50 stands for value 2.
        for (int i = 0; i < a; i++)
            values[i] = tuple[i] - CHAR_FIRST;
        wcsp->postNaryConstraintTuple(index, values.data(), a, cost);
    }
    // Posting may link the copy to its variables; it is returned disconnected so that its costs
    // are not counted beside those of the original.
    nary->deconnect(false);
    return nary;
}

// Returns 1 when this one comes first, -1 when c does: the smaller arity wins, then the smaller
// variable index at the first difference of the sorted scopes. Scopes {4,1} and {1,5} compare 4
// with 5 and give 1; the same variables in another order give 0.
int Constraint::order(Constraint* c)
{
    if (arity() < c->arity())
        return 1;
    if (arity() > c->arity())
        return -1;
    set<int> mine, theirs;
    for (int i = 0; i < arity(); i++) {
        mine.insert(getVar(i)->wcspIndex);
        theirs.insert(c->getVar(i)->wcspIndex);
    }
    for (set<int>::iterator it1 = mine.begin(), it2 = theirs.begin(); it1 != mine.end() && it2 != theirs.end(); ++it1, ++it2) {
        if (*it1 < *it2)
            return 1;
        if (*it1 > *it2)
            return -1;
    }
    return 0;
}

void Constraint::scopeCommon(map<int, int>& scope_out, Constraint* ctr)
{
    for (int i = 0; i < arity(); i++) {
        int idx = getVar(i)->wcspIndex;
        // The value is 0 whatever the position in either scope; only the key carries information.
        // Entries already in scope_out are kept.
        if (ctr->getIndex(getVar(i)) >= 0)
            scope_out[idx] = 0;
    }
}

void Constraint::setDuplicate()
{
    duplicate = true;
    if (Corvane::verbose >= 1) {
        print(cout);
        cout << " set duplicate" << endl;
    }
}

// Copies the scope array, so the caller keeps its own. The links made here belong to this object,
// while the variables do not. The variables must be distinct: a repeated one would keep only its
// last position in scopePositions.
AbstractNaryConstraint::AbstractNaryConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : Constraint(w)
    , arity_(arity_in)
    , scope(new EnumeratedVariable*[arity_in])
    , links(new DLink<ConstraintLink>*[arity_in])
{
    for (int i = 0; i < arity_; i++) {
        EnumeratedVariable* var = scope_in[i];
        scopePositions[var->wcspIndex] = i;
        scope[i] = var;
        links[i] = var->link(this, i);
    }
}

AbstractNaryConstraint::~AbstractNaryConstraint()
{
    for (int i = 0; i < arity_; i++)
        delete links[i];
    delete[] links;
    delete[] scope;
}

// One present link is enough to count as connected, and deconnected needs all of them gone, so the
// two are exact opposites even when only some links have been removed.
bool AbstractNaryConstraint::connected()
{
    for (int i = 0; i < arity_; i++)
        if (!links[i]->removed)
            return true;
    return false;
}

bool AbstractNaryConstraint::deconnected()
{
    for (int i = 0; i < arity_; i++)
        if (!links[i]->removed)
            return false;
    return true;
}

void AbstractNaryConstraint::deconnect(bool reuse)
{
    if (!connected())
        return;
    if (Corvane::verbose >= 3)
        cout << "deconnect " << this << endl;
    for (int i = 0; i < arity_; i++)
        scope[i]->deconnect(links[i], reuse);
}

void AbstractNaryConstraint::reconnect()
{
    // Goes on only when no link is present. After a partial removal, appending everything would
    // insert links that are still in their lists.
    if (!deconnected())
        return;
    if (Corvane::verbose >= 3)
        cout << "reconnect " << this << endl;
    for (int i = 0; i < arity_; i++)
        scope[i]->getConstrs()->push_back(links[i], true);
}

Variable* AbstractNaryConstraint::getVar(int scopeIndex) const
{
    return scope[scopeIndex];
}

int AbstractNaryConstraint::getIndex(Variable* var) const
{
    map<int, int>::const_iterator it = scopePositions.find(var->wcspIndex);
    return it == scopePositions.end() ? -1 : it->second;
}

// INT_MAX when no other variable is in the scope.
int AbstractNaryConstraint::getSmallestVarIndexInScope(int forbiddenScopeIndex)
{
    int res = INT_MAX;
    for (int i = 0; i < arity_; i++)
        if (i != forbiddenScopeIndex && scope[i]->wcspIndex < res)
            res = scope[i]->wcspIndex;
    return res;
}

int AbstractNaryConstraint::getSmallestVarIndexInScope()
{
    int res = INT_MAX;
    for (int i = 0; i < arity_; i++)
        if (scope[i]->wcspIndex < res)
            res = scope[i]->wcspIndex;
    return res;
}

// Rebuilds the index from the current scope array; needed after variables change place or number,
// as getIndex and getScope answer from this map.
void AbstractNaryConstraint::setDACScopeIndex()
{
    scopePositions.clear();
    for (int i = 0; i < arity_; i++)
        scopePositions[scope[i]->wcspIndex] = i;
}

int AbstractNaryConstraint::getSmallestDACIndexInScope(int forbiddenScopeIndex)
{
    int res = INT_MAX;
    for (int i = 0; i < arity_; i++)
        if (i != forbiddenScopeIndex && scope[i]->getDACOrder() < res)
            res = scope[i]->getDACOrder();
    return res;
}

// Collects the cost functions of strictly smaller arity whose variables all lie in this scope,
// which leaves out this one and others of equal arity. A binary one on two scope variables is met
// from both lists, and the set keeps it once.
set<Constraint*> AbstractNaryConstraint::subConstraint()
{
    set<Constraint*> sub;
    for (map<int, int>::iterator it = scopePositions.begin(); it != scopePositions.end(); ++it) {
        EnumeratedVariable* x = scope[it->second];
        for (BTList<ConstraintLink>::iterator l = x->beginConstr(); l != x->endConstr(); ++l) {
            Constraint* c = (*l).constr;
            if (c->arity() >= arity_)
                continue;
            bool included = true;
            for (int i = 0; included && i < c->arity(); i++)
                included = getIndex(c->getVar(i)) >= 0;
            if (included)
                sub.insert(c);
        }
    }
    return sub;
}

// Looks for one pair of scope variables on which the table separates into
// two smaller ones, and separates it there.
bool Constraint::decompose()
{
    // Fewer than three variables cannot be split into smaller overlapping parts, and a table
    // without costs has nothing to split.
    if (!extension() || arity() < 3 || universal())
        return false;
    if (arity() > 3 && getDefCost() <= MIN_COST) {
        // Only a table holding more than one tuple can be worth splitting.
        int stored = 0;
        std::wstring t;
        Cost c;
        first();
        while (stored < 2 && next(t, c))
            stored++;
        if (stored < 2)
            return false;
    }
    map<int, int> scopeMap;
    getScope(scopeMap);
    bool separated = false;
    // The loop below steps past the first entry at once, which an empty map does not allow.
    if (scopeMap.size() >= 2) {
        // Goes from the last key down, with x after y in that order. For keys 2, 5 and 9 the pairs
        // (x, y) are (5,9), (2,9) and (2,5).
        for (auto itY = scopeMap.rbegin(); !separated && std::next(itY) != scopeMap.rend(); ++itY) {
            EnumeratedVariable* y = (EnumeratedVariable*)getVar(itY->second);
            for (auto itX = std::next(itY); !separated && itX != scopeMap.rend(); ++itX) {
                EnumeratedVariable* x = (EnumeratedVariable*)getVar(itX->second);
                if (Corvane::verbose >= 1)
                    cout << x->getName() << " and " << y->getName() << " are separable in ";
                bool ok = separability(x, y);
                if (Corvane::verbose >= 1)
                    cout << ((ok) ? " YES" : " NO") << endl;
                if (ok) {
                    separate(x, y);
                    // Ends both loops, so no further pair is tried on a table that has just been
                    // separated.
                    separated = true;
                }
            }
        }
    }
    if (Corvane::verbose >= 3)
        cout << string(53, '=') << endl;
    return separated;
}
