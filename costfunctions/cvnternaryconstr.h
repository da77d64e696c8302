// Ternary table cost function: a cost per triple of values of three
// enumerated variables, with delta costs per value, an optional functional
// storage form, and links to the three binary tables on its pairs.
#ifndef CVN_TERNARYCONSTR_H
#define CVN_TERNARYCONSTR_H

#include <climits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "search/cvnclusters.h"

// An internal inconsistency (a scope position out of range, equal DAC
// positions) is a fault of the caller: report it and stop.
[[noreturn]] void cvnInternalError(const char* what);

template <class T1, class T2, class T3>
class AbstractTernaryConstraint : public Constraint {
protected:
    // First, so that it takes the room the base leaves at its end.
    int dacvar;
    T1* x;
    T2* y;
    T3* z;
    // The variables' lists of cost functions thread through these links.
    mutable DLink<ConstraintLink> linkX;
    mutable DLink<ConstraintLink> linkY;
    mutable DLink<ConstraintLink> linkZ;

    // DAC scope position: the variable earliest in DAC order, z on ties.
    static int dacPosition(int p, int q, int r)
    {
        if (p < q && p < r) return 0;
        if (q < p && q < r) return 1;
        return 2;
    }

public:
    // Registered ternary on (x, y, z).
    AbstractTernaryConstraint(WCSP* wcsp, T1* xx, T2* yy, T3* zz)
        : Constraint(wcsp), dacvar(0), x(xx), y(yy), z(zz)
    {
        x->link(&linkX, this, 0);
        y->link(&linkY, this, 1);
        z->link(&linkZ, this, 2);
        dacvar = dacPosition(x->getDACOrder(), y->getDACOrder(), z->getDACOrder());
    }
    // Pool member: unregistered, no scope, links out of every list.
    AbstractTernaryConstraint(WCSP* wcsp, int index)
        : Constraint(wcsp, index), dacvar(0), x(nullptr), y(nullptr), z(nullptr)
    {
        int position = 0;
        for (DLink<ConstraintLink>* l : { &linkX, &linkY, &linkZ }) {
            l->content.constr = this;
            l->content.scopeIndex = position++;
        }
    }

    bool connected() final { return !linkX.removed && !linkY.removed && !linkZ.removed; }
    bool deconnected() final { return linkX.removed || linkY.removed || linkZ.removed; }
    int arity() const override { return 3; }
    DLink<ConstraintLink>* scopeLink(int scopeIndex) const override
    {
        return scopeIndex == 0 ? &linkX : (scopeIndex == 1 ? &linkY : &linkZ);
    }
    Variable* getVar(int i) const override
    {
        switch (i) {
        case 0: return x;
        case 1: return y;
        case 2: return z;
        default: cvnInternalError("ternary cost function: scope position out of range");
        }
    }
    int getIndex(Variable* v) const override
    {
        if (v == x) return 0;
        if (v == y) return 1;
        if (v == z) return 2;
        return -1;
    }
    int getSmallestVarIndexInScope(int forbidden) override
    {
        switch (forbidden) {
        case 0: return std::min(y->wcspIndex, z->wcspIndex);
        case 1: return std::min(x->wcspIndex, z->wcspIndex);
        case 2: return std::min(x->wcspIndex, y->wcspIndex);
        default: cvnInternalError("ternary cost function: scope position out of range");
        }
    }
    int getSmallestVarIndexInScope() override
    {
        return std::min(x->wcspIndex, std::min(y->wcspIndex, z->wcspIndex));
    }
    int getSmallestDACIndexInScope(int forbidden) override
    {
        switch (forbidden) {
        case 0: return std::min(y->getDACOrder(), z->getDACOrder());
        case 1: return std::min(x->getDACOrder(), z->getDACOrder());
        case 2: return std::min(x->getDACOrder(), y->getDACOrder());
        default: cvnInternalError("ternary cost function: scope position out of range");
        }
    }
    int getDACScopeIndex() override { return dacvar; }
    void setDACScopeIndex() override
    {
        dacvar = dacPosition(x->getDACOrder(), y->getDACOrder(), z->getDACOrder());
    }
    void getScope(std::map<int, int>& out) override
    {
        out.clear();
        out[x->wcspIndex] = 0;
        out[y->wcspIndex] = 1;
        out[z->wcspIndex] = 2;
    }
};

class TernaryConstraint;

