// Ternary table cost function: construction, binary links, costs, tuples,
// soft arc consistency, assignment and separability.
#include "costfunctions/cvnternaryconstr.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>

#include "costfunctions/cvnvacutils.h"

using std::cerr;
using std::cout;
using std::endl;
using std::vector;

void cvnInternalError(const char* what)
{
    stop(stopText("Internal error: ", what));
}

// ---------------------------------------------------------------------------
// Construction and binary links

TernaryConstraint::TernaryConstraint(WCSP* wcsp, EnumeratedVariable* xx, EnumeratedVariable* yy, EnumeratedVariable* zz,
    BinaryConstraint* xyin, BinaryConstraint* xzin, BinaryConstraint* yzin,
    vector<Cost>& table, StoreStack<Cost, Cost>* trail, unsigned int reserved)
    : AbstractTernaryConstraint<EnumeratedVariable, EnumeratedVariable, EnumeratedVariable>(wcsp, xx, yy, zz)
    , sizeX(xx->getDomainInitSize())
    , sizeY(yy->getDomainInitSize())
    , sizeZ(zz->getDomainInitSize())
    , functionalX(true)
    , functionalY(true)
    , functionalZ(true)
    , reservedXY(reserved & 1)
    , reservedXZ(reserved & 2)
    , reservedYZ(reserved & 4)
    , block(trail)
    , xy(nullptr)
    , xz(nullptr)
    , yz(nullptr)
{
    // Links are set through setWeightSource rather than by plain assignment, because the conflict
    // weight of this table also reads the weights of its binaries. A link can be null: a reserved
    // binary is built only when companionOn is asked for it, so code that follows a link has to
    // allow for that.
    setWeightSource(xy, xyin);
    setWeightSource(xz, xzin);
    setWeightSource(yz, yzin);
    // A support is a pair of values of the two other variables, kept in scope order. Supports
    // start at the lower bounds; when all three bounds are 0 the fill would only write the pair
    // (0, 0), so it is skipped.
    if (x->getInf() != 0 || y->getInf() != 0 || z->getInf() != 0) {
        std::fill(supportX(), supportX() + sizeX, ValuePair(y->getInf(), z->getInf()));
        std::fill(supportY(), supportY() + sizeY, ValuePair(x->getInf(), z->getInf()));
        std::fill(supportZ(), supportZ() + sizeZ, ValuePair(x->getInf(), y->getInf()));
    }

    // A variable whose finite costs single out one value per pair of the
    // two others is recorded as a function of them.
    size_t functionEntries = (size_t)sizeY * sizeZ + (size_t)sizeX * sizeZ + (size_t)sizeX * sizeY;
    // One array holds the three function tables, with an entry per (y, z), (x, z) and (x, y) pair.
    // For sizes 3, 4 and 5 that is 20 + 15 + 12 = 47 entries. An entry still at NO_FUNCTION_VALUE
    // after the scan means that no finite triple was met for its pair.
    functions.reset(new Value[functionEntries]);
    std::fill(functions.get(), functions.get() + functionEntries, NO_FUNCTION_VALUE);
    Value* functionX = this->functionX();
    Value* functionY = this->functionY();
    Value* functionZ = this->functionZ();
    const Cost ub = wcsp->getUb();
    for (unsigned int a = 0; a < sizeX; a++) {
        for (unsigned int b = 0; b < sizeY; b++) {
            for (unsigned int c = 0; c < sizeZ; c++) {
                Cost t = table[((size_t)a * sizeY + b) * sizeZ + c];
                // Forbidden triples and removed values do not count, so x stays functional while
                // each (b, c) has at most one live value below ub. With ub 10 and costs 10, 4, 10
                // for a = 0, 1, 2, functionX holds 1 at that pair; a cost of 3 at a = 2 would
                // clear functionalX.
                if (t >= ub || !x->canbe(a) || !y->canbe(b) || !z->canbe(c)) continue;
                // A flag can only drop during the scan. When it does, its function table is left
                // partly filled, so the flag has to be tested before that table is read.
                if (functionalX) {
                    Value& f = functionX[b * sizeZ + c];
                    if (f == NO_FUNCTION_VALUE) f = a;
                    else functionalX = false;
                }
                if (functionalY) {
                    Value& f = functionY[a * sizeZ + c];
                    if (f == NO_FUNCTION_VALUE) f = b;
                    else functionalY = false;
                }
                if (functionalZ) {
                    Value& f = functionZ[a * sizeY + b];
                    if (f == NO_FUNCTION_VALUE) f = c;
                    else functionalZ = false;
                }
            }
        }
    }

    // A table functional in x stores one cost per (y, z) pair, because any other value of x is
    // forbidden there: 20 cells instead of 60 for sizes 3, 4 and 5. Being functional in y or z
    // alone does not shrink the storage, it only shortens the pair searches.
    if (functionalX) {
        layout((size_t)sizeY * sizeZ);
        for (unsigned int b = 0; b < sizeY; b++) {
            for (unsigned int c = 0; c < sizeZ; c++) {
                Value a = functionX[b * sizeZ + c];
                if (a != NO_FUNCTION_VALUE) costsYZ()[b * sizeZ + c] = table[((size_t)a * sizeY + b) * sizeZ + c];
            }
        }
    } else {
        size_t n = (size_t)sizeX * sizeY * sizeZ;
        layout(n);
        // The stored table uses the same index as the input, (a * sizeY + b) * sizeZ + c, so a
        // flat copy is enough. With sizeY 4 and sizeZ 5, the triple (1, 2, 3) is at (4 + 2) * 5 +
        // 3 = 33 in both.
        for (size_t i = 0; i < n; i++) costs()[i] = table[i];
    }
    if (!functionalX && !functionalY && !functionalZ) {
        // Most tables, clauses among them, are functional in no variable.
        functions.reset();
    }
}

// One block holds a cell per initial domain value of each variable, followed by room for tableSize
// costs: sizes 3, 4 and 5 with a full table need 3 + 4 + 5 + 60 = 72 cells. The block is never
// shrunk, so a pool member reused for a smaller scope keeps its larger allocation.
void TernaryConstraint::layout(size_t tableSize)
{
    size_t need = (size_t)sizeX + sizeY + sizeZ + tableSize;
    if (block.size() < need)
        block.resize(need);
}

// No filtering is done here. The three variables enter the AC, DAC and first EAC queues, and the
// supports are sought when those queues are processed.
void TernaryConstraint::queueScope()
{
    x->queueAC();
    y->queueAC();
    z->queueAC();
    x->queueDAC();
    y->queueDAC();
    z->queueDAC();
    x->queueEAC1();
    y->queueEAC1();
    z->queueEAC1();
}


// Builds an empty pool member with no scope, to be filled later by fillElimConstr. Its index
// counts down from -1000000001 with the size of the pool, so a pool of 2 gives -1000000003, apart
// from the nonnegative indices. The functional flags are false, which makes a pool member always
// use the full table.
TernaryConstraint::TernaryConstraint(WCSP* wcsp, StoreStack<Cost, Cost>* trail)
    : AbstractTernaryConstraint<EnumeratedVariable, EnumeratedVariable, EnumeratedVariable>(
          wcsp, -1000000001 - (int)wcsp->ternaryPool.size())
    , sizeX(0)
    , sizeY(0)
    , sizeZ(0)
    , functionalX(false)
    , functionalY(false)
    , functionalZ(false)
    , reservedXY(false)
    , reservedXZ(false)
    , reservedYZ(false)
    , block(trail)
    , xy(nullptr)
    , xz(nullptr)
    , yz(nullptr)
{
    layout(0);
}

// Gives a pool member a new scope. The sizes are set before layout and the supports, since both
// are dimensioned from them. Costs are not cleared here, and the three binaries are attached
// separately by fillElimConstrBinaries.
void TernaryConstraint::fillElimConstr(EnumeratedVariable* xin, EnumeratedVariable* yin, EnumeratedVariable* zin, Constraint* from)
{
    x = xin;
    y = yin;
    z = zin;
    sizeX = x->getDomainInitSize();
    sizeY = y->getDomainInitSize();
    sizeZ = z->getDomainInitSize();
    // Grow only: the user writes every entry of the new scope before use.
    layout((size_t)sizeX * sizeY * sizeZ);
    if (supports.made())
        supports.grow({ sizeX, sizeY, sizeZ }, ValuePair(0, 0));
    // The links are marked as removed because no variable of the new scope lists this cost
    // function yet; reconnect is what pushes them into the lists. The scope indices are written
    // again since the member may have served another scope.
    linkX.removed = true;
    linkY.removed = true;
    linkZ.removed = true;
    linkX.content.constr = this;
    linkX.content.scopeIndex = 0;
    linkY.content.constr = this;
    linkY.content.scopeIndex = 1;
    linkZ.content.constr = this;
    linkZ.content.scopeIndex = 2;
    // The DAC position depends on the scope, so it is recomputed only after x, y and z have been
    // replaced.
    setDACScopeIndex();
    setConflictWeight(1);
    // The cast drops the fraction: a tightness of 2.7 gives a weight of 1 + 2 = 3.
    if (Corvane::weightedTightness) setConflictWeight(1 + (int64_t)getTightness());
    setFromElim1(from);
    setFromElim2(nullptr);
    clearDuplicate();
}

