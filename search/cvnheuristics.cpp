// Variable ordering: the list of variables still to decide and the
// smallest-domain-over-largest-degree heuristics.
#include <cstdlib>
#include <iostream>

#include "core/cvnwcspinterface.h"
#include "readers/cvnbep.h"
#include "search/cvnclusters.h"
#include "search/cvnsolver.h"
#include "search/cvnvarchoice.h"

using std::cout;
using std::endl;

// Partitions array[left..right], both ends included, around a random pivot. On return at j, costs
// in left..j are at most the pivot and costs in j+1..right at least the pivot. With costs 5 2 9
// and pivot 5, the 9 is passed over, 5 and 2 are swapped and 0 is returned: {2} and {5, 9}.
int stochastic_partition(ValueCost* array, int left, int right)
{
    long r = lrand48();
    // The pivot must stand at the left end: it stops the first upward scan, and for left < right
    // it makes the returned index less than right, so both parts are non-empty and
    // stochastic_selection makes progress.
    std::swap(array[left], array[left + r % (right - left + 1)]);
    Cost pivot = array[left].cost;
    int i = left - 1;
    int j = right;
    while (true) {
        if (array[j].cost <= pivot) {
            do {
                i++;
            } while (array[i].cost < pivot);
            if (i >= j)
                return j;
            std::swap(array[i], array[j]);
        }
        j--;
    }
}

// Returns the entry of rank k by cost, counted from 0 within left..right, so k must lie in
// 0..right-left. Only the part holding that rank is partitioned again, and the array is reordered
// in place. For costs 5 2 9 and k = 1 the result is the entry of cost 5.
ValueCost stochastic_selection(ValueCost* array, int left, int right, int k)
{
    while (left != right) {
        int j = stochastic_partition(array, left, right);
        int n = j - left + 1;
        // The lower part holds n entries, of ranks 0 to n-1. A rank of n or more lies in the upper
        // part, where it counts n less.
        if (n <= k) {
            k -= n;
            left = j + 1;
        } else {
            right = j;
        }
    }
    return array[left];
}

// Rebuilds the list of variables to decide and its links from scratch. The heuristics return -1
// until the list exists.
void Solver::initVarHeuristic()
{
    // The tree is built on varLinks, so it is dropped before that array is freed;
    // selectFromChoiceTree builds a new one at its next use.
    choiceTree.reset();
    unsigned int n = wcsp->numberOfVariables();
    delete unassignedVars;
    delete[] varLinks;
    unassignedVars = new BTList<Value>(&store->domainTrail);
    varLinks = new DLink<Value>[n];
    nbVarLinks = (int)n;
    // Links are placed by DAC rank, not by variable index: if variable 4 has rank 0, varLinks[0]
    // holds 4 and comes first in the list. Walks over the list, and the ties they settle, follow
    // this order.
    for (unsigned int i = 0; i < n; i++)
        varLinks[wcsp->getDACOrder(i)].content = i;
    // Each variable gets its link in the list first, then the link is erased if the variable is
    // already assigned or lies beyond the decision variables. With nbDecisionVars at 10, variables
    // 10 and up are not branched on from this list; 0 sets no limit.
    for (unsigned int k = 0; k < n; k++) {
        DLink<Value>* link = &varLinks[k];
        unassignedVars->push_back(link, false);
        int var = link->content;
        if (wcsp->assigned(var) || (Corvane::nbDecisionVars > 0 && var >= Corvane::nbDecisionVars))
            unassignedVars->erase(link, false);
    }
    // Weighted degrees start afresh only for the variables left in the list. Walks must test
    // removed, since an erased link can still be met.
    for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next)
        if (!link->removed)
            wcsp->resetWeightedDegree(link->content);
    // The walk writes tied variables here without a bounds check, so there must be room for every
    // variable of the problem.
    candidates.assign(n + 1, -1);
    Corvane::setvalue = ::setvalue;
}

// Static order: the first variable in DAC order that is still to decide, or -1 when none is left.
int Solver::getNextUnassignedVar()
{
    if (!unassignedVars || unassignedVars->empty())
        return -1;
    for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next)
        if (!link->removed)
            return link->content;
    return -1;
}