// Cost readers, cost adders and function readers of a ternary table, taking
// their arguments in role order. P0, P1, P2 give the scope position of the
// first, second and third argument, so that the support algorithms below are
// written once and instantiated for every order of the scope roles.
template <int P0, int P1, int P2>
struct TernaryRoles {
    static inline void place(Value r0, Value r1, Value r2, Value& a, Value& b, Value& c)
    {
        Value v[3];
        v[P0] = r0;
        v[P1] = r1;
        v[P2] = r2;
        a = v[0];
        b = v[1];
        c = v[2];
    }
};

template <int P0, int P1, int P2>
struct Functor_getCostRoles {
    TernaryConstraint* t;
    explicit Functor_getCostRoles(TernaryConstraint* tt) : t(tt) {}
    inline Cost operator()(Value r0, Value r1, Value r2) const;
};
template <int P0, int P1, int P2>
struct Functor_getCostWithBinariesRoles {
    TernaryConstraint* t;
    explicit Functor_getCostWithBinariesRoles(TernaryConstraint* tt) : t(tt) {}
    inline Cost operator()(Value r0, Value r1, Value r2) const;
};
template <int P0, int P1, int P2>
struct Functor_addCostRoles {
    TernaryConstraint* t;
    explicit Functor_addCostRoles(TernaryConstraint* tt) : t(tt) {}
    inline void operator()(Value r0, Value r1, Value r2, Cost c) const;
};
// D is the scope position of the determined variable, A0 and A1 those of its
// two arguments in call order.
template <int D, int A0, int A1>
struct Functor_getFunctionRoles {
    TernaryConstraint* t;
    explicit Functor_getFunctionRoles(TernaryConstraint* tt) : t(tt) {}
    inline Value operator()(Value r0, Value r1) const;
};

#define CVN_TERNARY_FUNCTORS(S, I0, I1, I2)                                  \
    typedef Functor_getCostRoles<I0, I1, I2> Functor_getCost##S;             \
    typedef Functor_getCostWithBinariesRoles<I0, I1, I2> Functor_getCostWithBinaries##S; \
    typedef Functor_addCostRoles<I0, I1, I2> Functor_addCost##S;             \
    typedef Functor_getFunctionRoles<I0, I1, I2> Functor_getFunction##S;
CVN_TERNARY_FUNCTORS(XYZ, 0, 1, 2)
CVN_TERNARY_FUNCTORS(XZY, 0, 2, 1)
CVN_TERNARY_FUNCTORS(YXZ, 1, 0, 2)
CVN_TERNARY_FUNCTORS(YZX, 1, 2, 0)
CVN_TERNARY_FUNCTORS(ZXY, 2, 0, 1)
CVN_TERNARY_FUNCTORS(ZYX, 2, 1, 0)
#undef CVN_TERNARY_FUNCTORS

class TernaryConstraint : public AbstractTernaryConstraint<EnumeratedVariable, EnumeratedVariable, EnumeratedVariable> {
public:
    typedef std::pair<Value, Value> ValuePair;
    static constexpr Value NO_FUNCTION_VALUE = INT_MAX;

protected:
    unsigned int sizeX;
    unsigned int sizeY;
    unsigned int sizeZ;
    // One byte for the three: the object then ends a size class lower.
    bool functionalX : 1;
    bool functionalY : 1;
    bool functionalZ : 1;
    // Whether the binary of xy, xz, yz had its index reserved at posting
    // instead of being made (WCSP::emptyBinariesMayWait): those indices come
    // just before the ternary's own, in that order. The binary is made when
    // first reached; until then its pointer is null.
    bool reservedXY : 1;
    bool reservedXZ : 1;
    bool reservedYZ : 1;
    // Connection state of xy, xz, yz as last read: the support searches
    // read binary costs through it instead of asking each binary.
    bool connectedXY = false;
    bool connectedXZ = false;
    bool connectedYZ = false;
    // One block of costs on the cost trail: the deltas of x, y and z, then
    // the table (full form) or costsYZ (functional form).
    StoreCostVector block;
    // Function tables of x, y and z, one block, kept only when a flag is
    // set; null otherwise.
    std::unique_ptr<Value[]> functions;
    // Support hints of x, y and z, made on first use, all (0, 0) then: a
    // table whose hints start elsewhere makes them at once.
    mutable SegmentBlock<ValuePair, 3> supports;
    BinaryConstraint* xy;
    BinaryConstraint* xz;
    BinaryConstraint* yz;
    // State of a running tuple enumeration, made on its first use: most
    // tables are never enumerated.
    struct Enumeration {
        EnumeratedVariable* var0;
        EnumeratedVariable* var1;
        EnumeratedVariable* var2;
        EnumeratedVariable::iterator iter0;
        EnumeratedVariable::iterator iter1;
        EnumeratedVariable::iterator iter2;
    };
    std::unique_ptr<Enumeration> enumeration;

