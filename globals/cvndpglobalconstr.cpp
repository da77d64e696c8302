/*
 * Propagates cost functions over many variables whose least cost can be computed without listing
 * tuples. The base class asks a subclass for the least cost of a (position, value) pair and turns
 * the answer into a projection, an extension or a removal; the subclasses answer for an automaton,
 * a count, a largest weight, a grammar and a spanning tree. Their tables are kept between queries
 * and rebuilt when the caller passes changed as true, so the flag has to follow the moves and
 * removals an answer depends on. initStructure() must run before the first minCost().
 */
#include "globals/cvndpglobalconstr.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <sstream>

#include "core/cvnenumvar.h"
#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"

using namespace std;

namespace {

// The values of a position's current domain, taken before any removal.
vector<Value> currentValues(EnumeratedVariable* x)
{
    vector<Value> values;
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
        values.push_back(*it);
    return values;
}

} // namespace

// ---------------------------------------------------------------------------
// Propagation from the three answers of a family

int64_t DPGlobalConstraint::rebuilds = 0;

DPGlobalConstraint::DPGlobalConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : GlobalConstraint(w, scope_in, arity_in)
    , memoizationReady(false)
    , top(MAX_COST)
{
    // The rows are indexed by the value itself, so a value must lie below the initial domain size.
    for (int i = 0; i < arity_in; i++) {
        knownSupport.emplace_back(scope[i]->getDomainInitSize(), false);
        unaryCopy.emplace_back(scope[i]->getDomainInitSize(), MIN_COST);
        lent.emplace_back(scope[i]->getDomainInitSize(), MIN_COST);
    }
}

// The flag keeps initMemoization() to one run. evalOriginal() of the automaton and of the grammar
// tests the same flag, since a tuple may be evaluated before this call.
void DPGlobalConstraint::initStructure()
{
    if (!memoizationReady) {
        initMemoization();
        memoizationReady = true;
    }
}

// Supports and copied unary costs hold for one propagation pass: costs moved since then can leave
// a recorded tuple above zero. The AC, DAC and EAC passes therefore start here.
void DPGlobalConstraint::clear()
{
    for (vector<bool>& known : knownSupport)
        fill(known.begin(), known.end(), false);
    for (vector<Cost>& copy : unaryCopy)
        fill(copy.begin(), copy.end(), MIN_COST);
}

// Takes ownership of the tuple, one value per position, and frees it. A tuple reaching the least
// cost of its pair costs zero once that cost is projected, so it supports every pair it contains.
// A null tuple, which the subclasses below return, marks nothing.
void DPGlobalConstraint::record(Value* tuple)
{
    if (!tuple)
        return;
    for (int i = 0; i < arity_; i++)
        knownSupport[i][tuple[i]] = true;
    if (Corvane::verbose >= 3) {
        cout << "tuple(";
        for (int i = 0; i < arity_; i++)
            cout << tuple[i] << ",";
        cout << ")" << endl;
    }
    delete[] tuple;
}

void DPGlobalConstraint::propagateAC()
{
    clear();
    const Cost ub = wcsp->getUb();
    // stale means that the subclass tables no longer match the moved costs and domains. A rebuild
    // is requested only at the first query of a position, because the answer for (i, v) leaves out
    // the terms of i's other values: moves on those do not disturb it, but they do disturb the
    // other positions.
    bool stale = true;
    // An assigned position's unary cost is already counted in the lower
    // bound: nothing may be moved onto it.
    for (int i = 0; i < arity_; i++) {
        EnumeratedVariable* x = scope[i];
        if (!x->unassigned())
            continue;
        bool first = true;
        for (Value v : currentValues(x)) {
            if (knownSupport[i][v] || !x->canbe(v))
                continue;
            bool ask = stale && first;
            first = false;
            rebuilds += ask;
            Minimum m = minCost(i, v, ask);
            if (ask)
                stale = false;
            Cost c = m.first;
            // The value goes when its least cost, its unary cost and the lower bound together
            // reach the upper bound: with c = 3, unary cost 2 and lower bound 5, it is removed for
            // ub = 10 and kept for ub = 11.
            if (c >= ub || sum(sum(c, wcsp->getLb()), x->getCost(v)) >= ub) {
                delete[] m.second;
                x->remove(v);
                stale = true;
                continue;
            }
            if (c >= 1) {
                project(i, v, c, false);
                stale = true;
            } else if (c < MIN_COST) {
                cout << "Warning: AC propagation get negative cost" << endl;
                extend(i, v, -c);
                stale = true;
            }
            // The projection may have raised the unary cost enough to remove the value, and a
            // tuple holding a removed value supports nothing.
            if (x->canbe(v))
                record(m.second);
            else
                delete[] m.second;
        }
        x->findSupport();
    }
}

// Expects the position's unary costs u to be copied in unaryCopy and already counted inside the
// function through deltaCost. That count is undone here and only the net difference moves: u = 2
// with a least cost of 5 projects 3, u = 4 with a least cost of 1 extends 3, so the unary cost
// ends at the least cost either way.
void DPGlobalConstraint::findSupport(int position, bool& changed)
{
    EnumeratedVariable* x = scope[position];
    bool first = true;
    for (Value v : currentValues(x)) {
        // A known support is a tuple of cost zero, so the least cost is MIN_COST without a query
        // and the whole copied unary cost is extended.
        Minimum m(MIN_COST, nullptr);
        bool known = knownSupport[position][v];
        if (!known) {
            bool ask = changed && first;
            rebuilds += ask;
            m = minCost(position, v, ask);
            if (ask)
                changed = false;
        }
        first = false;
        // deltaCost is restored first, so that project() and extend() work from the real moved
        // costs.
        deltaCost[position][v] += unaryCopy[position][v];
        Cost d = m.first - unaryCopy[position][v];
        if (d > MIN_COST)
            project(position, v, d, true);
        else if (d < MIN_COST)
            extend(position, v, -d);
        if (!known && sum(x->getCost(v), wcsp->getLb()) < wcsp->getUb())
            record(m.second);
        else
            delete[] m.second;
    }
    x->findSupport();
    changed = true;
}