// The binary on (u, v) that this ternary works with: the shared one when it
// lies in this cost function's cluster, else a fresh pool member.
BinaryConstraint* TernaryConstraint::linkBinary(EnumeratedVariable* u, EnumeratedVariable* v)
{
    TreeDecomposition* td = wcsp->getTreeDec();
    BinaryConstraint* b = u->getConstr(v);
    BinaryConstraint* res = nullptr;
    // Without a tree decomposition the shared binary is taken as it is. With one, its cluster must
    // be the same as that of this table; otherwise a second lookup asks for a binary on the same
    // pair inside the cluster, and only when that fails is a pool member used.
    if (b && (!td || b->getCluster() == getCluster())) {
        res = b;
    } else if (b && (res = u->getConstr(v, getCluster()))) {
    } else {
        // The pool member takes the cluster of this table. It is marked as a duplicate only when
        // another binary on the same pair already exists in some other cluster.
        res = wcsp->newBinaryConstr(u, v, this, nullptr);
        res->setCluster(getCluster());
        if (b) res->setDuplicate();
        wcsp->binaryPoolUsed = wcsp->binaryPoolUsed + 1;
    }
    // The duplicate mark passes from the binary to the ternary, also when the binary was found
    // rather than made.
    if (res->isDuplicate()) markDuplicate();
    return res;
}

void TernaryConstraint::markDuplicate()
{
    setDuplicate();
}

// Must run after fillElimConstr, which sets the scope, and after the cluster of this table is
// known, because linkBinary compares clusters to decide whether a binary can be shared.
void TernaryConstraint::fillElimConstrBinaries()
{
    setWeightSource(xy, linkBinary(x, y));
    setWeightSource(xz, linkBinary(x, z));
    setWeightSource(yz, linkBinary(y, z));
    if (Corvane::verbose >= 2)
        cout << " fillElimConstrBinaries (" << x->wcspIndex << "," << y->wcspIndex << "," << z->wcspIndex << ")  ";
}

void TernaryConstraint::setDuplicateLink(BinaryConstraint*& link, EnumeratedVariable* u, EnumeratedVariable* v)
{
    // Nothing to do when the link already lies in the right cluster. Otherwise the link is moved
    // to a binary of this cluster, an existing one first and a new duplicate from the pool as a
    // last resort. The link is followed without a null test, so it must have been built
    // beforehand.
    if (link->getCluster() == getCluster()) return;
    BinaryConstraint* b = u->getConstr(v, getCluster());
    if (b) {
        setWeightSource(link, b);
        if (b->isDuplicate()) markDuplicate();
        return;
    }
    wcsp->initElimConstr();
    b = wcsp->newBinaryConstr(u, v, nullptr, nullptr);
    b->setCluster(getCluster());
    b->setDuplicate();
    wcsp->binaryPoolUsed = wcsp->binaryPoolUsed + 1;
    setWeightSource(link, b);
    markDuplicate();
}

void TernaryConstraint::setDuplicates()
{
    setDuplicateLink(xy, x, y);
    setDuplicateLink(xz, x, z);
    setDuplicateLink(yz, y, z);
}

// Returns the binary on the first pair of positions, in the order xy, xz, yz, whose two variables
// are also in the scope of other. Going through companionOn means a waiting binary may be created
// by this search. The result is null when the scopes share fewer than two variables.
BinaryConstraint* TernaryConstraint::commonBinary(TernaryConstraint* other)
{
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (other->getIndex(getVarAt(i)) >= 0 && other->getIndex(getVarAt(j)) >= 0)
                if (BinaryConstraint* b = companionOn(i, j)) return b;
    return nullptr;
}

// The reserved indices of the waiting binaries come just before this
// cost function's own, xy first.
BinaryConstraint* TernaryConstraint::makeReserved(int pair)
{
    // Pairs are numbered 0 for xy, 1 for xz and 2 for yz. If this table has index 10 and xy and yz
    // are reserved, count is 2: xy has no reserved pair before it and gets 10 - 2 + 0 = 8, while
    // yz has one and gets 10 - 2 + 1 = 9.
    int before = 0, count = 0;
    for (int k = 0; k < 3; k++)
        if (reservedOn(k)) {
            count++;
            if (k < pair) before++;
        }
    static const int positions[3][2] = { { 0, 1 }, { 0, 2 }, { 1, 2 } };
    const int i = positions[pair][0], j = positions[pair][1];
    BinaryConstraint* b = wcsp->makeReservedBinary(wcspIndex - count + before, getVarAt(i), getVarAt(j));
    // Its weight is 1 and it is disconnected: this table's weight does not
    // move, so the link is set without a tally.
    slotOn(i, j) = b;
    b->weightReaders.push_back(this);
    return b;
}

void TernaryConstraint::makeWaitingBinaries()
{
    // The results are dropped: companionOn is called for its effect of building the binaries that
    // are still missing.
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            companionOn(i, j);
}

void TernaryConstraint::deconnect(bool reuse)
{
    // Calling this on a table that is already out of the lists does nothing, so callers need not
    // test first. The three links are taken out together, and reconnect puts them back together.
    if (!connected()) return;
    if (Corvane::verbose >= 3) cout << "deconnect " << this << endl;
    x->deconnect(&linkX, reuse);
    y->deconnect(&linkY, reuse);
    z->deconnect(&linkZ, reuse);
}

void TernaryConstraint::reconnect()
{
    if (!deconnected()) return;
    if (Corvane::verbose >= 3) cout << "reconnect " << this << endl;
    x->getConstrs()->push_back(&linkX, true);
    y->getConstrs()->push_back(&linkY, true);
    z->getConstrs()->push_back(&linkZ, true);
}

std::set<Constraint*> TernaryConstraint::subConstraint()
{
    std::set<Constraint*> res;
    EnumeratedVariable* vars[3] = { x, y, z };
    std::sort(vars, vars + 3, [](EnumeratedVariable* a, EnumeratedVariable* b) { return a->wcspIndex < b->wcspIndex; });
    for (EnumeratedVariable* v : vars) {
        for (BTList<ConstraintLink>::iterator it = v->getConstrs()->begin(); it != v->getConstrs()->end(); ++it) {
            Constraint* c = (*it).constr;
            // A binary with both variables in this scope is met once from each of them; the set
            // keeps it a single time.
            if (c->arity() == 2 && getIndex(c->getVar(0)) >= 0 && getIndex(c->getVar(1)) >= 0) res.insert(c);
        }
    }
    return res;
}

// A disconnected binary no longer counts for itself, so its weight is credited to the ternary,
// less the 1 that it starts with. With an own weight of 4 and a disconnected xy of weight 3, the
// result is 4 + 3 - 1 = 6.
int64_t TernaryConstraint::getConflictWeight() const
{
    int64_t res = Constraint::getConflictWeight();
    const BinaryConstraint* links[3] = { xy, xz, yz };
    for (const BinaryConstraint* b : links)
        if (b && const_cast<BinaryConstraint*>(b)->deconnected()) res += b->getConflictWeight() - 1;
    return res;
}

// Same sum seen from one variable: only the two binaries that contain it contribute. The position
// is translated through getIndex, as the variable may sit at another position in the binary. An
// invalid position gives the weight of the table alone.
int64_t TernaryConstraint::getConflictWeight(int varIndex) const
{
    int64_t res = Constraint::getConflictWeight();
    EnumeratedVariable* v = getVarAt(varIndex);
    const BinaryConstraint* first;
    const BinaryConstraint* second;
    switch (varIndex) {
    case 0: first = xy; second = xz; break;
    case 1: first = xy; second = yz; break;
    case 2: first = xz; second = yz; break;
    default: return res;
    }
    for (const BinaryConstraint* b : { first, second }) {
        BinaryConstraint* bb = const_cast<BinaryConstraint*>(b);
        if (bb && bb->deconnected()) res += bb->getConflictWeight(bb->getIndex(v)) - 1;
    }
    return res;
}

// ---------------------------------------------------------------------------
// Costs

void TernaryConstraint::addCost(Value a, Value b, Value c, Cost cost)
{
    // With one stored cost per (y, z), only the value of x recorded for that pair has a cell.
    // Adding to any other value of x is ignored, since such a triple is forbidden already.
    if (functionalX) {
        unsigned int i = b * sizeZ + c;
        if (functionX()[i] == a) costsYZ()[i] += cost;
        return;
    }
    // Triples outside a recorded function were forbidden or dead at
    // construction and keep their cost.
    if (cost < MIN_COST && outsideFunction(a, b, c)) return;
    costs()[(a * sizeY + b) * sizeZ + c] += cost;
}

