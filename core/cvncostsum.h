// Sums of costs that stop at a ceiling: eliminations add costs that may
// each be as large as the upper bound, many times over, and a forbidden
// cost must stay forbidden instead of wrapping around.
#ifndef CVN_COSTSUM_H
#define CVN_COSTSUM_H

#include "core/cvntypes.h"

// a + b, or top when that reaches top; a and b are at least 0.
inline Cost cappedSum(Cost a, Cost b, Cost top)
{
    if (a >= top || b >= top - a)
        return top;
    return a + b;
}

// What can be added to current without passing top (0 once it is there).
inline Cost cappedIncrement(Cost current, Cost addition, Cost top)
{
    if (current >= top)
        return MIN_COST;
    return cappedSum(current, addition, top) - current;
}

#endif
