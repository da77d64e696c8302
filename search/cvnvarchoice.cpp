/*
 * Keeps the tree in flat arrays: node i has children 2i and 2i+1, the root is node 1, and the leaf
 * of DAC position p is leaves + p. Change reports and store level events only mark variables as
 * dirty; refresh then re-keys those leaves and pulls the results up to the root. The queries read
 * the root or walk down from it, so refresh must come before them, and all but empty() need at
 * least one listed variable because they index by the root's winner.
 */
#include "search/cvnvarchoice.h"

#include <algorithm>
#include <limits>

// Infinity loses every minimum, so with a single distinct score the root's second score stays
// infinite.
static const double noScore = std::numeric_limits<double>::infinity();

VariableChoiceTree::VariableChoiceTree(WeightedCSP* problem, Store* s, const DLink<Value>* links, int nbVariables, bool weightedDegree)
    : wcsp(problem)
    , store(s)
    , varLinks(links)
    , n(nbVariables)
    , leaves(1)
    , weighted(weightedDegree)
    , rekeyAll(true)
    , lastStamp(0)
{
    // With n = 5 this gives 8 leaves, and positions 5 to 7 keep winner -1.
    while (leaves < n)
        leaves *= 2;
    score.assign(leaves, noScore);
    maxCost.assign(leaves, MIN_COST);
    winner.assign(2 * leaves, -1);
    secondScore.assign(2 * leaves, noScore);
    tiedCount.assign(2 * leaves, 0);
    isDirty.assign(n, 0);
    loggedAt.assign(n, 0);
    wcsp->setVariableWatch(this);
    store->levelListener = this;
}

VariableChoiceTree::~VariableChoiceTree()
{
    wcsp->setVariableWatch(nullptr);
    if (store->levelListener == this)
        store->levelListener = nullptr;
}

void VariableChoiceTree::changed(int var)
{
    // Variables made after the tree are listed from the next search on.
    if (var >= n)
        return;
    if (!isDirty[var]) {
        isDirty[var] = 1;
        dirty.push_back(var);
    }
    // Stamps are never reused, so a variable logged under a level since restored is logged again
    // under a new one. Returning to an outer level can log it there twice, which the dirty flag
    // makes harmless.
    if (!levelStamps.empty() && loggedAt[var] != levelStamps.back()) {
        loggedAt[var] = levelStamps.back();
        changeLog.push_back(var);
    }
}

void VariableChoiceTree::levelOpened()
{
    levelStarts.push_back(changeLog.size());
    levelStamps.push_back(++lastStamp);
}

// Restoring gives back to every variable changed under the level the state
// it had when the level was opened; a level opened before the tree listened
// may have changed any of them.
void VariableChoiceTree::levelRestored()
{
    if (levelStarts.empty()) {
        rekeyAll = true;
        return;
    }
    size_t start = levelStarts.back();
    levelStarts.pop_back();
    levelStamps.pop_back();
    // These keys may have been refreshed under the level and now describe undone state. Outer
    // levels need no copy of the entries, since their own changes lie before start.
    for (size_t i = start; i < changeLog.size(); i++) {
        int var = changeLog[i];
        if (!isDirty[var]) {
            isDirty[var] = 1;
            dirty.push_back(var);
        }
    }
    changeLog.resize(start);
}

void VariableChoiceTree::pull(int node)
{
    int left = 2 * node, right = 2 * node + 1;
    int l = winner[left], r = winner[right];
    if (l < 0 || r < 0) {
        int from = (l < 0) ? right : left;
        winner[node] = winner[from];
        secondScore[node] = secondScore[from];
        tiedCount[node] = tiedCount[from];
        return;
    }
    if (score[l] < score[r]) {
        winner[node] = l;
        // The losing side's best score also competes for second place: with 2 and 5 on the left
        // and 3 and 4 on the right, the result is min(5, 3) = 3.
        secondScore[node] = std::min(secondScore[left], score[r]);
        tiedCount[node] = tiedCount[left];
    } else if (score[r] < score[l]) {
        winner[node] = r;
        secondScore[node] = std::min(secondScore[right], score[l]);
        tiedCount[node] = tiedCount[right];
    } else {
        secondScore[node] = std::min(secondScore[left], secondScore[right]);
        // Equality favours the left child, which holds the earlier DAC positions.
        if (maxCost[l] >= maxCost[r]) {
            winner[node] = l;
            tiedCount[node] = tiedCount[left] + (maxCost[l] == maxCost[r] ? tiedCount[right] : 0);
        } else {
            winner[node] = r;
            tiedCount[node] = tiedCount[right];
        }
    }
}

