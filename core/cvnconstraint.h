// Base classes of every cost function: the virtual operations through which
// the problem, the variables and the propagation loop drive them.
#ifndef CVN_CONSTRAINT_H
#define CVN_CONSTRAINT_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cvnvariable.h"

class EnumeratedVariable;

// Tuples of any arity travel as wide strings, one character per scope
// position: the value plus 48.
const int CHAR_FIRST = 48;

class Constraint;

// What most cost functions never get, made on first use: the readers of
// its conflict weight beyond one, the cost functions an elimination made it
// from, and the tightness, which only some heuristics compute.
struct ConstraintRareFields {
    std::vector<Constraint*> readers;
    Constraint* fromElim1 = nullptr;
    Constraint* fromElim2 = nullptr;
    double tight = -1.0;
};

// The cost functions that read one cost function's conflict weight, in the
// order they came. Most have none or one, held in one word; that word
// otherwise points to the rare fields, told apart by its low bit, which then
// hold every reader.
class WeightReaders {
    Constraint* word = nullptr;

    ConstraintRareFields* fields() const
    {
        return reinterpret_cast<ConstraintRareFields*>(reinterpret_cast<uintptr_t>(word) & ~(uintptr_t)1);
    }

public:
    WeightReaders() = default;
    WeightReaders(const WeightReaders&) = delete;
    WeightReaders& operator=(const WeightReaders&) = delete;
    ~WeightReaders()
    {
        if (hasRare())
            delete fields();
    }
    bool hasRare() const { return reinterpret_cast<uintptr_t>(word) & 1; }
    const ConstraintRareFields* rareIfAny() const { return hasRare() ? fields() : nullptr; }
    ConstraintRareFields& rare()
    {
        if (!hasRare()) {
            ConstraintRareFields* made = new ConstraintRareFields;
            if (word)
                made->readers.push_back(word);
            word = reinterpret_cast<Constraint*>(reinterpret_cast<uintptr_t>(made) | 1);
        }
        return *fields();
    }

    bool empty() const { return hasRare() ? fields()->readers.empty() : !word; }
    Constraint* const* begin() const { return hasRare() ? fields()->readers.data() : &word; }
    Constraint* const* end() const
    {
        return hasRare() ? fields()->readers.data() + fields()->readers.size() : &word + (word ? 1 : 0);
    }
    void push_back(Constraint* c)
    {
        if (!hasRare() && !word)
            word = c;
        else
            rare().readers.push_back(c);
    }
    void erase(Constraint* c)
    {
        if (!hasRare()) {
            if (word == c)
                word = nullptr;
            return;
        }
        std::vector<Constraint*>& readers = fields()->readers;
        auto found = std::find(readers.begin(), readers.end(), c);
        if (found != readers.end())
            readers.erase(found);
    }
};

// Members are ordered so that no word is half empty: cluster takes the
// room after the index, and the two marks end the object, where a derived
// class's first int may follow them.
class Constraint : public WCSPLink {
public:
    int cluster;

private:
    int64_t conflictWeight;

public:
    // Cost functions whose conflict weight takes in this one's while this
    // one is disconnected, so that the weighted degrees follow both.
    WeightReaders weightReaders;

private:
    bool separator;
    bool duplicate;

public:
    explicit Constraint(WCSP* wcsp);
    Constraint(WCSP* wcsp, int elimCtrIndex);
    virtual ~Constraint() {}

    virtual bool extension() const { return false; }
    virtual bool isGlobal() const { return false; }
    virtual bool connected();
    virtual bool deconnected();
    virtual void deconnect(bool reuse = false);
    virtual void reconnect();
    virtual int arity() const = 0;
    virtual Variable* getVar(int scopeIndex) const = 0;
    virtual int getIndex(Variable* var) const = 0;
    virtual int64_t getConflictWeight() const { return conflictWeight; }
    virtual int64_t getConflictWeight(int scopeIndex) const { return conflictWeight; }
    virtual void incConflictWeight(Constraint* from);
    // The link by which the variable at this position holds the cost function.
    virtual DLink<ConstraintLink>* scopeLink(int scopeIndex) const;
    virtual double computeTightness() = 0;
    virtual int getSmallestVarIndexInScope(int forbiddenScopeIndex) = 0;
    virtual int getSmallestVarIndexInScope() = 0;
    virtual int getDACScopeIndex();
    virtual void setDACScopeIndex() {}
    virtual int getSmallestDACIndexInScope(int forbiddenScopeIndex) = 0;
    virtual void propagate() = 0;
    virtual void increase(int index) { propagate(); }
    virtual void decrease(int index) { propagate(); }
    virtual void remove(int index) { propagate(); }
    virtual void projectFromZero(int index) {}
    [[nodiscard]] virtual bool tryRemove(int index)
    {
        remove(index);
        return true;
    }
    [[nodiscard]] virtual bool tryProjectFromZero(int index)
    {
        projectFromZero(index);
        return true;
    }
    virtual void assign(int index) { propagate(); }
    // assign, a contradiction returned as false (reported): the cost
    // functions on the hot chains return it, the others throw it.
    [[nodiscard]] virtual bool tryAssign(int index)
    {
        assign(index);
        return true;
    }
    virtual void fillEAC2(int index) {}
    virtual bool isEAC(int index, Value a) { return true; }
#ifdef CORVANE_CHECK
    // isEAC for the invariant checker: leaves every support hint as it was,
    // so that a checked run searches as an unchecked one does.
    virtual bool hasEACSupport(int index, Value a) { return isEAC(index, a); }
#endif
    virtual void findFullSupportEAC(int index) {}
    [[nodiscard]] virtual bool tryFindFullSupportEAC(int index)
    {
        findFullSupportEAC(index);
        return true;
    }
    virtual void linkCostProvidingPartition(int index, Variable* support) {}
    virtual void showCostProvidingPartition(int index) {}
    virtual bool verify() { return true; }
    virtual void print(std::ostream& os);
    virtual void dump(std::ostream& os, bool original = true);
    virtual int64_t getDomainSizeProduct();
    virtual int64_t space() const { return 0; }
    virtual void firstlex() {}
    virtual bool nextlex(std::wstring& t, Cost& c) { return false; }
    virtual void first() {}
    virtual bool next(std::wstring& t, Cost& c) { return false; }
    virtual void first(EnumeratedVariable* alpha, EnumeratedVariable* beta) {}
    virtual bool separability(EnumeratedVariable* alpha, EnumeratedVariable* beta) { return false; }
    virtual void separate(EnumeratedVariable* a, EnumeratedVariable* c) {}
    virtual void setTuple(std::wstring& t, Cost c, EnumeratedVariable** scope_in) {}
    virtual void addtoTuple(std::wstring& t, Cost c, EnumeratedVariable** scope_in) {}
    virtual void setTuple(int* t, Cost c, EnumeratedVariable** scope_in) {}
    virtual void addtoTuple(int* t, Cost c, EnumeratedVariable** scope_in) {}
    virtual void getScope(std::map<int, int>& scope_inv) {}
    virtual Cost evalsubstr(std::wstring& s, Constraint* ctr) { return MIN_COST; }
    virtual Cost getDefCost() { return MIN_COST; }
    virtual bool universal();
    virtual bool ishard();
    virtual Cost getMinCost();
    virtual std::pair<std::pair<Cost, Cost>, std::pair<Cost, Cost>> getMaxCost(int index, Value a, Value b);
    virtual Cost getMaxFiniteCost();
    virtual void setInfiniteCost(Cost ub) {}
    virtual std::set<Constraint*> subConstraint();