// Counts the unary costs of the unassigned positions inside the function, then visits the
// positions in directional order, so that one visited early can gather costs that came from those
// after it.
void DPGlobalConstraint::propagateDAC()
{
    clear();
    for (int i = 0; i < arity_; i++)
        if (scope[i]->unassigned())
            for (Value v : currentValues(scope[i])) {
                Cost u = scope[i]->getCost(v);
                deltaCost[i][v] -= u;
                unaryCopy[i][v] = u;
            }
    bool changed = true;
    for (int i : directionalOrder())
        if (scope[i]->unassigned())
            findSupport(i, changed);
}

// Same scheme as propagateDAC(), limited to the positions that provide costs to this one. The
// target is served first so that it can draw on the whole partition; the others then recover what
// is left.
void DPGlobalConstraint::findFullSupportEAC(int position)
{
    clear();
    vector<int> partition = unassignedPositions(costProvidingPartition[position], position);
    partition.push_back(position);
    for (int j : partition)
        for (Value w : currentValues(scope[j])) {
            Cost u = scope[j]->getCost(w);
            unaryCopy[j][w] = u;
            deltaCost[j][w] -= u;
        }
    partition.pop_back();
    bool changed = true;
    findSupport(position, changed);
    for (int j : partition)
        findSupport(j, changed);
}

// The partition's unary costs counted inside the cost function for one
// query, without touching the trailed moved costs.
void DPGlobalConstraint::lendPartition(int position, bool lend)
{
    for (int j : unassignedPositions(costProvidingPartition[position], position))
        for (EnumeratedVariable::iterator it = scope[j]->begin(); it != scope[j]->end(); ++it)
            lent[j][*it] = lend ? scope[j]->getCost(*it) : MIN_COST;
}

// Tests whether the pair's least cost is still zero with the partition's unary costs counted in,
// without moving anything. The tables still contain the lent costs on return, so the next
// minCost() must ask for a rebuild.
bool DPGlobalConstraint::isEAC(int position, Value value)
{
    lendPartition(position, true);
    Minimum m = minCost(position, value, true);
    lendPartition(position, false);
    delete[] m.second;
    return m.first == MIN_COST;
}

Cost DPGlobalConstraint::supportCost(wstring& tuple)
{
    Cost c = evalOriginal(tuple);
    // A cost at top is returned untouched, since taking moved costs off a forbidden tuple could
    // make it look allowed.
    return (c >= top) ? c : withoutMoved(tuple, c);
}

void DPGlobalConstraint::propagateNIC()
{
    // projectedCost is what this function has already put into the lower bound, so only the
    // increase is added: with 3 projected and a new minimum of 5, the bound rises by 2.
    Cost m = minCostOriginal();
    if (m > projectedCost) {
        wcsp->increaseLb(m - projectedCost);
        projectedCost = m;
    }
}

void DPGlobalConstraint::propagateStrongNIC()
{
    propagateNIC();
    const Cost ub = wcsp->getUb();
    const Cost lb = wcsp->getLb();
    bool changed = true;
    for (int i = 0; i < arity_; i++) {
        EnumeratedVariable* x = scope[i];
        if (!x->unassigned())
            continue;
        bool first = true;
        for (Value v : currentValues(x)) {
            Minimum m = minCostOriginal(i, v, changed && first);
            first = false;
            delete[] m.second;
            // projectedCost is taken off because lb already contains it. With lb = 4,
            // projectedCost = 3, m.first = 5 and a unary cost of 1, the sum is 1 + 2 + 4 = 7, so
            // the value goes when ub is 7 or less.
            bool doomed = sum(sum(x->getCost(v), m.first - projectedCost), lb) >= ub;
            if (doomed)
                x->remove(v);
            changed = doomed;
        }
        x->findSupport();
    }
}

// ---------------------------------------------------------------------------
// Soft regular: fewest changed positions to an accepted word

void RegularDPConstraint::DFA::setNumStates(int n)
{
    nstates = n;
    transition.assign(n, {});
    invTransition.assign(n, {});
}

// Stored by start state for the backward pass and by end state for the forward pass. given keeps
// the reading order for dumpRecord(), and symbols may hold duplicates until initMemoization()
// removes them.
void RegularDPConstraint::DFA::addTransition(int start, int symbol, int end, int)
{
    transition[start].push_back({ symbol, end });
    invTransition[end].push_back({ symbol, start });
    symbols.push_back(symbol);
    given.push_back({ start, symbol, end });
}

RegularDPConstraint::RegularDPConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : DPGlobalConstraint(w, scope_in, arity_in)
{
}

void RegularDPConstraint::read(istream& file)
{
    GlobalRecordReader in(file);
    in.word("semantics");
    defcost = in.cost("base cost");
    int states = in.count("number of states");
    GlobalRecordReader::requireWithinBudget(static_cast<long double>(states) * (arity_ + 1), "automaton");
    dfa.setNumStates(states);
    auto state = [&in, states](const char* what) {
        int q = in.intValue(what);
        if (q < 0 || q >= states)
            GlobalRecordReader::fail(string(what) + " " + to_string(q) + " outside 0.." + to_string(states - 1));
        return q;
    };
    for (int k = in.count("number of initial states"); k > 0; k--)
        dfa.addInitialState(state("initial state"));
    for (int k = in.count("number of accepting states"); k > 0; k--)
        dfa.addFinalState(state("accepting state"));
    for (int k = in.count("number of transitions"); k > 0; k--) {
        int from = state("state");
        int symbol = in.intValue("symbol");
        int to = state("state");
        dfa.addTransition(from, symbol, to);
    }
}

// Symbols get dense column numbers in sorted order: 7, 3, 7 become 3 and 7 with columns 0 and 1.
// Row k of a state table stands for the first k positions, so row k of unaryTable describes
// position k - 1.
void RegularDPConstraint::initMemoization()
{
    vector<int> sorted = dfa.symbols;
    sort(sorted.begin(), sorted.end());
    sorted.erase(unique(sorted.begin(), sorted.end()), sorted.end());
    dfa.symbols = sorted;
    dfa.symbolIndex.clear();
    for (size_t s = 0; s < sorted.size(); s++)
        dfa.symbolIndex[sorted[s]] = static_cast<int>(s);
    forward.assign(arity_ + 1, vector<Cost>(dfa.nstates, top));
    backward = forward;
    evalTable = forward;
    unaryTable.assign(arity_ + 1, vector<Cost>(sorted.size(), top));
}

