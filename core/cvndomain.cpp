/*
 * Builds an enumerated domain as one link per value from the lowest to the highest, and prints the
 * values still present. For a value array the whole span is filled first and the missing values
 * are then erased, so a link can be found by its offset.
 */
#include "core/cvndomain.h"

#include <cstdlib>

using namespace std;

static int cmpValue(const void* a, const void* b)
{
    Value x = *static_cast<const Value*>(a);
    Value y = *static_cast<const Value*>(b);
    return (x > y) - (x < y);
}

void Domain::init(Value inf, Value sup)
{
    initSize = sup - inf + 1;
    firstValue = inf;
    valueLinks = new DLink<Value>[initSize];
    for (unsigned int i = 0; i < initSize; i++) {
        valueLinks[i].content = inf + i;
        push_back(&valueLinks[i], false);
    }
}

Domain::Domain(Value inf, Value sup, StoreStack<BTList<Value>, DLink<Value>*>* s)
    : BTList<Value>(s)
{
    init(inf, sup);
}

Domain::Domain(Value* d, int dsize, StoreStack<BTList<Value>, DLink<Value>*>* s)
    : BTList<Value>(s)
{
    qsort(d, dsize, sizeof(Value), cmpValue);
    init(d[0], d[dsize - 1]);
    int j = 0;
    // {5, 2, 2} is sorted in the caller's array, spans 2 to 5 and loses 3 and 4; j steps over the
    // duplicate.
    for (Value v = d[0]; v <= d[dsize - 1]; v++) {
        while (j < dsize && d[j] < v)
            j++;
        if (j >= dsize || d[j] != v)
            BTList<Value>::erase(getLink(v), false);
    }
}

ostream& operator<<(ostream& os, const Domain& l)
{
    os << "{";
    for (BTList<Value>::iterator it = l.begin(); it != l.end(); ++it)
        os << " " << *it;
    os << " }";
    return os;
}
