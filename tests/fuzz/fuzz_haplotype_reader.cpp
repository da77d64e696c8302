// libFuzzer target: the haplotype reader must build the phase network from a
// multi-locus pedigree file and its map, or reject them with its message,
// and never crash or hang.
#include "tests/fuzz/fuzz_haplotype_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzhaplotype::runOnce(data, size);
    return 0;
}
