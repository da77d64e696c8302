// Rewrites of n-ary tables before search: elimination of one variable,
// reduction to the allowed tuples, projection onto binary tables, sums and
// separation into two smaller cost functions.
#include <algorithm>
#include <iostream>
#include <set>

#include "core/cvnsystem.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"

using std::cout;
using std::endl;
using std::vector;
using std::string;
using std::wstring;

// Reshapes a table by changing its map, default cost and scope in step, since a stored key is
// readable only with the scope order it was built for. Eliminating a variable folds its unary
// costs in and shortens the keys; other rewrites drop forbidden tuples, move pairwise minima into
// binary tables or store joined tuples. fillFilters() has to run before insertSum() can use
// filters. A split is decided by separability() and carried out by separate(), which relies on
// that answer and does not repeat the size check.
void NaryConstraintMap::project(EnumeratedVariable* x)
{
    const int p = getIndex(x);
    if (p < 0) return;
    const Cost ub = wcsp->getUb();
    const int n = arity_;

    // Move x to the last position of every tuple, with its unary cost.
    TupleMap work;
    // Entries leave the old map as they enter the new one, so the two never hold the full table at
    // the same time.
    while (!tuples->empty()) {
        checkTimeOut();
        TupleMap::iterator it = tuples->begin();
        wstring t = it->first;
        Cost c = it->second;
        tuples->erase(it);
        Value a = t[p] - 48;
        // A removed value of x counts as forbidden: its tuple ends up at ub after the cap,
        // whatever cost was stored.
        Cost u = x->canbe(a) ? x->getCost(a) : ub;
        // With x in the last position, tuples that differ only in x become neighbours in the
        // sorted map, which the grouping loop below depends on.
        std::swap(t[p], t[n - 1]);
        work[t] = std::min(ub, c + u);
    }
    if (p != n - 1) {
        EnumeratedVariable* last = scope[n - 1];
        // A link counts the weight of its position: take it out while it moves.
        auto moveLink = [](EnumeratedVariable* v, DLink<ConstraintLink>* l, int position) {
            BTListTally<ConstraintLink>& tally = v->getConstrs()->tally;
            if (!l->removed) tally.removed(l);
            l->content.scopeIndex = position;
            if (!l->removed) tally.added(l);
        };
        std::swap(links[p], links[n - 1]);
        moveLink(last, links[p], p);
        moveLink(x, links[n - 1], n - 1);
        scope[p] = last;
        scope[n - 1] = x;
        scopePositions[last->wcspIndex] = p;
    }

    auto combine = [&](Cost c1, Cost c2) -> Cost {
        return Corvane::isZ ? wcsp->SumLogLikeCost(c1, c2) : std::min(c1, c2);
    };
    // Every prefix without a stored tuple takes the default cost for each
    // value of x: its result is the same for all of them and becomes the new
    // default.
    Cost unstored = MAX_COST;
    // The first value sets the result because no starting value is neutral for both ways of
    // combining. If x has no value left, the old default is kept.
    bool firstValue = true;
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it) {
        Cost c = std::min(ub, defaultCost + x->getCost(*it));
        unstored = firstValue ? c : combine(unstored, c);
        firstValue = false;
    }
    if (firstValue) unstored = defaultCost;
    Cost shift = std::min(MIN_COST, Corvane::isZ ? unstored : MIN_COST);

    const unsigned int domainSize = x->getDomainSize();
    std::set<Value> met;
    TupleMap::iterator it = work.begin();
    while (it != work.end()) {
        const wstring prefix = it->first.substr(0, n - 1);
        Cost c = it->second;
        met.clear();
        Value a = it->first[n - 1] - 48;
        met.insert(a);
        unsigned int k = x->canbe(a) ? 1 : 0;
        for (++it; it != work.end() && it->first.compare(0, n - 1, prefix) == 0; ++it) {
            Value a2 = it->first[n - 1] - 48;
            met.insert(a2);
            if (x->canbe(a2)) k++;
            c = combine(c, it->second);
        }
        // Some present value of x has no stored tuple, so the default plus its unary cost must
        // take part as well. With values 0, 1, 2, stored costs 3 and 9 for the first two, default
        // 1 and no unary costs, the result is min(3, 9, 1) = 1. The met set keeps a stored value
        // from being combined twice.
        if (k < domainSize) {
            for (EnumeratedVariable::iterator iv = x->begin(); iv != x->end(); ++iv) {
                if (met.count(*iv)) continue;
                c = combine(c, std::min(ub, defaultCost + x->getCost(*iv)));
            }
        }
        if (Corvane::isZ) {
            shift = std::min(shift, c);
            (*tuples)[prefix] = c;
        } else if (c != unstored) {
            (*tuples)[prefix] = c;
        }
    }
    // Replaced only after the loop, which still needs the old default for values without a tuple.
    defaultCost = unstored;
    // Sums in this mode can be negative. The lowest one is subtracted everywhere and handed to the
    // problem: with shift -4, costs -4 and 3 become 0 and 7, and -4 is passed on.
    if (Corvane::isZ && shift != MIN_COST) {
        for (TupleMap::iterator jt = tuples->begin(); jt != tuples->end(); ++jt) jt->second -= shift;
        defaultCost -= shift;
        wcsp->addNegativeCost(shift);
    }
    // An assigned x was already unlinked and counted off by assign(), so only an open one lowers
    // the counter here.
    if (x->unassigned()) {
        x->deconnect(links[n - 1], false);
        nonassigned = nonassigned - 1;
    }
    droppedLinks.push_back(links[n - 1]);
    links[n - 1] = nullptr;
    scopePositions.erase(x->wcspIndex);
    arity_ = n - 1;
    // These two strings are used without resizing elsewhere, so they must shrink with the scope;
    // the other scratch tuples are resized where they are used.
    lexTuple.resize(n - 1);
    subTuple.resize(n - 1);
}

