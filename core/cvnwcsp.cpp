/*
 * Holds the weighted constraint problem: bounds, variables, cost functions and the queues that
 * connect them. Changes to variables or bounds leave work in queues or set boundChanged, and
 * tryPropagate serves both, level by level, until nothing is left. Results travel as false from
 * the try methods up to the caller, while time limits leave by exception. The lower bound, the
 * pool counters and the mark of the first propagation sit on the store's trails, so backtracking
 * restores them, but the upper bound and the queues do not follow it. After a contradiction,
 * whenContradiction must empty the queues before propagation starts again.
 */
#include "core/cvnwcsp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unordered_set>

#include "core/cvncheck.h"
#include "core/cvnconstraint.h"
#include "core/cvncostsum.h"
#include "core/cvnenumvar.h"
#include "core/cvnintervar.h"
#include "core/cvnsystem.h"
#include "costfunctions/cvnvac.h"
#include "costfunctions/cvnvacutils.h"
#include "globals/cvnglobalconstr.h"
#include "globals/cvnglobalkeywords.h"
#include "readers/cvnreader.h"
#include "search/cvnclusters.h"
#include "search/cvntimeout.h"

using namespace std;

// Counts the problems created, not those still alive, so an instance number is not used again
// after a problem is deleted.
int WCSP::wcspCounter = 0;


// Number of binary digits of a cost (0 for 0).
static int binaryDigits(Cost c)
{
    // The test also protects the builtin, whose result is undefined for 0. For 5 there are 61
    // leading zeros, giving 3 digits. Used as a bucket count, an upper bound of 8 gives 4 buckets,
    // numbered 0 to 3, enough for the base-2 logarithm of every cost up to 8.
    return (c <= 0) ? 0 : 64 - __builtin_clzll((unsigned long long)c);
}

// The problem is allocated here and not kept anywhere, so the caller has to delete it. The store
// must outlive it, because trailed members hold pointers into the store's trails.
WeightedCSP* WeightedCSP::makeWeightedCSP(Store* store, Cost upperBound, void* solver)
{
    return new WCSP(store, upperBound, solver);
}

// Members built on a trail of the store go back to their earlier value when the store backtracks;
// plain ones such as upperBound, timeStamp and maxDomainSize keep their latest value. ncBuckets is
// sized from ncBucketCount, so the count has to be declared, and thereby initialised, before the
// buckets.
WCSP::WCSP(Store* s, Cost upperBound_, void* solver_)
    : instance(wcspCounter++)
    , solver(solver_)
    , store(s)
    , lowerBound(MIN_COST, &s->costTrail)
    , upperBound(upperBound_)
    , negativeCost(MIN_COST, &s->costTrail)
    , ncBucketCount(binaryDigits(upperBound_))
    , ncBuckets(ncBucketCount, BTList<Variable*>(&s->variableTrail))
    , pendingSeparators(&s->separatorTrail)
    , boundChanged(false)
    , timeStamp(0)
    , deeRemovalCount(0)
    , lastConflictCostFunction(nullptr)
    , maxDomainSize(0)
    , delayNaryPosting(true)
    , partOfOptimalSolution(0, &s->valueTrail)
    , propagationStarted(0, &s->valueTrail)
    , eliminatedCount(0, &s->valueTrail)
    , binaryPoolUsed(0, &s->valueTrail)
    , ternaryPoolUsed(0, &s->valueTrail)
    , maxEliminationDegree(-1)
    , eliminationSpace(0)
    , vacExtension(nullptr)
    , treeDecomposition(nullptr)
{
    // Made in the body, once all members are initialised, because the extension receives a pointer
    // to this problem.
    if (Corvane::vac)
        vacExtension = new VACExtension(this);
#ifdef CORVANE_CHECK
    checker = new InvariantChecker(this);
#endif
}

#ifdef CORVANE_CHECK
void WCSP::setInvariantChecks(bool on)
{
    checker->setEnabled(on);
}
#endif

// The whole of both pools is deleted, not only the used part, since cost functions past the
// trailed counters are still allocated. Null slots in costFunctions need no test because deleting
// null does nothing.
WCSP::~WCSP()
{
#ifdef CORVANE_CHECK
    delete checker;
#endif
    for (Constraint* c : costFunctions)
        delete c;
    for (Constraint* c : binaryPool)
        delete c;
    for (Constraint* c : ternaryPool)
        delete c;
    for (Variable* x : variables)
        delete x;
    delete treeDecomposition;
    delete vacExtension;
}

// One signed index addresses three arrays. Zero and above is a posted cost function, -1 down to
// -1000000000 the binary pool, and anything lower the ternary pool. So -3 gives binaryPool[2] and
// -1000000001 gives ternaryPool[0].
Constraint* WCSP::getCtr(int ctrIndex) const
{
    if (ctrIndex >= 0)
        return costFunctions[ctrIndex];
    if (ctrIndex >= -1000000000)
        return binaryPool[-1 - ctrIndex];
    return ternaryPool[-1000000001 - ctrIndex];
}

