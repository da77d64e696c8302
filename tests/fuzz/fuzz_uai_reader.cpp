// libFuzzer target: the UAI reader, with its evidence file, must build a
// problem or reject the input with its message, and never crash, hang or
// overflow.
#include "tests/fuzz/fuzz_uai_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzuai::runOnce(data, size);
    return 0;
}
