// Binary table cost function. The table is never rewritten by propagation:
// a cost moved between the table and a unary cost is kept in a backtrackable
// delta of that value, so a move is one trailed store per value.
#ifndef CVN_BINCONSTR_H
#define CVN_BINCONSTR_H

#include <memory>

#include "core/cvncostsum.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnabstractbinconstr.h"

class BinaryConstraint : public AbstractBinaryConstraint<EnumeratedVariable, EnumeratedVariable> {
protected:
    unsigned int sizeX;
    unsigned int sizeY;
    // One contiguous block: the deltas of x, the deltas of y, then the table
    // (row-major, x's value first), plain costs, on the cost trail. A table
    // made empty (the binaries a ternary brings along) reads shared zeros
    // until its block is first written.
    StoreCostVector block;
    // Support hints of x then y, made on first use, all 0 then: a table whose
    // hints start elsewhere makes them at once.
    mutable SegmentBlock<Value, 2> supports;
    Value* supportsOf(int position) const
    {
        if (!supports.made())
            supports.grow({ sizeX, sizeY }, 0);
        return supports.segment(position);
    }
    Value* supportX() const { return supportsOf(0); }
    Value* supportY() const { return supportsOf(1); }
    // State of a running tuple enumeration, made on its first use: most
    // tables are never enumerated.
    struct Enumeration {
        EnumeratedVariable* var0;
        EnumeratedVariable* var1;
        EnumeratedVariable::iterator iter0;
        EnumeratedVariable::iterator iter1;
    };
    std::unique_ptr<Enumeration> enumeration;

    void layout(unsigned int sx, unsigned int sy);
    size_t blockSize() const { return (size_t)sizeX + sizeY + (size_t)sizeX * sizeY; }
    // Every change goes through a writable view: the block is the table's
    // own before one is made.
    StoreCostArray written()
    {
        if (block.empty())
            block.resize(blockSize());
        return block;
    }
    // Views into the block, laid out for the current sizes.
    StoreCostArray deltaCostsX() { return written(); }
    StoreCostArray deltaCostsY() { return written() + sizeX; }
    StoreCostArray costs() { return written() + ((size_t)sizeX + sizeY); }
    const StoreCostArray deltaCostsX() const { return block; }
    const StoreCostArray deltaCostsY() const { return block + sizeX; }
    const StoreCostArray costs() const { return block + ((size_t)sizeX + sizeY); }

    // The support searches; false: a contradiction (reported).
    template <typename T>
    [[nodiscard]] bool findSupport(T getCost, EnumeratedVariable* v, EnumeratedVariable* w,
        Value* supportV, StoreCostArray deltaCostsV);
    template <typename T>
    [[nodiscard]] bool findFullSupport(T getCost, EnumeratedVariable* v, EnumeratedVariable* w,
        Value* supportV, StoreCostArray deltaCostsV,
        Value* supportW, StoreCostArray deltaCostsW);
    // false: a contradiction (reported).
    template <typename T>
    [[nodiscard]] bool projection(T getCost, EnumeratedVariable* v, EnumeratedVariable* w, Value a, StoreCostArray deltaCostsV);
    template <typename T>
    [[nodiscard]] bool projectionFrom(T getCost, EnumeratedVariable* v, EnumeratedVariable::iterator iter, Value a,
        StoreCostArray deltaCostsV, bool supportBroken);
    static bool resumeProjection(const PendingAssignment& rest);
    template <typename T>
    bool isEAC(T getCost, EnumeratedVariable* w, Value a, Value* supportV);
    template <typename T>
    bool checkSupports(T getCost, EnumeratedVariable* v, EnumeratedVariable* w, bool full);

