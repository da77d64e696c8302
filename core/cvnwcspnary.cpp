// Problem construction with ternary and n-ary tables, the pools reserved for
// the projection of n-ary tables, and the preprocessing steps that work on
// them: n-ary reduction, ternary completion and reprocessing of ternaries.
#include <algorithm>
#include <iostream>

#include "core/cvncostsum.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "costfunctions/cvnvacutils.h"

using std::cout;
using std::endl;
using std::vector;
using std::wstring;

// ---------------------------------------------------------------------------
// Tables on a pair or a triple, by their scope

static uint64_t pairKey(const Variable* u, const Variable* v)
{
    // The smaller index goes into the high half, so both orders of a pair give one key: variables
    // 7 and 3 give 3 << 32 | 7 either way. Two distinct variables never give 0, since at least the
    // larger index is above 0; PairIndex relies on this to mark its empty slots with key 0.
    uint64_t i = (uint64_t)u->wcspIndex, j = (uint64_t)v->wcspIndex;
    return (i < j) ? (i << 32 | j) : (j << 32 | i);
}

// An open-addressing hash table from pair keys to cost functions, sized ahead so that the expected
// number of pairs fits without growing.
PairIndex::PairIndex(size_t expected)
{
    // The size stays a power of two, as slotOf masks rather than divides. For 100 expected pairs,
    // 128 slots would allow 96, so the loop goes on to 256, which allow 192.
    size_t size = 16;
    while (size / 4 * 3 < expected)
        size *= 2;
    slots.assign(size, { 0, nullptr });
}

// Finds the slot that holds the key or, failing that, the empty slot where it would go; the caller
// tells the two apart by the slot's key. Collisions are resolved by stepping to the next slot,
// wrapping at the end. The loop ends because insert keeps at least a quarter of the slots empty.
size_t PairIndex::slotOf(uint64_t key) const
{
    size_t mask = slots.size() - 1;
    size_t slot = (size_t)((key * UINT64_C(0x9E3779B97F4A7C15)) >> 17) & mask;
    while (slots[slot].first != 0 && slots[slot].first != key)
        slot = (slot + 1) & mask;
    return slot;
}

// Adds a pair, or decides between two entries for a pair already present. Without replace the
// first one stays, so the order in which a caller inserts matters.
void PairIndex::insert(uint64_t key, Constraint* c, bool replace)
{
    size_t slot = slotOf(key);
    if (slots[slot].first == key) {
        if (replace)
            slots[slot].second = c;
        return;
    }
    slots[slot] = { key, c };
    // Only new keys are counted, as a replacement returned above. With 16 slots, 12 pairs fit and
    // the 13th doubles the array to 32.
    if (++used <= slots.size() / 4 * 3)
        return;
    // At three quarters full the array doubles, each pair probed again.
    std::vector<std::pair<uint64_t, Constraint*>> old(2 * slots.size(), { 0, nullptr });
    // The swap comes before the loop because slotOf probes the member array: it must already be
    // the larger, empty one, so that positions are computed with the new mask.
    old.swap(slots);
    for (const auto& entry : old)
        if (entry.first != 0)
            slots[slotOf(entry.first)] = entry;
}

