// One reading of a BEP file made of arbitrary bytes into a scheduling
// network; shared by the fuzz target and the test that replays its inputs.
#ifndef TESTS_FUZZ_BEP_READER_BODY_H
#define TESTS_FUZZ_BEP_READER_BODY_H

#include <string>

#include "core/cvnstore.h"
#include "core/cvnwcsp.h"
#include "readers/cvnbep.h"
#include "tests/fuzz/fuzz_reader_run.h"

namespace fuzzbep {

// The reader builds the network (then propagated once) or stops with its
// one-line error.
inline void runOnce(const uint8_t* data, size_t size)
{
    fuzzreader::runReader(data, size, "bep", [](const std::string& path) {
        BEP bep;
        Corvane::bep = &bep;
        Store store(8);
        WCSP problem(&store, MAX_COST, nullptr);
        problem.read_wcsp(path.c_str());
        problem.propagate();
    });
}

} // namespace fuzzbep

#endif
