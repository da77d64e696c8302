// A cost function for tests: it holds no costs and writes every operation
// the core calls on it into a log, so that tests can see what propagation
// did and in which order. It works on both kinds of variables.
#ifndef TESTS_PROBE_CONSTRAINT_H
#define TESTS_PROBE_CONSTRAINT_H

#include <climits>
#include <string>
#include <vector>

#include "core/cvnconstraint.h"

class ProbeConstraint : public Constraint {
    std::vector<Variable*> vars;
    std::vector<DLink<ConstraintLink>*> links;
    std::vector<std::string>* log;

    void note(const char* what, int index)
    {
        if (log)
            log->push_back(std::string(what) + ":" + vars[index]->getName());
    }

public:
    bool eac = true;

    ProbeConstraint(WCSP* wcsp, std::vector<Variable*> scope_in, std::vector<std::string>* l = nullptr)
        : Constraint(wcsp)
        , vars(scope_in)
        , log(l)
    {
        for (size_t i = 0; i < vars.size(); i++)
            links.push_back(vars[i]->link(this, i));
#ifdef CORVANE_CHECK
        // The invariant checker's own calls would enter the log, and the
        // probe answers as told, not as a consistent cost function.
        if (log)
            wcsp->setInvariantChecks(false);
#endif
    }
    ~ProbeConstraint() override
    {
        for (DLink<ConstraintLink>* l : links)
            delete l;
    }
    bool connected() override
    {
        for (DLink<ConstraintLink>* l : links)
            if (!l->removed)
                return true;
        return false;
    }
    bool deconnected() override { return !connected(); }
    void deconnect(bool reuse = false) override
    {
        for (size_t i = 0; i < vars.size(); i++)
            vars[i]->deconnect(links[i], reuse);
    }
    int arity() const override { return vars.size(); }
    Variable* getVar(int i) const override { return vars[i]; }
    int getIndex(Variable* v) const override
    {
        for (size_t i = 0; i < vars.size(); i++)
            if (vars[i] == v)
                return i;
        return -1;
    }
    double computeTightness() override
    {
        setTightness(0);
        return 0;
    }
    int getSmallestVarIndexInScope(int) override { return INT_MAX; }
    int getSmallestVarIndexInScope() override { return INT_MAX; }
    int getSmallestDACIndexInScope(int) override { return INT_MAX; }
    void propagate() override
    {
        if (log)
            log->push_back("propagate");
    }
    void increase(int index) override { note("inc", index); }
    void decrease(int index) override { note("dec", index); }
    void remove(int index) override { note("ac", index); }
    void projectFromZero(int index) override { note("dac", index); }
    void assign(int index) override { note("assign", index); }
    void fillEAC2(int index) override { note("fillEAC2", index); }
    bool isEAC(int index, Value a) override
    {
        note("isEAC", index);
        return eac;
    }
    void findFullSupportEAC(int index) override { note("fullSupport", index); }
};

#endif
