// Variable with an explicit finite domain and one unary cost per value,
// stored with an offset common to all values.
#ifndef CVN_ENUMVAR_H
#define CVN_ENUMVAR_H

#include <map>
#include <set>
#include <vector>

#include "core/cvndomain.h"
#include "core/cvnvariable.h"
#include "core/cvnwcsp.h"

// The operations that later variants never redefine are final, so that the
// cost functions' hot loops call them directly.
class EnumeratedVariable : public Variable {
protected:
    // Assignment does not shrink this list, so membership has to be read together with inf and
    // sup, as canbe does.
    Domain domain;
    StoreCostVector costs;
    // Common offset subtracted from every entry of costs. Raising it lowers all unary costs with a
    // single trailed write.
    StoreCost deltaCost;
    // Value expected to have zero unary cost. After a fast removal it may name a value that is
    // gone, until findSupport runs.
    StoreInt support;

    // One embedded link per queue, so queueing needs no allocation.
    DLink<VariableWithTimeStamp> linkACQueue;
    DLink<VariableWithTimeStamp> linkDACQueue;
    DLink<VariableWithTimeStamp> linkEAC1Queue;
    DLink<VariableWithTimeStamp> linkEAC2Queue;
    DLink<VariableWithTimeStamp> linkDEEQueue;

    ConstraintLink deeLink;
    // Indexed by pairs of values; filled in init only when DEE is above 1, otherwise empty.
    std::vector<ConstraintLink> deePairLinks;

    void init();
    // Answers already when nothing changed, failed on a contradiction, and now when the value was
    // taken by this call.
    Taken assignValue(Value newValue, const char* message) override;
    // The new bounds of increase/decrease once the values beyond are erased.
    Value eraseBelow(Value newInf);
    Value eraseAbove(Value newSup);

public:
    EnumeratedVariable(WCSP* wcsp, std::string n, Value iinf, Value isup);
    EnumeratedVariable(WCSP* wcsp, std::string n, Value* d, int dsize);
    ~EnumeratedVariable() override {}

    bool enumerated() const final { return true; }
    unsigned int getDomainSize() const final
    {
        // The list may still hold several values after an assignment, hence the separate case.
        return assigned() ? 1 : domain.getSize();
    }
    unsigned int getDomainInitSize() const { return domain.getInitSize(); }
    // The bounds are tested first: they keep values such as sup + 1 away from present, and they
    // hide values left in the list by an assignment.
    bool canbe(Value v) const final { return v >= inf && v <= sup && domain.present(v); }
    bool cannotbe(Value v) const final { return !canbe(v); }

    void increase(Value newInf, bool isDecision = false) override
    {
        if (!tryIncrease(newInf))
            WCSP::throwFailure();
    }
    void decrease(Value newSup, bool isDecision = false) override
    {
        if (!tryDecrease(newSup))
            WCSP::throwFailure();
    }
    void remove(Value remValue, bool isDecision = false) override
    {
        if (!tryRemove(remValue))
            WCSP::throwFailure();
    }
    bool tryIncrease(Value newInf) override;
    bool tryDecrease(Value newSup) override;
    bool tryRemove(Value remValue) override;
    void eliminate() override;

    Cost getInfCost() const final { return getCost(inf); }
    Cost getSupCost() const final { return getCost(sup); }
    void projectInfCost(Cost cost) override;
    void projectSupCost(Cost cost) override;
    // A stored 7 with an offset of 3 is a cost of 4. The value itself is the index, which is why
    // domains start at 0.
    Cost getCost(const Value value) const final { return costs[value] - deltaCost; }
    Value getSupport() const final { return support; }
    // Stores the value unchecked and does not queue DEE, unlike isEAC(Value) and tryFindSupport.
    void setSupport(Value val) { support = val; }
    void propagateNC() override
    {
        if (!tryPropagateNC())
            WCSP::throwFailure();
    }
    bool tryPropagateNC() override;
    bool verifyNC() override;
    bool isEAC() override;
    bool verifyDEE() override;
    void queueDEE() override;
    void print(std::ostream& os) override;

