// The option table and the effect of every option.
#include "frontend/cvncommandline.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <type_traits>

const std::string Karvi_cmd = "0 1 3 idwa 100000 cv v 0 200 1 0 0";

namespace {

// Synonyms share an id; the ids only select the effect.
enum OptionId {
    OPT_help,
    OPT_verbose,
    OPT_debug,
    OPT_dump,
    OPT_wcsp_ext,
    OPT_wcspXML_ext,
    OPT_order_ext,
    OPT_uai_ext,
    OPT_uai_log_ext,
    OPT_evid_ext,
    OPT_map_ext,
    OPT_sol_ext,
    OPT_bep_ext,
    OPT_ub_ext,
    OPT_pre_ext,
    OPT_wcnf_ext,
    OPT_cnf_ext,
    OPT_qpbo_ext,
    OPT_search,
    OPT_rootCluster,
    OPT_subTree,
    OPT_splitClusterMaxSize,
    OPT_maxSeparatorSize,
    OPT_minProperVarSize,
    OPT_certificate,
    OPT_boostingBTD,
    OPT_varOrder,
    OPT_save,
    OPT_showSolutions,
    OPT_writeSolution,
    OPT_pedigreePenalty,
    OPT_allSolutions,
    OPT_approximateCounting,
    OPT_binaryBranching,
    OPT_binaryBranching_off,
    OPT_staticOrdering,
    OPT_staticOrdering_off,
    OPT_lastConflict,
    OPT_lastConflict_off,
    OPT_dichotomic,
    OPT_dichotomic_off,
    OPT_sortDomains,
    OPT_sortDomains_off,
    OPT_weightedDegree,
    OPT_weightedDegree_off,
    OPT_weightedTightness,
    OPT_weightedTightness_off,
    OPT_decisionVars,
    OPT_elimDegree,
    OPT_elimDegree_off,
    OPT_elimPreprocessing,
    OPT_elimPreprocessing_off,
    OPT_separate,
    OPT_separate_off,
    OPT_nopre,
    OPT_minsumDiffusion,
    OPT_vac,
    OPT_vac_off,
    OPT_vacValueHeuristic,
    OPT_costThreshold,
    OPT_costThresholdPre,
    OPT_costMultiplier,
    OPT_singleton,
    OPT_ternaryRPC,
    OPT_ternaryRPC_off,
    OPT_functional,
    OPT_functional_off,
    OPT_preprojectNary,
    OPT_preprojectNary_off,
    OPT_queueComplexity,
    OPT_MSTDAC,
    OPT_MSTDAC_off,
    OPT_DEE,
    OPT_DEE_off,
    OPT_lds,
    OPT_lds_off,
    OPT_restart,
    OPT_restart_off,
    OPT_hbfs,
    OPT_hbfs_off,
    OPT_openNodeLimit,
    OPT_localSearch,
    OPT_consistencyLevel,
    OPT_ub,
    OPT_generation,
    OPT_genotypingError,
    OPT_precision,
    OPT_bayesian,
    OPT_equalFrequencies,
    OPT_dataFrequencies,
    OPT_listFrequencies,
    OPT_logZ,
    OPT_epsilon,
    OPT_learning,
    OPT_timer,
    OPT_seed,
    OPT_random = 1000
};

} // namespace