    // Pairs of scope positions by number: xy, xz, yz.
    static int pairNumber(int i, int j) { return i + j - 1; }
    BinaryConstraint*& slotOn(int i, int j) { return pairNumber(i, j) == 0 ? xy : (pairNumber(i, j) == 1 ? xz : yz); }
    bool& connectedOn(int i, int j)
    {
        return pairNumber(i, j) == 0 ? connectedXY : (pairNumber(i, j) == 1 ? connectedXZ : connectedYZ);
    }
    bool reservedOn(int pair) const { return pair == 0 ? reservedXY : (pair == 1 ? reservedXZ : reservedYZ); }
    BinaryConstraint* makeReserved(int pair);

    // Lays the block out for the current sizes, with a table of tableSize
    // entries after the deltas; entries already there are kept.
    void layout(size_t tableSize);
    // Views into the block and the function tables, laid out for the
    // current sizes; a function table is null without its tables.
    StoreCostArray deltaCostsX() { return block; }
    StoreCostArray deltaCostsY() { return block + sizeX; }
    StoreCostArray deltaCostsZ() { return block + ((size_t)sizeX + sizeY); }
    StoreCostArray costs() { return block + ((size_t)sizeX + sizeY + sizeZ); }
    StoreCostArray costsYZ() { return costs(); }
    const StoreCostArray deltaCostsX() const { return block; }
    const StoreCostArray deltaCostsY() const { return block + sizeX; }
    const StoreCostArray deltaCostsZ() const { return block + ((size_t)sizeX + sizeY); }
    const StoreCostArray costs() const { return block + ((size_t)sizeX + sizeY + sizeZ); }
    const StoreCostArray costsYZ() const { return costs(); }
    Value* functionX() { return functions.get(); }
    Value* functionY() { return functions ? functions.get() + (size_t)sizeY * sizeZ : nullptr; }
    Value* functionZ()
    {
        return functions ? functions.get() + (size_t)sizeY * sizeZ + (size_t)sizeX * sizeZ : nullptr;
    }
    const Value* functionX() const { return const_cast<TernaryConstraint*>(this)->functionX(); }
    const Value* functionY() const { return const_cast<TernaryConstraint*>(this)->functionY(); }
    const Value* functionZ() const { return const_cast<TernaryConstraint*>(this)->functionZ(); }

    template <int, int, int> friend struct Functor_getCostRoles;
    template <int, int, int> friend struct Functor_getCostWithBinariesRoles;
    template <int, int, int> friend struct Functor_addCostRoles;
    template <int, int, int> friend struct Functor_getFunctionRoles;

public:
    // Registers the table and links it to its scope; the caller propagates
    // it once built, so that a contradiction never escapes a constructor
    // and leaves a freed table in the problem.
    TernaryConstraint(WCSP* wcsp, EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z,
        BinaryConstraint* xy, BinaryConstraint* xz, BinaryConstraint* yz,
        std::vector<Cost>& table, StoreStack<Cost, Cost>* costTrail, unsigned int reserved = 0);
    TernaryConstraint(WCSP* wcsp, StoreStack<Cost, Cost>* costTrail);
    ~TernaryConstraint() override {}

    bool extension() const override { return true; }