// Posted cost functions made so far, then the used parts of both pools; f
// returns true to stop the walk.
template <class F>
void WCSP::forEachCostFunction(F f) const
{
    // A posted slot can be null and is skipped. The pools need no such test below their counters,
    // and as the counters are trailed, pool entries taken deeper in the search drop out of the
    // walk after backtracking.
    for (Constraint* c : costFunctions)
        if (c && f(c))
            return;
    for (int i = 0; i < binaryPoolUsed; i++)
        if (f(binaryPool[i]))
            return;
    for (int i = 0; i < ternaryPoolUsed; i++)
        if (f(ternaryPool[i]))
            return;
}

// Compared as integers: a double keeps only 53 bits of a cost. A lower
// bound that is not a multiple of ceil(multiplier) stands for a scaled
// fraction and is raised by the multiplier's integral part.
bool WCSP::reachesUb(Cost lb) const
{
    // With a multiplier of 10 and an upper bound of 30, a lower bound of 21 is not a multiple of
    // 10, so the raise is 10 and 21 >= 20 holds: the next multiple is already 30. A lower bound of
    // 20 gets no raise and passes. With a multiplier of 1 this is the plain test lb >= upperBound.
    Cost k = (Cost)ceil(Corvane::costMultiplier);
    Cost raise = (k > 1 && lb % k != 0) ? (Cost)floor(Corvane::costMultiplier) : MIN_COST;
    return lb >= upperBound - raise;
}

// Charges the latest conflict to the cost function recorded for it. The record is cleared
// afterwards so that a second call cannot count the same conflict twice; with no record nothing is
// charged.
void WCSP::conflict()
{
    if (!lastConflictCostFunction)
        return;
    if (Corvane::verbose >= 2) {
        cout << "Last conflict on ";
        lastConflictCostFunction->print(cout);
        cout << endl;
    }
    lastConflictCostFunction->incConflictWeight(lastConflictCostFunction);
    lastConflictCostFunction = nullptr;
}

// Only lowers the bound; an equal or larger value is ignored. It does not test the lower bound or
// schedule any work, which is left to enforceUb.
void WCSP::updateUb(Cost newUb)
{
    if (newUb >= upperBound)
        return;
    upperBound = newUb;
    // Buckets can be resized only while no variable exists that could be linked in one. Later the
    // count stays as it was, which is still enough because the bound only shrinks.
    if (variables.empty()) {
        ncBucketCount = binaryDigits(newUb);
        ncBuckets.resize(ncBucketCount, BTList<Variable*>(&store->variableTrail));
    }
}

// Lowering the upper bound queues no variable. Setting boundChanged makes the next tryPropagateNC
// go through the buckets and find those whose largest unary cost now fills the smaller gap.
void WCSP::enforceUb()
{
    if (reachesUb(lowerBound))
        fail();
    boundChanged = true;
}

// Additions below 1 are accepted without effect. The new bound is tested before it is stored, so
// on failure lowerBound still has its old value and the outer solver is not told.
bool WCSP::tryIncreaseLb(Cost addition)
{
    if (addition < 1)
        return true;
    Cost newLb = lowerBound + addition;
    if (reachesUb(newLb))
        return failure();
    lowerBound = newLb;
    boundChanged = true;
    if (Corvane::setminobj)
        Corvane::setminobj(getIndex(), -1, newLb, getSolver());
    return true;
}

// Raises the problem's bound first and the cluster's second, so a contradiction leaves the
// cluster's bound untouched. Both must move by the same cost, or the cluster's share would no
// longer match the total.
bool WCSP::tryProjectLB(Cost cost, int cluster)
{
    if (cost == MIN_COST)
        return true;
    if (Corvane::verbose > 1)
        cout << "lower bound increased " << getLb() << " -> " << getLb() + cost << endl;
    if (!tryIncreaseLb(cost))
        return false;
    // Cost functions outside every cluster (cluster -1) charge only the problem.
    if (treeDecomposition && cluster >= 0) {
        Cluster* c = treeDecomposition->getCluster(cluster);
        if (Corvane::verbose > 1)
            cout << " in cluster C" << cluster << " (from " << c->getLb() << " to " << c->getLb() + cost << ")" << endl;
        c->increaseLb(cost);
    }
    return true;
}

Cost WCSP::finiteUb() const
{
    // Above the worst complete assignment by more than the bound test's
    // raise, so that the test does not reject that assignment.
    Cost k = (Cost)ceil(Corvane::costMultiplier);
    // With a multiplier of 10 the margin is 11. If the worst assignment costs 40, the result is
    // 51, and the bound test compares 40 with 51 - 10 = 41 and lets it through.
    Cost margin = 1 + ((k > 1) ? (Cost)floor(Corvane::costMultiplier) : MIN_COST);
    // Each addition is capped at MAX_COST, so large tables cannot overflow the sum, and both walks
    // stop as soon as the cap is reached.
    Cost sum = cappedSum(getLb(), margin, MAX_COST);
    forEachCostFunction([&](Constraint* c) {
        // Disconnected cost functions no longer contribute, and separators are left out because
        // they are not part of the problem's own costs.
        if (c->connected() && !c->isSep())
            sum = cappedSum(sum, c->getMaxFiniteCost(), MAX_COST);
        return sum >= MAX_COST;
    });
    for (Variable* x : variables) {
        if (sum >= MAX_COST)
            break;
        // The stored maximum is used only when no node-consistency work is waiting. Otherwise it
        // may lag behind the unary costs, so the largest one is taken again from the domain, or
        // from the two bounds of an interval variable.
        if (ncQueue.empty())
            sum = cappedSum(sum, x->getMaxCost(), MAX_COST);
        else if (x->enumerated()) {
            EnumeratedVariable* e = static_cast<EnumeratedVariable*>(x);
            Cost m = MIN_COST;
            for (EnumeratedVariable::iterator it = e->begin(); it != e->end(); ++it)
                m = max(m, e->getCost(*it));
            sum = cappedSum(sum, m, MAX_COST);
        } else
            sum = cappedSum(sum, max(x->getInfCost(), x->getSupCost()), MAX_COST);
    }
    return sum;
}