bool NaryConstraintMap::keepAllowedTuples(Cost top)
{
    TupleMap* allowed = new TupleMap;
    if (defaultCost >= top) {
        // Only stored tuples can be allowed.
        for (TupleMap::iterator it = tuples->begin(); it != tuples->end(); ++it)
            if (it->second < top) allowed->emplace_hint(allowed->end(), it->first, it->second);
    } else {
        // An allowed default means that unstored tuples must be listed one by one. The budget is
        // 67108864 bytes at 80 + 4 * arity bytes per tuple: for arity 5 that is 671088 tuples.
        // Beyond it the table is left unchanged and the caller gets false.
        if (!enumerationFits()) {
            delete allowed;
            return false;
        }
        wstring t;
        Cost c;
        firstlex();
        while (nextlex(t, c)) {
            checkTimeOut();
            // nextlex goes in key order: each tuple goes at the end.
            if (c < top) allowed->emplace_hint(allowed->end(), t, c);
        }
    }
    // Every tuple below top is now stored, so the default can forbid the rest. The old map is
    // deleted only here because nextlex() reads it during the enumeration.
    defaultCost = top;
    delete tuples;
    tuples = allowed;
    tuplePosition = tuples->end();
    return true;
}

bool NaryConstraintMap::projectxy(EnumeratedVariable* x, EnumeratedVariable* y, vector<Cost>& table)
{
    const int px = getIndex(x), py = getIndex(y);
    const size_t sy = y->getDomainInitSize();
    const size_t cells = x->getDomainInitSize() * sy;
    table.assign(cells, defaultCost);
    metPairs.assign(cells, 0);
    compatibleTuples.resize(tuples->size());
    bool any = false;
    size_t k = 0;
    for (TupleMap::value_type& e : *tuples) {
        const wchar_t* t = e.first.data();
        bool compatible = true;
        for (int i = 0; compatible && i < arity_; i++)
            compatible = scope[i]->canbe(t[i] - 48);
        compatibleTuples[k++] = compatible;
        if (!compatible) continue;
        const size_t cell = (size_t)(t[px] - 48) * sy + (t[py] - 48);
        // The first tuple of a pair replaces the default that the cell started with, even when it
        // costs more; later tuples can only lower it. The cell index is x major: with sy 3, x 2
        // and y 1 it is 7.
        if (!metPairs[cell] || e.second < table[cell]) table[cell] = e.second;
        metPairs[cell] = 1;
        any = true;
    }
    // The last time check comes before the subtraction starts, so it cannot interrupt the table
    // with only some costs reduced.
    checkTimeOut();
    if (!any) return false;
    k = 0;
    for (TupleMap::value_type& e : *tuples) {
        // Walks the map in the same order as the first pass, so k finds the flag recorded for each
        // tuple. Tuples that did not take part in the minimum keep their cost.
        if (compatibleTuples[k++]) e.second -= table[(size_t)(e.first[px] - 48) * sy + (e.first[py] - 48)];
    }
    return true;
}

