// Result files a user keeps (solutions, dumps, result files of the
// applications) are written whole: into a temporary file in the target's
// folder, renamed over the target once complete. An interrupted or failing
// write leaves the last complete file in place.
#ifndef CVN_RESULTFILE_H
#define CVN_RESULTFILE_H

#include <fstream>
#include <functional>
#include <string>

class ResultFile {
public:
    explicit ResultFile(const std::string& target);
    // Drops the temporary file unless it was committed.
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool isOpen() const { return file.is_open() && file.good(); }
    std::ostream& stream() { return file; }
    // Completes the temporary file and renames it over the target; false
    // when any of it failed, the target then being left as it was.
    bool commit();

private:
    std::string target;
    std::string temporary;
    std::ofstream file;
    bool committed = false;
};

// Writes the target whole with what `write` puts on the stream; false when
// it could not be written.
bool writeResultFile(const std::string& target, const std::function<void(std::ostream&)>& write);

// Writes the UAI result file (Corvane::solution_uai_filename) whole with
// the text of Corvane::solution_file; says so on standard error when it
// cannot, and the run goes on.
void writeUaiResultFile();

// Whether a result file can be written at `target` later in the run: its
// folder exists and takes new files, and the target is not a folder.
bool resultFileWritable(const std::string& target);

#endif
