// Per-value data of virtual arc consistency carried by variables and binary
// table cost functions, with the raw operations the VAC engine runs on them.
#ifndef CVN_VACUTILS_H
#define CVN_VACUTILS_H

#include <vector>

#include "core/cvnenumvar.h"
#include "costfunctions/cvnbinconstr.h"

class VACExtension;

class VACVariable : public EnumeratedVariable {
    VACExtension* vac;
    // Iteration stamps make every entry below stale at the next iteration,
    // so nothing is ever cleared.
    std::vector<long long> mark;
    std::vector<long long> kStamp;
    std::vector<int> k;
    std::vector<int> killer;
    StoreCost myThreshold;
    DLink<VariableWithTimeStamp> linkVACQueue;
    DLink<VariableWithTimeStamp> linkSeekSupport;

    void initVAC();
    // Half-way meeting of the unary cost of a and the smallest cost m of its
    // row; false when less than one unit would move.
    bool averagingStep(Value a, Cost m, Cost& e) const;
    void moveAveraged(Value a, Cost e);
    void averageBinary(BinaryConstraint* bc, int pos, Cost ub, bool& change);
    void averageTernary(Constraint* ctr, int pos, Cost ub, bool& change);
    void averageNary(Constraint* ctr, int pos, Cost ub, bool& change);

public:
    VACVariable(WCSP* wcsp, std::string name, Value inf, Value sup);
    VACVariable(WCSP* wcsp, std::string name, Value* values, int n);

    VACExtension* getVAC() const { return vac; }
    bool isNull(Cost c) const;
    // Null in Bool(P): below the thresholds, or no cost at all.
    bool isNullCost(Cost c) const { return c <= MIN_COST || isNull(c); }

    Cost getThreshold() const { return myThreshold; }
    void setThreshold(Cost c) { myThreshold = c; }

    int getK(Value a, long long stamp) const { return (kStamp[a] == stamp) ? k[a] : 0; }
    void setK(Value a, int kk, long long stamp)
    {
        k[a] = kk;
        kStamp[a] = stamp;
    }
    void addToK(Value a, int kk, long long stamp)
    {
        k[a] = (kStamp[a] == stamp) ? k[a] + kk : kk;
        kStamp[a] = stamp;
    }
    bool isMarked(Value a, long long stamp) const { return mark[a] == stamp; }
    void setMark(Value a, long long stamp) { mark[a] = stamp; }
    int getKiller(Value a) const { return killer[a]; }
    void setKiller(Value a, int i) { killer[a] = i; }

    void queueVAC();
    void queueSeekSupport();

    // Walk over the present values that starts at the first one >= v.
    DLink<Value>* presentLinkFrom(Value v) const
    {
        if (v > sup)
            return nullptr;
        if (v < inf)
            v = inf;
        DLink<Value>* l = domain.getLink(v);
        while (l && l->removed)
            l = l->next;
        return (l && l->content <= sup) ? l : nullptr;
    }
    DLink<Value>* nextPresentLink(DLink<Value>* l) const
    {
        do
            l = l->next;
        while (l && l->removed);
        return (l && l->content <= sup) ? l : nullptr;
    }

    // Silent domain reductions of pass 1; true when the domain would empty.
    bool removeVAC(Value v);
    bool increaseVAC(Value v);
    bool decreaseVAC(Value v);

    bool tryRemoveFast(Value v) override;

    bool averaging();

    // Raw change of the stored unary cost, used by the cost moves of pass 3.
    void addToStoredCost(Value a, Cost c) { costs[a] += c; }
};

class VACBinaryConstraint : public BinaryConstraint {
    std::vector<int> kX;
    std::vector<int> kY;
    std::vector<long long> kStampX;
    std::vector<long long> kStampY;
    StoreCost myThreshold;

public:
    VACBinaryConstraint(WCSP* wcsp, EnumeratedVariable* x, EnumeratedVariable* y, std::vector<Cost>& costs, StoreStack<Cost, Cost>* costTrail);
    VACBinaryConstraint(WCSP* wcsp, StoreStack<Cost, Cost>* costTrail);
    ~VACBinaryConstraint() override;

    void VACfillElimConstr();

    int getK(VACVariable* v, Value a, long long stamp) const;
    void setK(VACVariable* v, Value a, int kk, long long stamp);

    bool isNull(Cost c) const;
    bool isNullCost(Cost c) const { return c <= MIN_COST || isNull(c); }
    Cost getThreshold() const { return myThreshold; }
    void setThreshold(Cost c) { myThreshold = c; }

    bool revise(VACVariable* xi, Value a);

    void VACproject(VACVariable* x, Value a, Cost c);
    void VACextend(VACVariable* x, Value a, Cost c);
};

// Every binary table of a problem under VAC carries its VAC data: these
// make the kind the options ask for.
inline BinaryConstraint* newBinaryTable(WCSP* wcsp, EnumeratedVariable* x, EnumeratedVariable* y, std::vector<Cost>& costs, StoreStack<Cost, Cost>* costTrail)
{
    if (Corvane::vac)
        return new VACBinaryConstraint(wcsp, x, y, costs, costTrail);
    return new BinaryConstraint(wcsp, x, y, costs, costTrail);
}

inline BinaryConstraint* newBinaryPoolMember(WCSP* wcsp, StoreStack<Cost, Cost>* costTrail)
{
    if (Corvane::vac)
        return new VACBinaryConstraint(wcsp, costTrail);
    return new BinaryConstraint(wcsp, costTrail);
}

#endif