// Switches the pair index on or off. Switching on builds it afresh from the cost functions
// present; from then on, binaryOn and ternaryOn look pairs up there instead of asking the
// variables.
void WCSP::indexBinariesByPair(bool on, size_t expectedPairs)
{
    binaryOfPair.reset();
    if (!on)
        return;
    binaryOfPair.reset(new PairIndex(expectedPairs));
    // Connected binaries go in first. Insertion does not replace here, so they take precedence
    // over what the ternaries offer for the same pair below. Null entries are indices reserved for
    // waiting binaries.
    for (Constraint* c : costFunctions)
        if (c && c->extension() && c->arity() == 2 && !c->isSep() && c->connected())
            binaryOfPair->insert(pairKey(c->getVar(0), c->getVar(1)), c);
    // The second pass catches binaries that are disconnected but still held by a ternary. Where
    // the binary has not been made yet, the ternary itself stands in as the entry, and readers
    // recognise this by its arity of 3.
    for (Constraint* c : costFunctions) {
        TernaryConstraint* t = dynamic_cast<TernaryConstraint*>(c);
        if (t && !t->isSep() && t->connected())
            for (int i = 0; i < 3; i++)
                for (int j = i + 1; j < 3; j++) {
                    if (BinaryConstraint* b = t->binaryOn(i, j))
                        binaryOfPair->insert(pairKey(c->getVar(i), c->getVar(j)), b);
                    else if (t->waitsOn(i, j))
                        binaryOfPair->insert(pairKey(c->getVar(i), c->getVar(j)), t);
                }
    }
}

void WCSP::indexBinary(BinaryConstraint* b)
{
    // Replaces, because the pair may still be entered under the ternary that was waiting for this
    // binary.
    if (binaryOfPair)
        binaryOfPair->insert(pairKey(b->getVar(0), b->getVar(1)), b, true);
}

BinaryConstraint* WCSP::binaryOn(EnumeratedVariable* u, EnumeratedVariable* v)
{
    if (!binaryOfPair)
        return u->getConstr(v);
    Constraint* c = binaryOfPair->find(pairKey(u, v));
    BinaryConstraint* b = (c && c->arity() == 3) ? ((TernaryConstraint*)c)->companionOn(u, v) : (BinaryConstraint*)c;
#ifdef CORVANE_CHECK
    // Checking builds compare the index with the answer of the variables, so an entry that was not
    // kept up to date stops the run at the first lookup that meets it.
    if (b != u->getConstr(v))
        cvnInternalError("the pair index lost a binary table");
#endif
    return b;
}

// A ternary holds the binaries of its pairs as the sources of its conflict
// weight: the one on (x, y, z) is among the readers of the binary on (y, z).
TernaryConstraint* WCSP::ternaryOn(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z)
{
    if (!binaryOfPair)
        return x->getConstr(y, z);
    // Stays null when nothing is indexed on (y, z): a ternary built by newTernaryConstr either
    // links a binary on each pair or is entered there itself, so no entry means no ternary.
    TernaryConstraint* t = nullptr;
    Constraint* c = binaryOfPair->find(pairKey(y, z));
    if (c && c->arity() == 3) {
        // A waiting binary has one reader, the ternary that waits for it.
        if (c->getIndex(x) >= 0)
            t = (TernaryConstraint*)c;
    } else if (c) {
        // A reader of arity 3 can still be an n-ary table. The cast then yields null, the
        // condition fails and the search goes on, so t ends up null unless a real ternary on x is
        // found.
        for (Constraint* reader : c->weightReaders)
            if (reader->arity() == 3 && reader->getIndex(x) >= 0 && (t = dynamic_cast<TernaryConstraint*>(reader)))
                break;
    }
#ifdef CORVANE_CHECK
    if (t != x->getConstr(y, z))
        cvnInternalError("the pair index lost a ternary table");
#endif
    return t;
}

// ---------------------------------------------------------------------------
// Ternary tables

