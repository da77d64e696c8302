// Backtrackable list of variables with a membership test.
#ifndef CVN_BTQUEUE_H
#define CVN_BTQUEUE_H

#include "core/cvnstore.h"

// Tests membership before each change, so pushing a link already in the list or removing one
// already out of it does nothing and keeps the order.
class Variable;

class BTQueue : public BTList<Variable*> {
public:
    explicit BTQueue(Store* s)
        : BTList<Variable*>(&s->variableTrail)
    {
    }

    void push(DLink<Variable*>* link)
    {
        if (!inBTList(link))
            push_back(link, true);
    }

    void remove(DLink<Variable*>* link)
    {
        if (inBTList(link))
            erase(link, true);
    }
};

#endif