// Any single cost as large as the gap between the bounds already reaches the upper bound when
// added to the lower one, so the gap can serve as infinity. The gap is taken once, before the
// walk, so every cost function gets the same limit.
void WCSP::setInfiniteCost()
{
    Cost limit = getUb() - getLb();
    if (Corvane::verbose >= 1)
        cout << "Set infinite cost to " << limit << endl;
    forEachCostFunction([limit](Constraint* c) {
        if (c->connected() && !c->isSep())
            c->setInfiniteCost(limit);
        return false;
    });
}

// The methods down to resetWeightedDegree pass straight to the variable and do not check the
// index. getValue returns the lower end of the domain, which is the variable's value only once it
// is assigned. The try forms return a contradiction as false where the variable supports it, and
// the caller must look at the result.
bool WCSP::enumerated(int varIndex) const { return variables[varIndex]->enumerated(); }
string WCSP::getName(int varIndex) const { return variables[varIndex]->getName(); }
Value WCSP::getInf(int varIndex) const { return variables[varIndex]->getInf(); }
Value WCSP::getSup(int varIndex) const { return variables[varIndex]->getSup(); }
Value WCSP::getValue(int varIndex) const { return variables[varIndex]->getValue(); }
unsigned int WCSP::getDomainSize(int varIndex) const { return variables[varIndex]->getDomainSize(); }
int WCSP::getDACOrder(int varIndex) const { return variables[varIndex]->getDACOrder(); }
bool WCSP::assigned(int varIndex) const { return variables[varIndex]->assigned(); }
bool WCSP::unassigned(int varIndex) const { return variables[varIndex]->unassigned(); }
bool WCSP::canbe(int varIndex, Value v) const { return variables[varIndex]->canbe(v); }
bool WCSP::cannotbe(int varIndex, Value v) const { return variables[varIndex]->cannotbe(v); }
void WCSP::increase(int varIndex, Value newInf) { variables[varIndex]->increase(newInf); }
void WCSP::decrease(int varIndex, Value newSup) { variables[varIndex]->decrease(newSup); }
void WCSP::assign(int varIndex, Value newValue) { variables[varIndex]->assign(newValue); }
bool WCSP::tryAssign(int varIndex, Value newValue) { return variables[varIndex]->tryAssign(newValue); }
bool WCSP::tryRemove(int varIndex, Value remValue) { return variables[varIndex]->tryRemove(remValue); }
bool WCSP::tryIncrease(int varIndex, Value newInf) { return variables[varIndex]->tryIncrease(newInf); }
bool WCSP::tryDecrease(int varIndex, Value newSup) { return variables[varIndex]->tryDecrease(newSup); }
void WCSP::remove(int varIndex, Value remValue) { variables[varIndex]->remove(remValue); }
Cost WCSP::getUnaryCost(int varIndex, Value v) const { return variables[varIndex]->getCost(v); }
Cost WCSP::getMaxUnaryCost(int varIndex) const { return variables[varIndex]->getMaxCost(); }
Value WCSP::getMaxUnaryCostValue(int varIndex) const { return variables[varIndex]->getMaxCostValue(); }
Value WCSP::getSupport(int varIndex) const { return variables[varIndex]->getSupport(); }
int WCSP::getDegree(int varIndex) const { return variables[varIndex]->getDegree(); }
int WCSP::getTrueDegree(int varIndex) const { return variables[varIndex]->getTrueDegree(); }
int64_t WCSP::getWeightedDegree(int varIndex) const { return variables[varIndex]->getWeightedDegree(); }
void WCSP::resetWeightedDegree(int varIndex) { variables[varIndex]->resetWeightedDegree(); }

// For an index out of range or an interval variable the result is false and the array is left as
// it was, so the caller must test the result before reading it.
bool WCSP::getEnumDomain(int varIndex, Value* array)
{
    if (varIndex < 0 || varIndex >= (int)variables.size() || !variables[varIndex]->enumerated())
        return false;
    static_cast<EnumeratedVariable*>(variables[varIndex])->getDomain(array);
    return true;
}

bool WCSP::getEnumDomainAndCost(int varIndex, ValueCost* array)
{
    if (varIndex < 0 || varIndex >= (int)variables.size() || !variables[varIndex]->enumerated())
        return false;
    static_cast<EnumeratedVariable*>(variables[varIndex])->getDomainAndCost(array);
    return true;
}

// An interval variable has no separate initial size here, so its current size is returned, which
// shrinks as its bounds move.
unsigned int WCSP::getDomainInitSize(int varIndex) const
{
    Variable* x = variables[varIndex];
    if (x->enumerated())
        return static_cast<EnumeratedVariable*>(x)->getDomainInitSize();
    return x->getDomainSize();
}

