// Debug checker of the propagation invariants, built only with
// CORVANE_CHECK: after every completed propagation and after every restore
// of a level opened on a propagated state, it re-verifies node consistency,
// the supports of the connected cost functions and the empty queues, and
// that the pool cost functions a restore gives back hold no cost.
#ifndef CVN_CHECK_H
#define CVN_CHECK_H

#ifdef CORVANE_CHECK

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cvnstore.h"

class WCSP;
class Constraint;

class InvariantChecker : public StoreObserver {
    WCSP* wcsp;
    // The problem is as its last completed propagation left it: nothing
    // recorded a change since (storeChangeCount still settledCount).
    bool settled;
    uint64_t settledCount;
    // Per open level: whether it was opened on a settled problem, and the
    // bound of node consistency then, which holds again once it is restored.
    std::vector<std::pair<bool, Cost>> levelSettled;
    // Per open level: the cost-providing partitions of the global cost
    // functions then. Each propagation builds its own and a restore does not
    // give them back, while the existential supports of the restored level
    // hold for those of the propagation that settled it.
    std::vector<std::vector<std::vector<std::set<int>>>> levelPartitions;
    int binaryPoolUsedBefore;
    int ternaryPoolUsedBefore;
    // The upper bound of the last node-consistency bucket pass: a fall of
    // the bound that no pass followed leaves the unary costs below the old
    // bound only.
    Cost ncUb;
    bool enabled;
    // What the check follows, named when it fails.
    const char* phase;
    // Problems up to this many variables and cost functions are checked
    // whole at every call.
    static constexpr size_t wholeCheckSize = 4096;
    uint64_t wholeCheckCalls;

public:
    explicit InvariantChecker(WCSP* problem);
    ~InvariantChecker() override;

    void setEnabled(bool on) { enabled = on; }
    // The upper bound that the supports were last made for.
    Cost propagatedUb() const;
    void bucketPassStarted();
    void afterPropagate();
    void levelOpened() override;
    void levelRestoring() override;
    void levelRestored() override;

private:
    [[noreturn]] void fail(const char* invariant, const std::string& what) const;
    bool isSettled() const;
    bool queuesEmpty() const;
    void checkQueues() const;
    // withUb: also that no unary cost reaches the upper bound, which holds
    // only for the upper bound the propagation saw.
    void checkVariables(bool withUb) const;
    void checkCostFunctions() const;
    void checkSeparators() const;
    void checkReleasedPoolMembers() const;
    void markSettled();
    bool wholeCheckDue();
};

#endif
#endif
