#include "costfunctions/cvnarithmetic.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "core/cvnwcsp.h"

using std::endl;
using std::max;
using std::min;

namespace {

// Bound targets are computed in Cost, where sums of 32-bit bounds and
// constants cannot wrap; a target beyond the Value range lies outside every
// domain.
void raiseTo(IntervalVariable* v, Cost target)
{
    if (target <= v->getInf())
        return;
    if (target > std::numeric_limits<Value>::max())
        v->fail();
    v->increase((Value)target, false);
}

void lowerTo(IntervalVariable* v, Cost target)
{
    if (target >= v->getSup())
        return;
    if (target < std::numeric_limits<Value>::min())
        v->fail();
    v->decrease((Value)target, false);
}

// Keeps the charge on a bound value equal to `cost`: a bound value not yet
// marked takes the whole cost, the marked one only the change. The marks are
// set before projecting, since a projection may move the bound and reach
// this cost function again.
template <class Project>
void recharge(Value bound, StoreInt& mark, StoreCost& charged, Cost cost, Project project)
{
    if (bound != mark) {
        mark = bound;
        charged = cost;
        project(cost);
    } else if (cost != charged) {
        Cost diff = cost - (Cost)charged;
        charged = cost;
        project(diff);
    }
}

// Charges `cost` once on each bound value of v that pays it and that neither
// mark holds. A charge can move a bound and assign v, which calls the cost
// function again: the state is read afresh and the second charge is skipped
// when that call disconnected it. Returns whether it is still connected.
template <class Pays>
bool chargeBounds(Constraint* ctr, IntervalVariable* v, StoreInt& dinf, StoreInt& dsup, Cost cost, Pays pays)
{
    if (v->unassigned() && v->getInf() != dinf && v->getInf() != dsup && pays(v->getInf())) {
        dinf = v->getInf();
        v->projectInfCost(cost);
    }
    if (ctr->deconnected())
        return false;
    if (v->unassigned() && v->getSup() != dsup && v->getSup() != dinf && pays(v->getSup())) {
        dsup = v->getSup();
        v->projectSupCost(cost);
    }
    return ctr->connected();
}

// Takes back the charges of `cost` still on v's bounds, once the cost is on
// the lower bound.
void withdrawBounds(IntervalVariable* v, StoreInt& dinf, StoreInt& dsup, Cost cost)
{
    if (v->unassigned()) {
        if (v->getInf() == dinf)
            v->projectInfCost(-cost);
        if (v->getSup() == dsup)
            v->projectSupCost(-cost);
    }
}

// so that the first propagation sees both bounds move
void queueBounds(Variable* v)
{
    v->queueInc();
    v->queueDec();
}

Value varId(Variable* v, bool initial)
{
    return initial ? v->wcspIndex : v->getCurrentVarId();
}

} // namespace

// ---------------------------------------------------------------------------
// Unary

Unary::Unary(WCSP* wcsp, IntervalVariable* xx, Value* values, int n, Cost penalty_, StoreStack<int, int>* valueTrail)
    : AbstractUnaryConstraint<IntervalVariable>(wcsp, xx)
    , permitted(values, values + n)
    , penalty(penalty_)
    , dxinf(xx->getSup() + 1, valueTrail)
    , dxsup(xx->getSup() + 1, valueTrail)
{
    queueBounds(xx);
}

double Unary::computeTightness()
{
    int size = x->getDomainSize();
    int diff = std::abs((int)permitted.size() - size);
    setTightness((double)diff * (double)penalty / (double)size);
    return storedTightness();
}

