// The front end's reading of the command line: options into Corvane and the
// run settings, file arguments by extension, and the agreement rules that
// correct incompatible options.
#ifndef CVN_COMMANDLINE_H
#define CVN_COMMANDLINE_H

#include <string>
#include <utility>
#include <vector>

#include "core/cvntypes.h"
#include "frontend/cvnoptions.h"

// Result of parseCommandLine and its steps when the run goes on.
const int RUN_GOES_ON = -1;

// Values of one run kept by the front end itself rather than in Corvane.
struct RunSettings {
    RunSettings();

    Cost initialUb;
    int timeLimit;
    bool randomGiven;
    std::string randomSpec;
    bool certificateGiven;
    std::string certificateFile; // empty: no certificate file named
    std::string partialAssignment;
    // File-kind key ("wcsp_ext", ...) to the extension that marks it, in
    // start-up order.
    std::vector<std::pair<std::string, std::string>> extensionTable;

    std::string problemFile; // the last problem file classified
    std::string problemExtension;
    std::vector<std::string> fileNames; // the expanded file arguments
    bool pedigreeRequested;
    bool haplotypeRequested;

    // Empty when the key is unknown.
    std::string extension(const std::string& key) const;
    void setExtension(const std::string& key, const std::string& extension);
};

extern const OptionRecord g_rgOptions[];

// The local-search command of "-i" given without a value.
extern const std::string Karvi_cmd;

// Reads the options, then the file arguments (unless "-random" was given),
// then applies the agreement rules that precede reading the problem.
// Returns the exit status to end the run with, or RUN_GOES_ON. argv[0] is
// the command path shown by the usage text.
int parseCommandLine(int argc, char** argv, RunSettings& run);

// The steps of parseCommandLine. readCommandLine reads the options and the
// file arguments.
int readCommandLine(int argc, char** argv, RunSettings& run);
int parseOptions(OptionParser& parser, RunSettings& run);
int readFileArguments(int count, char* const* patterns, RunSettings& run);
int classifyFiles(RunSettings& run);
void applyRulesBeforeReading(RunSettings& run);

// The rules that need the problem as read: whether it holds a global cost
// function, and whether some unassigned variable is not enumerated.
void applyRulesAfterReading(bool isGlobal, bool someUnassignedIntervalVariable);

// Same, asking the problem (a WeightedCSP) itself.
template <class Problem>
void applyRulesAfterReading(Problem& problem)
{
    bool interval = false;
    if (!Corvane::karvi_cmd.empty()) {
        for (unsigned int i = 0; i < problem.numberOfVariables() && !interval; i++)
            interval = problem.unassigned(i) && !problem.enumerated(i);
    }
    applyRulesAfterReading(problem.isGlobal(), interval);
}

// Point Corvane::writeSolution and Corvane::varOrder at a copy of the name.
void setWriteSolutionFile(const std::string& name);
void setVarOrderFile(const std::string& name);

// True when the name ends with the extension, counted from the last
// occurrence in the name of the extension's first character.
bool check_file_ext(const std::string& fileName, const std::string& extension);
// The first word of an upper-bound file, or the empty text when the file
// cannot be opened.
std::string read_UB(const char* fileName);
// The part of the name after its last ".", or the whole name.
std::string getExt(const std::string& fileName);
// Prints the expansion of the patterns, one name per line.
void ShowFiles(int count, char** patterns);

// Prints the usage text on standard error.
void help_msg(const char* commandPath);

#endif