TernaryConstraint* WCSP::newTernaryConstr(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, vector<Cost> costs)
{
    // The order xy, xz, yz is shared by pairs, links and the bits of waiting, and the constructor
    // receives the links in the same order. Changing it in one place would attach binaries to the
    // wrong pair.
    EnumeratedVariable* pairs[3][2] = { { x, y }, { x, z }, { y, z } };
    BinaryConstraint* links[3];
    // The reserved indices come just before the ternary's: all its empty
    // binaries wait, or none.
    const bool mayWait = emptyBinariesMayWait(x, y, z);
    // Bit i is set when pair i has no binary yet and may wait. If only xy exists, bits 1 and 2 are
    // set and the mask is 6.
    unsigned int waiting = 0;
    for (int i = 0; i < 3; i++) {
        EnumeratedVariable* u = pairs[i][0];
        EnumeratedVariable* v = pairs[i][1];
        BinaryConstraint* b = binaryOn(u, v);
        if (!b && mayWait) {
            waiting |= 1u << i;
            // The null holds an index for the binary, which makeReservedBinary can fill later.
            // Loops over costFunctions must therefore expect null entries.
            costFunctions.push_back(nullptr);
        } else if (!b) {
            // The ternary needs a binary on each pair: an empty one, made
            // now, waits disconnected until costs reach it.
            vector<Cost> zeros((size_t)u->getDomainInitSize() * v->getDomainInitSize(), MIN_COST);
            b = newBinaryTable(this, u, v, zeros, &store->costTrail);
            b->deconnect(true);
            // Indexed although disconnected, so that a later posting on this pair finds this
            // binary and reconnects it instead of making a second one.
            indexBinary(b);
        }
        links[i] = b;
    }
    TernaryConstraint* t = new TernaryConstraint(this, x, y, z, links[0], links[1], links[2], costs, &store->costTrail, waiting);
    // Waiting pairs can be entered only now, as their entry is the ternary itself, which did not
    // exist during the loop above.
    for (int i = 0; i < 3; i++)
        if (binaryOfPair && (waiting & (1u << i)))
            binaryOfPair->insert(pairKey(pairs[i][0], pairs[i][1]), t);
    // An assigned scope variable hands the costs over at once; otherwise the
    // scope waits in the queues.
    t->propagate();
    return t;
}

// Tells whether the empty binaries of a new ternary may be left unmade. One failed condition is
// enough to have them made at once: VAC, a tree decomposition, a store depth above 0, a variable
// watch, verbose level 3 or more, either elimination setting at 0 or more, or a domain not
// starting at 0.
bool WCSP::emptyBinariesMayWait(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z) const
{
    return !Corvane::vac && !treeDecomposition && store->getDepth() == 0 && !variableWatch && Corvane::verbose < 3
        && Corvane::elimDegree_ < 0 && Corvane::elimDegree_preprocessing_ < 0 && x->getInf() == 0 && y->getInf() == 0
        && z->getInf() == 0;
}

// Makes a binary that was left waiting. The index must be one reserved by a null in costFunctions:
// the slot is overwritten, not appended, so the numbering of the other cost functions is
// unchanged. Indexing it afterwards displaces the ternary that stood in for the pair.
BinaryConstraint* WCSP::makeReservedBinary(int index, EnumeratedVariable* u, EnumeratedVariable* v)
{
    BinaryConstraint* b = new BinaryConstraint(this, index, u, v, &store->costTrail);
    costFunctions[index] = b;
    indexBinary(b);
    return b;
}

void WCSP::makeWaitingBinaries()
{
    // An n-ary table on three variables is no ternary one.
    for (Constraint* c : costFunctions)
        if (TernaryConstraint* t = dynamic_cast<TernaryConstraint*>(c))
            t->makeWaitingBinaries();
}

// The next free ternary of the pool, bound to (x, y, z); the caller counts
// it as used.
TernaryConstraint* WCSP::newTernaryConstr(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, Constraint* from)
{
    // The reservations cover the projections of the posted tables; a pool
    // that runs short (a table assigned before the postings are completed)
    // grows rather than being read past its end.
    if ((size_t)ternaryPoolUsed >= ternaryPool.size())
        ternaryPool.push_back(new TernaryConstraint(this, &store->costTrail));
    // The pool counter is not advanced here. Asking again before the caller has counted this one
    // would return the same object and rebind it to another scope.
    TernaryConstraint* t = (TernaryConstraint*)ternaryPool[ternaryPoolUsed];
    t->fillElimConstr(x, y, z, from);
    return t;
}