    // The forms that return a contradiction as false (reported, see
    // WCSP::failure) serve the hot chains; the others throw it.
    [[nodiscard]] bool tryIncreaseFast(Value newInf);
    [[nodiscard]] bool tryDecreaseFast(Value newSup);
    [[nodiscard]] virtual bool tryRemoveFast(Value val);
    void increaseFast(Value newInf)
    {
        if (!tryIncreaseFast(newInf))
            WCSP::throwFailure();
    }
    void decreaseFast(Value newSup)
    {
        if (!tryDecreaseFast(newSup))
            WCSP::throwFailure();
    }
    void removeFast(Value val)
    {
        if (!tryRemoveFast(val))
            WCSP::throwFailure();
    }
    [[nodiscard]] bool tryFindSupport();
    void project(Value value, Cost cost, bool delayed = false)
    {
        if (!tryProject(value, cost, delayed))
            WCSP::throwFailure();
    }
    // Inline: the cost functions' support loops move unary costs through them.
    [[nodiscard]] bool tryProject(Value value, Cost cost, bool delayed = false)
    {
        // Adds cost to one value and removes it once it can no longer beat the upper bound: with
        // bounds 3 and 10, a cost of 2 raised by 5 gives 7 + 3 >= 10. The support is not repaired,
        // so callers that may hit it must call findSupport.
        Cost oldcost = getCost(value);
        costs[value] += cost;
        Cost newcost = oldcost + cost;
        // The recorded maximum is outdated if its own value changed or if this value now exceeds
        // it.
        if (value == maxCostValue || newcost > maxCost)
            queueNC();
        // A value that leaves zero cost may have been what the DAC and EAC conditions relied on,
        // so both are checked again.
        if (oldcost == MIN_COST && cost > MIN_COST) {
            queueDAC();
            queueEAC1();
        }
        // With delayed set, the value stays in the domain and the removal is left to the next NC
        // propagation.
        if (newcost + wcsp->getLb() >= wcsp->getUb()) {
            if (delayed)
                queueNC();
            else
                return tryRemoveFast(value);
        }
        return true;
    }
    // Lowers one value's cost, so no removal test is needed. The maximum can change only if this
    // value held it. The caller must place the same cost elsewhere to keep totals equal.
    virtual void extend(Value value, Cost cost) final
    {
        costs[value] -= cost;
        if (value == maxCostValue)
            queueNC();
    }
    // Takes cost off all values through the offset. It must be paired with an equal rise of the
    // lower bound, as in tryFindSupport, and cost must not exceed the smallest unary cost, or some
    // value would turn negative.
    virtual void extendAll(Cost cost) final
    {
        deltaCost += cost;
        queueNC();
    }
    virtual void queueVAC2() {}

    void findSupport()
    {
        if (!tryFindSupport())
            WCSP::throwFailure();
    }
    bool isEAC(Value a);
    void queueAC();
    void queueDAC();
    void queueEAC1();
    void queueEAC2();
    [[nodiscard]] bool tryPropagateAC();
    [[nodiscard]] bool tryPropagateDAC();
    void fillEAC2(bool self);
    [[nodiscard]] bool tryPropagateEAC();
    void setCostProvidingPartition();

    // Dead-end elimination and domain order. single: the cheap mode, one
    // remembered refuter for the variable instead of one per pair.
    void propagateDEE(Value a, Value b, bool single = true);
    bool verifyDEE(Value a, Value b);
    ValueCost* sortDomain(std::vector<Cost>& costs);
    void permuteDomain(Value a, Value b);
    void permuteDomain(int numberOfPermutations);

    // Elimination of low-degree variables and functional merge; false: the
    // form does not apply and nothing changed.
    bool elimVar(BinaryConstraint* xy);
    bool elimVar(ConstraintLink xylink, ConstraintLink xzlink);
    bool elimVar(TernaryConstraint* xyz);
    Cost getBinaryCost(ConstraintLink c, Value myvalue, Value itsvalue);
    bool canbeMerged(EnumeratedVariable* x);
    void mergeTo(BinaryConstraint* xy, std::map<Value, Value>& functionalX);
    void assignWhenEliminated(Value newValue);

    const Domain& getDomainList() const { return domain; }
    Cost getDeltaCost() const { return deltaCost; }
    void getDomain(Value* array);
    void getDomainAndCost(ValueCost* array);
    Value nextValue(Value v) const;
    // Index and value coincide because the constructors accept only domains starting at 0.
    Value toValue(int idx) const { return idx; }
    unsigned int toIndex(Value v) const { return v; }

    ConstraintLink& getDEELink() { return deeLink; }
    std::vector<ConstraintLink>& getDEEPairLinks() { return deePairLinks; }

    // Walks the present values and tolerates removals, or even an assignment, during the loop;
    // tryPropagateNC relies on this when it removes the value it stands on.
    class iterator {
        const EnumeratedVariable* var;
        DLink<Value>* elt;

    public:
        iterator(const EnumeratedVariable* v = nullptr, DLink<Value>* e = nullptr)
            : var(v)
            , elt(e)
        {
        }
        Value operator*() const { return elt->content; }
        iterator& operator++()
        {
            // A removed link still leads onwards, so the walk skips removed ones. If the variable
            // was assigned during the loop, it jumps ahead to the assigned value when that has not
            // been reached yet, and otherwise ends.
            if (var->unassigned()) {
                elt = elt->next;
                while (elt && elt->removed)
                    elt = elt->next;
            } else if (elt->content < var->inf)
                elt = var->presentFrom(var->inf);
            else
                elt = nullptr;
            return *this;
        }
        bool operator==(const iterator& o) const { return elt == o.elt; }
        bool operator!=(const iterator& o) const { return elt != o.elt; }
    };

    iterator begin() const
    {
        // For an assigned variable the first link of the list may be a different value, so the
        // walk starts at inf and yields just that one.
        if (unassigned())
            return iterator(this, domain.getFirst());
        return iterator(this, presentFrom(inf));
    }
    iterator end() const { return iterator(this, nullptr); }

private:
    // The link of v, or the first present link after it.
    DLink<Value>* presentFrom(Value v) const
    {
        // v must lie in the initial range, since its link is looked up directly. The result is
        // null when no present value follows.
        DLink<Value>* l = domain.getLink(v);
        while (l && l->removed)
            l = l->next;
        return l;
    }
};

#endif
