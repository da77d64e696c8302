// The typed postings of global cost functions for host programs: each
// builds the propagated form named by its propagator word, or posts the
// decomposition as tables ("network").
#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>

#include "core/cvnwcsp.h"
#include "globals/cvndpglobalconstr.h"
#include "globals/cvnflowbasedconstr.h"
#include "globals/cvnglobaldecomposable.h"
#include "readers/cvnreader.h"

using namespace std;

// Decomposable global cost functions posted by a host program: bad
// parameters end the run with one line, as they do in a problem file.

template <typename Post>
static void guarded(Post post)
{
    // Only RecordParameterError is turned into an error line; another exception type passes
    // through to the host program.
    try {
        post();
    } catch (const RecordParameterError& e) {
        readerError(std::string("Error: ") + e.what());
    }
}

// Clamps before the cast, since a negative arity would wrap to a huge unsigned one: -1 becomes 0,
// which checkScope then rejects.
static unsigned int arityOf(int arity) { return static_cast<unsigned int>(std::max(0, arity)); }

static unsigned int nonNegative(int bound, const char* what)
{
    // Tested while still signed, because after the cast -1 would be a very large bound. The throw
    // relies on the caller running inside guarded.
    if (bound < 0)
        throw RecordParameterError(std::string("negative ") + what + " " + std::to_string(bound));
    return static_cast<unsigned int>(bound);
}

static void checkScope(WCSP* wcsp, const DecomposableGlobalCostFunction& rule)
{
    if (rule.arity < 1)
        throw RecordParameterError("decomposable global cost function without variables");
    // With no variables the loop below would reject the first index anyway; this test only gives
    // the clearer message.
    if (wcsp->numberOfVariables() == 0)
        throw RecordParameterError("decomposable global cost function in a problem without variables");
    for (unsigned int i = 0; i < rule.arity; i++) {
        int var = rule.scope[i];
        // The range tests come first so that enumerated() is not asked about an index outside the
        // problem.
        if (var < 0 || var >= static_cast<int>(wcsp->numberOfVariables()) || !wcsp->enumerated(var))
            throw RecordParameterError("scope variable " + std::to_string(var) + " is not an enumerated variable of the problem");
    }
}

// A rule with its semantics word and base cost; set fills its own fields.
template <typename Rule, typename Set>
static void decompose(WCSP* wcsp, int* scopeIndex, int arity, const string& semantics, Cost baseCost, Set set)
{
    // Everything runs inside guarded because the base cost test, the set callback, checkScope and
    // the decomposition can all throw. The rule is a local object that lives just long enough to
    // post its tables.
    guarded([&] {
        Rule rule(arityOf(arity), scopeIndex);
        if (baseCost < MIN_COST)
            throw RecordParameterError("negative base cost " + std::to_string(baseCost));
        rule.semantics = semantics;
        rule.baseCost = baseCost;
        set(rule);
        // The scope is checked after the fields are filled and before the first table is posted,
        // so a bad scope leaves the problem unchanged by this posting.
        checkScope(wcsp, rule);
        rule.addToCostFunctionNetwork(wcsp);
    });
}

// The propagated form of a typed posting, its semantics word and base cost set.
template <typename Form>
static Form* propagatedForm(WCSP* wcsp, int* scopeIndex, int arity, const char* keyword, const string& semantics, Cost baseCost)
{
    // This path is not run under guarded, so errors go straight to readerError instead of being
    // thrown.
    if (baseCost < MIN_COST)
        readerError("Error: negative base cost " + std::to_string(baseCost) + " for " + keyword);
    // Only the index range is tested here, not whether the variable is enumerated. A negative
    // arity skips the loop.
    for (int i = 0; i < arity; i++)
        if (scopeIndex[i] < 0 || scopeIndex[i] >= static_cast<int>(wcsp->numberOfVariables()))
            readerError("Error: scope variable " + std::to_string(scopeIndex[i]) + " of " + keyword + " is not a variable of the problem");
    // The cast is unchecked: Form must be the class that the keyword table builds for this
    // keyword, as AllDiffConstraint is for "salldiff". The null argument stands where a parameter
    // stream would go, so callers fill in the remaining fields on the returned object.
    Form* form = static_cast<Form*>(wcsp->postGlobalCostFunction(scopeIndex, arity, keyword, nullptr));
    form->setSemantics(semantics);
    form->setBaseCost(baseCost);
    return form;
}