void NaryConstraintMap::preprojectall2()
{
    std::map<int, int> sc;
    getScope(sc);
    vector<int> indices;
    for (auto& e : sc) indices.push_back(e.first);
    vector<Cost> table;
    for (size_t i = 0; i < indices.size(); i++) {
        for (size_t j = i + 1; j < indices.size(); j++) {
            EnumeratedVariable* x = (EnumeratedVariable*)wcsp->getVar(indices[i]);
            EnumeratedVariable* y = (EnumeratedVariable*)wcsp->getVar(indices[j]);
            // Pairs are handled in turn on what earlier ones left: a stored cost of 7 that gives 3
            // to one pair has 4 left for the next.
            if (projectxy(x, y, table) || defaultCost > MIN_COST) wcsp->postBinaryConstraint(indices[i], indices[j], table);
            // Posting a binary table can lead to this one being disconnected, and then there is
            // nothing more to project.
            if (deconnected()) return;
        }
    }
}

void NaryConstraintMap::fillFilters()
{
    if (filters) return;
    filters = new std::set<Constraint*>;
    for (int i = 0; i < arity_; i++) {
        for (BTList<ConstraintLink>::iterator it = scope[i]->getConstrs()->begin(); it != scope[i]->getConstrs()->end(); ++it) {
            Constraint* c = (*it).constr;
            // Only smaller constraints whose whole scope lies inside this one can be evaluated on
            // its tuples. A constraint is met once per shared variable, and the set keeps it once.
            if (c == this || c->arity() >= arity_) continue;
            bool inside = true;
            for (int j = 0; inside && j < c->arity(); j++)
                if (getIndex(c->getVar(j)) < 0) inside = false;
            if (inside) filters->insert(c);
        }
    }
}

void NaryConstraintMap::insertSum(wstring& t1, Cost c1, Constraint* ctr1, wstring t2, Cost c2, Constraint* ctr2, bool useFilters)
{
    const Cost ub = wcsp->getUb();
    if (c1 >= ub || c2 >= ub) return;
    Cost total = c1 + c2;
    wstring& t = orderedTuple;
    t.resize(arity_);
    for (int i = 0; i < arity_; i++) {
        EnumeratedVariable* v = scope[i];
        int p1 = ctr1->getIndex(v), p2 = ctr2->getIndex(v);
        if (p1 >= 0 && p2 >= 0) {
            // The two tuples must agree on a shared variable, otherwise they have no joint tuple.
            // A variable missing from ctr1 is read from ctr2 unchecked, so the two scopes together
            // must cover this one.
            if (t1[p1] != t2[p2]) return;
            t[i] = t1[p1];
        } else if (p1 >= 0) {
            t[i] = t1[p1];
        } else {
            t[i] = t2[p2];
        }
        // Unary costs count towards the bound test but are not stored, since they remain on the
        // variables. With ub 10 and costs 3 and 4, a unary cost of 2 gives 9 and stores 7; a unary
        // cost of 3 reaches 10 and stores nothing.
        Cost u = v->getCost(t[i] - 48);
        if (u >= ub) return;
        total += u;
        if (total >= ub) return;
    }
    // A tuple dropped here falls back on the default cost, so the filters are used only when that
    // default forbids it too.
    if (useFilters && filters && defaultCost >= ub) {
        for (Constraint* f : *filters) {
            if (f->connected()) {
                Cost e = f->evalsubstr(t, this);
                if (e >= ub) return;
                total += e;
            }
            if (total >= ub) return;
        }
    }
    (*tuples)[t] = c1 + c2;
}

void NaryConstraintMap::otherScopeVariables(EnumeratedVariable* x, EnumeratedVariable* y, vector<EnumeratedVariable*>& zs)
{
    zs.clear();
    for (int i = 0; i < arity_; i++)
        if (scope[i] != x && scope[i] != y) zs.push_back(scope[i]);
}

// Calls f(values) for every combination of the current values of vars, the
// first variable varying slowest.
template <class F>
static void forEachCombination(const vector<EnumeratedVariable*>& vars, vector<Value>& values, F f)
{
    const size_t n = vars.size();
    values.resize(n);
    vector<EnumeratedVariable::iterator> its(n);
    for (size_t i = 0; i < n; i++) {
        its[i] = vars[i]->begin();
        // One empty domain means that there is no combination, and f is not called.
        if (its[i] == vars[i]->end()) return;
        values[i] = *its[i];
    }
    while (true) {
        f(values);
        size_t i = n;
        // The last variable advances first; one that runs out restarts and carries to the variable
        // before it. The walk ends when the first variable runs out. With no variables, f is
        // called once with an empty vector.
        while (i > 0) {
            --i;
            ++its[i];
            if (its[i] != vars[i]->end()) {
                values[i] = *its[i];
                break;
            }
            its[i] = vars[i]->begin();
            values[i] = *its[i];
            if (i == 0) return;
        }
        if (n == 0) return;
    }
}