// Reading a symbol costs nothing where the position holds it and defcost where it must be changed.
// With moved costs taken off, the result can be negative.
Cost RegularDPConstraint::unary(int symbol, int position, Value value, bool withMoved) const
{
    Cost c = (value == symbol) ? MIN_COST : defcost;
    return withMoved ? c - moved(position, value) : c;
}

// Keeps the cheapest way to read each symbol from a position's current domain. With domain {1, 2},
// defcost 3 and nothing moved, symbol 1 costs 0 and symbol 5 costs 3.
void RegularDPConstraint::fillUnary(bool withMoved)
{
    for (int k = 1; k <= arity_; k++)
        for (size_t s = 0; s < dfa.symbols.size(); s++) {
            Cost best = top;
            for (EnumeratedVariable::iterator it = scope[k - 1]->begin(); it != scope[k - 1]->end(); ++it)
                best = min(best, unary(dfa.symbols[s], k - 1, *it, withMoved));
            unaryTable[k][s] = best;
        }
}

// f[k][q] is the least cost of reaching state q after the first k positions, and top when no path
// does. unaryTable must have been filled for the same question beforehand.
void RegularDPConstraint::recomputeForward(vector<vector<Cost>>& f)
{
    fill(f[0].begin(), f[0].end(), top);
    for (int q : dfa.initialStates)
        f[0][q] = MIN_COST;
    for (int k = 1; k <= arity_; k++)
        for (int q = 0; q < dfa.nstates; q++) {
            Cost best = top;
            for (const pair<int, int>& t : dfa.invTransition[q])
                best = min(best, sum(f[k - 1][t.second], unaryTable[k][dfa.symbolIndex[t.first]]));
            f[k][q] = best;
        }
}

// backward[k][q] is the least cost of going from q through positions k onward into an accepting
// state, hence the rows are filled from last to first.
void RegularDPConstraint::recomputeBackward()
{
    fill(backward[arity_].begin(), backward[arity_].end(), top);
    for (int q : dfa.acceptingStates)
        backward[arity_][q] = MIN_COST;
    for (int k = arity_ - 1; k >= 0; k--)
        for (int q = 0; q < dfa.nstates; q++) {
            Cost best = top;
            for (const pair<int, int>& t : dfa.transition[q])
                best = min(best, sum(backward[k + 1][t.second], unaryTable[k + 1][dfa.symbolIndex[t.first]]));
            backward[k][q] = best;
        }
}

// Joins a path up to the position, one transition there and a path from the next state to
// acceptance. The two tables leave the position itself out, so its own term is added with the
// current moved cost. The result is at most the upper bound.
DPGlobalConstraint::Minimum RegularDPConstraint::minCost(int position, Value value, bool changed)
{
    if (changed) {
        fillUnary(true);
        recomputeForward(forward);
        recomputeBackward();
    }
    Cost best = wcsp->getUb();
    for (int q = 0; q < dfa.nstates; q++) {
        if (forward[position][q] >= top)
            continue;
        for (const pair<int, int>& t : dfa.transition[q])
            best = min(best, sum(sum(forward[position][q], backward[position + 1][t.second]), unary(t.first, position, value, true)));
    }
    return Minimum(best, nullptr);
}

Cost RegularDPConstraint::minCostOriginal()
{
    fillUnary(true);
    recomputeForward(evalTable);
    Cost best = top;
    for (int q : dfa.acceptingStates)
        best = min(best, evalTable[arity_][q]);
    return best;
}

// Runs the forward pass with the tuple's value as the only choice at each position; characters are
// values shifted by CHAR_FIRST. If only the word 1 1 is accepted and defcost is 2, the tuple 1 3
// costs 2. Writing to evalTable leaves forward and backward intact for minCost().
Cost RegularDPConstraint::evalOriginal(const wstring& tuple)
{
    if (!memoizationReady) {
        initMemoization();
        memoizationReady = true;
    }
    for (int k = 1; k <= arity_; k++)
        for (size_t s = 0; s < dfa.symbols.size(); s++)
            unaryTable[k][s] = unary(dfa.symbols[s], k - 1, tuple[k - 1] - CHAR_FIRST, false);
    recomputeForward(evalTable);
    Cost best = top;
    for (int q : dfa.acceptingStates)
        best = min(best, evalTable[arity_][q]);
    return best;
}

bool RegularDPConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    os << "sregulardp var " << defcost << " " << dfa.nstates << " " << dfa.initialStates.size();
    for (int q : dfa.initialStates)
        os << " " << q;
    os << " " << dfa.acceptingStates.size();
    for (int q : dfa.acceptingStates)
        os << " " << q;
    os << " " << dfa.given.size();
    for (const array<int, 3>& t : dfa.given)
        os << " " << t[0] << " " << t[1] << " " << t[2];
    return true;
}

// ---------------------------------------------------------------------------
// Soft among: distance of the count of counted values from [lb, ub]

AmongConstraint::AmongConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : DPGlobalConstraint(w, scope_in, arity_in)
{
}

string AmongConstraint::getName()
{
    string name = "samong_" + to_string(lb) + "_" + to_string(ub) + "_" + to_string(values.size());
    for (int v : values)
        name += "_" + to_string(v);
    return name;
}

// Counts above max(lb, arity) need no column: with arity 4, lb 1 and ub 100 there are 5 columns
// and 5 rows, 25 cells. long long lets ub = INT_MAX take the + 1 without overflow.
bool AmongConstraint::withinBudget(int arity, long long lb, long long ub)
{
    long long columns = min(ub, max(lb, static_cast<long long>(arity))) + 1;
    return static_cast<long double>(columns) * (arity + 1) <= static_cast<long double>(MAX_TABLE_SIZE);
}

void AmongConstraint::read(istream& file)
{
    GlobalRecordReader in(file);
    string semantics = in.word("semantics");
    defcost = in.cost("base cost");
    if (semantics != "var")
        readerError("Error in reading samong()", cout);
    lb = static_cast<int>(in.integer("lower bound", 0, INT_MAX));
    ub = static_cast<int>(in.integer("upper bound", 0, INT_MAX));
    if (!withinBudget(arity_, lb, ub))
        GlobalRecordReader::fail("soft among tables too large");
    for (int k = in.count("number of values"); k > 0; k--)
        values.insert(in.intValue("value"));
}

