// libFuzzer target: a local-search command is refused with a message or
// runs, and never crashes.
#include "tests/fuzz/fuzz_localsearch_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzlocalsearch::runOnce(data, size);
    return 0;
}