// The upper median of the unary costs over the current domain, by selection rather than a sort.
// Four values costing 0, 3, 5 and 8 give rank 2, so 5. A domain of two or more values consumes
// random numbers through the pivots, which affects later draws. A variable without enumerated
// values counts as MIN_COST.
Cost Solver::medianUnaryCost(int var)
{
    if (!wcsp->enumerated(var))
        return MIN_COST;
    int size = (int)wcsp->getDomainSize(var);
    ValueCostArray values(valueCosts, size + 1);
    wcsp->getEnumDomainAndCost(var, values.get());
    return stochastic_selection(values.get(), 0, size - 1, size / 2).cost;
}

namespace {

// The variables a heuristic looks at: the list of variables still to
// decide, or the unassigned variables of one cluster.
struct ListCandidates {
    const BTList<Value>* list;
    static const bool tracesRandomDraw = true;
    // No membership test is needed for the whole list; the caller has already checked that the
    // variable is unassigned.
    bool holds(int) const { return true; }
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (DLink<Value>* link = list->getFirst(); link; link = link->next)
            if (!link->removed)
                visit(link->content);
    }
};

// Variables given in DAC order, as a band of the list.
struct BandCandidates {
    // A reference, so the band must outlive the walk and must not be refilled during it.
    const std::vector<int>& vars;
    static const bool tracesRandomDraw = true;
    bool holds(int) const { return true; }
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (int var : vars)
            visit(var);
    }
};

// Walks the cluster's set in increasing variable index, not in DAC order, so "the earlier
// variable" in a tie means the smaller index here. The set can hold assigned variables, hence the
// filter in forEach.
struct ClusterCandidates {
    const WeightedCSP* wcsp;
    const std::set<int>& vars;
    static const bool tracesRandomDraw = false;
    // Keeps the last conflict variable from being chosen when it belongs to another cluster.
    bool holds(int var) const { return vars.count(var) > 0; }
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (int var : vars)
            if (wcsp->unassigned(var))
                visit(var);
    }
};

// One of the count tied candidates drawn at random, the k-th given by nth.
template <bool lastConflictFirst, bool tracesRandomDraw, class Nth>
int drawTied(int best, int count, Nth nth)
{
    if (lastConflictFirst && tracesRandomDraw && Corvane::debug > 1)
        cout << "RAND VAR " << count << endl;
    // A single candidate takes no random number, so the generator's sequence advances only on real
    // ties.
    if (count > 1)
        return nth(lrand48() % count);
    // Also covers an empty pool, where best is still -1 and count is 0.
    return best;
}

} // namespace

// Scores within a relative tolerance of 0.000001 count as equal; a tie
// goes to the larger largest unary cost, then to the earlier variable, or,
// randomised, to one of the tied variables drawn at random.
template <bool weighted, bool lastConflictFirst, bool randomized, class Candidates>
int Solver::selectMinDomainDivMaxDegree(const Candidates& pool)
{
    if (!unassignedVars || unassignedVars->empty())
        return -1;
    // The variable of the last conflict goes before any scoring, as long as it is unassigned and
    // in the pool.
    if (lastConflictFirst && lastConflictVar != -1 && wcsp->unassigned(lastConflictVar) && pool.holds(lastConflictVar))
        return lastConflictVar;
    int best = -1;
    double bestScore = 2147483646.0;
    Cost bestMaxCost = MIN_COST;
    int nbCandidates = 0;
    pool.forEach([&](int var) {
        int64_t degree;
        if (weighted) {
            Cost median = Corvane::weightedTightness ? medianUnaryCost(var) : MIN_COST;
            // With weightedTightness the median unary cost is added to the degree, so a variable
            // whose values are costly competes as if it were more constrained.
            degree = wcsp->getWeightedDegree(var) + median;
        } else {
            degree = wcsp->getDegree(var);
        }
        double score = minDomainDivMaxDegreeScore(wcsp->getDomainSize(var), degree);
        // The tolerance follows the current best: at a best score of 2.0 it is 0.000002, so
        // 1.999999 is a tie settled by unary cost, while 1.99 replaces the best outright. Being
        // close is not transitive, so the result can depend on the order of the walk.
        double epsilon = 0.000001 * bestScore;
        bool replace = (best < 0) || score < bestScore - epsilon;
        bool tie = false;
        if (!replace && score >= bestScore - epsilon && score < bestScore + epsilon) {
            Cost maxCost = wcsp->getMaxUnaryCost(var);
            replace = maxCost > bestMaxCost;
            tie = maxCost == bestMaxCost;
        }
        if (replace) {
            best = var;
            bestScore = score;
            bestMaxCost = wcsp->getMaxUnaryCost(var);
            // A new best starts the set of ties again; those collected for the former best no
            // longer count.
            if (randomized) {
                candidates[0] = var;
                nbCandidates = 1;
            }
        } else if (randomized && tie) {
            candidates[nbCandidates++] = var;
        }
    });
    if (randomized)
        return drawTied<lastConflictFirst, Candidates::tracesRandomDraw>(best, nbCandidates, [&](int k) { return candidates[k]; });
    return best;
}