Value WCSP::nextValue(int varIndex, Value v) const
{
    Variable* x = variables[varIndex];
    if (x->enumerated())
        return static_cast<EnumeratedVariable*>(x)->nextValue(v);
    // For an interval 3..6, v = 0 gives 3, v = 5 gives 6, and v = 6 gives 6 again. A result equal
    // to v means there is no higher value, so a loop over the values must stop on it.
    if (v + 1 <= x->getSup())
        return max(v + 1, x->getInf());
    return v;
}

void WCSP::assignLS(vector<int>& varIndexes, vector<Value>& newValues)
{
    assignLS(varIndexes.data(), newValues.data(), varIndexes.size(), true);
}

// Works in two passes: first every variable takes its value, then the cost functions are told. A
// function touching several of these variables thus runs once and sees all the new values
// together. Without dopropagate, the queued consequences stay until the caller propagates.
void WCSP::assignLS(int* varIndexes, Value* newValues, unsigned int size, bool dopropagate)
{
    // Told in the order the variables meet them, each once: an order by
    // address would make a replay's work, and node counts, depend on the
    // allocator.
    vector<Constraint*> delayedCtrs;
    for (unsigned int i = 0; i < size; i++)
        variables[varIndexes[i]]->assignLS(newValues[i], delayedCtrs);
    std::unordered_set<Constraint*> told;
    for (Constraint* c : delayedCtrs) {
        if (!told.insert(c).second)
            continue;
        // Global cost functions are skipped because every run of tryPropagate calls them at least
        // once anyway.
        if (c->isGlobal())
            continue;
        if (c->isSep())
            c->assigns();
        else
            c->propagate();
    }
    if (dopropagate)
        propagate();
}

unsigned int WCSP::numberOfUnassignedVariables() const
{
    unsigned int n = 0;
    for (Variable* x : variables)
        if (x->unassigned())
            n++;
    return n;
}

unsigned int WCSP::numberOfConnectedConstraints() const
{
    unsigned int n = 0;
    forEachCostFunction([&n](Constraint* c) {
        if (c->connected() && !c->isSep())
            n++;
        return false;
    });
    return n;
}

unsigned int WCSP::numberOfConnectedBinaryConstraints() const
{
    unsigned int n = 0;
    // Posted cost functions can be null or have any arity, so both are tested here. Entries of the
    // binary pool need neither test.
    for (Constraint* c : costFunctions)
        if (c && c->connected() && !c->isSep() && c->arity() == 2)
            n++;
    for (int i = 0; i < binaryPoolUsed; i++)
        if (binaryPool[i]->connected() && !binaryPool[i]->isSep())
            n++;
    return n;
}

// Works on a copy of the sizes of the unassigned variables, so the selection may reorder it
// freely. With none left the result is 0, as the selection would otherwise get the empty range 0
// to -1.
unsigned int WCSP::medianDomainSize() const
{
    vector<int> sizes;
    for (Variable* x : variables)
        if (x->unassigned())
            sizes.push_back(x->getDomainSize());
    if (sizes.empty())
        return 0;
    int n = sizes.size();
    return stochastic_selection<int>(sizes.data(), 0, n - 1, n / 2);
}

unsigned int WCSP::medianDegree() const
{
    vector<int> degrees;
    for (Variable* x : variables)
        if (x->unassigned())
            degrees.push_back(x->getTrueDegree());
    if (degrees.empty())
        return 0;
    int n = degrees.size();
    return stochastic_selection<int>(degrees.data(), 0, n - 1, n / 2);
}

unsigned int WCSP::getDomainSizeSum()
{
    unsigned int sum = 0;
    for (Variable* x : variables)
        if (x->unassigned())
            sum += x->getDomainSize();
    return sum;
}

// Multiplies into the number passed in and does not reset it, so the caller must start it at 1 to
// get the plain product. Assigned variables contribute a factor of 1.
void WCSP::cartProd(BigInteger& cartesianProduct)
{
    for (Variable* x : variables)
        cartesianProduct *= (unsigned long)x->getDomainSize();
}

// Gives the unassigned variables consecutive numbers in index order. With variables 0 to 3 and
// variable 1 assigned, variables 0, 2 and 3 get 0, 1 and 2. The numbers go out of date as soon as
// another variable is assigned.
void WCSP::updateCurrentVarsId()
{
    int id = 0;
    for (Variable* x : variables)
        if (x->unassigned())
            x->setCurrentVarId(id++);
}

// Without a map the current values are copied, which for an unassigned variable means its lower
// bound. With a map, a variable missing from it gets 0, and that entry is also added to the
// caller's map.
void WCSP::setSolution(map<int, Value>* sol)
{
    for (unsigned int i = 0; i < numberOfVariables(); i++) {
        if (sol) {
            map<int, Value>::iterator it = sol->find(i);
            if (it == sol->end())
                it = sol->insert(make_pair((int)i, (Value)0)).first;
            solution[i] = it->second;
        } else
            solution[i] = getValue(i);
    }
}