void AmongConstraint::initMemoization()
{
    if (lb > ub)
        readerError("Error in samong()", cout);
    if (!withinBudget(arity_, lb, ub))
        readerError("Error: soft among tables too large");
    readLb = lb;
    readUb = ub;
    // ubEff is the last count that gets a column. It follows lb above the arity, so that a column
    // for lb exists: arity 3, lb 5 and ub 9 give 5.
    ubEff = static_cast<int>(min<long long>(ub, max(lb, arity_)));
    f.assign(arity_ + 1, vector<Cost>(ubEff + 1, top));
    invf = f;
    fOriginal = f;
    uBar.assign(arity_ + 1, -1);
    u.assign(arity_ + 1, -1);
}

Cost AmongConstraint::evalOriginal(const wstring& tuple)
{
    long long c = 0;
    for (int i = 0; i < arity_; i++)
        c += counted(tuple[i] - CHAR_FIRST);
    long long distance = max({ static_cast<long long>(lb) - c, c - ub, 0LL });
    // The division tests the product before it is formed, and a product of MAX_COST or more
    // becomes MAX_COST. With lb 2, ub 3, defcost 10 and 5 counted values, the distance is 2 and
    // the cost 20.
    return (distance > 0 && defcost > (MAX_COST - 1) / distance) ? MAX_COST : defcost * distance;
}

// u[k] is the least cost of making position k - 1 count, uBar[k] of making it not count. With
// nothing moved, a domain without counted values gives u[k] = defcost and uBar[k] = 0, and a
// domain with both kinds gives 0 for both.
void AmongConstraint::fillUnary(bool withMoved)
{
    for (int k = 1; k <= arity_; k++) {
        Cost in = top, out = top;
        for (EnumeratedVariable::iterator it = scope[k - 1]->begin(); it != scope[k - 1]->end(); ++it) {
            Cost m = withMoved ? moved(k - 1, *it) : MIN_COST;
            in = min(in, (counted(*it) ? MIN_COST : defcost) - m);
            out = min(out, (counted(*it) ? defcost : MIN_COST) - m);
        }
        u[k] = in;
        uBar[k] = out;
    }
}

void AmongConstraint::recomputeForward(vector<vector<Cost>>& table)
{
    // Starting the count at j stands for j values that no position can
    // give (a lower bound above the arity), at defcost each.
    Cost start = MIN_COST;
    for (int j = 0; j <= ubEff; j++) {
        table[0][j] = start;
        start = sum(start, defcost);
    }
    // table[k][j] is the least cost of bringing the count to j with the first k positions: the
    // last of them either does not count, from j, or counts, from j - 1. Column 0 has only the
    // first way.
    for (int k = 1; k <= arity_; k++) {
        table[k][0] = sum(table[k - 1][0], uBar[k]);
        for (int j = 1; j <= ubEff; j++)
            table[k][j] = min(sum(table[k - 1][j], uBar[k]), sum(table[k - 1][j - 1], u[k]));
    }
}

void AmongConstraint::recompute()
{
    fillUnary(true);
    recomputeForward(f);
    // invf[k][j] is the least cost of finishing from count j with positions k onward. A final
    // count below lb is forbidden. A count above ubEff has no column, so the last column has only
    // the not-counted step.
    for (int j = 0; j <= ubEff; j++)
        invf[arity_][j] = (j < lb) ? top : MIN_COST;
    for (int k = arity_ - 1; k >= 0; k--) {
        for (int j = 0; j < ubEff; j++)
            invf[k][j] = min(sum(invf[k + 1][j], uBar[k + 1]), sum(invf[k + 1][j + 1], u[k + 1]));
        invf[k][ubEff] = sum(invf[k + 1][ubEff], uBar[k + 1]);
    }
}

// Pairs each count before the position with the one after it: j to j + 1 when the value counts, j
// to j when it does not. best starts with the not-counted step at 0 because the loop covers that
// step from 1 on.
DPGlobalConstraint::Minimum AmongConstraint::minCost(int position, Value value, bool changed)
{
    if (changed)
        recompute();
    Cost m = moved(position, value);
    Cost in = (counted(value) ? MIN_COST : defcost) - m;
    Cost out = (counted(value) ? defcost : MIN_COST) - m;
    const vector<Cost>& before = f[position];
    const vector<Cost>& after = invf[position + 1];
    Cost best = sum(sum(before[0], after[0]), out);
    for (int j = 0; j < ubEff; j++) {
        best = min(best, sum(sum(before[j], after[j + 1]), in));
        best = min(best, sum(sum(before[j + 1], after[j + 1]), out));
    }
    return Minimum(best, nullptr);
}

// Overwrites u and uBar but writes its table to fOriginal, so f and invf stay usable by minCost();
// recompute() refills the two vectors before it reads them.
Cost AmongConstraint::minCostOriginal()
{
    fillUnary(false);
    recomputeForward(fOriginal);
    Cost best = top;
    for (int j = lb; j <= ubEff; j++)
        best = min(best, fOriginal[arity_][j]);
    return best;
}

bool AmongConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    os << "samong var " << defcost << " " << lb << " " << ub << " " << values.size();
    for (int v : values)
        os << " " << v;
    return true;
}

// ---------------------------------------------------------------------------
// Weighted maximum: the largest weight of a tuple's (position, value) pairs

MaxConstraint::MaxConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : DPGlobalConstraint(w, scope_in, arity_in)
    , minCostTable(arity_in)
    , weights(arity_in)
{
}

bool MaxConstraint::setWeight(int varIndex, Value value, Cost w)
{
    for (int i = 0; i < arity_; i++)
        if (scope[i]->wcspIndex == varIndex) {
            weights[i][value] = w;
            return true;
        }
    return false;
}

void MaxConstraint::read(istream& file)
{
    GlobalRecordReader in(file);
    defcost = in.cost("base cost");
    for (int k = in.count("number of weights"); k > 0; k--) {
        int var = in.intValue("variable index");
        Value value = static_cast<Value>(in.integer("value", 0, INT_MAX));
        Cost w = in.cost("weight");
        if (!setWeight(var, value, w))
            readerError("Error in reading max", cout);
    }
}

