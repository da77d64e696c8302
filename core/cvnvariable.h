// Base of every variable: bounds, links to cost functions, node-consistency
// bookkeeping, queue links and tree-decomposition data.
#ifndef CVN_VARIABLE_H
#define CVN_VARIABLE_H

#include <array>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cvnqueue.h"
#include "core/cvnstore.h"

class WCSP;
class Constraint;
class BinaryConstraint;
class TernaryConstraint;

// Base of variables and cost functions: the owning problem and the index.
class WCSPLink {
public:
    WCSP* wcsp;
    int wcspIndex;
    WCSPLink(WCSP* w, int index)
        : wcsp(w)
        , wcspIndex(index)
    {
    }
};

class Variable : public WCSPLink {
protected:
    std::string name;
    int dac;
    long long currentVarIdStamp;
    int currentVarId;

    StoreInt inf;
    StoreInt sup;
    BTList<ConstraintLink> constrs;

    StoreCost maxCost;
    StoreInt maxCostValue;
    StoreInt NCBucket;
    DLink<Variable*> linkNCBucket;
    DLink<VariableWithTimeStamp> linkNCQueue;
    DLink<VariableWithTimeStamp> linkIncDecQueue;
    DLink<VariableWithTimeStamp> linkEliminateQueue;

    StoreInt cluster;

    // Takes the value without telling the cost functions.
    enum class Taken { already,
        now,
        failed };
    virtual Taken assignValue(Value newValue, const char* message) = 0;
    // false: a contradiction, reported.
    [[nodiscard]] static bool tryAnnouncePendingAssignments(WCSP* wcsp);

    // Visits the present links in list order; a link erased while it is
    // visited still leads to its old successor.
    template <class F>
    void forEachConstr(F f)
    {
        for (DLink<ConstraintLink>* l = constrs.getFirst(); l;) {
            f(l->content.constr, l->content.scopeIndex);
            l = l->next;
            while (l && l->removed)
                l = l->next;
        }
    }
    // forEachConstr, stopped by the first f that returns false.
    template <class F>
    bool tryEachConstr(F f)
    {
        for (DLink<ConstraintLink>* l = constrs.getFirst(); l;) {
            if (!f(l->content.constr, l->content.scopeIndex))
                return false;
            l = l->next;
            while (l && l->removed)
                l = l->next;
        }
        return true;
    }

public:
    bool isSep;
    std::set<std::pair<int, int>> sepPos;

    Variable(WCSP* w, std::string n, Value iinf, Value isup);
    virtual ~Variable() {}

    virtual bool enumerated() const = 0;
    virtual unsigned int getDomainSize() const = 0;
    virtual bool canbe(Value v) const { return v >= inf && v <= sup; }
    virtual bool cannotbe(Value v) const { return v < inf || v > sup; }
    virtual void increase(Value newInf, bool isDecision = false) = 0;
    virtual void decrease(Value newSup, bool isDecision = false) = 0;
    virtual void remove(Value remValue, bool isDecision = false) = 0;
    // The same, a contradiction returned as false (reported) by the
    // variables whose failures are common; the others throw it.
    [[nodiscard]] virtual bool tryIncrease(Value newInf)
    {
        increase(newInf);
        return true;
    }
    [[nodiscard]] virtual bool tryDecrease(Value newSup)
    {
        decrease(newSup);
        return true;
    }
    [[nodiscard]] virtual bool tryRemove(Value remValue)
    {
        remove(remValue);
        return true;
    }
    // Assigns and tells every cost function before returning (assign: the
    // assignments this forces are told in the same loop, not by recursion),
    // or leaves them to the caller (assignLS, which collects them).
    virtual void assign(Value newValue, bool isDecision = false);
    // assign, a contradiction returned as false (reported, the problem's
    // state left as a throw leaves it).
    [[nodiscard]] bool tryAssign(Value newValue);
    virtual void assignLS(Value newValue, std::vector<Constraint*>& delayedCtrs);
    virtual void eliminate();
    virtual Cost getInfCost() const = 0;
    virtual Cost getSupCost() const = 0;
    virtual void projectInfCost(Cost cost) = 0;
    virtual void projectSupCost(Cost cost) = 0;
    virtual Cost getCost(const Value value) const = 0;
    virtual Value getSupport() const { return inf; }
    virtual void propagateNC() = 0;
    [[nodiscard]] virtual bool tryPropagateNC()
    {
        propagateNC();
        return true;
    }
    virtual bool verifyNC() = 0;
    virtual bool isEAC() { return true; }
    virtual bool verifyDEE() { return true; }
    virtual void queueDEE() {}
    virtual void print(std::ostream& os) = 0;

    const std::string& getName() const { return name; }
    int getDACOrder() const { return dac; }
    void setDACOrder(int order) { dac = order; }
    Value getInf() const { return inf; }
    Value getSup() const { return sup; }
    Value getValue() const { return inf; }
    bool assigned() const { return inf == sup; }
    bool unassigned() const { return inf != sup; }
    int getDegree() const { return constrs.getSize(); }
    Cost getMaxCost() const { return maxCost; }
    Value getMaxCostValue() const { return maxCostValue; }
    int getCluster() const { return cluster; }
    void setCluster(int c) { cluster = c; }
    int getCurrentVarId();
    void setCurrentVarId(int idx);

    BTList<ConstraintLink>* getConstrs() { return &constrs; }
    DLink<ConstraintLink>* firstConstr() const { return constrs.getFirst(); }
    DLink<ConstraintLink>* lastConstr() const { return constrs.getLast(); }
    BTList<ConstraintLink>::iterator beginConstr() const { return constrs.begin(); }
    BTList<ConstraintLink>::iterator endConstr() const { return constrs.end(); }

    DLink<ConstraintLink>* link(Constraint* c, int num);
    // Links c through a link that c holds itself.
    void link(DLink<ConstraintLink>* l, Constraint* c, int num);
    void deconnect(DLink<ConstraintLink>* link, bool reuse = false);
    // Sorts the cost functions of each variable (see the definition).
    static void sortConstraints(const std::vector<Variable*>& vars);

private:
    struct KeyedLink {
        int key;
        DLink<ConstraintLink>* link;
    };
    static int compareKeys(const void* p1, const void* p2);
    void relinkSorted(std::vector<KeyedLink>& keyed);

public:

    void queueNC();
    void queueInc();
    void queueDec();
    void queueEliminate();

    // Tells the problem's variable watch that the domain size, degree,
    // weighted degree or largest unary cost may have changed.
    inline void orderingKeyChanged();

    void setMaxUnaryCost(Value a, Cost cost);
    void changeNCBucket(int newBucket);
    void projectLB(Cost cost);
    [[nodiscard]] bool tryProjectLB(Cost cost);
    void propagateIncDec(int incdec);

    int64_t getWeightedDegree() const;
    // The weighted degree summed again over the links, for the checker.
    int64_t recountWeightedDegree();
    void resetWeightedDegree();
    void conflict();

    BinaryConstraint* getConstr(Variable* x);
    BinaryConstraint* getConstr(Variable* x, int cid);
    TernaryConstraint* getConstr(Variable* x, Variable* y);
    TernaryConstraint* getConstr(Variable* x, Variable* y, int cid);
    TernaryConstraint* existTernary();
    int getTrueDegree();

    // Failing a reduction: raise the conflict weight first, then throw.
    [[noreturn]] void fail();
};

// The order in which ternary tables are reprocessed, least first.
std::array<int, 3> ternaryDACKey(TernaryConstraint* c);

std::ostream& operator<<(std::ostream& os, Variable& var);

#endif
