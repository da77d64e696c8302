// N-ary table cost function: a default cost and a map of the tuples that
// cost something else. It takes no part in arc consistency; once three or
// fewer of its variables are unassigned it hands its costs to a pooled
// ternary or binary table, to unary costs or to the lower bound.
#ifndef CVN_NARYCONSTR_H
#define CVN_NARYCONSTR_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"

class BinaryConstraint;
class TernaryConstraint;

class NaryConstraint : public AbstractNaryConstraint {
protected:
    Cost defaultCost;
    StoreInt nonassigned;
    std::wstring lexTuple;
    std::wstring subTuple;
    std::vector<EnumeratedVariable::iterator> tupleIterators;
    std::vector<int64_t> conflictWeights;
    // Scratch tuples reused by evaluation and projection, so that neither
    // allocates per call.
    std::wstring orderedTuple;
    std::wstring projectionTuple;

    void projectNary();
    // The costs of the tuples of projectionTuple with u at position pos
    // taking its values from ia on, moved onto u.
    void projectNaryUnary(EnumeratedVariable* u, int pos, EnumeratedVariable::iterator ia);
    static bool resumeProjectNaryUnary(const PendingAssignment& rest);
    void projectNaryBinary(BinaryConstraint* b);
    void projectNaryTernary(TernaryConstraint* r);

public:
    NaryConstraint(WCSP* wcsp, EnumeratedVariable** scopeVars, int arity, Cost defaultCost);
    ~NaryConstraint() override {}

    void reconnect() override;
    int64_t getConflictWeight() const override { return Constraint::getConflictWeight(); }
    int64_t getConflictWeight(int position) const override
    {
        return (position >= 0 && position < arity_) ? conflictWeights[position] + Constraint::getConflictWeight() : Constraint::getConflictWeight();
    }
    void incConflictWeight(Constraint* from) override;

    void propagate() override;
    void increase(int) override {}
    void decrease(int) override {}
    void remove(int) override {}
    void projectFromZero(int) override {}
    void assign(int position) override;
    bool verify() override;
    void print(std::ostream&) override {}

    void firstlex() override;
    bool nextlex(std::wstring& tuple, Cost& cost) override;

    void setTuple(int* values, Cost cost, EnumeratedVariable** order) override;
    void addtoTuple(int* values, Cost cost, EnumeratedVariable** order) override;
    using Constraint::setTuple;
    using Constraint::addtoTuple;
    Cost evalsubstr(std::wstring& tuple, Constraint* ctr) override;

    virtual int64_t size() const = 0;
    virtual void setDefCost(Cost cost) = 0;
    virtual void project(EnumeratedVariable* x) = 0;

    int getNonAssigned() const { return nonassigned; }
    const std::wstring& getLexTuple() const { return lexTuple; }
};

class NaryConstraintMap : public NaryConstraint {
public:
    typedef std::map<std::wstring, Cost> TupleMap;

protected:
    TupleMap* tuples;
    std::set<Constraint*>* filters;
    TupleMap::iterator tuplePosition;
    // Links of variables projected out of the scope, released with the table.
    std::vector<DLink<ConstraintLink>*> droppedLinks;
    // Scratch of projectxy, kept from pair to pair.
    std::vector<char> metPairs;
    std::vector<char> compatibleTuples;

public:
    NaryConstraintMap(WCSP* wcsp, EnumeratedVariable** scopeVars, int arity, Cost defaultCost);
    ~NaryConstraintMap() override;

    bool extension() const override { return true; }
    double computeTightness() override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool initial = true) override;
    int64_t space() const override { return (int64_t)tuples->size() * (4 * arity_ + 8); }

    void first() override { tuplePosition = tuples->begin(); }
    bool next(std::wstring& tuple, Cost& cost) override;
    void first(EnumeratedVariable* x, EnumeratedVariable* y) override;

    void setTuple(std::wstring& tuple, Cost cost, EnumeratedVariable** order) override;
    void addtoTuple(std::wstring& tuple, Cost cost, EnumeratedVariable** order) override;
    using NaryConstraint::setTuple;
    using NaryConstraint::addtoTuple;

    Cost getDefCost() override { return defaultCost; }
    void setDefCost(Cost cost) override { defaultCost = cost; }
    int64_t size() const override { return (int64_t)tuples->size(); }
    void setInfiniteCost(Cost ub) override;

    Cost eval(std::wstring& tuple) override
    {
        TupleMap::const_iterator it = tuples->find(tuple);
        return (it == tuples->end()) ? defaultCost : it->second;
    }
    // The tuple is given in the order of the variables of order (scope order
    // when order is null).
    Cost eval(std::wstring& tuple, EnumeratedVariable** order);

    // Preprocessing rewrites.
    void project(EnumeratedVariable* x) override;
    bool keepAllowedTuples(Cost top);
    // Minimum stored cost per pair of values of x and y (initial domains, x
    // major; defaultCost where no tuple compatible with the current domains
    // has the pair), subtracted from those tuples; false when there is none.
    bool projectxy(EnumeratedVariable* x, EnumeratedVariable* y, std::vector<Cost>& table);
    void preprojectall2();
    void fillFilters();
    void insertSum(std::wstring& t1, Cost c1, Constraint* ctr1, std::wstring t2, Cost c2, Constraint* ctr2, bool useFilters);
    bool separability(EnumeratedVariable* x, EnumeratedVariable* y) override;
    void separate(EnumeratedVariable* x, EnumeratedVariable* y) override;

    // Memory that a rewrite may spend on storing every tuple of the current
    // domains explicitly; a larger product is not enumerated.
    static const int64_t ENUMERATION_BUDGET_BYTES = INT64_C(64) << 20;
    bool enumerationFits() { return getDomainSizeProduct() <= ENUMERATION_BUDGET_BYTES / (80 + 4 * (int64_t)arity_); }

private:
    std::wstring& reorder(const std::wstring& tuple, EnumeratedVariable** order);
    void otherScopeVariables(EnumeratedVariable* x, EnumeratedVariable* y, std::vector<EnumeratedVariable*>& zs);
};

#endif