    void projectLB(Cost cost);
    void conflict();
    void assigns();
    void assignCluster();
    void sumScopeIncluded(Constraint* ctr);
    Constraint* copy();
    bool decompose();
    int order(Constraint* c);
    void scopeCommon(std::map<int, int>& scope_out, Constraint* ctr);
    void setDuplicate();

    bool isSep() const { return separator; }
    void setSep();
    bool isDuplicate() const { return duplicate; }
    void clearDuplicate() { duplicate = false; }
    void setConflictWeight(int64_t w);
    void conflictWeightChanged(int scopeIndex, int64_t delta);

    void readersWeightShift(int64_t delta);
    void readWeightShifted(Constraint* source, int64_t delta);
    void linkWeightsCounted(bool counted);
    void dropWeightReader(Constraint* reader);
    template <class C>
    void setWeightSource(C*& slot, C* source)
    {
        if (slot == source)
            return;
        linkWeightsCounted(false);
        if (slot)
            slot->dropWeightReader(this);
        slot = source;
        if (source)
            source->weightReaders.push_back(this);
        linkWeightsCounted(true);
    }
    Constraint* getFromElim1() const { return weightReaders.rareIfAny() ? weightReaders.rareIfAny()->fromElim1 : nullptr; }
    Constraint* getFromElim2() const { return weightReaders.rareIfAny() ? weightReaders.rareIfAny()->fromElim2 : nullptr; }
    void setFromElim1(Constraint* c)
    {
        if (c || weightReaders.hasRare())
            weightReaders.rare().fromElim1 = c;
    }
    void setFromElim2(Constraint* c)
    {
        if (c || weightReaders.hasRare())
            weightReaders.rare().fromElim2 = c;
    }
    double getTightness()
    {
        if (storedTightness() < 0)
            computeTightness();
        return storedTightness();
    }
    // The tightness last computed or set, negative before.
    double storedTightness() const { return weightReaders.rareIfAny() ? weightReaders.rareIfAny()->tight : -1.0; }
    void setTightness(double t) { weightReaders.rare().tight = t; }
    int getCluster() const { return cluster; }
    void setCluster(int i) { cluster = i; }
};

// Cost functions whose scope is held in arrays of any length.
class AbstractNaryConstraint : public Constraint {
protected:
    int arity_;
    EnumeratedVariable** scope;
    std::map<int, int> scopePositions;
    DLink<ConstraintLink>** links;

public:
    AbstractNaryConstraint(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);
    ~AbstractNaryConstraint() override;

    bool connected() override;
    bool deconnected() override;
    void deconnect(bool reuse = false) override;
    void reconnect() override;
    int arity() const override { return arity_; }
    Variable* getVar(int scopeIndex) const override;
    int getIndex(Variable* var) const override;
    int getSmallestVarIndexInScope(int forbiddenScopeIndex) override;
    int getSmallestVarIndexInScope() override;
    void setDACScopeIndex() override;
    int getSmallestDACIndexInScope(int forbiddenScopeIndex) override;
    void getScope(std::map<int, int>& scope_inv) override { scope_inv = scopePositions; }
    std::set<Constraint*> subConstraint() override;

    virtual Cost eval(std::wstring& s) { return -1; }
    virtual void insertTuple(std::wstring tuple, Cost c, EnumeratedVariable** scope_in) {}

    EnumeratedVariable** getScope() const { return scope; }
    DLink<ConstraintLink>* getLink(int i) const { return links[i]; }
    DLink<ConstraintLink>* scopeLink(int scopeIndex) const override { return links[scopeIndex]; }
};

#endif