void Unary::propagate()
{
    if (Corvane::verbose > 2) {
        print(std::cout);
        std::cout << " dxinf=" << dxinf << " dxsup=" << dxsup << endl;
    }
    wcsp->lastConflictCostFunction = this;
    auto lo = permitted.lower_bound(x->getInf());
    auto hi = permitted.upper_bound(x->getSup());
    if (lo == permitted.end() || hi == permitted.begin()) {
        // every value pays: the penalty goes to the lower bound, so the
        // charges still on the bounds must go
        deconnect(false);
        withdrawBounds(x, dxinf, dxsup, penalty);
        projectLB(penalty);
        return;
    }
    --hi;
    if (wcsp->getLb() + penalty >= wcsp->getUb()) {
        if (x->getInf() < *lo)
            x->increase(*lo, false);
        if (*hi < x->getSup())
            x->decrease(*hi, false);
        if (deconnected())
            return;
    }
    chargeBounds(this, x, dxinf, dxsup, penalty, [this](Value a) { return !permitted.count(a); });
}

void Unary::assign(int)
{
    deconnect(false);
    if (!permitted.count(x->getValue()))
        projectLB(penalty);
}

bool Unary::verify()
{
    bool ok = !permitted.empty()
        && (permitted.lower_bound(x->getInf()) != permitted.end()
            || permitted.upper_bound(x->getSup()) != permitted.begin())
        && (permitted.count(x->getInf()) || x->getInf() == dxinf)
        && (permitted.count(x->getSup()) || x->getSup() == dxsup);
    if (!ok) {
        print(std::cout);
        x->print(std::cout);
        std::cout << endl
                  << " dxinf=" << dxinf << " dxsup=" << dxsup << endl;
    }
    return ok;
}

void Unary::print(std::ostream& os)
{
    os << this << " " << x->getName() << " var in {";
    for (Value v : permitted)
        os << " " << v;
    os << " } (" << penalty << ")" << endl;
}

void Unary::dump(std::ostream& os, bool initial)
{
    os << "1 " << varId(x, initial) << " " << penalty << " " << permitted.size() << endl;
    for (Value v : permitted)
        os << v << " 0" << endl;
}

// ---------------------------------------------------------------------------
// Supxyc

Supxyc::Supxyc(WCSP* wcsp, IntervalVariable* xx, IntervalVariable* yy, int cst_, int deltamax_,
    StoreStack<Cost, Cost>* costTrail, StoreStack<int, int>* valueTrail)
    : AbstractBinaryConstraint<IntervalVariable, IntervalVariable>(wcsp, xx, yy)
    , cst(cst_)
    , deltamax(deltamax_)
    , delta(MIN_COST, costTrail)
    , dxinf(xx->getSup() + 1, valueTrail)
    , dysup(yy->getSup() + 1, valueTrail)
    , dxcost(MIN_COST, costTrail)
    , dycost(MIN_COST, costTrail)
{
    queueBounds(xx);
    queueBounds(yy);
}

void Supxyc::propagate()
{
    if (Corvane::verbose > 2) {
        print(std::cout);
        std::cout << " delta=" << delta << " dxinf=" << dxinf << " dxcost=" << dxcost << " dysup=" << dysup
                  << " dycost=" << dycost << endl;
    }
    wcsp->lastConflictCostFunction = this;
    if ((Cost)cst + y->getSup() <= x->getInf()) {
        deconnect(false);
        return;
    }
    // largest violation that is neither forbidden nor too costly
    Cost h = min((Cost)deltamax, wcsp->getUb() - wcsp->getLb() + delta - 1);
    raiseTo(x, (Cost)y->getInf() + cst - h);
    lowerTo(y, (Cost)x->getSup() - cst + h);
    Cost l = (Cost)cst + y->getInf() - x->getSup() - delta;
    if (l > MIN_COST) {
        delta = delta + l;
        projectLB(l);
    }
    if (x->unassigned()) {
        Cost g = max(MIN_COST, (Cost)cst + y->getInf() - x->getInf() - delta);
        recharge(x->getInf(), dxinf, dxcost, g, [this](Cost c) { x->projectInfCost(c); });
    }
    if (y->unassigned()) {
        Cost g = max(MIN_COST, (Cost)cst + y->getSup() - x->getSup() - delta);
        recharge(y->getSup(), dysup, dycost, g, [this](Cost c) { y->projectSupCost(c); });
    }
}