// Binds the next free binary of the pool to (x, y) and records the one or two cost functions it
// comes from. As with the pooled ternary, binaryPoolUsed is left for the caller to advance.
BinaryConstraint* WCSP::newBinaryConstr(EnumeratedVariable* x, EnumeratedVariable* y, Constraint* from1, Constraint* from2)
{
    if ((size_t)binaryPoolUsed >= binaryPool.size())
        binaryPool.push_back(newBinaryPoolMember(this, &store->costTrail));
    BinaryConstraint* b = (BinaryConstraint*)binaryPool[binaryPoolUsed];
    b->fillElimConstr(x, y);
    // The static_cast is unchecked and needs the pool member to be a VACBinaryConstraint, so
    // Corvane::vac must have the same value when the pool is filled and when it is used.
    if (Corvane::vac)
        static_cast<VACBinaryConstraint*>(b)->VACfillElimConstr();
    // Pool objects are reused, so the weight starts over at 1. With weightedTightness the
    // tightness is added, cut to an integer: 5.8 gives 1 + 5 = 6.
    b->setConflictWeight(1);
    if (Corvane::weightedTightness)
        b->setConflictWeight(1 + (int64_t)b->getTightness());
    b->setFromElim1(from1);
    b->setFromElim2(from2);
    // A flag left from an earlier use of this object would otherwise carry over to the new scope.
    b->clearDuplicate();
    return b;
}

// Each call adds one spare binary and one blank record for an elimination step.
void WCSP::initElimConstr()
{
    binaryPool.push_back(newBinaryPoolMember(this, &store->costTrail));
    eliminationRecords.push_back(elimInfo { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr });
}

// Adds a ternary table, merging it into the one already on these three variables if there is one.
// Variables are passed along with the values when the old table is read and written, so its scope
// may be in another order than x, y, z.
int WCSP::postTernaryConstraint(int xIndex, int yIndex, int zIndex, vector<Cost>& costs)
{
    EnumeratedVariable* x = (EnumeratedVariable*)variables[xIndex];
    EnumeratedVariable* y = (EnumeratedVariable*)variables[yIndex];
    EnumeratedVariable* z = (EnumeratedVariable*)variables[zIndex];
    if (Corvane::vac)
        for (Cost c : costs) histogram(c);
    TernaryConstraint* existing = ternaryOn(x, y, z);
    if (existing) {
        const unsigned int sy = y->getDomainInitSize(), sz = z->getDomainInitSize();
        for (EnumeratedVariable::iterator itb = y->begin(); itb != y->end(); ++itb)
            for (EnumeratedVariable::iterator itc = z->begin(); itc != z->end(); ++itc)
                for (EnumeratedVariable::iterator ita = x->begin(); ita != x->end(); ++ita) {
                    // Values serve as positions in the posted vector. With 2 values for y and 5
                    // for z, the triple (3, 1, 4) is at (3 * 2 + 1) * 5 + 4 = 39. The cast makes
                    // the product size_t, so large domains do not overflow an int.
                    Cost add = costs[((size_t)*ita * sy + *itb) * sz + *itc];
                    // From here add is the increment to apply, not the new total, because addCost
                    // adds to the entry. MAX_COST is the cap on what the entry may reach.
                    add = cappedIncrement(existing->getCost(x, y, z, *ita, *itb, *itc), add, MAX_COST);
                    existing->addCost(x, y, z, *ita, *itb, *itc, add);
                }
        return existing->wcspIndex;
    }
    return newTernaryConstr(x, y, z, costs)->wcspIndex;
}

// ---------------------------------------------------------------------------
// N-ary tables

void WCSP::growPoolsForNary()
{
    // Reserves what the projection of one n-ary table may draw on: a ternary, and as many binaries
    // as a triple has pairs.
    ternaryPool.push_back(new TernaryConstraint(this, &store->costTrail));
    for (int i = 0; i < 3; i++)
        binaryPool.push_back(newBinaryPoolMember(this, &store->costTrail));
}