// The pair searches never look at a triple outside a function, so a cost
// projected from its row must not come out of it: taken from every triple
// through the delta, it is given back to those, which stay forbidden.
void TernaryConstraint::keepOutsideFunctions(EnumeratedVariable* v, Value a, Cost cost)
{
    // Each role position is picked so that u comes before w in the scope: pos 1 gives pu 0 and pw
    // 2. The cells are addressed with the full table index, so this is meant for tables that are
    // not functional in x.
    const int pos = getIndex(v);
    const int pu = (pos == 0) ? 1 : 0, pw = (pos == 2) ? 1 : 2;
    EnumeratedVariable* u = getVarAt(pu);
    EnumeratedVariable* w = getVarAt(pw);
    Value t[3];
    t[pos] = a;
    for (EnumeratedVariable::iterator itU = u->begin(); itU != u->end(); ++itU) {
        t[pu] = *itU;
        for (EnumeratedVariable::iterator itW = w->begin(); itW != w->end(); ++itW) {
            t[pw] = *itW;
            if (outsideFunction(t[0], t[1], t[2])) costs()[(t[0] * sizeY + t[1]) * sizeZ + t[2]] += cost;
        }
    }
}

void TernaryConstraint::setcost(Value a, Value b, Value c, Cost cost)
{
    if (!functionalX) {
        costs()[(a * sizeY + b) * sizeZ + c] = cost;
        return;
    }
    unsigned int i = b * sizeZ + c;
    // Writing a cost of ub or more to a triple outside the function is accepted silently, since
    // the triple is already forbidden. A finite cost has no cell to go to and stops the program.
    if (functionX()[i] == a) {
        costsYZ()[i] = cost;
    } else if (cost < wcsp->getUb()) {
        stop("cannot reset a forbidden tuple in ternary functional cost functions!");
    }
}

void TernaryConstraint::addCosts(TernaryConstraint* other)
{
    for (EnumeratedVariable::iterator itb = y->begin(); itb != y->end(); ++itb) {
        for (EnumeratedVariable::iterator itc = z->begin(); itc != z->end(); ++itc) {
            for (EnumeratedVariable::iterator ita = x->begin(); ita != x->end(); ++ita) {
                Value a = *ita, b = *itb, c = *itc;
                // The increment is computed from the current cost of the triple, so that the sum
                // is bounded by MAX_COST instead of overflowing. The other table is read through
                // the variables of this one, so its scope may list them in a different order.
                Cost g = cappedIncrement(getCost(a, b, c), other->getCost(x, y, z, a, b, c), MAX_COST);
                if (functionalX) {
                    unsigned int i = b * sizeZ + c;
                    if (functionX()[i] == a) costsYZ()[i] += g;
                } else {
                    costs()[(a * sizeY + b) * sizeZ + c] += g;
                }
            }
        }
    }
}

void TernaryConstraint::reportDeltaToTreeDecomposition(EnumeratedVariable* v, Value a, Cost c)
{
    wcsp->getTreeDec()->addDelta(getCluster(), v, a, c);
}

// The flags are a snapshot taken so that the inner loops need not query each binary again. Any
// method that reads costs with cached binaries has to call this first, and must raise a flag
// itself if it reconnects a binary afterwards. A null link counts as disconnected.
void TernaryConstraint::refreshBinaryConnections()
{
    connectedXY = xy && xy->connected();
    connectedXZ = xz && xz->connected();
    connectedYZ = yz && yz->connected();
}

// ---------------------------------------------------------------------------
// Tuples

void TernaryConstraint::setTuple(std::wstring& tuple, Cost cost, EnumeratedVariable** scopeVars)
{
    Value v[3];
    // A value is coded as the character 48 + value, so value 0 is the character '0' and value 12
    // is character code 60. The variables of scopeVars may come in any order; getIndex sends each
    // value to its place in this scope.
    for (int i = 0; i < 3; i++) v[getIndex(scopeVars[i])] = tuple[i] - 48;
    setcost(v[0], v[1], v[2], cost);
}

void TernaryConstraint::addtoTuple(std::wstring& tuple, Cost cost, EnumeratedVariable** scopeVars)
{
    Value v[3];
    for (int i = 0; i < 3; i++) v[getIndex(scopeVars[i])] = tuple[i] - 48;
    addCost(v[0], v[1], v[2], cost);
}

void TernaryConstraint::setTuple(int* values, Cost cost, EnumeratedVariable** scopeVars)
{
    Value v[3];
    for (int i = 0; i < 3; i++) v[getIndex(scopeVars[i])] = values[i];
    setcost(v[0], v[1], v[2], cost);
}

void TernaryConstraint::addtoTuple(int* values, Cost cost, EnumeratedVariable** scopeVars)
{
    Value v[3];
    for (int i = 0; i < 3; i++) v[getIndex(scopeVars[i])] = values[i];
    addCost(v[0], v[1], v[2], cost);
}

Cost TernaryConstraint::evalsubstr(std::wstring& tuple, Constraint* ctr)
{
    Value v[3];
    for (int i = 0; i < 3; i++) {
        int p = ctr->getIndex(getVarAt(i));
        // When a variable of this scope is absent from the scope of ctr, the tuple does not
        // determine a triple and the cost counts as MIN_COST.
        if (p < 0) return MIN_COST;
        v[i] = tuple[p] - 48;
    }
    return getCost(v[0], v[1], v[2]);
}

void TernaryConstraint::first()
{
    // The enumeration state is allocated on first use, so tables that are never enumerated do not
    // pay for it. There is one state per table: starting a new enumeration discards the position
    // of the previous one.
    if (!enumeration) enumeration.reset(new Enumeration);
    Enumeration& e = *enumeration;
    e.var0 = x;
    e.var1 = y;
    e.var2 = z;
    e.iter0 = x->begin();
    e.iter1 = y->begin();
    e.iter2 = z->begin();
}

void TernaryConstraint::first(EnumeratedVariable* vx, EnumeratedVariable* vy)
{
    if (!enumeration) enumeration.reset(new Enumeration);
    Enumeration& e = *enumeration;
    e.var2 = vx;
    e.var1 = vy;
    // The scope positions add up to 3, so the remaining variable is at 3 minus the two known ones:
    // positions 0 and 2 leave 1. That variable becomes the outer loop and vx the innermost one.
    e.var0 = getVarAt(3 - getIndex(vx) - getIndex(vy));
    e.iter0 = e.var0->begin();
    e.iter1 = e.var1->begin();
    e.iter2 = e.var2->begin();
}

bool TernaryConstraint::next(std::wstring& tuple, Cost& cost)
{
    // Works like three nested loops that can be left and resumed. When the inner iterator runs
    // out, the next outer one advances and the inner one restarts. The tuple follows the order
    // var0, var1, var2, which is not the scope order after the two-argument first. Without a
    // previous first the result is false.
    if (!enumeration) return false;
    Enumeration& e = *enumeration;
    while (e.iter0 != e.var0->end()) {
        if (e.iter1 != e.var1->end()) {
            if (e.iter2 != e.var2->end()) {
                Value v0 = *e.iter0, v1 = *e.iter1, v2 = *e.iter2;
                tuple.resize(3);
                tuple[0] = v0 + 48;
                tuple[1] = v1 + 48;
                tuple[2] = v2 + 48;
                cost = getCost(e.var0, e.var1, e.var2, v0, v1, v2);
                ++e.iter2;
                return true;
            }
            ++e.iter1;
            e.iter2 = e.var2->begin();
        } else {
            ++e.iter0;
            e.iter1 = e.var1->begin();
        }
    }
    return false;
}

// What the generic enumeration finds, without making its state: the bound
// is asked once for every table of the problem.
Cost TernaryConstraint::getMaxFiniteCost()
{
    const Cost ub = wcsp->getUb();
    Cost maxCost = MIN_COST;
    for (EnumeratedVariable::iterator ia = x->begin(); ia != x->end(); ++ia)
        for (EnumeratedVariable::iterator ib = y->begin(); ib != y->end(); ++ib)
            for (EnumeratedVariable::iterator ic = z->begin(); ic != z->end(); ++ic) {
                Cost c = getCost(*ia, *ib, *ic);
                if (c < ub && c > maxCost)
                    maxCost = c;
            }
    return maxCost;
}

double TernaryConstraint::computeTightness()
{
    const Cost ub = wcsp->getUb();
    vector<Cost> values;
    double sum = 0;
    for (EnumeratedVariable::iterator ita = x->begin(); ita != x->end(); ++ita)
        for (EnumeratedVariable::iterator itb = y->begin(); itb != y->end(); ++itb)
            for (EnumeratedVariable::iterator itc = z->begin(); itc != z->end(); ++itc) {
                // Costs are capped at ub so that a forbidden triple weighs no more than ub in the
                // mean. With ub 10 and costs 0, 0, 5, 10 the mean is 15 / 4 = 3.75. Only current
                // domains are visited, so the result changes as values are removed.
                Cost t = std::min(getCost(*ita, *itb, *itc), ub);
                values.push_back(t);
                sum += (double)t;
            }
    if (values.empty()) {
        setTightness(0);
    } else if (Corvane::weightedTightness == 2) {
        int n = (int)values.size();
        // This mode replaces the mean by a middle element. The maximum keeps the requested rank at
        // 1 when there is a single cost, where n / 2 would be 0.
        setTightness((double)stochastic_selection<Cost>(values.data(), 0, n - 1, std::max(1, n / 2)));
    } else {
        setTightness(sum / (double)values.size());
    }
    return storedTightness();
}

