// libFuzzer target: the BEP reader must build a schedule network or reject
// the input with its message, and never crash, hang or overflow.
#include "tests/fuzz/fuzz_bep_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzbep::runOnce(data, size);
    return 0;
}