bool NaryConstraintMap::separability(EnumeratedVariable* x, EnumeratedVariable* y)
{
    // The test visits every combination of the other variables and the
    // split stores its two parts in extension: beyond the budget of an
    // explicit enumeration the table is left whole.
    if (!enumerationFits()) return false;
    const Cost ub = wcsp->getUb();
    vector<EnumeratedVariable*> zs;
    otherScopeVariables(x, y, zs);
    const size_t k = zs.size();
    vector<EnumeratedVariable*> order;
    order.push_back(x);
    order.insert(order.end(), zs.begin(), zs.end());
    order.push_back(y);
    if (Corvane::verbose > 0) {
        cout << "[ " << x->getName() << " ";
        for (EnumeratedVariable* z : zs) cout << z->getName() << " ";
        cout << y->getName() << " ] ? ";
    }
    wstring t(arity_, L'0'), t2(arity_, L'0');
    vector<Value> zv;
    for (EnumeratedVariable::iterator iy1 = y->begin(); iy1 != y->end(); ++iy1) {
        EnumeratedVariable::iterator succ = iy1;
        ++succ;
        // The last value of y needs no turn as y1, because each earlier value has already been
        // compared with it.
        if (succ == y->end()) break;
        const Value y1 = *iy1;
        first(x, y);
        bool separable = true;
        forEachCombination(zs, zv, [&](const vector<Value>& z) {
            // The enumeration cannot be left early from inside, so after a failure the remaining
            // calls return at once.
            if (!separable) return;
            for (size_t i = 0; i < k; i++) t[1 + i] = t2[1 + i] = z[i] + 48;
            for (EnumeratedVariable::iterator iy2 = y->begin(); separable && iy2 != y->end(); ++iy2) {
                if (*iy2 == y1) continue;
                t[k + 1] = y1 + 48;
                t2[k + 1] = *iy2 + 48;
                bool haveRef = false;
                Cost ref = 0;
                // The table splits if changing y1 into another value changes the cost by the same
                // amount for each x. Costs 2 and 5 for one x and 4 and 7 for another both differ
                // by 3 and pass; 4 and 8 would fail.
                for (EnumeratedVariable::iterator ix = x->begin(); ix != x->end(); ++ix) {
                    t[0] = t2[0] = *ix + 48;
                    Cost c = eval(t, order.data());
                    Cost c2 = eval(t2, order.data());
                    // When both costs are forbidden, this x puts no condition on the difference
                    // and is passed over.
                    if (c >= ub && c2 >= ub) {
                        if (Corvane::verbose > 2) cout << "universe" << endl;
                        continue;
                    }
                    Cost d;
                    // If only one side is forbidden, a difference of 3 * ub in size stands for it.
                    // Two costs from 0 to below ub differ by less than ub, so the marker cannot
                    // match a finite difference.
                    if (c < ub && c2 < ub) d = c2 - c;
                    else if (c < ub) d = 3 * ub;
                    else d = -3 * ub;
                    if (Corvane::verbose > 2) {
                        cout << (haveRef ? "= \n" : "\n") << "C";
                        for (wchar_t ch : t2) cout << (int)(ch - 48) << ".";
                        cout << " - C";
                        for (wchar_t ch : t) cout << (int)(ch - 48) << ".";
                        cout << " = " << c2 << " - " << c << " = " << d << endl;
                    }
                    if (!haveRef) {
                        ref = d;
                        haveRef = true;
                    } else if (d != ref) {
                        separable = false;
                        break;
                    }
                }
            }
        });
        if (!separable) return false;
        if (Corvane::verbose > 2) cout << "--" << endl;
    }
    return true;
}

