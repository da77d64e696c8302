// Enumerated domain: a backtrackable list of the present values in
// increasing order, with one link per initial value for constant-time
// membership.
#ifndef CVN_DOMAIN_H
#define CVN_DOMAIN_H

#include <ostream>

#include "core/cvnstore.h"

class Domain : public BTList<Value> {
    unsigned int initSize;
    Value firstValue;
    DLink<Value>* valueLinks;

    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    void init(Value inf, Value sup);

public:
    Domain(Value inf, Value sup, StoreStack<BTList<Value>, DLink<Value>*>* s);
    Domain(Value* d, int dsize, StoreStack<BTList<Value>, DLink<Value>*>* s);
    ~Domain() { delete[] valueLinks; }

    unsigned int getInitSize() const { return initSize; }
    Value getFirstValue() const { return firstValue; }
    DLink<Value>* getLink(Value v) const { return &valueLinks[v - firstValue]; }
    bool present(Value v) const { return !valueLinks[v - firstValue].removed; }
    void erase(Value v) { BTList<Value>::erase(getLink(v), true); }
};

std::ostream& operator<<(std::ostream& os, const Domain& l);

#endif