// The list form's choice from the tree: the same variable as the walk over
// the list, and with the same draw. Only when scores come close without
// being equal does the walk run, over the lowest band alone. The median
// unary cost draws random numbers per variable walked, so with it the list
// is walked whole.
template <bool weighted, bool lastConflictFirst, bool randomized>
int Solver::selectFromChoiceTree()
{
    // The walk must make the same draws as before, one median per variable, so the tree is
    // bypassed here.
    if (weighted && Corvane::weightedTightness)
        return selectMinDomainDivMaxDegree<weighted, lastConflictFirst, randomized>(ListCandidates { unassignedVars });
    if (!unassignedVars || unassignedVars->empty())
        return -1;
    // Same test as in the walk, made first so that the tree need not be built or refreshed for
    // this choice.
    if (lastConflictFirst && lastConflictVar != -1 && wcsp->unassigned(lastConflictVar))
        return lastConflictVar;
    if (!choiceTree)
        choiceTree.reset(new VariableChoiceTree(wcsp, store, varLinks, (int)wcsp->numberOfVariables(), weighted));
    // The tree must be brought up to date before any question is put to it, as domains and degrees
    // change between two choices.
    choiceTree->refresh(weighted);
    // Scores that are close but unequal need the walk's moving tolerance, which the band gives at
    // lower cost than the whole list.
    if (!choiceTree->bandIsOneScore()) {
        choiceTree->lowestBand(choiceBand);
        return selectMinDomainDivMaxDegree<weighted, lastConflictFirst, randomized>(BandCandidates { choiceBand });
    }
    int best = choiceTree->best();
    if (!randomized)
        return best;
    return drawTied<lastConflictFirst, true>(best, choiceTree->bestCount(), [&](int k) { return choiceTree->bestNumber(k); });
}

// Defines two overloads per name: without argument the choice goes through the tree, with a
// cluster it walks that cluster's variables. The flags are weighted degree, last conflict first
// and random ties, in that order.
#define CVN_VARIABLE_HEURISTIC(name, weighted, lastConflictFirst, randomized)                                         \
    int Solver::name()                                                                                                \
    {                                                                                                                 \
        return selectFromChoiceTree<weighted, lastConflictFirst, randomized>();                                       \
    }                                                                                                                 \
    int Solver::name(Cluster* cluster)                                                                                \
    {                                                                                                                 \
        return selectMinDomainDivMaxDegree<weighted, lastConflictFirst, randomized>(                                  \
            ClusterCandidates { wcsp, cluster->getVars() });                                                          \
    }

CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxDegree, false, false, false)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxDegreeRandomized, false, false, true)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxDegreeLastConflict, false, true, false)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxDegreeLastConflictRandomized, false, true, true)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxWeightedDegree, true, false, false)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxWeightedDegreeRandomized, true, false, true)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxWeightedDegreeLastConflict, true, true, false)
CVN_VARIABLE_HEURISTIC(getVarMinDomainDivMaxWeightedDegreeLastConflictRandomized, true, true, true)

int Solver::getNextUnassignedVar(Cluster* cluster)
{
    if (!unassignedVars || unassignedVars->empty())
        return -1;
    // Smallest index first, among the cluster's own variables.
    for (int var : cluster->getVars())
        if (wcsp->unassigned(var))
            return var;
    return -1;
}

