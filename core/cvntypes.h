// Numeric types, the options class Corvane and the small helpers shared by
// every subsystem.
#ifndef CVN_TYPES_H
#define CVN_TYPES_H

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnbiginteger.h"

typedef int64_t Cost;
typedef int32_t Value;
typedef long double Double;

const Cost MIN_COST = 0;
// INT64_MAX / 18: eighteen forbidden costs still add up without overflow.
const Cost MAX_COST = INT64_C(512409557603043100);

struct ValueCost {
    Value value;
    Cost cost;
};


class Pedigree;
class Haplotype;
class BEP;

typedef void (*cvnSetvalueHook)(int wcspId, int varIndex, Value value, void* solver);
typedef void (*cvnSetminobjHook)(int wcspId, int varIndex, Cost lb, void* solver);
typedef void (*cvnNewsolutionHook)(int wcspId, void* solver);
typedef void (*cvnTimeOutHook)();

// Every option and embedding hook of the system; cvninit() sets the defaults.
class Corvane {
public:
    static std::string version;
    static int verbose;
    static int debug;
    static bool showSolutions;
    static char* writeSolution;
    static bool allSolutions;
    static bool approximateCountingBTD;
    static int dumpWCSP;
    static std::string problemsaved_filename;
    static int LcLevel;
    static bool QueueComplexity;
    static int elimDegree;
    static int elimDegree_preprocessing;
    static int elimDegree_;
    static int elimDegree_preprocessing_;
    static int elimSpaceMaxMB;
    static int preprocessTernaryRPC;
    static int preprocessFunctional;
    static bool costfuncSeparate;
    static int preprocessNary;
    static int DEE;
    static int DEE_;
    static int nbDecisionVars;
    static int nbvar;
    static int vac;
    static Cost costThreshold;
    static Cost costThresholdPre;
    static int minsumDiffusion;
    static bool vacValueHeuristic;
    static bool singletonConsistency;
    static int weightedDegree;
    static int weightedTightness;
    static bool Static_variable_ordering;
    static bool binaryBranching;
    static bool lastConflict;
    static int dichotomicBranching;
    static int dichotomicBranchingSize;
    static bool sortDomains;
    static std::map<int, ValueCost*> sortedDomains;
    static int lds;
    static bool limited;
    static long restart;
    static long hbfs;
    static long hbfsGlobalLimit;
    static long hbfsAlpha;
    static long hbfsBeta;
    static long hbfsCPLimit;
    static long hbfsOpenNodeLimit;
    static int btdMode;
    static int btdRootCluster;
    static int btdSubTree;
    static int maxSeparatorSize;
    static int minProperVarSize;
    static int splitClusterMaxSize;
    static bool boostingBTD;
    // Elimination order source: an order file name (varOrderFile) or, when
    // no file is named, an ordering heuristic code (0: none).
    static char* varOrder;
    static int varOrderHeuristic;
    static bool MSTDAC;
    static bool learning;
    static double startCpuTime;
    static bool verifyOpt;
    static Cost verifiedOptimum;
    static std::string karvi_cmd;
    static bool isZ;
    static Double logZ;
    static Double logU;
    static Double logepsilon;
    static bool bayesian;
    static int uai;
    static bool uaieval;
    static bool uai_firstoutput;
    static std::string solution_uai_filename;
    static std::ostringstream solution_file; // text of the UAI result file, written whole
    static std::string evidence_file;
    static Double markov_log;
    static int resolution;
    static Double NormFactor;
    static Double errorg;
    static int foundersprob_class;
    static std::vector<Double> allelefreqdistrib;
    static bool consecutiveAllele;
    static bool generation;
    static int pedigreeCorrectionMode;
    static int pedigreePenalty;
    static std::string map_file;
    static Pedigree* pedigree;
    static Haplotype* haplotype;
    static BEP* bep;
    static bool wcnf;
    static bool qpbo;
    static bool xmlflag;
    static bool maxsateval;
    static double costMultiplier;
    static int Berge_Dec;
    // Set by host programs from any thread, read by the search thread.
    static std::atomic<bool> interrupted;

    static cvnTimeOutHook timeOut;
    static cvnSetvalueHook setvalue;
    static cvnSetvalueHook setmin;
    static cvnSetvalueHook setmax;
    static cvnSetvalueHook removevalue;
    static cvnSetminobjHook setminobj;
    static cvnNewsolutionHook newsolution;
};
static_assert(std::atomic<bool>::is_always_lock_free, "Corvane::interrupted is set from other threads and handlers");

void cvninit();

// Thrown on a domain wipe-out or when the lower bound reaches the upper bound.
class Contradiction {
public:
    Contradiction();
};

template <typename T>
std::string to_string(const T& x)
{
    std::ostringstream os;
    os << x;
    return os.str();
}

// k-th smallest element (k from 1) of array[left..right], randomised
// quickselect; the stretch is left permuted.
template <typename T>
T stochastic_selection(T* array, int left, int right, int k);

#endif
