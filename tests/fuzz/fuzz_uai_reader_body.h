// One reading of a UAI model and its evidence file made of arbitrary bytes;
// shared by the fuzz target and the test that replays its inputs. The first
// byte chooses probabilities (even) or log-likelihoods (odd); the rest is
// the model, then, after the first '|', the evidence file (no evidence file
// is named when there is no '|').
#ifndef TESTS_FUZZ_UAI_READER_BODY_H
#define TESTS_FUZZ_UAI_READER_BODY_H

#include <cstring>

#include "tests/fuzz/fuzz_native_reader_body.h"

namespace fuzzuai {

inline bool writeBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    fwrite(data, 1, size, file);
    fclose(file);
    return true;
}

inline void runOnce(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    bool logs = (data[0] & 1) != 0;
    data++;
    size--;
    const std::string evidence = fuzzreader::scratchPath("cvnfuzz-uai-" + std::to_string(getpid()) + ".evid");
    const uint8_t* bar = static_cast<const uint8_t*>(memchr(data, '|', size));
    size_t modelSize = bar ? static_cast<size_t>(bar - data) : size;
    if (bar && !writeBytes(evidence, bar + 1, size - modelSize - 1))
        return;
    fuzzreader::runReader(data, modelSize, logs ? "uai-lg" : "uai", [logs, bar, &evidence](const std::string& model) {
        Corvane::uai = logs ? 2 : 1;
        Corvane::bayesian = true;
        Corvane::evidence_file = bar ? evidence : std::string();
        fuzznative::readChecked(model);
    });
    if (bar)
        unlink(evidence.c_str());
}

} // namespace fuzzuai

#endif