// Creates the table with its default cost and returns its index for the calls that add tuples.
// When postings are delayed, the index is noted for later and the pools are not grown here.
int WCSP::postNaryConstraintBegin(int* scopeIndex, int arity, Cost defaultCost)
{
    vector<EnumeratedVariable*> scopeVars(arity);
    for (int i = 0; i < arity; i++) scopeVars[i] = (EnumeratedVariable*)variables[scopeIndex[i]];
    NaryConstraintMap* c = new NaryConstraintMap(this, scopeVars.data(), arity, defaultCost);
    if (delayNaryPosting) delayedNaryCostFunctions.push_back(c->wcspIndex);
    else growPoolsForNary();
    return c->wcspIndex;
}

void WCSP::postNaryConstraintTuple(int index, Value* values, int arity, Cost cost)
{
    if (Corvane::vac) histogram(cost);
    getCtr(index)->setTuple(values, cost, nullptr);
}

void WCSP::postNaryConstraintTuple(int index, wstring& tuple, Cost cost)
{
    if (Corvane::vac) histogram(cost);
    getCtr(index)->setTuple(tuple, cost, nullptr);
}

void WCSP::postNaryConstraintEnd(int index)
{
    // A delayed table stays unpropagated for now. The flag should not change between begin and
    // end, or a table could be propagated here without its pool reservation, or reserved and never
    // propagated by this call.
    if (delayNaryPosting) return;
    getCtr(index)->propagate();
}

// One step of n-ary preprocessing: the table keeps its allowed tuples and
// hands the pairwise minima to binary tables.
void WCSP::preprojectNary(Constraint* ctr)
{
    NaryConstraintMap* nary = dynamic_cast<NaryConstraintMap*>(ctr);
    // A single stored tuple over a zero default has nothing to hand over: if it costs 5, its pairs
    // of values normally also occur in unlisted tuples at cost 0, so the pairwise minima are 0.
    if (!nary || (nary->size() <= 1 && nary->getDefCost() <= MIN_COST))
        return;
    // A table too large to enumerate keeps its default cost, and the
    // pairwise minima of its stored tuples would then not bound it.
    if (nary->keepAllowedTuples(getUb()))
        nary->preprojectall2();
}

