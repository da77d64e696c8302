#include "core/cvntypes.h"

#include <cstdlib>
#include <iostream>
#include <limits>

std::string Corvane::version;
int Corvane::verbose;
int Corvane::debug;
bool Corvane::showSolutions;
char* Corvane::writeSolution;
bool Corvane::allSolutions;
bool Corvane::approximateCountingBTD;
int Corvane::dumpWCSP;
std::string Corvane::problemsaved_filename;
int Corvane::LcLevel;
bool Corvane::QueueComplexity;
int Corvane::elimDegree;
int Corvane::elimDegree_preprocessing;
int Corvane::elimDegree_;
int Corvane::elimDegree_preprocessing_;
int Corvane::elimSpaceMaxMB;
int Corvane::preprocessTernaryRPC;
int Corvane::preprocessFunctional;
bool Corvane::costfuncSeparate;
int Corvane::preprocessNary;
int Corvane::DEE;
int Corvane::DEE_;
int Corvane::nbDecisionVars;
int Corvane::nbvar;
int Corvane::vac;
Cost Corvane::costThreshold;
Cost Corvane::costThresholdPre;
int Corvane::minsumDiffusion;
bool Corvane::vacValueHeuristic;
bool Corvane::singletonConsistency;
int Corvane::weightedDegree;
int Corvane::weightedTightness;
bool Corvane::Static_variable_ordering;
bool Corvane::binaryBranching;
bool Corvane::lastConflict;
int Corvane::dichotomicBranching;
int Corvane::dichotomicBranchingSize;
bool Corvane::sortDomains;
std::map<int, ValueCost*> Corvane::sortedDomains;
int Corvane::lds;
bool Corvane::limited;
long Corvane::restart;
long Corvane::hbfs;
long Corvane::hbfsGlobalLimit;
long Corvane::hbfsAlpha;
long Corvane::hbfsBeta;
long Corvane::hbfsCPLimit;
long Corvane::hbfsOpenNodeLimit;
int Corvane::btdMode;
int Corvane::btdRootCluster;
int Corvane::btdSubTree;
int Corvane::maxSeparatorSize;
int Corvane::minProperVarSize;
int Corvane::splitClusterMaxSize;
bool Corvane::boostingBTD;
char* Corvane::varOrder;
int Corvane::varOrderHeuristic;
bool Corvane::MSTDAC;
bool Corvane::learning;
double Corvane::startCpuTime;
bool Corvane::verifyOpt;
Cost Corvane::verifiedOptimum;
std::string Corvane::karvi_cmd;
bool Corvane::isZ;
Double Corvane::logZ;
Double Corvane::logU;
Double Corvane::logepsilon;
bool Corvane::bayesian;
int Corvane::uai;
bool Corvane::uaieval;
bool Corvane::uai_firstoutput;
std::string Corvane::solution_uai_filename;
std::ostringstream Corvane::solution_file;
std::string Corvane::evidence_file;
Double Corvane::markov_log;
int Corvane::resolution;
Double Corvane::NormFactor;
Double Corvane::errorg;
int Corvane::foundersprob_class;
std::vector<Double> Corvane::allelefreqdistrib;
bool Corvane::consecutiveAllele;
bool Corvane::generation;
int Corvane::pedigreeCorrectionMode;
int Corvane::pedigreePenalty;
std::string Corvane::map_file;
Pedigree* Corvane::pedigree;
Haplotype* Corvane::haplotype;
BEP* Corvane::bep;
bool Corvane::wcnf;
bool Corvane::qpbo;
bool Corvane::xmlflag;
bool Corvane::maxsateval;
double Corvane::costMultiplier;
int Corvane::Berge_Dec;
std::atomic<bool> Corvane::interrupted(false);

cvnTimeOutHook Corvane::timeOut;
cvnSetvalueHook Corvane::setvalue;
cvnSetvalueHook Corvane::setmin;
cvnSetvalueHook Corvane::setmax;
cvnSetvalueHook Corvane::removevalue;
cvnSetminobjHook Corvane::setminobj;
cvnNewsolutionHook Corvane::newsolution;

