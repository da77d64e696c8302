// Dead-end elimination: a value goes when another value of the same
// variable is never worse, judged from the dominance bounds of the
// variable's cost functions. Also the re-numbering of a domain.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvnconstraint.h"
#include "core/cvncostsum.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"

using namespace std;

typedef pair<pair<Cost, Cost>, pair<Cost, Cost>> DominanceBounds;

// A remembered refuter is only worth trying while it still holds this
// variable where it held it.
static bool stillRefutes(const ConstraintLink& l, EnumeratedVariable* x)
{
    return l.constr && l.scopeIndex >= 0 && l.constr->connected() && l.scopeIndex < l.constr->arity()
        && l.constr->getVar(l.scopeIndex) == x;
}

// The mode in which the problem's pass tests every pair of values.
static bool everyPairTested(WCSP* wcsp)
{
    return Corvane::DEE_ > 2 || (Corvane::DEE_ == 2 && wcsp->getStore()->getDepth() == 0);
}

static bool sameLink(const ConstraintLink& l1, const ConstraintLink& l2)
{
    return l1.constr == l2.constr && l1.scopeIndex == l2.scopeIndex;
}

void EnumeratedVariable::propagateDEE(Value a, Value b, bool single)
{
    if (a == b)
        return;
    Cost ca = getCost(a);
    Cost cb = getCost(b);
    ConstraintLink unused = { nullptr, -1 };
    size_t n = getDomainInitSize();
    bool paired = !single && !deePairLinks.empty();
    ConstraintLink& Lab = single ? deeLink : (paired ? deePairLinks[a * n + b] : unused);
    ConstraintLink& Lba = single ? deeLink : (paired ? deePairLinks[b * n + a] : unused);

    // Worst totals with a and with b, and a against b, b against a; a sum
    // past the largest unary cost can no longer matter, so it stops growing.
    Cost Sa = ca, Sb = cb, Dab = ca, Dba = cb;
    Cost limit = getMaxCost();
    auto grow = [limit](Cost& sum, Cost bound) {
        if (sum <= limit)
            sum = cappedSum(sum, max(bound, MIN_COST), MAX_COST);
    };
    auto add = [&](const DominanceBounds& k) {
        grow(Sa, k.first.first);
        grow(Dab, k.first.second);
        grow(Sb, k.second.first);
        grow(Dba, k.second.second);
        return ca < Dba && cb < Dab; // neither value can dominate the other
    };

    // the links consulted first are skipped below as they were, even when
    // a new refuter replaces them meanwhile
    const ConstraintLink firstAB = Lab, firstBA = Lba;
    bool usedLab = false;
    if (ca <= cb && stillRefutes(Lab, this)) {
        usedLab = true;
        if (add(Lab.constr->getMaxCost(Lab.scopeIndex, a, b)))
            return;
    }
    if (cb <= ca && stillRefutes(Lba, this) && (!usedLab || !sameLink(Lba, Lab) || cb < ca)) {
        if (add(Lba.constr->getMaxCost(Lba.scopeIndex, a, b)))
            return;
    }
    for (DLink<ConstraintLink>* l = constrs.getFirst(); l; l = l->next) {
        if (l->removed)
            continue;
        const ConstraintLink& link = l->content;
        if ((ca <= cb && sameLink(link, firstAB)) || (cb <= ca && sameLink(link, firstBA)))
            continue;
        DominanceBounds k = link.constr->getMaxCost(link.scopeIndex, a, b);
        if (k.second.second > ca) {
            if (!single)
                Lba = link;
            else if (ca == cb)
                deeLink = link;
        }
        if (k.first.second > cb)
            Lab = link;
        if (add(k))
            return;
    }

    if (Sa == MIN_COST || Sb == MIN_COST) {
        Value best = (Sa == MIN_COST) ? a : b;
        if (Corvane::verbose > 1)
            cout << "DEE " << *this << " (" << best << "," << 0 << ") -> (*,*)" << endl;
        wcsp->deeRemovalCount += getDomainSize() - 1;
        assign(best);
        return;
    }
    if (cb < Dab) {
        if (Corvane::verbose > 1)
            cout << "DEE " << *this << " (" << b << "," << Dba << ") -> (" << a << "," << ca << ")" << endl;
        wcsp->deeRemovalCount++;
        remove(a);
    } else {
        if (Corvane::verbose > 1)
            cout << "DEE " << *this << " (" << a << "," << Dab << ") -> (" << b << "," << cb << ")" << endl;
        wcsp->deeRemovalCount++;
        remove(b);
    }
    if (assigned())
        return;
    // A value whose unary cost alone reaches the best worst total is beaten
    // by the value that has that total.
    Cost m = min(Sa, Sb);
    if (m > getMaxCost())
        return;
    Value winner = (Sb <= Sa) ? b : a;
    vector<Value> beaten;
    for (iterator it = begin(); it != end(); ++it)
        if (*it != a && *it != b && getCost(*it) >= m)
            beaten.push_back(*it);
    for (Value v : beaten) {
        if (assigned())
            return;
        if (cannotbe(v))
            continue;
        if (Corvane::verbose > 1)
            cout << "DEE " << *this << " (" << winner << "," << m << ") -> (" << v << "," << getCost(v) << ")" << endl;
        wcsp->deeRemovalCount++;
        remove(v);
    }
}