// The pack is either empty or one cluster, so a single set of tests on the options serves both
// overloads of each heuristic.
template <class... InCluster>
int Solver::chooseVariableIn(InCluster... cluster)
{
    // Ties are drawn at random only when restarts are on, so that successive runs can take
    // different paths.
    const bool randomized = Corvane::restart > 0;
    if (Corvane::weightedDegree == 0) {
        if (Corvane::lastConflict)
            return randomized ? getVarMinDomainDivMaxDegreeLastConflictRandomized(cluster...) : getVarMinDomainDivMaxDegreeLastConflict(cluster...);
        return randomized ? getVarMinDomainDivMaxDegreeRandomized(cluster...) : getVarMinDomainDivMaxDegree(cluster...);
    }
    if (Corvane::lastConflict)
        return randomized ? getVarMinDomainDivMaxWeightedDegreeLastConflictRandomized(cluster...) : getVarMinDomainDivMaxWeightedDegreeLastConflict(cluster...);
    return randomized ? getVarMinDomainDivMaxWeightedDegreeRandomized(cluster...) : getVarMinDomainDivMaxWeightedDegree(cluster...);
}

int Solver::chooseVariable()
{
    // The static ordering option is read only in the cluster form below.
    return chooseVariableIn<>();
}

int Solver::chooseVariable(Cluster* cluster)
{
    if (Corvane::Static_variable_ordering)
        return getNextUnassignedVar(cluster);
    return chooseVariableIn(cluster);
}

// The variable with the smallest lower bound, so the task that can start first; a tie goes to the
// larger largest unary cost, then to the earlier in the list.
int Solver::getMostUrgent()
{
    if (!unassignedVars || unassignedVars->empty())
        return -1;
    int best = -1;
    for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next) {
        if (link->removed)
            continue;
        int var = link->content;
        if (best < 0 || wcsp->getInf(var) < wcsp->getInf(best)
            || (wcsp->getInf(var) == wcsp->getInf(best) && wcsp->getMaxUnaryCost(var) > wcsp->getMaxUnaryCost(best)))
            best = var;
    }
    return best;
}

// The earliest start worth trying for a task that does not start at its
// lower bound: right after another task still to schedule, or not taken.
Value Solver::postponeRule(int var)
{
    const BEP& bep = *Corvane::bep;
    const int n = bep.photoCount;
    // One past the latest start stands for "not taken" and caps the result. Sums are made in 64
    // bits so that they cannot overflow before the minimum is taken.
    int64_t postponed = (int64_t)bep.latest[var] + 1;
    for (DLink<Value>* link = unassignedVars->getFirst(); link; link = link->next) {
        int other = link->content;
        if (link->removed || other == var)
            continue;
        // The delay is read from row other, column var. If the other task can start at 10, lasts 5
        // and needs a delay of 2 before var, the candidate is 17.
        postponed = std::min(postponed,
            (int64_t)wcsp->getInf(other) + bep.duration[other] + bep.delay[(size_t)other * n + var]);
    }
    return (Value)postponed;
}

// Branches in two on one task: start at its lower bound, or at the postponed date or later. With a
// lower bound of 10 and a postponed date of 17, starts 11 to 16 are tried in neither branch, so
// completeness rests on postponeRule.
bool Solver::scheduleOrPostpone(int var)
{
    pollInterruption();
    Value inf = wcsp->getInf(var);
    // At least inf + 1, so the postponing branch removes the lower bound even if the rule gives an
    // earlier date; otherwise the same choice could come back unchanged.
    Value postponed = std::max(inf + 1, postponeRule(var));
    // Read once before branching, because both branches must agree on which decision came first. A
    // free start is tried first, a costly one last.
    Cost cost = wcsp->getUnaryCost(var, inf);
    tryBranch([&] {
        if (cost > MIN_COST)
            increase(var, postponed);
        else
            assign(var, inf);
        return recursiveSolve(MIN_COST);
    });
    // The second branch takes the opposite decision of the first; if it fails at once there is
    // nothing left to search here.
    if (!lastBranch([&] {
            closeChoicePoint();
            if (cost > MIN_COST)
                assign(var, inf);
            else
                increase(var, postponed);
        }))
        return false;
    return recursiveSolve(MIN_COST);
}
