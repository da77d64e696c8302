/*
 * Takes the variable with the lowest or highest DAC order out of a queue by scanning all its
 * links. The queue must not be empty, since the first link is read untested.
 */
#include "core/cvnqueue.h"
#include "core/cvnvariable.h"

template <class Better>
static DLink<VariableWithTimeStamp>* bestLink(DLink<VariableWithTimeStamp>* first, Better better)
{
    DLink<VariableWithTimeStamp>* best = first;
    int bestOrder = first->content.var->getDACOrder();
    for (DLink<VariableWithTimeStamp>* l = first->next; l; l = l->next) {
        int order = l->content.var->getDACOrder();
        // Both callers compare strictly, so the earliest link wins a tie.
        if (better(order, bestOrder)) {
            best = l;
            bestOrder = order;
        }
    }
    return best;
}

Variable* Queue::pop_min()
{
    DLink<VariableWithTimeStamp>* link = bestLink(first, [](int a, int b) { return a < b; });
    erase(link, false);
    return takeOut(link, nullptr);
}

Variable* Queue::pop_max()
{
    DLink<VariableWithTimeStamp>* link = bestLink(first, [](int a, int b) { return a > b; });
    erase(link, false);
    return takeOut(link, nullptr);
}