void Supxyc::assign(int)
{
    if (x->assigned() && y->assigned())
        deconnect(false);
    propagate();
}

bool Supxyc::verify()
{
    Cost cmin = (Cost)cst + y->getInf() - x->getSup() - delta;
    Cost cxinf = (Cost)cst + y->getInf() - x->getInf() - delta - ((y->getInf() == dysup) ? (Cost)dycost : MIN_COST)
        - ((x->getInf() == dxinf) ? (Cost)dxcost : MIN_COST);
    Cost cysup = (Cost)cst + y->getSup() - x->getSup() - delta - ((y->getSup() == dysup) ? (Cost)dycost : MIN_COST)
        - ((x->getSup() == dxinf) ? (Cost)dxcost : MIN_COST);
    if (cmin > 0)
        std::cout << "cmin=" << cmin << endl;
    if (cxinf > 0)
        std::cout << "cxinf=" << cxinf << endl;
    if (cysup > 0)
        std::cout << "cysup=" << cysup << endl;
    if (cmin <= 0 && cxinf <= 0 && cysup <= 0)
        return true;
    print(std::cout);
    x->print(std::cout);
    std::cout << endl;
    y->print(std::cout);
    std::cout << endl
              << " delta=" << delta << " dxinf=" << dxinf << " dxcost=" << dxcost << " dysup=" << dysup
              << " dycost=" << dycost << endl;
    return false;
}

void Supxyc::print(std::ostream& os)
{
    os << this << " " << x->getName() << " >= " << y->getName() << " + " << cst << " (" << deltamax << ")" << endl;
}

void Supxyc::dump(std::ostream& os, bool initial)
{
    os << "2 " << varId(x, initial) << " " << varId(y, initial) << " -1 >= " << cst << " " << deltamax << endl;
}

// ---------------------------------------------------------------------------
// Disjunction

Disjunction::Disjunction(WCSP* wcsp, IntervalVariable* xx, IntervalVariable* yy, int cstx_, int csty_,
    Cost penalty_, StoreStack<int, int>* valueTrail)
    : AbstractBinaryConstraint<IntervalVariable, IntervalVariable>(wcsp, xx, yy)
    , cstx(cstx_)
    , csty(csty_)
    , penalty(penalty_)
    , dxinf(xx->getSup() + 1, valueTrail)
    , dyinf(yy->getSup() + 1, valueTrail)
    , dxsup(xx->getSup() + 1, valueTrail)
    , dysup(yy->getSup() + 1, valueTrail)
{
    queueBounds(xx);
    queueBounds(yy);
}

void Disjunction::propagate()
{
    if (Corvane::verbose > 2) {
        print(std::cout);
        std::cout << " dxinf=" << dxinf << " dxsup=" << dxsup << " dyinf=" << dyinf << " dysup=" << dysup << endl;
    }
    wcsp->lastConflictCostFunction = this;
    // A value a of x meets no disjunct when x >= y + csty fails for every y
    // and y >= x + cstx fails for every y; likewise for a value b of y.
    auto xMeetsNone = [this](Value a) {
        return (Cost)a < (Cost)y->getInf() + csty && (Cost)y->getSup() - cstx < (Cost)a;
    };
    auto yMeetsNone = [this](Value b) {
        return (Cost)b < (Cost)x->getInf() + cstx && (Cost)x->getSup() - csty < (Cost)b;
    };
    if ((Cost)x->getInf() >= (Cost)y->getSup() + csty || (Cost)y->getInf() >= (Cost)x->getSup() + cstx) {
        deconnect(false);
        return;
    }
    if ((Cost)x->getSup() < (Cost)y->getInf() + csty && (Cost)y->getSup() < (Cost)x->getInf() + cstx) {
        deconnect(false);
        withdrawBounds(x, dxinf, dxsup, penalty);
        withdrawBounds(y, dyinf, dysup, penalty);
        projectLB(penalty);
        return;
    }
    if (wcsp->getLb() + penalty >= wcsp->getUb()) {
        if ((Cost)x->getSup() < (Cost)y->getInf() + csty) {
            raiseTo(y, (Cost)x->getInf() + cstx);
            lowerTo(x, (Cost)y->getSup() - cstx);
        } else if ((Cost)y->getSup() < (Cost)x->getInf() + cstx) {
            raiseTo(x, (Cost)y->getInf() + csty);
            lowerTo(y, (Cost)x->getSup() - csty);
        }
        if (deconnected())
            return;
    }
    if (chargeBounds(this, x, dxinf, dxsup, penalty, xMeetsNone))
        chargeBounds(this, y, dyinf, dysup, penalty, yMeetsNone);
}

