// Virtual arc consistency: arc consistency of the classical problem Bool(P)
// at a cost threshold, with trace-back of the removals and the cost moves
// that raise the lower bound; also min-sum diffusion and the bookkeeping of
// singleton consistency.
#ifndef CVN_VAC_H
#define CVN_VAC_H

#include <deque>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/cvnqueue.h"
#include "core/cvntypes.h"

class WCSP;
class VACVariable;
class VACBinaryConstraint;

class VACExtension {
    WCSP* wcsp;
    Queue vacQueue;
    Queue seekSupportQueue;
    long long nbIterations;
    int incVar;
    Cost itThreshold;
    int breakCycles;
    // Successful iterations at the current threshold that raised the lower
    // bound by less than a share of the gap, and all of them.
    int smallRaises;
    int rounds;
    std::map<Cost, int> scaleCost;
    std::list<Cost> scaleVAC;
    Cost minLambda;
    std::deque<std::pair<int, Value>> removalRecord;
    std::deque<std::pair<int, Value>> traceBack;
    Cost sumLb;
    long long nbIncrements;
    long long sumCycleSize;
    int sumK;
    int maxK;
    int bottleneckVar;
    VACBinaryConstraint* bottleneckCostFunction;
    Cost bottleneckCost;
    // Pairs (variable index, value): a value is never mixed with the next
    // variable's values, whatever the domain size.
    std::set<std::pair<int, Value>> singletons;
    std::set<std::pair<int, Value>> singletonsRemoved;
    // Whether a trial was recorded since iniSingleton.
    bool singletonTried;
    // Value heuristic: (variable index, value) collected in Bool(P).
    std::vector<std::pair<int, Value>> heuristicValues;

    void collectHeuristic();
    void applyHeuristic();
    void emptyQueue(Queue& q);

public:
    explicit VACExtension(WCSP* w);
    VACExtension(const VACExtension&) = delete;
    VACExtension& operator=(const VACExtension&) = delete;

    void histogram(Cost c);
    void histogram();
    void iniThreshold();
    void init();
    void propagate();
    bool isVAC() const { return incVar == -1; }
    void nextScaleCost();
    void reset();
    void enforcePass1();
    bool enforcePass1(VACVariable* xj, VACBinaryConstraint* c);
    void enforcePass2();
    bool enforcePass3();

    void queueVAC(DLink<VariableWithTimeStamp>* link);
    void queueSeekSupport(DLink<VariableWithTimeStamp>* link);

    void iniSingleton();
    void updateSingleton();
    void removeSingleton();
    void recordRemoval(int varIndex, Value a) { singletonsRemoved.insert(std::make_pair(varIndex, a)); }

    void minsumDiffusion();
    void printStat(bool lbPrint);
    int getHeuristic() const { return -1; }

    Cost getThreshold() const { return itThreshold; }
    long long getNbIterations() const { return nbIterations; }
    // Zero-amount iterations of the last call; above 5 the call gave up.
    int getBreakCycles() const { return breakCycles; }
    const std::list<Cost>& getScale() const { return scaleVAC; }
    const std::map<Cost, int>& getHistogram() const { return scaleCost; }
    const std::set<std::pair<int, Value>>& getSingletons() const { return singletons; }
    // Test and benchmark access to the running statistics.
    Cost getSumLb() const { return sumLb; }
    long long getNbIncrements() const { return nbIncrements; }
};

#endif
