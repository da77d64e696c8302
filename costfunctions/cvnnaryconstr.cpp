// N-ary table cost function: storage, iteration, assignment and projection
// onto pooled tables during search.
#include "costfunctions/cvnnaryconstr.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "search/cvnclusters.h"

using std::cerr;
using std::cout;
using std::endl;
using std::vector;
using std::wstring;

// A tuple character holds the value plus 48 in a wide character.
static const int64_t MAX_TUPLE_DOMAIN_SIZE = 2147483647 - 48;

// Keeps the costs of listed tuples in a map keyed by strings with one character per scope
// position; other tuples take the default cost. Each assignment unlinks its variable and lowers a
// counter; at three or fewer the table disconnects, enumerates the values still open and passes
// the costs on. Stored tuples are walked with first() and next(), the product of the current
// domains with firstlex() and nextlex(), and each walk has to begin with its starting call. The
// scratch strings, iterators and map position are members shared between calls, so two walks of
// the same kind cannot be nested.
NaryConstraint::NaryConstraint(WCSP* wcsp, EnumeratedVariable** scopeVars, int arity, Cost defCost)
    : AbstractNaryConstraint(wcsp, scopeVars, arity)
    , nonassigned(arity, &wcsp->getStore()->valueTrail)
    , lexTuple(arity, L'0')
    , subTuple(arity, L'0')
    , tupleIterators(arity)
    , orderedTuple(arity, L'0')
    , projectionTuple(arity, L'0')
{
    for (int i = 0; i < arity; i++) {
        conflictWeights.push_back(0);
        if ((int64_t)scopeVars[i]->getDomainInitSize() > MAX_TUPLE_DOMAIN_SIZE) {
            stop("Nary constraints overflow. Try undefine NARYCHAR in makefile.");
        }
    }
    Cost ub = wcsp->getUb();
    // A default above the upper bound is cut down to it: with ub 10, a default of 25 is kept as
    // 10.
    defaultCost = (defCost <= ub) ? defCost : ub;
}

void NaryConstraint::reconnect()
{
    // A table that is still connected returns at once, because putting the counter back to the
    // full arity would lose the assignments already counted off.
    if (!deconnected()) return;
    nonassigned = arity_;
    AbstractNaryConstraint::reconnect();
}

void NaryConstraint::incConflictWeight(Constraint* from)
{
    // Its own conflict raises the base weight, which counts for every position. A conflict of
    // another constraint is charged here only while this table is disconnected, and only to shared
    // variables. With base weight 4 and conflictWeights[2] at 3, position 2 weighs 7.
    if (from == this) {
        setConflictWeight(Constraint::getConflictWeight() + 1);
    } else if (deconnected()) {
        for (int i = 0; i < from->arity(); i++) {
            int p = getIndex(from->getVar(i));
            if (p >= 0) {
                conflictWeights[p]++;
                conflictWeightChanged(p, 1);
            }
        }
    }
}

void NaryConstraint::assign(int position)
{
    // A removed link means that this variable has already been counted off; without the test a
    // repeated call would lower the counter twice.
    if (links[position]->removed) return;
    scope[position]->deconnect(links[position], false);
    nonassigned = nonassigned - 1;
    if (size() < 5 && universal()) deconnect(false);
    // The table disconnects before it projects, because the projection can assign further
    // variables and lead back to assign(), which then finds the links removed and returns. The
    // receiving function carries the costs from here on, and keeping both linked would count them
    // twice.
    if (nonassigned <= 3) {
        deconnect(false);
        projectNary();
    }
}

// What assignments promise: each assigned scope variable has been counted
// off and unlinked, and a table still linked has more than three variables
// left (at three it hands its costs on).
bool NaryConstraint::verify()
{
    int linked = 0;
    for (int i = 0; i < arity_; i++) {
        if (links[i]->removed != scope[i]->assigned()) {
            cout << "n-ary table: variable " << scope[i]->getName() << (links[i]->removed ? " unlinked but unassigned" : " assigned but linked") << endl;
            return false;
        }
        linked += !links[i]->removed;
    }
    if (linked != nonassigned || nonassigned <= 3) {
        cout << "n-ary table: " << linked << " linked variables for " << nonassigned << " counted" << endl;
        return false;
    }
    return true;
}

void NaryConstraint::propagate()
{
    // The connection is tested again on each turn, since assign() may project and disconnect the
    // table before the end of the scope is reached.
    for (int i = 0; connected() && i < arity_; i++)
        if (scope[i]->assigned()) assign(i);
}