// An unlisted pair weighs the base cost.
Cost MaxConstraint::weight(int position, Value value) const
{
    auto found = weights[position].find(value);
    return (found == weights[position].end()) ? defcost : found->second;
}

void MaxConstraint::initMemoization()
{
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            if (!weights[i].count(*it))
                weights[i][*it] = defcost;
}

Cost MaxConstraint::evalOriginal(const wstring& tuple)
{
    Cost largestWeight = MIN_COST;
    for (int i = 0; i < arity_; i++)
        largestWeight = max(largestWeight, weight(i, tuple[i] - CHAR_FIRST));
    return largestWeight;
}

// Each position must take at least its lightest value, so the least possible maximum is the
// largest of these minima: weights {2, 7} and {4, 5} give max(2, 4) = 4.
void MaxConstraint::findLargest()
{
    largest = MIN_COST;
    for (int i = 0; i < arity_; i++) {
        Cost smallest = top;
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            smallest = min(smallest, weight(i, *it));
        largest = max(largest, smallest);
    }
}

Cost MaxConstraint::minCostOriginal()
{
    findLargest();
    return largest;
}

DPGlobalConstraint::Minimum MaxConstraint::minCostOriginal(int position, Value value, bool changed)
{
    if (changed)
        findLargest();
    // largest also contains this position's own minimum, but for a value of the domain that is at
    // most its weight, so the maximum is still exact.
    return Minimum(max(weight(position, value), largest), nullptr);
}

// With the pairs in increasing weight, H[k] is the cheapest tuple whose
// largest weight is at most entry k's: that weight plus, per position, its
// least (minus moved) cost among the pairs up to k. A pair (i, v) at index e
// then costs its own term plus the least, over k >= e, of H[k] without
// position i's term, which is constant between two improvements of i.
void MaxConstraint::recompute()
{
    struct Entry {
        Cost weight;
        int position;
        Value value;
    };
    vector<Entry> entries;
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            entries.push_back({ weight(i, *it), i, *it });
    stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.weight < b.weight; });
    const int m = static_cast<int>(entries.size());
    // Sums are exact here: moved costs may be large with opposite signs
    // and only the final answers stop at top.
    vector<Cost> best(arity_, top);
    vector<Cost> h(m, top);
    int covered = 0;
    Cost total = MIN_COST; // sum of the best terms of the covered positions
    for (int k = 0; k < m; k++) {
        const Entry& e = entries[k];
        Cost c = -moved(e.position, e.value);
        if (best[e.position] >= top) {
            covered++;
            best[e.position] = c;
            total += c;
        } else if (c < best[e.position]) {
            total += c - best[e.position];
            best[e.position] = c;
        }
        // Until each position has a pair, no whole tuple fits under this weight and h[k] stays at
        // top. With nothing moved, weights a = 2 and b = 7 at position 0 and c = 4 at position 1
        // sort as a, c, b and give h = top, 4, 7.
        if (covered == arity_)
            h[k] = e.weight + total;
    }
    // Sparse table of range minima over h.
    vector<vector<Cost>> range(1, h);
    for (int len = 1; 2 * len <= m; len *= 2) {
        const vector<Cost>& prev = range.back();
        vector<Cost> next(m - 2 * len + 1);
        for (int k = 0; k + 2 * len <= m; k++)
            next[k] = min(prev[k], prev[k + len]);
        range.push_back(next);
    }
    // Two blocks of the largest fitting power of two cover the interval, and their overlap does
    // not matter to a minimum: for 3 to 7 the level is 2 and the blocks start at 3 and 4.
    auto rangeMin = [&range](int from, int to) {
        int level = 0;
        while ((2 << level) <= to - from + 1)
            level++;
        return min(range[level][from], range[level][to - (1 << level) + 1]);
    };
    vector<vector<int>> at(arity_);
    for (int k = 0; k < m; k++)
        at[entries[k].position].push_back(k);
    for (int i = 0; i < arity_; i++) {
        minCostTable[i].clear();
        const vector<int>& own = at[i];
        // Prefix minima of position i's term along its own entries.
        vector<Cost> prefix(own.size());
        for (size_t p = 0; p < own.size(); p++) {
            const Entry& e = entries[own[p]];
            Cost c = -moved(i, e.value);
            prefix[p] = (p == 0) ? c : min(prefix[p - 1], c);
        }
        // Walks position i's entries from heaviest to lightest. From own[p] to just before own[p +
        // 1], the total holds prefix[p] for position i, so subtracting it leaves the weight and
        // the other positions' terms. With h = top, 4, 7 as above, b sees only 7 and costs 7,
        // while a also sees top, 4 and costs 4.
        Cost suffix = top;
        for (size_t p = own.size(); p-- > 0;) {
            int last = (p + 1 < own.size()) ? own[p + 1] - 1 : m - 1;
            Cost piece = rangeMin(own[p], last);
            if (piece < top)
                suffix = min(suffix, piece - prefix[p]);
            const Entry& e = entries[own[p]];
            minCostTable[i][e.value] = (suffix >= top) ? top : min(top, suffix - moved(i, e.value));
        }
    }
}

// The pair's moved cost was taken off when the table was built, so the answer is as old as the
// last recompute(). A value that was outside the domain then has no entry and gives top.
DPGlobalConstraint::Minimum MaxConstraint::minCost(int position, Value value, bool changed)
{
    if (changed)
        recompute();
    auto found = minCostTable[position].find(value);
    return Minimum((found == minCostTable[position].end()) ? top : found->second, nullptr);
}

bool MaxConstraint::dumpRecord(ostream& os, const vector<int>& index)
{
    size_t n = 0;
    for (const map<int, Cost>& w : weights)
        n += w.size();
    os << "max " << defcost << " " << n;
    for (int i = 0; i < arity_; i++)
        for (const pair<const int, Cost>& w : weights[i])
            os << " " << index[i] << " " << w.first << " " << w.second;
    return true;
}

// ---------------------------------------------------------------------------
// Weighted grammar: least derivation weight of the scope's word