void NaryConstraintMap::separate(EnumeratedVariable* x, EnumeratedVariable* y)
{
    const Cost ub = wcsp->getUb();
    vector<EnumeratedVariable*> zs;
    otherScopeVariables(x, y, zs);
    const size_t k = zs.size();
    vector<EnumeratedVariable*> order, s1, s2;
    order.push_back(x);
    order.insert(order.end(), zs.begin(), zs.end());
    order.push_back(y);
    s1.push_back(x);
    s1.insert(s1.end(), zs.begin(), zs.end());
    s2.insert(s2.end(), zs.begin(), zs.end());
    s2.push_back(y);
    auto printScope = [](const vector<EnumeratedVariable*>& s) {
        cout << "[ ";
        for (EnumeratedVariable* v : s) cout << v->wcspIndex << " ";
        cout << " ]" << endl;
    };
    // A part on four variables' worth of table becomes a ternary table.
    auto makePart = [&](const vector<EnumeratedVariable*>& s, Constraint*& existing) -> Constraint* {
        existing = nullptr;
        if (arity_ == 4) {
            // Looked up before the new table is created, so that only a table already present for
            // these three variables is found.
            existing = s[0]->getConstr(s[1], s[2]);
            vector<Cost> zeros((size_t)s[0]->getDomainInitSize() * s[1]->getDomainInitSize() * s[2]->getDomainInitSize(), MIN_COST);
            return wcsp->newTernaryConstr(s[0], s[1], s[2], zeros);
        }
        vector<int> indices;
        for (EnumeratedVariable* v : s) indices.push_back(v->wcspIndex);
        // Tuples left out of the part are forbidden by the default ub; the loops below store one
        // for every combination of current values.
        int index = wcsp->postNaryConstraintBegin(indices.data(), (int)indices.size(), ub);
        return wcsp->getCtr(index);
    };

    Constraint* e1 = nullptr;
    Constraint* c1 = makePart(s1, e1);
    if (Corvane::verbose > 2) {
        cout << endl;
        printScope(s1);
    }
    wstring t(arity_, L'0'), part(arity_ - 1, L'0');
    vector<Value> xz;
    forEachCombination(s1, xz, [&](const vector<Value>& v) {
        for (size_t i = 0; i <= k; i++) t[i] = part[i] = v[i] + 48;
        // The first part takes the lowest cost over y for each x and z, which leaves a remainder
        // of zero or more for the second part.
        Cost m = MAX_COST;
        for (EnumeratedVariable::iterator iy = y->begin(); iy != y->end(); ++iy) {
            t[k + 1] = *iy + 48;
            m = std::min(m, eval(t, order.data()));
        }
        c1->setTuple(part, m, s1.data());
        if (Corvane::verbose > 2) {
            for (Value a : v) cout << a << " ";
            cout << "  " << m << endl;
        }
    });
    if (Corvane::verbose > 2) cout << string(35, '-') << endl;

    Constraint* e2 = nullptr;
    Constraint* c2 = makePart(s2, e2);
    if (Corvane::verbose > 2) printScope(s2);
    wstring t1(arity_ - 1, L'0');
    vector<Value> zy;
    forEachCombination(s2, zy, [&](const vector<Value>& v) {
        for (size_t i = 0; i <= k; i++) part[i] = v[i] + 48;
        for (size_t i = 0; i < k; i++) t[1 + i] = t1[1 + i] = v[i] + 48;
        t[k + 1] = v[k] + 48;
        // Any x with a cost below ub on either side can serve, because separability makes the
        // remainder the same for each of them; one forbidden on both sides tells nothing. If no
        // such x exists, d becomes ub.
        Cost f = ub, g = ub;
        for (EnumeratedVariable::iterator ix = x->begin(); ix != x->end(); ++ix) {
            t[0] = t1[0] = *ix + 48;
            f = eval(t, order.data());
            g = c1->evalsubstr(t1, c1);
            if (f < ub || g < ub) break;
        }
        Cost d;
        // If y has costs 2 and 5 for some x and z, the first part holds 2 and the second gets 0
        // and 3, which add up again. A full cost that is forbidden while the first part is not
        // puts the whole ban into the second part as 3 * ub.
        if (f < ub && g < ub) d = f - g;
        else if (g < ub) d = 3 * ub;
        else if (f < ub) d = -3 * ub;
        else d = ub;
        c2->setTuple(part, d, s2.data());
        if (Corvane::verbose > 2) {
            for (Value a : v) cout << a << " ";
            cout << "  " << d << endl;
        }
    });
    if (Corvane::verbose > 2) cout << string(35, '-') << endl;

    Constraint* parts[2] = { c1, c2 };
    Constraint* existing[2] = { e1, e2 };
    for (int i = 0; i < 2; i++) {
        Constraint* c = parts[i];
        if (c->universal()) {
            c->deconnect(false);
            continue;
        }
        if (Corvane::verbose == 1) {
            if (i == 0) cout << endl;
            printScope(i == 0 ? s1 : s2);
        }
        // Three variables that already had a ternary table keep a single one: the new part absorbs
        // the old costs before the old table is disconnected.
        if (arity_ == 4 && existing[i] && !existing[i]->universal()) {
            ((TernaryConstraint*)c)->addCosts((TernaryConstraint*)existing[i]);
            existing[i]->deconnect(false);
        }
        c->reconnect();
        c->propagate();
    }
    // The two parts together now express the costs of this table, so it leaves the problem.
    deconnect(false);
}
