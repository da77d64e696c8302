// The bridge from the solver to the local-search library: the current
// network becomes a weighted n-ary local-search problem, the command's trials
// run on it, and every improving solution is installed as the incumbent.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "localsearch/cvnkarvialgo.h"
#include "localsearch/cvnkarviutil.h"
#include "localsearch/cvnnarycsproblem.h"
#include "search/cvnsolver.h"

using std::vector;

namespace {

// A full table larger than this is left out of the local-search problem.
const int64_t LARGEST_TABLE = INT64_C(1) << 24;

// Owns the array that split allocates and frees it on every way out of the scope. It must not be
// copied, since both copies would free the same words.
struct WordVector {
    char** words = nullptr;
    int count = 0;
    explicit WordVector(const std::string& text) { count = split(text.c_str(), ' ', &words); }
    ~WordVector() { free_words(words, count); }
};

// The library's run-wide globals point into this call only while it lasts.
struct LibraryGlobals {
    std::unique_ptr<Stat_GWW> statistics;
    ~LibraryGlobals()
    {
        // The body runs before the statistics member is destroyed, so Statistiques is cleared
        // before its object goes away.
        Statistiques = nullptr;
        ofile = nullptr;
        karvi_poll = nullptr;
    }
};

// Called by the library during the trials. The exception unwinds through narycsp, whose local
// owners then free the problem and reset the globals.
void pollTimeOut()
{
    checkTimeOut();
    if (Corvane::interrupted)
        throw TimeOut();
}

// Holds references to the arrays built in narycsp, so it is valid only while they live.
struct Conversion {
    WCSP* wcsp;
    // Costs are cut at this amount, the gap between the upper and lower bounds.
    Cost top;
    const vector<int>& lsIndex;
    vector<int>* lists;
    // Current values of each local-search variable in increasing order, as the binary search in
    // addCostFunction requires.
    vector<vector<Value>>& values;
    vector<KARVI::NaryVariable*>& variables;
    vector<KARVI::NaryConstraint*>& tables;

    // The table of one cost function over its unassigned variables.
    void addCostFunction(Constraint* c)
    {
        // scope holds local-search indexes, positions the matching places in the network's tuple.
        // They differ as soon as an assigned variable is skipped.
        vector<int> scope, positions;
        int64_t size = 1;
        for (int p = 0; p < c->arity(); p++) {
            Variable* x = c->getVar(p);
            if (!x->unassigned())
                continue;
            int v = lsIndex[x->wcspIndex];
            scope.push_back(v);
            positions.push_back(p);
            size *= (int64_t)lists[v].size();
            // Testing after each factor keeps the product from overflowing, and returning here
            // leaves nothing allocated or linked.
            if (size > LARGEST_TABLE)
                return;
        }
        auto* t = new KARVI::NaryConstraint((int)scope.size());
        // Handed to the owner's list at once, so that a later exception cannot leak it.
        tables.push_back(t);
        t->scope = scope;
        for (int v : scope)
            variables[v]->constraints.push_back(t);
        // The multipliers depend on the scope and on the domain sizes, so the scope must be set
        // first.
        t->compute_indexmultiplyers(lists);
        t->tuple_costs.assign((size_t)size, 0);
        std::wstring tuple;
        Cost cost;
        c->firstlex();
        while (c->nextlex(tuple, cost)) {
            int64_t index = 0;
            for (size_t q = 0; q < scope.size(); q++) {
                const vector<Value>& list = values[scope[q]];
                Value a = (Value)tuple[positions[q]] - CHAR_FIRST;
                // Turns a value into its place in the current domain, then into a table offset.
                // With values 2 5 7, value 5 has place 1; places 1 and 2 with multipliers 3 and 1
                // give entry 5.
                index += (std::lower_bound(list.begin(), list.end(), a) - list.begin()) * t->multipliers[q];
            }
            // Anything at or above top already rules a solution out, so larger costs carry no more
            // information.
            t->tuple_costs[(size_t)index] = std::min(cost, top);
        }
    }
};

} // namespace