void WCNFCFG::addProduction(int A, int v, Cost weight)
{
    // A value derived by two non-terminals gets two columns, and terminalIndex keeps the later
    // one. fillUnary() works from the value behind a column, so both hold the same cost.
    terminalRules.push_back({ A, weight, v, -1 });
    terminalIndex[v] = terminalCount;
    terminalValue[terminalCount] = v;
    terminalCount++;
}

// Lets a pre-terminal child of a binary rule be replaced by another pre-terminal for w. The right
// side is handled after the left and sees its copies: with pre-terminals B and C and w = 3, A -> B
// C at 0 yields A -> C C at 3, A -> B B at 3 and A -> C B at 6.
void WCNFCFG::addVariableMeasure(Cost w)
{
    set<int> preTerminals;
    for (const Rule& r : terminalRules)
        preTerminals.insert(r.from);
    for (int side = 0; side < 2; side++) {
        // The size is taken before the loop so that copies made for this side are not copied again
        // for the same side.
        size_t present = binaryRules.size();
        for (size_t k = 0; k < present; k++) {
            Rule r = binaryRules[k];
            int child = side == 0 ? r.left : r.right;
            if (!preTerminals.count(child))
                continue;
            for (int y : preTerminals)
                if (y != child) {
                    Rule copy = r;
                    (side == 0 ? copy.left : copy.right) = y;
                    copy.weight = (r.weight >= MAX_COST - w) ? MAX_COST : r.weight + w;
                    binaryRules.push_back(copy);
                }
        }
    }
    sort(binaryRules.begin(), binaryRules.end(), [](const Rule& a, const Rule& b) {
        if (a.from != b.from)
            return a.from < b.from;
        if (a.left != b.left)
            return a.left < b.left;
        if (a.right != b.right)
            return a.right < b.right;
        return a.weight < b.weight;
    });
    // The sort puts the cheapest of several rules with the same symbols first, and unique() keeps
    // the first.
    binaryRules.erase(unique(binaryRules.begin(), binaryRules.end(),
                          [](const Rule& a, const Rule& b) { return a.from == b.from && a.left == b.left && a.right == b.right; }),
        binaryRules.end());
}

void WCNFCFG::print(ostream& os) const
{
    for (const Rule& r : binaryRules)
        os << r.from << "->" << r.left << " " << r.right << ": " << r.weight << "\n";
    for (const Rule& r : terminalRules)
        os << r.from << "->" << r.left << ": " << r.weight << "\n";
}

GrammarConstraint::GrammarConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : DPGlobalConstraint(w, scope_in, arity_in)
{
    semanticsTable["var"] = 0;
    semanticsTable["weight"] = 1;
}

void GrammarConstraint::read(istream& file)
{
    GlobalRecordReader in(file);
    readSemantics = in.word("semantics");
    setSemantics(readSemantics);
    defcost = in.cost("base cost");
    int symbols = in.count("number of non-terminals");
    GlobalRecordReader::requireWithinBudget(static_cast<long double>(symbols) * arity_ * arity_, "grammar");
    grammar.setNumNonTerminals(symbols);
    // Kept apart from grammar.nonTerminals, which initMemoization() may increase, so that
    // dumpRecord() writes the number that was read.
    readNonTerminals = symbols;
    readUnused = in.intValue("number of terminals");
    auto symbol = [&in, symbols](const char* what) {
        int s = in.intValue(what);
        if (s < 0 || s >= symbols)
            GlobalRecordReader::fail(string(what) + " " + to_string(s) + " outside 0.." + to_string(symbols - 1));
        return s;
    };
    grammar.setStartSymbol(symbol("start symbol"));
    for (int k = in.count("number of rules"); k > 0; k--) {
        // Types 1 and 3 have two child symbols, 0 and 2 derive a terminal; 2 and 3 carry a weight
        // in the input, the others get MIN_COST. The weight is the last element of the stored
        // rule.
        int type = in.intValue("rule type");
        if (type < 0 || type > 3)
            readerError("Error occur in reading grammar()");
        vector<long long> rule = { type, symbol("symbol") };
        if (type == 1 || type == 3) {
            rule.push_back(symbol("symbol"));
            rule.push_back(symbol("symbol"));
        } else
            rule.push_back(in.intValue("terminal value"));
        rule.push_back((type >= 2) ? in.cost("rule weight") : MIN_COST);
        if (type == 1 || type == 3)
            grammar.addProduction(rule[1], rule[2], rule[3], rule[4]);
        else
            grammar.addProduction(rule[1], rule[2], rule[3]);
        readRules.push_back(rule);
    }
}

void GrammarConstraint::initMemoization()
{
    if (mode == 0) {
        set<Value> values;
        for (int i = 0; i < arity_; i++)
            for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
                values.insert(*it);
        // A domain value without a terminal rule gets a fresh non-terminal. None of the rules read
        // refers to it, but addVariableMeasure() lets it replace other pre-terminals at defcost,
        // so the value can still take part in a derivation.
        for (Value v : values)
            if (!grammar.terminalIndex.count(v))
                grammar.addProduction(grammar.nonTerminals++, v, MIN_COST);
        set<int> preTerminals;
        for (const WCNFCFG::Rule& r : grammar.terminalRules)
            preTerminals.insert(r.from);
        long double copies = static_cast<long double>(grammar.binaryRules.size()) * (preTerminals.size() + 1) * (preTerminals.size() + 1);
        if (copies > static_cast<long double>(MAX_TABLE_SIZE)
            || static_cast<long double>(grammar.nonTerminals) * arity_ * arity_ > static_cast<long double>(MAX_TABLE_SIZE))
            readerError("Error: grammar tables too large");
        grammar.addVariableMeasure(defcost);
    }
    size_t cells = static_cast<size_t>(arity_) * arity_ * grammar.nonTerminals;
    inside.assign(cells, top);
    outside.assign(cells, top);
    insideOriginal.assign(cells, top);
    unaryTable.assign(arity_, vector<Cost>(grammar.terminalCount, top));
}

// Cell (i, t): minus the moved cost of (i, value of t), or top when that
// value cannot stand at i (not in the domain, or not the tuple's).
void GrammarConstraint::fillUnary(const wstring* tuple, bool withMoved)
{
    for (int i = 0; i < arity_; i++)
        for (int t = 0; t < grammar.terminalCount; t++) {
            Value v = grammar.terminalValue[t];
            bool possible = tuple ? (Value)((*tuple)[i] - CHAR_FIRST) == v : scope[i]->canbe(v);
            unaryTable[i][t] = possible ? (withMoved ? -moved(i, v) : MIN_COST) : top;
        }
}

