// Thrown to the caller of solve when a host program asks for an
// interruption (Corvane::interrupted).
#ifndef CVN_TIMEOUT_H
#define CVN_TIMEOUT_H

#include <iostream>

#include "core/cvnsystem.h"
#include "core/cvntypes.h"

class TimeOut {
public:
    TimeOut()
    {
        if (Corvane::verbose >= 2)
            std::cout << "... time limit reached!" << std::endl;
    }
};

// A pending time limit ends the run here; an interruption asked for by a
// host program throws. Cheap enough for every step of a loop whose length
// follows the input.
inline void checkInterruption()
{
    checkTimeOut();
    if (Corvane::interrupted)
        throw TimeOut();
}

#endif