// Returns the cost of the last solution installed, or MAX_COST when no trial improved. solution is
// read for the starting point and overwritten on each improvement, so it needs an entry for every
// network variable.
Cost Solver::narycsp(std::string cmd, vector<Value>& solution)
{
    WCSP* w = static_cast<WCSP*>(wcsp);
    Cost best = MAX_COST;
    try {
        std::string command = normaliseCommand(cmd);
        // The command is laid out as program, output and input names followed by the options, in
        // the form karvi_parse reads.
        WordVector words("bin/Linux/narycsp /dev/stdout /dev/stdin " + command);
        if (Corvane::verbose >= 1) {
            std::cout << "---------------------------" << std::endl;
            std::cout << "number of arguments for narycsp: " << words.count << std::endl;
            std::cout << "---------------------------" << std::endl;
            for (int i = 0; i < words.count; i++)
                std::cout << "arg #" << i << " --> " << words.words[i] << std::endl;
            if (Corvane::verbose >= 3)
                std::cout << *wcsp;
        }

        KarviCommand parsed;
        try {
            parsed = karvi_parse(words.words);
        } catch (const KarviCommandError& e) {
            stop(e.what(), EXIT_FAILURE, std::cerr, "");
        }
        std::unique_ptr<IncompleteAlgorithm> algorithm(parsed.algorithm);
        // Declared before the problem and the population, so it is destroyed after them and the
        // library's globals stay set while they are freed.
        LibraryGlobals globals;
        globals.statistics.reset(new Stat_GWW(1, parsed.trials));
        Statistiques = globals.statistics.get();
        ofile = (TRACEMODE != 0) ? &std::cout : nullptr;
        karvi_poll = pollTimeOut;

        // Local-search variables: the unassigned ones, in index order.
        unsigned int n = wcsp->numberOfVariables();
        vector<int> networkIndex;
        // Maps a network index to a local-search index; -1 marks an assigned variable, which has
        // no counterpart.
        vector<int> lsIndex(n, -1);
        int largest = 0;
        for (unsigned int i = 0; i < n; i++) {
            if (!wcsp->unassigned(i))
                continue;
            if (!wcsp->enumerated(i)) {
                stop("Error: local search needs enumerated variables.");
            }
            lsIndex[i] = (int)networkIndex.size();
            networkIndex.push_back(i);
            largest = std::max(largest, (int)wcsp->getDomainSize(i));
        }
        int nbVars = (int)networkIndex.size();
        // Local search counts costs above the lower bound. With an upper bound of 100 and a lower
        // bound of 40, a solution must evaluate below 60 to be worth installing.
        Cost bound = wcsp->getUb();
        Cost lb = wcsp->getLb();

        vector<vector<int>> lists(std::max(nbVars, 1));
        vector<vector<Value>> values(std::max(nbVars, 1));
        vector<int> initial(nbVars, 0);
        for (int v = 0; v < nbVars; v++) {
            EnumeratedVariable* x = static_cast<EnumeratedVariable*>(w->getVar(networkIndex[v]));
            for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it) {
                // For a domain 2 5 7 and a given value 5, the start is place 1. A value no longer
                // in the domain leaves the start at place 0.
                if (*it == solution[networkIndex[v]])
                    initial[v] = (int)values[v].size();
                lists[v].push_back((int)values[v].size());
                values[v].push_back(*it);
            }
        }
        vector<int> domainOf(std::max(nbVars, 1));
        for (int v = 0; v < nbVars; v++)
            domainOf[v] = v;
        vector<std::unique_ptr<KARVI::NaryVariable>> ownedVariables;
        vector<KARVI::NaryVariable*> variables;
        for (int v = 0; v < nbVars; v++) {
            ownedVariables.emplace_back(new KARVI::NaryVariable);
            variables.push_back(ownedVariables.back().get());
        }
        vector<vector<int>> links(std::max(nbVars, 1));
        vector<KARVI::NaryConstraint*> tables;
        // Deletes the tables on every way out. The problem is declared later, so it is destroyed
        // while they still exist.
        struct TablesOwner {
            vector<KARVI::NaryConstraint*>& t;
            ~TablesOwner()
            {
                for (auto* c : t)
                    delete c;
            }
        } tablesOwner { tables };

        Conversion conversion { w, bound - lb, lsIndex, lists.data(), values, variables, tables };
        for (unsigned int i = 0; i < wcsp->numberOfConstraints(); i++) {
            Constraint* c = w->getCtr(i);
            // Separators, global cost functions and those above the arity limit stay out, so the
            // local-search evaluation may be below the real cost. The network settles that when a
            // solution is installed.
            if (c && c->connected() && !c->isSep() && !c->isGlobal() && c->arity() <= Corvane::preprocessNary)
                conversion.addCostFunction(c);
        }
        for (int i = 0; i < w->binaryPoolUsed; i++) {
            // Binary cost functions from the pool have negative numbers counted down from -1: the
            // third one is -3.
            Constraint* c = w->getCtr(-1 - i);
            if (c->connected() && !c->isSep())
                conversion.addCostFunction(c);
        }
        for (int i = 0; i < w->ternaryPoolUsed; i++) {
            // The ternary pool is numbered the same way, from -1000000001 down.
            Constraint* c = w->getCtr(-1000000001 - i);
            if (c->connected() && !c->isSep())
                conversion.addCostFunction(c);
        }
        for (int v = 0; v < nbVars; v++) {
            int i = networkIndex[v];
            if (wcsp->getMaxUnaryCost(i) <= MIN_COST)
                continue;
            auto* t = new KARVI::NaryConstraint(1);
            tables.push_back(t);
            t->scope.push_back(v);
            variables[v]->constraints.push_back(t);
            t->compute_indexmultiplyers(lists.data());
            // Entries follow the order of values, so each lands at its value's place in the
            // domain.
            for (Value a : values[v])
                t->tuple_costs.push_back(std::min(wcsp->getUnaryCost(i, a), bound - lb));
        }
        // No evaluation, and no move from one, may overflow.
        Cost cap = std::min<Cost>(bound - lb, INT64_MAX / (2 * ((Cost)tables.size() + 1)));
        // Done once all tables exist, since the cap depends on their number. With 3 tables each
        // cost is at most INT64_MAX / 8, so a full sum stays under half the range and there is
        // room for adding a move's change.
        for (auto* t : tables)
            for (long long& c : t->tuple_costs)
                c = std::min<long long>(c, cap);

        Statistiques->init_pb(0);
        std::unique_ptr<KARVI::NaryCSProblem> problem(
            weighted_narycsp_creation(nbVars, (int)tables.size(), largest, &variables, &tables));
        problem->target_evaluation = parsed.lower_bound;
        problem->set_domains_connections(domainOf.data(), lists.data(), links.data());
        vector<std::unique_ptr<Configuration>> ownedPopulation;
        vector<Configuration*> population(parsed.population, nullptr);
        problem->init_population(population.data(), parsed.population);
        for (Configuration* c : population)
            ownedPopulation.emplace_back(c);
        // The best configuration is a separate object from the population and is freed along with
        // it.
        ownedPopulation.emplace_back(problem->best_found);
        problem->allocate_moves();

        // The exact search draws from the same generator: it goes on from
        // where it was before the trials.
        unsigned short scratch[3] = { 0, 0, 0 };
        unsigned short saved[3];
        // seed48 returns the previous state in a buffer of its own that the next call overwrites,
        // so it is copied before the second call puts it back. The scratch seed serves only to
        // read that state.
        std::memcpy(saved, seed48(scratch), sizeof(saved));
        seed48(saved);
        // Being a destructor, it also restores the generator when a time-out unwinds through the
        // trials.
        struct GeneratorRestore {
            unsigned short* s;
            ~GeneratorRestore() { seed48(s); }
        } generatorRestore { saved };

        // Without a variable no move can be drawn.
        int trials = (nbVars > 0) ? parsed.trials : 0;
        for (int t = 0; t < trials; t++) {
            executer_essai(problem.get(), algorithm.get(), population.data(), parsed.population, parsed.seed, t, &initial);
            // The bound falls with each installed solution, so the same best is not installed
            // twice: with bounds 100 and 40, an evaluation of 45 passes, and once the upper bound
            // is 85 it no longer does.
            if (problem->best_found->evaluation >= bound - lb)
                continue;
            int depth = store->getDepth();
            store->store();
            vector<int> indexes(networkIndex);
            vector<Value> chosen(nbVars);
            // Back from places in the domain to the network's values.
            for (int v = 0; v < nbVars; v++)
                chosen[v] = values[v][problem->best_found->value_index[v]];
            try {
                // The inner handler catches only the backtrack limit raised by newSolution, so the
                // lines after it still record the solution. A contradiction skips them and leaves
                // best and solution as they were.
                try {
                    wcsp->assignLS(indexes, chosen);
                    newSolution();
                } catch (const NbBacktracksOut&) {
                    // Restarts after every solution: the solution stands.
                }
                // The network's own upper bound is taken rather than the local-search evaluation,
                // which may leave out cost functions.
                best = bound = wcsp->getUb();
                for (unsigned int i = 0; i < n; i++) {
                    // Values must be read before the store is restored, which undoes the
                    // assignment.
                    solution[i] = wcsp->getValue(i);
                    wcsp->setBestValue(i, solution[i]);
                }
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
            }
            // Reached after success and after a contradiction alike, so each trial begins from the
            // same network state.
            store->restore(depth);
        }
    } catch (const std::bad_alloc&) {
        stop("Error: out of memory in local search.");
    }
    // The new upper bound is applied to the restored network for the search that follows. This
    // stands outside the handlers above, so a contradiction, for instance when the incumbent
    // cannot be improved here, goes to the caller.
    wcsp->enforceUb();
    wcsp->propagate();
    return best;
}
