// Scratch room for the (value, cost) arrays of the choice points.
#ifndef CVN_SCRATCH_H
#define CVN_SCRATCH_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/cvntypes.h"

// A stack of (value, cost) arrays taken and given back in LIFO order, as
// the recursion of the search does. Its blocks are kept and reused, so that
// once the deepest path has been seen a node allocates nothing, and a deep
// search over large domains does not exhaust the call stack.
class ValueCostStack {
    std::vector<std::unique_ptr<ValueCost[]>> blocks;
    std::vector<size_t> sizes;
    size_t block = 0; // block in use
    size_t used = 0; // entries taken in it

public:
    struct Mark {
        size_t block;
        size_t used;
    };
    Mark mark() const { return { block, used }; }
    void release(Mark m)
    {
        block = m.block;
        used = m.used;
    }
    ValueCost* take(size_t n)
    {
        while (true) {
            if (block == blocks.size()) {
                size_t size = std::max<size_t>(n, blocks.empty() ? 4096 : 2 * sizes.back());
                blocks.emplace_back(new ValueCost[size]);
                sizes.push_back(size);
            }
            if (used + n <= sizes[block]) {
                ValueCost* array = blocks[block].get() + used;
                used += n;
                return array;
            }
            if (used == 0) {
                // Nothing in this block is taken: grow it in place.
                sizes[block] = std::max(n, 2 * sizes[block]);
                blocks[block].reset(new ValueCost[sizes[block]]);
                continue;
            }
            block++;
            used = 0;
        }
    }
};

// An array of the stack for the lifetime of the object, given back however
// the scope is left (contradictions and interruptions included).
class ValueCostArray {
    ValueCostStack& stack;
    ValueCostStack::Mark start;
    ValueCost* array;

public:
    ValueCostArray(ValueCostStack& s, size_t n)
        : stack(s)
        , start(s.mark())
        , array(s.take(n))
    {
    }
    ~ValueCostArray() { stack.release(start); }
    ValueCostArray(const ValueCostArray&) = delete;
    ValueCostArray& operator=(const ValueCostArray&) = delete;
    ValueCost* get() const { return array; }
};

#endif