void cvninit()
{
    Corvane::version = "0.9.8.0-dev-R";
    Corvane::verbose = 0;
    Corvane::debug = 0;
    Corvane::showSolutions = false;
    Corvane::writeSolution = nullptr;
    Corvane::allSolutions = false;
    Corvane::approximateCountingBTD = false;
    Corvane::dumpWCSP = 0;
    Corvane::problemsaved_filename = "problem.wcsp";
    Corvane::LcLevel = 4;
    Corvane::QueueComplexity = false;
    Corvane::elimDegree = 3;
    Corvane::elimDegree_preprocessing = -1;
    Corvane::elimDegree_ = -1;
    Corvane::elimDegree_preprocessing_ = -1;
    Corvane::elimSpaceMaxMB = 0;
    Corvane::preprocessTernaryRPC = 0;
    Corvane::preprocessFunctional = 1;
    Corvane::costfuncSeparate = true;
    Corvane::preprocessNary = 10;
    Corvane::DEE = 1;
    Corvane::DEE_ = 0;
    Corvane::nbDecisionVars = 0;
    Corvane::nbvar = 0;
    Corvane::vac = 0;
    Corvane::costThreshold = 1;
    Corvane::costThresholdPre = 1;
    Corvane::minsumDiffusion = 0;
    Corvane::vacValueHeuristic = false;
    Corvane::singletonConsistency = false;
    Corvane::weightedDegree = 10000;
    Corvane::weightedTightness = 0;
    Corvane::Static_variable_ordering = false;
    Corvane::binaryBranching = true;
    Corvane::lastConflict = true;
    Corvane::dichotomicBranching = 1;
    Corvane::dichotomicBranchingSize = 10;
    Corvane::sortDomains = false;
    Corvane::lds = 0;
    Corvane::limited = false;
    Corvane::restart = -1;
    Corvane::hbfs = 0;
    Corvane::hbfsGlobalLimit = 0;
    Corvane::hbfsAlpha = 20;
    Corvane::hbfsBeta = 10;
    Corvane::hbfsCPLimit = -1000001;
    Corvane::hbfsOpenNodeLimit = -1;
    Corvane::btdMode = 0;
    Corvane::btdRootCluster = -1;
    Corvane::btdSubTree = -1;
    Corvane::maxSeparatorSize = -1;
    Corvane::minProperVarSize = 0;
    Corvane::splitClusterMaxSize = 0;
    Corvane::boostingBTD = false;
    Corvane::varOrder = nullptr;
    Corvane::varOrderHeuristic = 0;
    Corvane::MSTDAC = false;
    Corvane::learning = false;
    Corvane::startCpuTime = 0.0;
    Corvane::verifyOpt = false;
    Corvane::verifiedOptimum = MAX_COST;
    Corvane::karvi_cmd = "";
    Corvane::isZ = false;
    Corvane::logZ = -std::numeric_limits<Double>::infinity();
    Corvane::logU = -std::numeric_limits<Double>::infinity();
    Corvane::logepsilon = -3.0L;
    Corvane::bayesian = false;
    Corvane::uai = 0;
    Corvane::uaieval = false;
    Corvane::uai_firstoutput = true;
    Corvane::solution_uai_filename = "sol";
    Corvane::markov_log = 0;
    Corvane::resolution = 7;
    Corvane::NormFactor = 1;
    Corvane::errorg = 0.05;
    Corvane::foundersprob_class = 0;
    Corvane::consecutiveAllele = false;
    Corvane::generation = false;
    Corvane::pedigreeCorrectionMode = 0;
    Corvane::pedigreePenalty = 0;
    Corvane::pedigree = nullptr;
    Corvane::haplotype = nullptr;
    Corvane::bep = nullptr;
    Corvane::wcnf = false;
    Corvane::qpbo = false;
    Corvane::xmlflag = false;
    Corvane::maxsateval = false;
    Corvane::costMultiplier = 1.0;
    Corvane::Berge_Dec = 0;
    Corvane::interrupted = false;

    Corvane::timeOut = nullptr;
    Corvane::setvalue = nullptr;
    Corvane::setmin = nullptr;
    Corvane::setmax = nullptr;
    Corvane::removevalue = nullptr;
    Corvane::setminobj = nullptr;
    Corvane::newsolution = nullptr;
}

Contradiction::Contradiction()
{
    if (Corvane::verbose >= 2)
        std::cout << "... contradiction!" << std::endl;
}

template <typename T>
T stochastic_selection(T* array, int left, int right, int k)
{
    while (left != right) {
        long r = lrand48();
        std::swap(array[left], array[left + r % (right - left + 1)]);
        T pivot = array[left];
        int i = left - 1;
        int j = right;
        while (true) {
            if (array[j] <= pivot) {
                do {
                    i++;
                } while (array[i] < pivot);
                if (i >= j)
                    break;
                std::swap(array[i], array[j]);
            }
            j--;
        }
        int n = j - left + 1;
        if (n < k) {
            k -= n;
            left = j + 1;
        } else {
            right = j;
        }
    }
    return array[left];
}

template int stochastic_selection<int>(int*, int, int, int);
template Cost stochastic_selection<Cost>(Cost*, int, int, int);

std::string BigInteger::toString() const
{
    char* text = mpz_get_str(nullptr, 10, integer);
    std::string result(text);
    void (*freeFunction)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFunction);
    freeFunction(text, result.size() + 1);
    return result;
}

void BigInteger::print(std::ostream& os) const
{
    std::string digits = toString();
    size_t sign = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    size_t length = digits.size() - sign;
    if (digits.size() <= 300) {
        os << get_d();
    } else {
        os << digits.substr(0, sign + 1) << "." << digits.substr(sign + 1, 5) << "e+" << (length - 1);
    }
}
