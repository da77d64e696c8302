// The variables still to decide in a tournament tree over their DAC
// positions, keyed by the smallest-domain-over-largest-degree score, so that
// choosing the branching variable costs O(log n) instead of a walk over
// every variable.
#ifndef CVN_VARCHOICE_H
#define CVN_VARCHOICE_H

#include <cstdint>
#include <vector>

#include "core/cvnstore.h"
#include "core/cvntypes.h"
#include "core/cvnwcspinterface.h"

// Score of the heuristics: domain size over (degree term + 1), the
// denominator taken as 1 when it is not positive (separators count -1 in
// weighted degrees).
inline double minDomainDivMaxDegreeScore(unsigned int domainSize, int64_t degreeTerm)
{
    double denominator = (double)(degreeTerm + 1);
    if (denominator <= 0)
        denominator = 1;
    return (double)domainSize / denominator;
}

// Scores closer than this relative gap may be told apart or tied by the
// heuristic's tolerance of 0.000001 relative to its running best; beyond
// it they cannot, whatever the order of the walk.
constexpr double choiceScoreGap = 0.000003;

// Each node keeps the winner of its leaves by (smallest score, largest
// largest unary cost, earliest DAC position), the smallest score strictly
// above its smallest one, and how many leaves share the winner's score and
// largest unary cost. Keys are brought up to date lazily: changes reported
// by the problem, and the variables changed under each store level that
// restoring undoes, are re-keyed at the next choice.
class VariableChoiceTree : public VariableWatch, public StoreLevelListener {
    WeightedCSP* wcsp;
    Store* store;
    const DLink<Value>* varLinks; // by DAC position, as the solver's list
    int n;
    int leaves; // a power of two, at least n
    bool weighted;

    std::vector<double> score; // by DAC position; infinity when not listed
    std::vector<Cost> maxCost;
    std::vector<int> winner; // per node, a DAC position or -1
    std::vector<double> secondScore;
    std::vector<int> tiedCount;

    std::vector<int> dirty; // variable indices
    std::vector<char> isDirty;
    bool rekeyAll;

    // Variables changed since each open level, once per level.
    std::vector<int> changeLog;
    std::vector<size_t> levelStarts;
    std::vector<int64_t> levelStamps;
    std::vector<int64_t> loggedAt;
    int64_t lastStamp;

    void pull(int node);
    void keyLeaf(int position);
    void rekey();
    void collectUpTo(int node, double limit, std::vector<int>& out) const;
    bool sameKey(int node, double s, Cost m) const;

public:
    // Listens to the problem and the store from now on.
    VariableChoiceTree(WeightedCSP* problem, Store* s, const DLink<Value>* links, int nbVariables, bool weightedDegree);
    ~VariableChoiceTree() override;
    VariableChoiceTree(const VariableChoiceTree&) = delete;
    VariableChoiceTree& operator=(const VariableChoiceTree&) = delete;

    void changed(int varIndex) override;
    void levelOpened() override;
    void levelRestored() override;

    // Up to date keys over the listed variables, by weighted degree or not.
    void refresh(bool weightedDegree);
    bool empty() const { return winner[1] < 0; }
    // The variables of smallest score are alone in their score band: no
    // other score is close enough for the tolerance to matter.
    bool bandIsOneScore() const;
    int best() const;
    // Number of listed variables with the best score and largest unary cost,
    // and the k-th of them (from 0) in DAC order.
    int bestCount() const { return tiedCount[1]; }
    int bestNumber(int k) const;
    // The smallest band of lowest scores that no other score comes close
    // to, as variable indices in DAC order.
    void lowestBand(std::vector<int>& out) const;
};

#endif