bool WCSP::verify()
{
    for (Variable* x : variables) {
        // Variables of clusters outside the active subtree are not propagated by the bucket pass
        // either, so their node consistency is not demanded.
        if (x->unassigned() && (!treeDecomposition || treeDecomposition->isActiveAndInCurrentClusterSubTree(x->getCluster()))) {
            if (!x->verifyNC())
                return false;
        }
        // Existential consistency is only enforced at level 4 with a gap above 1, so it is only
        // checked under the same conditions.
        if (Corvane::LcLevel == 4 && x->unassigned() && getUb() - getLb() > 1 && !x->isEAC()) {
            cout << "support of variable " << x->getName() << " not EAC!" << endl;
            return false;
        }
    }
    if (Corvane::LcLevel <= 0)
        return true;
    bool ok = true;
    forEachCostFunction([&ok](Constraint* c) {
        if (c->connected() && !c->verify())
            ok = false;
        return !ok;
    });
    return ok;
}

int WCSP::makeEnumeratedVariable(string n, Value iinf, Value isup)
{
    // The size is computed in long long because isup - iinf + 1 could overflow a narrower type,
    // and it is added to the total before the variable is allocated.
    addDomainValues(static_cast<long long>(isup) - iinf + 1);
    EnumeratedVariable* x = Corvane::vac ? new VACVariable(this, n, iinf, isup) : new EnumeratedVariable(this, n, iinf, isup);
    // The comparison avoids a separate size: for 0..4 and a previous maximum of 4, 4 >= 4 holds
    // and the maximum becomes 5.
    if (isup - iinf >= maxDomainSize)
        maxDomainSize = isup - iinf + 1;
    // One list is added per variable, in every maker, so that successorLists stays indexed like
    // variables.
    successorLists.push_back(vector<int>());
    return x->wcspIndex;
}

int WCSP::makeEnumeratedVariable(string n, Value* d, int dsize)
{
    addDomainValues(dsize);
    EnumeratedVariable* x = Corvane::vac ? new VACVariable(this, n, d, dsize) : new EnumeratedVariable(this, n, d, dsize);
    if (dsize > maxDomainSize)
        maxDomainSize = dsize;
    successorLists.push_back(vector<int>());
    return x->wcspIndex;
}

// An empty range such as 5..3 gives a count of -1, which is taken as 0 so that it cannot lower the
// running total.
void WCSP::addDomainValues(long long count)
{
    totalDomainValues += std::max(count, 0LL);
    checkTotalValues(totalDomainValues, "");
}

// Keeps only bounds, not one entry per value, so it adds nothing to the domain total or to
// maxDomainSize.
int WCSP::makeIntervalVariable(string n, Value iinf, Value isup)
{
    IntervalVariable* x = new IntervalVariable(this, n, iinf, isup);
    successorLists.push_back(vector<int>());
    return x->wcspIndex;
}

// Propagation loop.

void WCSP::checkInterrupted() const
{
    checkTimeOut();
    if (Corvane::interrupted)
        throw TimeOut();
}

// Throws away all work queued before the contradiction, since it describes domains and bounds that
// the search is about to undo. boundChanged has to go with it, or the next propagation would start
// with a bucket pass for the abandoned state.
void WCSP::whenContradiction()
{
    ncQueue.clear();
    incDecQueue.clear();
    acQueue.clear();
    dacQueue.clear();
    eac1Queue.clear();
    eac2Queue.clear();
    eliminateQueue.clear();
    deeQueue.clear();
    dropPendingAssignments();
    boundChanged = false;
    timeStamp++;
    queuesTaken();
}

// propagationStarted is trailed and queuesServed is not. Backtracking to before the first
// propagation therefore leaves the first at 0 and the second true, which tells tryPropagate that
// the initial queue contents have already been used up.
void WCSP::queuesTaken()
{
    if (!propagationStarted) {
        propagationStarted = 1;
        queuesServed = true;
    }
}

static inline int floorLog2(Cost c)
{
    // The argument must be positive, as the builtin is undefined for 0. Both 8 and 15 give 3.
    return 63 - __builtin_clzll((unsigned long long)c);
}

// Alternates between the queue and the buckets until both are quiet. Emptying the queue can raise
// the lower bound, and a bucket pass can queue variables again, so neither alone is a fixpoint.
bool WCSP::tryPropagateNC()
{
    for (;;) {
        if (Corvane::verbose >= 2)
            cout << "NCQueue size: " << ncQueue.getSize() << endl;
        while (!ncQueue.empty()) {
            Variable* x = ncQueue.pop();
            if (x->unassigned() && !x->tryPropagateNC())
                return false;
        }
        if (Corvane::verbose >= 3)
            for (Variable* x : variables)
                cout << *x << endl;
        if (Corvane::verbose >= 2)
            printNCBuckets();
        if (boundChanged) {
            // Cleared before the pass, so that a bound raised during it is noticed afterwards and
            // starts another round.
            boundChanged = false;
#ifdef CORVANE_CHECK
            checker->bucketPassStarted();
#endif
            Cost gap = getUb() - getLb();
            // Only variables whose largest unary cost fills the gap can lose a value. With bounds
            // 10 and 20 the gap is 10, so the walk starts at bucket 3, for costs 8 to 15; lower
            // buckets hold costs below 8. A gap of 0 or less starts at bucket 0.
            for (int k = (gap > 0) ? floorLog2(gap) : 0; k < ncBucketCount; k++) {
                for (BTList<Variable*>::iterator it = ncBuckets[k].begin(); it != ncBuckets[k].end();) {
                    Variable* x = *it;
                    // The iterator moves on before the variable is propagated, because propagation
                    // can change its largest cost and so move it to another bucket.
                    ++it;
                    // Reads the bounds afresh for each variable, as the propagation of an earlier
                    // one may have raised the lower bound. The test is also needed because the
                    // first bucket still holds costs below the gap.
                    if (x->unassigned() && x->getMaxCost() + getLb() >= getUb()
                        && (!treeDecomposition || treeDecomposition->isActiveAndInCurrentClusterSubTree(x->getCluster()))
                        && !x->tryPropagateNC())
                        return false;
                }
            }
            if (boundChanged)
                continue;
        }
        if (ncQueue.empty())
            return true;
    }
}

