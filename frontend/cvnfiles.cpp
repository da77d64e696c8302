// File arguments: expansion, kinds by extension, the upper-bound file, and
// the rules that bring the options into agreement.
#include "frontend/cvncommandline.h"

#include <cstdlib>
#include <iostream>

#include "readers/cvnapplications.h"

// Turns the file arguments into run settings and then makes the chosen options agree.
// parseCommandLine calls readCommandLine, which reads the options first, because they can change
// what classification uses. readFileArguments then expands the patterns into run.fileNames, and
// classifyFiles tries each name against the fileKinds table, whose handlers fill RunSettings and
// the global Corvane options. applyRulesBeforeReading follows, since it corrects the final values,
// and applyRulesAfterReading waits until the problem itself is known. Steps that can fail return
// an exit status, and RUN_GOES_ON (-1) means carry on.
RunSettings::RunSettings()
    : initialUb(MAX_COST)
    , timeLimit(0)
    , randomGiven(false)
    , certificateGiven(false)
    , extensionTable {
        { "wcsp_ext", ".wcsp" },
        { "wcspXML_ext", ".xml" },
        { "order_ext", ".order" },
        { "ub_ext", ".ub" },
        { "sol_ext", ".sol" },
        { "uai_ext", ".uai" },
        { "uai_log_ext", ".LG" },
        { "evid_ext", ".evid" },
        { "bep_ext", ".bep" },
        { "pre_ext", ".pre" },
        { "map_ext", ".map" },
        { "wcnf_ext", ".wcnf" },
        { "cnf_ext", ".cnf" },
        { "qpbo_ext", ".qpbo" },
    }
    , pedigreeRequested(false)
    , haplotypeRequested(false)
{
}

// A linear search by key. An unknown key gives the empty text, which check_file_ext refuses, so
// such a key matches no file name.
std::string RunSettings::extension(const std::string& key) const
{
    for (const auto& entry : extensionTable)
        if (entry.first == key)
            return entry.second;
    return std::string();
}

// Replaces the entry in place, so a key keeps a single entry and its position. A new key is
// appended, but it recognises no file until fileKinds also has an entry for it.
void RunSettings::setExtension(const std::string& key, const std::string& ext)
{
    for (auto& entry : extensionTable) {
        if (entry.first == key) {
            entry.second = ext;
            return;
        }
    }
    extensionTable.emplace_back(key, ext);
}

bool check_file_ext(const std::string& fileName, const std::string& extension)
{
    // Needed before extension[0] is used as the search character. It also means that a kind whose
    // extension is set to the empty text takes no files.
    if (extension.empty())
        return false;
    size_t from = fileName.rfind(extension[0]);
    // The comparison runs to the end of the name, so the extension must be its whole tail:
    // "a.b.wcsp" is cut at the last "." and matches ".wcsp", while "a.wcsp.gz" leaves ".gz" and
    // does not.
    return from != std::string::npos && fileName.compare(from, std::string::npos, extension) == 0;
}

std::string read_UB(const char* fileName)
{
    std::ifstream file(fileName);
    if (!file) {
        std::cout << "Unable to open file:" << fileName << std::endl;
        return std::string();
    }
    std::string word;
    // Extraction skips leading white space and stops at the next one. A file that opens but holds
    // no word leaves the text empty, so the caller sees the same result as for a file that cannot
    // be opened.
    file >> word;
    std::cout << "UB read from " << fileName << "=" << word << std::endl;
    return word;
}

// The dot itself is dropped: "a.tar.gz" gives "gz", and a name ending in "." gives the empty text.
std::string getExt(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(dot + 1);
}

void ShowFiles(int count, char** patterns)
{
    FileGlob glob;
    if (!glob.expand(count, patterns)) {
        std::cout << "Error while globbing files" << std::endl;
        return;
    }
    // Large enough for any index: 5 characters before the number, at most 11 for a 32-bit int, 3
    // after it and the final zero make 20. The name is streamed separately, so its length does not
    // matter here.
    char line[32];
    for (size_t i = 0; i < glob.names().size(); i++) {
        std::snprintf(line, sizeof(line), "file %2d: '", int(i));
        std::cout << line << glob.names()[i] << "'\n";
    }
    std::cout << std::flush;
}