bool EnumeratedVariable::verifyDEE(Value a, Value b)
{
    Cost Sa = getCost(a);
    Cost Dab = getCost(a);
    Cost lb = wcsp->getLb(), ub = wcsp->getUb();
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        DominanceBounds k = (*it).constr->getMaxCost((*it).scopeIndex, a, b);
        if (cappedSum(lb, Sa, MAX_COST) < ub)
            Sa = cappedSum(Sa, k.first.first, MAX_COST);
        if (cappedSum(lb, Dab, MAX_COST) < ub)
            Dab = cappedSum(Dab, k.first.second, MAX_COST);
    }
    Cost q = everyPairTested(wcsp) ? Dab : Sa;
    if (getCost(b) >= q) {
        cout << *this << " has missed dominated value (" << a << "," << q << ") -> (" << b << "," << getCost(b) << ")" << endl;
        return true;
    }
    for (iterator it = begin(); it != end(); ++it) {
        Value v = *it;
        if (v != a && v != b && getCost(v) >= Sa) {
            cout << *this << " has missed dominated value (" << a << "," << Sa << ") -> (" << v << "," << getCost(v) << ")" << endl;
            break;
        }
    }
    return true;
}

bool EnumeratedVariable::verifyDEE()
{
    if (assigned())
        return true;
    if (!everyPairTested(wcsp)) {
        Value a = getSupport();
        Value b = getMaxCostValue();
        if (b == a) {
            b = getSup();
            if (b == a)
                b = getInf();
        }
        if (a != b)
            verifyDEE(a, b);
        return true;
    }
    for (iterator a = begin(); a != end(); ++a)
        for (iterator b = begin(); b != end(); ++b)
            if (*a != *b)
                verifyDEE(*a, *b);
    return true;
}

ValueCost* EnumeratedVariable::sortDomain(vector<Cost>& costs)
{
    cout << "sort variable " << getName() << " (size=" << getDomainSize() << ")" << endl;
    int n = getDomainInitSize();
    ValueCost* sorted = new ValueCost[n];
    for (int i = 0; i < n; i++) {
        sorted[i].value = i;
        sorted[i].cost = costs[i];
    }
    // increasing cost, then increasing value
    sort(sorted, sorted + n, [](const ValueCost& v1, const ValueCost& v2) {
        return v1.cost < v2.cost || (v1.cost == v2.cost && v1.value < v2.value);
    });
    // where each former value stands now, and which former value stands
    // at each position
    vector<Value> position(n), formerAt(n);
    for (int i = 0; i < n; i++)
        position[i] = formerAt[i] = i;
    for (int j = 0; j < n; j++) {
        Value former = sorted[j].value;
        Value p = position[former];
        if (p == j)
            continue;
        permuteDomain(j, p);
        Value displaced = formerAt[j];
        position[displaced] = p;
        formerAt[p] = displaced;
        position[former] = j;
        formerAt[j] = former;
    }
    for (int j = 0; j < n; j++)
        costs[j] = sorted[j].cost;
    return sorted;
}

void EnumeratedVariable::permuteDomain(Value a, Value b)
{
    for (DLink<ConstraintLink>* l = constrs.getFirst(); l; l = l->next) {
        if (l->removed)
            continue;
        Constraint* c = l->content.constr;
        if (c->arity() != 2 || !c->extension() || c->isSep()) {
            stop("Sorry! cannot sort domains with non-binary cost functions!");
        }
        static_cast<BinaryConstraint*>(c)->permute(this, a, b);
    }
}

void EnumeratedVariable::permuteDomain(int numberOfPermutations)
{
    long n = getDomainInitSize();
    for (int i = 0; i < numberOfPermutations; i++) {
        Value a = lrand48() % n;
        Value b = lrand48() % n;
        if (canbe(a) && canbe(b))
            permuteDomain(a, b);
    }
}