void TernaryConstraint::setInfiniteCost(Cost limit)
{
    // Small limits are raised to at least 100 and others are tripled: 10 gives max(100, 30) = 100
    // and 50 gives 150. Above the threshold the limit is taken unchanged instead of being
    // multiplied.
    Cost top = (limit > 170803185867681032LL) ? limit : std::max((Cost)100, 3 * limit);
    for (EnumeratedVariable::iterator ita = x->begin(); ita != x->end(); ++ita)
        for (EnumeratedVariable::iterator itb = y->begin(); itb != y->end(); ++itb)
            for (EnumeratedVariable::iterator itc = z->begin(); itc != z->end(); ++itc) {
                Value a = *ita, b = *itb, c = *itc;
                // A cell holds the cost before projections, and the real cost is the cell minus
                // the three deltas. The test therefore subtracts d, and the new cell is top + d so
                // that the triple reads as exactly top.
                Cost d = deltaCostsX()[a] + deltaCostsY()[b] + deltaCostsZ()[c];
                if (functionalX) {
                    unsigned int i = b * sizeZ + c;
                    if (functionX()[i] != a) continue;
                    if (costsYZ()[i] - d >= limit) costsYZ()[i] = top + d;
                } else {
                    StoreCostCell e = costs()[(a * sizeY + b) * sizeZ + c];
                    if (e - d >= limit) e = top + d;
                }
            }
}

// Compares values a and b of one variable over all pairs of the two others. Each result pair holds
// the largest ternary cost of a value and the largest excess of that cost over the other value's
// cost. All four numbers start at 0, so a negative excess is reported as 0.
std::pair<std::pair<Cost, Cost>, std::pair<Cost, Cost>> TernaryConstraint::getMaxCost(int position, Value a, Value b)
{
    EnumeratedVariable* v = (position == 0) ? x : ((position == 1) ? y : z);
    int pv = (position == 0) ? 0 : ((position == 1) ? 1 : 2);
    EnumeratedVariable* w1 = getVarAt(pv == 0 ? 1 : 0);
    EnumeratedVariable* w2 = getVarAt(pv == 2 ? 1 : 2);
    const Cost lb = wcsp->getLb(), ub = wcsp->getUb();
    Cost uA = v->getCost(a), uB = v->getCost(b);
    Cost maxA = 0, maxB = 0, diffAB = 0, diffBA = 0;
    refreshBinaryConnections();
    for (EnumeratedVariable::iterator it1 = w1->begin(); it1 != w1->end(); ++it1) {
        for (EnumeratedVariable::iterator it2 = w2->begin(); it2 != w2->end(); ++it2) {
            Value u = *it1, u2 = *it2;
            Value ta[3], tb[3];
            ta[pv] = a;
            tb[pv] = b;
            ta[getIndex(w1)] = tb[getIndex(w1)] = u;
            ta[getIndex(w2)] = tb[getIndex(w2)] = u2;
            Cost ca = getCost(ta[0], ta[1], ta[2]);
            Cost cb = getCost(tb[0], tb[1], tb[2]);
            Cost uw = cappedSum(cappedSum(w1->getCost(u), w2->getCost(u2), MAX_COST), lb, MAX_COST);
            maxA = std::max(maxA, ca);
            maxB = std::max(maxB, cb);
            // The excess of a over b matters only where b fits in a complete assignment below ub,
            // so the bound test uses b's triple with its binaries, its unary cost, the unary costs
            // of the pair and lb. The next line is the mirror test for a. The capped sums keep
            // forbidden costs from overflowing.
            if (cappedSum(cappedSum(getCostWithCachedBinaries(tb[0], tb[1], tb[2]), uB, MAX_COST), uw, MAX_COST) < ub) diffAB = std::max(diffAB, ca - cb);
            if (cappedSum(cappedSum(getCostWithCachedBinaries(ta[0], ta[1], ta[2]), uA, MAX_COST), uw, MAX_COST) < ub) diffBA = std::max(diffBA, cb - ca);
        }
    }
    return std::make_pair(std::make_pair(maxA, diffAB), std::make_pair(maxB, diffBA));
}

void TernaryConstraint::dump(std::ostream& os, bool initial)
{
    const Cost ub = wcsp->getUb();
    int64_t n = (int64_t)x->getDomainSize() * y->getDomainSize() * z->getDomainSize();
    // The header ends with the number of tuple lines that follow, the product of the current
    // domain sizes. The initial form writes original indices and values with their costs as they
    // are; the other form renumbers variables and values from 0 without gaps and caps costs at ub.
    if (initial) os << "3 " << x->wcspIndex << " " << y->wcspIndex << " " << z->wcspIndex << " 0 " << n << endl;
    else os << "3 " << x->getCurrentVarId() << " " << y->getCurrentVarId() << " " << z->getCurrentVarId() << " 0 " << n << endl;
    int ia = 0;
    for (EnumeratedVariable::iterator ita = x->begin(); ita != x->end(); ++ita, ++ia) {
        int ib = 0;
        for (EnumeratedVariable::iterator itb = y->begin(); itb != y->end(); ++itb, ++ib) {
            int ic = 0;
            for (EnumeratedVariable::iterator itc = z->begin(); itc != z->end(); ++itc, ++ic) {
                Cost c = getCost(*ita, *itb, *itc);
                if (initial) os << *ita << " " << *itb << " " << *itc << " " << c << endl;
                else os << ia << " " << ib << " " << ic << " " << std::min(c, ub) << endl;
            }
        }
    }
}

void TernaryConstraint::print(std::ostream& os)
{
    // An exclamation mark after a name shows that the variable is a function of the two others.
    os << this << " TernaryConstraint(" << x->getName() << ((functionalX) ? "!" : "") << "," << y->getName()
       << ((functionalY) ? "!" : "") << "," << z->getName() << ((functionalZ) ? "!" : "") << ")";
    if (Corvane::weightedDegree) os << "/" << getConflictWeight();
    if (wcsp->getTreeDec()) os << "   cluster: " << getCluster();
    os << endl;
    if (Corvane::verbose >= 5) {
        for (EnumeratedVariable::iterator ita = x->begin(); ita != x->end(); ++ita) {
            for (EnumeratedVariable::iterator itb = y->begin(); itb != y->end(); ++itb) {
                for (EnumeratedVariable::iterator itc = z->begin(); itc != z->end(); ++itc)
                    os << " " << getCost(*ita, *itb, *itc);
                os << " ; ";
            }
            os << endl;
        }
    }
}

// ---------------------------------------------------------------------------
// Soft arc consistency

// The pair (p, q) of least cost for value a of S, the first one on ties;
// the search stops at a cost of 0. With a functional partner only the pairs
// of its function are visited, Q's function first.
template <class CostOf, class FunP, class FunQ>
inline Cost TernaryConstraint::bestPair(CostOf costOf, bool functionalP, FunP getFunctionP, bool functionalQ, FunQ getFunctionQ,
    Value a, EnumeratedVariable* P, EnumeratedVariable* Q, Value& bestP, Value& bestQ)
{
    // If no pair qualifies, for instance when every function entry is missing or removed, the cost
    // returned stays MAX_COST and the pair stays at the lower bounds. The caller then projects
    // MAX_COST, which no feasible value could carry.
    bestP = P->getInf();
    bestQ = Q->getInf();
    Cost m = MAX_COST;
    if (functionalQ) {
        for (EnumeratedVariable::iterator itP = P->begin(); m > MIN_COST && itP != P->end(); ++itP) {
            Value q = getFunctionQ(a, *itP);
            if (q == NO_FUNCTION_VALUE || !Q->canbe(q)) continue;
            Cost c = costOf(*itP, q);
            if (c < m) {
                m = c;
                bestP = *itP;
                bestQ = q;
            }
        }
    } else if (functionalP) {
        for (EnumeratedVariable::iterator itQ = Q->begin(); m > MIN_COST && itQ != Q->end(); ++itQ) {
            Value p = getFunctionP(a, *itQ);
            if (p == NO_FUNCTION_VALUE || !P->canbe(p)) continue;
            Cost c = costOf(p, *itQ);
            if (c < m) {
                m = c;
                bestP = p;
                bestQ = *itQ;
            }
        }
    } else {
        for (EnumeratedVariable::iterator itP = P->begin(); m > MIN_COST && itP != P->end(); ++itP) {
            for (EnumeratedVariable::iterator itQ = Q->begin(); m > MIN_COST && itQ != Q->end(); ++itQ) {
                Cost c = costOf(*itP, *itQ);
                if (c < m) {
                    m = c;
                    bestP = *itP;
                    bestQ = *itQ;
                }
            }
        }
    }
    return m;
}