void WCSP::drainIncDec()
{
    while (!incDecQueue.empty()) {
        int incdec;
        // The pop also delivers the flags saying which bounds moved. Variables assigned since they
        // were queued are dropped.
        Variable* x = incDecQueue.pop(&incdec);
        if (x->unassigned())
            x->propagateIncDec(incdec);
    }
}

void WCSP::propagateIncDec()
{
    if (Corvane::verbose >= 2)
        cout << "IncDecQueue size: " << incDecQueue.getSize() << endl;
    drainIncDec();
}

// With QueueComplexity the least entry is taken first, while tryPropagateDAC takes the greatest.
// Bound changes are passed on after each variable, so the next one is not handled with such events
// still waiting. The cast requires that only enumerated variables enter this queue.
bool WCSP::tryPropagateAC()
{
    if (Corvane::verbose >= 2)
        cout << "ACQueue size: " << acQueue.getSize() << endl;
    while (!acQueue.empty()) {
        checkTimeOut();
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(Corvane::QueueComplexity ? acQueue.pop_min() : acQueue.pop());
        if (x->unassigned() && !x->tryPropagateAC())
            return false;
        if (Corvane::verbose >= 2)
            cout << "IncDecQueue size: " << incDecQueue.getSize() << endl;
        drainIncDec();
    }
    return true;
}

bool WCSP::tryPropagateDAC()
{
    if (Corvane::verbose >= 2)
        cout << "DACQueue size: " << dacQueue.getSize() << endl;
    while (!dacQueue.empty()) {
        checkInterrupted();
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(Corvane::QueueComplexity ? dacQueue.pop_max() : dacQueue.pop());
        if (x->unassigned() && !x->tryPropagateDAC())
            return false;
        if (Corvane::verbose >= 2)
            cout << "IncDecQueue size: " << incDecQueue.getSize() << endl;
        drainIncDec();
    }
    return true;
}

// Runs in two stages: the first queue is emptied into the second through fillEAC2, then the second
// is worked off. Variables put on the first queue during the second stage wait for the next call,
// which nodeConsistencyWork asks for.
bool WCSP::tryPropagateEAC()
{
    if (Corvane::verbose >= 2)
        cout << "EAC1Queue size: " << eac1Queue.getSize() << endl;
    while (!eac1Queue.empty()) {
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(Corvane::QueueComplexity ? eac1Queue.pop_min() : eac1Queue.pop());
        if (x->unassigned())
            x->fillEAC2(true);
    }
    if (Corvane::verbose >= 2)
        cout << "EAC2Queue size: " << eac2Queue.getSize() << endl;
    while (!eac2Queue.empty()) {
        checkInterrupted();
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(Corvane::QueueComplexity ? eac2Queue.pop_min() : eac2Queue.pop());
        if (x->unassigned() && !x->tryPropagateEAC())
            return false;
        if (Corvane::verbose >= 2)
            cout << "IncDecQueue size: " << incDecQueue.getSize() << endl;
        drainIncDec();
    }
    return true;
}

void WCSP::propagateDEE()
{
    if (Corvane::verbose >= 2)
        cout << "DEEQueue size: " << deeQueue.getSize() << endl;
    while (!deeQueue.empty()) {
        checkInterrupted();
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(deeQueue.pop());
        if (x->assigned())
            continue;
        // Compares every pair of values at settings above 2, or at setting 2 only at depth 0 of
        // the store, where the quadratic work is paid once. Otherwise a single pair is tried per
        // variable.
        if (Corvane::DEE_ > 2 || (Corvane::DEE_ == 2 && store->getDepth() == 0)) {
            for (EnumeratedVariable::iterator a = x->begin(); a != x->end(); ++a) {
                checkTimeOut();
                EnumeratedVariable::iterator b = a;
                // The test on *a ends the inner loop once a itself has been removed, as a removed
                // value must not be compared further.
                for (++b; b != x->end() && x->canbe(*a); ++b)
                    x->propagateDEE(*a, *b, false);
            }
        } else {
            Value a = x->getSupport();
            Value b = x->getMaxCostValue();
            // The pair needs two different values. If support and costliest value are both 7 in a
            // domain 1..7, the upper end is 7 as well, so b becomes 1. As the variable is
            // unassigned, its two ends differ and one of them always serves.
            if (b == a) {
                b = x->getSup();
                if (b == a)
                    b = x->getInf();
            }
            x->propagateDEE(a, b, true);
        }
        // Brings the variables back to node consistency before the next one is taken, so that its
        // comparison sees up-to-date costs.
        propagateNC();
    }
}

