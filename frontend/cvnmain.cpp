// The program: one run from the command line, from the options to "end.".
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <sys/stat.h>

#include "core/cvnstop.h"
#include "core/cvnresultfile.h"
#include "core/cvnsystem.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "frontend/cvncommandline.h"
#include "search/cvnsolverinterface.h"

namespace {

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// Directory of the executable, with a final "/": where the command path
// names an existing file (the path is cut at its last "/" in place, so that
// it names that directory; "." without "/"), or else the first PATH entry
// that holds it; empty when neither finds it.
char* find_bindir(char* commandPath, char* buffer, size_t size)
{
    static char bindir[512];
    std::string dir;
    bool found = true;
    if (fileExists(commandPath)) {
        if (char* slash = strrchr(commandPath, '/')) {
            *slash = '\0';
            dir = commandPath;
        } else
            dir = ".";
    } else if (const char* path = getenv("PATH")) {
        std::string entries = path;
        size_t start = 0;
        while (start <= entries.size()) {
            size_t end = entries.find(':', start);
            if (end == std::string::npos)
                end = entries.size();
            std::string entry = entries.substr(start, end - start);
            if (fileExists(entry + "/" + commandPath)) {
                dir = entry;
                break;
            }
            start = end + 1;
        }
        found = (start <= entries.size());
    } else
        found = false;
    snprintf(buffer, size, "%s", dir.c_str());
    if (!found)
        bindir[0] = '\0';
    else
        snprintf(bindir, sizeof(bindir), "%s/", buffer);
    return bindir;
}

namespace {

// The UAI result file in the working directory, named after the problem
// file. It is written at the first result only: a run that fails before
// leaves the previous file as it was.
bool openUaiResultFile(const std::string& problemFile)
{
    size_t slash = problemFile.rfind('/');
    std::string base = (slash == std::string::npos) ? problemFile : problemFile.substr(slash + 1);
    const char* task = Corvane::isZ ? "PR" : "MPE";
    Corvane::solution_uai_filename = base + "." + task;
    if (!resultFileWritable(Corvane::solution_uai_filename)) {
        std::cerr << "Could not open the UAI result file " << Corvane::solution_uai_filename << std::endl;
        return false;
    }
    Corvane::solution_file.str("");
    Corvane::solution_file << task << std::endl;
    return true;
}

// The result files whose names are known before reading, checked before the
// long work that produces them.
bool resultFilesWritable()
{
    if (Corvane::writeSolution && !resultFileWritable(Corvane::writeSolution)) {
        std::cerr << "Could not write file " << Corvane::writeSolution << std::endl;
        return false;
    }
    // The dump and the pedigree's result files are named after this one.
    bool namedAfterSaved = Corvane::dumpWCSP || (Corvane::pedigree && Corvane::writeSolution);
    if (namedAfterSaved && !resultFileWritable(Corvane::problemsaved_filename)) {
        std::cerr << "Could not open file " << Corvane::problemsaved_filename << std::endl;
        return false;
    }
    if (Corvane::haplotype && Corvane::writeSolution && !resultFileWritable("haplotypes")) {
        std::cerr << "Could not write file haplotypes" << std::endl;
        return false;
    }
    return true;
}

void reportNoSolution()
{
    if (Corvane::verbose >= 0)
        std::cout << "No solution found by initial propagation!" << std::endl;
    if (!Corvane::isZ)
        return;
    if (Corvane::uai) {
        if (!Corvane::uai_firstoutput)
            Corvane::solution_file << "-BEGIN-" << std::endl;
        Corvane::uai_firstoutput = false;
        Corvane::solution_file << "1" << std::endl;
        Corvane::solution_file << "-inf" << std::endl;
        writeUaiResultFile();
    }
    std::cout << "Log(Z)= " << "-inf" << std::endl;
}

} // namespace

WeightedCSPSolver* volatile keptSolver = nullptr;

namespace {

int runFromCommandLine(int argc, char** argv)
{
    cvninit();
    // A stop of the library ends this process with its status.
    stopsThrow = false;
    setlocale(LC_ALL, "C");
    char dirBuffer[512];
    const char* bindir = find_bindir(argv[0], dirBuffer, sizeof(dirBuffer));
    std::cout << "c " << bindir << "Corvane"
              << "  version : " << Corvane::version << std::endl;
    std::cout << "Corvane Binary Path=" << bindir << "Corvane" << std::endl;

    // Options, file arguments, the missing-problem check and the rules that
    // precede reading.
    RunSettings run;
    int status = parseCommandLine(argc, argv, run);
    if (status != RUN_GOES_ON)
        return status;
    // No scheduling object is made from the command line: read as a native
    // file, a BEP file would give a meaningless problem.
    if (!run.problemFile.empty() && run.problemExtension == run.extension("bep_ext")) {
        std::cerr << "Error: BEP files are read only by a host program that sets up the scheduling application"
                  << std::endl;
        return 1;
    }
    if (!resultFilesWritable() || (Corvane::uai && !openUaiResultFile(run.problemFile)))
        return 1;
    Corvane::startCpuTime = cpuTime();
    // Kept until the process ends, reachable for the leak checker: through
    // a volatile global, whose store no optimiser may drop, since the
    // process can end by exit() anywhere below.
    keptSolver = WeightedCSPSolver::makeWeightedCSPSolver(16, run.initialUb);
    WeightedCSPSolver* solver = keptSolver;
    // "-x" alone names the file "sol": that certificate is only checked.
    bool checkOnly = run.certificateGiven && run.partialAssignment.empty() && run.certificateFile == "sol";
    try {
        solver->read_wcsp(run.problemFile.c_str());
        applyRulesAfterReading(*solver->getWCSP());
        if (run.certificateGiven) {
            if (!run.certificateFile.empty())
                solver->read_solution(run.certificateFile.c_str());
            else
                solver->parse_solution(run.partialAssignment.c_str());
        }
        if (Corvane::dumpWCSP == 1)
            solver->dump_wcsp(Corvane::problemsaved_filename.c_str(), true);
        else if (!(checkOnly && Corvane::btdMode <= 1)) {
            signal(SIGINT, timeOut);
            if (run.timeLimit > 0)
                timer(run.timeLimit);
            WeightedCSP* wcsp = solver->getWCSP();
            if (wcsp->getUb() - wcsp->getLb() <= 1)
                wcsp->changeConsistencyLevel(1);
            solver->solve();
        }
    } catch (const Contradiction&) {
        reportNoSolution();
    }
    if (Corvane::verbose >= 0)
        std::cout << "end." << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Memory that input can still exhaust ends the run like bad input.
    try {
        return runFromCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "Error: not enough memory" << std::endl;
        return 1;
    }
}