namespace {

// Overwrites the previous choice, so with several problem files the last one classified wins. The
// extension is stored as its current text, not as the key, and the main program compares that text
// with the one for "bep_ext".
void becomesProblemFile(RunSettings& run, const std::string& name, const char* key)
{
    run.problemFile = name;
    run.problemExtension = run.extension(key);
}

// Handlers that pass verbose >= 0 fall silent at a negative verbosity; those that pass true print
// regardless of it.
void loading(bool show, const char* text, const std::string& name)
{
    if (show)
        std::cout << text << name << std::endl;
}

// One kind of file argument: the key of its extension and what recognising
// a name of that kind does (a status to end the run with, or RUN_GOES_ON).
struct FileKind {
    const char* key;
    // A plain function pointer, so the lambdas in the table must capture nothing; all they may
    // change is reached through run or the Corvane globals.
    int (*take)(const std::string& name, RunSettings& run);
};

// Tried from top to bottom for each name, without stopping at the first match, so a name can be
// taken by more than one entry if extensions overlap.
const FileKind fileKinds[] = {
    { "wcsp_ext", [](const std::string& name, RunSettings& run) {
         loading(Corvane::verbose >= 0, "loading wcsp file: ", name);
         becomesProblemFile(run, name, "wcsp_ext");
         return RUN_GOES_ON;
     } },
    { "uai_ext", [](const std::string& name, RunSettings& run) {
         becomesProblemFile(run, name, "uai_ext");
         loading(true, "loading uai file:  ", name);
         // Set to 1 here and to 2 for the "uai_log_ext" kind; any nonzero value makes the main
         // program prepare a UAI result file.
         Corvane::uai = 1;
         Corvane::bayesian = true;
         return RUN_GOES_ON;
     } },
    { "uai_log_ext", [](const std::string& name, RunSettings& run) {
         becomesProblemFile(run, name, "uai_log_ext");
         loading(true, "loading uai log file:  ", name);
         Corvane::uai = 2;
         Corvane::bayesian = true;
         return RUN_GOES_ON;
     } },
    { "evid_ext", [](const std::string& name, RunSettings&) {
         loading(true, "loading evidence file:  ", name);
         Corvane::evidence_file = name;
         return RUN_GOES_ON;
     } },
    { "wcspXML_ext", [](const std::string& name, RunSettings& run) {
         loading(true, "loading xml file:", name);
         Corvane::xmlflag = true;
         // XML input gets a solution file named "sol" by default. Options have been read by now,
         // so a name already chosen there is kept.
         if (!Corvane::writeSolution)
             setWriteSolutionFile("sol");
         becomesProblemFile(run, name, "wcspXML_ext");
         return RUN_GOES_ON;
     } },
    { "wcnf_ext", [](const std::string& name, RunSettings& run) {
         loading(Corvane::verbose >= 0, "loading wcnf file:", name);
         Corvane::wcnf = true;
         becomesProblemFile(run, name, "wcnf_ext");
         return RUN_GOES_ON;
     } },
    { "cnf_ext", [](const std::string& name, RunSettings& run) {
         // With the start-up extensions "a.wcnf" does not match ".cnf", as the comparison starts
         // at the dot. If they are set without dots, "a.wcnf" ends with both "wcnf" and "cnf", and
         // this test keeps the second entry from replacing the problem extension.
         if (check_file_ext(name, run.extension("wcnf_ext")))
             return RUN_GOES_ON; // already taken as weighted CNF
         loading(Corvane::verbose >= 0, "loading cnf file:", name);
         Corvane::wcnf = true;
         becomesProblemFile(run, name, "cnf_ext");
         return RUN_GOES_ON;
     } },
    { "qpbo_ext", [](const std::string& name, RunSettings& run) {
         loading(true, "loading quadratic pseudo-Boolean optimization file:", name);
         Corvane::qpbo = true;
         becomesProblemFile(run, name, "qpbo_ext");
         return RUN_GOES_ON;
     } },
    { "ub_ext", [](const std::string& name, RunSettings& run) {
         loading(true, "loading upper bound from file: ", name);
         std::string word = read_UB(name.c_str());
         if (word.empty()) {
             std::cerr << "error reading UB in " << name << std::endl;
             return 255;
         }
         // Reads the leading decimal digits: "120" gives 120, "12x" gives 12. Text without a
         // leading number gives 0, which applyRulesBeforeReading later turns into MAX_COST.
         run.initialUb = std::strtoll(word.c_str(), nullptr, 10);
         return RUN_GOES_ON;
     } },
    { "bep_ext", [](const std::string& name, RunSettings& run) {
         loading(true, "loading BEP file: ", name);
         becomesProblemFile(run, name, "bep_ext");
         return RUN_GOES_ON;
     } },
    { "map_ext", [](const std::string& name, RunSettings& run) {
         Corvane::map_file = name;
         run.haplotypeRequested = true;
         loading(true, "loading map file: ", name);
         // Counts all the file arguments, not just those seen so far, so the map file may come
         // before or after its companion.
         if (run.fileNames.size() < 2) {
             std::cerr << "pedigree file is missing (.pre): " << std::endl;
             return 255;
         }
         return RUN_GOES_ON;
     } },
    { "pre_ext", [](const std::string& name, RunSettings& run) {
         becomesProblemFile(run, name, "pre_ext");
         loading(true, "loading pre file: ", name);
         // A lone pedigree file asks for the pedigree application. Beside a map file there are two
         // names, so this stays false and the map entry's haplotype request stands instead.
         if (run.fileNames.size() == 1)
             run.pedigreeRequested = true;
         return RUN_GOES_ON;
     } },
    { "order_ext", [](const std::string& name, RunSettings&) {
         loading(true, "loading variable order in file: ", name);
         setVarOrderFile(name);
         return RUN_GOES_ON;
     } },
    { "sol_ext", [](const std::string& name, RunSettings& run) {
         // Fails only if the options gave an assignment as text. A bare "-x" leaves that text
         // empty and passes.
         if (!run.partialAssignment.empty()) {
             std::cerr << "\n COMMAND LINE ERROR cannot read a solution if a partial assignment is given in the command line using -x= argument " << std::endl;
             return 255;
         }
         loading(true, "loading solution in file: ", name);
         run.partialAssignment.clear();
         run.certificateGiven = true;
         // Replaces the name "sol" that a bare "-x" sets. The main program treats exactly that
         // name as check only, so naming a file here lets the solve go ahead after the certificate
         // is read.
         run.certificateFile = name;
         return RUN_GOES_ON;
     } },
};

} // namespace