    // --- current costs -----------------------------------------------------
    inline bool functionalForm() const { return functionalX; }
    inline Cost getCost(Value a, Value b, Value c) const
    {
        if (functionalX) {
            unsigned int i = b * sizeZ + c;
            if (functionX()[i] != a) return wcsp->getUb();
            return costsYZ()[i] - deltaCostsX()[a] - deltaCostsY()[b] - deltaCostsZ()[c];
        }
        return costs()[(a * sizeY + b) * sizeZ + c] - deltaCostsX()[a] - deltaCostsY()[b] - deltaCostsZ()[c];
    }
    Cost getCost(EnumeratedVariable* vx, EnumeratedVariable* vy, EnumeratedVariable* vz, Value a, Value b, Value c) const
    {
        Value v[3];
        v[getIndex(vx)] = a;
        v[getIndex(vy)] = b;
        v[getIndex(vz)] = c;
        return getCost(v[0], v[1], v[2]);
    }
    Cost getCostWithBinaries(Value a, Value b, Value c)
    {
        refreshBinaryConnections();
        return getCostWithCachedBinaries(a, b, c);
    }
    void addCost(Value a, Value b, Value c, Cost cost);
    void addCost(EnumeratedVariable* vx, EnumeratedVariable* vy, EnumeratedVariable* vz, Value a, Value b, Value c, Cost cost)
    {
        Value v[3];
        v[getIndex(vx)] = a;
        v[getIndex(vy)] = b;
        v[getIndex(vz)] = c;
        addCost(v[0], v[1], v[2], cost);
    }
    // Sets one tuple's cost (scope order); a finite cost on a triple outside
    // the function of a functional table cannot be represented.
    void setcost(Value a, Value b, Value c, Cost cost);
    void addCosts(TernaryConstraint* other);

    // Inline, as the binary moves: the support loops call them per value.
    bool project(EnumeratedVariable* v, Value a, Cost cost, StoreCostArray deltas)
    {
        if (cost + wcsp->getLb() < wcsp->getUb()) {
            if (wcsp->treeDecomposition) reportDeltaToTreeDecomposition(v, a, cost);
            deltas[a] += cost;
            if (!functionalX && (functionalY || functionalZ)) keepOutsideFunctions(v, a, cost);
        }
        v->project(a, cost, false);
        return a == v->getSupport();
    }
    void extend(EnumeratedVariable* v, Value a, Cost cost, StoreCostArray deltas)
    {
        if (wcsp->treeDecomposition) reportDeltaToTreeDecomposition(v, a, -cost);
        deltas[a] -= cost;
        v->extend(a, cost);
    }
    void reportDeltaToTreeDecomposition(EnumeratedVariable* v, Value a, Cost c);
    // Whether the triple (scope order) disagrees with a function table whose
    // flag is set: the pair searches pass over it as forbidden.
    bool outsideFunction(Value a, Value b, Value c) const
    {
        return (functionalX && functionX()[b * sizeZ + c] != a) || (functionalY && functionY()[a * sizeZ + c] != b)
            || (functionalZ && functionZ()[a * sizeY + b] != c);
    }
    void keepOutsideFunctions(EnumeratedVariable* v, Value a, Cost cost);

    // --- pool members and binary links --------------------------------------
    void fillElimConstr(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, Constraint* from);
    void fillElimConstrBinaries();
    void setDuplicates();
    BinaryConstraint* commonBinary(TernaryConstraint* other);
    BinaryConstraint* xyConstr() { return companionOn(0, 1); }
    BinaryConstraint* xzConstr() { return companionOn(0, 2); }
    BinaryConstraint* yzConstr() { return companionOn(1, 2); }
    // The binary on the pair of scope positions (i, j) as it stands: null
    // while it waits to be made, which reads as empty and disconnected.
    BinaryConstraint* binaryOn(int i, int j) const { return const_cast<TernaryConstraint*>(this)->slotOn(i, j); }
    // Whether the binary on (i, j) waits to be made.
    bool waitsOn(int i, int j) const { return reservedOn(pairNumber(i, j)) && !binaryOn(i, j); }
    // The binary on (i, j), made first if it waits: for every caller that
    // may give it costs, connect it or keep it.
    BinaryConstraint* companionOn(int i, int j)
    {
        BinaryConstraint* b = slotOn(i, j);
        return (b || !reservedOn(pairNumber(i, j))) ? b : makeReserved(pairNumber(i, j));
    }
    BinaryConstraint* companionOn(Variable* u, Variable* v) { return companionOn(getIndex(u), getIndex(v)); }
    void makeWaitingBinaries();
    EnumeratedVariable* getX() const { return x; }
    EnumeratedVariable* getY() const { return y; }
    EnumeratedVariable* getZ() const { return z; }
    bool isFunctionalX() const { return functionalX; }
    bool isFunctionalY() const { return functionalY; }
    bool isFunctionalZ() const { return functionalZ; }
    Value getFunctionX(Value b, Value c) const { return functionX()[b * sizeZ + c]; }
    StoreCostArray deltaCostsOf(int position)
    {
        return position == 0 ? deltaCostsX() : (position == 1 ? deltaCostsY() : deltaCostsZ());
    }

