// Elimination of variables of low degree and merging of a functional
// variable into the variable it depends on. Each removal leaves a record
// from which the variable gets its value when a solution is rebuilt.
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvnconstraint.h"
#include "core/cvncostsum.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "search/cvnclusters.h"

using namespace std;

// The elimination and merge forms rely on the variable being in the scope
// they are given; anything else is a fault of the caller.
[[noreturn]] static void notInScope(EnumeratedVariable* x, Constraint* c, const char* what)
{
    stop(stopText("Internal error: variable ", x->getName(), " is not in the scope of the cost function it is ", what, " through!"));
}

// Tries the generic form first, then one ternary table with its binaries, then two binaries or
// one. A refusal by any form returns with the variable still unassigned. A variable without cost
// functions has no neighbour to take its unary costs, so under isZ they are folded before the
// assignment.
void EnumeratedVariable::eliminate()
{
    if (isSep)
        return;
    if (Corvane::nbDecisionVars > 0 && wcspIndex < Corvane::nbDecisionVars)
        return;
    // Elimination ends by assigning one value, so the variable's other values would not be
    // enumerated.
    if (Corvane::allSolutions && Corvane::btdMode == 0 && wcspIndex < Corvane::nbvar)
        return;

    int limit = Corvane::elimDegree_preprocessing_;
    // getDegree() counts cost functions, getTrueDegree() distinct neighbours. With a limit of 2, a
    // variable passes with one cost function of whatever arity, or with five that together reach
    // only two neighbours. The cheap count comes first because the other builds a set.
    if (limit >= 0 && (getDegree() <= (limit > 0 ? 1 : 0) || getTrueDegree() <= limit)) {
        // A budget of 0 means no bound. Once over it, the method returns without trying the
        // low-degree forms below.
        if (Corvane::elimSpaceMaxMB && wcsp->eliminationSpace > (int64_t)Corvane::elimSpaceMaxMB * 1048576) {
            cout << "Generic variable elimination stopped (" << (double)wcsp->eliminationSpace / 1048576. << " >= " << Corvane::elimSpaceMaxMB << " MB)" << endl;
            return;
        }
        wcsp->variableElimination(this);
        return;
    }

    if (Corvane::allSolutions && Corvane::btdMode == 1) {
        // A variable bound to no cluster has no count to carry its values:
        // the search counts them.
        if (wcsp->getStore()->getDepth() == 0 || getDegree() > Corvane::elimDegree_ || getCluster() < 0)
            return;
        wcsp->getTreeDec()->getCluster(getCluster())->multCount(getDomainSize());
    } else {
        if (getDegree() > Corvane::elimDegree_)
            return;
        if (getDegree() > 0) {
            // The ternary case must be looked for first: it accepts up to three cost functions,
            // one ternary and two binaries, while the code after it stops at two.
            TernaryConstraint* t = existTernary();
            if (t) {
                if (!elimVar(t))
                    return;
            } else {
                if (getDegree() > 2)
                    return;
                // The degree is 1 or 2 here, so the two ends of the list are all the cost
                // functions there are. Arity and extension() are checked before the casts to
                // BinaryConstraint, which would be invalid for a global cost function.
                Constraint* first = firstConstr()->content.constr;
                if (first->arity() > 2 || !first->extension())
                    return;
                if (getDegree() == 2) {
                    Constraint* last = lastConstr()->content.constr;
                    if (last->arity() > 2 || !last->extension())
                        return;
                    if (!elimVar(firstConstr()->content, lastConstr()->content))
                        return;
                } else if (!elimVar(static_cast<BinaryConstraint*>(first)))
                    return;
            }
        } else if (Corvane::isZ)
            wcsp->foldUnaryCosts(this);
    }
    if (Corvane::verbose > 1)
        cout << "Eliminate End of var " << getName() << endl;
    // After elimVar() the tables are detached, so this assignment no longer reaches the neighbours
    // through them. It only closes the domain; the value used in a solution is worked out from the
    // record.
    assign(getSupport());
}

