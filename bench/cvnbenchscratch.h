// Scratch file names of the benchmarks, under the temporary directory
// (TMPDIR when set).
#ifndef CVN_BENCH_SCRATCH_H
#define CVN_BENCH_SCRATCH_H

#include <filesystem>
#include <string>

inline std::string benchScratch(const std::string& stem)
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    return ((base.empty() ? std::filesystem::path("/tmp") : base) / stem).string();
}

#endif
