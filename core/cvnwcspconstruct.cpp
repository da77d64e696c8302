// Building the network in memory: unary costs and binary tables.
#include "core/cvnwcsp.h"

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnvacutils.h"

void WCSP::postUnary(int xIndex, std::vector<Cost>& costs)
{
    EnumeratedVariable* x = (EnumeratedVariable*)variables[xIndex];
    unsigned int n = x->getDomainInitSize();
    if (Corvane::vac && vacExtension)
        for (unsigned int a = 0; a < n; a++)
            histogram(costs[a]);
    for (unsigned int a = 0; a < n; a++)
        if (costs[a] > MIN_COST)
            x->project(a, costs[a], false);
    x->findSupport();
    x->queueNC();
}

int WCSP::postBinaryConstraint(int xIndex, int yIndex, std::vector<Cost>& costs)
{
    EnumeratedVariable* x = (EnumeratedVariable*)variables[xIndex];
    EnumeratedVariable* y = (EnumeratedVariable*)variables[yIndex];
    if (Corvane::vac && vacExtension)
        for (Cost c : costs)
            histogram(c);

    BinaryConstraint* ctr = binaryOn(x, y);
    if (!ctr) {
        // The constructor registers and links the table; it is propagated
        // only once fully built, so that a contradiction leaves no freed
        // object in the problem's lists.
        BinaryConstraint* created = newBinaryTable(this, x, y, costs, &store->costTrail);
        indexBinary(created);
        created->propagate();
        return created->wcspIndex;
    }

    // Merge into the cost function already on this pair; it may be the
    // disconnected binary companion of a ternary table.
    ctr->reconnect();
    unsigned int sizeY = y->getDomainInitSize();
    for (EnumeratedVariable::iterator iterX = x->begin(); iterX != x->end(); ++iterX)
        for (EnumeratedVariable::iterator iterY = y->begin(); iterY != y->end(); ++iterY)
            ctr->addCost(x, y, *iterX, *iterY,
                cappedIncrement(ctr->getCost(x, y, *iterX, *iterY), costs[*iterX * sizeY + *iterY], MAX_COST));
    ctr->propagate();
    return ctr->wcspIndex;
}
