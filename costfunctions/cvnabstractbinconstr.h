// Scope of a cost function on two variables: the pair, their links and the
// DAC role. Shared by the binary tables and the interval cost functions.
#ifndef CVN_ABSTRACTBINCONSTR_H
#define CVN_ABSTRACTBINCONSTR_H

#include <iostream>

#include "core/cvnconstraint.h"
#include "core/cvnvariable.h"
#include "core/cvnwcsp.h"

template <class T1, class T2>
class AbstractBinaryConstraint : public Constraint {
protected:
    // First, so that it takes the room the base leaves at its end.
    int dacvar;
    T1* x;
    T2* y;
    // The variables' lists of cost functions thread through these links.
    mutable DLink<ConstraintLink> linkX;
    mutable DLink<ConstraintLink> linkY;

public:
    AbstractBinaryConstraint(WCSP* wcsp, T1* xx, T2* yy)
        : Constraint(wcsp)
        , dacvar(0)
        , x(xx)
        , y(yy)
    {
        x->link(&linkX, this, 0);
        y->link(&linkY, this, 1);
        setDACScopeIndex();
    }

    // A pool member: not registered, unbound, its links out of every list.
    AbstractBinaryConstraint(WCSP* wcsp, int index)
        : Constraint(wcsp, index)
        , dacvar(0)
        , x(nullptr)
        , y(nullptr)
    {
        linkX.removed = true;
        linkX.next = linkX.prev = nullptr;
        linkY.removed = true;
        linkY.next = linkY.prev = nullptr;
    }

    // A table made in the index reserved for it, bound to (xx, yy) and in no
    // list: as it would be had it been linked then disconnected at once.
    AbstractBinaryConstraint(WCSP* wcsp, int index, T1* xx, T2* yy)
        : Constraint(wcsp, index)
        , dacvar(0)
        , x(xx)
        , y(yy)
    {
        int position = 0;
        for (DLink<ConstraintLink>* l : { &linkX, &linkY }) {
            l->content.constr = this;
            l->content.scopeIndex = position++;
            l->removed = true;
            l->next = l->prev = nullptr;
        }
        setDACScopeIndex();
    }

    AbstractBinaryConstraint(const AbstractBinaryConstraint&) = delete;
    AbstractBinaryConstraint& operator=(const AbstractBinaryConstraint&) = delete;

    bool connected() final { return !linkX.removed && !linkY.removed; }
    bool deconnected() final { return linkX.removed || linkY.removed; }
    void deconnect(bool reuse = false) override
    {
        if (!connected())
            return;
        if (Corvane::verbose >= 3)
            std::cout << "deconnect " << this << std::endl;
        x->deconnect(&linkX, reuse);
        y->deconnect(&linkY, reuse);
    }
    void reconnect() override
    {
        if (!deconnected())
            return;
        if (Corvane::verbose >= 3)
            std::cout << "reconnect " << this << std::endl;
        x->getConstrs()->push_back(&linkX, true);
        y->getConstrs()->push_back(&linkY, true);
    }

    int arity() const override { return 2; }
    DLink<ConstraintLink>* scopeLink(int scopeIndex) const override { return scopeIndex == 0 ? &linkX : &linkY; }
    Variable* getVar(int varCtrIndex) const override { return (varCtrIndex) ? (Variable*)y : (Variable*)x; }
    Variable* getVarDiffFrom(Variable* v) const { return (v == x) ? (Variable*)y : (Variable*)x; }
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
        return (forbiddenScopeIndex) ? x->wcspIndex : y->wcspIndex;
    }
    int getSmallestVarIndexInScope() override { return std::min(x->wcspIndex, y->wcspIndex); }
    int getDACScopeIndex() override { return dacvar; }
    void setDACScopeIndex() override { dacvar = (x->getDACOrder() >= y->getDACOrder()) ? 1 : 0; }
    int getSmallestDACIndexInScope(int forbiddenScopeIndex) override
    {
        return (forbiddenScopeIndex) ? x->getDACOrder() : y->getDACOrder();
    }

    void getScope(std::map<int, int>& scope_inv) override
    {
        scope_inv.clear();
        scope_inv[x->wcspIndex] = 0;
        scope_inv[y->wcspIndex] = 1;
    }
};

#endif