void NaryConstraint::projectNary()
{
    wcsp->lastConflictCostFunction = this;
    wstring& t = projectionTuple;
    // project(x) may have shortened the scope, and a key of the old length would match no stored
    // tuple.
    t.resize(arity_);
    EnumeratedVariable* u[3] = { nullptr, nullptr, nullptr };
    int pos[3] = { -1, -1, -1 };
    int k = 0;
    // Assigned positions stay fixed for the whole projection, while open ones get a filler that
    // the loops below overwrite. Three open variables are recorded at most, but k goes on counting
    // so that a fourth is noticed.
    for (int i = 0; i < arity_; i++) {
        EnumeratedVariable* v = scope[i];
        if (v->assigned()) {
            t[i] = v->getValue() + 48;
        } else {
            t[i] = L'0';
            if (k < 3) {
                u[k] = v;
                pos[k] = i;
            }
            k++;
        }
    }
    if (k > 3) cvnInternalError("n-ary cost function projected with more than three unassigned variables");
    if (k == 3) {
        // The ternary table may hold its variables in another order than u, hence the getIndex()
        // lookups when a cost is written. Zero costs are written as well, so that no earlier
        // content of a pooled table shows through for the current values.
        TernaryConstraint* r = wcsp->newTernaryConstr(u[0], u[1], u[2], this);
        wcsp->ternaryPoolUsed = wcsp->ternaryPoolUsed + 1;
        bool positive = false;
        for (EnumeratedVariable::iterator ia = u[0]->begin(); ia != u[0]->end(); ++ia) {
            t[pos[0]] = *ia + 48;
            for (EnumeratedVariable::iterator ib = u[1]->begin(); ib != u[1]->end(); ++ib) {
                t[pos[1]] = *ib + 48;
                for (EnumeratedVariable::iterator ic = u[2]->begin(); ic != u[2]->end(); ++ic) {
                    t[pos[2]] = *ic + 48;
                    Cost c = eval(t);
                    Value v[3];
                    v[r->getIndex(u[0])] = *ia;
                    v[r->getIndex(u[1])] = *ib;
                    v[r->getIndex(u[2])] = *ic;
                    r->setcost(v[0], v[1], v[2], c);
                    if (c > MIN_COST) positive = true;
                }
            }
        }
        // Without a positive cost the table is not linked, as it would only add work to
        // propagation.
        if (positive) projectNaryTernary(r);
    } else if (k == 2) {
        BinaryConstraint* b = wcsp->newBinaryConstr(u[0], u[1], this, nullptr);
        wcsp->binaryPoolUsed = wcsp->binaryPoolUsed + 1;
        bool positive = false;
        for (EnumeratedVariable::iterator ia = u[0]->begin(); ia != u[0]->end(); ++ia) {
            t[pos[0]] = *ia + 48;
            for (EnumeratedVariable::iterator ib = u[1]->begin(); ib != u[1]->end(); ++ib) {
                t[pos[1]] = *ib + 48;
                Cost c = eval(t);
                b->setCost(u[0], u[1], *ia, *ib, c);
                if (Corvane::verbose > 4) {
                    std::wcout << t;
                    cout << " " << c << endl;
                }
                if (c > MIN_COST) positive = true;
            }
        }
        if (positive) projectNaryBinary(b);
    } else if (k == 1) {
        projectNaryUnary(u[0], pos[0], u[0]->begin());
    } else {
        projectLB(eval(t));
    }
}

// Also serves a resumed walk: only position pos is rewritten, so projectionTuple must still hold
// the other values that projectNary() put there.
void NaryConstraint::projectNaryUnary(EnumeratedVariable* u, int pos, EnumeratedVariable::iterator ia)
{
    wstring& t = projectionTuple;
    for (; ia != u->end(); ++ia) {
        t[pos] = *ia + 48;
        Cost c = eval(t);
        if (c > MIN_COST) {
            // With a tree decomposition, the cost moved onto u is also recorded for the cluster,
            // unless it reaches the upper bound: with lb 3 and ub 10, costs of 7 or more are not
            // recorded.
            if (wcsp->getTreeDec() && wcsp->getLb() + c < wcsp->getUb()) wcsp->getTreeDec()->addDelta(getCluster(), u, *ia, c);
            bool wasAssigned = u->assigned();
            u->project(*ia, c, false);
            // The projection may leave u assigned. If the rest of the walk is then accepted as a
            // pending continuation, this call has to stop, or the remaining value would receive
            // its cost twice.
            if (!wasAssigned && u->assigned()
                && wcsp->resumeAfterAnnouncement({ u, nullptr, resumeProjectNaryUnary, this, *ia, false }))
                return;
        }
    }
    u->findSupport();
}

