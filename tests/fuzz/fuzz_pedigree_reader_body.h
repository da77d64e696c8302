// One reading of a pedigree file made of arbitrary bytes, with an error file
// when the bytes hold a '|' (the bytes after it); shared by the fuzz target
// and the test that replays its inputs.
#ifndef TESTS_FUZZ_PEDIGREE_READER_BODY_H
#define TESTS_FUZZ_PEDIGREE_READER_BODY_H

#include <string>

#include "readers/cvnpedigree.h"
#include "tests/fuzz/fuzz_reader_run.h"

namespace fuzzpedigree {

// The reader builds the consistency model (then propagated once) or stops
// with its one-line error.
inline void runOnce(const uint8_t* data, size_t size)
{
    fuzzreader::runReader(data, size, "pedigree", [](const std::string& path) {
        // The file name has no ".": its error file is the name and ".errors".
        fuzzreader::splitIntoCompanions(path, { ".errors" });
        fuzzreader::readWithApplication(path, Corvane::pedigree, { ".errors" });
    });
}

} // namespace fuzzpedigree

#endif