// Each value b of y receives the combination, over the values a of this variable, of xy(a,b) plus
// the unary cost of a. Where combining keeps the smaller, unary costs {1,0} and a column {0,4}
// give 1. False means nothing was changed.
bool EnumeratedVariable::elimVar(BinaryConstraint* xy)
{
    if (xy->getIndex(this) < 0)
        notInScope(this, xy, "eliminated");
    if (wcsp->getTreeDec() && xy->getCluster() != getCluster())
        return false;
    if (Corvane::verbose > 1)
        cout << "   elim linked to one binary " << xy << endl;
    EnumeratedVariable* y = static_cast<EnumeratedVariable*>(xy->getVar(xy->getIndex(this) == 0 ? 1 : 0));
    // Detached first but still read afterwards: the loops below take their costs from xy, and the
    // record refers to it.
    xy->deconnect(false);
    wcsp->recordElimination(this, y, nullptr, xy, nullptr, nullptr);

    Cost ub = wcsp->getUb();
    // A buffer shared through wcsp, so it must be refilled on each call. It is indexed by value,
    // hence the initial domain size; entries of removed values stay at MAX_COST.
    vector<Cost>& m = wcsp->eliminationCosts;
    m.assign(y->getDomainInitSize(), MAX_COST);
    for (iterator b = y->begin(); b != y->end(); ++b)
        for (iterator a = begin(); a != end(); ++a)
            m[*b] = wcsp->combineEliminated(m[*b], cappedSum(xy->getCost(this, y, *a, *b), getCost(*a), ub));
    if (wcsp->projectEliminated(this, y, m))
        y->findSupport();
    return true;
}