    [[nodiscard]] bool findSupportX() { return findSupport(Functor_getCost(*this), x, y, supportX(), deltaCostsX()); }
    [[nodiscard]] bool findSupportY() { return findSupport(Functor_getCostReverse(*this), y, x, supportY(), deltaCostsY()); }
    [[nodiscard]] bool findFullSupportX()
    {
        return findFullSupport(Functor_getCost(*this), x, y, supportX(), deltaCostsX(), supportY(), deltaCostsY());
    }
    [[nodiscard]] bool findFullSupportY()
    {
        return findFullSupport(Functor_getCostReverse(*this), y, x, supportY(), deltaCostsY(), supportX(), deltaCostsX());
    }

public:
    // Cost readers in the scope order of the caller's roles: (value of x,
    // value of y) and (value of y, value of x).
    struct Functor_getCost {
        const BinaryConstraint& obj;
        explicit Functor_getCost(const BinaryConstraint& in)
            : obj(in)
        {
        }
        inline Cost operator()(Value vx, Value vy) const { return obj.getCost(vx, vy); }
    };
    struct Functor_getCostReverse {
        const BinaryConstraint& obj;
        explicit Functor_getCostReverse(const BinaryConstraint& in)
            : obj(in)
        {
        }
        inline Cost operator()(Value vy, Value vx) const { return obj.getCost(vx, vy); }
    };

    // Registers the table and links it to x and y; the caller propagates it
    // once it is built, so that a contradiction never escapes a constructor.
    BinaryConstraint(WCSP* wcsp, EnumeratedVariable* xx, EnumeratedVariable* yy,
        std::vector<Cost>& tab, StoreStack<Cost, Cost>* storeCost);
    BinaryConstraint(WCSP* wcsp, StoreStack<Cost, Cost>* storeCost);
    // An empty table on (xx, yy) in the reserved index, disconnected, with
    // its hints at 0: see WCSP::makeReservedBinary.
    BinaryConstraint(WCSP* wcsp, int reservedIndex, EnumeratedVariable* xx, EnumeratedVariable* yy,
        StoreStack<Cost, Cost>* storeCost);
    ~BinaryConstraint() override {}

    // Binds a pool member to two variables; its links stay out of the lists
    // until reconnect. Entries beyond the old sizes start at 0.
    void fillElimConstr(EnumeratedVariable* xx, EnumeratedVariable* yy);

    bool extension() const override { return true; }

    inline Cost getCost(Value vx, Value vy) const
    {
        return costs()[vx * sizeY + vy] - deltaCostsX()[vx] - deltaCostsY()[vy];
    }
    inline Cost getCost(EnumeratedVariable* xx, EnumeratedVariable* yy, Value vx, Value vy) const
    {
        return (xx == x) ? getCost(vx, vy) : getCost(vy, vx);
    }
    // The table entry itself, deltas ignored.
    inline Cost getTableCost(Value vx, Value vy) const { return costs()[vx * sizeY + vy]; }

    void addCost(Value vx, Value vy, Cost c)
    {
        costs()[vx * sizeY + vy] += c;
    }
    void addCost(EnumeratedVariable* xx, EnumeratedVariable* yy, Value vx, Value vy, Cost c)
    {
        if (xx == x)
            addCost(vx, vy, c);
        else
            addCost(vy, vx, c);
    }
    void setCost(Value vx, Value vy, Cost c) { costs()[vx * sizeY + vy] = c; }
    void setCost(EnumeratedVariable* xx, EnumeratedVariable* yy, Value vx, Value vy, Cost c)
    {
        if (xx == x)
            setCost(vx, vy, c);
        else
            setCost(vy, vx, c);
    }

    StoreCostArray getDeltaCosts(EnumeratedVariable* v) { return (v == x) ? deltaCostsX() : deltaCostsY(); }
    Cost getDeltaCost(EnumeratedVariable* v, Value a) const { return (v == x) ? deltaCostsX()[a] : deltaCostsY()[a]; }
    Value getSupport(EnumeratedVariable* v, Value a) const { return (v == x) ? supportX()[a] : supportY()[a]; }
    void setSupport(EnumeratedVariable* v, Value a, Value b)
    {
        if (v == x)
            supportX()[a] = b;
        else
            supportY()[a] = b;
    }

