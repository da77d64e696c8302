// One reading of a multi-locus pedigree file made of arbitrary bytes: the
// bytes up to the first '|' are the pedigree, those after it its map, and
// those after a second '|' its error file. Shared by the fuzz target and the
// test that replays its inputs.
#ifndef TESTS_FUZZ_HAPLOTYPE_READER_BODY_H
#define TESTS_FUZZ_HAPLOTYPE_READER_BODY_H

#include <string>
#include <vector>

#include "readers/cvnhaplotype.h"
#include "tests/fuzz/fuzz_reader_run.h"

namespace fuzzhaplotype {

// The reader builds the network (then propagated once) or stops with its
// one-line error.
inline void runOnce(const uint8_t* data, size_t size)
{
    fuzzreader::runReader(data, size, "haplotype", [](const std::string& path) {
        // The file name has no ".": its companions are the name and their
        // extension.
        const std::vector<std::string> companions { ".map", ".errors" };
        fuzzreader::splitIntoCompanions(path, companions);
        Corvane::map_file = path + ".map";
        fuzzreader::readWithApplication(path, Corvane::haplotype, companions);
    });
}

} // namespace fuzzhaplotype

#endif