// The values of u after `from` are what the walk of an assigned u still
// visits: its own value, when it is the larger.
bool NaryConstraint::resumeProjectNaryUnary(const PendingAssignment& rest)
{
    NaryConstraint* c = static_cast<NaryConstraint*>(rest.by);
    EnumeratedVariable* u = static_cast<EnumeratedVariable*>(rest.var);
    // With values 2 and 5, if projecting on 2 leaves u assigned to 5, the walk restarts at begin()
    // and visits 5. If 5 was removed instead, 2 has already had its turn, so the walk is empty and
    // only findSupport() runs.
    c->projectNaryUnary(u, c->getIndex(u), (u->getInf() > rest.from) ? u->begin() : u->end());
    return true;
}

void NaryConstraint::projectNaryBinary(BinaryConstraint* b)
{
    EnumeratedVariable* x = (EnumeratedVariable*)b->getVar(0);
    EnumeratedVariable* y = (EnumeratedVariable*)b->getVar(1);
    if (Corvane::verbose > 0) cout << "project nary to binary (" << x->wcspIndex << "," << y->wcspIndex << ")" << endl;
    TreeDecomposition* td = wcsp->getTreeDec();
    BinaryConstraint* e = nullptr;
    // With a tree decomposition, a table of this cluster is looked up first, since only such a
    // table can take the costs by fusion.
    if (td) e = x->getConstr(y, getCluster());
    if (!e) e = x->getConstr(y);
    BinaryConstraint* target = b;
    if (!e) {
        if (td) b->setCluster(getCluster());
    } else if (!td || e->getCluster() == getCluster()) {
        if (Corvane::verbose > 1) cout << " exists -> fusion" << endl;
        EnumeratedVariable* ex = (EnumeratedVariable*)e->getVar(0);
        EnumeratedVariable* ey = (EnumeratedVariable*)e->getVar(1);
        for (EnumeratedVariable::iterator ia = ex->begin(); ia != ex->end(); ++ia)
            for (EnumeratedVariable::iterator iv = ey->begin(); iv != ey->end(); ++iv)
                e->addCost(ex, ey, *ia, *iv, b->getCost(ex, ey, *ia, *iv));
        target = e;
    } else {
        // The pair already has a table in another cluster. Fusion would charge these costs to that
        // cluster, so b stays separate and is marked as a duplicate.
        b->setDuplicate();
        b->setCluster(getCluster());
    }
    if (x->unassigned() && y->unassigned()) target->reconnect();
    target->propagate();
    if (Corvane::verbose > 1) {
        cout << " and the result: ";
        target->print(cout);
        cout << endl;
    }
}

void NaryConstraint::projectNaryTernary(TernaryConstraint* r)
{
    TreeDecomposition* td = wcsp->getTreeDec();
    if (td) r->setCluster(getCluster());
    EnumeratedVariable* x = r->getX();
    EnumeratedVariable* y = r->getY();
    EnumeratedVariable* z = r->getZ();
    TernaryConstraint* e = x->getConstr(y, z);
    // The first table found may belong to another cluster even though this cluster has one too;
    // the second lookup then allows the costs to be added there instead of linking a duplicate.
    if (td && e && e->getCluster() != getCluster()) {
        TernaryConstraint* inCluster = x->getConstr(y, z, getCluster());
        if (inCluster) e = inCluster;
    }
    if (Corvane::verbose > 0) {
        cout << "project nary to ternary (" << x->wcspIndex << "," << y->wcspIndex << "," << z->wcspIndex << ") ";
        if (td) cout << "   cluster nary: " << getCluster();
        cout << endl;
        if (e) cout << "ctr exists" << endl;
    }
    if (!e) {
        r->fillElimConstrBinaries();
        r->reconnect();
        r->propagate();
    } else if (!td || e->getCluster() == getCluster()) {
        e->addCosts(r);
        e->propagate();
    } else {
        r->fillElimConstrBinaries();
        r->reconnect();
        r->setDuplicate();
        r->propagate();
    }
}

void NaryConstraint::firstlex()
{
    for (int i = 0; i < arity_; i++) tupleIterators[i] = scope[i]->begin();
}

bool NaryConstraint::nextlex(wstring& tuple, Cost& cost)
{
    if (arity_ == 0 || tupleIterators[0] == scope[0]->end()) return false;
    for (int i = 0; i < arity_; i++) lexTuple[i] = *tupleIterators[i] + 48;
    tuple = lexTuple;
    cost = eval(tuple);
    // Advances like a counter whose last digit runs fastest. Two variables with values 0 and 1
    // give 00, 01, 10, 11. After 11 the last iterator wraps and the first stays at its end: 11 is
    // still returned, and the next call answers false.
    for (int i = arity_ - 1; i >= 0; i--) {
        ++tupleIterators[i];
        if (tupleIterators[i] != scope[i]->end() || i == 0) return true;
        tupleIterators[i] = scope[i]->begin();
    }
    return true;
}

