/*
 * Moves costs between a cost function over many variables, the unary costs of its scope and the
 * problem's lower bound, so that each value keeps a cheap supporting tuple. Derived classes own
 * the structure that holds the costs: findProjection reads the least cost of each value from it,
 * checkRemoved brings it in line with the domains, and changeAfterExtend and changeAfterProject
 * shift costs in it. What has really left the function is booked in deltaCost and projectedCost,
 * and eval subtracts both. The structure and these books must move together, and checkRemoved must
 * run before projections are read. The rest checks supports by enumeration, dumps the function and
 * reads record parameters.
 */
#include "globals/cvnglobalconstr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/cvnstop.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"
#include "search/cvnclusters.h"

using namespace std;

GlobalConstraint::GlobalConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in, Cost)
    : AbstractNaryConstraint(w, scope_in, arity_in)
    , projectedCost(MIN_COST, &w->getStore()->costTrail)
    , unassignedCount(arity_in, &w->getStore()->valueTrail)
    , costProvidingPartition(arity_in)
    , eacVar(-1)
    , needAC(false)
    , needDAC(false)
    , needEAC(false)
    , fullSupportMoves(0)
    , defcost(1)
    , mode(0)
{
    // Sized by the initial domains and indexed directly by value, so that an entry keeps its place
    // when values are removed.
    deltaCost.reserve(arity_in);
    for (int i = 0; i < arity_in; i++)
        deltaCost.emplace_back(scope[i]->getDomainInitSize(), StoreCost(MIN_COST, &w->getStore()->costTrail));
}

// Called before steps that may fail, so that a failure is charged to this cost function.
void GlobalConstraint::setConflict()
{
    wcsp->lastConflictCostFunction = this;
}

void GlobalConstraint::project(int position, Value value, Cost cost, bool delayed)
{
    if (deconnected())
        return;
    // A cost that lifts the lower bound to the upper bound is not booked: with a lower bound of 3,
    // an upper bound of 10 and a cost of 7, deltaCost stays as it is, though the variable still
    // receives the 7.
    if (wcsp->getLb() + cost < wcsp->getUb()) {
        if (wcsp->getTreeDec())
            wcsp->getTreeDec()->addDelta(cluster, scope[position], value, cost);
        deltaCost[position][value] += cost;
    }
    scope[position]->project(value, cost, delayed);
}

// The inverse of project, booked with the opposite sign: projecting 3 on a value and then
// extending 1 leaves 2 in deltaCost, which is what withoutMoved takes off.
void GlobalConstraint::extend(int position, Value value, Cost cost)
{
    if (wcsp->getTreeDec())
        wcsp->getTreeDec()->addDelta(cluster, scope[position], value, -cost);
    deltaCost[position][value] -= cost;
    scope[position]->extend(value, cost);
}

// Holds the values of the current domain only; removed values have no entry.
map<int, Cost> GlobalConstraint::unaryCosts(int position) const
{
    map<int, Cost> costs;
    EnumeratedVariable* x = scope[position];
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
        costs[*it] = x->getCost(*it);
    return costs;
}

// The result is in ascending position order, since it comes from a set, whatever the directional
// order is.
vector<int> GlobalConstraint::unassignedPositions(const set<int>& positions, int other) const
{
    vector<int> result;
    for (int p : positions)
        if (p != other && scope[p]->unassigned())
            result.push_back(p);
    return result;
}

// Drops what was cached from an earlier run and asks for both sweeps, then lets the derived class
// set up its structure.
void GlobalConstraint::init()
{
    if (deconnected())
        return;
    needAC = true;
    needDAC = true;
    needEAC = false;
    fullSupportMoves = 0;
    eacProjection.clear();
    for (set<int>& partition : costProvidingPartition)
        partition.clear();
    initStructure();
}

