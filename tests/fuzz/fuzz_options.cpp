// libFuzzer target: the command-line reading must end every input with a
// status and never crash.
#include "tests/fuzz/fuzz_options_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzoptions::runOnce(data, size);
    return 0;
}