void NaryConstraint::setTuple(int* values, Cost cost, EnumeratedVariable** order)
{
    wstring t(arity_, L'0');
    for (int i = 0; i < arity_; i++) t[i] = values[i] + 48;
    setTuple(t, cost, order);
}

void NaryConstraint::addtoTuple(int* values, Cost cost, EnumeratedVariable** order)
{
    wstring t(arity_, L'0');
    for (int i = 0; i < arity_; i++) t[i] = values[i] + 48;
    addtoTuple(t, cost, order);
}

// The tuple follows the order of ctr and is rearranged into this scope. With scope (A, B) and a
// tuple (5, 1, 8) over (B, C, A), subTuple becomes (8, 5). When ctr lacks a variable of this
// scope, MIN_COST keeps the result neutral in a sum.
Cost NaryConstraint::evalsubstr(wstring& tuple, Constraint* ctr)
{
    int found = 0;
    for (int i = 0; i < arity_; i++) {
        int p = ctr->getIndex(scope[i]);
        if (p >= 0) {
            subTuple[i] = tuple[p];
            found++;
        }
    }
    return (found == arity_) ? eval(subTuple) : MIN_COST;
}

// ---------------------------------------------------------------------------
// NaryConstraintMap

NaryConstraintMap::NaryConstraintMap(WCSP* wcsp, EnumeratedVariable** scopeVars, int arity, Cost defCost)
    : NaryConstraint(wcsp, scopeVars, arity, defCost)
    , tuples(new TupleMap)
    , filters(nullptr)
{
    tuplePosition = tuples->end();
}

NaryConstraintMap::~NaryConstraintMap()
{
    delete tuples;
    delete filters;
    // project(x) took these links out of the links array, so they are released here.
    for (DLink<ConstraintLink>* l : droppedLinks) delete l;
}

// Returns the shared orderedTuple, which the next reordering or insertSum() overwrites. The order
// must be a permutation of the scope, since getIndex() is used unchecked as a position. With scope
// (A, B), order (B, A) and tuple (1, 2), the result is (2, 1).
wstring& NaryConstraintMap::reorder(const wstring& tuple, EnumeratedVariable** order)
{
    orderedTuple.resize(arity_);
    for (int i = 0; i < arity_; i++) orderedTuple[getIndex(order[i])] = tuple[i];
    return orderedTuple;
}

Cost NaryConstraintMap::eval(wstring& tuple, EnumeratedVariable** order)
{
    if (!order) return eval(tuple);
    return eval(reorder(tuple, order));
}

void NaryConstraintMap::setTuple(wstring& tuple, Cost cost, EnumeratedVariable** order)
{
    (*tuples)[order ? reorder(tuple, order) : tuple] = cost;
}

void NaryConstraintMap::addtoTuple(wstring& tuple, Cost cost, EnumeratedVariable** order)
{
    (*tuples)[order ? reorder(tuple, order) : tuple] += cost;
}

// The outputs are written for skipped tuples too, so they mean something only when the result is
// true. Tuples with a removed value stay in the map because backtracking can restore that value.
bool NaryConstraintMap::next(wstring& tuple, Cost& cost)
{
    while (tuplePosition != tuples->end()) {
        const wstring& t = tuplePosition->first;
        bool compatible = true;
        for (int i = 0; compatible && i < arity_; i++)
            if (!scope[i]->canbe(t[i] - 48)) compatible = false;
        tuple = t;
        cost = tuplePosition->second;
        ++tuplePosition;
        if (compatible) return true;
    }
    return false;
}

void NaryConstraintMap::first(EnumeratedVariable* x, EnumeratedVariable* y)
{
    int k = 0;
    tupleIterators[k++] = x->begin();
    for (int i = 0; i < arity_; i++)
        if (scope[i] != x && scope[i] != y) tupleIterators[k++] = scope[i]->begin();
    tupleIterators[k] = y->begin();
}

void NaryConstraintMap::setInfiniteCost(Cost ub)
{
    // Forbidden costs are lifted well above the bound: ub 10 gives 100 and ub 50 gives 150. Where
    // tripling could exceed MAX_COST, ub itself is used.
    Cost forbidden = (ub >= MAX_COST / 3) ? ub : std::max((Cost)100, 3 * ub);
    for (TupleMap::iterator it = tuples->begin(); it != tuples->end(); ++it)
        if (it->second >= ub) it->second = forbidden;
    if (defaultCost >= ub) defaultCost = forbidden;
}

