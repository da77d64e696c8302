// Arithmetic cost functions on interval variables: a penalty outside a set
// of permitted values, soft x >= y + cst, and two kinds of disjunction of
// precedences. They reason on bounds only and talk to the variables through
// bound costs, charging each bound value once.
#ifndef CVN_ARITHMETIC_H
#define CVN_ARITHMETIC_H

#include <set>

#include "core/cvnintervar.h"
#include "costfunctions/cvnabstractbinconstr.h"
#include "costfunctions/cvnabstractunaryconstr.h"

class Unary : public AbstractUnaryConstraint<IntervalVariable> {
    std::set<Value> permitted;
    Cost penalty;
    StoreInt dxinf; // value last charged as x's lower bound
    StoreInt dxsup; // value last charged as x's upper bound

public:
    Unary(WCSP* wcsp, IntervalVariable* xx, Value* values, int n, Cost penalty, StoreStack<int, int>* valueTrail);

    double computeTightness() override;
    void propagate() override;
    void remove(int) override {}
    void assign(int) override;
    bool verify() override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool initial) override;
};

// x >= y + cst, the violation costing its amount, violations beyond
// deltamax forbidden.
class Supxyc : public AbstractBinaryConstraint<IntervalVariable, IntervalVariable> {
    int cst;
    int deltamax;
    StoreCost delta; // cost already moved to the lower bound
    StoreInt dxinf;
    StoreInt dysup;
    StoreCost dxcost;
    StoreCost dycost;

public:
    Supxyc(WCSP* wcsp, IntervalVariable* xx, IntervalVariable* yy, int cst, int deltamax,
        StoreStack<Cost, Cost>* costTrail, StoreStack<int, int>* valueTrail);

    double computeTightness() override { return 0.0; }
    void propagate() override;
    void remove(int) override {}
    void assign(int varIndex) override;
    bool verify() override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool initial) override;
};

// x >= y + csty or y >= x + cstx, a pair meeting neither costing penalty.
class Disjunction : public AbstractBinaryConstraint<IntervalVariable, IntervalVariable> {
    int cstx;
    int csty;
    Cost penalty;
    StoreInt dxinf;
    StoreInt dyinf;
    StoreInt dxsup;
    StoreInt dysup;

public:
    Disjunction(WCSP* wcsp, IntervalVariable* xx, IntervalVariable* yy, int cstx, int csty, Cost penalty,
        StoreStack<int, int>* valueTrail);

    double computeTightness() override { return 0.0; }
    void propagate() override;
    void remove(int) override {}
    bool verify() override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool initial) override;
};

// A disjunction between two tasks that may stay unscheduled: x = xmax
// (y = ymax) means "not scheduled" and costs costx (costy); two scheduled
// tasks must meet a disjunct.
class SpecialDisjunction : public AbstractBinaryConstraint<IntervalVariable, IntervalVariable> {
    int cstx;
    int csty;
    int xmax;
    int ymax;
    Cost costx;
    Cost costy;
    StoreCost deltaCost; // cost already moved to the lower bound
    StoreInt dxinf;
    StoreInt dyinf;
    StoreInt dxsup;
    StoreInt dysup;
    StoreCost dxinfCost;
    StoreCost dyinfCost;
    StoreCost dxsupCost;
    StoreCost dysupCost;

    // One task of the pair with its limit, its not-scheduled cost, the
    // distance by which the other task must follow it, and its charge marks.
    struct Side {
        IntervalVariable* var;
        int max;
        Cost cost;
        int cst;
        StoreInt& dinf;
        StoreCost& dinfCost;
        StoreInt& dsup;
        StoreCost& dsupCost;
    };
    Side sideX() { return { x, xmax, costx, cstx, dxinf, dxinfCost, dxsup, dxsupCost }; }
    Side sideY() { return { y, ymax, costy, csty, dyinf, dyinfCost, dysup, dysupCost }; }
    bool enforce(const Side& u, const Side& v);
    bool charge(const Side& u, const Side& v);
    void unscheduled(const Side& u, const Side& v);

public:
    SpecialDisjunction(WCSP* wcsp, IntervalVariable* xx, IntervalVariable* yy, int cstx, int csty, int xmax,
        int ymax, Cost costx, Cost costy, StoreStack<Cost, Cost>* costTrail, StoreStack<int, int>* valueTrail);

    double computeTightness() override { return 0.0; }
    void propagate() override;
    void remove(int) override {}
    void assign(int varIndex) override;
    bool verify() override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool initial) override;
};

#endif