const OptionRecord g_rgOptions[] = {
    { OPT_help, "-help", ARG_NONE },
    { OPT_help, "--help", ARG_NONE },
    { OPT_verbose, "-v", ARG_OPTIONAL },
    { OPT_debug, "-Z", ARG_OPTIONAL },
    { OPT_dump, "-z", ARG_OPTIONAL },
    { OPT_wcsp_ext, "--wcsp_ext", ARG_SEPARATE },
    { OPT_wcspXML_ext, "--wcspXML_ext", ARG_SEPARATE },
    { OPT_order_ext, "--order_ext", ARG_SEPARATE },
    { OPT_uai_ext, "--uai_ext", ARG_SEPARATE },
    { OPT_uai_log_ext, "--uai_log_ext", ARG_SEPARATE },
    { OPT_evid_ext, "--evid_ext", ARG_SEPARATE },
    { OPT_map_ext, "--map_ext", ARG_SEPARATE },
    { OPT_sol_ext, "--sol_ext", ARG_SEPARATE },
    { OPT_bep_ext, "--bep_ext", ARG_SEPARATE },
    { OPT_ub_ext, "--ub_ext", ARG_SEPARATE },
    { OPT_pre_ext, "--pre_ext", ARG_SEPARATE },
    { OPT_wcnf_ext, "--wcnf_ext", ARG_SEPARATE },
    { OPT_cnf_ext, "--cnf_ext", ARG_SEPARATE },
    { OPT_qpbo_ext, "--qpbo_ext", ARG_SEPARATE },
    { OPT_search, "-B", ARG_SEPARATE },
    { OPT_search, "--search", ARG_SEPARATE },
    { OPT_rootCluster, "-R", ARG_SEPARATE },
    { OPT_rootCluster, "--RootCluster", ARG_JOINED },
    { OPT_subTree, "-I", ARG_SEPARATE },
    { OPT_splitClusterMaxSize, "-j", ARG_SEPARATE },
    { OPT_maxSeparatorSize, "-r", ARG_SEPARATE },
    { OPT_maxSeparatorSize, "--maxSepSize", ARG_JOINED },
    { OPT_minProperVarSize, "-X", ARG_SEPARATE },
    { OPT_certificate, "-x", ARG_OPTIONAL },
    { OPT_boostingBTD, "-E", ARG_NONE },
    { OPT_varOrder, "-O", ARG_SEPARATE },
    { OPT_save, "--save", ARG_SEPARATE },
    { OPT_showSolutions, "-s", ARG_NONE },
    { OPT_showSolutions, "--show", ARG_NONE },
    { OPT_writeSolution, "-w", ARG_OPTIONAL },
    { OPT_pedigreePenalty, "-u", ARG_SEPARATE },
    { OPT_allSolutions, "-a", ARG_NONE },
    { OPT_approximateCounting, "-D", ARG_NONE },
    { OPT_binaryBranching, "-b", ARG_NONE },
    { OPT_binaryBranching, "-binaryBranching", ARG_NONE },
    { OPT_binaryBranching_off, "-b:", ARG_NONE },
    { OPT_binaryBranching_off, "-no--b", ARG_NONE },
    { OPT_binaryBranching_off, "-no--binaryBranching", ARG_NONE },
    { OPT_staticOrdering, "-svo", ARG_NONE },
    { OPT_staticOrdering_off, "-svo:", ARG_NONE },
    { OPT_lastConflict, "-c", ARG_NONE },
    { OPT_lastConflict_off, "-c:", ARG_NONE },
    { OPT_lastConflict_off, "-no--c", ARG_NONE },
    { OPT_lastConflict_off, "--lastConflict--off", ARG_NONE },
    { OPT_dichotomic, "-d", ARG_OPTIONAL },
    { OPT_dichotomic_off, "-d:", ARG_NONE },
    { OPT_sortDomains, "-sortd", ARG_NONE },
    { OPT_sortDomains_off, "-sortd:", ARG_NONE },
    { OPT_weightedDegree, "-q", ARG_OPTIONAL },
    { OPT_weightedDegree_off, "-q:", ARG_NONE },
    { OPT_weightedTightness, "-m", ARG_OPTIONAL },
    { OPT_weightedTightness_off, "-m:", ARG_NONE },
    { OPT_decisionVars, "-var", ARG_SEPARATE },
    { OPT_elimDegree, "-e", ARG_OPTIONAL },
    { OPT_elimDegree_off, "-e:", ARG_NONE },
    { OPT_elimPreprocessing, "-p", ARG_OPTIONAL },
    { OPT_elimPreprocessing_off, "-p:", ARG_NONE },
    { OPT_separate, "-dec", ARG_NONE },
    { OPT_separate_off, "-dec:", ARG_NONE },
    { OPT_nopre, "-nopre", ARG_NONE },
    { OPT_minsumDiffusion, "-M", ARG_SEPARATE },
    { OPT_vac, "-A", ARG_OPTIONAL },
    { OPT_vac_off, "-A:", ARG_NONE },
    { OPT_vacValueHeuristic, "-V", ARG_NONE },
    { OPT_costThreshold, "-T", ARG_SEPARATE },
    { OPT_costThresholdPre, "-P", ARG_SEPARATE },
    { OPT_costMultiplier, "-C", ARG_SEPARATE },
    { OPT_singleton, "-S", ARG_NONE },
    { OPT_ternaryRPC, "-t", ARG_OPTIONAL },
    { OPT_ternaryRPC_off, "-t:", ARG_NONE },
    { OPT_functional, "-f", ARG_OPTIONAL },
    { OPT_functional_off, "-f:", ARG_NONE },
    { OPT_preprojectNary, "-h", ARG_OPTIONAL },
    { OPT_preprojectNary_off, "-h:", ARG_NONE },
    { OPT_queueComplexity, "-o", ARG_NONE },
    { OPT_MSTDAC, "-mst", ARG_NONE },
    { OPT_MSTDAC_off, "-mst:", ARG_NONE },
    { OPT_DEE, "-dee", ARG_OPTIONAL },
    { OPT_DEE_off, "-dee:", ARG_OPTIONAL },
    { OPT_lds, "-l", ARG_OPTIONAL },
    { OPT_lds_off, "-l:", ARG_NONE },
    { OPT_restart, "-L", ARG_OPTIONAL },
    { OPT_restart_off, "-L:", ARG_NONE },
    { OPT_hbfs, "-hbfs", ARG_OPTIONAL },
    { OPT_hbfs, "-bfs", ARG_OPTIONAL },
    { OPT_hbfs_off, "-hbfs:", ARG_NONE },
    { OPT_hbfs_off, "-bfs:", ARG_NONE },
    { OPT_openNodeLimit, "-open", ARG_SEPARATE },
    { OPT_localSearch, "-i", ARG_OPTIONAL },
    { OPT_consistencyLevel, "-k", ARG_SEPARATE },
    { OPT_ub, "-ub", ARG_SEPARATE },
    { OPT_generation, "-g", ARG_NONE },
    { OPT_genotypingError, "-genoError", ARG_SEPARATE },
    { OPT_precision, "-precision", ARG_SEPARATE },
    { OPT_bayesian, "-bayes", ARG_NONE },
    { OPT_equalFrequencies, "-pequal", ARG_NONE },
    { OPT_dataFrequencies, "-probdata", ARG_NONE },
    { OPT_listFrequencies, "-problist", ARG_MULTIPLE },
    { OPT_logZ, "-logz", ARG_NONE },
    { OPT_epsilon, "-epsilon", ARG_SEPARATE },
    { OPT_learning, "-learning", ARG_NONE },
    { OPT_timer, "-timer", ARG_SEPARATE },
    { OPT_seed, "-seed", ARG_SEPARATE },
    { OPT_random, "-random", ARG_SEPARATE },
    { -1, nullptr, ARG_NONE }
};

