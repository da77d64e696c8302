// Size of the stack the search runs on: the recursion of the search takes
// one level per decision, and the propagation at a node may assign one
// variable after another, each assignment a level deeper.
#include <cmath>
#include <cstdint>

#include "core/cvnwcspinterface.h"
#include "search/cvnsolver.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVN_LARGE_FRAMES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
#define CVN_LARGE_FRAMES 1
#endif

// Twice the measured bytes of one decision level and of one assignment of a
// chain (about 150 and 180 in an optimised build); sanitized and
// unoptimised builds have frames up to ten times larger.
#ifdef CVN_LARGE_FRAMES
const uint64_t frameScale = 8;
#else
const uint64_t frameScale = 1;
#endif
const uint64_t bytesPerDecision = 384 * frameScale;
const uint64_t bytesPerAssignment = 384 * frameScale;
// Beyond this the search goes on on fresh stack segments as it deepens.
const uint64_t largestSearchStack = (uint64_t)4 << 30;

uint64_t cappedAdd(uint64_t a, uint64_t b) { return (a > UINT64_MAX - b) ? UINT64_MAX : a + b; }
uint64_t cappedProduct(uint64_t a, uint64_t b) { return (b != 0 && a > UINT64_MAX / b) ? UINT64_MAX : a * b; }

// Decisions that one variable of `size` values can take on a path: one per
// value removed, fewer when the domain is split in halves or each decision
// assigns it.
uint64_t decisionsOn(bool enumerated, uint64_t size)
{
    if (size <= 1)
        return 0;
    if (Corvane::bep)
        return size - 1;
    if (enumerated && !Corvane::binaryBranching)
        return 1;
    uint64_t smallSize = (uint64_t)std::max(0, Corvane::dichotomicBranchingSize);
    if (Corvane::dichotomicBranching != 0 && size > smallSize)
        return (uint64_t)std::ceil(std::log2((double)size)) + smallSize;
    return size - 1;
}

}

size_t Solver::searchStackSize()
{
    unsigned int n = wcsp->numberOfVariables();
    uint64_t decisions = 0;
    for (unsigned int i = 0; i < n; i++)
        if (wcsp->unassigned(i))
            decisions = cappedAdd(decisions, decisionsOn(wcsp->enumerated(i), wcsp->getDomainSize(i)));
    uint64_t bytes = cappedAdd(cappedProduct(decisions, bytesPerDecision), cappedProduct(n, bytesPerAssignment));
    bytes = std::min(bytes, largestSearchStack);
    return (bytes > SIZE_MAX) ? SIZE_MAX : (size_t)bytes;
}