void WCSP::propagateSeparator()
{
    if (Corvane::verbose >= 2)
        cout << "PendingSeparator size: " << pendingSeparators.getSize() << endl;
    for (BTList<Separator*>::iterator it = pendingSeparators.begin(); it != pendingSeparators.end(); ++it)
        static_cast<Constraint*>(*it)->propagate();
}

void WCSP::eliminate()
{
    while (!eliminateQueue.empty()) {
        checkInterrupted();
        Variable* x = eliminateQueue.pop();
        // A variable outside the current cluster subtree has already been popped and is not put
        // back, so it is not eliminated until something queues it again.
        if (x->unassigned() && (!treeDecomposition || treeDecomposition->isInCurrentClusterSubTree(x->getCluster())))
            x->eliminate();
    }
}

void WCSP::printNCBuckets()
{
    // Stays -1 when all buckets are empty, and then nothing is printed. Empty buckets below the
    // last used one are still shown.
    int lastBucket = -1;
    for (int k = 0; k < ncBucketCount; k++)
        if (!ncBuckets[k].empty())
            lastBucket = k;
    for (int k = 0; k <= lastBucket; k++) {
        cout << "NC " << k << ":";
        for (BTList<Variable*>::iterator it = ncBuckets[k].begin(); it != ncBuckets[k].end(); ++it)
            cout << " " << (*it)->getName() << "," << (*it)->getMaxCostValue() << "," << (*it)->getMaxCost();
        cout << endl;
    }
}

// Node consistency announces its removals on the arc-consistency queue
// only, which level 2 does not serve: without this a global cost function
// would keep supports through removed values. Whether one was told.
bool WCSP::announceRemovalsToGlobals()
{
    bool told = false;
    // Empties the queue completely, even for variables without a global cost function, since level
    // 2 has no other use for its entries.
    while (!acQueue.empty()) {
        Variable* x = acQueue.pop();
        for (BTList<ConstraintLink>::iterator it = x->beginConstr(); it != x->endConstr(); ++it)
            if ((*it).constr->isGlobal()) {
                (*it).constr->remove((*it).scopeIndex);
                told = true;
            }
    }
    return told;
}

// The level conditions must match those in tryPropagate. If a queue counted here that the current
// level does not serve, it would never empty and the loop would not end.
bool WCSP::nodeConsistencyWork() const
{
    int lc = Corvane::LcLevel;
    return boundChanged || !ncQueue.empty() || !incDecQueue.empty()
        || ((lc == 1 || lc >= 3) && !acQueue.empty())
        || (lc >= 2 && !dacQueue.empty())
        || (lc == 4 && getUb() - getLb() > 1 && !eac1Queue.empty());
}

// Order within a round: elimination, bound events, existential, directional and full arc
// consistency, then global cost functions and node consistency. Dead-end elimination, virtual arc
// consistency and separators run only when these have no work left, and any new work they make
// restarts the round. On false the queues may still hold entries, which whenContradiction clears.
bool WCSP::tryPropagate()
{
    checkInterrupted();
    lastConflictCostFunction = nullptr;
    if (!propagationStarted) {
        // After a return to the state before the first propagation, the queues no longer hold
        // their initial contents, so every variable is queued again. On the very first call they
        // still do, and nothing needs adding.
        if (queuesServed) {
            queueEveryVariable();
            for (Variable* x : variables)
                if (x->unassigned())
                    x->queueNC();
        }
        queuesTaken();
    }
    if (Corvane::vac && vacExtension)
        vacExtension->iniThreshold();
    for (GlobalConstraint* gc : globalCostFunctions)
        gc->init();
    if (isGlobal() && Corvane::LcLevel > 3)
        for (Variable* x : variables)
            if (x->unassigned() && x->enumerated())
                static_cast<EnumeratedVariable*>(x)->setCostProvidingPartition();

    for (;;) {
        // VAC and the global cost functions can send the loop round many
        // times without a queue that polls the time limit.
        checkTimeOut();
        // Every propagation runs the global cost functions at least once,
        // even when no queue holds work for them.
        bool globalsPending = !globalCostFunctions.empty();
        do {
            eliminate();
            while (globalsPending || nodeConsistencyWork()) {
                globalsPending = false;
                int lc = Corvane::LcLevel;
                propagateIncDec();
                // The gap is read again on each pass. With a gap of 1 or less the level 4 step is
                // skipped, just as nodeConsistencyWork leaves its queue out.
                if (lc == 4 && getUb() - getLb() > 1 && !tryPropagateEAC())
                    return false;
                if (lc > 1 && !tryPropagateDAC())
                    return false;
                if ((lc == 1 || lc >= 3) && !tryPropagateAC())
                    return false;
                bool again;
                do {
                    // Level 0 has no arc consistency to react to changes, so the global cost
                    // functions themselves are repeated while the bound rises, values disappear or
                    // bounds move. At higher levels changed stays false and this loop runs once,
                    // the outer one providing the repeats.
                    Cost lb0 = getLb();
                    bool changed = false;
                    for (GlobalConstraint* gc : globalCostFunctions) {
                        checkInterrupted();
                        static_cast<Constraint*>(gc)->propagate();
                        if (lc == 0 && !incDecQueue.empty())
                            changed = true;
                        propagateIncDec();
                    }
                    if (lc == 0 && (!ncQueue.empty() || boundChanged))
                        changed = true;
                    if (!tryPropagateNC())
                        return false;
                    if (lc == 0 && (getLb() != lb0 || !acQueue.empty())) {
                        // At this level the queue serves only as a sign that values were removed,
                        // and must be emptied before the next round so that it shows new removals
                        // only.
                        acQueue.clear();
                        again = true;
                    } else
                        again = changed;
                } while (again);
                if (!tryPropagateNC())
                    return false;
                if (lc == 2 && !globalCostFunctions.empty())
                    globalsPending = announceRemovalsToGlobals();
            }
        } while (!eliminateQueue.empty());
        if (Corvane::DEE_)
            propagateDEE();
        // When existential consistency is off or the gap is too small, leftover entries are
        // dropped instead of waiting for a later propagation.
        if (!(Corvane::LcLevel > 3 && getUb() - getLb() > 1))
            eac1Queue.clear();
        if (Corvane::vac && vacExtension) {
            // The extension is set up only once its first use is reached, after the weaker
            // consistencies have done their part and raised the lower bound printed here.
            if (vacExtension->getNbIterations() == 0) {
                vacExtension->init();
                cout << "Lb before VAC: " << getLb() << endl;
            }
            vacExtension->propagate();
            // Costs may have moved without reaching a fixpoint, so the round starts again even if
            // no queue holds work.
            if (!vacExtension->isVAC())
                continue;
        }
        // Separators are propagated only when everything else is quiet. If they raise the bound,
        // the cluster costs have changed and the whole round is repeated.
        if (nodeConsistencyWork() || !eliminateQueue.empty())
            continue;
        if (treeDecomposition) {
            propagateSeparator();
            if (boundChanged)
                continue;
        }
        break;
    }

    // Propagation ended without a contradiction, so a later call to conflict must not charge a
    // cost function that was merely active here.
    lastConflictCostFunction = nullptr;
    for (GlobalConstraint* gc : globalCostFunctions)
        gc->end();
    // Drops entries of the queues that this level does not serve; otherwise they would pile up and
    // be taken for work if the level changed.
    if (Corvane::LcLevel == 0 || Corvane::LcLevel == 2)
        acQueue.clear();
    if (Corvane::LcLevel == 0 || Corvane::LcLevel == 1)
        dacQueue.clear();
    timeStamp++;
    deeQueue.clear();
#ifdef CORVANE_CHECK
    checker->afterPropagate();
#endif
    return true;
}

