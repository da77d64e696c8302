// libFuzzer target: the CNF and weighted CNF reader must build a problem or
// reject the input with its message, and never crash, hang or overflow.
#include "tests/fuzz/fuzz_native_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzznative::runOnce(data, size, "maxsat", [] { Corvane::wcnf = true; });
    return 0;
}
