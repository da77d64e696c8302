// Base of the propagated global cost functions: an n-ary cost function given
// by a rule, which keeps per (position, value) the cost moved between itself
// and the unary costs, and runs the soft local consistencies on a few
// primitives that each family supplies.
#ifndef CVN_GLOBALCONSTR_H
#define CVN_GLOBALCONSTR_H

#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnstore.h"

class GlobalConstraint : public AbstractNaryConstraint {
protected:
    // Net cost moved from this cost function to each value, indexed by
    // position then value (the values of a scope variable are 0 .. d-1).
    std::vector<std::vector<StoreCost>> deltaCost;
    // Cost moved into the lower bound by node inverse consistency.
    StoreCost projectedCost;
    StoreInt unassignedCount;
    std::vector<std::set<int>> costProvidingPartition;
    std::map<int, Cost> eacProjection;
    int eacVar;
    bool needAC;
    bool needDAC;
    bool needEAC;
    // Full supports moved since the start of the propagation or the last
    // removal. Two global cost functions on the same variables can pass
    // costs back and forth for ever, each turn raising the bound by a few
    // units; past a budget this one stops moving costs to support values
    // (and counts as existentially supported) until the next removal: the
    // bound stays sound, it is only weaker.
    int fullSupportMoves;
    bool fullSupportsSpent() const { return fullSupportMoves >= 4 * arity_ + 16; }
    Cost defcost;
    int mode;
    std::map<std::string, int> semanticsTable;

    void project(int position, Value value, Cost cost, bool delayed);
    void extend(int position, Value value, Cost cost);
    // The values of the current domain of a position with their unary costs.
    std::map<int, Cost> unaryCosts(int position) const;
    std::vector<int> unassignedPositions(const std::set<int>& positions, int other) const;
    void setConflict();
    void supportSweep(bool full);
    std::vector<int> directionalOrder() const;
    // Whether verify asks for the supports, or only that no tuple costs
    // less than nothing.
    virtual bool checksSupports() const { return true; }
    // The rule's cost c of a complete tuple minus every cost moved out.
    Cost withoutMoved(const std::wstring& tuple, Cost c) const;
    // The cost of a tuple that the supports are made for.
    virtual Cost supportCost(std::wstring& tuple) { return eval(tuple); }
    // Calls f(tuple) for every tuple of the current domains, false (and no
    // call) when there are more than `most`.
    template <class F>
    bool forEachCurrentTuple(long long most, F f) const;

public:
    GlobalConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in, Cost unused = MIN_COST);

    bool isGlobal() const override { return true; }
    double computeTightness() override { return 0; }
    void propagate() override;
    void increase(int position) override;
    void decrease(int position) override;
    void remove(int position) override;
    void projectFromZero(int position) override;
    void assign(int position) override;
    void fillEAC2(int position) override;
    bool isEAC(int position, Value value) override;
    void findFullSupportEAC(int position) override;
    void linkCostProvidingPartition(int position, Variable* support) override;
    void showCostProvidingPartition(int position) override;
    // The supports its propagation promises at the current level, checked
    // on every tuple of the current domains where their number is small.
    bool verify() override;
    void print(std::ostream& os) override;
    void dump(std::ostream& os, bool original = true) override;
    bool universal() override { return false; }
    Cost getMinCost() override { return MIN_COST; }

    virtual void findProjection(int position, std::map<int, Cost>& projection) {}
    virtual void checkRemoved(std::vector<int>& removed) {}
    virtual void changeAfterExtend(std::vector<int>& positions, std::vector<std::map<int, Cost>>& costs) {}
    virtual void changeAfterExtend(int position, std::map<int, Cost>& costs);
    virtual void changeAfterProject(std::vector<int>& positions, std::vector<std::map<int, Cost>>& costs) {}
    virtual void changeAfterProject(int position, std::map<int, Cost>& costs);
    virtual void undoExtend() {}
    virtual Cost evalOriginal(const std::wstring& tuple) { return MIN_COST; }
    virtual void setBaseCost(Cost cost) { defcost = cost; }
    virtual void setSemantics(const std::string& word);
    // The current cost of a complete tuple: the rule's minus the moved costs.
    Cost eval(std::wstring& tuple) override;
    virtual std::string getName() { return "global constraint"; }
    virtual void initStructure() {}
    virtual void init();
    virtual void end() {}
    virtual void propagateEAC() {}
    virtual void showCostProvidingPartition();
    virtual void read(std::istream& file) {}
    virtual void propagateDAC();
    virtual void propagateAC();
    virtual void propagateStrongNIC();
    virtual void propagateNIC();
    virtual void findFullSupport(int position);
    virtual void findFullSupport(int position, std::vector<int>& positions, bool unused = false);
    virtual void findSupport(int position);
    virtual void checkMinCost(int position);

    Cost getDefCost() override { return defcost; }
    int getMode() const { return mode; }
    Cost getDeltaCost(int position, Value value) const { return deltaCost[position][value]; }
    Cost getProjectedCost() const { return projectedCost; }
    // The partitions of the last propagation, and their return, which also
    // forgets the projection computed with others.
    const std::vector<std::set<int>>& getCostProvidingPartition() const { return costProvidingPartition; }
    void setCostProvidingPartition(const std::vector<std::set<int>>& partition)
    {
        costProvidingPartition = partition;
        eacVar = -1;
    }
    // Whether every moved cost is 0, so that the rule alone gives the costs.
    bool untouched() const;

protected:
    // The record of the native format that reads back as this cost function
    // (keyword and parameters after the scope), written by a family that can;
    // false leaves the dump to the table of current costs.
    virtual bool dumpRecord(std::ostream& os, const std::vector<int>& index) { return false; }
    void dumpTable(std::ostream& os, bool original);
};

// Reading of a global cost function's parameters: a missing, non-numeric or
// out-of-range parameter stops the reading with a RecordParameterError,
// which the native reader turns into its one-line error.
class GlobalRecordReader {
    std::istream& file;

public:
    explicit GlobalRecordReader(std::istream& f)
        : file(f)
    {
    }
    std::string word(const char* what);
    long long integer(const char* what, long long lo, long long hi);
    int intValue(const char* what);
    int count(const char* what) { return static_cast<int>(integer(what, 0, INT32_MAX)); }
    Cost cost(const char* what);
    [[noreturn]] static void fail(const std::string& what);
    // Tables or networks that a record's counts size stay within what a
    // reader may allocate: `budget` cells of a cost table (a host or a fuzz
    // target may lower it).
    static long long budget;
    static void requireWithinBudget(long double cells, const std::string& what);
};

#endif