void VariableChoiceTree::keyLeaf(int position)
{
    const DLink<Value>& link = varLinks[position];
    int var = link.content;
    int leaf = leaves + position;
    if (link.removed) {
        score[position] = noScore;
        maxCost[position] = MIN_COST;
        winner[leaf] = -1;
        tiedCount[leaf] = 0;
        return;
    }
    int64_t degree = weighted ? wcsp->getWeightedDegree(var) : wcsp->getDegree(var);
    score[position] = minDomainDivMaxDegreeScore(wcsp->getDomainSize(var), degree);
    maxCost[position] = wcsp->getMaxUnaryCost(var);
    winner[leaf] = position;
    tiedCount[leaf] = 1;
}

void VariableChoiceTree::rekey()
{
    if (rekeyAll) {
        for (int p = 0; p < n; p++)
            keyLeaf(p);
        // Descending order pulls children before their parents.
        for (int node = leaves - 1; node >= 1; node--)
            pull(node);
        for (int var : dirty)
            isDirty[var] = 0;
        dirty.clear();
        rekeyAll = false;
        return;
    }
    for (int var : dirty) {
        isDirty[var] = 0;
        int p = wcsp->getDACOrder(var);
        int leaf = leaves + p;
        double oldScore = score[p];
        Cost oldMaxCost = maxCost[p];
        int oldWinner = winner[leaf];
        keyLeaf(p);
        // An unchanged key cannot alter any ancestor, so the climb is skipped.
        if (winner[leaf] == oldWinner && score[p] == oldScore && maxCost[p] == oldMaxCost)
            continue;
        for (int node = leaf / 2; node >= 1; node /= 2)
            pull(node);
    }
    dirty.clear();
}

void VariableChoiceTree::refresh(bool weightedDegree)
{
    if (weightedDegree != weighted) {
        weighted = weightedDegree;
        // Switching the degree kind can change every score without any variable being reported.
        rekeyAll = true;
    }
    rekey();
}

bool VariableChoiceTree::bandIsOneScore() const
{
    return secondScore[1] > score[winner[1]] * (1 + choiceScoreGap);
}

int VariableChoiceTree::best() const { return varLinks[winner[1]].content; }

bool VariableChoiceTree::sameKey(int node, double s, Cost m) const
{
    int w = winner[node];
    return w >= 0 && score[w] == s && maxCost[w] == m;
}

int VariableChoiceTree::bestNumber(int k) const
{
    double s = score[winner[1]];
    Cost m = maxCost[winner[1]];
    int node = 1;
    while (node < leaves) {
        int left = 2 * node;
        // A subtree's tied count refers to its own winner, so it counts here only if that winner
        // matches the root's key.
        int onLeft = sameKey(left, s, m) ? tiedCount[left] : 0;
        if (k < onLeft) {
            node = left;
        } else {
            // With 2 ties on the left, k = 2 becomes k = 0 on the right. k must be below
            // bestCount().
            k -= onLeft;
            node = left + 1;
        }
    }
    return varLinks[node - leaves].content;
}

void VariableChoiceTree::collectUpTo(int node, double limit, std::vector<int>& out) const
{
    int w = winner[node];
    // The winner has the smallest score below this node, so the whole subtree can be skipped.
    if (w < 0 || score[w] > limit)
        return;
    if (node >= leaves) {
        out.push_back(w);
        return;
    }
    collectUpTo(2 * node, limit, out);
    collectUpTo(2 * node + 1, limit, out);
}

// Grows the band from the smallest score until the next score lies beyond
// the gap: no score outside can then replace or tie with one inside it, and
// the first inside always replaces one outside.
void VariableChoiceTree::lowestBand(std::vector<int>& out) const
{
    double top = score[winner[1]];
    while (true) {
        out.clear();
        collectUpTo(1, top * (1 + choiceScoreGap), out);
        double largest = top;
        for (int p : out)
            largest = std::max(largest, score[p]);
        if (largest <= top)
            break;
        // Scores 1, 1.000002, 1.000004 and 1.1 give two members at first, then three, and then no
        // growth, which ends the loop.
        top = largest;
    }
    // Converted last, because score is indexed by position.
    for (int& p : out)
        p = varLinks[p].content;
}