template <class GetCostSPQ, class FunP, class FunQ>
void TernaryConstraint::findSupport(GetCostSPQ getCostSPQ, bool functionalP, FunP getFunctionP, bool functionalQ, FunQ getFunctionQ,
    EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, int posS, int posP, int posQ,
    ValuePair* supportS, StoreCostArray deltaCostsS,
    ValuePair* supportP, ValuePair* supportQ)
{
    wcsp->lastConflictCostFunction = this;
    if (Corvane::verbose >= 3) {
        cout << "findSupport C" << S->getName() << "?" << "," << P->getName() << ((functionalP) ? "!" : "") << ","
             << Q->getName() << ((functionalQ) ? "!" : "") << endl;
        if (Corvane::verbose >= 7) {
            cout << *S << endl << *P << endl << *Q << endl;
            print(cout);
        }
    }
    // The supports of the DAC variable are left to the full support search, which also counts
    // binary and unary costs; a simple support written over them would lose that stronger
    // property.
    const int dac = getDACScopeIndex();
    bool supportBroken = false;
    for (EnumeratedVariable::iterator itS = S->begin(); itS != S->end(); ++itS) {
        const Value a = *itS;
        const ValuePair& s = supportS[a];
        // A stored support that is still in the domains and still costs 0 settles the value
        // without a search. Most of the saving of keeping supports comes from this test.
        if (P->canbe(s.first) && Q->canbe(s.second) && getCostSPQ(a, s.first, s.second) <= MIN_COST) continue;
        Value bestP, bestQ;
        Cost m = bestPair([&](Value p, Value q) { return getCostSPQ(a, p, q); }, functionalP, getFunctionP, functionalQ,
            getFunctionQ, a, P, Q, bestP, bestQ);
        if (m > MIN_COST) {
            if (project(S, a, m, deltaCostsS)) supportBroken = true;
            // A projection can change the problem enough to disconnect this table. The roles and
            // costs would then no longer be worth continuing with, so the loop stops at once.
            if (deconnected()) return;
        }
        supportS[a] = ValuePair(bestP, bestQ);
        // Supports are stored in scope order, so the place of a depends on whether S comes before
        // the third variable. The assignment to supportS needs no such test because findSupportAt
        // always gives P the smaller position.
        if (posP != dac) supportP[bestP] = (posS < posQ) ? ValuePair(a, bestQ) : ValuePair(bestQ, a);
        if (posQ != dac) supportQ[bestQ] = (posS < posP) ? ValuePair(a, bestP) : ValuePair(bestP, a);
    }
    // The unary support of S is restored once after the loop, since several values may have
    // received cost.
    if (supportBroken) S->findSupport();
}

template <class GetCostSPQ, class GetCostWithBinariesSPQ, class AddCostSPQ, class AddCostSQP, class AddCostPQS,
    class FunP, class FunQ>
void TernaryConstraint::findFullSupport(GetCostSPQ getCostSPQ,
    GetCostWithBinariesSPQ getCostWithBinariesSPQ,
    AddCostSPQ addCostSPQ, AddCostSQP addCostSQP, AddCostPQS addCostPQS,
    bool functionalS, bool functionalP, FunP getFunctionP, bool functionalQ, FunQ getFunctionQ,
    EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, int posS, int posP, int posQ,
    ValuePair* supportS, StoreCostArray deltaCostsS,
    ValuePair* supportP, ValuePair* supportQ,
    BinaryConstraint* SP, BinaryConstraint* SQ, BinaryConstraint* PQ)
{
    wcsp->lastConflictCostFunction = this;
    if (Corvane::verbose >= 3) {
        cout << "findFullSupport C" << S->getName() << ((functionalS) ? "!" : "") << "," << P->getName()
             << ((functionalP) ? "!" : "") << "," << Q->getName() << ((functionalQ) ? "!" : "") << endl;
        if (Corvane::verbose >= 7) {
            cout << *S << endl << *P << endl << *Q << endl;
            print(cout);
            if (SP) SP->print(cout);
            if (SQ) SQ->print(cout);
            if (PQ) PQ->print(cout);
        }
    }
    refreshBinaryConnections();
    // The cached connection flags of the role binaries.
    bool& connSP = connectedOn(posS, posP);
    bool& connSQ = connectedOn(posS, posQ);
    bool& connPQ = connectedOn(posP, posQ);
    auto costSP = [&](Value s, Value p) -> Cost { return connSP ? SP->getCost(S, P, s, p) : MIN_COST; };
    auto costSQ = [&](Value s, Value q) -> Cost { return connSQ ? SQ->getCost(S, Q, s, q) : MIN_COST; };
    auto costPQ = [&](Value p, Value q) -> Cost { return connPQ ? PQ->getCost(P, Q, p, q) : MIN_COST; };
    const bool pqOrder = posP < posQ;
    bool supportBroken = false;

    for (EnumeratedVariable::iterator itS = S->begin(); itS != S->end(); ++itS) {
        const Value a = *itS;
        // In this search P may come after Q in the scope, so stored pairs are turned into (P, Q)
        // order when read and back into scope order when written.
        ValuePair s = rolePair(supportS[a], pqOrder);
        // Full support is stronger than simple support: the ternary cost, the connected binaries
        // and the unary costs of P and Q must add up to 0 together.
        if (P->canbe(s.first) && Q->canbe(s.second)
            && getCostWithBinariesSPQ(a, s.first, s.second) + P->getCost(s.first) + Q->getCost(s.second) <= MIN_COST)
            continue;
        Value bestP, bestQ;
        Cost m = bestPair([&](Value p, Value q) { return getCostWithBinariesSPQ(a, p, q) + P->getCost(p) + Q->getCost(q); },
            functionalP, getFunctionP, functionalQ, getFunctionQ, a, P, Q, bestP, bestQ);

        // With lb 7, ub 10 and m 3, no completion of a stays below ub. The projection alone
        // expresses this, so the costs of the partners are left where they are and the next value
        // is examined.
        if (wcsp->getLb() + m >= wcsp->getUb()) {
            if (project(S, a, m, deltaCostsS)) supportBroken = true;
            if (deconnected()) return;
            continue;
        }
        // The five phases gather m inside the ternary so that it can be projected on a. Take one
        // pair with unary cost 2 on p, 1 on SQ and 0 elsewhere, so m = 3. Phase 1 moves 3 - 1 = 2
        // from P to SP, phase 4 moves that 2 into the ternary, and phase 5 adds the missing 3 - 2
        // = 1 from SQ.
        if (m > MIN_COST) {
            // Phase 1: unary costs of P into SP.
            for (EnumeratedVariable::iterator itP = P->begin(); itP != P->end(); ++itP) {
                const Value p = *itP;
                if (P->getCost(p) <= MIN_COST) continue;
                Cost e = MIN_COST;
                for (EnumeratedVariable::iterator itQ = Q->begin(); itQ != Q->end(); ++itQ) {
                    const Value q = *itQ;
                    Cost t = getCostSPQ(a, p, q);
                    // The need of p is the largest shortfall over q once all other sources,
                    // including the unary cost of q, have paid. A triple that already costs m or
                    // more asks for nothing. Taking only the shortfall leaves as much cost as
                    // possible on P.
                    if (t < m) e = std::max(e, m - (costPQ(p, q) + costSQ(a, q) + t + costSP(a, p) + Q->getCost(q)));
                }
                if (e != MIN_COST) {
                    // A waiting binary is built at the moment it first has to receive cost. SP is
                    // a local copy, and the cost lambdas read it and its flag, so both are updated
                    // before the next cost is computed.
                    if (!SP) SP = companionOn(posS, posP);
                    SP->reconnect();
                    connSP = true;
                    SP->extend(P, p, e, SP->getDeltaCosts(P));
                }
            }
            // Phase 2: unary costs of Q into SQ.
            for (EnumeratedVariable::iterator itQ = Q->begin(); itQ != Q->end(); ++itQ) {
                const Value q = *itQ;
                if (Q->getCost(q) <= MIN_COST) continue;
                Cost e = MIN_COST;
                for (EnumeratedVariable::iterator itP = P->begin(); itP != P->end(); ++itP) {
                    const Value p = *itP;
                    Cost t = getCostSPQ(a, p, q);
                    // Unlike in phase 1, the unary cost of p is not counted: what was needed from
                    // it is already in SP.
                    if (t < m) e = std::max(e, m - (costPQ(p, q) + costSQ(a, q) + t + costSP(a, p)));
                }
                if (e != MIN_COST) {
                    if (!SQ) SQ = companionOn(posS, posQ);
                    SQ->reconnect();
                    connSQ = true;
                    SQ->extend(Q, q, e, SQ->getDeltaCosts(Q));
                }
            }
            // Phase 3: PQ into the ternary.
            if (connPQ) {
                for (EnumeratedVariable::iterator itP = P->begin(); itP != P->end(); ++itP) {
                    const Value p = *itP;
                    const Cost sp = costSP(a, p);
                    for (EnumeratedVariable::iterator itQ = Q->begin(); itQ != Q->end(); ++itQ) {
                        const Value q = *itQ;
                        if (costPQ(p, q) <= MIN_COST) continue;
                        Cost t = getCostSPQ(a, p, q);
                        if (t >= m) continue;
                        Cost e = m - (costSQ(a, q) + sp + t);
                        if (e > MIN_COST) extend(addCostPQS, PQ, P, Q, S, p, q, e);
                    }
                }
            }
            // Phase 4: SP into the ternary.
            if (connSP) {
                for (EnumeratedVariable::iterator itP = P->begin(); itP != P->end(); ++itP) {
                    const Value p = *itP;
                    if (costSP(a, p) <= MIN_COST) continue;
                    Cost e = MIN_COST;
                    for (EnumeratedVariable::iterator itQ = Q->begin(); itQ != Q->end(); ++itQ) {
                        Cost t = getCostSPQ(a, p, *itQ);
                        // PQ has paid by now, so the shortfall is measured against SQ and the
                        // ternary only. One amount must serve every q, hence the maximum.
                        if (t < m) e = std::max(e, m - (costSQ(a, *itQ) + t));
                    }
                    if (e != MIN_COST) extend(addCostSPQ, SP, S, P, Q, a, p, e);
                }
            }
            // Phase 5: SQ into the ternary.
            if (connSQ) {
                for (EnumeratedVariable::iterator itQ = Q->begin(); itQ != Q->end(); ++itQ) {
                    const Value q = *itQ;
                    if (costSQ(a, q) <= MIN_COST) continue;
                    Cost e = MIN_COST;
                    for (EnumeratedVariable::iterator itP = P->begin(); itP != P->end(); ++itP) {
                        Cost t = getCostSPQ(a, *itP, q);
                        // SQ is the last source, so it covers whatever the ternary still lacks.
                        // After this phase each triple of a costs at least m, which is what the
                        // projection below relies on.
                        if (t < m) e = std::max(e, m - t);
                    }
                    if (e != MIN_COST) extend(addCostSQP, SQ, S, Q, P, a, q, e);
                }
            }
            if (project(S, a, m, deltaCostsS)) supportBroken = true;
            if (deconnected()) return;
        }
        supportS[a] = rolePair(ValuePair(bestP, bestQ), pqOrder);
        // The moves keep the total of the best triple, which was m before the projection and is 0
        // after it. The same triple is therefore also recorded as the support of its two other
        // values.
        supportP[bestP] = (posS < posQ) ? ValuePair(a, bestQ) : ValuePair(bestQ, a);
        supportQ[bestQ] = (posS < posP) ? ValuePair(a, bestP) : ValuePair(bestP, a);
    }
    if (supportBroken) S->findSupport();
}

