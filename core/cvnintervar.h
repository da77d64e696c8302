// Variable whose domain is the whole interval between its bounds; only the
// bounds move, each with its own unary cost.
#ifndef CVN_INTERVAR_H
#define CVN_INTERVAR_H

#include "core/cvnvariable.h"

// A value strictly between the bounds has no storage of its own and costs MIN_COST, so a cost can
// be projected on the current bounds alone.
class IntervalVariable : public Variable {
    // Both costs are built on the store's cost trail. They describe whichever value is the bound
    // now, so whoever moves a bound must reset its cost.
    StoreCost infCost;
    StoreCost supCost;

    Taken assignValue(Value newValue, const char* message) override;
    void moveInf(Value newInf, bool nc);
    void moveSup(Value newSup, bool nc);

public:
    IntervalVariable(WCSP* wcsp, std::string n, Value iinf, Value isup);

    bool enumerated() const override { return false; }
    // Widened before the subtraction so that far-apart bounds do not overflow it; [2,8] gives 7.
    unsigned int getDomainSize() const override { return (unsigned int)((int64_t)sup - inf + 1); }

    void increase(Value newInf, bool isDecision = false) override;
    void decrease(Value newSup, bool isDecision = false) override;
    void remove(Value remValue, bool isDecision = false) override;

    Cost getInfCost() const override { return infCost; }
    Cost getSupCost() const override { return supCost; }
    void projectInfCost(Cost cost) override;
    void projectSupCost(Cost cost) override;
    // Does not check the domain: a value outside the bounds also gets MIN_COST.
    Cost getCost(const Value value) const override
    {
        if (value == inf)
            return getInfCost();
        if (value == sup)
            return getSupCost();
        return MIN_COST;
    }
    void propagateNC() override;
    bool verifyNC() override;
    void print(std::ostream& os) override;

    void increaseFast(Value newInf);
    void decreaseFast(Value newSup);
};

#endif