    // --- scope, connection, conflicts ---------------------------------------
    void deconnect(bool reuse = false) override;
    void reconnect() override;
    std::set<Constraint*> subConstraint() override;
    int64_t getConflictWeight() const override;
    int64_t getConflictWeight(int varIndex) const override;

    // --- tuples and statistics ----------------------------------------------
    void setTuple(std::wstring& tuple, Cost cost, EnumeratedVariable** scopeVars) override;
    void addtoTuple(std::wstring& tuple, Cost cost, EnumeratedVariable** scopeVars) override;
    void setTuple(int* values, Cost cost, EnumeratedVariable** scopeVars) override;
    void addtoTuple(int* values, Cost cost, EnumeratedVariable** scopeVars) override;
    Cost evalsubstr(std::wstring& tuple, Constraint* ctr) override;
    void first() override;
    void first(EnumeratedVariable* vx, EnumeratedVariable* vy) override;
    bool next(std::wstring& tuple, Cost& cost) override;
    Cost getMaxFiniteCost() override;
    void firstlex() override { first(); }
    bool nextlex(std::wstring& tuple, Cost& cost) override { return next(tuple, cost); }
    int64_t space() const override { return (int64_t)sizeX * sizeY * sizeZ * 16; }
#ifdef CORVANE_CHECK
    bool hasEACSupport(int position, Value a) override
    {
        ValuePair* hints = (position == 0) ? supportX() : (position == 1) ? supportY() : supportZ();
        ValuePair kept = hints[a];
        bool supported = isEAC(position, a);
        hints[a] = kept;
        return supported;
    }
    bool holdsNoCost() const
    {
        for (Cost c : block)
            if (c != MIN_COST)
                return false;
        return true;
    }
#endif
    double computeTightness() override;
    std::pair<std::pair<Cost, Cost>, std::pair<Cost, Cost>> getMaxCost(int position, Value a, Value b) override;
    void setInfiniteCost(Cost limit) override;
    void dump(std::ostream& os, bool initial = true) override;
    void print(std::ostream& os) override;

    // --- soft arc consistency -----------------------------------------------
    void propagate() override;
    void increase(int position) override { getVarAt(position)->queueAC(); }
    void decrease(int position) override { getVarAt(position)->queueAC(); }
    void remove(int position) override;
    void projectFromZero(int position) override;
    void findFullSupportEAC(int position) override;
    void fillEAC2(int position) override;
    bool isEAC(int position, Value a) override;
    bool verify() override;
    void findFullSupportX();
    void findFullSupportY();
    void findFullSupportZ();

    // --- assignment, projection onto binaries, separability -----------------
    void assign(int position) override;
    void projectTernary();
    bool separability(EnumeratedVariable* u, EnumeratedVariable* w) override;
    void separate(EnumeratedVariable* u, EnumeratedVariable* w) override;

protected:
    EnumeratedVariable* getVarAt(int position) const { return position == 0 ? x : (position == 1 ? y : z); }
    ValuePair* supportsOf(int position) const
    {
        if (!supports.made())
            supports.grow({ sizeX, sizeY, sizeZ }, ValuePair(0, 0));
        return supports.segment(position);
    }
    ValuePair* supportX() const { return supportsOf(0); }
    ValuePair* supportY() const { return supportsOf(1); }
    ValuePair* supportZ() const { return supportsOf(2); }
    void refreshBinaryConnections();
    inline Cost getCostWithCachedBinaries(Value a, Value b, Value c) const
    {
        Cost res = getCost(a, b, c);
        if (connectedXY) res = cappedSum(res, xy->getCost(x, y, a, b), MAX_COST);
        if (connectedXZ) res = cappedSum(res, xz->getCost(x, z, a, c), MAX_COST);
        if (connectedYZ) res = cappedSum(res, yz->getCost(y, z, b, c), MAX_COST);
        return res;
    }
    // The stored pair of a support vector, read and written in role order.
    static inline ValuePair rolePair(const ValuePair& p, bool inScopeOrder)
    {
        return inScopeOrder ? p : ValuePair(p.second, p.first);
    }
    BinaryConstraint* linkBinary(EnumeratedVariable* u, EnumeratedVariable* v);
    void setDuplicateLink(BinaryConstraint*& link, EnumeratedVariable* u, EnumeratedVariable* v);
    void markDuplicate();
    void queueScope();

    template <class GetCostSPQ, class FunP, class FunQ>
    void findSupport(GetCostSPQ getCostSPQ, bool functionalP, FunP getFunctionP, bool functionalQ, FunQ getFunctionQ,
        EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, int posS, int posP, int posQ,
        ValuePair* supportS, StoreCostArray deltaCostsS,
        ValuePair* supportP, ValuePair* supportQ);