void GlobalConstraint::propagate()
{
    // Assigning the last variable disconnects the function, so the loop tests connected() at each
    // turn and the sweeps are skipped afterwards.
    for (int i = 0; connected() && i < arity_; i++)
        if (scope[i]->assigned())
            assign(i);
    if (deconnected())
        return;
    // Costs may have moved since the last call, so the projection cached by isEAC is no longer to
    // be trusted.
    needEAC = false;
    eacVar = -1;
    switch (Corvane::LcLevel) {
    case 0:
        propagateStrongNIC();
        break;
    case 1:
        if (needAC) {
            propagateAC();
            needAC = false;
        }
        break;
    case 2:
        if (needDAC || needAC) {
            propagateDAC();
            needDAC = false;
            needAC = false;
        }
        break;
    // Level 4 does the work of level 3 after its own; full supports come before simple ones there,
    // and each sweep runs only if its flag asks for it.
    case 4:
        propagateEAC();
        [[fallthrough]];
    case 3:
        if (needDAC) {
            propagateDAC();
            needDAC = false;
        }
        if (needAC) {
            propagateAC();
            needAC = false;
        }
        break;
    default:
        break;
    }
}

void GlobalConstraint::increase(int position) { scope[position]->queueAC(); }
void GlobalConstraint::decrease(int position) { scope[position]->queueAC(); }

// A lost value can raise the least cost of any other position: the cached projection is dropped,
// both sweeps are asked for, and the count of full support moves starts again from 0.
void GlobalConstraint::remove(int position)
{
    fullSupportMoves = 0;
    eacVar = -1;
    needDAC = true;
    needAC = true;
}

// Only the directional sweep is asked for: simple supports depend on this function's own costs,
// while full supports also count the unary costs.
void GlobalConstraint::projectFromZero(int position)
{
    eacVar = -1;
    needDAC = true;
}

void GlobalConstraint::assign(int position)
{
    // propagate calls this for every assigned variable each time it runs; without this test
    // unassignedCount would be lowered more than once for the same position.
    if (links[position]->removed)
        return;
    scope[position]->deconnect(links[position]);
    unassignedCount = unassignedCount - 1;
    // With no free variable left, the function is disconnected and pays what it still owes: a
    // tuple of original cost 5, of which 2 went to the lower bound and 1 to a unary cost, adds 2.
    if (unassignedCount == 0) {
        deconnect();
        wstring tuple(arity_, L'0');
        for (int i = 0; i < arity_; i++)
            tuple[i] = scope[i]->getValue() + CHAR_FIRST;
        setConflict();
        projectLB(eval(tuple));
        return;
    }
    for (int i = 0; i < arity_; i++)
        if (scope[i]->unassigned()) {
            scope[i]->queueEAC1();
            scope[i]->queueDAC();
            scope[i]->queueAC();
        }
}

// The positions in the problem's directional order: every cost function
// moves costs towards the earlier variables, so that no two of them pass
// costs back and forth for ever.
vector<int> GlobalConstraint::directionalOrder() const
{
    vector<int> order(arity_);
    for (int i = 0; i < arity_; i++)
        order[i] = i;
    // Variables of equal rank keep their scope order, so the sort gives the same result each time.
    stable_sort(order.begin(), order.end(),
        [this](int a, int b) { return scope[a]->getDACOrder() < scope[b]->getDACOrder(); });
    return order;
}

// One arc consistency sweep: simple supports (AC) or full supports with
// respect to the positions after each one in directional order (DAC).
void GlobalConstraint::supportSweep(bool full)
{
    vector<int> removed;
    vector<int> order = directionalOrder();
    // Simple supports need no direction, so the positions go back to plain ascending order.
    if (!full)
        sort(order.begin(), order.end());
    for (int i : order)
        if (scope[i]->unassigned()) {
            // The support found for the previous position may have removed values, so the
            // structure is brought up to date before each projection.
            checkRemoved(removed);
            if (full)
                findFullSupport(i);
            else
                findSupport(i);
        }
}

void GlobalConstraint::propagateAC() { supportSweep(false); }
void GlobalConstraint::propagateDAC() { supportSweep(true); }

// Wraps a single position as a list of one; the costs are copied, so the caller's map is left
// unchanged.
void GlobalConstraint::changeAfterExtend(int position, map<int, Cost>& costs)
{
    vector<int> positions(1, position);
    vector<map<int, Cost>> all(1, costs);
    changeAfterExtend(positions, all);
}