// f[cell(i, j, A)] is the least weight with which A derives positions i to j. Single positions
// come from the terminal rules, and a longer span tries each binary rule at each split k. Lengths
// increase so that both parts are ready when they are read.
void GrammarConstraint::recomputeInside(vector<Cost>& f)
{
    const int N = grammar.nonTerminals;
    for (int i = 0; i < arity_; i++) {
        for (int A = 0; A < N; A++)
            f[cell(i, i, A)] = top;
        for (const WCNFCFG::Rule& r : grammar.terminalRules) {
            Cost c = sum(r.weight, unaryTable[i][grammar.terminalIndex[r.left]]);
            f[cell(i, i, r.from)] = min(f[cell(i, i, r.from)], c);
        }
    }
    for (int length = 2; length <= arity_; length++)
        for (int i = 0; i + length <= arity_; i++) {
            int j = i + length - 1;
            for (int A = 0; A < N; A++)
                f[cell(i, j, A)] = top;
            for (const WCNFCFG::Rule& r : grammar.binaryRules)
                for (int k = i; k < j; k++) {
                    Cost c = sum(sum(r.weight, f[cell(i, k, r.left)]), f[cell(k + 1, j, r.right)]);
                    f[cell(i, j, r.from)] = min(f[cell(i, j, r.from)], c);
                }
        }
}

// outside(i, j, X): the least cost of everything around the span i .. j in a
// derivation of the whole word where X derives the span.
void GrammarConstraint::recomputeOutside()
{
    // Needs inside to be current. The whole word under the start symbol has nothing around it and
    // costs MIN_COST. Lengths then decrease, so a cell is final before it is passed on to its
    // parts.
    fill(outside.begin(), outside.end(), top);
    outside[cell(0, arity_ - 1, grammar.startSymbol)] = MIN_COST;
    for (int length = arity_; length >= 2; length--)
        for (int i = 0; i + length <= arity_; i++) {
            int j = i + length - 1;
            for (const WCNFCFG::Rule& r : grammar.binaryRules) {
                Cost around = outside[cell(i, j, r.from)];
                if (around >= top)
                    continue;
                for (int k = i; k < j; k++) {
                    Cost& left = outside[cell(i, k, r.left)];
                    left = min(left, sum(sum(around, r.weight), inside[cell(k + 1, j, r.right)]));
                    Cost& right = outside[cell(k + 1, j, r.right)];
                    right = min(right, sum(sum(around, r.weight), inside[cell(i, k, r.left)]));
                }
            }
        }
}

// Adds the weight of a terminal rule for the value, the cost around the single position and the
// pair's own moved cost, which outside does not contain. A value without a terminal rule gives the
// upper bound.
DPGlobalConstraint::Minimum GrammarConstraint::minCost(int position, Value value, bool changed)
{
    if (changed) {
        fillUnary(nullptr, true);
        recomputeInside(inside);
        recomputeOutside();
    }
    Cost best = wcsp->getUb();
    for (const WCNFCFG::Rule& r : grammar.terminalRules)
        if (r.left == value)
            best = min(best, sum(sum(r.weight, outside[cell(position, position, r.from)]), -moved(position, value)));
    return Minimum(best, nullptr);
}

Cost GrammarConstraint::minCostOriginal()
{
    fillUnary(nullptr, true);
    recomputeInside(insideOriginal);
    return insideOriginal[cell(0, arity_ - 1, grammar.startSymbol)];
}

Cost GrammarConstraint::evalOriginal(const wstring& tuple)
{
    if (!memoizationReady) {
        initMemoization();
        memoizationReady = true;
    }
    fillUnary(&tuple, false);
    recomputeInside(insideOriginal);
    return insideOriginal[cell(0, arity_ - 1, grammar.startSymbol)];
}