// Any propagator word other than "network" selects the propagated form, whose index is returned.
// The network form may post several tables and has no single index, so it returns INT_MIN.
int WCSP::postWAmong(int* scopeIndex, int arity, const string& semantics, const string& propagator, Cost baseCost, const vector<Value>& values, int lb, int ub)
{
    if (propagator != "network") {
        if (lb < 0 || ub < 0)
            readerError("Error: negative bound of a soft among");
        AmongConstraint* among = propagatedForm<AmongConstraint>(this, scopeIndex, arity, "samong", semantics, baseCost);
        among->lb = lb;
        among->ub = ub;
        among->values.insert(values.begin(), values.end());
        return among->wcspIndex;
    }
    // The overload called below frees the array it is given, so it needs its own new[] copy;
    // passing the vector's storage would free it twice.
    Value* copy = new Value[values.size()];
    std::copy(values.begin(), values.end(), copy);
    postWAmong(scopeIndex, arity, semantics, baseCost, copy, static_cast<int>(values.size()), lb, ub);
    return INT_MIN;
}
// Takes ownership of values, which must come from new[] and must not be used by the caller
// afterwards.
void WCSP::postWAmong(int* scopeIndex, int arity, string semantics, Cost baseCost, Value* values, int nbValues, int lb, int ub)
{
    std::unique_ptr<Value[]> owned(values);
    decompose<WeightedAmong>(this, scopeIndex, arity, semantics, baseCost, [&](WeightedAmong& rule) {
        // A negative count is taken as zero, giving an empty range instead of one that ends before
        // it starts.
        rule.values.insert(values, values + std::max(0, nbValues));
        rule.lb = nonNegative(lb, "lower bound");
        rule.ub = nonNegative(ub, "upper bound");
    });
}
// The count is the last scope variable; varIndex is not read.
void WCSP::postWVarAmong(int* scopeIndex, int arity, string semantics, Cost baseCost, Value* values, int nbValues, int)
{
    // Frees the caller's new[] array on return, as the among posting does.
    std::unique_ptr<Value[]> owned(values);
    decompose<WeightedVarAmong>(this, scopeIndex, arity, semantics, baseCost,
        [&](WeightedVarAmong& rule) { rule.values.insert(values, values + std::max(0, nbValues)); });
}
// The propagated forms take the semantics word and base cost, and only the numbers of the initial
// and accepting states. The network form takes its costs from the automaton instead, so there the
// state weights are passed on and semantics and baseCost are not.
int WCSP::postWRegular(int* scopeIndex, int arity, const string& semantics, const string& propagator, Cost baseCost, int nbStates,
    const vector<WeightedObj<int>>& initial_States, const vector<WeightedObj<int>>& accepting_States, const vector<DFATransition>& Wtransitions)
{
    if (propagator != "network") {
        // The automaton's arrays are indexed by state.
        auto state = [nbStates](int q) {
            // Returns its argument so that the check can be written inside the calls below. With
            // nbStates 3, states 0 to 2 pass and 3 ends the run.
            if (q < 0 || q >= nbStates)
                readerError("Error: state " + std::to_string(q) + " outside 0.." + std::to_string(nbStates - 1) + " of a soft regular");
            return q;
        };
        if (nbStates < 1)
            readerError("Error: soft regular automaton without states");
        // A generic lambda, so that one routine fills both the flow form's automaton() and the
        // other form's dfa. The number of states is set before any state or transition is added.
        auto fill = [&](auto& dfa) {
            dfa.setNumStates(nbStates);
            for (const WeightedObj<int>& q : initial_States)
                dfa.addInitialState(state(q.val));
            for (const WeightedObj<int>& q : accepting_States)
                dfa.addFinalState(state(q.val));
            // The symbol goes between the two states here, whereas the rows built for the network
            // form put it last.
            for (const DFATransition& t : Wtransitions)
                dfa.addTransition(state(t.start), t.symbol, state(t.end), t.weight);
        };
        // Only "flow" selects the flow-based form; any remaining word gets the dynamic programming
        // one.
        if (propagator == "flow") {
            RegularFlowConstraint* regular = propagatedForm<RegularFlowConstraint>(this, scopeIndex, arity, "sregular", semantics, baseCost);
            fill(regular->automaton());
            return regular->wcspIndex;
        }
        RegularDPConstraint* regular = propagatedForm<RegularDPConstraint>(this, scopeIndex, arity, "sregulardp", semantics, baseCost);
        fill(regular->dfa);
        return regular->wcspIndex;
    }
    vector<pair<int, Cost>> initial, accepting;
    for (const WeightedObj<int>& q : initial_States)
        initial.emplace_back(q.val, q.weight);
    for (const WeightedObj<int>& q : accepting_States)
        accepting.emplace_back(q.val, q.weight);
    // The outer array and each row are allocated separately because the overload called below
    // takes ownership of both levels. Row j and weights[j] describe the same transition, so they
    // are filled together.
    int** transitions = new int*[Wtransitions.size()];
    vector<Cost> weights;
    for (size_t j = 0; j < Wtransitions.size(); j++) {
        transitions[j] = new int[3] { Wtransitions[j].start, Wtransitions[j].end, Wtransitions[j].symbol };
        weights.push_back(Wtransitions[j].weight);
    }
    postWRegular(scopeIndex, arity, nbStates, initial, accepting, transitions, weights);
    return INT_MIN;
}
// transitions[j] is (start, end, symbol), its weight transitionsCosts[j].
void WCSP::postWRegular(int* scopeIndex, int arity, int nbStates, vector<pair<int, Cost>> initial_States, vector<pair<int, Cost>> accepting_States,
    int** Wtransitions, vector<Cost> transitionsCosts)
{
    // Takes ownership of the table and its rows before anything can throw. The table carries no
    // length of its own: the number of weights decides how many rows are read, so the two must
    // match.
    std::unique_ptr<int*[]> table(Wtransitions);
    vector<std::unique_ptr<int[]>> owned;
    for (size_t j = 0; Wtransitions && j < transitionsCosts.size(); j++)
        owned.emplace_back(Wtransitions[j]);
    guarded([&] {
        // Without this test the loop below would index an empty owned vector. A null table with no
        // weights is accepted and gives an automaton without transitions.
        if (!Wtransitions && !transitionsCosts.empty())
            throw RecordParameterError("transition weights without transitions");
        WFA* automaton = new WFA(nbStates);
        automaton->initialStates = initial_States;
        automaton->acceptingStates = accepting_States;
        for (size_t j = 0; j < transitionsCosts.size(); j++)
            automaton->transitions.push_back({ owned[j][0], owned[j][1], owned[j][2], transitionsCosts[j] });
        // The rule owns the automaton once setWFA is called, so handing it over before checkScope
        // means a rejected scope still frees it.
        WeightedRegular rule(arityOf(arity), scopeIndex);
        rule.setWFA(automaton);
        checkScope(this, rule);
        rule.addToCostFunctionNetwork(this);
    });
}
int WCSP::postWAllDiff(int* scopeIndex, int arity, const string& semantics, const string& propagator, Cost baseCost)
{
    if (propagator != "network")
        return propagatedForm<AllDiffConstraint>(this, scopeIndex, arity, "salldiff", semantics, baseCost)->wcspIndex;
    postWAllDiff(scopeIndex, arity, semantics, baseCost);
    return INT_MIN;
}
void WCSP::postWAllDiff(int* scopeIndex, int arity, string semantics, Cost baseCost)
{
    // Nothing to set beyond the semantics word and base cost, hence the empty callback.
    decompose<WeightedAllDifferent>(this, scopeIndex, arity, semantics, baseCost, [](WeightedAllDifferent&) {});
}
// The propagator word is ignored: this overload builds the propagated form, and the array overload
// below posts tables.
int WCSP::postWGcc(int* scopeIndex, int arity, const string& semantics, const string&, Cost baseCost, const vector<BoundedObj<int>>& values)
{
    GlobalCardinalityConstraint* gcc = propagatedForm<GlobalCardinalityConstraint>(this, scopeIndex, arity, "sgcc", semantics, baseCost);
    for (const BoundedObj<int>& bounds : values) {
        // An upper bound of -1 means no limit, and arity serves because a value cannot occur more
        // often than that. With arity 5, bounds (1, -1) become 1..5, while (6, -1) becomes 6..5
        // and is rejected.
        int upper = bounds.upper == -1 ? arity : bounds.upper;
        if (bounds.lower < 0 || upper < bounds.lower)
            readerError("Error occur in reading gcc()");
        gcc->addValueBounds(bounds.val, bounds.lower, upper);
    }
    return gcc->wcspIndex;
}
// Takes ownership of three parallel new[] arrays, with entry i of each describing one value. An
// upper bound of -1 has no special meaning here and is rejected as negative.
void WCSP::postWGcc(int* scopeIndex, int arity, string semantics, Cost baseCost, Value* values, int nbValues, int* lb, int* ub)
{
    std::unique_ptr<Value[]> ownedValues(values);
    std::unique_ptr<int[]> ownedLb(lb), ownedUb(ub);
    decompose<WeightedGcc>(this, scopeIndex, arity, semantics, baseCost, [&](WeightedGcc& rule) {
        for (int i = 0; i < nbValues; i++)
            rule.setBounds(values[i], nonNegative(lb[i], "lower bound"), nonNegative(ub[i], "upper bound"));
    });
}
int WCSP::postWSame(int* scopeIndexG1, int arityG1, int* scopeIndexG2, int arityG2, const string& semantics, const string& propagator, Cost baseCost)
{
    // Group one comes first and group two after it, the order the network form relies on when it
    // splits the scope into halves.
    vector<int> joined(scopeIndexG1, scopeIndexG1 + std::max(0, arityG1));
    for (int i = 0; i < arityG2; i++) {
        // Searches only the group one part of joined, which stays fixed while group two is
        // appended. With groups {3, 5} and {5, 7}, the run ends at 5.
        if (std::find(joined.begin(), joined.begin() + std::max(0, arityG1), scopeIndexG2[i]) != joined.begin() + std::max(0, arityG1))
            readerError("Error: variable " + std::to_string(scopeIndexG2[i]) + " in both groups of a same cost function");
        joined.push_back(scopeIndexG2[i]);
    }
    if (propagator != "network") {
        SameConstraint* same = propagatedForm<SameConstraint>(this, joined.data(), static_cast<int>(joined.size()), "ssame", semantics, baseCost);
        // The constraint's groups are given as positions in the joined scope, not as problem
        // indices. With groups {4, 9} and {2, 7}, variable 2 is at position 2. The groups being
        // disjoint keeps a lookup from landing in the wrong one.
        auto position = [&joined](int var) { return static_cast<int>(std::find(joined.begin(), joined.end(), var) - joined.begin()); };
        for (int i = 0; i < arityG1; i++)
            same->addVariableToGroup(position(scopeIndexG1[i]), true);
        for (int i = 0; i < arityG2; i++)
            same->addVariableToGroup(position(scopeIndexG2[i]), false);
        return same->wcspIndex;
    }
    postWSame(joined.data(), static_cast<int>(joined.size()), semantics, baseCost);
    return INT_MIN;
}
void WCSP::postWSame(int* scopeIndex, int arity, string semantics, Cost baseCost)
{
    decompose<WeightedSame>(this, scopeIndex, arity, semantics, baseCost, [](WeightedSame&) {});
}
// Same ownership and bound rules as the array form of postWGcc: the three arrays are freed on
// return and negative bounds end the run.
void WCSP::postWSameGcc(int* scopeIndex, int arity, string semantics, Cost baseCost, Value* values, int nbValues, int* lb, int* ub)
{
    std::unique_ptr<Value[]> ownedValues(values);
    std::unique_ptr<int[]> ownedLb(lb), ownedUb(ub);
    decompose<WeightedSameGcc>(this, scopeIndex, arity, semantics, baseCost, [&](WeightedSameGcc& rule) {
        for (int i = 0; i < nbValues; i++)
            rule.setBounds(values[i], nonNegative(lb[i], "lower bound"), nonNegative(ub[i], "upper bound"));
    });
}
int WCSP::postWGrammarCNF(int* scopeIndex, int arity, const string& semantics, const string&, Cost baseCost, int nbSymbols, int startSymbol,
    const vector<CFGProductionRule> WRuleToTerminal)
{
    // Checks a non-terminal and returns it, for use inside the calls below. The start symbol is
    // checked before the constraint is posted, the productions only while they are being added.
    auto symbol = [nbSymbols](int s) {
        if (s < 0 || s >= nbSymbols)
            readerError("Error: non-terminal " + std::to_string(s) + " outside 0.." + std::to_string(nbSymbols - 1) + " of a grammar");
        return s;
    };
    symbol(startSymbol);
    GrammarConstraint* grammar = propagatedForm<GrammarConstraint>(this, scopeIndex, arity, "sgrammar", semantics, baseCost);
    grammar->grammar.setNumNonTerminals(nbSymbols);
    grammar->grammar.setStartSymbol(startSymbol);
    for (const CFGProductionRule& rule : WRuleToTerminal) {
        // For A->v, to[0] is a terminal value and so is not held to the non-terminal range; for
        // A->BC both right-hand symbols are. Productions are added at MIN_COST, so using one costs
        // nothing by itself.
        if (rule.order == 1)
            grammar->grammar.addProduction(symbol(rule.from), rule.to[0], MIN_COST);
        else if (rule.order == 2)
            grammar->grammar.addProduction(symbol(rule.from), symbol(rule.to[0]), symbol(rule.to[1]), MIN_COST);
        else
            cout << "Either A->v or A->BC is allowed" << endl;
    }
    return grammar->wcspIndex;
}

