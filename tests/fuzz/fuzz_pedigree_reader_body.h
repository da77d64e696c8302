// One reading of a pedigree file made of arbitrary bytes, with an error file
// when the bytes hold a '|' (the bytes after it), and the Bayesian model when
// they begin with 'B'; shared by the fuzz target and the test that replays
// its inputs.
#ifndef TESTS_FUZZ_PEDIGREE_READER_BODY_H
#define TESTS_FUZZ_PEDIGREE_READER_BODY_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/cvnstore.h"
#include "core/cvnwcsp.h"
#include "readers/cvnpedigree.h"
#include "tests/fuzz/fuzz_reader_run.h"

namespace fuzzpedigree {

// The reader builds its model (then propagated once) or stops
// with its one-line error.
inline void runOnce(const uint8_t* data, size_t size)
{
    fuzzreader::runReader(data, size, "pedigree", [](const std::string& path) {
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The file name has no ".": its error file is the name and ".errors".
        const std::string errorPath = path + ".errors";
        std::remove(errorPath.c_str());
        Corvane::bayesian = !bytes.empty() && bytes[0] == 'B';
        if (Corvane::bayesian) {
            bytes.erase(0, 1);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        }
        size_t bar = bytes.find('|');
        if (bar != std::string::npos) {
            std::ofstream(errorPath, std::ios::binary) << bytes.substr(bar + 1);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bar);
        }
        Pedigree pedigree;
        Corvane::pedigree = &pedigree;
        Store store(8);
        WCSP problem(&store, MAX_COST, nullptr);
        try {
            problem.read_wcsp(path.c_str());
            problem.propagate();
        } catch (...) {
            std::remove(errorPath.c_str());
            Corvane::pedigree = nullptr;
            throw;
        }
        std::remove(errorPath.c_str());
        Corvane::pedigree = nullptr;
    });
}

} // namespace fuzzpedigree

#endif