int classifyFiles(RunSettings& run)
{
    for (size_t i = 0; i < run.fileNames.size(); i++) {
        // A reference into run.fileNames, so a handler must not add or remove names while it runs.
        const std::string& name = run.fileNames[i];
        if (Corvane::verbose >= 1)
            std::cout << "file " << i << ": '" << name << "'\n";
        // The extension is looked up afresh for each kind, so changes made through setExtension
        // before this point take effect.
        for (const FileKind& kind : fileKinds) {
            if (!check_file_ext(name, run.extension(kind.key)))
                continue;
            int status = kind.take(name, run);
            if (status != RUN_GOES_ON)
                return status;
        }
    }
    // The application objects read their own files later; they exist once
    // every name has been seen.
    if (run.haplotypeRequested && !createHaplotypeApplication())
        return 1;
    if (run.pedigreeRequested && !createPedigreeApplication())
        return 1;
    return RUN_GOES_ON;
}

int readFileArguments(int count, char* const* patterns, RunSettings& run)
{
    FileGlob glob;
    if (!glob.expand(count, patterns)) {
        std::cout << "Error while globbing files" << std::endl;
        return 1;
    }
    // Must be filled before classifyFiles runs, because the map and pedigree entries decide by its
    // size. The copy also outlives the local glob.
    run.fileNames = glob.names();
    if (Corvane::verbose >= 1)
        std::cout << "cmd line parsing ---> " << run.fileNames.size() << " Filename(s) found in command line" << std::endl;
    return classifyFiles(run);
}

