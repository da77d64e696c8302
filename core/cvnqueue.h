// Propagation queues of variables. Each variable owns one link per queue;
// the time stamp on the link replaces any membership test.
#ifndef CVN_QUEUE_H
#define CVN_QUEUE_H

#include "core/cvnstore.h"

class Variable;

enum EventType {
    NOTHING_EVENT = 0,
    INCREASE_EVENT = 1,
    DECREASE_EVENT = 2
};

struct VariableWithTimeStamp {
    Variable* var;
    long long timeStamp;
    int incdec;

    VariableWithTimeStamp(Variable* v = nullptr)
        : var(v)
        , timeStamp(-1)
        , incdec(NOTHING_EVENT)
    {
    }
};

// Never recorded on a trail: the queues are emptied on every contradiction.
class Queue : public BTList<VariableWithTimeStamp> {
    typedef DLink<VariableWithTimeStamp> Link;

    static Variable* takeOut(Link* link, int* incdec)
    {
        if (incdec)
            *incdec = link->content.incdec;
        link->content.timeStamp = -1;
        link->content.incdec = NOTHING_EVENT;
        return link->content.var;
    }

public:
    Queue()
        : BTList<VariableWithTimeStamp>(nullptr)
    {
    }

    void push(Link* link, long long stamp)
    {
        if (link->content.timeStamp >= stamp)
            return;
        link->content.timeStamp = stamp;
        push_back(link, false);
    }

    void push(Link* link, EventType event, long long stamp)
    {
        link->content.incdec |= event;
        push(link, stamp);
    }

    void remove(Link* link)
    {
        takeOut(link, nullptr);
        erase(link, false);
    }

    Variable* pop() { return pop(nullptr); }

    Variable* pop(int* incdec)
    {
        Link* link = last;
        erase(link, false);
        return takeOut(link, incdec);
    }

    Variable* pop_first()
    {
        Link* link = first;
        erase(link, false);
        return takeOut(link, nullptr);
    }

    Variable* pop_min();
    Variable* pop_max();

    // Forgets every link at once; the links keep their stamps, so a variable
    // cannot come back into this queue before the time stamp grows.
    void clear()
    {
        size = 0;
        first = nullptr;
        last = nullptr;
    }
};

#endif