    // Moves c from the table to the unary cost of (v, a); true when a is v's
    // unary support, which the caller must then re-establish.
    inline bool project(EnumeratedVariable* v, Value a, Cost c, StoreCostArray deltas)
    {
        if (!tryProject(v, a, c, deltas))
            WCSP::throwFailure();
        return a == v->getSupport();
    }
    // The move alone; false: a contradiction (reported).
    [[nodiscard]] inline bool tryProject(EnumeratedVariable* v, Value a, Cost c, StoreCostArray deltas)
    {
        if (c + wcsp->getLb() < wcsp->getUb()) {
            reportDelta(v, a, c);
            deltas[a] += c;
        }
        return v->tryProject(a, c, false);
    }
    inline void extend(EnumeratedVariable* v, Value a, Cost c, StoreCostArray deltas)
    {
        reportDelta(v, a, -c);
        deltas[a] -= c;
        v->extend(a, c);
    }
    // A tree decomposition accounts for every cost moved onto a unary cost.
    void reportDelta(EnumeratedVariable* v, Value a, Cost c)
    {
        if (wcsp->treeDecomposition)
            reportDeltaToTreeDecomposition(v, a, c);
    }
    void reportDeltaToTreeDecomposition(EnumeratedVariable* v, Value a, Cost c);

    void propagate() override;
    // A moved bound is served with the other removals of the AC queue.
    void increase(int varIndex) override { ((varIndex) ? y : x)->queueAC(); }
    void decrease(int varIndex) override { ((varIndex) ? y : x)->queueAC(); }
    void remove(int varIndex) override
    {
        if (!tryRemove(varIndex))
            WCSP::throwFailure();
    }
    bool tryRemove(int varIndex) override;
    void projectFromZero(int varIndex) override
    {
        if (!tryProjectFromZero(varIndex))
            WCSP::throwFailure();
    }
    bool tryProjectFromZero(int varIndex) override;
    void assign(int varIndex) override
    {
        if (!tryAssign(varIndex))
            WCSP::throwFailure();
    }
    bool tryAssign(int varIndex) override;
    void fillEAC2(int varIndex) override;
    bool isEAC(int varIndex, Value a) override;
    void findFullSupportEAC(int varIndex) override
    {
        if (!tryFindFullSupportEAC(varIndex))
            WCSP::throwFailure();
    }
    bool tryFindFullSupportEAC(int varIndex) override;
    bool verify() override;

    double computeTightness() override;
    void permute(EnumeratedVariable* v, Value a, Value b);
    bool isFunctional(EnumeratedVariable* vx, EnumeratedVariable* vy, std::map<Value, Value>& function);
    void addCosts(BinaryConstraint* other);

    int64_t space() const override { return (int64_t)sizeX * sizeY * 16; }
#ifdef CORVANE_CHECK
    bool hasEACSupport(int varIndex, Value a) override
    {
        Value* hints = (varIndex == 0) ? supportX() : supportY();
        Value kept = hints[a];
        bool supported = isEAC(varIndex, a);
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

    void firstlex() override { first(); }
    bool nextlex(std::wstring& t, Cost& c) override { return next(t, c); }
    void first() override;
    bool next(std::wstring& t, Cost& c) override;
    Cost getMaxFiniteCost() override;

    void setTuple(std::wstring& t, Cost c, EnumeratedVariable** scope_in) override;
    void addtoTuple(std::wstring& t, Cost c, EnumeratedVariable** scope_in) override;
    Cost evalsubstr(std::wstring& s, Constraint* ctr) override;

    std::pair<std::pair<Cost, Cost>, std::pair<Cost, Cost>> getMaxCost(int varIndex, Value a, Value b) override;
    void setInfiniteCost(Cost limit) override;

    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool original = true) override;
};

#endif