namespace {

void warning(const char* text)
{
    std::cout << "Warning! " << text << std::endl;
}

} // namespace

// The rules run in sequence and later ones see what earlier ones changed, so moving a rule can
// change the outcome. Conflicts are settled by altering options, mostly with a warning, and never
// by ending the run.
void applyRulesBeforeReading(RunSettings& run)
{
    // Comes before the counting rules, so with allSolutions and btdMode 1 a bound of 0 first
    // becomes MAX_COST and is then cut to 1 below.
    if (run.initialUb <= 0)
        run.initialUb = MAX_COST;

    // Approximate counting holds only with btdMode exactly 1. Otherwise counting is dropped
    // altogether, and the else branch that adjusts options for exact counting is skipped.
    if (Corvane::approximateCountingBTD && Corvane::btdMode != 1) {
        warning("Cannot find an approximation of solution count without BTD.");
        Corvane::approximateCountingBTD = false;
        Corvane::allSolutions = false;
    } else if (Corvane::allSolutions) {
        if (Corvane::btdMode == 1) {
            if (run.initialUb > 1) {
                warning("Cannot find all solutions with RDS-like search methods in optimization (i.e., ub > 1).");
                run.initialUb = 1;
            }
            // Only positive degrees are lowered, to 0; a value of -1 stays. Without BTD, the
            // branch below goes further and turns 0 into -1 as well.
            if (Corvane::elimDegree > 0)
                Corvane::elimDegree = 0;
            if (Corvane::elimDegree_preprocessing >= 0)
                Corvane::elimDegree_preprocessing = -1;
            Corvane::DEE = 0;
        } else if (Corvane::btdMode <= 0) {
            if (Corvane::elimDegree >= 0)
                Corvane::elimDegree = -1;
            if (Corvane::elimDegree_preprocessing >= 0)
                Corvane::elimDegree_preprocessing = -1;
            Corvane::DEE = 0;
        } else {
            warning("Cannot find all solutions with RDS-like search methods.");
            Corvane::allSolutions = false;
        }
    }

    if (Corvane::isZ) {
        Corvane::DEE = 0;
        // The cluster searches record optima on their separators, not sums.
        if (Corvane::btdMode > 0 || Corvane::btdSubTree >= 0) {
            warning("Cannot compute log(Z) with BTD-like search methods => search without tree decomposition.");
            Corvane::btdMode = 0;
            // Must be cleared together with btdMode: a subtree left at 0 or more would make the
            // subtree rule further down force btdMode to 2 again.
            Corvane::btdSubTree = -1;
        }
    }

    if (Corvane::lds != 0) {
        if (Corvane::btdMode > 0)
            warning("Limited Discrepancy Search not compatible with BTD-like search methods.");
        else if (Corvane::hbfs != 0)
            warning("Limited Discrepancy Search not compatible with hybrid best-first search methods.");
        // Repeats both conditions because the chain above prints one warning at most, while either
        // conflict has to switch lds off.
        if (Corvane::btdMode > 0 || Corvane::hbfs != 0)
            Corvane::lds = 0;
    }

    if (Corvane::hbfs != 0 && Corvane::btdMode > 1) {
        warning("Hybrid best-first search not compatible with RDS-like search methods.");
        Corvane::hbfs = 0;
    }
    if (Corvane::restart >= 0 && Corvane::btdMode > 0) {
        warning("Randomized search with restart not compatible with BTD-like search methods.");
        Corvane::restart = -1;
    }
    if (!Corvane::binaryBranching && Corvane::btdMode > 0) {
        warning("n-ary branching not implemented with BTD-like search methods => force binary branching.");
        Corvane::binaryBranching = true;
    }
    if (Corvane::btdSubTree >= 0 && Corvane::btdMode <= 1) {
        warning("solving only a problem subtree => force Russian Doll Search method.");
        Corvane::btdMode = 2;
    }
    // Placed after the subtree rule so that it sees a btdMode raised there: btdSubTree 3, btdMode
    // 0 and vac 2 end as btdMode 2 and vac 1.
    if (Corvane::vac > 1 && Corvane::btdMode > 0) {
        warning("VAC not implemented with BTD-like search methods during search => VAC in preprocessing only.");
        Corvane::vac = 1;
    }
    if (Corvane::preprocessFunctional > 0 && Corvane::LcLevel == 0) {
        warning("Cannot perform functional elimination with NC only.");
        Corvane::preprocessFunctional = 0;
    }
    if (Corvane::learning && Corvane::elimDegree >= 0) {
        warning("Cannot perform variable elimination during search with pseudo-boolean learning");
        Corvane::elimDegree = -1;
    }
    // Relies on the counting rules above having settled allSolutions. With btdMode 2, for example,
    // allSolutions has already been dropped, so the local search command survives unless isZ is
    // set.
    if (!Corvane::karvi_cmd.empty() && (Corvane::allSolutions || Corvane::isZ)) {
        warning("Cannot use KARVI local search with solution counting or inference tasks.");
        Corvane::karvi_cmd.clear();
    }
    if (!Corvane::binaryBranching && Corvane::hbfs != 0) {
        warning("n-ary branching not implemented with best-first search => force binary branching.");
        Corvane::binaryBranching = true;
    }
    // Tests hbfs after the RDS rule may have cleared it: with btdMode 2 and hbfs 1, hbfs is 0 by
    // now and a dichotomicBranching of 2 is kept.
    if (Corvane::dichotomicBranching > 1 && Corvane::hbfs != 0) {
        warning("complex dichotomic branching not implemented with best-first search => force simple dichotomic branching.");
        Corvane::dichotomicBranching = 1;
    }
}