void GlobalConstraint::changeAfterProject(int position, map<int, Cost>& costs)
{
    vector<int> positions(1, position);
    vector<map<int, Cost>> all(1, costs);
    changeAfterProject(positions, all);
}

void GlobalConstraint::findSupport(int position)
{
    setConflict();
    if (Corvane::verbose >= 3)
        cout << "findSupport for variable " << position << endl;
    map<int, Cost> projection;
    findProjection(position, projection);
    // If no value has a positive least cost, each is already supported and nothing moves.
    bool positive = false;
    for (auto& entry : projection)
        positive = positive || entry.second > MIN_COST;
    if (!positive)
        return;
    // The costs leave the structure before the variable receives them.
    changeAfterProject(position, projection);
    EnumeratedVariable* x = scope[position];
    x->queueAC();
    // The variable looks for a new support only if its old one has just received a cost. With a
    // projection of 0, 2 and 3 for values 0, 1 and 2, a support at 1 is lost but a support at 0
    // stands.
    bool supportMoved = false;
    for (auto& entry : projection)
        if (entry.second > MIN_COST) {
            supportMoved = supportMoved || entry.first == x->getSupport();
            project(position, entry.first, entry.second, false);
        }
    if (supportMoved)
        x->findSupport();
}

void GlobalConstraint::findFullSupport(int position)
{
    vector<int> order = directionalOrder();
    vector<int> later;
    // Starts just after the position itself: in the order 2, 0, 1, position 0 draws on position 1
    // only.
    for (size_t k = find(order.begin(), order.end(), position) - order.begin() + 1; k < order.size(); k++)
        if (scope[order[k]]->unassigned())
            later.push_back(order[k]);
    findFullSupport(position, later);
}

// Borrows the unary costs of the given positions to raise the least costs of one position, then
// returns what was not needed. The first part works on the structure alone; the variables and
// deltaCost change only once the final amounts are known.
void GlobalConstraint::findFullSupport(int position, vector<int>& positions, bool)
{
    // Once the budget is spent, the flag tells verify not to demand full supports any more.
    if (fullSupportsSpent()) {
        wcsp->fullSupportsCut = true;
        return;
    }
    setConflict();
    vector<map<int, Cost>> unary;
    for (int p : positions)
        unary.push_back(unaryCosts(p));
    // A trial extension of all the unary costs, made in the structure and not in the variables.
    changeAfterExtend(positions, unary);
    map<int, Cost> projection;
    findProjection(position, projection);
    map<int, Cost> positive;
    for (auto& entry : projection) {
        if (entry.second > MIN_COST)
            positive[entry.first] = entry.second;
        else if (entry.second < MIN_COST) {
            cout << "projection error" << endl;
            positive[entry.first] = MIN_COST;
        }
    }
    bool any = false;
    for (auto& entry : positive)
        any = any || entry.second > MIN_COST;
    // Nothing was gained, so the same amounts are taken back out of the structure; no variable has
    // been touched.
    if (!any) {
        changeAfterProject(positions, unary);
        return;
    }
    changeAfterProject(position, projection);
    fullSupportMoves++;
    // W[p][v] = u - max(c', 0): what stays extended once p's own
    // projection is taken back out.
    vector<map<int, Cost>> kept(positions.size());
    for (size_t k = 0; k < positions.size(); k++) {
        int p = positions[k];
        if (!scope[p]->unassigned())
            continue;
        map<int, Cost> other;
        // The projection must be taken out before the next position is looked at, or the same cost
        // could be given back twice. With a unary cost u of 5 and 3 to give back, 2 stays
        // extended; with u of 1 and 4 to give back, the result is -3, a net projection of 3.
        findProjection(p, other);
        for (auto& entry : other) {
            Cost u = scope[p]->getCost(entry.first);
            kept[k][entry.first] = min(u, u - entry.second);
        }
        changeAfterProject(p, other);
    }
    // Positive amounts are real extensions. They cannot exceed the unary cost, since each is at
    // most u, and they are made before any cost is paid out.
    for (size_t k = 0; k < positions.size(); k++)
        if (scope[positions[k]]->unassigned())
            for (auto& entry : kept[k])
                if (entry.second > MIN_COST)
                    extend(positions[k], entry.first, entry.second);
    for (size_t k = 0; k < positions.size(); k++) {
        int p = positions[k];
        if (!scope[p]->unassigned())
            continue;
        bool supportMoved = false;
        // Negative amounts mean that more comes back than was borrowed, and the difference is
        // projected on the variable.
        for (auto& entry : kept[k])
            if (entry.second < MIN_COST) {
                supportMoved = supportMoved || entry.first == scope[p]->getSupport();
                project(p, entry.first, -entry.second, false);
            }
        if (supportMoved)
            scope[p]->findSupport();
    }
    bool supportMoved = false;
    for (auto& entry : positive)
        if (entry.second > MIN_COST) {
            supportMoved = supportMoved || entry.first == scope[position]->getSupport();
            project(position, entry.first, entry.second, false);
        }
    if (supportMoved)
        scope[position]->findSupport();
}

