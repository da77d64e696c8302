// Shared by the front-end tests: runs a command line against fresh defaults
// and collects what it printed and the settings it left.
#ifndef TESTS_FRONTEND_FIXTURE_H
#define TESTS_FRONTEND_FIXTURE_H

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/cvncommandline.h"

// Runs a command line inside the test process and turns its effects into text that can be
// compared. runCommandLine resets the global settings, passes the words to the front end while
// standard output and error are redirected, then takes a snapshot of the Corvane globals and the
// RunSettings as named strings. changedSettings reduces such a snapshot to the entries that differ
// from a fresh one. Since the globals are shared by all runs, a result holds its own copies and
// stays valid after the next reset.
struct CommandLineResult {
    int status;
    std::string out;
    std::string err;
    std::map<std::string, std::string> settings;
};

inline std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    // Any run of blanks separates words and quotes have no special meaning, so an argument can be
    // neither empty nor contain a space.
    while (in >> word)
        words.push_back(word);
    return words;
}

template <typename T>
std::string text(const T& x)
{
    std::ostringstream os;
    os << x;
    return os.str();
}
// A null pointer needs its own text, as streaming one is undefined.
inline std::string text(char* x) { return x ? std::string(x) : std::string("(null)"); }
inline std::string text(bool x) { return x ? "true" : "false"; }

// Every setting a command line can change, by name.
inline std::map<std::string, std::string> snapshot(const RunSettings& run)
{
    std::map<std::string, std::string> s;
// The key is the member's own spelling, without a prefix; the "run." and "ext." prefixes below
// keep the other entries apart from these.
#define SETTING(member) s[#member] = text(Corvane::member)
    SETTING(verbose);
    SETTING(debug);
    SETTING(showSolutions);
    SETTING(writeSolution);
    SETTING(allSolutions);
    SETTING(approximateCountingBTD);
    SETTING(dumpWCSP);
    SETTING(problemsaved_filename);
    SETTING(LcLevel);
    SETTING(QueueComplexity);
    SETTING(elimDegree);
    SETTING(elimDegree_preprocessing);
    SETTING(elimSpaceMaxMB);
    SETTING(preprocessTernaryRPC);
    SETTING(preprocessFunctional);
    SETTING(costfuncSeparate);
    SETTING(preprocessNary);
    SETTING(DEE);
    SETTING(nbDecisionVars);
    SETTING(vac);
    SETTING(costThreshold);
    SETTING(costThresholdPre);
    SETTING(minsumDiffusion);
    SETTING(vacValueHeuristic);
    SETTING(singletonConsistency);
    SETTING(weightedDegree);
    SETTING(weightedTightness);
    SETTING(Static_variable_ordering);
    SETTING(binaryBranching);
    SETTING(lastConflict);
    SETTING(dichotomicBranching);
    SETTING(sortDomains);
    SETTING(lds);
    SETTING(restart);
    SETTING(hbfs);
    SETTING(hbfsGlobalLimit);
    SETTING(hbfsOpenNodeLimit);
    SETTING(btdMode);
    SETTING(btdRootCluster);
    SETTING(btdSubTree);
    SETTING(maxSeparatorSize);
    SETTING(minProperVarSize);
    SETTING(splitClusterMaxSize);
    SETTING(boostingBTD);
    SETTING(varOrder);
    SETTING(varOrderHeuristic);
    SETTING(MSTDAC);
    SETTING(learning);
    SETTING(karvi_cmd);
    SETTING(isZ);
    SETTING(logepsilon);
    SETTING(bayesian);
    SETTING(uai);
    SETTING(evidence_file);
    SETTING(resolution);
    SETTING(errorg);
    SETTING(foundersprob_class);
    SETTING(generation);
    SETTING(pedigreeCorrectionMode);
    SETTING(pedigreePenalty);
    SETTING(map_file);
    SETTING(wcnf);
    SETTING(qpbo);
    SETTING(xmlflag);
    SETTING(costMultiplier);
#undef SETTING
    std::string alleles;
    // Each number is followed by a space, the last one too; an empty list gives an empty string.
    for (Double p : Corvane::allelefreqdistrib)
        alleles += text(p) + " ";
    s["allelefreqdistrib"] = alleles;
    s["run.initialUb"] = text(run.initialUb);
    s["run.timeLimit"] = text(run.timeLimit);
    s["run.randomGiven"] = text(run.randomGiven);
    s["run.randomSpec"] = run.randomSpec;
    s["run.certificateGiven"] = text(run.certificateGiven);
    s["run.certificateFile"] = run.certificateFile;
    s["run.partialAssignment"] = run.partialAssignment;
    s["run.problemFile"] = run.problemFile;
    s["run.problemExtension"] = run.problemExtension;
    std::string files;
    for (const std::string& name : run.fileNames)
        files += name + " ";
    s["run.fileNames"] = files;
    s["run.pedigreeRequested"] = text(run.pedigreeRequested);
    s["run.haplotypeRequested"] = text(run.haplotypeRequested);
    for (const auto& entry : run.extensionTable)
        s["ext." + entry.first] = entry.second;
    return s;
}

// Defaults as a fresh run sees them.
inline void freshDefaults()
{
    cvninit();
    // Cleared after cvninit, so that nothing an earlier command line left in these three carries
    // over.
    Corvane::allelefreqdistrib.clear();
    Corvane::evidence_file.clear();
    Corvane::map_file.clear();
}

inline std::map<std::string, std::string> defaultSettings()
{
    // This overwrites the globals, so the snapshot of a run must be taken before the defaults are
    // asked for.
    freshDefaults();
    RunSettings run;
    return snapshot(run);
}

enum class Step { Read, Parse };

// Runs the words after the command "bin" through readCommandLine (options
// and files) or parseCommandLine (also the rules before reading).
inline CommandLineResult runCommandLine(const std::string& line, Step step = Step::Read)
{
    freshDefaults();
    std::vector<std::string> words = splitWords(line);
    words.insert(words.begin(), "bin");
    std::vector<char*> argv;
    // These pointers go into the strings of words, which must not be resized or moved from here
    // on; that is why "bin" is inserted first.
    for (std::string& w : words)
        argv.push_back(&w[0]);
    // Ends the array with a null as main's argv does, and is not counted: "a b" gives a count of 3
    // and 4 entries.
    argv.push_back(nullptr);

    std::ostringstream out, err;
    // The old buffers must be put back before out and err are destroyed, or the global streams
    // would point to dead buffers.
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    RunSettings run;
    int status = step == Step::Read ? readCommandLine(int(words.size()), argv.data(), run)
                                    : parseCommandLine(int(words.size()), argv.data(), run);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return { status, out.str(), err.str(), snapshot(run) };
}

typedef std::vector<std::pair<std::string, std::string>> Changes;

// The settings that differ from the defaults.
inline Changes changedSettings(const std::map<std::string, std::string>& settings)
{
    std::map<std::string, std::string> defaults = defaultSettings();
    Changes changes;
    // A name missing from the defaults reads as an empty string, so it is listed unless its value
    // is empty too. The map's order makes the changes come out sorted by name.
    for (const auto& entry : settings)
        if (defaults[entry.first] != entry.second)
            changes.push_back(entry);
    return changes;
}

// Works on a copy and orders by name, then value, so that lists written in different orders can be
// compared.
inline Changes sorted(Changes changes)
{
    std::sort(changes.begin(), changes.end());
    return changes;
}

#endif