// Replaces the path y - this - z by costs directly on the pair y, z. Each pair (b,c) combines,
// over a, the unary cost of a plus xy(a,b) plus xz(a,c): unary {0,2}, xy {3,0} and xz {1,1} give
// sums 4 and 3, so 3 when the smaller is kept.
bool EnumeratedVariable::elimVar(ConstraintLink xylink, ConstraintLink xzlink)
{
    BinaryConstraint* xy = static_cast<BinaryConstraint*>(xylink.constr);
    BinaryConstraint* xz = static_cast<BinaryConstraint*>(xzlink.constr);
    EnumeratedVariable* y = static_cast<EnumeratedVariable*>(xy->getVar(1 - xylink.scopeIndex));
    EnumeratedVariable* z = static_cast<EnumeratedVariable*>(xz->getVar(1 - xzlink.scopeIndex));
    // Two tables on the same pair leave no binary to build on the neighbours.
    if (y == z)
        return false;
    TreeDecomposition* td = wcsp->getTreeDec();
    BinaryConstraint* yz;
    // All refusals come before the first deconnect(), since a false return must leave both tables
    // in place.
    if (td) {
        if (y->isSep && z->isSep)
            return false;
        if (getCluster() != xy->getCluster() || getCluster() != xz->getCluster())
            return false;
        xy->deconnect(false);
        xz->deconnect(false);
        yz = y->getConstr(z);
        // getConstr(z) answers with the first table it meets, which may belong to another cluster;
        // a second lookup asks for one in this variable's cluster, so that costs can be added
        // there.
        if (yz && yz->getCluster() != getCluster()) {
            BinaryConstraint* same = y->getConstr(z, getCluster());
            if (same) {
                if (Corvane::verbose > 1)
                    cout << "(" << y->wcspIndex << "," << z->wcspIndex << ") var elim binary is already duplicate and has same cluster" << endl;
                yz = same;
            }
        }
    } else {
        xy->deconnect(false);
        xz->deconnect(false);
        yz = y->getConstr(z);
    }

    // n is filled in every case, even when a table on y and z exists: it then serves only to hold
    // the combined costs until they are added to that table, and is never connected.
    BinaryConstraint* n = wcsp->newBinaryConstr(y, z, xy, xz);
    wcsp->binaryPoolUsed = wcsp->binaryPoolUsed + 1;

    Cost ub = wcsp->getUb();
    Cost smallest = MIN_COST;
    for (iterator b = y->begin(); b != y->end(); ++b)
        for (iterator c = z->begin(); c != z->end(); ++c) {
            Cost m = MAX_COST;
            for (iterator a = begin(); a != end(); ++a)
                m = wcsp->combineEliminated(m, cappedSum(cappedSum(getCost(*a), xy->getCost(this, y, *a, *b), ub), xz->getCost(this, z, *a, *c), ub));
            n->setCost(y, z, *b, *c, m);
            smallest = min(smallest, m);
        }
    // Table entries must not stay negative. With a smallest entry of -2, entries -2 and 5 become 0
    // and 7, and the -2 goes to the problem as a whole, so each total is unchanged.
    if (smallest < MIN_COST) {
        for (iterator b = y->begin(); b != y->end(); ++b)
            for (iterator c = z->begin(); c != z->end(); ++c)
                n->addCost(y, z, *b, *c, -smallest);
        wcsp->addNegativeCost(smallest);
    }

    // Without a table on the pair, n becomes that table. If the only one found lies in another
    // cluster, n is connected beside it as a duplicate, keeping each cluster's costs apart.
    // Otherwise the costs are added to the existing table.
    if (!yz) {
        n->reconnect();
        if (td)
            n->setCluster(getCluster());
        yz = n;
    } else if (td && yz->getCluster() != getCluster()) {
        n->reconnect();
        n->setDuplicate();
        n->setCluster(getCluster());
        yz = n;
    } else {
        for (iterator b = y->begin(); b != y->end(); ++b)
            for (iterator c = z->begin(); c != z->end(); ++c)
                yz->addCost(y, z, *b, *c, cappedIncrement(yz->getCost(y, z, *b, *c), n->getCost(y, z, *b, *c), ub));
        // yz may be the binary companion of a ternary table and not be connected itself; now that
        // it carries costs it has to be, provided both ends are still open.
        if (y->unassigned() && z->unassigned())
            yz->reconnect();
        if (td)
            yz->setCluster(getCluster());
    }
    // The record is written before propagate(), which can already change y and z.
    wcsp->recordElimination(this, y, z, xy, xz, nullptr);
    yz->propagate();
    return true;
}