// Removes the values whose cheapest completion reaches the upper bound. Nothing is moved, so the
// structure needs no cost change.
void GlobalConstraint::checkMinCost(int position)
{
    map<int, Cost> projection;
    findProjection(position, projection);
    EnumeratedVariable* x = scope[position];
    // Collected first and removed afterwards, so that the domain does not change while it is being
    // iterated.
    vector<Value> doomed;
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it) {
        auto found = projection.find(*it);
        Cost c = (found == projection.end()) ? MIN_COST : found->second;
        // The structure still contains what was paid to the lower bound, so projectedCost is taken
        // off to avoid counting it twice: lower bound 4, least cost 5, unary cost 1 and
        // projectedCost 3 give 7. A value without a projection entry counts as cost 0.
        if (wcsp->getLb() + c + x->getCost(*it) - projectedCost >= wcsp->getUb())
            doomed.push_back(*it);
    }
    for (Value v : doomed)
        x->remove(v);
    if (!doomed.empty())
        x->queueAC();
}

void GlobalConstraint::propagateNIC()
{
    if (!connected())
        return;
    setConflict();
    vector<int> removed;
    checkRemoved(removed);
    // Only the growth since the last payment is added: a minimum of 7 with 5 already paid raises
    // the lower bound by 2.
    Cost m = getMinCost() - projectedCost;
    if (m > MIN_COST) {
        projectedCost += m;
        wcsp->increaseLb(m);
    }
}

void GlobalConstraint::propagateStrongNIC()
{
    vector<int> removed;
    checkRemoved(removed);
    // Removing a value can raise the least costs of the other positions, so rounds repeat until no
    // domain shrinks. Each further round needs a domain that got smaller, so the loop ends.
    for (;;) {
        bool changed = false;
        for (int i = 0; i < arity_; i++)
            if (scope[i]->unassigned()) {
                unsigned int before = scope[i]->getDomainSize();
                checkMinCost(i);
                changed = changed || scope[i]->getDomainSize() != before;
            }
        if (!changed)
            break;
        checkRemoved(removed);
    }
    propagateNIC();
}

// Records the scope position of a variable whose unary costs may be drawn on for this position; a
// variable outside the scope, or the position itself, is ignored.
void GlobalConstraint::linkCostProvidingPartition(int position, Variable* support)
{
    for (int j = 0; j < arity_; j++)
        if (scope[j] == support) {
            if (j != position)
                costProvidingPartition[position].insert(j);
            return;
        }
}

// Tells whether the value has cost 0 once the unary costs of its partition are counted. A positive
// cost raises needEAC, which findFullSupportEAC needs before it moves anything.
bool GlobalConstraint::isEAC(int position, Value value)
{
    if (fullSupportsSpent())
        return true;
    // The projection is computed once per position and serves its other values until eacVar is
    // reset. The extension is a trial, undone right after the projection is read.
    if (eacVar != position) {
        eacVar = position;
        vector<int> removed;
        checkRemoved(removed);
        vector<int> positions = unassignedPositions(costProvidingPartition[position], position);
        vector<map<int, Cost>> unary;
        for (int p : positions)
            unary.push_back(unaryCosts(p));
        changeAfterExtend(positions, unary);
        eacProjection.clear();
        findProjection(position, eacProjection);
        changeAfterProject(positions, unary);
    }
    // A value without an entry is entered with cost 0 and so counts as supported.
    Cost& c = eacProjection[value];
    if (c < MIN_COST) {
        cout << "EAC error" << endl;
        c = MIN_COST;
    } else if (c > MIN_COST)
        needEAC = true;
    return c == MIN_COST;
}