double NaryConstraintMap::computeTightness()
{
    const Cost ub = wcsp->getUb();
    vector<Cost> capped;
    capped.reserve(tuples->size());
    double sum = 0;
    for (TupleMap::iterator it = tuples->begin(); it != tuples->end(); ++it) {
        Cost c = std::min(it->second, ub);
        capped.push_back(c);
        sum += (double)c;
    }
    int64_t n = (int64_t)capped.size();
    int64_t P = getDomainSizeProduct();
    if (P == INT64_MAX) {
        setTightness((double)std::min(defaultCost, ub));
    } else if (Corvane::weightedTightness == 2 && n > 0) {
        setTightness((double)stochastic_selection<Cost>(capped.data(), 0, (int)n - 1, std::max((int64_t)1, n / 2)));
    } else if (P > n) {
        // Averages over the current tuples, with the unstored ones at the default. For P 10, n 4,
        // default 1 and sum 14 this gives (6 + 14) / 10 = 2.
        setTightness(((double)defaultCost * (double)(P - n) + sum) / (double)P);
    } else {
        // Stored tuples with removed values can bring n up to P or beyond; the mean then covers
        // the stored costs alone, and an empty table gives zero.
        setTightness((n > 0) ? sum / (double)n : 0.0);
    }
    return storedTightness();
}

void NaryConstraintMap::print(std::ostream& os)
{
    os << endl << this << " f(";
    for (int i = 0; i < arity_; i++) {
        if (i) os << ",";
        os << scope[i]->wcspIndex;
    }
    os << ")    ";
    if (Corvane::weightedDegree) {
        os << "/" << getConflictWeight();
        for (int i = 0; i < arity_; i++) os << "," << conflictWeights[i];
    }
    int64_t product = 1;
    int unassignedNow = 0;
    for (int i = 0; i < arity_; i++) {
        product *= scope[i]->getDomainInitSize();
        if (scope[i]->unassigned()) unassignedNow++;
    }
    os << " |f| = " << tuples->size() << " / " << product;
    os << "   default_cost: " << defaultCost;
    os << "   arity: " << arity_;
    os << "   unassigned: " << (int)nonassigned << "/" << unassignedNow << "         " << endl;
    if (Corvane::verbose > 3) {
        os << "tuples: {";
        bool firstTuple = true;
        for (TupleMap::iterator it = tuples->begin(); it != tuples->end(); ++it) {
            if (!firstTuple) os << " ";
            firstTuple = false;
            os << "<";
            for (size_t i = 0; i < it->first.size(); i++) {
                if (i) os << " ";
                os << (int)(it->first[i] - 48);
            }
            os << "," << it->second << ">";
        }
        os << "} " << endl;
    }
}

// Position of a present value among the present values of its variable.
static int currentIndexOf(EnumeratedVariable* v, Value a)
{
    int i = 0;
    for (EnumeratedVariable::iterator it = v->begin(); it != v->end(); ++it, ++i)
        if (*it == a) return i;
    stop("Bad (removed) value given as argument of toCurrentIndex function!");
}

void NaryConstraintMap::dump(std::ostream& os, bool initial)
{
    if (initial) {
        os << arity_;
        for (int i = 0; i < arity_; i++) os << " " << scope[i]->wcspIndex;
        os << " " << defaultCost << " " << tuples->size() << endl;
        for (TupleMap::iterator it = tuples->begin(); it != tuples->end(); ++it) {
            for (size_t i = 0; i < it->first.size(); i++) os << (int)(it->first[i] - 48) << " ";
            os << it->second << endl;
        }
        return;
    }
    const Cost ub = wcsp->getUb();
    int64_t delivered = 0;
    wstring t;
    Cost c;
    // The header line needs the number of compatible tuples, hence a counting pass before the
    // writing pass. Both move the shared tuplePosition and so end a walk in progress.
    first();
    while (next(t, c)) delivered++;
    os << (int)nonassigned;
    for (int i = 0; i < arity_; i++)
        if (scope[i]->unassigned()) os << " " << scope[i]->getCurrentVarId();
    os << " " << defaultCost << " " << delivered << endl;
    first();
    while (next(t, c)) {
        // Assigned variables are left out and values become indices among those still present: 5
        // among 2, 5 and 9 is written as 1.
        for (int i = 0; i < arity_; i++)
            if (scope[i]->unassigned()) os << currentIndexOf(scope[i], t[i] - 48) << " ";
        os << std::min(c, ub) << endl;
    }
}