// Folds one ternary table and at most two binaries into the ternary's companion on the other two
// variables. All checks precede the first deconnect(), so a refusal changes nothing.
bool EnumeratedVariable::elimVar(TernaryConstraint* xyz)
{
    // The companion wanted is the one of the three that does not contain this variable. If this
    // variable is second in the scope, xy contains it and xz does not, so xz is taken.
    BinaryConstraint* yz = nullptr;
    if (xyz->xyConstr()->getIndex(this) < 0)
        yz = xyz->xyConstr();
    else if (xyz->xzConstr()->getIndex(this) < 0)
        yz = xyz->xzConstr();
    else
        yz = xyz->yzConstr();
    EnumeratedVariable* y = static_cast<EnumeratedVariable*>(yz->getVar(0));
    EnumeratedVariable* z = static_cast<EnumeratedVariable*>(yz->getVar(1));

    ConstraintLink links[2] = { { nullptr, -1 }, { nullptr, -1 } };
    int binaries = 0, ternaries = 0;
    // Every cost function must be accounted for, because the variable disappears: a third binary,
    // a larger table or one that is not in extension refuses the elimination.
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        if (c->arity() == 2 && c->extension() && binaries < 2)
            links[binaries++] = *it;
        else if (c->arity() == 3 && c->extension())
            ternaries++;
        else
            return false;
    }
    if (ternaries > 1)
        return false;
    if (wcsp->getTreeDec() && xyz->getCluster() != getCluster())
        return false;

    BinaryConstraint* withY = nullptr;
    BinaryConstraint* withZ = nullptr;
    for (int i = 0; i < binaries; i++) {
        Constraint* c = links[i].constr;
        Variable* other = c->getVar(1 - links[i].scopeIndex);
        // A binary leading outside the ternary's scope would bring in a third neighbour, which a
        // table on y and z cannot express.
        if (xyz->getIndex(other) < 0)
            return false;
        if (other == y)
            withY = static_cast<BinaryConstraint*>(c);
        else
            withZ = static_cast<BinaryConstraint*>(c);
    }
    xyz->deconnect(false);
    for (int i = 0; i < binaries; i++)
        links[i].constr->deconnect(false);

    Cost ub = wcsp->getUb();
    // Row-major over the initial domains: with sizeZ 3, the pair (1,2) is at 1 * 3 + 2 = 5.
    vector<Cost> m(y->getDomainInitSize() * z->getDomainInitSize(), MAX_COST);
    Cost smallest = MIN_COST;
    int sizeZ = z->getDomainInitSize();
    for (iterator b = y->begin(); b != y->end(); ++b)
        for (iterator c = z->begin(); c != z->end(); ++c) {
            Cost best = MAX_COST;
            for (iterator a = begin(); a != end(); ++a) {
                Cost e = cappedSum(xyz->getCost(this, y, z, *a, *b, *c), getCost(*a), ub);
                for (int i = 0; i < binaries; i++)
                    e = cappedSum(e, getBinaryCost(links[i], *a, (links[i].constr == withY) ? *b : *c), ub);
                best = wcsp->combineEliminated(best, e);
            }
            m[*b * sizeZ + *c] = best;
            smallest = min(smallest, best);
        }
    for (iterator b = y->begin(); b != y->end(); ++b)
        for (iterator c = z->begin(); c != z->end(); ++c) {
            // smallest starts at MIN_COST and can only go down, so the subtraction never yields
            // less than zero; it changes nothing unless some entry was negative.
            Cost add = m[*b * sizeZ + *c] - smallest;
            yz->addCost(y, z, *b, *c, cappedIncrement(yz->getCost(y, z, *b, *c), add, ub));
        }
    if (smallest < MIN_COST)
        wcsp->addNegativeCost(smallest);
    if (y->unassigned() && z->unassigned())
        yz->reconnect();
    wcsp->recordElimination(this, y, z, withY, withZ, xyz);
    yz->propagate();
    return true;
}

// The table is stored in its own scope order, so the two values are swapped when this variable is
// second in it.
Cost EnumeratedVariable::getBinaryCost(ConstraintLink c, Value myvalue, Value itsvalue)
{
    BinaryConstraint* b = static_cast<BinaryConstraint*>(c.constr);
    return (c.scopeIndex == 0) ? b->getCost(myvalue, itsvalue) : b->getCost(itsvalue, myvalue);
}

