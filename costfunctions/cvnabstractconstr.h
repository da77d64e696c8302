// Fixed-arity scopes of one and two variables, for any kind of variable.
#ifndef CVN_ABSTRACTCONSTR_H
#define CVN_ABSTRACTCONSTR_H

#include <iostream>
#include <map>
#include <set>

#include "core/cvnconstraint.h"

// Holds a cost function's one or two variables together with the links by which those variables
// list it. Construction asks each variable for a link carrying scope position 0 or 1, and the
// scope owns that link until its destructor deletes it. Whether the cost function is active is
// read from the links' removed flags alone: deconnect takes the links out of the lists and
// reconnect appends them again, each doing nothing when there is nothing to change.
template <class T1>
class AbstractUnaryConstraint : public Constraint {
protected:
    T1* x;
    DLink<ConstraintLink>* linkX;

    // so that the first propagation sees both bounds of the scope move
    void queueBoundEvents()
    {
        x->queueInc();
        x->queueDec();
    }

public:
    AbstractUnaryConstraint(WCSP* wcsp, T1* xx)
        : Constraint(wcsp)
        , x(xx)
        , linkX(xx->link(this, 0))
    {
    }
    ~AbstractUnaryConstraint() override { delete linkX; }
    // Two copies would share linkX and both delete it, so copying is ruled out.
    AbstractUnaryConstraint(const AbstractUnaryConstraint&) = delete;
    AbstractUnaryConstraint& operator=(const AbstractUnaryConstraint&) = delete;

    bool connected() override { return !linkX->removed; }
    bool deconnected() override { return linkX->removed; }
    void deconnect(bool reuse = false) override
    {
        if (!connected())
            return;
        if (Corvane::verbose > 2)
            std::cout << "deconnect " << this << std::endl;
        x->deconnect(linkX, reuse);
    }
    void reconnect() override
    {
        // Appending a link that is still in the list would enter it twice, so a connected cost
        // function stops here.
        if (!deconnected())
            return;
        if (Corvane::verbose > 2)
            std::cout << "reconnect " << this << std::endl;
        x->getConstrs()->push_back(linkX, true);
    }

    int arity() const override { return 1; }
    Variable* getVar(int) const override { return x; }
    int getIndex(Variable* var) const override { return (var == x) ? 0 : -1; }
    int getSmallestVarIndexInScope(int) override { return x->wcspIndex; }
    int getSmallestVarIndexInScope() override { return x->wcspIndex; }
    int getSmallestDACIndexInScope(int) override { return x->getDACOrder(); }
    void getScope(std::map<int, int>& scope_inv) override
    {
        scope_inv.clear();
        scope_inv[x->wcspIndex] = 0;
    }
    std::set<Constraint*> subConstraint() override { return std::set<Constraint*>(); }
};

template <class T1, class T2>
class AbstractBinaryConstraint : public Constraint {
protected:
    T1* x;
    T2* y;
    DLink<ConstraintLink>* linkX;
    DLink<ConstraintLink>* linkY;
    // Scope position, 0 for x and 1 for y, of the variable with the smaller DAC order. It is a
    // stored result, so setDACScopeIndex must run again after the orders change.
    int dacvar;

    void queueBoundEvents()
    {
        x->queueInc();
        x->queueDec();
        y->queueInc();
        y->queueDec();
    }

public:
    AbstractBinaryConstraint(WCSP* wcsp, T1* xx, T2* yy)
        : Constraint(wcsp)
        , x(xx)
        , y(yy)
        , linkX(xx->link(this, 0))
        , linkY(yy->link(this, 1))
        , dacvar(0)
    {
        setDACScopeIndex();
    }
    ~AbstractBinaryConstraint() override
    {
        delete linkX;
        delete linkY;
    }
    AbstractBinaryConstraint(const AbstractBinaryConstraint&) = delete;
    AbstractBinaryConstraint& operator=(const AbstractBinaryConstraint&) = delete;

    bool connected() override { return !linkX->removed && !linkY->removed; }
    // One link out of its list is enough to count as disconnected, which keeps this the exact
    // opposite of connected(). The two links must therefore move as a pair, as deconnect and
    // reconnect do.
    bool deconnected() override { return linkX->removed || linkY->removed; }
    void deconnect(bool reuse = false) override
    {
        if (!connected())
            return;
        if (Corvane::verbose > 2)
            std::cout << "deconnect " << this << std::endl;
        x->deconnect(linkX, reuse);
        y->deconnect(linkY, reuse);
    }
    void reconnect() override
    {
        if (!deconnected())
            return;
        if (Corvane::verbose > 2)
            std::cout << "reconnect " << this << std::endl;
        x->getConstrs()->push_back(linkX, true);
        y->getConstrs()->push_back(linkY, true);
    }

    int arity() const override { return 2; }
    Variable* getVar(int varCtrIndex) const override
    {
        if (varCtrIndex == 0)
            return x;
        return y;
    }
    int getIndex(Variable* var) const override
    {
        if (var == x)
            return 0;
        if (var == y)
            return 1;
        return -1;
    }
    int getSmallestVarIndexInScope(int forbiddenScopeIndex) override
    {
        // With two variables, leaving one out makes the minimum simply the other's index:
        // forbidding position 0 gives y's.
        return (forbiddenScopeIndex == 0) ? y->wcspIndex : x->wcspIndex;
    }
    int getSmallestVarIndexInScope() override { return std::min(x->wcspIndex, y->wcspIndex); }
    int getDACScopeIndex() override { return dacvar; }
    // With orders 3 for x and 5 for y, 3 >= 5 fails and dacvar is 0, meaning x; a tie gives 1.
    void setDACScopeIndex() override { dacvar = (x->getDACOrder() >= y->getDACOrder()) ? 1 : 0; }
    int getSmallestDACIndexInScope(int forbiddenScopeIndex) override
    {
        return (forbiddenScopeIndex == 0) ? y->getDACOrder() : x->getDACOrder();
    }
    void getScope(std::map<int, int>& scope_inv) override
    {
        // Entries of an earlier scope must not survive. The map sorts by wcspIndex, not by
        // position: x at 7 and y at 3 give {3: 1, 7: 0}.
        scope_inv.clear();
        scope_inv[x->wcspIndex] = 0;
        scope_inv[y->wcspIndex] = 1;
    }
    std::set<Constraint*> subConstraint() override { return std::set<Constraint*>(); }
};

#endif