bool Disjunction::verify()
{
    auto xSupported = [this](Value a) {
        return (Cost)a >= (Cost)y->getInf() + csty || (Cost)y->getSup() >= (Cost)a + cstx;
    };
    auto ySupported = [this](Value b) {
        return (Cost)b >= (Cost)x->getInf() + cstx || (Cost)x->getSup() >= (Cost)b + csty;
    };
    bool ok = ((Cost)x->getSup() >= (Cost)y->getInf() + csty || (Cost)y->getSup() >= (Cost)x->getInf() + cstx)
        && (xSupported(x->getInf()) || x->getInf() == dxinf)
        && (xSupported(x->getSup()) || x->getSup() == dxsup)
        && (ySupported(y->getInf()) || y->getInf() == dyinf)
        && (ySupported(y->getSup()) || y->getSup() == dysup);
    if (!ok) {
        print(std::cout);
        x->print(std::cout);
        std::cout << endl;
        y->print(std::cout);
        std::cout << endl
                  << " dxinf=" << dxinf << " dxsup=" << dxsup << " dyinf=" << dyinf << " dysup=" << dysup << endl;
    }
    return ok;
}

void Disjunction::print(std::ostream& os)
{
    os << this << " " << x->getName() << " >= " << y->getName() << " + " << csty << " or " << y->getName()
       << " >= " << x->getName() << " + " << cstx << " (" << penalty << ")" << endl;
}

void Disjunction::dump(std::ostream& os, bool initial)
{
    os << "2 " << varId(x, initial) << " " << varId(y, initial) << " -1 disj " << cstx << " " << csty << " "
       << penalty << endl;
}

// ---------------------------------------------------------------------------
// SpecialDisjunction

SpecialDisjunction::SpecialDisjunction(WCSP* wcsp, IntervalVariable* xx, IntervalVariable* yy, int cstx_,
    int csty_, int xmax_, int ymax_, Cost costx_, Cost costy_, StoreStack<Cost, Cost>* costTrail,
    StoreStack<int, int>* valueTrail)
    : AbstractBinaryConstraint<IntervalVariable, IntervalVariable>(wcsp, xx, yy)
    , cstx(cstx_)
    , csty(csty_)
    , xmax(xmax_)
    , ymax(ymax_)
    , costx(costx_)
    , costy(costy_)
    , deltaCost(MIN_COST, costTrail)
    , dxinf(xx->getSup() + 1, valueTrail)
    , dyinf(yy->getSup() + 1, valueTrail)
    , dxsup(xx->getSup() + 1, valueTrail)
    , dysup(yy->getSup() + 1, valueTrail)
    , dxinfCost(MIN_COST, costTrail)
    , dyinfCost(MIN_COST, costTrail)
    , dxsupCost(MIN_COST, costTrail)
    , dysupCost(MIN_COST, costTrail)
{
    queueBounds(xx);
    queueBounds(yy);
}