template <class AddCostUVW>
void TernaryConstraint::extend(AddCostUVW addCostUVW, BinaryConstraint* UV, EnumeratedVariable* U, EnumeratedVariable* V,
    EnumeratedVariable* W, Value a, Value b, Cost c)
{
    // The total cost of any complete assignment is kept: c leaves the pair (a, b) of the binary
    // and appears in every triple that extends the pair. Extending to only some values of W would
    // lose cost for the others.
    for (EnumeratedVariable::iterator itW = W->begin(); itW != W->end(); ++itW) addCostUVW(a, b, *itW, c);
    UV->addCost(U, V, a, b, -c);
}

template <class GetCostWithBinariesSPQ, class FunP, class FunQ>
bool TernaryConstraint::isEAC(GetCostWithBinariesSPQ getCostWithBinariesSPQ, bool functionalP, FunP getFunctionP,
    bool functionalQ, FunQ getFunctionQ, EnumeratedVariable* S, Value a,
    EnumeratedVariable* P, EnumeratedVariable* Q, ValuePair* supportS)
{
    // Unlike findFullSupport, this only tests: no cost is moved and the binaries are left as they
    // are. The flags are read afresh because a binary may have been reconnected since the last
    // call.
    refreshBinaryConnections();
    const ValuePair& s = supportS[a];
    if (P->canbe(s.first) && Q->canbe(s.second)
        && getCostWithBinariesSPQ(a, s.first, s.second) + P->getCost(s.first) + Q->getCost(s.second) < 1)
        return true;
    Value p, q;
    if (bestPair([&](Value pp, Value qq) { return getCostWithBinariesSPQ(a, pp, qq) + P->getCost(pp) + Q->getCost(qq); },
            functionalP, getFunctionP, functionalQ, getFunctionQ, a, P, Q, p, q)
        == MIN_COST) {
        // The new pair is kept so that the next test of the same value can succeed without a
        // search. Storing it as (p, q) needs P before Q in the scope, which the callers respect.
        supportS[a] = ValuePair(p, q);
        return true;
    }
    return false;
}

void TernaryConstraint::fillEAC2(EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, ValuePair* supportS)
{
    // Only the unary support value of S is checked. S is queued again when that value has lost its
    // ternary support, either through a removed partner value or because the total is now above 0.
    // No replacement is sought here.
    Value a = S->getSupport();
    const ValuePair& s = supportS[a];
    if (!P->canbe(s.first) || !Q->canbe(s.second)) {
        S->queueEAC2();
        return;
    }
    Value v[3];
    v[getIndex(S)] = a;
    v[getIndex(P)] = s.first;
    v[getIndex(Q)] = s.second;
    refreshBinaryConnections();
    if (getCostWithCachedBinaries(v[0], v[1], v[2]) + P->getCost(s.first) + Q->getCost(s.second) > MIN_COST) S->queueEAC2();
}

bool TernaryConstraint::verify(EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q)
{
    // Above level 1, the DAC variable must have pairs that cost 0 with the unary costs of P and Q
    // included; the two others only need a ternary cost of 0.
    const bool withUnary = Corvane::LcLevel > 1 && getIndex(S) == getDACScopeIndex();
    for (EnumeratedVariable::iterator itS = S->begin(); itS != S->end(); ++itS) {
        Cost m = MAX_COST;
        for (EnumeratedVariable::iterator itP = P->begin(); m > MIN_COST && itP != P->end(); ++itP) {
            for (EnumeratedVariable::iterator itQ = Q->begin(); m > MIN_COST && itQ != Q->end(); ++itQ) {
                Cost c = getCost(S, P, Q, *itS, *itP, *itQ);
                if (withUnary) c += P->getCost(*itP) + Q->getCost(*itQ);
                m = std::min(m, c);
            }
        }
        if (m > MIN_COST) {
            cout << "not FDAC: variable " << S->getName() << " value " << *itS << " of ";
            print(cout);
            return false;
        }
    }
    return true;
}

// A table with an assigned variable is turned into a binary at once, the first assigned position
// in scope order being taken out. Otherwise the table stays and its variables are queued.
void TernaryConstraint::propagate()
{
    if (x->assigned()) {
        assign(0);
    } else if (y->assigned()) {
        assign(1);
    } else if (z->assigned()) {
        assign(2);
    } else {
        queueScope();
    }
}

// The instances of the support and projection algorithms: S, P and Q are
// the scope positions playing each role.
template <int S, int P, int Q>
void TernaryConstraint::findSupportRoles()
{
    findSupport(Functor_getCostRoles<S, P, Q>(this), functionalAt(P), Functor_getFunctionRoles<P, S, Q>(this),
        functionalAt(Q), Functor_getFunctionRoles<Q, S, P>(this), getVarAt(S), getVarAt(P), getVarAt(Q), S, P, Q,
        supportsOf(S), deltaCostsOf(S), supportsOf(P), supportsOf(Q));
}

template <int S, int P, int Q>
void TernaryConstraint::findFullSupportRoles()
{
    findFullSupport(Functor_getCostRoles<S, P, Q>(this), Functor_getCostWithBinariesRoles<S, P, Q>(this),
        Functor_addCostRoles<S, P, Q>(this), Functor_addCostRoles<S, Q, P>(this), Functor_addCostRoles<P, Q, S>(this),
        functionalAt(S), functionalAt(P), Functor_getFunctionRoles<P, S, Q>(this),
        functionalAt(Q), Functor_getFunctionRoles<Q, S, P>(this), getVarAt(S), getVarAt(P), getVarAt(Q), S, P, Q,
        supportsOf(S), deltaCostsOf(S), supportsOf(P), supportsOf(Q), binaryOn(S, P), binaryOn(S, Q), binaryOn(P, Q));
}

template <int S, int P, int Q>
bool TernaryConstraint::isEACRoles(Value a)
{
    return isEAC(Functor_getCostWithBinariesRoles<S, P, Q>(this), functionalAt(P), Functor_getFunctionRoles<P, S, Q>(this),
        functionalAt(Q), Functor_getFunctionRoles<Q, S, P>(this), getVarAt(S), a, getVarAt(P), getVarAt(Q), supportsOf(S));
}

