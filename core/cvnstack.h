// Room on the call stack for the recursions whose depth follows the input:
// the search (one level per decision) and the chains of assignments that
// propagation makes among variables with bounds (enumerated variables are
// told of theirs in a loop, Variable::assign). Such work runs on a thread
// with a stack of the size it needs while the calling thread waits, so that
// one thread runs at a time.
#ifndef CVN_STACK_H
#define CVN_STACK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace cvnstack {

// Room kept free below a recursion step: what the deepest call made between
// two guarded steps (a whole propagation, a report) may use.
constexpr size_t stepRoom = (size_t)1 << 20;
// Stack of the thread that continues a recursion that reached the end of
// its stack.
constexpr size_t segmentSize = (size_t)64 << 20;

// Lowest address a guarded step may start at on this thread, 0 until known.
extern thread_local uintptr_t stackFloor;
uintptr_t findStackFloor();

// Bytes left on the current stack, not counting stepRoom.
inline size_t roomLeft()
{
    uintptr_t floor = stackFloor ? stackFloor : findStackFloor();
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    return (here > floor) ? here - floor : 0;
}

// Runs work on a new thread with a stack of at least `bytes` and waits for
// it. Whatever work throws is thrown again here; exit() called by work ends
// the process as usual. When no such thread can be had, a smaller stack is
// tried; when none at all can be had, one line on standard error ends the
// process with status 1.
void runWithStack(size_t bytes, const std::function<void()>& work);

// Out of line, so that a guarded step keeps a small frame.
template <class Work>
[[gnu::noinline]] void continueOnNewStack(size_t bytes, Work& work)
{
    runWithStack(std::max(bytes, segmentSize) + stepRoom, work);
}

// Runs work here when the current stack has `bytes` of room, else on a
// new stack of that size (of one segment at least).
template <class Work>
inline void withStack(size_t bytes, Work&& work)
{
    if (roomLeft() >= bytes)
        work();
    else
        continueOnNewStack(bytes, work);
}

// The guard of one recursion step: work runs here while the current stack
// keeps room for a step, else on a fresh segment.
template <class Work>
inline void withRoom(Work&& work)
{
    withStack(1, work);
}

}

#endif