// The n-ary table g on y (at yPosition) and x re-expressed on the new
// scope: y's value follows from x's through f.
static void mergeNary(Constraint* g, EnumeratedVariable* y, EnumeratedVariable* x, int xInScope, map<Value, Value>& f, vector<EnumeratedVariable*>& scope)
{
    WCSP* wcsp = y->wcsp;
    int yPosition = g->getIndex(y);
    int xPosition = g->getIndex(x);
    // A value of x without an entry maps to 0, the same rule as f in mergeTo(); the two must
    // agree.
    auto image = [&f](Value a) {
        map<Value, Value>::iterator it = f.find(a);
        return (it == f.end()) ? (Value)0 : it->second;
    };
    vector<int> scopeIndex;
    for (EnumeratedVariable* v : scope)
        scopeIndex.push_back(v->wcspIndex);
    Cost defaultCost = g->getDefCost();
    int index = wcsp->postNaryConstraintBegin(scopeIndex.data(), scope.size(), defaultCost);
    NaryConstraint* nary = static_cast<NaryConstraint*>(wcsp->getCtr(index));
    wstring t, u(scope.size(), (wchar_t)CHAR_FIRST);
    Cost c;
    g->first();
    while (g->next(t, c)) {
        // The new table has the same default cost, so such a tuple need not be stored.
        if (c == defaultCost)
            continue;
        Value yValue = t[yPosition] - CHAR_FIRST;
        // the tuple's values at their places in the new scope
        int k = 0;
        // If x is absent from g, y's slot stays and is overwritten with x's value below; if x is
        // present, y's slot is dropped and later values move up.
        for (int i = 0; i < g->arity(); i++)
            if (i != yPosition || xPosition < 0)
                u[k++] = t[i];
        if (xPosition >= 0) {
            // Tuples whose y value differs from the image of x's value can no longer occur and are
            // left out.
            if (image(t[xPosition] - CHAR_FIRST) == yValue)
                nary->setTuple(u, c, nullptr);
        } else {
            // One tuple is stored for each value of x that maps to y's value: if 3 and 4 both map
            // to 2, a tuple with y=2 is written twice.
            for (EnumeratedVariable::iterator a = x->begin(); a != x->end(); ++a)
                if (image(*a) == yValue) {
                    u[xInScope] = *a + CHAR_FIRST;
                    nary->setTuple(u, c, nullptr);
                }
        }
    }
    if (nary->universal())
        nary->deconnect(true);
    else
        nary->propagate();
}

// The stored tuples of an n-ary table.
static double storedTuples(Constraint* c)
{
    return (double)static_cast<NaryConstraint*>(c)->size();
}

bool EnumeratedVariable::canbeMerged(EnumeratedVariable* x)
{
    if (Corvane::nbDecisionVars > 0 && wcspIndex < Corvane::nbDecisionVars)
        return false;
    if (Corvane::allSolutions && wcspIndex < Corvane::nbvar && (Corvane::elimDegree >= 0 || Corvane::elimDegree_preprocessing >= 0))
        return false;
    double ratio = (double)x->getDomainSize() / getDomainSize();
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        if (!c->extension() || c->isSep())
            return false;
        // Merging replaces y's values by those of x, so stored tuples grow by about the domain
        // ratio. With 20 values against 4 the ratio is 5, and 300000 tuples would become 1500000,
        // too many. The arity test must precede storedTuples(), which casts to NaryConstraint.
        if (ratio > 1.1 && c->arity() > 3 && ratio * storedTuples(c) > 1000000.)
            return false;
    }
    return true;
}