template <int S, int P, int Q>
void TernaryConstraint::projectRoles()
{
    projectTernaryBinary(Functor_getCostRoles<S, P, Q>(this), Functor_getCostRoles<P, Q, S>(this),
        Functor_addCostRoles<P, Q, S>(this), getVarAt(S), getVarAt(P), getVarAt(Q), binaryOn(P, Q));
}

void TernaryConstraint::findSupportAt(int position)
{
    switch (position) {
    case 0: findSupportRoles<0, 1, 2>(); break;
    case 1: findSupportRoles<1, 0, 2>(); break;
    default: findSupportRoles<2, 0, 1>(); break;
    }
}

// The two other variables get simple supports; the DAC variable gets full
// ones from the directional pass instead, except at level 1.
void TernaryConstraint::remove(int position)
{
    if (position < 0 || position > 2) return;
    const int first = (position == 0) ? 1 : 0;
    const int second = (position == 2) ? 1 : 2;
    getVarAt(first)->queueDEE();
    getVarAt(second)->queueDEE();
    const bool level1 = Corvane::LcLevel == 1;
    const int dac = getDACScopeIndex();
    // The first call can end in a disconnection, for instance when its projection assigns a
    // variable, so the second one is made only if the table is still in place.
    if (level1 || dac != first) findSupportAt(first);
    if (connected() && (level1 || dac != second)) findSupportAt(second);
}

void TernaryConstraint::projectFromZero(int position)
{
    // A removal at any position other than the DAC one may break a full support of the DAC
    // variable, so that variable is searched again. The DAC variable's own removals do not affect
    // its remaining values.
    const int dac = getDACScopeIndex();
    if (dac == position || position < 0 || position > 2) return;
    switch (dac) {
    case 0: findFullSupportX(); break;
    case 1: findFullSupportY(); break;
    default: findFullSupportZ(); break;
    }
}

// The partner with the smaller variable index plays P.
void TernaryConstraint::findFullSupportX()
{
    if (y->wcspIndex < z->wcspIndex) findFullSupportRoles<0, 1, 2>();
    else findFullSupportRoles<0, 2, 1>();
}

void TernaryConstraint::findFullSupportY()
{
    if (x->wcspIndex < z->wcspIndex) findFullSupportRoles<1, 0, 2>();
    else findFullSupportRoles<1, 2, 0>();
}

void TernaryConstraint::findFullSupportZ()
{
    if (x->wcspIndex < y->wcspIndex) findFullSupportRoles<2, 0, 1>();
    else findFullSupportRoles<2, 1, 0>();
}

void TernaryConstraint::findFullSupportEAC(int position)
{
    // With queue complexity on, the DAC variable is left to the directional pass. The isEAC test
    // below answers true for the same position, so that the two agree.
    if (Corvane::QueueComplexity && position == getDACScopeIndex()) return;
    switch (position) {
    case 0: findFullSupportX(); break;
    case 1: findFullSupportY(); break;
    case 2: findFullSupportZ(); break;
    default: break;
    }
}

bool TernaryConstraint::isEAC(int position, Value a)
{
    if (Corvane::QueueComplexity && position == getDACScopeIndex()) return true;
    switch (position) {
    case 0: return isEACRoles<0, 1, 2>(a);
    case 1: return isEACRoles<1, 0, 2>(a);
    case 2: return isEACRoles<2, 0, 1>(a);
    default: cvnInternalError("ternary cost function: scope position out of range in isEAC");
    }
}

// Called for a change at one position; the two other variables are examined. In each call P comes
// before Q in the scope, which is the order of the stored pairs.
void TernaryConstraint::fillEAC2(int position)
{
    switch (position) {
    case 0:
        fillEAC2(y, x, z, supportY());
        fillEAC2(z, x, y, supportZ());
        break;
    case 1:
        fillEAC2(x, y, z, supportX());
        fillEAC2(z, x, y, supportZ());
        break;
    case 2:
        fillEAC2(x, y, z, supportX());
        fillEAC2(y, x, z, supportY());
        break;
    default:
        break;
    }
}

bool TernaryConstraint::verify()
{
    // Under a decomposition, each existing binary link must lie in the cluster of this table. Null
    // links are binaries not built yet and cannot violate this.
    if (wcsp->getTreeDec()
        && ((xy && getCluster() != xy->getCluster()) || (xz && getCluster() != xz->getCluster())
            || (yz && getCluster() != yz->getCluster())))
        return false;
    // At level 2 only the DAC variable is checked; at other levels all three are.
    if (Corvane::LcLevel == 2) {
        switch (getDACScopeIndex()) {
        case 0: return verify(x, y, z);
        case 1: return verify(y, x, z);
        case 2: return verify(z, x, y);
        default: return false;
        }
    }
    return verify(x, y, z) && verify(y, x, z) && verify(z, x, y);
}

// ---------------------------------------------------------------------------
// Assignment, projection onto binaries, separability

template <class GetCostSPQ, class GetCostPQS, class AddCostPQS>
void TernaryConstraint::projectTernaryBinary(GetCostSPQ getCostSPQ, GetCostPQS getCostPQS, AddCostPQS addCostPQS,
    EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, BinaryConstraint* PQ)
{
    bool changed = false;
    for (EnumeratedVariable::iterator itP = P->begin(); itP != P->end(); ++itP) {
        for (EnumeratedVariable::iterator itQ = Q->begin(); itQ != Q->end(); ++itQ) {
            const Value p = *itP, q = *itQ;
            Cost m = MAX_COST;
            // The smallest cost over S is what every value of S pays for (p, q), so it can move
            // into the binary without changing any total. Costs 3, 5 and 4 leave 0, 2 and 1 and
            // put 3 in the binary.
            for (EnumeratedVariable::iterator itS = S->begin(); itS != S->end(); ++itS) m = std::min(m, getCostSPQ(*itS, p, q));
            if (m <= MIN_COST) continue;
            for (EnumeratedVariable::iterator itS = S->begin(); itS != S->end(); ++itS)
                if (getCostPQS(p, q, *itS) < wcsp->getUb()) addCostPQS(p, q, *itS, -m);
            if (!PQ) PQ = companionOn(P, Q);
            // The amount is measured from the present cost of the pair, so that repeated additions
            // stay within MAX_COST.
            PQ->addCost(P, Q, p, q, cappedIncrement(PQ->getCost(P, Q, p, q), m, MAX_COST));
            changed = true;
        }
    }
    // Under a decomposition no binary waits (WCSP::buildTreeDecomposition).
    if (wcsp->getTreeDec()) PQ->setCluster(getCluster());
    if (changed) {
        // The binary goes back into the lists only while both its variables are open. It is
        // propagated in either case, so that a binary with an assigned variable hands its costs
        // on.
        if (P->unassigned() && Q->unassigned()) PQ->reconnect();
        PQ->propagate();
    }
}

// Moves the costs of the variable at position out into the binary on the
// two others.
void TernaryConstraint::projectOut(int position)
{
    switch (position) {
    case 0: projectRoles<0, 1, 2>(); break;
    case 1: projectRoles<1, 0, 2>(); break;
    case 2: projectRoles<2, 0, 1>(); break;
    default: break;
    }
}

void TernaryConstraint::assign(int position)
{
    // The table leaves the lists before its costs move, so the propagation of the binary does not
    // come back to it. The assigned variable has a single value, so the minimum taken in
    // projectOut is the entire cost and nothing is left behind.
    deconnect(false);
    projectOut(position);
}

void TernaryConstraint::projectTernary()
{
    int dacs[3] = { x->getDACOrder(), y->getDACOrder(), z->getDACOrder() };
    // The order of the projections is given by the DAC positions, and a tie would leave it
    // undefined.
    if (dacs[0] == dacs[1] || dacs[0] == dacs[2] || dacs[1] == dacs[2])
        cvnInternalError("ternary cost function: two scope variables share one DAC position");
    int order[3] = { 0, 1, 2 };
    // The variable with the highest DAC position is taken out first. Positions 4, 9 and 2 for x, y
    // and z give the order y, x, z, so costs go into xz, then yz, then xy.
    std::sort(order, order + 3, [&](int i, int j) { return dacs[i] > dacs[j]; });
    projectOut(order[0]);
    // Each projection propagates a binary, which may assign a variable and disconnect this table;
    // the remaining ones are then skipped.
    if (connected()) projectOut(order[1]);
    if (connected()) projectOut(order[2]);
}

