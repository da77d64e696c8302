/*
 * Checks how command lines become settings, echo text and a status, with all expected text
 * compared exactly. Most tests are tables: a line goes through runCommandLine, and the status, the
 * captured output and the settings that differ from their defaults are compared with the row.
 * Other tests leave that path: they walk the option table g_rgOptions directly, drive OptionParser
 * with a small table of their own, or call parseCommandLine with no options. Settings and the
 * random generator outlive a single parse, so the tests rely on starting from defaults and on
 * reading shared state before it is changed again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "frontend/cvncommandline.h"
#include "frontend/cvnoptions.h"
#include "tests/frontend_fixture.h"

namespace {

// Echo of a plain "-Z". It stands first in the expected output of rows that begin with "-Z",
// because options are handled from left to right. "-Z=3" prints its own level, so that row spells
// the text out.
const std::string D = "debug level = 1\n";

// The expectations hold for the whole line, not for its last option, so a row can set something
// and take it back to prove that the second option undoes the first.
struct OptionCase {
    // Options work in order and may depend on earlier ones. "-q: -m" ends with weightedDegree back
    // at its default, while "-q: -m=0" leaves it at 0. "-problist" needs "-bayes" before it:
    // without that, "2 0.25 0.75" are taken as file names. A value starts after the first '=', so
    // "-x=1=2,3=4" passes "1=2,3=4".
    const char* line;
    // Lists just the settings whose final value differs from the default, as text; an empty list
    // means the line had no lasting effect on them. For "-Z -e=5" the echo says "elimDegree ON 3",
    // and as 3 is also the default, only debug is listed. Side effects must be listed too: "-open
    // 50" also gives hbfs 1 and hbfsGlobalLimit 10000, but after "-bfs=7" the limit stays 7. A
    // refused value may leave an earlier one in place, as in "-m=3 -m=-1", which ends at 3.
    Changes changes;
    // Exact standard output, including blanks before line ends. Text already printed stays when a
    // later option cancels the setting, so "-Z -A -A:" shows both the ON and the OFF line. Some
    // text needs no "-Z": "-d=3 -d=0" prints "dichotomicBranching=3" twice, since the 0 is not
    // taken over. The count of file names comes last and depends on the verbosity: it appears with
    // "-v=1" but not with "-v=-1".
    std::string out;
    // -1 means the line was read to its end and the program may go on; 0 means help was shown. 255
    // comes from "-problist" when its count was read but the values are too few or one looks like
    // an option, as in "3 0.5 0.5" or "2 0.5 -s". If the count itself is missing, the error is
    // printed but reading goes on with -1, so "-s" still takes effect in "-bayes -problist -s".
    // Status 1 belongs to the errors tested further down.
    int status;
};

// One row per option text (or per interesting value); "-Z" first turns the
// debug echo on.
const std::vector<OptionCase> optionCases = {
    { "-v=2", { { "verbose", "2" } }, "cmd line parsing ---> 0 Filename(s) found in command line\n", -1 },
    { "-v=2 -v", {}, "", -1 },
    { "-Z -v=3", { { "debug", "1" }, { "verbose", "3" } }, D + "verbose level = 3\ncmd line parsing ---> 0 Filename(s) found in command line\n", -1 },
    { "-Z", { { "debug", "1" } }, D, -1 },
    { "-Z=3", { { "debug", "3" } }, "debug level = 3\n", -1 },
    { "-Z -Z=0", {}, D, -1 },
    { "-z", { { "dumpWCSP", "1" } }, "", -1 },
    { "-Z -z", { { "debug", "1" }, { "dumpWCSP", "1" } },
        D + "original problem dump in problem.wcsp (see also Graphviz and degree distribution)\n", -1 },
    { "-Z -z=2", { { "debug", "1" }, { "dumpWCSP", "2" } },
        D + "dump after preprocessing in problem.wcsp (see also Graphviz and degree distribution)\n", -1 },
    { "-z=2 -z", { { "dumpWCSP", "2" } }, "", -1 },
    { "-z=out.wcsp", { { "dumpWCSP", "1" }, { "problemsaved_filename", "out.wcsp" } }, "", -1 },
    { "-z=3", { { "dumpWCSP", "1" }, { "problemsaved_filename", "3" } }, "", -1 },
    { "-B 2", { { "btdMode", "2" } }, "", -1 },
    { "-B 1 -B -3", {}, "", -1 },
    { "-Z --search 3", { { "debug", "1" }, { "btdMode", "3" } }, D + "Search Method used =  3\n", -1 },
    { "-R 2", { { "btdRootCluster", "2" } }, "", -1 },
    { "-R 0", {}, "", -1 },
    { "--RootCluster=4", { { "btdRootCluster", "4" } }, "", -1 },
    { "-I 3", { { "btdSubTree", "3" } }, "", -1 },
    { "-I 0", {}, "", -1 },
    { "-j 5", { { "splitClusterMaxSize", "5" } }, "", -1 },
    { "-j -2", {}, "", -1 },
    { "-r 7", { { "maxSeparatorSize", "7" } }, "", -1 },
    { "-r 7 -r -1", {}, "", -1 },
    { "-r -2", {}, "", -1 },
    { "--maxSepSize=3", { { "maxSeparatorSize", "3" } }, "", -1 },
    { "-X 2", { { "minProperVarSize", "2" } }, "", -1 },
    { "-X -1", {}, "", -1 },
    { "-Z -x", { { "debug", "1" }, { "run.certificateGiven", "true" }, { "run.certificateFile", "sol" } },
        D + "certificate of solution read in file: ./sol\n", -1 },
    { "-Z -x=1=2,3=4", { { "debug", "1" }, { "run.certificateGiven", "true" }, { "run.partialAssignment", "1=2,3=4" } },
        D + "partial assignment to be checked ...1=2,3=4\n", -1 },
    { "-E", { { "boostingBTD", "true" } }, "", -1 },
    { "-O -3", { { "varOrderHeuristic", "3" } }, "", -1 },
    { "-Z -O order.txt", { { "debug", "1" }, { "varOrder", "order.txt" } }, D + "variable order read from file order.txt\n", -1 },
    { "-Z --save x.pre", { { "debug", "1" }, { "problemsaved_filename", "x.pre" } }, D + "saved problem into file x.pre\n", -1 },
    { "-s", { { "showSolutions", "true" } }, "", -1 },
    { "--show", { { "showSolutions", "true" } }, "", -1 },
    { "-w", { { "writeSolution", "sol" } }, "", -1 },
    { "-w=1", { { "writeSolution", "sol" }, { "pedigreeCorrectionMode", "1" } }, "", -1 },
    { "-w=2", { { "writeSolution", "sol" }, { "pedigreeCorrectionMode", "2" } }, "", -1 },
    { "-w=12", { { "writeSolution", "12" } }, "", -1 },
    { "-w=out.sol", { { "writeSolution", "out.sol" } }, "", -1 },
    { "-u 3", { { "pedigreePenalty", "3" } }, "", -1 },
    { "-u 0", { { "pedigreePenalty", "1" } }, "", -1 },
    { "-a", { { "allSolutions", "true" } }, "", -1 },
    { "-D", { { "approximateCountingBTD", "true" }, { "allSolutions", "true" }, { "btdMode", "1" } }, "", -1 },
    { "-b: -b", {}, "", -1 },
    { "-b: -binaryBranching", {}, "", -1 },
    { "-b:", { { "binaryBranching", "false" } }, "", -1 },
    { "-no--b", { { "binaryBranching", "false" } }, "", -1 },
    { "-no--binaryBranching", { { "binaryBranching", "false" } }, "", -1 },
    { "-svo", { { "Static_variable_ordering", "true" } }, "", -1 },
    { "-svo -svo:", {}, "", -1 },
    { "-b: -c: -c", {}, "", -1 },
    { "-c:", { { "lastConflict", "false" } }, "", -1 },
    { "-no--c", { { "lastConflict", "false" } }, "", -1 },
    { "--lastConflict--off", { { "lastConflict", "false" } }, "", -1 },
    { "-d: -d", {}, "", -1 },
    { "-d=3", { { "dichotomicBranching", "3" } }, "dichotomicBranching=3\n", -1 },
    { "-d=3 -d=0", { { "dichotomicBranching", "3" } }, "dichotomicBranching=3\ndichotomicBranching=3\n", -1 },
    { "-d:", { { "dichotomicBranching", "0" } }, "", -1 },
    { "-sortd", { { "sortDomains", "true" } }, "", -1 },
    { "-sortd -sortd:", {}, "", -1 },
    { "-q=5", { { "weightedDegree", "5" } }, "", -1 },
    { "-q=0 -q", {}, "", -1 },
    { "-Z -q:", { { "debug", "1" }, { "weightedDegree", "0" } }, D + "Corvane::weightedDegree = false\n", -1 },
    { "-m=0", {}, "", -1 },
    { "-q: -m", { { "weightedTightness", "2" } }, "", -1 },
    { "-q: -m=0", { { "weightedDegree", "0" } }, "", -1 },
    { "-m=3 -m=-1", { { "weightedTightness", "3" } }, "", -1 },
    { "-m -m:", {}, "", -1 },
    { "-var 4", { { "nbDecisionVars", "4" } }, "", -1 },
    { "-Z -e=2", { { "debug", "1" }, { "elimDegree", "2" } }, D + "elimDegree ON 2\n", -1 },
    { "-Z -e=5", { { "debug", "1" } }, D + "elimDegree ON 3\n", -1 },
    { "-Z -e", { { "debug", "1" } }, D, -1 },
    { "-Z -e:", { { "debug", "1" }, { "elimDegree", "-1" } }, D + "elimDegree OFF -1\n", -1 },
    { "-p=5", { { "elimDegree_preprocessing", "5" } }, "", -1 },
    { "-p=-4", { { "elimDegree_preprocessing", "-4" }, { "elimSpaceMaxMB", "128" } }, "", -1 },
    { "-Z -p", { { "debug", "1" }, { "elimDegree_preprocessing", "3" } }, D + "elimDegree_preprocessing ON: 3\n", -1 },
    { "-p=0", {}, "", -1 },
    { "-Z -p -p:", { { "debug", "1" } }, D + "elimDegree_preprocessing ON: 3\nelimDegree_preprocessing OFF: -1\n", -1 },
    { "-Z -dec:", { { "debug", "1" }, { "costfuncSeparate", "false" } }, D + "decomposition of cost functions OFF\n", -1 },
    { "-Z -dec: -dec", { { "debug", "1" } }, D + "decomposition of cost functions OFF\ndecomposition of cost functions\n", -1 },
    { "-nopre",
        { { "elimDegree", "-1" }, { "preprocessFunctional", "0" }, { "preprocessNary", "0" },
            { "costfuncSeparate", "false" }, { "DEE", "0" } },
        "", -1 },
    { "-Z -t -mst -nopre",
        { { "debug", "1" }, { "elimDegree", "-1" }, { "preprocessFunctional", "0" }, { "preprocessNary", "0" },
            { "costfuncSeparate", "false" }, { "DEE", "0" } },
        D + "elimDegree OFF -1\nelimDegree_preprocessing OFF: -1\n"
            "preprocess triangles of binary cost functions into ternary cost functions OFF\n"
            "elimination of functional variables OFF\npreproject of n-ary cost functions OFF\n"
            "decomposition of cost functions OFF\nmaximum spanning tree DAC ordering OFF\n"
            "dead-end elimination OFF\n",
        -1 },
    { "-M 5", { { "vac", "1" }, { "minsumDiffusion", "5" } }, "", -1 },
    { "-M 0", { { "vac", "1" }, { "minsumDiffusion", "1000" } }, "", -1 },
    { "-A=3 -M 2", { { "vac", "3" }, { "minsumDiffusion", "2" } }, "", -1 },
    { "-Z -A", { { "debug", "1" }, { "vac", "1" } }, D + "VAC propagation ON\n", -1 },
    { "-A=3", { { "vac", "3" } }, "", -1 },
    { "-A=0", { { "vac", "1" } }, "", -1 },
    { "-Z -A -A:", { { "debug", "1" } }, D + "VAC propagation ON\nVAC propagation OFF\n", -1 },
    { "-V", { { "vacValueHeuristic", "true" } }, "", -1 },
    { "-T 5", { { "costThreshold", "5" } }, "", -1 },
    { "-T 1", {}, "", -1 },
    { "-P 7", { { "costThresholdPre", "7" } }, "", -1 },
    { "-P 0", {}, "", -1 },
    { "-C 2.5", { { "costMultiplier", "2.5" } }, "", -1 },
    { "-C -1", {}, "", -1 },
    { "-S", { { "singletonConsistency", "true" } }, "", -1 },
    { "-t", { { "preprocessTernaryRPC", "128" } }, "", -1 },
    { "-t=5", { { "preprocessTernaryRPC", "5" } }, "", -1 },
    { "-t=-1", {}, "", -1 },
    { "-Z -t -t:", { { "debug", "1" } },
        D + "preprocess triangles of binary cost functions into ternary cost functions OFF\n", -1 },
    { "-Z -f=3", { { "debug", "1" }, { "preprocessFunctional", "3" } }, D + "elimination of functional variables ON 3\n", -1 },
    { "-Z -f=0", { { "debug", "1" } }, D + "elimination of functional variables ON 1\n", -1 },
    { "-f: -f", {}, "", -1 },
    { "-Z -f:", { { "debug", "1" }, { "preprocessFunctional", "0" } }, D + "elimination of functional variables OFF\n", -1 },
    { "-Z -h=4", { { "debug", "1" }, { "preprocessNary", "4" } }, D + "preproject cost functions with arity lower than 4 ON\n", -1 },
    { "-h: -h", {}, "", -1 },
    { "-Z -h:", { { "debug", "1" }, { "preprocessNary", "0" } }, D + "preproject of n-ary cost functions OFF\n", -1 },
    { "-o", { { "QueueComplexity", "true" } }, "", -1 },
    { "-mst", { { "MSTDAC", "true" } }, "", -1 },
    { "-mst -mst:", {}, "", -1 },
    { "-Z -dee=2", { { "debug", "1" }, { "DEE", "2" } }, D + "dead-end elimination: 2\n", -1 },
    { "-dee=2 -dee", {}, "", -1 },
    { "-dee=2 -dee=-1", {}, "", -1 },
    { "-Z -dee:", { { "debug", "1" }, { "DEE", "0" } }, D + "dead-end elimination OFF\n", -1 },
    { "-dee:=5", { { "DEE", "0" } }, "", -1 },
    { "-Z -l", { { "debug", "1" }, { "lds", "4" } }, D + "LDS ON #iter = 4 (default value) \n", -1 },
    { "-Z -l=7", { { "debug", "1" }, { "lds", "7" } }, D + "LDS ON #iter = 7\n", -1 },
    { "-l=-2", { { "lds", "-2" } }, "", -1 },
    { "-l=0", {}, "", -1 },
    { "-Z -l -l:", { { "debug", "1" } }, D + "LDS ON #iter = 4 (default value) \nLDS OFF iter = 0\n", -1 },
    { "-Z -L", { { "debug", "1" }, { "restart", "10000" } }, D + "restart ON #iter = 10000 (default value) \n", -1 },
    { "-L=0", { { "restart", "0" } }, "", -1 },
    { "-L=-3", {}, "", -1 },
    { "-Z -L -L:", { { "debug", "1" } }, D + "restart ON #iter = 10000 (default value) \nrestart OFF\n", -1 },
    { "-Z -hbfs", { { "debug", "1" }, { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } },
        D + "hybrid BFS ON with global backtrack limit = 10000 (default value) \n", -1 },
    { "-Z -bfs=500", { { "debug", "1" }, { "hbfs", "1" }, { "hbfsGlobalLimit", "500" } },
        D + "hybrid BFS ON with global backtrack limit = 500\n", -1 },
    { "-hbfs=0", { { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } }, "", -1 },
    { "-Z -hbfs -hbfs:", { { "debug", "1" } },
        D + "hybrid BFS ON with global backtrack limit = 10000 (default value) \nhybrid BFS OFF\n", -1 },
    { "-hbfs -bfs:", {}, "", -1 },
    { "-Z -open 50", { { "debug", "1" }, { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" }, { "hbfsOpenNodeLimit", "50" } },
        D + "hybrid BFS ON with open node limit = 50\n", -1 },
    { "-open 0", { { "hbfs", "1" }, { "hbfsGlobalLimit", "10000" } }, "", -1 },
    { "-bfs=7 -open 5", { { "hbfs", "1" }, { "hbfsGlobalLimit", "7" }, { "hbfsOpenNodeLimit", "5" } }, "", -1 },
    { "-i", { { "karvi_cmd", "0 1 3 idwa 100000 cv v 0 200 1 0 0" } }, "", -1 },
    { "-i=1", { { "karvi_cmd", "1" } }, "", -1 },
    { "-k 2", { { "LcLevel", "2" } }, "", -1 },
    { "-k 1 -k 7", {}, "", -1 },
    { "-k 2 -k -1", {}, "", -1 },
    { "-Z -ub 42", { { "debug", "1" }, { "run.initialUb", "42" } }, D + "UB =42 passed in  command line\n", -1 },
    { "-ub 9000000000000", { { "run.initialUb", "9000000000000" } }, "", -1 },
    { "-Z -g", { { "debug", "1" }, { "generation", "true" } }, D + "-g flag ==> sort pedigree option ON\n", -1 },
    { "-Z -genoError 0.1", { { "debug", "1" }, { "errorg", "0.1" } }, D + "New assignment for genotyping Error Rate = 0.1\n", -1 },
    { "-Z -precision 9", { { "debug", "1" }, { "resolution", "9" } }, D + "New assignment for precision = 9\n", -1 },
    { "-bayes", { { "bayesian", "true" } }, "", -1 },
    { "-Z -bayes", { { "debug", "1" }, { "bayesian", "true" } }, D + "\n<<< Bayesian mode ON >>>\n", -1 },
    { "-v=1 -bayes", { { "verbose", "1" }, { "bayesian", "true" } },
        "\ngenotypingErrorRate = 0.05 (default value)\nresolution = 7 (default value)\n\n"
        "cmd line parsing ---> 0 Filename(s) found in command line\n",
        -1 },
    { "-Z -pequal", { { "debug", "1" } }, D, -1 },
    { "-Z -bayes -probdata -pequal", { { "debug", "1" }, { "bayesian", "true" } },
        D + "\n<<< Bayesian mode ON >>>\n => prob depending on the frequencies found in the current pedigree probleme used\n"
            "equal frequencies used ( default mode)\n",
        -1 },
    { "-probdata", {}, "", -1 },
    { "-bayes -probdata", { { "bayesian", "true" }, { "foundersprob_class", "1" } }, "", -1 },
    { "-bayes -probd", { { "bayesian", "true" }, { "foundersprob_class", "1" } }, "", -1 },
    { "-Z -bayes -problist 2 0.25 0.75",
        { { "debug", "1" }, { "bayesian", "true" }, { "foundersprob_class", "2" }, { "allelefreqdistrib", "0.25 0.75 " } },
        D + "\n<<< Bayesian mode ON >>>\n => prob frequencies read from command line\n"
            "\n2Alleles probability will be read from command line \n"
            "MultiArg 0: 0.25\nMultiArg 1: 0.75\nAllele prob used 0=0.25\nAllele prob used 1=0.75\n"
            "-problist: expecting 2 args\n",
        -1 },
    { "-v=-1 -bayes -problist 1 0.5",
        { { "verbose", "-1" }, { "bayesian", "true" }, { "foundersprob_class", "2" }, { "allelefreqdistrib", "0.5 " } },
        "\n1Alleles probability will be read from command line \n-problist: expecting 1 args\n", -1 },
    { "-problist 2 0.25 0.75", { { "run.fileNames", "2 0.25 0.75 " } }, "", -1 },
    { "-bayes -problist", { { "bayesian", "true" }, { "foundersprob_class", "2" } },
        "\n Required argument is missing: '-problist' (missing argument or please use --help to get command line help)\n \n", -1 },
    { "-bayes -problist -s", { { "bayesian", "true" }, { "foundersprob_class", "2" }, { "showSolutions", "true" } },
        "Invalid argument data: '-problist' (missing argument or please use --help to get command line help)\n \n", -1 },
    { "-bayes -problist 3 0.5 0.5", { { "bayesian", "true" }, { "foundersprob_class", "2" } },
        "\n3Alleles probability will be read from command line \n-problist: expecting 3 args\n"
        "\n Required argument is missing: '-problist' (use --help to get command line help)\n",
        255 },
    { "-bayes -problist 2 0.5 -s", { { "bayesian", "true" }, { "foundersprob_class", "2" } },
        "\n2Alleles probability will be read from command line \n-problist: expecting 2 args\n"
        "Invalid argument data: '-problist' (use --help to get command line help)\n",
        255 },
    { "-logz", { { "isZ", "true" } }, "", -1 },
    { "-Z -epsilon 10", { { "debug", "1" }, { "logepsilon", text(-std::log((Double)10)) } }, D + "New assignment for epsilon = 10\n", -1 },
    { "-learning", { { "learning", "true" } }, "", -1 },
    { "-Z -timer 30", { { "debug", "1" }, { "run.timeLimit", "30" } }, D + "TimeOut = 30\n", -1 },
    { "-random 10-2-3", { { "run.randomGiven", "true" }, { "run.randomSpec", "10-2-3" } }, "", -1 },
    { "-random spec p.wcsp", { { "run.randomGiven", "true" }, { "run.randomSpec", "spec" } }, "", -1 },
    { "-seed 5", {}, "", -1 },
    // Unique beginnings of option texts select the option.
    { "--sh", { { "showSolutions", "true" } }, "", -1 },
    { "-b: -binary", {}, "", -1 },
    { "--Root=3", { { "btdRootCluster", "3" } }, "", -1 },
    { "-learn -logz", { { "learning", "true" }, { "isZ", "true" } }, "", -1 },
    { "-help", {}, "", 0 },
    { "--help -s", {}, "", 0 },
    { "--he", {}, "", 0 },
};

// Rows share one process, so this works only if runCommandLine puts the settings back to their
// defaults first; otherwise the changes of one row would show up in the next.
TEST(CommandLineOptions, EveryOptionTextGivesItsSettingsAndEcho)
{
    for (const OptionCase& c : optionCases) {
        // Names the command line in a failure message; without it a failing row could not be told
        // from its neighbours.
        SCOPED_TRACE(c.line);
        CommandLineResult r = runCommandLine(c.line);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // Both sides are sorted, so the order in which a row lists its settings does not matter,
        // but an extra or a missing one fails.
        EXPECT_EQ(sorted(changedSettings(r.settings)), sorted(c.changes));
    }
}

// Guards the table above: an option text added to g_rgOptions without a row fails here. Synonyms
// count separately, so a row for "--show" does not cover "-s", and an abbreviation such as "--sh"
// covers neither.
TEST(CommandLineOptions, CasesCoverEveryOptionText)
{
    // Collects the words with their "=value" part cut off, so "-z=out.wcsp" counts as "-z" and
    // "-dee:=5" as "-dee:". Plain values such as "3" land here too, which does no harm because the
    // set is only searched for option texts.
    std::set<std::string> used;
    for (const OptionCase& c : optionCases)
        for (const std::string& w : splitWords(c.line))
            used.insert(w.substr(0, w.find('=')));
    // The table has no stored length; a row with a null text ends it. Texts with "_ext" are left
    // out because they have a test of their own below.
    for (const OptionRecord* r = g_rgOptions; r->text; ++r)
        if (std::string(r->text).find("_ext") == std::string::npos) {
            EXPECT_TRUE(used.count(r->text)) << r->text;
        }
}

// The published option table: one line per option, its texts (synonyms)
// with their argument kinds, in the published order.
const char* const publishedOptions[] = {
    "-help N, --help N", "-v O", "-Z O", "-z O", "--wcsp_ext S", "--wcspXML_ext S", "--order_ext S", "--uai_ext S",
    "--uai_log_ext S", "--evid_ext S", "--map_ext S", "--sol_ext S", "--bep_ext S", "--ub_ext S", "--pre_ext S",
    "--wcnf_ext S", "--cnf_ext S", "--qpbo_ext S", "-B S, --search S", "-R S, --RootCluster J", "-I S", "-j S",
    "-r S, --maxSepSize J", "-X S", "-x O", "-E N", "-O S", "--save S", "-s N, --show N", "-w O", "-u S", "-a N",
    "-D N", "-b N, -binaryBranching N", "-b: N, -no--b N, -no--binaryBranching N", "-svo N", "-svo: N", "-c N",
    "-c: N, -no--c N, --lastConflict--off N", "-d O", "-d: N", "-sortd N", "-sortd: N", "-q O", "-q: N", "-m O",
    "-m: N", "-var S", "-e O", "-e: N", "-p O", "-p: N", "-dec N", "-dec: N", "-nopre N", "-M S", "-A O", "-A: N",
    "-V N", "-T S", "-P S", "-C S", "-S N", "-t O", "-t: N", "-f O", "-f: N", "-h O", "-h: N", "-o N", "-mst N",
    "-mst: N", "-dee O", "-dee: O", "-l O", "-l: N", "-L O", "-L: N", "-hbfs O, -bfs O", "-hbfs: N, -bfs: N",
    "-open S", "-i O", "-k S", "-ub S", "-g N", "-genoError S", "-precision S", "-bayes N", "-pequal N",
    "-probdata N", "-problist M", "-logz N", "-epsilon S", "-learning N", "-timer S", "-seed S", "-random S",
};

// Compares texts, argument kinds, order and grouping. Order is part of the expectation, so moving
// a row fails even when parsing would give the same result.
TEST(CommandLineOptions, TableIsThePublishedListInItsOrder)
{
    // Each row of the table as "text kind", and where a new option starts.
    const char kinds[] = "NSJOM";
    // Built in step with starts: entry i of both describes table row i, and the same holds for the
    // published pair below.
    std::vector<std::string> rows;
    std::vector<bool> starts;
    std::set<int> ids;
    const OptionRecord* r = g_rgOptions;
    // Beginning at -2 makes the first row count as the start of an option, since its id differs
    // from that. The -1 of the end row is not used for this.
    for (int previous = -2; r->text; previous = r->id, ++r) {
        // The kind is used as an index into the five letters of kinds, so the test has to stop
        // here when it is out of range; going on would read past the text.
        ASSERT_GE(r->kind, ARG_NONE);
        ASSERT_LE(r->kind, ARG_MULTIPLE);
        rows.push_back(std::string(r->text) + " " + kinds[r->kind]);
        starts.push_back(r->id != previous);
        // A row either continues the option before it or brings an id not met so far. An id that
        // returns after another option makes insert report false, which catches synonyms that were
        // torn apart.
        EXPECT_TRUE(r->id == previous || ids.insert(r->id).second) << r->text << ": synonyms stand together";
    }
    // After the loop r stands on the end row, so its id and kind can be checked as well.
    EXPECT_EQ(r->id, -1);
    EXPECT_EQ(r->kind, 0);

    std::vector<std::string> published;
    std::vector<bool> publishedStarts;
    for (const char* option : publishedOptions) {
        std::string texts = option;
        // Cuts an entry at ", ". For "-b N, -binaryBranching N" the comma is found at 4, "-b N" is
        // stored, and from moves to 6 for the second text. When no comma is left, substr gets a
        // length far beyond the end and takes the rest, then from becomes npos and ends the loop.
        for (size_t from = 0, comma; from != std::string::npos; from = comma == std::string::npos ? comma : comma + 2) {
            comma = texts.find(", ", from);
            published.push_back(texts.substr(from, comma - from));
            publishedStarts.push_back(from == 0);
        }
    }
    EXPECT_EQ(rows, published);
    EXPECT_EQ(starts, publishedStarts);
    // Fixed totals catch a row dropped from both lists at once, which the comparisons above would
    // accept. There are 97 options and 12 further synonyms, which makes 109 texts.
    EXPECT_EQ(published.size(), 109u);
    EXPECT_EQ(ids.size(), 97u);
    for (r = g_rgOptions; r->text; ++r)
        if (std::string(r->text) == "-random") {
            // The lists above hold no ids, so this value needs its own check. That "-random" is
            // present at all is already proved by the comparison of the rows.
            EXPECT_EQ(r->id, 1000);
        }
}

// The option text is "--" plus the key and the setting is "ext." plus the same key, so one list
// serves for both. A handler that changed the extension of another kind would show up in the
// settings.
TEST(CommandLineOptions, ExtensionOptionsChangeTheirKindsExtension)
{
    const char* keys[] = { "wcsp_ext", "wcspXML_ext", "order_ext", "uai_ext", "uai_log_ext", "evid_ext", "map_ext",
        "sol_ext", "bep_ext", "ub_ext", "pre_ext", "wcnf_ext", "cnf_ext", "qpbo_ext" };
    // Taken before the runs, because the echo must show the old extension and that is the default
    // when a run begins.
    std::map<std::string, std::string> defaults = defaultSettings();
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // "-Z" has to come first, or the change would be made without the echo that is compared
        // below.
        std::string line = std::string("-Z --") + key + " .new";
        CommandLineResult r = runCommandLine(line);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, D + "Old extension " + defaults[std::string("ext.") + key] + " -->  New extension .new\n");
        EXPECT_EQ(sorted(changedSettings(r.settings)),
            sorted({ { "debug", "1" }, { std::string("ext.") + key, ".new" } }));
    }
    // An abbreviation changes the same extension as the full text.
    CommandLineResult r = runCommandLine("--wcsp_e .cfn");
    // "--wcsp_e" fits "--wcsp_ext" alone, as "--wcspXML_ext" differs after "--wcsp". The extension
    // must therefore be chosen by the option that was matched and not by the word as typed.
    EXPECT_EQ(sorted(changedSettings(r.settings)), sorted({ { "ext.wcsp_ext", ".cfn" } }));
}

std::string errorBlock(const std::string& error, const std::string& option, const std::string& value)
{
    // The option appears without its value, so "-foo=3" gives "-foo" and "3", and a missing value
    // appears as empty text. The block ends in a blank without a line break, and the text for a
    // missing argument brings its own line break at the front.
    return "<<<< ERROR >>>>  : \n" + error + ": '" + option + "' (use --help to get command line help)\n"
        + "invalid Option :" + option + " or Invalid argument: " + value + " \n please check help using --help option ";
}

TEST(CommandLineOptions, ErrorsPrintTheErrorBlockAndEndWithStatus1)
{
    // The rows depend on the argument kinds. "-B" takes the next word and refuses '=';
    // "--RootCluster" wants '=' and does not take the next word, so "3" is not used as its value;
    // "-a" takes none. "-hbf" is ambiguous because it begins both "-hbfs" and "-hbfs:".
    struct {
        const char* line;
        std::string out;
        Changes changes;
    } cases[] = {
        { "-foo", errorBlock("Unrecognized option", "-foo", ""), {} },
        { "-s -foo=3 -a", errorBlock("Unrecognized option", "-foo", "3"), { { "showSolutions", "true" } } },
        { "-hbf", errorBlock("Option matched multiple strings", "-hbf", ""), {} },
        { "--s", errorBlock("Option matched multiple strings", "--s", ""), {} },
        { "-ms", errorBlock("Option matched multiple strings", "-ms", ""), {} },
        { "-a=1", errorBlock("Option does not accept argument", "-a", "1"), {} },
        { "-B=2", errorBlock("Invalid argument format", "-B", "2"), {} },
        { "-B", errorBlock("\n Required argument is missing", "-B", ""), {} },
        { "--RootCluster 3", errorBlock("\n Required argument is missing", "--RootCluster", ""), {} },
        { "-problist=2", errorBlock("Invalid argument format", "-problist", "2"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLineResult r = runCommandLine(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        // Options before the error keep their effect and later ones are not reached: "-s -foo=3
        // -a" changes showSolutions but not allSolutions.
        EXPECT_EQ(sorted(changedSettings(r.settings)), sorted(c.changes));
    }
}

TEST(CommandLineOptions, ErrorTextsOfEveryCode)
{
    EXPECT_STREQ(optionErrorText(0), "Success");
    EXPECT_STREQ(optionErrorText(-1), "Unrecognized option");
    EXPECT_STREQ(optionErrorText(-2), "Option matched multiple strings");
    EXPECT_STREQ(optionErrorText(-3), "Option does not accept argument");
    EXPECT_STREQ(optionErrorText(-4), "Invalid argument format");
    EXPECT_STREQ(optionErrorText(-5), "\n Required argument is missing");
    EXPECT_STREQ(optionErrorText(-6), "Invalid argument data");
    // -7 and 1 lie just outside the known codes on either side, so they check both ends of the
    // range.
    EXPECT_STREQ(optionErrorText(-7), "Unknown error");
    EXPECT_STREQ(optionErrorText(1), "Unknown error");
}

TEST(CommandLineOptions, ParserMatchesExactThenUniqueBeginning)
{
    // A table of its own keeps this test independent of the real options. "-mst" is also the
    // beginning of "-mst:", so an exact match must win over a search by beginnings, while "-ms"
    // fits both and stays ambiguous.
    const OptionRecord table[] = {
        { 1, "-mst", ARG_NONE },
        { 2, "-mst:", ARG_NONE },
        { 3, "--show", ARG_NONE },
        { 4, "--search", ARG_SEPARATE },
        { 5, "-x", ARG_OPTIONAL },
        { 6, "-list", ARG_MULTIPLE },
        { -1, nullptr, ARG_NONE },
    };
    // "prog" stands for the program name and is skipped. The value of "--se" is "-O": a separate
    // argument is taken even when it starts with a dash. "-x=" and "-x" differ, the first having
    // an empty value and the second none. "a.wcsp", the lone "-" and "b" fit no option and count
    // as files.
    std::vector<std::string> words = { "prog", "-mst", "a.wcsp", "--sh", "--se", "-O", "-", "-mst:", "-x=", "-x",
        "-list", "w1", "w2", "-ms", "b" };
    // The pointers lead into the strings of words, so words must not grow or go away while the
    // parser is in use. No null pointer is added at the end; the count passed to the parser marks
    // where the words stop.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    OptionParser p(int(argv.size()), argv.data(), table);
    // text is the word as typed, such as "--sh", not the full text from the table. An ambiguous
    // word has id -1, and a null value means that no argument was given.
    struct {
        int error;
        int id;
        const char* text;
        const char* value;
    } expected[] = {
        { 0, 1, "-mst", nullptr },
        { 0, 3, "--sh", nullptr },
        { 0, 4, "--se", "-O" },
        { 0, 2, "-mst:", nullptr },
        { 0, 5, "-x", "" },
        { 0, 5, "-x", nullptr },
        { 0, 6, "-list", nullptr },
        { -2, -1, "-ms", nullptr },
    };
    for (const auto& e : expected) {
        // An ambiguous word still makes next return true; the error shows in lastError. False is
        // left for the end of the words.
        ASSERT_TRUE(p.next());
        EXPECT_EQ(p.lastError(), e.error) << e.text;
        EXPECT_EQ(p.optionId(), e.id) << e.text;
        EXPECT_STREQ(p.optionText(), e.text);
        if (e.value) {
            EXPECT_STREQ(p.optionArg(), e.value) << e.text;
        } else {
            EXPECT_EQ(p.optionArg(), nullptr) << e.text;
        }
        // Four words follow "-list": w1, w2, -ms and b. Asking for 5 is too many, so an argument
        // is missing; asking for 3 reaches "-ms", which looks like an option and is bad data.
        // These failed calls must not use up words, or the request for 2 would not get w1 and w2.
        // After it, one more would again be "-ms", which is left for the next call of next.
        if (e.id == 6) {
            std::vector<const char*> taken;
            EXPECT_FALSE(p.multiArgs(5, taken));
            EXPECT_EQ(p.lastError(), OPTION_MISSING_ARGUMENT);
            EXPECT_FALSE(p.multiArgs(3, taken));
            EXPECT_EQ(p.lastError(), OPTION_BAD_ARGUMENT_DATA);
            EXPECT_FALSE(p.multiArgs(-1, taken));
            EXPECT_TRUE(p.multiArgs(2, taken));
            ASSERT_EQ(taken.size(), 2u);
            EXPECT_STREQ(taken[0], "w1");
            EXPECT_STREQ(taken[1], "w2");
            EXPECT_FALSE(p.multiArgs(1, taken));
            EXPECT_EQ(p.lastError(), OPTION_BAD_ARGUMENT_DATA);
        }
    }
    // The files are read after the last option, when the words around and behind the options have
    // been sorted out. They keep their order from the command line.
    EXPECT_FALSE(p.next());
    std::vector<std::string> files(p.files().begin(), p.files().end());
    EXPECT_EQ(files, (std::vector<std::string> { "a.wcsp", "-", "b" }));
}

// The row for "-seed 5" in the table above shows no changed setting, because the seed goes to the
// generator of the C library. Its effect can be seen only in the numbers drawn.
TEST(CommandLineOptions, SeedSeedsTheSystemGenerator)
{
    runCommandLine("-seed 5");
    // Has to be drawn before srand48 starts the sequence again. Both numbers are then the first
    // after seed 5; another draw during the run would shift this one and fail the test.
    long first = lrand48();
    srand48(5);
    EXPECT_EQ(first, lrand48());
}

// Line 6 of the usage shows the command path; lines 20 and 21 the current
// genotyping error rate and precision.
std::string usageText(const std::string& command, const std::string& errorRate, const std::string& precision)
{
    // Neighbouring literals are joined before '+' is applied, so a '+' is needed only around the
    // std::string parts. The command is used as a directory: "bin" gives "bin/Corvane
    // problem_filename [options]".
    return "*************************\n"
           "* Corvane Help Message *\n"
           "*************************\n"
           "\n"
           "Command line is:\n"
        + command + "/Corvane problem_filename [options]\n"
        + "\n"
          "Available options are (use symbol \":\" after an option to remove a default option):\n"
          "   -ub=[integer] : initial problem upperbound (default value is 512409557603043100)\n"
          "   -v=[integer] : verbosity level\n"
          "   -s : shows each solution found\n"
          "   -w=[mode] : writes last solution found\n"
          "               mode=0: saves pedigree with erroneous genotypings removed\n"
          "               mode=1: saves pedigree with erroneous genotypings corrected\n"
          "               mode=2: saves pedigree with erroneous genotypings corrected and missing genotypes of informative individuals inferred\n"
          "   --save=[filename] : saves pedigree in filename (or \"pedigree_corrected.pre\" if no parameter is given)\n"
          "   -g : sorts pedigree by increasing generation number and if equal by increasing individual number\n"
          "   -u=[integer] : adds a penalty weight (must use option y also) on genotyped individuals depending on the number of their genotyped children in order to penalize genotyping removals if the number of genotyped children is strictly greater than a given threshold\n"
          "   -bayes : pedigree solved by Bayesian MPE . the following option can be tune\n"
          "               -genoError [real]<=> genotyping Error Rate is a prior uniform probability of genotyping errors (default value is "
        + errorRate + ")\n"
        + "               -precision [int]<=> probability Precision is a conversion factor (a power of ten) for representing fixed point numbers (default value is "
        + precision + ")\n"
        + "         the command line possibly followed by three exclusive options:\n"
          "           -pequal\t  : uniform allele probability distribution (default mode) \n"
          "           -probd    : allele probability distribution read from pedigree data\n"
          "           -problist [nbre of prob] p1 p2 p3... : allele probability distribution given explicitely in the command line\n"
          "\n";
}

// The values shown are those in force when the help option is reached. "-genoError 0.1" before it
// changes the text, while after it the option is not read and 0.05 stays. The last row also relies
// on the run before it leaving no 0.1 behind.
TEST(UsageText, IsPrintedExactlyOnStandardError)
{
    struct {
        const char* line;
        std::string err;
    } cases[] = {
        { "-help", usageText("bin", "0.05", "7") },
        { "-genoError 0.1 -precision 9 --help", usageText("bin", "0.1", "9") },
        { "-help -genoError 0.1", usageText("bin", "0.05", "7") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLineResult r = runCommandLine(c.line);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(UsageText, FollowsTheMissingProblemFileMessage)
{
    // The usage text shows the current error rate and precision, so values left by earlier tests
    // would change it. This test calls parseCommandLine itself and must reset them first.
    freshDefaults();
    char command[] = "some/dir";
    // One argument and no options. A missing file name alone does not lead here: "-v=2" reports 0
    // file names and still returns -1.
    char* argv[] = { command, nullptr };
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    RunSettings run;
    int status = parseCommandLine(1, argv, run);
    // Must come before err goes out of scope, or std::cerr would keep writing to a destroyed
    // buffer. Doing it before the checks also keeps later error output out of the compared text.
    std::cerr.rdbuf(old);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.str(), "Problem filename is missing as command line argument!\n\n" + usageText("some/dir", "0.05", "7"));
}

} // namespace