void GlobalConstraint::findFullSupportEAC(int position)
{
    // The moves to come make the cached projection stale, so it is dropped even when there is
    // nothing to do.
    eacVar = -1;
    if (!needEAC)
        return;
    needEAC = false;
    vector<int> positions = unassignedPositions(costProvidingPartition[position], position);
    findFullSupport(position, positions);
}

void GlobalConstraint::fillEAC2(int position)
{
    eacVar = -1;
    for (int i = 0; i < arity_; i++)
        if (i != position && scope[i]->unassigned())
            scope[i]->queueEAC2();
}

// Calls f on each tuple of the current domains, or returns false without any call when there are
// more than the given number. The last position varies fastest: domains {0,1} and {0,2} give
// (0,0), (0,2), (1,0), (1,2).
template <class F>
bool GlobalConstraint::forEachCurrentTuple(long long most, F f) const
{
    long long product = 1;
    for (int i = 0; i < arity_; i++) {
        product *= scope[i]->getDomainSize();
        // Tested after each factor, so the product stops growing as soon as it passes the limit.
        if (product > most)
            return false;
    }
    vector<EnumeratedVariable::iterator> at(arity_);
    wstring tuple(arity_, L'0');
    for (int i = 0; i < arity_; i++)
        at[i] = scope[i]->begin();
    for (;;) {
        for (int i = 0; i < arity_; i++)
            tuple[i] = *at[i] + CHAR_FIRST;
        f(tuple);
        int i = arity_ - 1;
        // Advances like a counter: a position that runs out returns to its first value and carries
        // to the one before. When the first position runs out too, i falls below 0 and the
        // enumeration is complete.
        for (; i >= 0; i--) {
            ++at[i];
            if (at[i] != scope[i]->end())
                break;
            at[i] = scope[i]->begin();
        }
        if (i < 0)
            return true;
    }
}

// No tuple costs less than nothing, and every value of an unassigned
// position has a tuple of cost 0: simply (levels 1, 3, 4) and, counting the
// unary costs of the positions after it in the directional order, fully
// (levels 2 to 4, unless a budget of full supports was spent).
bool GlobalConstraint::verify()
{
    // Beyond this many tuples the check is given up and the function reports true.
    const long long MOST_CHECKED_TUPLES = 4096;
    if (deconnected() || Corvane::LcLevel <= 0 || wcsp->getTreeDec())
        return true;
    const int level = Corvane::LcLevel;
    const bool simple = level != 2 && checksSupports();
    const bool full = level >= 2 && checksSupports() && !wcsp->fullSupportsCut;
    const Cost ub = wcsp->getUb();
    vector<int> order = directionalOrder(), rank(arity_);
    for (int k = 0; k < arity_; k++)
        rank[order[k]] = k;
    // The minima start at the upper bound, so a value met only in forbidden tuples shows up as
    // unsupported.
    vector<vector<Cost>> simpleMin(arity_), fullMin(arity_);
    for (int i = 0; i < arity_; i++) {
        simpleMin[i].assign(scope[i]->getDomainInitSize(), ub);
        fullMin[i].assign(scope[i]->getDomainInitSize(), ub);
    }
    bool negative = false;
    // after[k] sums the unary costs from rank k on. For the order 2, 0, 1 with unary costs 4, 1, 3
    // in that order, it holds 8, 4, 3, 0; position 0 has rank 1 and adds after[2], which is 3.
    vector<Cost> after(arity_ + 1);
    bool small = forEachCurrentTuple(MOST_CHECKED_TUPLES, [&](wstring& tuple) {
        Cost c = min(supportCost(tuple), ub);
        negative = negative || c < MIN_COST;
        after[arity_] = MIN_COST;
        for (int k = arity_ - 1; k >= 0; k--) {
            int p = order[k];
            after[k] = after[k + 1] + (scope[p]->unassigned() ? min(scope[p]->getCost(tuple[p] - CHAR_FIRST), ub) : MIN_COST);
        }
        for (int i = 0; i < arity_; i++) {
            Value v = tuple[i] - CHAR_FIRST;
            simpleMin[i][v] = min(simpleMin[i][v], c);
            fullMin[i][v] = min(fullMin[i][v], min(ub, c + after[rank[i] + 1]));
        }
    });
    if (!small)
        return true;
    if (negative) {
        cout << "a tuple of negative cost in ";
        print(cout);
        return false;
    }
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); scope[i]->unassigned() && it != scope[i]->end(); ++it)
            if ((simple && simpleMin[i][*it] != MIN_COST) || (full && fullMin[i][*it] != MIN_COST)) {
                cout << "value " << *it << " of " << scope[i]->getName() << " not " << (full ? "fully " : "") << "supported by ";
                print(cout);
                return false;
            }
    return true;
}

