// The frame of one fuzzed reading: the bytes become a file, the reader's
// output is silenced and its errors are thrown instead of ending the
// process.
#ifndef TESTS_FUZZ_READER_RUN_H
#define TESTS_FUZZ_READER_RUN_H

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "core/cvnstore.h"
#include "core/cvntypes.h"
#include "readers/cvnreader.h"

namespace fuzzreader {

// Calls read(path) on the file holding the bytes, with the options at their
// defaults; a reader error or a proof that nothing is below the bound ends
// the reading.
template <typename Read>
void runReader(const uint8_t* data, size_t size, const char* name, Read read)
{
    const std::string path = std::string("/tmp/cvnfuzz-") + name + "-" + std::to_string(getpid());
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, file);
        fclose(file);
    } else
        return;
    cvninit();
    readerErrorsThrow = true;
    std::ostream* streams[] = { &std::cout, &std::cerr };
    std::streambuf* old[2];
    for (int i = 0; i < 2; i++)
        old[i] = streams[i]->rdbuf(nullptr);
    try {
        read(path);
    } catch (const ReaderError&) {
    } catch (const Contradiction&) {
    }
    for (int i = 0; i < 2; i++) {
        streams[i]->rdbuf(old[i]);
        streams[i]->clear();
    }
    readerErrorsThrow = false;
    cvninit();
}

} // namespace fuzzreader

#endif