int WCSP::postMST(int* scopeIndex, int arity, const string& semantics, const string&, Cost baseCost)
{
    // The form needs no further parameters, so its index can be returned directly.
    return propagatedForm<TreeConstraint>(this, scopeIndex, arity, "MST", semantics, baseCost)->wcspIndex;
}

// A weight for a variable outside the scope ends the run with status 1.
int WCSP::postMaxWeight(int* scopeIndex, int arity, const string& semantics, const string&, Cost baseCost, const vector<WeightedVarValPair> weightFunction)
{
    MaxConstraint* max = propagatedForm<MaxConstraint>(this, scopeIndex, arity, "max", semantics, baseCost);
    for (const WeightedVarValPair& w : weightFunction) {
        // Checked before setWeight so that a negative value never reaches it.
        if (w.weight < MIN_COST || w.val < 0)
            readerError("Error: negative value or weight of a weighted maximum");
        if (!max->setWeight(w.varIndex, w.val, w.weight))
            readerError("Error in reading max", cout);
        // Keeps the largest weight in step with the weights set: after 3, 8 and 5 it is at least
        // 8.
        max->largest = std::max(max->largest, w.weight);
    }
    return max->wcspIndex;
}
void WCSP::postWSum(int* scopeIndex, int arity, string semantics, Cost baseCost, string comparator, int rightRes)
{
    // The right-hand side is stored as given, so unlike the bounds of an among it may be negative.
    // The comparator is not checked here either.
    decompose<WeightedSum>(this, scopeIndex, arity, semantics, baseCost, [&](WeightedSum& rule) {
        rule.comparator = comparator;
        rule.rightRes = rightRes;
    });
}
// The right-hand side is the last scope variable.
void WCSP::postWVarSum(int* scopeIndex, int arity, string semantics, Cost baseCost, string comparator, int varIndex)
{
    decompose<WeightedVarSum>(this, scopeIndex, arity, semantics, baseCost, [&](WeightedVarSum& rule) {
        rule.comparator = comparator;
        // Setting this field does not choose the variable: the caller must also place it last in
        // scopeIndex.
        rule.rightRes = varIndex;
    });
}
void WCSP::postWOverlap(int* scopeIndex, int arity, string semantics, Cost baseCost, string comparator, int rightRes)
{
    // The scope holds both sequences, one after the other, so arity counts the variables of the
    // two together.
    decompose<WeightedOverlap>(this, scopeIndex, arity, semantics, baseCost, [&](WeightedOverlap& rule) {
        rule.comparator = comparator;
        rule.rightRes = rightRes;
    });
}