// Adds empty ternaries on triangles of binaries, the tightest first, within a memory budget.
// Triangles are all collected before any is posted, since posting can link new cost functions into
// the very lists being walked.
void WCSP::ternaryCompletion()
{
    // A triangle needs three free variables.
    if (numberOfUnassignedVariables() <= 2) return;
    vector<TripleVarCostSize> triangles;
    // The other variable of a binary reached from v.
    auto other = [](BinaryConstraint* b, Variable* v) -> EnumeratedVariable* {
        int p = b->getIndex(v);
        if (p < 0) cvnInternalError("binary cost function reached from a variable outside its scope");
        return (EnumeratedVariable*)b->getVar(1 - p);
    };
    for (size_t ix = 0; ix < variables.size(); ix++) {
        checkTimeOut();
        if (!variables[ix]->enumerated()) continue;
        EnumeratedVariable* X = (EnumeratedVariable*)variables[ix];
        for (BTList<ConstraintLink>::iterator i1 = X->getConstrs()->begin(); i1 != X->getConstrs()->end(); ++i1) {
            Constraint* p = (*i1).constr;
            if (p->arity() != 2 || !p->extension()) continue;
            BinaryConstraint* bp = (BinaryConstraint*)p;
            EnumeratedVariable* Y = other(bp, X);
            // Requiring X < Y < Z by index finds a triangle from one corner only: variables 1, 4
            // and 6 are reached from 1 by way of 4, not from the other corners.
            if (Y->wcspIndex <= X->wcspIndex) continue;
            for (BTList<ConstraintLink>::iterator i2 = Y->getConstrs()->begin(); i2 != Y->getConstrs()->end(); ++i2) {
                Constraint* e = (*i2).constr;
                if (e == p || e->arity() != 2 || !e->extension()) continue;
                BinaryConstraint* be = (BinaryConstraint*)e;
                EnumeratedVariable* Z = other(be, Y);
                if (Z->wcspIndex <= Y->wcspIndex) continue;
                for (BTList<ConstraintLink>::iterator i3 = Z->getConstrs()->begin(); i3 != Z->getConstrs()->end(); ++i3) {
                    Constraint* m = (*i3).constr;
                    if (m == e || m->arity() != 2 || !m->extension()) continue;
                    BinaryConstraint* bm = (BinaryConstraint*)m;
                    // The third binary must lead back to X, or the path does not close.
                    if (other(bm, Z) != X) continue;
                    TripleVarCostSize t;
                    t.x = X;
                    t.y = Y;
                    t.z = Z;
                    t.cost = (float)(bp->computeTightness() + be->computeTightness() + bm->computeTightness());
                    // The first factor is widened so that the whole product is computed in 64
                    // bits.
                    t.size = (int64_t)X->getDomainInitSize() * Y->getDomainInitSize() * Z->getDomainInitSize();
                    triangles.push_back(t);
                }
            }
        }
    }
    // Being stable, the sort keeps triangles of equal tightness in the order of their variables,
    // so runs are repeatable.
    std::stable_sort(triangles.begin(), triangles.end(),
        [](const TripleVarCostSize& a, const TripleVarCostSize& b) { return a.cost > b.cost; });
    // The setting is multiplied up to bytes. At 1, the budget is 1048576; three domains of 10
    // values need 16 * 1000 = 16000, so 65 such triangles fit.
    const Double budget = (Double)Corvane::preprocessTernaryRPC * 1048576.;
    Double total = 0;
    int added = 0;
    for (const TripleVarCostSize& t : triangles) {
        checkTimeOut();
        Double need = 16. * (Double)t.size;
        // Skips instead of stopping, as a smaller triangle further down may still fit in what is
        // left.
        if (total + need > budget) continue;
        vector<Cost> zeros((size_t)t.size, MIN_COST);
        postTernaryConstraint(t.x->wcspIndex, t.y->wcspIndex, t.z->wcspIndex, zeros);
        added++;
        total += need;
    }
    cout << "Added " << added << "/" << triangles.size() << " zero-cost ternary cost functions." << endl;
}

// Every table entry and delta cost of a binary table set to 0.
static void clearBinary(BinaryConstraint* b)
{
    EnumeratedVariable* x = (EnumeratedVariable*)b->getVar(0);
    EnumeratedVariable* y = (EnumeratedVariable*)b->getVar(1);
    const unsigned int sx = x->getDomainInitSize(), sy = y->getDomainInitSize();
    // Runs over the initial sizes, so entries of values removed since are cleared too.
    for (unsigned int a = 0; a < sx; a++)
        for (unsigned int c = 0; c < sy; c++)
            b->setCost(a, c, MIN_COST);
    // The deltas go together with the entries; if kept, they would still count costs moved out of
    // a table that is now empty.
    StoreCostArray dx = b->getDeltaCosts(x);
    StoreCostArray dy = b->getDeltaCosts(y);
    for (unsigned int a = 0; a < sx; a++)
        dx[a] = MIN_COST;
    for (unsigned int c = 0; c < sy; c++)
        dy[c] = MIN_COST;
}

