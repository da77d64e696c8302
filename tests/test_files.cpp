/*
 * Checks how a command line turns into settings, printed messages and a status. Tables of cases
 * are passed through runCommandLine, and what comes back is compared in full with the expected
 * text and the settings that differ from their defaults. The first tests need real files and run
 * inside a temporary directory; the later ones cover the extension helpers and the rules that
 * reconcile conflicting options, before and after a problem is read. The tests touch state of the
 * whole process, namely the working directory, the buffer of std::cout and the settings, so they
 * have to restore or reset it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "frontend/cvncommandline.h"
#include "tests/frontend_fixture.h"
#include "tests/cvnrunhelpers.h"

namespace {

// Runs each test in a fresh directory holding a few problem and companion
// files.
class FileArguments : public ::testing::Test {
protected:
    // The order matters: the old directory is recorded before changing into the new one, and the
    // files are written last because their names are relative.
    void SetUp() override
    {
        // mkdtemp replaces the end of the template in place, so it needs a writable buffer, and
        // the real name is known only after the call.
        std::string pattern = cvntest::tempPattern("cvnfiles");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Files are recognised by name, so their content does not matter here. The last three
        // serve as counterexamples: an extension in capitals, one that is unknown by default, and
        // a hidden file for the pattern tests.
        for (const char* name : { "a.wcsp", "b.wcsp", "p.uai", "p.LG", "e.uai.evid", "p.xml", "p.wcnf", "p.cnf",
                 "p.qpbo", "p.bep", "m.map", "p.pre", "o.order", "s.sol", "p.WCSP", "p.cfn", ".hidden" })
            write(name, "");
        // Just the first number is taken as the upper bound, here 123; the rest of the line is
        // ignored.
        write("b.ub", "123 456\n");
        // Leading blanks and a missing final line break must not disturb the reading of 77.
        write("x.wcsp.ub", "  77");
        write("empty.ub", "");
    }
    void TearDown() override
    {
        // The process has to leave the directory before it is deleted, or later tests would start
        // in one that no longer exists. If the change fails, the assertion returns early and the
        // directory stays.
        ASSERT_EQ(chdir(oldDir), 0);
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup does not fail the test.
        std::filesystem::remove_all(dir, ignored);
    }
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the next step.
    static void write(const char* name, const char* content) { std::ofstream(name) << content; }

    std::string dir;
    // getcwd returns null if the path does not fit, which the assertion in SetUp catches.
    char oldDir[4096];
};

// One command line with everything it should cause. In these tables status -1 stands for a line
// that lets the run go on and 255 for one that ends it with an error text. The changes list the
// settings that end up different from their defaults, including those made before an error.
struct FileCase {
    const char* line;
    int status;
    std::string out;
    std::string err;
    Changes changes;
};

// Taking the array by reference lets the compiler deduce its length, so a table can grow without a
// count to maintain.
template <size_t N>
void expectCases(const FileCase (&cases)[N])
{
    for (const FileCase& c : cases) {
        // Adds the command line to each failure message, as the loop would otherwise not tell
        // which case went wrong.
        SCOPED_TRACE(c.line);
        CommandLineResult r = runCommandLine(c.line);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Both sides are sorted, so the order in which a case lists its changes is free. The
        // comparison is still complete: a setting changed unexpectedly fails as surely as one that
        // is missing.
        EXPECT_EQ(sorted(changedSettings(r.settings)), sorted(c.changes));
    }
}

// When several problem files are given the last one recognised wins, while run.fileNames collects
// the names in order, each followed by a blank.
TEST_F(FileArguments, EveryKindIsRecognisedByItsExtension)
{
    // Some cases pin down less obvious behaviour. Verbosity -1 silences the loading line of a wcsp
    // file but not those of the LG and qpbo files. An xml file sets the solution name to "sol"
    // unless -w gave one. Unknown extensions are listed without a message or an error. Redefining
    // wcsp_ext replaces the old extension, so a.wcsp is then passed over. The entries . and .. are
    // dropped from the names, and with -random the file names are not processed at all.
    const FileCase cases[] = {
        { "a.wcsp", -1, "loading wcsp file: a.wcsp\n", "",
            { { "run.problemFile", "a.wcsp" }, { "run.problemExtension", ".wcsp" }, { "run.fileNames", "a.wcsp " } } },
        { "-v=-1 a.wcsp", -1, "", "",
            { { "verbose", "-1" }, { "run.problemFile", "a.wcsp" }, { "run.problemExtension", ".wcsp" }, { "run.fileNames", "a.wcsp " } } },
        { "a.wcsp b.wcsp", -1, "loading wcsp file: a.wcsp\nloading wcsp file: b.wcsp\n", "",
            { { "run.problemFile", "b.wcsp" }, { "run.problemExtension", ".wcsp" }, { "run.fileNames", "a.wcsp b.wcsp " } } },
        { "-v=1 a.wcsp", -1,
            "cmd line parsing ---> 1 Filename(s) found in command line\nfile 0: 'a.wcsp'\nloading wcsp file: a.wcsp\n", "",
            { { "verbose", "1" }, { "run.problemFile", "a.wcsp" }, { "run.problemExtension", ".wcsp" }, { "run.fileNames", "a.wcsp " } } },
        { "p.uai e.uai.evid", -1, "loading uai file:  p.uai\nloading evidence file:  e.uai.evid\n", "",
            { { "run.problemFile", "p.uai" }, { "run.problemExtension", ".uai" }, { "uai", "1" }, { "bayesian", "true" },
                { "evidence_file", "e.uai.evid" }, { "run.fileNames", "p.uai e.uai.evid " } } },
        { "-v=-1 p.LG", -1, "loading uai log file:  p.LG\n", "",
            { { "verbose", "-1" }, { "run.problemFile", "p.LG" }, { "run.problemExtension", ".LG" }, { "uai", "2" },
                { "bayesian", "true" }, { "run.fileNames", "p.LG " } } },
        { "p.xml", -1, "loading xml file:p.xml\n", "",
            { { "run.problemFile", "p.xml" }, { "run.problemExtension", ".xml" }, { "xmlflag", "true" },
                { "writeSolution", "sol" }, { "run.fileNames", "p.xml " } } },
        { "-w=mine p.xml", -1, "loading xml file:p.xml\n", "",
            { { "run.problemFile", "p.xml" }, { "run.problemExtension", ".xml" }, { "xmlflag", "true" },
                { "writeSolution", "mine" }, { "run.fileNames", "p.xml " } } },
        { "p.wcnf", -1, "loading wcnf file:p.wcnf\n", "",
            { { "run.problemFile", "p.wcnf" }, { "run.problemExtension", ".wcnf" }, { "wcnf", "true" }, { "run.fileNames", "p.wcnf " } } },
        { "p.cnf", -1, "loading cnf file:p.cnf\n", "",
            { { "run.problemFile", "p.cnf" }, { "run.problemExtension", ".cnf" }, { "wcnf", "true" }, { "run.fileNames", "p.cnf " } } },
        { "-v=-1 p.qpbo", -1, "loading quadratic pseudo-Boolean optimization file:p.qpbo\n", "",
            { { "verbose", "-1" }, { "run.problemFile", "p.qpbo" }, { "run.problemExtension", ".qpbo" }, { "qpbo", "true" },
                { "run.fileNames", "p.qpbo " } } },
        { "b.ub", -1, "loading upper bound from file: b.ub\nUB read from b.ub=123\n", "",
            { { "run.initialUb", "123" }, { "run.fileNames", "b.ub " } } },
        { "x.wcsp.ub", -1, "loading upper bound from file: x.wcsp.ub\nUB read from x.wcsp.ub=77\n", "",
            { { "run.initialUb", "77" }, { "run.fileNames", "x.wcsp.ub " } } },
        { "p.bep", -1, "loading BEP file: p.bep\n", "",
            { { "run.problemFile", "p.bep" }, { "run.problemExtension", ".bep" }, { "run.fileNames", "p.bep " } } },
        { "o.order", -1, "loading variable order in file: o.order\n", "",
            { { "varOrder", "o.order" }, { "run.fileNames", "o.order " } } },
        { "s.sol", -1, "loading solution in file: s.sol\n", "",
            { { "run.certificateGiven", "true" }, { "run.certificateFile", "s.sol" }, { "run.fileNames", "s.sol " } } },
        { "-x s.sol", -1, "loading solution in file: s.sol\n", "",
            { { "run.certificateGiven", "true" }, { "run.certificateFile", "s.sol" }, { "run.fileNames", "s.sol " } } },
        { "-x= s.sol", -1, "loading solution in file: s.sol\n", "",
            { { "run.certificateGiven", "true" }, { "run.certificateFile", "s.sol" }, { "run.fileNames", "s.sol " } } },
        { "p.WCSP p.cfn", -1, "", "", { { "run.fileNames", "p.WCSP p.cfn " } } },
        { "--wcsp_ext .cfn p.cfn a.wcsp", -1, "loading wcsp file: p.cfn\n", "",
            { { "ext.wcsp_ext", ".cfn" }, { "run.problemFile", "p.cfn" }, { "run.problemExtension", ".cfn" },
                { "run.fileNames", "p.cfn a.wcsp " } } },
        { "p.pre b.ub", -1, "loading pre file: p.pre\nloading upper bound from file: b.ub\nUB read from b.ub=123\n", "",
            { { "run.problemFile", "p.pre" }, { "run.problemExtension", ".pre" }, { "run.initialUb", "123" },
                { "run.fileNames", "p.pre b.ub " } } },
        // Patterns expand in order, sorted within one pattern; one that
        // matches nothing stays as it stands.
        { "*.wcsp", -1, "loading wcsp file: a.wcsp\nloading wcsp file: b.wcsp\n", "",
            { { "run.problemFile", "b.wcsp" }, { "run.problemExtension", ".wcsp" }, { "run.fileNames", "a.wcsp b.wcsp " } } },
        { "none*.wcsp", -1, "loading wcsp file: none*.wcsp\n", "",
            { { "run.problemFile", "none*.wcsp" }, { "run.problemExtension", ".wcsp" }, { "run.fileNames", "none*.wcsp " } } },
        { ".* . ..", -1, "", "", { { "run.fileNames", ".hidden " } } },
        { "-random r a.wcsp", -1, "", "", { { "run.randomGiven", "true" }, { "run.randomSpec", "r" } } },
    };
    expectCases(cases);
}

// A line that fails still leaves traces: the file names are recorded, and a map file without its
// pedigree stays set in map_file although the run ends.
TEST_F(FileArguments, BadCompanionFilesEndTheRun)
{
    // Shared by two cases that differ in the order of the arguments. The result is the same
    // because file names are handled after the options, and the refusal comes before any loading
    // message is printed.
    const std::string solError = "\n COMMAND LINE ERROR cannot read a solution if a partial assignment is given in the command line using -x= argument \n";
    // A pedigree on its own requests the pedigree application and one with a map requests the
    // haplotype application. With an upper bound file beside it, as in the test above, neither is
    // requested.
    const FileCase cases[] = {
        { "missing.ub", 255, "loading upper bound from file: missing.ub\nUnable to open file:missing.ub\n",
            "error reading UB in missing.ub\n", { { "run.fileNames", "missing.ub " } } },
        { "empty.ub", 255, "loading upper bound from file: empty.ub\nUB read from empty.ub=\n",
            "error reading UB in empty.ub\n", { { "run.fileNames", "empty.ub " } } },
        { "m.map", 255, "loading map file: m.map\n", "pedigree file is missing (.pre): \n",
            { { "map_file", "m.map" }, { "run.haplotypeRequested", "true" }, { "run.fileNames", "m.map " } } },
        { "-x=1=0 s.sol", 255, "", solError,
            { { "run.certificateGiven", "true" }, { "run.partialAssignment", "1=0" }, { "run.fileNames", "s.sol " } } },
        { "s.sol -x=1=0", 255, "", solError,
            { { "run.certificateGiven", "true" }, { "run.partialAssignment", "1=0" }, { "run.fileNames", "s.sol " } } },
        // The pedigree applications are made once every name is seen; the
        // pedigree, alone or with its map, goes on to its reading.
        { "p.pre", -1, "loading pre file: p.pre\n", "",
            { { "run.problemFile", "p.pre" }, { "run.problemExtension", ".pre" }, { "run.pedigreeRequested", "true" },
                { "run.fileNames", "p.pre " } } },
        { "p.pre m.map", -1, "loading pre file: p.pre\nloading map file: m.map\n", "",
            { { "run.problemFile", "p.pre" }, { "run.problemExtension", ".pre" }, { "map_file", "m.map" },
                { "run.haplotypeRequested", "true" }, { "run.fileNames", "p.pre m.map " } } },
    };
    expectCases(cases);
}

TEST_F(FileArguments, ShowFilesListsTheExpansion)
{
    // ShowFiles takes an array of char pointers, to which string literals do not convert in C++,
    // hence the local arrays.
    char pattern[] = "*.wcsp";
    char other[] = "zz";
    char* patterns[] = { pattern, other };
    std::ostringstream out;
    // ShowFiles prints to std::cout, so its buffer is swapped for the duration of the call. It has
    // to be put back before the local stream is destroyed, or std::cout would keep a dangling
    // buffer.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    ShowFiles(2, patterns);
    std::cout.rdbuf(old);
    // The numbering runs over the expanded names, not the patterns: the first pattern yields files
    // 0 and 1, and the second, which matches nothing, is kept as file 2.
    EXPECT_EQ(out.str(), "file  0: 'a.wcsp'\nfile  1: 'b.wcsp'\nfile  2: 'zz'\n");
}

// The extension starts at the last dot and must be equal as a whole: x.wcsp.ub is a .ub file and
// not a .wcsp file, and x.wcnf is not taken for .cnf. A dot in a directory name does not count,
// while a name made of the extension alone does match.
TEST(FileExtensions, FinalExtensionOnlyAndCaseSensitive)
{
    struct {
        const char* name;
        const char* extension;
        bool matches;
    } cases[] = {
        { "x.uai.evid", ".evid", true },
        { "x.uai.evid", ".uai", false },
        { "x.wcsp.ub", ".ub", true },
        { "x.wcsp.ub", ".wcsp", false },
        { "x.WCSP", ".wcsp", false },
        { "x.wcsp", ".wcsp", true },
        { "dir.wcsp/x", ".wcsp", false },
        { ".wcsp", ".wcsp", true },
        { "x.wcnf", ".cnf", false },
        { "x", ".wcsp", false },
        { "x.wcsp", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_file_ext(c.name, c.extension), c.matches) << c.name << " " << c.extension;
    // Unlike the extensions passed to check_file_ext, the result carries no dot.
    EXPECT_EQ(getExt("a/b.c.wcsp"), "wcsp");
    // A name without a dot comes back whole, so the result alone does not tell "noext" from a file
    // that has that extension.
    EXPECT_EQ(getExt("noext"), "noext");
    EXPECT_EQ(getExt("a."), "");
}

// The warnings field holds the complete expected output, which for -d also includes a line that is
// not a warning. There is no status field, because a correction does not stop the run.
struct RuleCase {
    const char* line;
    std::string warnings;
    Changes changes;
};

// Adds the prefix and the line break common to the warnings, so that expected outputs can be built
// by joining calls in the order of printing.
std::string w(const char* text) { return std::string("Warning! ") + text + "\n"; }

// These texts are compared character by character with the output, down to the final full stop,
// which LEARNING does not have.
const char* const APPROX = "Cannot find an approximation of solution count without BTD.";
const char* const ALL_UB = "Cannot find all solutions with RDS-like search methods in optimization (i.e., ub > 1).";
const char* const ALL_RDS = "Cannot find all solutions with RDS-like search methods.";
const char* const LDS_BTD = "Limited Discrepancy Search not compatible with BTD-like search methods.";
const char* const LDS_HBFS = "Limited Discrepancy Search not compatible with hybrid best-first search methods.";
const char* const HBFS_RDS = "Hybrid best-first search not compatible with RDS-like search methods.";
const char* const RESTART = "Randomized search with restart not compatible with BTD-like search methods.";
const char* const NARY_BTD = "n-ary branching not implemented with BTD-like search methods => force binary branching.";
const char* const SUBTREE = "solving only a problem subtree => force Russian Doll Search method.";
const char* const VAC = "VAC not implemented with BTD-like search methods during search => VAC in preprocessing only.";
const char* const FUNCTIONAL = "Cannot perform functional elimination with NC only.";
const char* const LEARNING = "Cannot perform variable elimination during search with pseudo-boolean learning";
const char* const KARVI = "Cannot use KARVI local search with solution counting or inference tasks.";
const char* const NARY_HBFS = "n-ary branching not implemented with best-first search => force binary branching.";
const char* const DICHOTOMIC = "complex dichotomic branching not implemented with best-first search => force simple dichotomic branching.";

// The value karvi_cmd takes from a plain -i. Both rule tests use it, to show that the option
// survived the rules.
const char* const KARVI_DEFAULT = "0 1 3 idwa 100000 cv v 0 200 1 0 0";

// The order of the rules is part of the behaviour, since a later rule sees what earlier ones left.
// In the last case -l is dropped because of -B 2, so the warning about -l with -hbfs, which that
// pair gives on its own, does not appear.
TEST(AgreementRules, EachCorrectionPrintsItsWarningInOrder)
{
    // An empty list of changes means that the corrections undid the options entirely, as for -D -B
    // 0, or that the value was not accepted, as for -ub -5. A correction may also leave part of an
    // option behind: -hbfs -B 2 gives up the search method but keeps hbfsGlobalLimit at 10000.
    // With -a -B 1 an upper bound of 10 is lowered to 1 with a warning, whereas a bound of 1
    // passes silently.
    const RuleCase cases[] = {
        { "-ub 0", "", {} },
        { "-ub -5", "", {} },
        { "-ub 5", "", { { "run.initialUb", "5" } } },
        { "-D -B 0", w(APPROX), {} },
        { "-D", w(ALL_UB),
            { { "approximateCountingBTD", "true" }, { "allSolutions", "true" }, { "btdMode", "1" }, { "run.initialUb", "1" },
                { "elimDegree", "0" }, { "DEE", "0" } } },
        { "-a -B 1 -ub 10", w(ALL_UB),
            { { "allSolutions", "true" }, { "btdMode", "1" }, { "run.initialUb", "1" }, { "elimDegree", "0" }, { "DEE", "0" } } },
        { "-a -B 1 -ub 1 -p=2 -e:", "",
            { { "allSolutions", "true" }, { "btdMode", "1" }, { "run.initialUb", "1" }, { "elimDegree", "-1" }, { "DEE", "0" } } },
        { "-a", "", { { "allSolutions", "true" }, { "elimDegree", "-1" }, { "DEE", "0" } } },
        { "-a -p=2 -e=0", "", { { "allSolutions", "true" }, { "elimDegree", "-1" }, { "DEE", "0" } } },
        { "-a -B 2", w(ALL_RDS), { { "btdMode", "2" } } },
        { "-logz", "", { { "isZ", "true" }, { "DEE", "0" } } },
        { "-l -B 1", w(LDS_BTD), { { "btdMode", "1" } } },
        { "-l -hbfs", w(LDS_HBFS), { { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } } },
        { "-l", "", { { "lds", "4" } } },
        { "-hbfs -B 2", w(HBFS_RDS), { { "btdMode", "2" }, { "hbfsGlobalLimit", "10000" } } },
        { "-hbfs -B 1", "", { { "btdMode", "1" }, { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } } },
        { "-L -B 1", w(RESTART), { { "btdMode", "1" } } },
        { "-L=0", "", { { "restart", "0" } } },
        { "-b: -B 1", w(NARY_BTD), { { "btdMode", "1" } } },
        { "-b:", "", { { "binaryBranching", "false" } } },
        { "-I 2", w(SUBTREE), { { "btdSubTree", "2" }, { "btdMode", "2" } } },
        { "-I 2 -B 3", "", { { "btdSubTree", "2" }, { "btdMode", "3" } } },
        { "-A=5 -B 1", w(VAC), { { "vac", "1" }, { "btdMode", "1" } } },
        { "-A=5", "", { { "vac", "5" } } },
        { "-k 0", w(FUNCTIONAL), { { "LcLevel", "0" }, { "preprocessFunctional", "0" } } },
        { "-k 0 -f:", "", { { "LcLevel", "0" }, { "preprocessFunctional", "0" } } },
        { "-learning", w(LEARNING), { { "learning", "true" }, { "elimDegree", "-1" } } },
        { "-learning -e:", "", { { "learning", "true" }, { "elimDegree", "-1" } } },
        { "-i -logz", w(KARVI), { { "isZ", "true" }, { "DEE", "0" } } },
        { "-i -a", w(KARVI), { { "allSolutions", "true" }, { "elimDegree", "-1" }, { "DEE", "0" } } },
        { "-i", "", { { "karvi_cmd", KARVI_DEFAULT } } },
        { "-hbfs -b:", w(NARY_HBFS), { { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } } },
        { "-hbfs -d=3", "dichotomicBranching=3\n" + w(DICHOTOMIC), { { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } } },
        { "-d=3", "dichotomicBranching=3\n", { { "dichotomicBranching", "3" } } },
        // Several corrections at once come in the fixed order.
        { "-D -B 0 -l -hbfs -b: -d=2 -k 0 -learning -i -logz",
            "dichotomicBranching=2\n" + w(APPROX) + w(LDS_HBFS) + w(FUNCTIONAL) + w(LEARNING) + w(KARVI) + w(NARY_HBFS) + w(DICHOTOMIC),
            { { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" }, { "LcLevel", "0" }, { "preprocessFunctional", "0" },
                { "learning", "true" }, { "elimDegree", "-1" }, { "isZ", "true" }, { "DEE", "0" } } },
        { "-a -B 2 -l -hbfs -L -b: -A=3",
            w(ALL_RDS) + w(LDS_BTD) + w(HBFS_RDS) + w(RESTART) + w(NARY_BTD) + w(VAC),
            { { "btdMode", "2" }, { "hbfsGlobalLimit", "10000" }, { "vac", "1" } } },
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLineResult r = runCommandLine(c.line, Step::Parse);
        // Conflicting options are corrected and the run goes on, so the status is the same for all
        // cases.
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, c.warnings);
        EXPECT_EQ(sorted(changedSettings(r.settings)), sorted(c.changes));
    }
}

// A problem seen only through the operations the rules after reading ask.
struct ProblemView {
    // This type has no base class, so applyRulesAfterReading must accept any type that offers
    // these operations. A rule that asks the problem for something more needs a matching member
    // here.
    bool global;
    // Indexed by variable together with enumerated_, without a range check. The number of
    // variables is taken from this vector, so the other must be at least as long.
    std::vector<bool> assigned;
    std::vector<bool> enumerated_;
    bool isGlobal() const { return global; }
    unsigned int numberOfVariables() const { return unsigned(assigned.size()); }
    bool unassigned(int i) const { return !assigned[i]; }
    bool enumerated(int i) const { return enumerated_[i]; }
};

// These rules depend on facts known only once the problem is loaded: whether it has global cost
// functions, and whether an unassigned variable lacks an enumerated domain.
TEST(AgreementRules, AfterReadingTheProblemDecides)
{
    const char* const BTD = "Warning! Cannot use BTD-like search methods with global cost functions.\n";
    const char* const ELIM = "Warning! Cannot use generic variable elimination with global cost functions.\n";
    const char* const BOUNDS = "Warning! Cannot use KARVI local search with bounds arc propagation (non enumerated variable domains).\n";
    // In the first -i case variable 1 is not enumerated but already assigned, so it does not
    // matter; variable 2 is neither enumerated nor assigned and makes the rule drop the local
    // search. In the second the one variable without an enumerated domain is assigned, so
    // karvi_cmd stays. Without -i such a variable gives no warning. For -p=-5 the elimination
    // degree is reset, but the space limit of 128 set by the same option remains.
    struct {
        const char* line;
        ProblemView problem;
        std::string warnings;
        Changes changes;
    } cases[] = {
        { "-B 1 -p=2", { true, {}, {} }, std::string(BTD) + ELIM, {} },
        { "-B 1 -p=0", { true, {}, {} }, BTD, {} },
        { "-B 1 -p=2", { false, {}, {} }, "", { { "btdMode", "1" }, { "elimDegree_preprocessing", "2" } } },
        { "-p=-5", { true, {}, {} }, ELIM, { { "elimSpaceMaxMB", "128" } } },
        { "-i", { false, { false, true, false }, { true, false, false } }, BOUNDS, {} },
        { "-i", { false, { false, true }, { true, false } }, "", { { "karvi_cmd", KARVI_DEFAULT } } },
        { "", { false, { false, true }, { false, false } }, "", {} },
        { "-i -B 2 -p=4", { true, { false }, { false } }, std::string(BTD) + ELIM + BOUNDS, {} },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The rules receive just the problem, so they work on settings shared by the whole
        // process. Without this reset, changes from one case could leak into the next.
        freshDefaults();
        CommandLineResult r = runCommandLine(c.line);
        ASSERT_EQ(r.status, -1);
        std::ostringstream out;
        // Capturing starts after the command line has been handled, so the text holds what the
        // rules print and nothing from the parsing.
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        applyRulesAfterReading(c.problem);
        std::cout.rdbuf(old);
        EXPECT_EQ(out.str(), c.warnings);
        // A newly made RunSettings is enough here: the expected changes name no run setting, and
        // those left by the command line stay out of the comparison.
        RunSettings run;
        EXPECT_EQ(sorted(changedSettings(snapshot(run))), sorted(c.changes));
    }
}

} // namespace
