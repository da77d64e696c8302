// Thrown to the caller of solve when a host program asks for an
// interruption (Corvane::interrupted).
#ifndef CVN_TIMEOUT_H
#define CVN_TIMEOUT_H

#include <iostream>

#include "core/cvntypes.h"

class TimeOut {
public:
    TimeOut()
    {
        if (Corvane::verbose >= 2)
            std::cout << "... time limit reached!" << std::endl;
    }
};

#endif
