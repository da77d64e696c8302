// One local-search command made from arbitrary bytes: normalised, split,
// parsed, and when it parses, run for a few short trials (counts clamped) on
// a small fixed problem. Shared by the fuzz target and the replay test.
#ifndef TESTS_FUZZ_LOCALSEARCH_BODY_H
#define TESTS_FUZZ_LOCALSEARCH_BODY_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/cvnkarvialgo.h"
#include "localsearch/cvnkarviutil.h"
#include "localsearch/cvnnarycsproblem.h"

namespace fuzzlocalsearch {

// Lowers the walk length, neighbour counts and rate in place so that one run stays short. Only
// upper caps apply: a length of 1000 becomes 40, while 5, zero or a negative value passes through
// unchanged. A dynamic neighbourhood holds separate initial bounds, so these are capped as well.
inline void clampWalk(LSAlgorithm* walk)
{
    walk->walk_length = std::min(walk->walk_length, 40);
    NeighborhoodSearch* n = walk->neighbourhood;
    n->max_neighbours = std::min(n->max_neighbours, 30);
    n->min_neighbours = std::min(n->min_neighbours, 30);
    n->rate = std::min(n->rate, 2.0);
    if (auto* d = dynamic_cast<DynamicNeighborhoodSearch*>(n)) {
        d->initial_max = std::min(d->initial_max, 30);
        d->initial_min = std::min(d->initial_min, 30);
    }
}

// 0: the command ran; 1: it was refused with a message.
inline int runOnce(const uint8_t* data, size_t size)
{
    std::string command(reinterpret_cast<const char*>(data), size);
    // The fixed prefix fills the program name and two file words, so the input only supplies the
    // words after them.
    std::string text = "bin/Linux/narycsp /dev/stdout /dev/stdin " + normaliseCommand(command);
    char** words = nullptr;
    int count = split(text.c_str(), ' ', &words);
    // Frees the split words on every exit, the early return for a refused command included.
    struct Words {
        char** w;
        int n;
        ~Words() { free_words(w, n); }
    } owned { words, count };
    KarviCommand parsed;
    try {
        parsed = karvi_parse(words);
    } catch (const KarviCommandError&) {
        // The trace mode is global: left set, it would carry over into the next input run by this
        // process.
        TRACEMODE = 0;
        return 1;
    }
    std::unique_ptr<IncompleteAlgorithm> algo(parsed.algorithm);
    int population = std::min(parsed.population, 4);
    int trials = std::min(parsed.trials, 3);
    // A GWW algorithm holds its walk in a member, whereas any other algorithm is taken to be the
    // walk itself, which the unchecked cast below relies on.
    if (auto* g = dynamic_cast<GWWAlgorithm*>(algo.get())) {
        g->population_size = population;
        g->iteration_limit = std::min(g->iteration_limit, 10);
        // The kill count is capped by the reduced population: with 4 configurations, a parsed
        // count of 10 becomes 4.
        if (auto* a = dynamic_cast<AdaptiveGWWAlgorithm*>(g))
            a->killed_count = std::min(a->killed_count, population);
        if (auto* a = dynamic_cast<FastAdaptGWWAlgorithm*>(g))
            a->max_killed = std::min(a->max_killed, population);
        if (auto* a = dynamic_cast<NothresholdGWWAlgorithm*>(g))
            a->killed_count = std::min(a->killed_count, 8);
        clampWalk(g->walk);
    } else
        clampWalk(static_cast<LSAlgorithm*>(algo.get()));

    // Three variables, a unary, a binary and a ternary table.
    std::vector<std::vector<int>> lists = { { 0, 1, 2 }, { 0, 1 }, { 0, 1, 2 } };
    std::vector<int> domainOf = { 0, 1, 2 };
    std::vector<std::vector<int>> links(3);
    std::vector<KARVI::NaryVariable> variables(3);
    std::vector<KARVI::NaryVariable*> variablePointers = { &variables[0], &variables[1], &variables[2] };
    std::vector<KARVI::NaryConstraint> tables = { KARVI::NaryConstraint(1), KARVI::NaryConstraint(2), KARVI::NaryConstraint(3) };
    tables[0].scope = { 0 };
    tables[1].scope = { 0, 1 };
    tables[2].scope = { 0, 1, 2 };
    std::vector<KARVI::NaryConstraint*> tablePointers;
    for (KARVI::NaryConstraint& t : tables) {
        t.compute_indexmultiplyers(lists.data());
        // Costs depend only on the tuple index and arity, so replays see the same tables. They
        // stay in 0 to 4: index 3 of the binary table gives (21 + 2) % 5 = 3.
        for (long long k = 0; k < t.nbtuples(lists.data()); k++)
            t.tuple_costs.push_back((k * 7 + t.arity) % 5);
        // Variables keep pointers into the tables vector, which must therefore not grow from here
        // on.
        for (int v : t.scope)
            variables[v].constraints.push_back(&t);
        tablePointers.push_back(&t);
    }
    std::unique_ptr<KARVI::NaryCSProblem> problem(weighted_narycsp_creation(3, 3, 3, &variablePointers, &tablePointers));
    problem->target_evaluation = parsed.lower_bound;
    problem->set_domains_connections(domainOf.data(), lists.data(), links.data());
    std::vector<Configuration*> pop(population);
    problem->init_population(pop.data(), population);
    // Takes ownership of the configurations, while pop keeps the raw pointers that the trials use.
    std::vector<std::unique_ptr<Configuration>> configurations(pop.begin(), pop.end());
    configurations.emplace_back(problem->best_found);
    problem->allocate_moves();

    Stat_GWW stats(1, trials);
    // The globals Statistiques and ofile point at locals from here on, so both must be reset
    // before returning.
    Statistiques = &stats;
    std::ostringstream trace;
    ofile = TRACEMODE != 0 ? &trace : nullptr;
    stats.init_pb(0);
    // One value per variable, each within its list: the middle variable has only 0 and 1.
    std::vector<int> initial = { 2, 1, 0 };
    for (int t = 0; t < trials; t++)
        executer_essai(problem.get(), algo.get(), pop.data(), population, parsed.seed, t, &initial);
    ecriture_stat_probleme();
    Statistiques = nullptr;
    ofile = nullptr;
    TRACEMODE = 0;
    return 0;
}

} // namespace fuzzlocalsearch

#endif
