// One call of the symmetric Max-2SAT entry on arrays taken from arbitrary
// bytes (at most 16 variables and 40 terms); shared by the fuzz target and
// the test that replays its inputs.
#ifndef TESTS_FUZZ_MAX2SAT_BODY_H
#define TESTS_FUZZ_MAX2SAT_BODY_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cvntypes.h"
#include "search/cvnmax2sat.h"

namespace fuzzmax2sat {

// False when the entry reports a solution holding a sign other than 1 or -1.
inline bool runOnce(const uint8_t* data, size_t size)
{
    if (size < 2)
        return true;
    // n and m may come out negative or out of range: the entry refuses them.
    int n = (int)(int8_t)data[0] % 17;
    int m = (int)(int8_t)data[1] % 41;
    data += 2;
    size -= 2;
    const int terms = m > 0 ? m : 0;
    std::vector<int> posx(terms + 1), posy(terms + 1);
    std::vector<double> cost(terms + 1);
    for (int k = 0; k < terms; k++) {
        uint8_t bytes[10] = {};
        std::memcpy(bytes, data, size < sizeof(bytes) ? size : sizeof(bytes));
        size_t used = size < sizeof(bytes) ? size : sizeof(bytes);
        data += used;
        size -= used;
        posx[k] = (int)(int8_t)bytes[0] % 18;
        posy[k] = (int)(int8_t)bytes[1] % 18;
        double w;
        std::memcpy(&w, bytes + 2, sizeof(w));
        cost[k] = w;
    }
    std::vector<int> sol(17, 0);
    cvninit();
    bool signs = true;
    if (solveSymMax2SAT(n, m, posx.data(), posy.data(), cost.data(), sol.data()))
        for (int i = 0; i < n; i++)
            signs = signs && (sol[i] == 1 || sol[i] == -1);
    // The entry leaves its options set for the whole process.
    cvninit();
    return signs;
}

} // namespace fuzzmax2sat

#endif