// Earlier corrections are not undone here: a vac lowered to 1 because of BTD stays at 1 even when
// a global cost function now resets btdMode to 0.
void applyRulesAfterReading(bool isGlobal, bool someUnassignedIntervalVariable)
{
    if (isGlobal && Corvane::btdMode > 0) {
        warning("Cannot use BTD-like search methods with global cost functions.");
        Corvane::btdMode = 0;
    }
    // The values -1 and 0 are accepted as they are; any other value becomes -1.
    if (isGlobal && Corvane::elimDegree_preprocessing != -1 && Corvane::elimDegree_preprocessing != 0) {
        warning("Cannot use generic variable elimination with global cost functions.");
        Corvane::elimDegree_preprocessing = -1;
    }
    if (!Corvane::karvi_cmd.empty() && someUnassignedIntervalVariable) {
        warning("Cannot use KARVI local search with bounds arc propagation (non enumerated variable domains).");
        Corvane::karvi_cmd.clear();
    }
}

int readCommandLine(int argc, char** argv, RunSettings& run)
{
    OptionParser parser(argc, argv, g_rgOptions);
    int status = parseOptions(parser, run);
    // A random problem needs no file, so any file arguments are left unexpanded and unclassified.
    // The status returned in that case is RUN_GOES_ON, and the agreement rules still apply.
    if (status != RUN_GOES_ON || run.randomGiven)
        return status;
    const std::vector<char*>& files = parser.files();
    return readFileArguments(int(files.size()), files.data(), run);
}

int parseCommandLine(int argc, char** argv, RunSettings& run)
{
    int status = readCommandLine(argc, argv, run);
    if (status != RUN_GOES_ON)
        return status;
    // A command without arguments shows the usage text and ends with status 0, not an error
    // status. The test on argc below guards argv[0], which names no program when argc is 0.
    if (argc <= 1) {
        std::cerr << "Problem filename is missing as command line argument!" << std::endl
                  << std::endl;
        help_msg(argc > 0 ? argv[0] : "");
        return 0;
    }
    applyRulesBeforeReading(run);
    return RUN_GOES_ON;
}