// Gathers costs of the binaries, and at higher levels of the variables, into each connected
// ternary, then projects the ternary again. Starting from the combined table can give better
// bounds than the separate ones did.
void WCSP::processTernary()
{
    vector<TernaryConstraint*> ternaries;
    for (size_t i = 0; i < costFunctions.size(); i++) {
        Constraint* c = costFunctions[i];
        if (c && c->connected() && !c->isSep() && c->arity() == 3 && c->extension())
            ternaries.push_back((TernaryConstraint*)c);
    }
    // Pool members from ternaryPoolUsed on are not bound to a scope yet and must not be read.
    for (int i = 0; i < ternaryPoolUsed; i++) {
        Constraint* c = ternaryPool[i];
        if (c->connected()) ternaries.push_back((TernaryConstraint*)c);
    }
    // Each key is read once: a comparison would read six variables.
    vector<std::pair<std::array<int, 3>, TernaryConstraint*>> keyed;
    keyed.reserve(ternaries.size());
    for (TernaryConstraint* t : ternaries)
        keyed.push_back({ ternaryDACKey(t), t });
    // Sorted in ascending order but walked from the back, so the ternary with the largest key is
    // handled first.
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); i++)
        ternaries[i] = keyed[i].second;
    // The test decrements afterwards, which lets an unsigned counter reach 0 without wrapping.
    for (size_t i = ternaries.size(); i-- > 0;) {
        checkTimeOut();
        TernaryConstraint* t = ternaries[i];
        EnumeratedVariable* x = t->getX();
        EnumeratedVariable* y = t->getY();
        EnumeratedVariable* z = t->getZ();
        // A binary still waiting is empty: nothing to move, nothing to clear.
        BinaryConstraint* bxy = t->binaryOn(0, 1);
        BinaryConstraint* bxz = t->binaryOn(0, 2);
        BinaryConstraint* byz = t->binaryOn(1, 2);
        // Disconnected binaries are left out of the sum. This also covers a binary shared by two
        // ternaries: the first one handled takes its costs and disconnects it, and the next counts
        // it only if it has been connected again.
        const bool cxy = bxy && bxy->connected(), cxz = bxz && bxz->connected(), cyz = byz && byz->connected();
        bool moved = false;
        for (EnumeratedVariable::iterator ia = x->begin(); ia != x->end(); ++ia)
            for (EnumeratedVariable::iterator ib = y->begin(); ib != y->end(); ++ib)
                for (EnumeratedVariable::iterator ic = z->begin(); ic != z->end(); ++ic) {
                    Cost c = MIN_COST;
                    if (cxy) c = cappedSum(c, bxy->getCost(x, y, *ia, *ib), MAX_COST);
                    if (cxz) c = cappedSum(c, bxz->getCost(x, z, *ia, *ic), MAX_COST);
                    if (cyz) c = cappedSum(c, byz->getCost(y, z, *ib, *ic), MAX_COST);
                    // Turns the sum of the three binary costs into the increment for this entry,
                    // with MAX_COST as the cap on the total.
                    c = cappedIncrement(t->getCost(*ia, *ib, *ic), c, MAX_COST);
                    if (c > MIN_COST) {
                        t->addCost(*ia, *ib, *ic, c);
                        moved = true;
                    }
                }
        // Comes after the whole table has been filled: clearing earlier would lose costs, and not
        // clearing would count them twice, here and in the ternary.
        for (BinaryConstraint* b : { bxy, bxz, byz }) {
            if (!b) continue;
            clearBinary(b);
            b->deconnect(true);
        }
        // Unary costs are drawn in only if binary costs were moved, since otherwise the table has
        // gained nothing to combine them with.
        if (moved && Corvane::LcLevel > 2) {
            for (int pos = 0; pos < 3; pos++) {
                EnumeratedVariable* v = (EnumeratedVariable*)t->getVar(pos);
                for (EnumeratedVariable::iterator it = v->begin(); it != v->end(); ++it) {
                    Cost u = v->getCost(*it);
                    // The full unary cost of the value is extended, charged to the deltas of this
                    // position in the scope, so pos and v must match.
                    if (u > MIN_COST) t->extend(v, *it, u, t->deltaCostsOf(pos));
                }
            }
        }
        if (Corvane::costfuncSeparate) t->decompose();
        // Tested again because decompose may have disconnected the ternary.
        if (t->connected()) t->projectTernary();
    }
}
