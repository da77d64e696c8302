// Posting of the arithmetic cost functions. On two enumerated variables
// each one becomes the equivalent binary table.
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnarithmetic.h"

namespace {

// True for two interval variables, false for two enumerated ones; a mixed
// pair ends the process.
bool intervalPair(WCSP* wcsp, int x, int y)
{
    bool ex = wcsp->enumerated(x), ey = wcsp->enumerated(y);
    if (ex != ey) {
        stop("Cannot mix variables with interval and enumerated domains!!!");
    }
    return !ex;
}

// Table entries are computed in Cost: a and b are values and the constants
// are 32-bit, so their sums must not be formed in int.
template <class Entry>
int postTable(WCSP* wcsp, int x, int y, Entry entry)
{
    Cost nx = wcsp->getDomainInitSize(x), ny = wcsp->getDomainInitSize(y);
    std::vector<Cost> costs(nx * ny);
    for (Cost a = 0; a < nx; a++)
        for (Cost b = 0; b < ny; b++)
            costs[a * ny + b] = entry(a, b);
    return wcsp->postBinaryConstraint(x, y, costs);
}

IntervalVariable* intervalVar(Variable* v) { return static_cast<IntervalVariable*>(v); }

// The propagation loop never serves an assigned variable, so a cost function
// posted on variables that are all assigned already would never be
// propagated and its cost would be lost: it is told at once. That moves
// its cost to the lower bound and disconnects it, changing no domain, so a
// dump of the problem read stays exact.
int posted(Constraint* ctr)
{
    bool allAssigned = true;
    for (int i = 0; i < ctr->arity(); i++)
        allAssigned = allAssigned && ctr->getVar(i)->assigned();
    if (allAssigned)
        ctr->assigns();
    return ctr->wcspIndex;
}

} // namespace

int WCSP::postUnary(int x, Value* values, int n, Cost penalty)
{
    return posted(new Unary(this, intervalVar(variables[x]), values, n, penalty, &store->valueTrail));
}

int WCSP::postSupxyc(int x, int y, Value cst, Value deltamax)
{
    if (intervalPair(this, x, y)) {
        return posted(new Supxyc(this, intervalVar(variables[x]), intervalVar(variables[y]), cst, deltamax,
            &store->costTrail, &store->valueTrail));
    }
    Cost top = getUb();
    return postTable(this, x, y, [=](Cost a, Cost b) {
        Cost d = cst + b - a;
        return (d > deltamax) ? top : std::max(MIN_COST, d);
    });
}

int WCSP::postDisjunction(int x, int y, Value cstx, Value csty, Cost penalty)
{
    if (intervalPair(this, x, y)) {
        return posted(new Disjunction(this, intervalVar(variables[x]), intervalVar(variables[y]), cstx, csty,
            penalty, &store->valueTrail));
    }
    return postTable(this, x, y,
        [=](Cost a, Cost b) { return (a < b + csty && b < a + cstx) ? penalty : MIN_COST; });
}

int WCSP::postSpecialDisjunction(int x, int y, Value cstx, Value csty, Value xmax, Value ymax, Cost costx,
    Cost costy)
{
    if (intervalPair(this, x, y)) {
        return posted(new SpecialDisjunction(this, intervalVar(variables[x]), intervalVar(variables[y]), cstx,
            csty, xmax, ymax, costx, costy, &store->costTrail, &store->valueTrail));
    }
    Cost top = getUb();
    return postTable(this, x, y, [=](Cost a, Cost b) {
        if (a > xmax)
            return top;
        if (a == xmax)
            return (b > ymax) ? top : ((b == ymax) ? costx + costy : costx);
        if (b > ymax)
            return top;
        if (b == ymax)
            return costy;
        return (a < b + csty && b < a + cstx) ? top : MIN_COST;
    });
}