// Tells whether the cost splits into a part on (U, M) and a part on (M, W). This holds if, for
// each value of M, going from b0 to b in W changes the cost by the same amount for every value of
// U. Changes from 1 to 4 and from 2 to 5 agree on 3; a change from 2 to 6 would refute it.
bool TernaryConstraint::separability(EnumeratedVariable* U, EnumeratedVariable* W)
{
    const Cost ub = wcsp->getUb();
    EnumeratedVariable* M = getVarAt(3 - getIndex(U) - getIndex(W));
    first(U, W);
    Enumeration& e = *enumeration;
    if (Corvane::verbose >= 1) cout << " [ " << U->getName() << " " << M->getName() << " " << W->getName() << " ] ?";
    for (EnumeratedVariable::iterator itB0 = W->begin(); itB0 != W->end(); ++itB0) {
        const Value b0 = *itB0;
        for (e.iter0 = M->begin(); e.iter0 != M->end(); ++e.iter0) {
            const Value a = *e.iter0;
            for (e.iter1 = W->begin(); e.iter1 != W->end(); ++e.iter1) {
                const Value b = *e.iter1;
                if (b == b0) continue;
                bool haveRef = false;
                Cost ref = 0;
                for (e.iter2 = U->begin(); e.iter2 != U->end(); ++e.iter2) {
                    const Value c = *e.iter2;
                    Cost c1 = getCost(U, M, W, c, a, b0);
                    Cost c2 = getCost(U, M, W, c, a, b);
                    // When both triples are forbidden any difference fits, so this value of U says
                    // nothing about the others.
                    if (c1 >= ub && c2 >= ub) {
                        if (Corvane::verbose >= 3) cout << "universe" << endl;
                        continue;
                    }
                    Cost d;
                    // Finite differences lie strictly between -ub and ub, so 3 * ub and -3 * ub
                    // cannot be mistaken for one. A value that is forbidden on one side only
                    // therefore agrees only with values forbidden on the same side.
                    if (c1 < ub && c2 < ub) d = c2 - c1;
                    else if (c1 < ub) d = 3 * ub;
                    else d = -3 * ub;
                    if (Corvane::verbose >= 3) {
                        cout << (haveRef ? "= \n" : "\n");
                        cout << " C" << c << "." << a << "." << b << " -  C" << c << "." << a << "." << b0 << " = " << c2
                             << " - " << c1 << " = " << d << endl;
                    }
                    if (!haveRef) {
                        ref = d;
                        haveRef = true;
                    } else if (d != ref) {
                        if (Corvane::verbose >= 3) cout << "---" << endl;
                        return false;
                    }
                }
            }
        }
        if (Corvane::verbose >= 3) cout << "---" << endl;
    }
    return true;
}

// Replaces the table by two binaries on (U, M) and (M, W). It is meaningful only after
// separability has returned true for the same U and W, since it reads the second part from a
// single value of U and trusts the others to agree.
void TernaryConstraint::separate(EnumeratedVariable* U, EnumeratedVariable* W)
{
    const Cost ub = wcsp->getUb();
    EnumeratedVariable* M = getVarAt(3 - getIndex(U) - getIndex(W));
    const unsigned int sizeU = U->getDomainInitSize(), sizeM = M->getDomainInitSize(), sizeW = W->getDomainInitSize();
    first(U, W);
    vector<Cost> f((size_t)sizeU * sizeM, MIN_COST);
    vector<Cost> g((size_t)sizeM * sizeW, MIN_COST);
    if (Corvane::verbose == 1) cout << endl;
    if (Corvane::verbose >= 3) cout << "[ " << U->getName() << " " << M->getName() << " ]" << endl;
    for (EnumeratedVariable::iterator itU = U->begin(); itU != U->end(); ++itU) {
        for (EnumeratedVariable::iterator itM = M->begin(); itM != M->end(); ++itM) {
            // The first part takes the cheapest cost over W, and the second part gets what is
            // above it. Costs 2 and 5 for two values of W give 2 on (U, M), then 0 and 3 on (M,
            // W).
            Cost m = ub;
            for (EnumeratedVariable::iterator itW = W->begin(); itW != W->end(); ++itW)
                m = std::min(m, getCost(U, M, W, *itU, *itM, *itW));
            f[*itU * sizeM + *itM] = m;
            if (Corvane::verbose >= 3) cout << *itM << " " << *itU << " : " << m << endl;
        }
    }
    // The existing binary is looked up before the new one is made; afterwards the same search
    // could return the new one.
    BinaryConstraint* B1 = M->getConstr(U);
    BinaryConstraint* N1 = newBinaryTable(wcsp, U, M, f, &wcsp->getStore()->costTrail);
    N1->propagate();
    if (Corvane::verbose >= 3) cout << "-------------" << endl << "[ " << M->getName() << " " << W->getName() << " ]" << endl;
    first(U, W);
    for (EnumeratedVariable::iterator itM = M->begin(); itM != M->end(); ++itM) {
        for (EnumeratedVariable::iterator itW = W->begin(); itW != W->end(); ++itW) {
            Cost gc = ub, h = ub;
            for (EnumeratedVariable::iterator itU = U->begin(); itU != U->end(); ++itU) {
                gc = getCost(U, M, W, *itU, *itM, *itW);
                h = N1->getCost(U, M, *itU, *itM);
                // One usable value of U is enough, because separability makes the difference equal
                // for all of them. Values where both costs reach ub carry no information and are
                // passed over.
                if (gc < ub || h < ub) break;
            }
            Cost v;
            // If the pair (U, M) is allowed but the triple is not, the ban can only come from (M,
            // W), which gets 3 * ub. If no value of U was usable, ub is written.
            if (gc < ub && h < ub) v = gc - h;
            else if (h < ub) v = 3 * ub;
            else v = ub;
            g[*itM * sizeW + *itW] = v;
            if (Corvane::verbose >= 3) cout << *itM << " " << *itW << " : " << v << endl;
        }
    }
    BinaryConstraint* B2 = M->getConstr(W);
    BinaryConstraint* N2 = newBinaryTable(wcsp, M, W, g, &wcsp->getStore()->costTrail);
    N2->propagate();
    // A part without any cost is dropped. Otherwise its costs are merged into the binary that was
    // there before, which is reconnected in case it was out of the lists; with no such binary, the
    // new one stays.
    if (!N1->universal()) {
        if (Corvane::verbose >= 1) cout << "[ " << U->getName() << " " << M->getName() << " ]" << endl;
        if (B1) {
            B1->addCosts(N1);
            B1->reconnect();
            B1->propagate();
            N1->deconnect(false);
        }
    } else {
        N1->deconnect(false);
    }
    if (!N2->universal()) {
        if (Corvane::verbose >= 1) cout << "[ " << M->getName() << " " << W->getName() << " ]" << endl;
        if (B2) {
            B2->addCosts(N2);
            B2->reconnect();
            B2->propagate();
            N2->deconnect(false);
        }
    } else {
        N2->deconnect(false);
    }
    // The ternary is taken out last, when its costs have been carried over to the binaries.
    deconnect(false);
}

// ---------------------------------------------------------------------------
// Searches of a variable over its ternary cost functions

TernaryConstraint* Variable::getConstr(Variable* y, Variable* z)
{
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        // Separators are passed over even when they have the right scope. The cast is still
        // needed, as other kinds of cost functions can have arity 3. Only connected cost functions
        // are in the list, so a disconnected ternary on the same variables is not found.
        if (c->isSep() || c->arity() != 3 || c->getIndex(y) < 0 || c->getIndex(z) < 0) continue;
        TernaryConstraint* t = dynamic_cast<TernaryConstraint*>(c);
        if (t) return t;
    }
    return nullptr;
}

TernaryConstraint* Variable::getConstr(Variable* y, Variable* z, int cid)
{
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        // The cluster test separates duplicates on the same three variables that live in different
        // clusters; the first match in this cluster is returned, or null.
        if (c->isSep() || c->arity() != 3 || c->getCluster() != cid || c->getIndex(y) < 0 || c->getIndex(z) < 0) continue;
        TernaryConstraint* t = dynamic_cast<TernaryConstraint*>(c);
        if (t) return t;
    }
    return nullptr;
}

TernaryConstraint* Variable::existTernary()
{
    for (BTList<ConstraintLink>::iterator it = constrs.begin(); it != constrs.end(); ++it) {
        Constraint* c = (*it).constr;
        // Any connected ternary table will do, whatever its other variables; cost functions not
        // given in extension are passed over.
        if (c->isSep() || !c->extension() || c->arity() != 3) continue;
        TernaryConstraint* t = dynamic_cast<TernaryConstraint*>(c);
        if (t) return t;
    }
    return nullptr;
}

// Arrays compare lexicographically, so sorting by this key groups tables by their DAC variable
// first. With DAC positions 8, 2 and 5 and the DAC variable at scope index 1, the key is 2, 5, 8;
// exchanging the two others does not change it.
std::array<int, 3> ternaryDACKey(TernaryConstraint* c)
{
    // DAC position of the DAC variable, then the smaller and the larger DAC
    // position of the two others.
    int d = c->getDACScopeIndex();
    int o1 = c->getVar(d == 0 ? 1 : 0)->getDACOrder();
    int o2 = c->getVar(d == 2 ? 1 : 2)->getDACOrder();
    return { c->getVar(d)->getDACOrder(), std::min(o1, o2), std::max(o1, o2) };
}