// Projections are positive in deltaCost and extensions negative: an original cost of 6 with moves
// of 2 and -1 and 3 paid to the lower bound leaves 2.
Cost GlobalConstraint::withoutMoved(const wstring& tuple, Cost c) const
{
    for (int i = 0; i < arity_; i++)
        c -= deltaCost[i][tuple[i] - CHAR_FIRST];
    return c - projectedCost;
}

Cost GlobalConstraint::eval(wstring& tuple)
{
    Cost c = evalOriginal(tuple);
    // A forbidden tuple keeps its cost: with an upper bound of 10, an original cost of 10 less 4
    // moved would otherwise pass as an allowed 6.
    return (c >= wcsp->getUb()) ? c : withoutMoved(tuple, c);
}

void GlobalConstraint::setSemantics(const string& word)
{
    mode = semanticsTable[word];
}

void GlobalConstraint::print(ostream& os)
{
    // Counted afresh from the domains and printed beside the stored unassignedCount, which goes
    // down only when assign handles a position; the two may differ in between.
    int unassigned = 0;
    for (int i = 0; i < arity_; i++)
        if (scope[i]->getDomainSize() > 1)
            unassigned++;
    os << this << " " << getName() << "(";
    for (int i = 0; i < arity_; i++)
        os << ((i > 0) ? "," : "") << scope[i]->wcspIndex;
    os << ") mode: " << mode << ",defcost: " << defcost << ","
       << " unassigned: " << unassigned << "/" << unassignedCount << "/" << arity_ << endl;
    if (Corvane::verbose >= 4)
        showCostProvidingPartition();
    if (Corvane::verbose >= 5) {
        os << "projectedCost: " << projectedCost << endl;
        for (int j = 0; j < arity_; j++) {
            os << "deltaCost[" << j << "]:";
            for (const StoreCost& c : deltaCost[j])
                os << " " << c;
            os << endl;
        }
    }
}

void GlobalConstraint::showCostProvidingPartition(int position)
{
    cout << scope[position]->getName() << ": ";
    for (int p : costProvidingPartition[position])
        if (scope[p]->unassigned())
            cout << scope[p]->getName() << " ";
    cout << endl;
    EnumeratedVariable* x = scope[position];
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
        cout << eacProjection[*it] << " ";
    cout << endl;
}

void GlobalConstraint::showCostProvidingPartition()
{
    for (int i = 0; i < arity_; i++)
        showCostProvidingPartition(i);
}

// Looks at net amounts: a cost projected and later extended back in full leaves 0 and does not
// count as moved.
bool GlobalConstraint::untouched() const
{
    if (projectedCost != MIN_COST)
        return false;
    for (const vector<StoreCost>& moved : deltaCost)
        for (const StoreCost& c : moved)
            if (c != MIN_COST)
                return false;
    return true;
}

