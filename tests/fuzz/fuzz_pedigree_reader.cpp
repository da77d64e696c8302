// libFuzzer target: the pedigree reader must build the consistency model or
// reject the input with its message, and never crash, hang or recurse deeply.
#include "tests/fuzz/fuzz_pedigree_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzpedigree::runOnce(data, size);
    return 0;
}
