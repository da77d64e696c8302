// One reading of a pedigree file made of arbitrary bytes, with an error file
// when the bytes hold a '|' (the bytes after it), and the Bayesian model when
// they begin with 'B'; shared by the fuzz target and the test that replays
// its inputs.
#ifndef TESTS_FUZZ_PEDIGREE_READER_BODY_H
#define TESTS_FUZZ_PEDIGREE_READER_BODY_H

#include <fstream>
#include <iterator>
#include <string>

#include "readers/cvnpedigree.h"
#include "tests/fuzz/fuzz_reader_run.h"

namespace fuzzpedigree {

// The reader builds its model (then propagated once) or stops with its
// one-line error.
inline void runOnce(const uint8_t* data, size_t size)
{
    fuzzreader::runReader(data, size, "pedigree", [](const std::string& path) {
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        Corvane::bayesian = !bytes.empty() && bytes[0] == 'B';
        if (Corvane::bayesian)
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(1);
        // The file name has no ".": its error file is the name and ".errors".
        fuzzreader::splitIntoCompanions(path, { ".errors" });
        fuzzreader::readWithApplication(path, Corvane::pedigree, { ".errors" });
    });
}

} // namespace fuzzpedigree

#endif