void SpecialDisjunction::propagate()
{
    if (Corvane::verbose > 2) {
        print(std::cout);
        std::cout << "deltaCost= " << deltaCost << " dxinf=" << dxinf << " dxsup=" << dxsup << " dyinf=" << dyinf
                  << " dysup=" << dysup << endl;
    }
    wcsp->lastConflictCostFunction = this;
    // A task assigned its not-scheduled value before this cost function was
    // posted was never announced to it: its cost is still unpaid.
    if (x->assigned() && x->getValue() >= xmax && deltaCost < costx) {
        assign(0);
        return;
    }
    if (y->assigned() && y->getValue() >= ymax && deltaCost < costy) {
        assign(1);
        return;
    }
    lowerTo(x, xmax);
    lowerTo(y, ymax);
    if (deconnected())
        return;
    Cost xinf = x->getInf(), xsup = x->getSup(), yinf = y->getInf(), ysup = y->getSup();
    if (xsup < xmax && ysup < ymax && (xinf >= ysup + csty || yinf >= xsup + cstx)) {
        deconnect(false);
        return;
    }
    if (xinf >= xmax && ysup < ymax) {
        deconnect(false);
        return;
    }
    if (yinf >= ymax) {
        if (xsup < xmax)
            deconnect(false);
        return;
    }
    if (xsup < xmax && ysup < ymax && xsup < yinf + csty && ysup < xinf + cstx) {
        wcsp->fail();
    }
    if (xinf >= xmax)
        return;
    if (min((Cost)xmax - 1, xsup) < yinf + csty && min((Cost)ymax - 1, ysup) < xinf + cstx) {
        Cost m = min(costx, costy) - deltaCost;
        if (m > MIN_COST) {
            deltaCost = deltaCost + m;
            projectLB(m);
        }
    }
    if (enforce(sideX(), sideY()) && enforce(sideY(), sideX()) && charge(sideX(), sideY()))
        charge(sideY(), sideX());
}

// When u must be scheduled and a scheduled u never comes after v, v comes
// after u. Returns whether the cost function is still connected.
bool SpecialDisjunction::enforce(const Side& u, const Side& v)
{
    if ((u.var->getSup() < u.max || wcsp->getLb() + u.cost - deltaCost >= wcsp->getUb())
        && min((Cost)u.var->getSup(), (Cost)u.max - 1) < (Cost)v.var->getInf() + v.cst) {
        raiseTo(v.var, min((Cost)v.max, (Cost)u.var->getInf() + u.cst));
        if (v.var->getSup() < v.max)
            lowerTo(u.var, (Cost)v.var->getSup() - u.cst);
    }
    return connected();
}

// The charge on each bound of u is that bound value's own cost less what was
// already moved to the lower bound; the difference may be negative. Returns
// whether the cost function is still connected.
bool SpecialDisjunction::charge(const Side& u, const Side& v)
{
    // u = a leaves v no scheduled value
    auto strands = [&](Value a) {
        return (Cost)a < (Cost)v.var->getInf() + v.cst && min((Cost)v.max - 1, (Cost)v.var->getSup()) - u.cst < (Cost)a;
    };
    if (u.var->assigned() || v.var->getInf() >= v.max)
        return connected();
    Cost c = -deltaCost + (strands(u.var->getInf()) ? v.cost : MIN_COST);
    recharge(u.var->getInf(), u.dinf, u.dinfCost, c, [&](Cost d) { u.var->projectInfCost(d); });
    if (deconnected() || u.var->assigned() || v.var->getInf() >= v.max)
        return connected();
    c = -deltaCost + ((u.var->getSup() == u.max) ? u.cost : (strands(u.var->getSup()) ? v.cost : MIN_COST));
    recharge(u.var->getSup(), u.dsup, u.dsupCost, c, [&](Cost d) { u.var->projectSupCost(d); });
    return connected();
}