// Virtual arc consistency forwards: without the extension they do nothing.

void WCSP::histogram()
{
    if (vacExtension)
        vacExtension->histogram();
}

void WCSP::histogram(Cost c)
{
    if (vacExtension)
        vacExtension->histogram(c);
}

void WCSP::iniSingleton()
{
    if (vacExtension)
        vacExtension->iniSingleton();
}

void WCSP::updateSingleton()
{
    if (vacExtension)
        vacExtension->updateSingleton();
}

void WCSP::removeSingleton()
{
    if (vacExtension)
        vacExtension->removeSingleton();
}

// Without the extension the answer is -1, so callers must test for it before using the result as
// an index.
int WCSP::getVACHeuristic()
{
    if (vacExtension)
        return vacExtension->getHeuristic();
    return -1;
}

void WCSP::printVACStat()
{
    if (vacExtension)
        vacExtension->printStat(false);
}

// The scope's variables must already exist, as they are looked up by index here. Once added to
// globalCostFunctions, the new function is initialised, run and ended by every completed
// propagation.
GlobalConstraint* WCSP::postGlobalCostFunction(int* scopeIndex, int arity, const string& gcname, int*)
{
    if (Corvane::verbose >= 2)
        cout << "Number of global constraints = " << globalCostFunctions.size() << endl;
    const GlobalKeyword* row = findGlobalKeyword(gcname);
    // A keyword that is known but has no propagated maker is refused like an unknown one. The code
    // after this relies on readerError not returning, since row may be null.
    if (!row || !row->propagated)
        readerError(gcname + " undefined", cout);
    // Moved costs are kept per value, indexed by the value itself.
    vector<EnumeratedVariable*> scopeVars(arity);
    for (int i = 0; i < arity; i++) {
        Variable* x = variables[scopeIndex[i]];
        if (!x->enumerated() || static_cast<EnumeratedVariable*>(x)->getDomainList().getFirstValue() != 0)
            readerError("Error: global cost function " + gcname + " on variable " + x->getName()
                + " whose values are not 0 .. d-1");
        scopeVars[i] = static_cast<EnumeratedVariable*>(x);
    }
    GlobalConstraint* gc = row->propagated(this, scopeVars.data(), arity);
    globalCostFunctions.push_back(gc);
    return gc;
}

// The function is created and registered first and then reads its own parameters from the stream.
// A stream already in a failed state is not read, which leaves the function as its maker built it.
int WCSP::postGlobalConstraint(int* scopeIndex, int arity, string& gcname, istream& file, int* constrcounter)
{
    GlobalConstraint* gc = postGlobalCostFunction(scopeIndex, arity, gcname, constrcounter);
    if (!file.fail())
        gc->read(file);
    return gc->wcspIndex;
}