// The record reads back as this cost function only while nothing has been
// moved out of it and its scope keeps the domains the record's values refer
// to; otherwise its current costs go out as a table.
void GlobalConstraint::dump(ostream& os, bool original)
{
    bool asRead = untouched();
    // Without the original numbering, values are renumbered by their place in the current domain,
    // so the record's own values hold only if no value is gone.
    for (int i = 0; asRead && i < arity_; i++)
        asRead = scope[i]->unassigned() && (original || scope[i]->getDomainSize() == scope[i]->getDomainInitSize());
    if (asRead) {
        vector<int> index;
        for (int i = 0; i < arity_; i++)
            index.push_back(original ? scope[i]->wcspIndex : scope[i]->getCurrentVarId());
        // Written aside first, since dumpRecord may decline and the table must then start on clean
        // output.
        ostringstream record;
        if (dumpRecord(record, index)) {
            os << arity_;
            for (int i : index)
                os << " " << i;
            os << " -1 " << record.str() << endl;
            return;
        }
    }
    dumpTable(os, original);
}

// Current index of a value among the current domain, as the renumbered
// dump writes it.
static int currentIndex(EnumeratedVariable* x, Value value)
{
    // The rank within the current domain: in {1, 4, 6} the value 4 has index 1. A value no longer
    // in the domain gives -1.
    int k = 0;
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it, k++)
        if (*it == value)
            return k;
    return -1;
}

void GlobalConstraint::dumpTable(ostream& os, bool original)
{
    const long long MAX_DUMPED_TUPLES = 1LL << 24;
    long long tuples = 1;
    vector<int> shown;
    for (int i = 0; i < arity_; i++) {
        tuples *= scope[i]->getDomainSize();
        if (tuples > MAX_DUMPED_TUPLES) {
            stop(stopText("Error: cannot dump ", getName(), " as a table of more than ", MAX_DUMPED_TUPLES, " tuples"));
        }
        // Assigned variables have no column in the renumbered dump, but their value still takes
        // part in the cost of each tuple.
        if (original || scope[i]->unassigned())
            shown.push_back(i);
    }
    Cost ub = wcsp->getUb();
    os << shown.size();
    for (int i : shown)
        os << " " << (original ? scope[i]->wcspIndex : scope[i]->getCurrentVarId());
    // The rows are gathered before anything is written about them because their number precedes
    // them. Tuples at the upper bound are left out, as that is the default cost given in the
    // heading.
    vector<pair<wstring, Cost>> rows;
    forEachCurrentTuple(MAX_DUMPED_TUPLES, [&](wstring& tuple) {
        Cost c = min(ub, eval(tuple));
        if (c < ub)
            rows.emplace_back(tuple, c);
    });
    os << " " << ub << " " << rows.size() << endl;
    for (auto& row : rows) {
        for (int i : shown) {
            Value v = row.first[i] - CHAR_FIRST;
            os << (original ? v : currentIndex(scope[i], v)) << " ";
        }
        os << row.second << endl;
    }
}

string GlobalRecordReader::word(const char* what)
{
    TokenScanner in(*file.rdbuf());
    string w;
    if (!in.word(w))
        fail(string("unexpected end of file reading the ") + what);
    in.skipRest();
    return w;
}

// Reads one token and accepts it only as an integer from lo to hi; a missing token or a refused
// one ends in fail, which throws.
long long GlobalRecordReader::integer(const char* what, long long lo, long long hi)
{
    TokenScanner in(*file.rdbuf());
    string w;
    if (!in.word(w))
        fail(string("unexpected end of file reading the ") + what);
    long long n = 0;
    string error = integerWithin(w, in.cut(), what, lo, hi, n);
    if (!error.empty())
        fail(error);
    return n;
}

// The bounds are those of int, so the cast loses nothing.
int GlobalRecordReader::intValue(const char* what)
{
    return static_cast<int>(integer(what, INT_MIN, INT_MAX));
}

Cost GlobalRecordReader::cost(const char* what)
{
    return static_cast<Cost>(integer(what, MIN_COST, MAX_COST));
}

void GlobalRecordReader::fail(const string& what)
{
    throw RecordParameterError(what);
}

// Shared by all readers; requireWithinBudget compares with it and does not lower it.
long long GlobalRecordReader::budget = MAX_TABLE_SIZE;

// The size comes as a long double so that a product of large dimensions can be compared without
// integer overflow. A size equal to the budget is accepted.
void GlobalRecordReader::requireWithinBudget(long double cells, const string& what)
{
    if (cells > static_cast<long double>(budget))
        fail(what + " tables too large");
}