bool GrammarConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    // The grammar as read: the extension for "var" is made again on reading.
    if (readNonTerminals < 0)
        return false;
    os << "sgrammar " << readSemantics << " " << defcost << " " << readNonTerminals << " " << readUnused << " "
       << grammar.startSymbol << " " << readRules.size();
    // Each rule goes out in the form read() takes: {3, 0, 1, 2, 5} becomes 3 0 1 2 5, while a rule
    // of type 0 or 1 leaves its weight out.
    for (const vector<long long>& rule : readRules) {
        os << " " << rule[0] << " " << rule[1] << " " << rule[2];
        if (rule[0] == 1 || rule[0] == 3)
            os << " " << rule[3];
        if (rule[0] >= 2)
            os << " " << rule.back();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Spanning tree: each value names its position's parent, the root itself

TreeConstraint::TreeConstraint(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : DPGlobalConstraint(w, scope_in, arity_in)
{
}

// Values name scope positions: every current value must be one.
void TreeConstraint::initMemoization()
{
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            if (*it < 0 || *it >= arity_)
                readerError("Error invalid MST()");
    unionParent.assign(arity_, 0);
    nodes.reserve(2 * arity_);
}

// Zero for a tuple that forms one tree, the upper bound otherwise. With three positions, 0 0 1
// makes 0 the root, 1 its child and 2 the child of 1. In 0 2 1, positions 1 and 2 name each other,
// so the walk from root 0 counts one position instead of three.
Cost TreeConstraint::evalOriginal(const wstring& tuple)
{
    const Cost forbidden = wcsp->getUb();
    int root = -1;
    vector<vector<int>> children(arity_);
    for (int b = 0; b < arity_; b++) {
        int p = tuple[b] - CHAR_FIRST;
        if (p < 0 || p >= arity_)
            return forbidden;
        if (p == b) {
            if (root >= 0)
                return forbidden;
            root = b;
        } else
            children[p].push_back(b);
    }
    if (root < 0)
        return forbidden;
    vector<bool> visited(arity_, false);
    vector<int> stack(1, root);
    visited[root] = true;
    int count = 1;
    while (!stack.empty()) {
        int b = stack.back();
        stack.pop_back();
        for (int c : children[b]) {
            if (visited[c])
                return forbidden;
            visited[c] = true;
            count++;
            stack.push_back(c);
        }
    }
    return (count == arity_) ? MIN_COST : forbidden;
}

int TreeConstraint::findRoot(int x)
{
    while (unionParent[x] != x)
        x = unionParent[x] = unionParent[unionParent[x]];
    return x;
}

// Kruskal's algorithm over the edges (parent, child) weighted by the unary
// cost of the child choosing that parent; the upper bound when the current
// domains leave the positions unconnected.
Cost TreeConstraint::recomputeMST()
{
    struct Edge {
        int a, b;
        Cost weight;
    };
    vector<Edge> edges;
    for (int i = 0; i < arity_; i++)
        for (EnumeratedVariable::iterator it = scope[i]->begin(); it != scope[i]->end(); ++it)
            if (*it != i)
                edges.push_back({ *it, i, scope[i]->getCost(*it) });
    stable_sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.weight < y.weight; });
    const Cost ub = wcsp->getUb();
    minEdge = MAX_COST;
    maxEdge = MIN_COST;
    treeEdges.clear();
    nodes.assign(arity_, Node());
    // Per vertex set, the merge-tree node that holds it.
    vector<int> holder(arity_);
    for (int i = 0; i < arity_; i++) {
        unionParent[i] = i;
        holder[i] = i;
    }
    Cost total = MIN_COST;
    for (const Edge& e : edges) {
        int ra = findRoot(e.a), rb = findRoot(e.b);
        if (ra == rb)
            continue;
        unionParent[ra] = rb;
        total = sum(total, e.weight);
        minEdge = min(minEdge, e.weight);
        maxEdge = max(maxEdge, e.weight);
        treeEdges.insert({ e.a, e.b });
        // An accepted edge becomes an inner node above the two sets it joins; nodes 0 to arity_ -
        // 1 are the leaves. Edges arrive in increasing weight, so the lowest common ancestor of
        // two leaves carries the heaviest edge on the tree path between them, which minCost()
        // relies on.
        Node joined;
        joined.weight = e.weight;
        joined.left = holder[ra];
        joined.right = holder[rb];
        joined.height = 1 + max(nodes[joined.left].height, nodes[joined.right].height);
        int id = static_cast<int>(nodes.size());
        nodes[joined.left].parent = id;
        nodes[joined.right].parent = id;
        nodes.push_back(joined);
        holder[rb] = id;
    }
    // arity_ leaves and arity_ - 1 joins make 2 * arity_ - 1 nodes; fewer means that some
    // positions stay apart. This return and the next one leave the walk and the sparse table
    // unbuilt, so mstTotal must be tested against ub before an ancestor is looked up.
    if (static_cast<int>(nodes.size()) != 2 * arity_ - 1)
        return ub;
    if (ub <= total)
        return total;
    // In-order walk of the merge tree with an explicit stack.
    inorder.clear();
    inorderPosition.assign(nodes.size(), 0);
    // The merge tree can be nearly as deep as arity_, when each edge adds a single position. The
    // stack holds nodes whose left part is being walked, and a negative child index ends a
    // descent.
    vector<int> stack;
    int current = static_cast<int>(nodes.size()) - 1;
    while (current >= 0 || !stack.empty()) {
        while (current >= 0) {
            stack.push_back(current);
            current = nodes[current].left;
        }
        current = stack.back();
        stack.pop_back();
        inorderPosition[current] = static_cast<int>(inorder.size());
        inorder.push_back(current);
        current = nodes[current].right;
    }
    sparse.assign(1, inorder);
    const int size = static_cast<int>(inorder.size());
    for (int len = 1; 2 * len <= size; len *= 2) {
        const vector<int>& prev = sparse.back();
        vector<int> next(size - 2 * len + 1);
        for (int k = 0; k + 2 * len <= size; k++)
            next[k] = (nodes[prev[k + len]].height >= nodes[prev[k]].height) ? prev[k + len] : prev[k];
        sparse.push_back(next);
    }
    return total;
}

// Between two leaves in in-order, the highest node is their lowest common
// ancestor.
int TreeConstraint::lowestCommonAncestor(int a, int b) const
{
    int from = min(inorderPosition[a], inorderPosition[b]);
    int to = max(inorderPosition[a], inorderPosition[b]);
    int level = 0;
    while ((2 << level) <= to - from + 1)
        level++;
    int x = sparse[level][from], y = sparse[level][to - (1 << level) + 1];
    return (nodes[y].height >= nodes[x].height) ? y : x;
}

DPGlobalConstraint::Minimum TreeConstraint::minCost(int position, Value value, bool changed)
{
    const Cost ub = wcsp->getUb();
    if (changed)
        mstTotal = recomputeMST();
    if (mstTotal >= ub)
        return Minimum(ub, nullptr);
    int j = value;
    // Choosing itself makes the position a root and adds no edge. Tree edges are looked up in both
    // directions because treeEdges stores only the direction in which the edge was accepted.
    if (j == position || treeEdges.count({ position, j }) || treeEdges.count({ j, position }))
        return Minimum(MIN_COST, nullptr);
    // The best tree through the edge (j, position) drops the heaviest edge of
    // the tree path between them.
    Cost c = scope[position]->getCost(value);
    Cost without = nodes[lowestCommonAncestor(position, j)].weight;
    // With a tree of 10, a heaviest path edge of 4 and c = 9, the best tree through this edge
    // costs 9 + 10 - 4 = 15.
    Cost through = sum(c, mstTotal - without);
    return Minimum((through > ub) ? ub : MIN_COST, nullptr);
}

// The unary costs choose the tree but are not part of the function's own cost, so the answer only
// says whether a tree below the upper bound exists.
Cost TreeConstraint::minCostOriginal()
{
    mstTotal = recomputeMST();
    return (mstTotal < wcsp->getUb()) ? MIN_COST : wcsp->getUb();
}

// recomputeMST() reads the unary costs directly, so counting them through deltaCost as the base
// version does would not change the answers. minCost() gives zero or the upper bound, so
// propagateAC() removes values here and projects nothing.
void TreeConstraint::propagateDAC()
{
    if (Corvane::LcLevel == 2)
        propagateAC();
}

bool TreeConstraint::dumpRecord(ostream& os, const vector<int>&)
{
    os << "MST";
    return true;
}
