/*
 * Writes result files so that a reader sees either the old content or the complete new one.
 * ResultFile writes to a temporary file in the target's folder, and commit renames it over the
 * target; without a successful commit the destructor deletes it. The list of pending names lets an
 * exit handler delete what destructors did not reach.
 */
#include "core/cvnresultfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <iostream>
#include <vector>

#include "core/cvntypes.h"

namespace {

// Temporary files not yet renamed: a run that ends during a write (a fatal
// error, the interrupt handler) leaves none behind.
std::vector<std::string>& pendingFiles()
{
    // Allocated and not deleted, so the list still exists when the exit handler runs.
    static std::vector<std::string>* pending = new std::vector<std::string>();
    return *pending;
}

void removePendingFiles()
{
    for (const std::string& name : pendingFiles())
        unlink(name.c_str());
}

std::string folderOf(const std::string& target)
{
    size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// A new empty file beside the target, with the permissions an ordinary
// creation would give it; empty when the folder takes none.
std::string createTemporaryBeside(const std::string& target)
{
    size_t slash = target.rfind('/');
    std::string base = (slash == std::string::npos) ? target : target.substr(slash + 1);
    // Staying in the same folder keeps the later rename within one file system: res/sol.uai gives
    // res/.sol.uai.XXXXXX.
    std::string name = folderOf(target) + "/." + base + ".XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return "";
    // The mask can be read only by setting it, so it is put back at once. mkstemp grants access to
    // the owner alone; a mask of 022 turns that into 0644.
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return pattern.data();
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

ResultFile::ResultFile(const std::string& target)
    : target(target)
{
    // An empty temporary name marks a file that could not be set up, and the other methods test
    // it.
    if (target.empty() || isFolder(target))
        return;
    temporary = createTemporaryBeside(target);
    if (temporary.empty())
        return;
    static bool cleanupRegistered = (std::atexit(removePendingFiles) == 0);
    (void)cleanupRegistered;
    pendingFiles().push_back(temporary);
    file.open(temporary, std::ios::out | std::ios::trunc);
}

ResultFile::~ResultFile()
{
    if (temporary.empty())
        return;
    if (!committed) {
        file.close();
        unlink(temporary.c_str());
    }
    std::vector<std::string>& pending = pendingFiles();
    pending.erase(std::remove(pending.begin(), pending.end(), temporary), pending.end());
}

bool ResultFile::commit()
{
    if (temporary.empty() || committed)
        return committed;
    file.close();
    // Catches failed writes as well as a failed final flush, so a truncated file does not replace
    // the target.
    if (file.fail())
        return false;
    committed = (std::rename(temporary.c_str(), target.c_str()) == 0);
    return committed;
}

bool writeResultFile(const std::string& target, const std::function<void(std::ostream&)>& write)
{
    ResultFile file(target);
    if (!file.isOpen())
        return false;
    write(file.stream());
    return file.commit();
}

// Tests by creating and deleting a temporary file, so an existing target is not touched.
bool resultFileWritable(const std::string& target)
{
    if (target.empty() || isFolder(target))
        return false;
    std::string probe = createTemporaryBeside(target);
    if (probe.empty())
        return false;
    unlink(probe.c_str());
    return true;
}

void writeUaiResultFile()
{
    const std::string text = Corvane::solution_file.str();
    if (!writeResultFile(Corvane::solution_uai_filename, [&](std::ostream& file) { file << text; }))
        std::cerr << "Could not open the UAI result file " << Corvane::solution_uai_filename << std::endl;
}