    template <class GetCostSPQ, class GetCostWithBinariesSPQ, class AddCostSPQ, class AddCostSQP, class AddCostPQS,
        class FunP, class FunQ>
    void findFullSupport(GetCostSPQ getCostSPQ,
        GetCostWithBinariesSPQ getCostWithBinariesSPQ,
        AddCostSPQ addCostSPQ, AddCostSQP addCostSQP, AddCostPQS addCostPQS,
        bool functionalS, bool functionalP, FunP getFunctionP, bool functionalQ, FunQ getFunctionQ,
        EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, int posS, int posP, int posQ,
        ValuePair* supportS, StoreCostArray deltaCostsS,
        ValuePair* supportP, ValuePair* supportQ,
        BinaryConstraint* SP, BinaryConstraint* SQ, BinaryConstraint* PQ);

    template <class AddCostUVW>
    void extend(AddCostUVW addCostUVW, BinaryConstraint* UV, EnumeratedVariable* U, EnumeratedVariable* V,
        EnumeratedVariable* W, Value a, Value b, Cost c);

    template <class GetCostWithBinariesSPQ, class FunP, class FunQ>
    bool isEAC(GetCostWithBinariesSPQ getCostWithBinariesSPQ, bool functionalP, FunP getFunctionP,
        bool functionalQ, FunQ getFunctionQ, EnumeratedVariable* S, Value a,
        EnumeratedVariable* P, EnumeratedVariable* Q, ValuePair* supportS);

    void fillEAC2(EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, ValuePair* supportS);
    bool verify(EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q);

    template <class GetCostSPQ, class GetCostPQS, class AddCostPQS>
    void projectTernaryBinary(GetCostSPQ getCostSPQ, GetCostPQS getCostPQS, AddCostPQS addCostPQS,
        EnumeratedVariable* S, EnumeratedVariable* P, EnumeratedVariable* Q, BinaryConstraint* PQ);
    void projectOut(int position);

    bool functionalAt(int position) const { return position == 0 ? functionalX : (position == 1 ? functionalY : functionalZ); }
    template <int S, int P, int Q> void findSupportRoles();
    void findSupportAt(int position);
    template <class CostOf, class FunP, class FunQ>
    Cost bestPair(CostOf costOf, bool functionalP, FunP getFunctionP, bool functionalQ, FunQ getFunctionQ,
        Value a, EnumeratedVariable* P, EnumeratedVariable* Q, Value& bestP, Value& bestQ);
    template <int S, int P, int Q> void findFullSupportRoles();
    template <int S, int P, int Q> bool isEACRoles(Value a);
    template <int S, int P, int Q> void projectRoles();
};

template <int P0, int P1, int P2>
inline Cost Functor_getCostRoles<P0, P1, P2>::operator()(Value r0, Value r1, Value r2) const
{
    Value a, b, c;
    TernaryRoles<P0, P1, P2>::place(r0, r1, r2, a, b, c);
    return t->getCost(a, b, c);
}
template <int P0, int P1, int P2>
inline Cost Functor_getCostWithBinariesRoles<P0, P1, P2>::operator()(Value r0, Value r1, Value r2) const
{
    Value a, b, c;
    TernaryRoles<P0, P1, P2>::place(r0, r1, r2, a, b, c);
    return t->getCostWithCachedBinaries(a, b, c);
}
template <int P0, int P1, int P2>
inline void Functor_addCostRoles<P0, P1, P2>::operator()(Value r0, Value r1, Value r2, Cost cost) const
{
    Value a, b, c;
    TernaryRoles<P0, P1, P2>::place(r0, r1, r2, a, b, c);
    t->addCost(a, b, c, cost);
}
template <int D, int A0, int A1>
inline Value Functor_getFunctionRoles<D, A0, A1>::operator()(Value r0, Value r1) const
{
    // The function table of position D is indexed by the values of the two
    // other positions in scope order.
    Value lo = (A0 < A1) ? r0 : r1;
    Value hi = (A0 < A1) ? r1 : r0;
    switch (D) {
    case 0: return t->functionX()[lo * t->sizeZ + hi];
    case 1: return t->functionY()[lo * t->sizeZ + hi];
    default: return t->functionZ()[lo * t->sizeY + hi];
    }
}

#endif
