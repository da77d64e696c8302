// Base of the propagated global cost functions. Only what the core drives
// is declared so far; the global cost functions bring the rest.
#ifndef CVN_GLOBALCONSTR_H
#define CVN_GLOBALCONSTR_H

#include <istream>
#include <string>

#include "core/cvnconstraint.h"

class GlobalConstraint : public AbstractNaryConstraint {
public:
    GlobalConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    bool isGlobal() const override { return true; }
    virtual void init();
    virtual void end();
    virtual void read(std::istream& file);
    void setSemantics(const std::string& word);
    void setBaseCost(Cost cost);
};

#endif