namespace {

// What an effect sees of the option being applied.
struct OptionCall {
    OptionParser& parser;
    RunSettings& run;
    const char* value; // null: given without a value
    int status; // set to end the run with that status
};

bool debugging() { return Corvane::debug != 0; }

// Decimal integer of a value; a word that is not a number reads as 0, and a
// number out of range is held at the nearest bound.
long long readLong(const char* text)
{
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

int readInt(const char* text)
{
    long long n = readLong(text);
    return n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : int(n));
}

float readFloat(const char* text)
{
    float x = 0;
    if (text && std::sscanf(text, "%f", &x) != 1)
        x = 0;
    return x;
}

// Corvane keeps these two file names as plain pointers; their texts live
// here for the whole run.
std::string writeSolutionText;
std::string varOrderText;

} // namespace

void setWriteSolutionFile(const std::string& name)
{
    writeSolutionText = name;
    Corvane::writeSolution = &writeSolutionText[0];
}

void setVarOrderFile(const std::string& name)
{
    varOrderText = name;
    Corvane::varOrder = &varOrderText[0];
}

namespace {

// Options that only switch a flag, with their debug echo (null: none).
struct SwitchOption {
    int id;
    bool* member;
    bool value;
    const char* echo;
};

const SwitchOption switchOptions[] = {
    { OPT_boostingBTD, &Corvane::boostingBTD, true, nullptr },
    { OPT_showSolutions, &Corvane::showSolutions, true, nullptr },
    { OPT_allSolutions, &Corvane::allSolutions, true, nullptr },
    { OPT_binaryBranching, &Corvane::binaryBranching, true, nullptr },
    { OPT_binaryBranching_off, &Corvane::binaryBranching, false, nullptr },
    { OPT_staticOrdering, &Corvane::Static_variable_ordering, true, nullptr },
    { OPT_staticOrdering_off, &Corvane::Static_variable_ordering, false, nullptr },
    { OPT_lastConflict_off, &Corvane::lastConflict, false, nullptr },
    { OPT_sortDomains, &Corvane::sortDomains, true, nullptr },
    { OPT_sortDomains_off, &Corvane::sortDomains, false, nullptr },
    { OPT_separate, &Corvane::costfuncSeparate, true, "decomposition of cost functions" },
    { OPT_separate_off, &Corvane::costfuncSeparate, false, "decomposition of cost functions OFF" },
    { OPT_vacValueHeuristic, &Corvane::vacValueHeuristic, true, nullptr },
    { OPT_singleton, &Corvane::singletonConsistency, true, nullptr },
    { OPT_queueComplexity, &Corvane::QueueComplexity, true, nullptr },
    { OPT_MSTDAC, &Corvane::MSTDAC, true, nullptr },
    { OPT_MSTDAC_off, &Corvane::MSTDAC, false, nullptr },
    { OPT_generation, &Corvane::generation, true, "-g flag ==> sort pedigree option ON" },
    { OPT_logZ, &Corvane::isZ, true, nullptr },
    { OPT_learning, &Corvane::learning, true, nullptr },
};

void echo(const char* line)
{
    if (debugging())
        std::cout << line << std::endl;
}

template <typename T>
void echo(const char* text, const T& x, const char* tail = "")
{
    if (debugging())
        std::cout << text << x << tail << std::endl;
}

const char* defaultTail(const OptionCall& c) { return c.value ? "" : " (default value) "; }

// The echo lines shared by "-nopre" and the single switches it combines.
const char* const ELIM_OFF = "elimDegree OFF ";
const char* const ELIM_PRE_OFF = "elimDegree_preprocessing OFF: ";
const char* const TERNARY_OFF = "preprocess triangles of binary cost functions into ternary cost functions OFF";
const char* const FUNCTIONAL_OFF = "elimination of functional variables OFF";
const char* const NARY_OFF = "preproject of n-ary cost functions OFF";

void help(OptionCall& c)
{
    help_msg(c.parser.commandPath());
    c.status = 0;
}

void changeExtension(OptionCall& c)
{
    // The key comes from the option's own text, so that an abbreviation
    // such as "--wcsp_e" changes the same extension.
    std::string key;
    for (const OptionRecord* record = g_rgOptions; record->text; ++record)
        if (record->id == c.parser.optionId())
            key = record->text + 2;
    if (debugging())
        std::cout << "Old extension " << c.run.extension(key) << " --> ";
    c.run.setExtension(key, c.value);
    if (debugging())
        std::cout << " New extension " << c.run.extension(key) << std::endl;
}

void verbose(OptionCall& c)
{
    Corvane::verbose = readInt(c.value);
    echo("verbose level = ", Corvane::verbose);
}

void debug(OptionCall& c)
{
    Corvane::debug = c.value ? readInt(c.value) : 1;
    if (Corvane::debug != 0)
        std::cout << "debug level = " << Corvane::debug << std::endl;
}

void dump(OptionCall& c)
{
    if (Corvane::dumpWCSP == 0)
        Corvane::dumpWCSP = 1;
    if (c.value) {
        if (!std::strcmp(c.value, "1") || !std::strcmp(c.value, "2"))
            Corvane::dumpWCSP = c.value[0] - '0';
        else
            Corvane::problemsaved_filename = c.value;
    }
    echo(Corvane::dumpWCSP < 2 ? "original problem dump in problem.wcsp (see also Graphviz and degree distribution)"
                               : "dump after preprocessing in problem.wcsp (see also Graphviz and degree distribution)");
}

// The many options that set a number member to their value when it is at
// least the lowest accepted value, and otherwise leave it.
template <typename T, T* member, long long lowest>
void atLeast(OptionCall& c)
{
    long long n = std::is_same<T, int>::value ? readInt(c.value) : readLong(c.value);
    if (n >= lowest)
        *member = T(n);
}

void search(OptionCall& c)
{
    int mode = readInt(c.value);
    Corvane::btdMode = mode < 0 ? 0 : mode;
    echo("Search Method used =  ", c.value);
}






void certificate(OptionCall& c)
{
    if (c.value) {
        c.run.partialAssignment = c.value;
        echo("partial assignment to be checked ...", c.value);
    } else {
        c.run.certificateFile = "sol";
        echo("certificate of solution read in file: ./", "sol");
    }
    c.run.certificateGiven = true;
}

void varOrder(OptionCall& c)
{
    int n = readInt(c.value);
    if (n < 0) {
        Corvane::varOrder = nullptr;
        Corvane::varOrderHeuristic = n == INT_MIN ? INT_MAX : -n;
    } else {
        setVarOrderFile(c.value);
        echo("variable order read from file ", c.value);
    }
}

void save(OptionCall& c)
{
    Corvane::problemsaved_filename = c.value;
    echo("saved problem into file ", c.value);
}

void writeSolution(OptionCall& c)
{
    const char* v = c.value;
    if (v && (!std::strcmp(v, "0") || !std::strcmp(v, "1") || !std::strcmp(v, "2"))) {
        Corvane::pedigreeCorrectionMode = v[0] - '0';
        v = nullptr;
    }
    setWriteSolutionFile(v ? v : "sol");
}

void pedigreePenalty(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::pedigreePenalty = n > 0 ? n : 1;
}

void approximateCounting(OptionCall&)
{
    Corvane::approximateCountingBTD = true;
    Corvane::allSolutions = true;
    Corvane::btdMode = 1;
}

void lastConflict(OptionCall&)
{
    Corvane::binaryBranching = true;
    Corvane::lastConflict = true;
}

void dichotomic(OptionCall& c)
{
    if (c.value) {
        int n = readInt(c.value);
        if (n > 0)
            Corvane::dichotomicBranching = n;
        std::cout << "dichotomicBranching=" << Corvane::dichotomicBranching << std::endl;
    } else
        Corvane::dichotomicBranching = 1;
}

void dichotomicOff(OptionCall&) { Corvane::dichotomicBranching = 0; }

void weightedDegree(OptionCall& c)
{
    int n = readInt(c.value);
    if (c.value && n >= 1)
        Corvane::weightedDegree = n;
}

void weightedDegreeOff(OptionCall&)
{
    Corvane::weightedDegree = 0;
    Corvane::weightedTightness = 0;
    echo("Corvane::weightedDegree = false");
}

void weightedTightness(OptionCall& c)
{
    if (c.value) {
        int n = readInt(c.value);
        if (n >= 0)
            Corvane::weightedTightness = n;
    } else
        Corvane::weightedTightness = 2;
    if (Corvane::weightedTightness != 0 && Corvane::weightedDegree == 0)
        Corvane::weightedDegree = 10000;
}

void weightedTightnessOff(OptionCall&) { Corvane::weightedTightness = 0; }

void elimDegree(OptionCall& c)
{
    if (!c.value)
        return;
    int n = readInt(c.value);
    if (n >= 0 && n <= 3)
        Corvane::elimDegree = n;
    echo("elimDegree ON ", Corvane::elimDegree);
}

void elimDegreeOff(OptionCall&)
{
    Corvane::elimDegree = -1;
    echo(ELIM_OFF, -1);
}

void elimPreprocessing(OptionCall& c)
{
    if (c.value) {
        int n = readInt(c.value);
        if (n != 0) {
            Corvane::elimDegree_preprocessing = n;
            if (n < 0)
                Corvane::elimSpaceMaxMB = 128;
        }
    } else
        Corvane::elimDegree_preprocessing = 3;
    echo("elimDegree_preprocessing ON: ", Corvane::elimDegree_preprocessing);
}

void elimPreprocessingOff(OptionCall&)
{
    Corvane::elimDegree_preprocessing = -1;
    echo(ELIM_PRE_OFF, -1);
}

void nopre(OptionCall&)
{
    Corvane::elimDegree = -1;
    echo(ELIM_OFF, -1);
    Corvane::elimDegree_preprocessing = -1;
    echo(ELIM_PRE_OFF, -1);
    Corvane::preprocessTernaryRPC = 0;
    echo(TERNARY_OFF);
    Corvane::preprocessFunctional = 0;
    echo(FUNCTIONAL_OFF);
    Corvane::preprocessNary = 0;
    echo(NARY_OFF);
    Corvane::costfuncSeparate = false;
    echo("decomposition of cost functions OFF");
    Corvane::MSTDAC = false;
    echo("maximum spanning tree DAC ordering OFF");
    Corvane::DEE = 0;
    echo("dead-end elimination OFF");
}

void minsumDiffusion(OptionCall& c)
{
    if (Corvane::vac == 0)
        Corvane::vac = 1;
    int n = readInt(c.value);
    Corvane::minsumDiffusion = n > 0 ? n : 1000;
}

void vac(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::vac = (c.value && n > 0) ? n : 1;
    echo("VAC propagation ON");
}

void vacOff(OptionCall&)
{
    Corvane::vac = 0;
    echo("VAC propagation OFF");
}



void costMultiplier(OptionCall& c)
{
    double x = std::strtod(c.value, nullptr);
    if (x > 0)
        Corvane::costMultiplier = x;
}

void ternaryRPC(OptionCall& c)
{
    int n = readInt(c.value);
    if (!c.value)
        Corvane::preprocessTernaryRPC = 128;
    else if (n >= 0)
        Corvane::preprocessTernaryRPC = n;
}

void ternaryRPCOff(OptionCall&)
{
    Corvane::preprocessTernaryRPC = 0;
    echo(TERNARY_OFF);
}

void functional(OptionCall& c)
{
    int n = readInt(c.value);
    if (!c.value)
        Corvane::preprocessFunctional = 1;
    else if (n > 0)
        Corvane::preprocessFunctional = n;
    echo("elimination of functional variables ON ", Corvane::preprocessFunctional);
}

void functionalOff(OptionCall&)
{
    Corvane::preprocessFunctional = 0;
    echo(FUNCTIONAL_OFF);
}

void preprojectNary(OptionCall& c)
{
    int n = readInt(c.value);
    if (!c.value)
        Corvane::preprocessNary = 10;
    else if (n > 0)
        Corvane::preprocessNary = n;
    echo("preproject cost functions with arity lower than ", Corvane::preprocessNary, " ON");
}

void preprojectNaryOff(OptionCall&)
{
    Corvane::preprocessNary = 0;
    echo(NARY_OFF);
}

void deadEndElimination(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::DEE = (c.value && n >= 0) ? n : 1;
    echo("dead-end elimination: ", Corvane::DEE);
}

void deadEndEliminationOff(OptionCall&)
{
    Corvane::DEE = 0;
    echo("dead-end elimination OFF");
}

void lds(OptionCall& c)
{
    int n = readInt(c.value);
    if (!c.value)
        Corvane::lds = 4;
    else if (n != 0)
        Corvane::lds = n;
    echo("LDS ON #iter = ", Corvane::lds, defaultTail(c));
}

void ldsOff(OptionCall&)
{
    Corvane::lds = 0;
    echo("LDS OFF iter = ", 0);
}

void restart(OptionCall& c)
{
    long long n = readLong(c.value);
    if (!c.value)
        Corvane::restart = 10000;
    else if (n >= 0)
        Corvane::restart = n;
    echo("restart ON #iter = ", Corvane::restart, defaultTail(c));
}

void restartOff(OptionCall&)
{
    Corvane::restart = -1;
    echo("restart OFF");
}

void hbfs(OptionCall& c)
{
    long long n = readLong(c.value);
    Corvane::hbfs = 1;
    Corvane::hbfsGlobalLimit = (c.value && n >= 1) ? n : 10000;
    echo("hybrid BFS ON with global backtrack limit = ", Corvane::hbfsGlobalLimit, defaultTail(c));
}

void hbfsOff(OptionCall&)
{
    Corvane::hbfs = 0;
    Corvane::hbfsGlobalLimit = 0;
    echo("hybrid BFS OFF");
}

void openNodeLimit(OptionCall& c)
{
    long long n = readLong(c.value);
    Corvane::hbfsOpenNodeLimit = n > 0 ? n : -1;
    if (Corvane::hbfsGlobalLimit == 0)
        Corvane::hbfsGlobalLimit = 10000;
    Corvane::hbfs = 1;
    echo("hybrid BFS ON with open node limit = ", Corvane::hbfsOpenNodeLimit);
}

void localSearch(OptionCall& c) { Corvane::karvi_cmd = c.value ? c.value : Karvi_cmd; }

void consistencyLevel(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::LcLevel = (n >= 0 && n <= 4) ? n : 4;
}

void upperBound(OptionCall& c)
{
    c.run.initialUb = readLong(c.value);
    echo("UB =", c.run.initialUb, " passed in  command line");
}

void genotypingError(OptionCall& c)
{
    Corvane::errorg = readFloat(c.value);
    echo("New assignment for genotyping Error Rate = ", Corvane::errorg);
}

void precision(OptionCall& c)
{
    Corvane::resolution = readInt(c.value);
    echo("New assignment for precision = ", Corvane::resolution);
}

void bayesian(OptionCall&)
{
    Corvane::bayesian = true;
    if (Corvane::verbose >= 1) {
        std::cout << std::endl;
        std::cout << "genotypingErrorRate = " << Corvane::errorg << " (default value)" << std::endl;
        std::cout << "resolution = " << Corvane::resolution << " (default value)" << std::endl;
        std::cout << std::endl;
    }
    if (debugging()) {
        std::cout << std::endl;
        std::cout << "<<< Bayesian mode ON >>>" << std::endl;
    }
}

void equalFrequencies(OptionCall&)
{
    if (Corvane::bayesian) {
        Corvane::foundersprob_class = 0;
        echo("equal frequencies used ( default mode)");
    }
}

void dataFrequencies(OptionCall&)
{
    if (Corvane::bayesian) {
        Corvane::foundersprob_class = 1;
        echo(" => prob depending on the frequencies found in the current pedigree probleme used");
    }
}

// "-problist n p1 ... pn": the words after the option are taken here.
void listFrequencies(OptionCall& c)
{
    if (!Corvane::bayesian)
        return;
    Corvane::foundersprob_class = 2;
    echo(" => prob frequencies read from command line");

    const char* option = c.parser.optionText();
    std::vector<const char*> words;
    if (!c.parser.multiArgs(1, words)) {
        std::cout << optionErrorText(c.parser.lastError()) << ": '" << option
                  << "' (missing argument or please use --help to get command line help)\n \n"
                  << std::flush;
        return;
    }
    int n = readInt(words[0]);
    std::cout << std::endl
              << n << "Alleles probability will be read from command line " << std::endl;
    bool taken = c.parser.multiArgs(n, words);
    for (size_t i = 0; i < words.size(); i++) {
        if (Corvane::verbose >= 0)
            std::cout << "MultiArg " << i << ": " << words[i] << "\n";
        Corvane::allelefreqdistrib.push_back(readFloat(words[i]));
    }
    if (Corvane::verbose >= 0) {
        for (size_t i = 0; i < Corvane::allelefreqdistrib.size() && i < 25; i++)
            std::cout << "Allele prob used " << i << "=" << Corvane::allelefreqdistrib[i] << std::endl;
    }
    std::cout << option << ": expecting " << n << " args\n";
    if (!taken) {
        std::cout << optionErrorText(c.parser.lastError()) << ": '" << option
                  << "' (use --help to get command line help)\n";
        c.status = 255;
    }
    std::cout << std::flush;
}

void epsilon(OptionCall& c)
{
    int n = readInt(c.value);
    Corvane::logepsilon = -std::log((Double)n);
    echo("New assignment for epsilon = ", n);
}

void timeLimit(OptionCall& c)
{
    c.run.timeLimit = readInt(c.value);
    echo("TimeOut = ", c.run.timeLimit);
}

void seed(OptionCall& c) { srand48(readLong(c.value)); }

void random(OptionCall& c)
{
    c.run.randomGiven = true;
    c.run.randomSpec = c.value;
}

struct OptionEffect {
    int id;
    void (*apply)(OptionCall&);
};

const OptionEffect optionEffects[] = {
    { OPT_help, help },
    { OPT_verbose, verbose },
    { OPT_debug, debug },
    { OPT_dump, dump },
    { OPT_wcsp_ext, changeExtension },
    { OPT_wcspXML_ext, changeExtension },
    { OPT_order_ext, changeExtension },
    { OPT_uai_ext, changeExtension },
    { OPT_uai_log_ext, changeExtension },
    { OPT_evid_ext, changeExtension },
    { OPT_map_ext, changeExtension },
    { OPT_sol_ext, changeExtension },
    { OPT_bep_ext, changeExtension },
    { OPT_ub_ext, changeExtension },
    { OPT_pre_ext, changeExtension },
    { OPT_wcnf_ext, changeExtension },
    { OPT_cnf_ext, changeExtension },
    { OPT_qpbo_ext, changeExtension },
    { OPT_search, search },
    { OPT_rootCluster, atLeast<int, &Corvane::btdRootCluster, 1> },
    { OPT_subTree, atLeast<int, &Corvane::btdSubTree, 1> },
    { OPT_splitClusterMaxSize, atLeast<int, &Corvane::splitClusterMaxSize, 1> },
    { OPT_maxSeparatorSize, atLeast<int, &Corvane::maxSeparatorSize, -1> },
    { OPT_minProperVarSize, atLeast<int, &Corvane::minProperVarSize, 0> },
    { OPT_certificate, certificate },
    { OPT_varOrder, varOrder },
    { OPT_save, save },
    { OPT_writeSolution, writeSolution },
    { OPT_pedigreePenalty, pedigreePenalty },
    { OPT_approximateCounting, approximateCounting },
    { OPT_lastConflict, lastConflict },
    { OPT_dichotomic, dichotomic },
    { OPT_dichotomic_off, dichotomicOff },
    { OPT_weightedDegree, weightedDegree },
    { OPT_weightedDegree_off, weightedDegreeOff },
    { OPT_weightedTightness, weightedTightness },
    { OPT_weightedTightness_off, weightedTightnessOff },
    { OPT_decisionVars, atLeast<int, &Corvane::nbDecisionVars, INT_MIN> },
    { OPT_elimDegree, elimDegree },
    { OPT_elimDegree_off, elimDegreeOff },
    { OPT_elimPreprocessing, elimPreprocessing },
    { OPT_elimPreprocessing_off, elimPreprocessingOff },
    { OPT_nopre, nopre },
    { OPT_minsumDiffusion, minsumDiffusion },
    { OPT_vac, vac },
    { OPT_vac_off, vacOff },
    { OPT_costThreshold, atLeast<Cost, &Corvane::costThreshold, 2> },
    { OPT_costThresholdPre, atLeast<Cost, &Corvane::costThresholdPre, 2> },
    { OPT_costMultiplier, costMultiplier },
    { OPT_ternaryRPC, ternaryRPC },
    { OPT_ternaryRPC_off, ternaryRPCOff },
    { OPT_functional, functional },
    { OPT_functional_off, functionalOff },
    { OPT_preprojectNary, preprojectNary },
    { OPT_preprojectNary_off, preprojectNaryOff },
    { OPT_DEE, deadEndElimination },
    { OPT_DEE_off, deadEndEliminationOff },
    { OPT_lds, lds },
    { OPT_lds_off, ldsOff },
    { OPT_restart, restart },
    { OPT_restart_off, restartOff },
    { OPT_hbfs, hbfs },
    { OPT_hbfs_off, hbfsOff },
    { OPT_openNodeLimit, openNodeLimit },
    { OPT_localSearch, localSearch },
    { OPT_consistencyLevel, consistencyLevel },
    { OPT_ub, upperBound },
    { OPT_genotypingError, genotypingError },
    { OPT_precision, precision },
    { OPT_bayesian, bayesian },
    { OPT_equalFrequencies, equalFrequencies },
    { OPT_dataFrequencies, dataFrequencies },
    { OPT_listFrequencies, listFrequencies },
    { OPT_epsilon, epsilon },
    { OPT_timer, timeLimit },
    { OPT_seed, seed },
    { OPT_random, random },
};

void applyEffect(OptionCall& c)
{
    int id = c.parser.optionId();
    for (const SwitchOption& s : switchOptions) {
        if (s.id == id) {
            *s.member = s.value;
            if (s.echo)
                echo(s.echo);
            return;
        }
    }
    for (const OptionEffect& e : optionEffects) {
        if (e.id == id) {
            e.apply(c);
            return;
        }
    }
}

} // namespace

int parseOptions(OptionParser& parser, RunSettings& run)
{
    while (parser.next()) {
        if (parser.lastError() != OPTION_SUCCESS) {
            const char* value = parser.optionArg();
            std::cout << "<<<< ERROR >>>>  : " << std::endl;
            std::cout << optionErrorText(parser.lastError()) << ": '" << parser.optionText()
                      << "' (use --help to get command line help)\n";
            std::cout << "invalid Option :" << parser.optionText() << " or Invalid argument: " << (value ? value : "")
                      << " \n please check help using --help option " << std::flush;
            return 1;
        }
        OptionCall call { parser, run, parser.optionArg(), RUN_GOES_ON };
        applyEffect(call);
        if (call.status != RUN_GOES_ON)
            return call.status;
    }
    return RUN_GOES_ON;
}
