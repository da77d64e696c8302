// Scope of a cost function on one variable: the variable and its link.
#ifndef CVN_ABSTRACTUNARYCONSTR_H
#define CVN_ABSTRACTUNARYCONSTR_H

#include <iostream>
#include <map>
#include <set>

#include "core/cvnconstraint.h"

// Ties a cost function to its single variable through one link, obtained from the variable at
// construction and deleted with the cost function. That link's removed flag is the whole
// connection state: deconnect and reconnect test it before they move the link out of or back into
// the variable's list.
template <class T1>
class AbstractUnaryConstraint : public Constraint {
protected:
    T1* x;
    DLink<ConstraintLink>* linkX;

public:
    AbstractUnaryConstraint(WCSP* wcsp, T1* xx)
        : Constraint(wcsp)
        , x(xx)
        , linkX(xx->link(this, 0))
    {
    }
    ~AbstractUnaryConstraint() override { delete linkX; }
    AbstractUnaryConstraint(const AbstractUnaryConstraint&) = delete;
    AbstractUnaryConstraint& operator=(const AbstractUnaryConstraint&) = delete;

    bool connected() override { return !linkX->removed; }
    bool deconnected() override { return linkX->removed; }
    void deconnect(bool reuse = false) override
    {
        // A repeated call ends here, so the link is taken out of the list only once.
        if (!connected())
            return;
        if (Corvane::verbose > 2)
            std::cout << "deconnect " << this << std::endl;
        x->deconnect(linkX, reuse);
    }
    void reconnect() override
    {
        if (!deconnected())
            return;
        if (Corvane::verbose > 2)
            std::cout << "reconnect " << this << std::endl;
        x->getConstrs()->push_back(linkX, true);
    }

    int arity() const override { return 1; }
    // The position is ignored because there is one link; it stays owned by this object, so callers
    // must not delete it.
    DLink<ConstraintLink>* scopeLink(int) const override { return linkX; }
    Variable* getVar(int) const override { return x; }
    // A variable outside the scope gives -1, which callers must test before using the result as a
    // position.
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

#endif