// functionalX gives, for a value of x, the value this variable must take. Each cost function is
// rewritten over x instead of this variable, then xy itself is eliminated.
void EnumeratedVariable::mergeTo(BinaryConstraint* xy, map<Value, Value>& functionalX)
{
    if (xy->getIndex(this) < 0)
        notInScope(this, xy, "merged");
    EnumeratedVariable* x = static_cast<EnumeratedVariable*>(xy->getVar(xy->getIndex(this) == 0 ? 1 : 0));
    if (Corvane::verbose > 0) {
        cout << "Merge variable " << *this << " into variable " << *x << endl;
        for (map<Value, Value>::iterator it = functionalX.begin(); it != functionalX.end(); ++it)
            cout << it->first << "," << it->second << endl;
    }
    auto f = [&functionalX](Value a) {
        map<Value, Value>::iterator it = functionalX.find(a);
        return (it == functionalX.end()) ? (Value)0 : it->second;
    };

    forEachConstr([&](Constraint* g, int myPosition) {
        // xy stays connected because elimVar(xy) at the end detaches and records it.
        if (g != xy)
            g->deconnect(false);
        int arity = g->arity();
        int xPosition = g->getIndex(x);
        // the new scope: x takes this variable's place, or this variable
        // simply goes when x is already there; where each position of g
        // finds its value in it
        vector<EnumeratedVariable*> scope;
        // For g on (u, this, v), from is {0,1,2} and x takes slot 1. For g on (u, this, x), from
        // is {0,-1,1} and xInScope is again 1.
        vector<int> from(arity, -1);
        for (int i = 0; i < arity; i++) {
            if (i != myPosition || xPosition < 0) {
                from[i] = scope.size();
                scope.push_back(static_cast<EnumeratedVariable*>(i == myPosition ? x : g->getVar(i)));
            }
        }
        int xInScope = (xPosition < 0) ? from[myPosition] : from[xPosition];
        if (scope.empty()) {
            std::ostringstream text;
            text << "Error: empty scope from ";
            g->print(text);
            text << " when merging functional variable " << *this << " to variable " << *x;
            stop(text.str());
        }
        // A dense table grows with the product of the domain sizes, so larger scopes are rewritten
        // tuple by tuple instead.
        if (scope.size() > 3) {
            mergeNary(g, this, x, xInScope, functionalX, scope);
            return;
        }
        // The costs of xy reach x through elimVar() below; projecting them here as well would
        // count them twice.
        if (scope.size() == 1 && g == xy)
            return;
        // the costs of g over the present values of the new scope, this
        // variable taking the value that x's value determines
        size_t n = 1;
        for (EnumeratedVariable* v : scope)
            n *= v->getDomainInitSize();
        vector<Cost> costs(n, MIN_COST);
        bool positive = false;
        wstring tuple(arity, (wchar_t)CHAR_FIRST);
        vector<iterator> its;
        for (EnumeratedVariable* v : scope)
            its.push_back(v->begin());
        // Runs through the value combinations like an odometer, last variable fastest: domains
        // {0,1} and {0,2} give (0,0), (0,2), (1,0), (1,2). The loop ends when the first position
        // wraps too.
        for (int last = scope.size() - 1;;) {
            size_t entry = 0;
            for (size_t i = 0; i < scope.size(); i++)
                entry = entry * scope[i]->getDomainInitSize() + *its[i];
            for (int i = 0; i < arity; i++)
                if (from[i] >= 0)
                    tuple[i] = *its[from[i]] + CHAR_FIRST;
            // Must follow the copy loop: when x is not in g, that loop has put x's own value at
            // this position, and the image replaces it.
            tuple[myPosition] = f(*its[xInScope]) + CHAR_FIRST;
            Cost c = g->evalsubstr(tuple, g);
            if (c > MIN_COST) {
                costs[entry] = c;
                positive = true;
            }
            int i = last;
            for (; i >= 0; i--) {
                ++its[i];
                if (its[i] != scope[i]->end())
                    break;
                its[i] = scope[i]->begin();
            }
            if (i < 0)
                break;
        }
        if (!positive)
            return;
        // One variable left means g linked only this variable and x, or this variable alone, so
        // its costs become unary costs of x. The support is searched afterwards, since its cost
        // may have risen.
        if (scope.size() == 1) {
            for (iterator a = x->begin(); a != x->end(); ++a)
                if (costs[*a] > MIN_COST)
                    x->project(*a, cappedIncrement(x->getCost(*a), costs[*a], wcsp->getUb()), true);
            x->findSupport();
        } else if (scope.size() == 2)
            wcsp->postBinaryConstraint(scope[0]->wcspIndex, scope[1]->wcspIndex, costs);
        else
            wcsp->postTernaryConstraint(scope[0]->wcspIndex, scope[1]->wcspIndex, scope[2]->wcspIndex, costs);
    });
    // Only now is xy the one table left on this variable, the situation this form of elimVar() is
    // for.
    elimVar(xy);
    assign(getSupport());
}

// Sets the value directly, without telling the cost functions as assign() does. Support and
// maximum cost are set along with the bounds so that they agree with the single value.
void EnumeratedVariable::assignWhenEliminated(Value newValue)
{
    inf = newValue;
    sup = newValue;
    support = newValue;
    maxCostValue = newValue;
    maxCost = MIN_COST;
    orderingKeyChanged();
}
