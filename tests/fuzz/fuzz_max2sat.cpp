// libFuzzer target: the symmetric Max-2SAT entry on arrays taken from the
// input: no crash, no undefined behaviour, and every sign it returns is 1 or
// -1.
#include <cstdlib>

#include "tests/fuzz/fuzz_max2sat_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzmax2sat::runOnce(data, size))
        abort();
    return 0;
}