void SpecialDisjunction::assign(int varIndex)
{
    wcsp->lastConflictCostFunction = this;
    // A value above its limit is forbidden; it can be assigned before this
    // cost function had the chance to lower the bound.
    if (x->assigned() && x->getValue() > xmax)
        x->fail();
    if (y->assigned() && y->getValue() > ymax)
        y->fail();
    if (x->assigned() && y->assigned()) {
        deconnect(false);
        Cost a = x->getValue(), b = y->getValue();
        if (a < xmax && b < ymax) {
            if (a >= b + csty || b >= a + cstx)
                return;
            wcsp->fail();
        }
        Cost c = (a < xmax) ? costy : ((b < ymax) ? costx : costx + costy);
        if (c > deltaCost) {
            Cost d = c - deltaCost;
            deltaCost = c;
            projectLB(d);
        }
        return;
    }
    if (varIndex == 0 && x->getValue() >= xmax)
        unscheduled(sideX(), sideY());
    else if (varIndex == 1 && y->getValue() >= ymax)
        unscheduled(sideY(), sideX());
    else
        propagate();
}

// u was assigned its not-scheduled value: its cost goes to the lower bound
// and v's charges no longer hold. The lower bound moves first and the charges
// are withdrawn only from an unassigned v: a withdrawal can assign v, which
// calls this cost function again and must find the cost moved.
void SpecialDisjunction::unscheduled(const Side& u, const Side& v)
{
    Cost d = u.cost - deltaCost;
    if (d > MIN_COST) {
        deltaCost += d;
        projectLB(d);
    }
    if (v.var->unassigned() && v.var->getInf() == v.dinf) {
        Cost c = v.dinfCost;
        v.dinfCost = MIN_COST;
        v.var->projectInfCost(-c);
    }
    if (v.var->unassigned() && v.var->getSup() == v.dsup) {
        Cost c = v.dsupCost;
        v.dsupCost = MIN_COST;
        v.var->projectSupCost(-c);
    }
    // values above the limit are forbidden; the cost of v's own limit is
    // charged on its upper bound only once that bound is the limit
    lowerTo(v.var, v.max);
    if (v.var->assigned() || deconnected())
        return;
    if (v.var->getSup() < v.max)
        deconnect(false);
    else {
        v.dsup = v.max;
        v.dsupCost = v.cost;
        v.var->projectSupCost(v.cost);
    }
}

bool SpecialDisjunction::verify()
{
    Cost xinf = x->getInf(), xsup = x->getSup(), yinf = y->getInf(), ysup = y->getSup();
    auto xMeetsNone = [&](Cost a) { return a < yinf + csty && ysup - cstx < a; };
    auto yMeetsNone = [&](Cost b) { return b < xinf + cstx && xsup - csty < b; };
    bool ok = true;
    if (xsup < xmax && ysup < ymax && xsup < yinf + csty && ysup < xinf + cstx)
        ok = false;
    if (xinf < xmax && yinf < ymax
        && ((xMeetsNone(xinf) && xinf != dxinf) || (yMeetsNone(yinf) && yinf != dyinf)))
        ok = false;
    if ((xsup < xmax && xMeetsNone(xsup) && xsup != dxsup) || (ysup < ymax && yMeetsNone(ysup) && ysup != dysup))
        ok = false;
    if (!ok) {
        print(std::cout);
        x->print(std::cout);
        std::cout << endl;
        y->print(std::cout);
        std::cout << endl
                  << "deltaCost= " << deltaCost << " dxinf=" << dxinf << " dxsup=" << dxsup << " dyinf=" << dyinf
                  << " dysup=" << dysup << endl;
    }
    return ok;
}

void SpecialDisjunction::print(std::ostream& os)
{
    os << this << " " << x->getName() << " < " << xmax << " and " << y->getName() << " < " << ymax << " and ("
       << x->getName() << " >= " << y->getName() << " + " << csty << " or " << y->getName() << " >= "
       << x->getName() << " + " << cstx << ") (" << costx << "," << costy << ")" << endl;
}

void SpecialDisjunction::dump(std::ostream& os, bool initial)
{
    os << "2 " << varId(x, initial) << " " << varId(y, initial) << " -1 sdisj " << cstx << " " << csty << " "
       << xmax << " " << ymax << " " << costx << " " << costy << endl;
}
