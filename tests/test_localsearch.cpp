// The local-search library on its own: incremental conflict tables against
// rebuilt ones, the command parser and its messages, and the behaviour of
// configurations, moves, walks, strategies, population methods and writers.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/cvnautotuning2.h"
#include "localsearch/cvncsproblem.h"
#include "localsearch/cvnkarvialgo.h"
#include "localsearch/cvnkarviutil.h"
#include "localsearch/cvnnarycsproblem.h"
#include "localsearch/cvntimer.h"
#include "tests/fuzz/fuzz_localsearch_body.h"

namespace {

// A weighted n-ary local-search problem built directly, with an independent
// description of its tables to evaluate configurations by the definition.
struct LocalProblem {
    // One cost table. Costs are laid out with the first scope variable slowest, so the vector must
    // hold the product of the scope's domain sizes. An empty scope means a constant and still
    // needs one cost, at index 0.
    struct Table {
        std::vector<int> scope;
        std::vector<long long> costs; // last scope variable fastest
    };
    // domains[v] is the number of values of variable v. Together with spec it is the plain
    // description that cost and conflict work from, without touching any library object, so it can
    // serve as a reference for the library's results.
    std::vector<int> domains;
    std::vector<Table> spec;

    // These vectors are handed to the library as raw pointers. They are members declared before
    // the problem, so they outlive it: members are destroyed in reverse order of declaration,
    // configurations first, then stats, then the problem, then the tables and variables.
    std::vector<std::vector<int>> lists;
    std::vector<int> domainOf;
    std::vector<std::vector<int>> links;
    // Ownership and use are kept apart here and for the tables below: the unique_ptr vector frees
    // the objects, and the raw-pointer vector next to it is what the creation call takes by
    // address. Entry i of both vectors is the same object.
    std::vector<std::unique_ptr<KARVI::NaryVariable>> ownedVariables;
    std::vector<KARVI::NaryVariable*> variables;
    std::vector<std::unique_ptr<KARVI::NaryConstraint>> ownedTables;
    std::vector<KARVI::NaryConstraint*> tables;
    std::unique_ptr<KARVI::NaryCSProblem> problem;
    std::unique_ptr<Stat_GWW> stats;
    std::vector<std::unique_ptr<Configuration>> configurations;

    // Builds the library's model from the plain description and makes its statistics the global
    // ones. The declared destructor leaves the type without a move constructor, and the unique_ptr
    // members rule out copying, so a function can return a LocalProblem only as a freshly built
    // value, as randomLocalProblem does. Returning a named local would not compile.
    explicit LocalProblem(const std::vector<int>& d, const std::vector<Table>& t)
        : domains(d)
        , spec(t)
    {
        int n = (int)d.size();
        int largest = 1;
        // At least one element, so that data() points to a real element even for a problem without
        // variables.
        lists.resize(std::max(n, 1));
        domainOf.resize(std::max(n, 1));
        links.resize(std::max(n, 1));
        for (int v = 0; v < n; v++) {
            for (int k = 0; k < d[v]; k++)
                lists[v].push_back(k);
            domainOf[v] = v;
            largest = std::max(largest, d[v]);
            ownedVariables.emplace_back(new KARVI::NaryVariable);
            variables.push_back(ownedVariables.back().get());
        }
        for (const Table& s : spec) {
            ownedTables.emplace_back(new KARVI::NaryConstraint((int)s.scope.size()));
            KARVI::NaryConstraint* c = ownedTables.back().get();
            // The scope has to be set before the multipliers are computed, since they depend on
            // the sizes of the scope's domains. For sizes 3 and 4 they come out as 4 and 1, the
            // same layout tableCost uses.
            c->scope = s.scope;
            c->compute_indexmultiplyers(lists.data());
            c->tuple_costs = s.costs;
            // Each variable also lists the tables it appears in, the reverse of the scope. A table
            // with an empty scope is thus listed by no variable.
            for (int v : s.scope)
                variables[v]->constraints.push_back(c);
            tables.push_back(c);
        }
        problem.reset(weighted_narycsp_creation(n, (int)tables.size(), largest, &variables, &tables));
        problem->set_domains_connections(domainOf.data(), lists.data(), links.data());
        // Statistiques is a global used by the trials and the writers, so the most recently built
        // LocalProblem owns the statistics in force. A test that keeps two problems alive must
        // remember which one was built last.
        stats.reset(new Stat_GWW(1, 100));
        Statistiques = stats.get();
        stats->init_pb(0);
        stats->init_try(0);
    }
    // The body runs before the members are destroyed, so the global never points at freed
    // statistics. It is cleared even if another LocalProblem is still alive, in which case the
    // owner of that one has to set it again, as the writers' test does.
    ~LocalProblem() { Statistiques = nullptr; }

    // Finds the table entry by multiplying and adding along the scope. With domain sizes 3 and 4
    // and values 2 and 1 the index goes 0, then 0 * 3 + 2 = 2, then 2 * 4 + 1 = 9. An empty scope
    // leaves it at 0.
    long long tableCost(const Table& t, const std::vector<int>& a) const
    {
        size_t index = 0;
        for (int v : t.scope)
            index = index * domains[v] + a[v];
        return t.costs[index];
    }
    // Reference evaluation: the sum over every table, constants included, recomputed from scratch
    // at each call.
    long long cost(const std::vector<int>& a) const
    {
        long long total = 0;
        for (const Table& t : spec)
            total += tableCost(t, a);
        return total;
    }
    // Reference for a conflict-table entry: what the tables containing v would cost if v took
    // value k and the others kept theirs. The assignment is passed by value, so the caller's copy
    // is unchanged. Constant tables do not count here, although they do count in cost.
    long long conflict(std::vector<int> a, int v, int k) const
    {
        a[v] = k;
        long long total = 0;
        for (const Table& t : spec)
            if (std::find(t.scope.begin(), t.scope.end(), v) != t.scope.end())
                total += tableCost(t, a);
        return total;
    }
    // Copies the value indices out, so the result stays valid after the configuration moves on.
    static std::vector<int> values(Configuration* c) { return std::vector<int>(c->value_index, c->value_index + c->size); }

    // Takes ownership of a configuration and returns the same pointer, so a creation can be
    // wrapped in the call. A pointer must be given once, since each entry deletes its object.
    Configuration* keep(Configuration* c)
    {
        configurations.emplace_back(c);
        return c;
    }
    // Sets up a population for executer_essai: creates the particles, takes ownership of them and
    // of the problem's best_found, then allocates the moves. The caller's array holds plain
    // pointers that stay valid as long as this LocalProblem, and it needs room for size entries.
    void population(int size, Configuration** pop)
    {
        problem->init_population(pop, size);
        for (int i = 0; i < size; i++)
            keep(pop[i]);
        keep(problem->best_found);
        problem->allocate_moves();
    }
};

// Draws 1 to 6 variables with 1 to 5 values and 0 to 6 tables with costs 0 to 19. Problems without
// tables, variables with a single value and constant tables all come up. The same seed gives the
// same problem, which the tests use to compare two runs.
LocalProblem randomLocalProblem(unsigned seed)
{
    std::mt19937 rng(seed);
    int n = 1 + (int)(rng() % 6);
    std::vector<int> d(n);
    for (int& x : d)
        x = 1 + (int)(rng() % 5);
    std::vector<LocalProblem::Table> tables;
    int nt = (int)(rng() % 7);
    for (int i = 0; i < nt; i++) {
        // The modulus keeps the arity at most 4 and at most n: with n = 1 it is min(5, 2) = 2,
        // giving arity 0 or 1; with n = 6 it is 5, giving 0 to 4.
        int arity = (int)(rng() % std::min(5, n + 1));
        std::vector<int> vars(n);
        for (int v = 0; v < n; v++)
            vars[v] = v;
        std::shuffle(vars.begin(), vars.end(), rng);
        LocalProblem::Table t;
        // Taking the front of a shuffled list gives a scope of distinct variables in random order,
        // so tables whose scope is not ascending are tested too.
        t.scope.assign(vars.begin(), vars.begin() + arity);
        size_t size = 1;
        for (int v : t.scope)
            size *= d[v];
        for (size_t k = 0; k < size; k++)
            t.costs.push_back((long long)(rng() % 20));
        tables.push_back(t);
    }
    return LocalProblem(d, tables);
}

// The words of a command as the bridge builds them.
struct Words {
    // The array comes from split and goes back through free_words together with its count. The
    // destructor does this, so a Words object must not be copied: both copies would free the same
    // array.
    char** words = nullptr;
    int count = 0;
    explicit Words(const std::string& command)
    {
        // Three fixed words stand before the command, so the command's first word is words[3].
        // ofile_name shows their use: it takes words[2], the input path, into the name it builds.
        count = split(("bin/Linux/narycsp /dev/stdout /dev/stdin " + normaliseCommand(command)).c_str(), ' ', &words);
    }
    ~Words() { free_words(words, count); }
};

// Parses a command and gives the message of the exception, or an empty string when the command is
// accepted. The algorithm built by a successful parse belongs to the caller, so it is deleted
// here.
std::string parseError(const std::string& command)
{
    Words w(command);
    try {
        KarviCommand c = karvi_parse(w.words);
        delete c.algorithm;
    } catch (const KarviCommandError& e) {
        return e.what();
    }
    return "";
}

// These three bytes are the UTF-8 form of U+FFFD. The stored messages contain them inside words,
// and they are compared byte for byte, so an accented letter must not be put in their place.
const std::string FFFD = "\xEF\xBF\xBD";

} // namespace

// ------------------------------------------------------- incremental tables

TEST(LocalSearchTables, IncrementalConflictsEqualTheRebuiltOnesAfterRandomMoves)
{
    // Each seed runs 40 random moves on three configurations: full keeps a conflict for each value
    // of each variable, incr keeps the conflict of the current values only, and rebuilt is
    // computed anew at each step. All are compared with the definition in LocalProblem.
    for (unsigned seed = 0; seed < 300; seed++) {
        LocalProblem p = randomLocalProblem(seed);
        std::mt19937 rng(seed + 1000);
        int n = (int)p.domains.size();
        auto* full = static_cast<FullincrCSPConfiguration*>(p.keep(p.problem->create_configuration()));
        // Built by hand because create_configuration gives the kind with the full table, as the
        // casts around it rely on.
        auto* incr = static_cast<IncrCSPConfiguration*>(p.keep(new IncrCSPConfiguration(n, p.problem->largest_domain)));
        auto* rebuilt = static_cast<FullincrCSPConfiguration*>(p.keep(p.problem->create_configuration()));
        for (int v = 0; v < n; v++)
            full->value_index[v] = incr->value_index[v] = (int)(rng() % p.domains[v]);
        // Evaluating a configuration also fills its conflict tables: step 0 below checks them
        // before any move has updated them. Both kinds therefore need this call after their values
        // are set.
        full->evaluation = p.problem->config_evaluation(full);
        incr->evaluation = p.problem->config_evaluation(incr);
        CSPMove move;
        for (int step = 0; step < 40; step++) {
            std::vector<int> a = LocalProblem::values(full);
            ASSERT_EQ(full->evaluation, p.cost(a)) << "seed " << seed << " step " << step;
            ASSERT_EQ(incr->evaluation, p.cost(a)) << "seed " << seed << " step " << step;
            // The values come from full, and the evaluation that follows must build the table
            // again from them. Any drift in full's incremental updates then shows as a difference
            // from rebuilt.
            rebuilt->copy_element(full);
            rebuilt->evaluation = p.problem->config_evaluation(rebuilt);
            for (int v = 0; v < n; v++) {
                ASSERT_EQ(incr->current_conflicts[v], p.conflict(a, v, a[v])) << "seed " << seed << " var " << v;
                for (int k = 0; k < p.domains[v]; k++) {
                    ASSERT_EQ(full->conflict_table[v][k], p.conflict(a, v, k)) << "seed " << seed << " var " << v;
                    ASSERT_EQ(full->conflict_table[v][k], rebuilt->conflict_table[v][k]);
                }
            }
            move.var_index = (int)(rng() % n);
            // The new value may equal the current one, so moves that change nothing are covered as
            // well.
            move.new_index = (int)(rng() % p.domains[move.var_index]);
            // The evaluation is stored in the move before either configuration changes. Both kinds
            // must predict the same value, and the next step compares the result of the move with
            // the full cost.
            move.evaluation = p.problem->move_evaluation(full, &move);
            long long viaIncr = p.problem->move_evaluation(incr, &move);
            ASSERT_EQ(move.evaluation, viaIncr);
            // For both kinds the conflict update comes before the execution, so it still sees the
            // configuration as it was before the move. Keep this order: the update needs the old
            // value to know what to take away.
            full->update_conflicts(p.problem.get(), &move);
            p.problem->move_execution(full, &move);
            incr->update_conflicts(p.problem.get(), &move);
            p.problem->move_execution(incr, &move);
        }
    }
}

TEST(LocalSearchTables, EachTrialsBestReevaluatesToItsStoredEvaluation)
{
    // One command each for a greedy walk, a metropolis walk, a threshold population and a
    // population without threshold. The first three words are the lower bound, the seed and the
    // number of trials, so "0 1 4" asks for four trials from seed 1.
    const std::vector<std::string> commands = { "0 1 4 idwa 200 cv v 0 200 1 0 0", "0 3 4 metropolis 200 3 x mc 0 20 1 0 0",
        "0 5 3 gww 6 0 1 1 0 0.1 0 idwa 20 cv mc 1 10 1 0 0", "0 2 3 gww-nothreshold 4 0 0 1 0 2 6 tabu 20 3 x v 0 20 1 0 0" };
    for (unsigned seed = 0; seed < 40; seed++)
        for (const std::string& command : commands) {
            LocalProblem p = randomLocalProblem(seed);
            Words w(command);
            KarviCommand c = karvi_parse(w.words);
            std::unique_ptr<IncompleteAlgorithm> algo(c.algorithm);
            std::vector<Configuration*> pop(c.population);
            p.population(c.population, pop.data());
            for (int t = 0; t < c.trials; t++) {
                // The same problem, algorithm and population serve every trial, so something left
                // over from trial t would show in the checks of trial t + 1.
                executer_essai(p.problem.get(), algo.get(), pop.data(), c.population, c.seed, t, nullptr);
                Configuration* best = p.problem->best_found;
                // The best configuration is checked twice: its stored evaluation against the cost
                // of its own values, and against the best recorded for this trial in the
                // statistics.
                ASSERT_EQ(best->evaluation, p.cost(LocalProblem::values(best))) << command << " seed " << seed;
                ASSERT_EQ(best->evaluation, Statistiques->trial_best[t]) << command << " seed " << seed;
            }
        }
}

TEST(LocalSearchTables, TrialTDrawsOnlyFromSeedPlusT)
{
    for (unsigned seed = 0; seed < 20; seed++) {
        std::vector<std::vector<int>> bests;
        // The first command ends with trial 1 of seed 5, the second with trial 0 of seed 6, so
        // both last trials draw from 6. Equal best configurations show that nothing from the
        // earlier trial leaks into the later one.
        for (const char* command : { "0 5 2 idwa 100 x v 0 20 1 0 0", "0 6 1 idwa 100 x v 0 20 1 0 0" }) {
            LocalProblem p = randomLocalProblem(seed);
            Words w(command);
            KarviCommand c = karvi_parse(w.words);
            std::unique_ptr<IncompleteAlgorithm> algo(c.algorithm);
            Configuration* pop[1];
            p.population(1, pop);
            for (int t = 0; t < c.trials; t++)
                executer_essai(p.problem.get(), algo.get(), pop, 1, c.seed, t, nullptr);
            bests.push_back(LocalProblem::values(p.problem->best_found));
        }
        EXPECT_EQ(bests[0], bests[1]) << "seed " << seed;
    }
}

// ------------------------------------------------------------------ parser

TEST(LocalSearchParser, CommandsBuildTheirObjects)
{
    struct Case {
        std::string command;
        std::function<void(const KarviCommand&)> check;
    };
    // Gives null when the command built a population method rather than a single walk. The cases
    // that dereference it directly are those whose command names a walk.
    auto walkOf = [](const KarviCommand& c) { return dynamic_cast<LSAlgorithm*>(c.algorithm); };
    const std::vector<Case> cases = {
        { "0 1 3 idwa 100000 cv v 0 200 1 0 0",
            [&](const KarviCommand& c) {
                LSAlgorithm* a = walkOf(c);
                ASSERT_TRUE(a && !dynamic_cast<LSAlgorithmGWW*>(a));
                EXPECT_EQ(c.lower_bound, 0);
                EXPECT_EQ(c.seed, 1);
                EXPECT_EQ(c.trials, 3);
                EXPECT_EQ(c.population, 1);
                EXPECT_EQ(a->method_name, "idwa");
                EXPECT_EQ(a->walk_length, 100000);
                EXPECT_TRUE(dynamic_cast<GreedySearch*>(a->strategy));
                // The words after the walk length "100000" are read in order: "cv" sets
                // conflict_only, "v" leaves min_conflict at 0, 0 and 200 are the neighbour bounds,
                // 1 is the exhaustion, then come the dynamic flag and the trace level.
                NeighborhoodSearch* n = a->neighbourhood;
                EXPECT_FALSE(dynamic_cast<DynamicNeighborhoodSearch*>(n) || dynamic_cast<DynamicSpareneighbor*>(n));
                EXPECT_EQ(n->min_neighbours, 0);
                EXPECT_EQ(n->max_neighbours, 200);
                EXPECT_EQ(n->exhaustion, 1);
                EXPECT_EQ(n->conflict_only, 1);
                EXPECT_EQ(n->min_conflict, 0);
                EXPECT_EQ(n->rate, 0);
                EXPECT_EQ(TRACEMODE, 0);
            } },
        { "0 1 1 gww 20 0 1 1 0 0.1 0 idwa 100 cv mc 1 10 1 0 0",
            [&](const KarviCommand& c) {
                // The words after "gww" are the population size 20, the regrouping flag 0,
                // last-move descent 1, elitism 1, stagnation stop 0, descent factor 0.1 and lower
                // bound 0. The walk's own words start at "idwa". The second cast rules out the
                // derived class that gww-killworst builds.
                auto* g = dynamic_cast<StandardGWWAlgorithm*>(c.algorithm);
                ASSERT_TRUE(g && !dynamic_cast<FastStandardGWWAlgorithm*>(g));
                EXPECT_EQ(c.population, 20);
                EXPECT_EQ(g->population_size, 20);
                EXPECT_EQ(g->regroup_test, 0);
                EXPECT_EQ(g->last_move_descent, 1);
                EXPECT_EQ(g->elitism, 1);
                EXPECT_EQ(g->stagnation_stop, 0);
                EXPECT_DOUBLE_EQ(g->descent_factor, 0.1);
                EXPECT_EQ(g->gww_lower_bound, 0);
                EXPECT_EQ(g->method_name, "gww");
                ASSERT_TRUE(dynamic_cast<LSAlgorithmGWW*>(g->walk));
                // The walk inside a population method carries the population's method name, while
                // its strategy still comes from its own word, here the greedy one of "idwa".
                EXPECT_EQ(g->walk->method_name, "gww");
                EXPECT_EQ(g->walk->walk_length, 100);
                EXPECT_TRUE(dynamic_cast<GreedySearch*>(g->walk->strategy));
                NeighborhoodSearch* n = g->walk->neighbourhood;
                EXPECT_EQ(n->conflict_only, 1);
                EXPECT_EQ(n->min_conflict, 1);
                EXPECT_EQ(n->min_neighbours, 1);
                EXPECT_EQ(n->max_neighbours, 10);
                EXPECT_EQ(n->exhaustion, 1);
                EXPECT_EQ(TRACEMODE, 0);
            } },
        { "5 -1 2 metropolis 10 2.5 CV x 3 4 5 1 2",
            [&](const KarviCommand& c) {
                // This command takes the less common choices: a seed of -1, an upper-case "CV"
                // that does not count as "cv" and so leaves conflict_only at 0, a dynamic flag of
                // 1 that selects the dynamic neighbourhood, and a trace level of 2.
                LSAlgorithm* a = walkOf(c);
                EXPECT_EQ(c.lower_bound, 5);
                EXPECT_EQ(c.seed, -1);
                auto* m = dynamic_cast<Metropolis*>(a->strategy);
                ASSERT_TRUE(m);
                EXPECT_DOUBLE_EQ(m->temperature, 2.5);
                EXPECT_TRUE(dynamic_cast<DynamicNeighborhoodSearch*>(a->neighbourhood));
                EXPECT_EQ(a->neighbourhood->conflict_only, 0);
                EXPECT_EQ(TRACEMODE, 2);
            } },
        { "0 1 1 tabu 10 7 cv v 0 5 1 0 0", [&](const KarviCommand& c) {
             // The tabu strategies derive from one another, so a successful cast alone does not
             // prove the class. The negative casts make sure the plain one was built.
             auto* t = dynamic_cast<TabuSearch*>(walkOf(c)->strategy);
             ASSERT_TRUE(t && !dynamic_cast<TabuGreedySearch*>(t) && !dynamic_cast<IncrTabuSearch*>(t));
             EXPECT_EQ(t->tabu_length, 7);
         } },
        { "0 1 1 incrtabu 10 7 cv v 0 5 1 0 0", [&](const KarviCommand& c) {
             auto* t = dynamic_cast<IncrTabuSearch*>(walkOf(c)->strategy);
             ASSERT_TRUE(t && !dynamic_cast<IncrTabuGreedySearch*>(t));
         } },
        { "0 1 1 idwgrbtabu 10 7 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) { EXPECT_TRUE(dynamic_cast<TabuGreedySearch*>(walkOf(c)->strategy)); } },
        { "0 1 1 idwbincrtabu 10 7 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) { EXPECT_TRUE(dynamic_cast<IncrTabuGreedySearch*>(walkOf(c)->strategy)); } },
        { "0 1 1 simann 10 30 cv v 0 5 1 0 0", [&](const KarviCommand& c) {
             // The step is the initial temperature divided by the walk length: 30 / 10 = 3, which
             // would bring the temperature to 0 after the walk's ten moves.
             auto* s = dynamic_cast<SimulatedAnnealing*>(walkOf(c)->strategy);
             ASSERT_TRUE(s);
             EXPECT_DOUBLE_EQ(s->initial_temperature, 30);
             EXPECT_DOUBLE_EQ(s->temperature_step, 3);
         } },
        { "0 1 1 threshold 5 10 cv v 0 5 1 0 0", [&](const KarviCommand& c) {
             // Here the walk length comes first and the starting level second, so the step is 10 /
             // 5 = 2.
             auto* s = dynamic_cast<ThresholdAccepting*>(walkOf(c)->strategy);
             ASSERT_TRUE(s);
             EXPECT_DOUBLE_EQ(s->level_step, 2);
         } },
        { "0 1 1 taburate 10 0.25 0.5 4 cv v 0 5 1 0 0", [&](const KarviCommand& c) {
             auto* s = dynamic_cast<TabuAcceptingrate*>(walkOf(c)->strategy);
             ASSERT_TRUE(s);
             EXPECT_FLOAT_EQ(s->worse_rate, 0.25f);
             EXPECT_FLOAT_EQ(s->equal_rate, 0.5f);
             EXPECT_EQ(s->tabu_length, 4);
         } },
        { "0 1 1 grwrate 10 0.5 cv v 0 5 1 0 0", [&](const KarviCommand& c) {
             // The rate belongs to the neighbourhood, not to the strategy, which stays the greedy
             // one.
             EXPECT_TRUE(dynamic_cast<GreedySearch*>(walkOf(c)->strategy));
             EXPECT_DOUBLE_EQ(walkOf(c)->neighbourhood->rate, 0.5);
         } },
        { "0 1 1 random 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) { EXPECT_TRUE(dynamic_cast<RandomSearch*>(walkOf(c)->strategy)); } },
        { "0 1 1 idwbsn 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) { EXPECT_TRUE(dynamic_cast<DynamicSpareneighbor*>(walkOf(c)->neighbourhood)); } },
        { "0 1 1 gww-killworst 4 1 0 0 1 0.5 3 idwa 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) {
                auto* g = dynamic_cast<FastStandardGWWAlgorithm*>(c.algorithm);
                ASSERT_TRUE(g);
                EXPECT_EQ(g->gww_lower_bound, 3);
                EXPECT_EQ(g->stagnation_stop, 1);
            } },
        { "0 1 1 gww-nothreshold 4 0 0 0 0 2 9 gww 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) {
                // In this method the two words after the stagnation flag are the number of
                // particles killed and the iteration limit, where gww has a descent factor and a
                // lower bound.
                auto* g = dynamic_cast<NothresholdGWWAlgorithm*>(c.algorithm);
                ASSERT_TRUE(g);
                EXPECT_EQ(g->killed_count, 2);
                EXPECT_EQ(g->iteration_limit, 9);
                // A population word as walk word accepts every move.
                EXPECT_EQ(typeid(*g->walk->strategy), typeid(Metaheuristic));
            } },
        { "0 1 1 gww-adapt 4 0 0 0 0 4 idwa 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) { EXPECT_EQ(dynamic_cast<AdaptiveGWWAlgorithm*>(c.algorithm)->killed_count, 4); } },
        { "0 1 1 gww-adaptkillworst 4 0 0 0 0 1 3 0.2 idwa 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) {
                // This method takes three words of its own: the number killed, the largest number
                // killed and the descent factor, here 1, 3 and 0.2.
                auto* g = dynamic_cast<FastAdaptGWWAlgorithm*>(c.algorithm);
                ASSERT_TRUE(g);
                EXPECT_EQ(g->max_killed, 3);
                EXPECT_DOUBLE_EQ(g->descent_factor, 0.2);
            } },
        { "0 1 1 gww-mediandist 4 0 0 0 0 0.3 idwa 10 cv v 0 5 1 0 0",
            [&](const KarviCommand& c) {
                auto* g = dynamic_cast<MedianAdaptGWWAlgorithm*>(c.algorithm);
                ASSERT_TRUE(g);
                // No word of the command gives this number; the method itself sets it to 1, and
                // its single own word, 0.3, is something else.
                EXPECT_EQ(g->killed_count, 1);
            } },
        { "0 1 1 gww-bestdist 4 0 0 0 0 0.3 idwa 10 cv v 0 5 1 0 0 and words after the trace level",
            [&](const KarviCommand& c) { EXPECT_TRUE(dynamic_cast<BestAdaptGWWAlgorithm*>(c.algorithm)); } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        Words w(k.command);
        // A value that no command here asks for. The checks that expect a trace level of 0 would
        // otherwise pass even if the parser left the global untouched.
        TRACEMODE = -7;
        KarviCommand c = karvi_parse(w.words);
        // Taken over before the check, so the algorithm is freed even when an ASSERT leaves the
        // check early.
        std::unique_ptr<IncompleteAlgorithm> owned(c.algorithm);
        k.check(c);
    }
    // TRACEMODE is global and holds the level of the last command parsed, so it is put back for
    // the tests that follow.
    TRACEMODE = 0;
}

TEST(LocalSearchParser, ErrorMessagesAreWrittenAsStored)
{
    // Shared tail of the range messages. These end without a newline, while the messages for a
    // word that is not a number or a method that is unknown end with one. The spacing before the
    // value also differs between messages, and the comparison is exact.
    const std::string bounds = " doit " + FFFD + "tre compris entre ";
    // Words are checked from left to right and the first bad one is reported, so most commands
    // here can stop right after it. Note that "nan" is read as a number and fails the range test,
    // whereas "1e999" is refused as no number. The upper limit of 4 for the killed particles is
    // the population size given in the same command.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "0 1 1 foo 10", "methode non implantee foo\n" },
        { "0 1 3 idwa 100 cv v 0 200 -1 0 0", "Erreur indicateur epuisement voisinage-1" + bounds + "0 et 2147483647" },
        { "0 1 3 idwa 100 cv v 0 200 1 2 0", "Erreur  voisinage dynamique2" + bounds + "0 et 1" },
        { "0 1 1 metropolis 100 abc", "Erreur  temperature  pas un nombre abc\n" },
        { "0 1 1 grwrate 100 nan x v 0 1 1 0 0", "Erreur taux voisinage nan" + bounds + "0 et 1" },
        { "0 1 1 grwrate 100 1e999 x v 0 1 1 0 0", "Erreur taux voisinage  pas un nombre 1e999\n" },
        { "3000000000", "Erreur  borne inferieure  pas un entier 3000000000\n" },
        { "0 4294967296", "Erreur  graine du g" + FFFD + "n" + FFFD + "rateur al" + FFFD + "atoire de la m" + FFFD
                + "thode  pas un entier 4294967296\n" },
        { "0 1 -1 idwa", "Erreur  nombre d'essais -1" + bounds + "0 et 2147483647" },
        { "0 1 1 gww 0", "Erreur  nombre particules 0" + bounds + "1 et 2147483647" },
        { "0 1 1 gww-adapt 4 0 0 0 0 0", "Erreur  nb tu" + FFFD + "s 0" + bounds + "1 et 4" },
        { "0 1 1 gww-adapt 4 0 0 0 0 5", "Erreur  nb tu" + FFFD + "s 5" + bounds + "1 et 4" },
        { "0 1 1 gww-adaptkillworst 4 0 0 0 0 2 9", "Erreur  nb tu" + FFFD + "s max 9" + bounds + "1 et 4" },
        { "0 1 1 gww 4 0 0 0 0 0.1 0 walk", " methode marche non implant" + FFFD + "e walk\n" },
        { "0 1 1 gww 4 0 2", "Erreur  baisse dernier mouvement 2" + bounds + "0 et 1" },
        // A command that ends early: the missing word is an empty one.
        { "0 1 3 idwa", "Erreur longueur marche  pas un entier \n" },
        { "0 1 3 idwa 10 cv v", "Erreur  nombre minimum de voisins  pas un entier \n" },
        { "0 1 3 idwa 10 cv v 0 200 1 0", "Erreur indicateur trace  pas un entier \n" },
        { "0 1 3", "methode non implantee \n" },
        { "   ", "Erreur  borne inferieure  pas un entier \n" },
        { "", "Erreur  borne inferieure  pas un entier \n" },
        // Good words: text after the digits is ignored, -1 reads as -1.
        { "0x 1 1 idwa 10 cv v 0 200 1 0 -1", "" },
        { "  0   1 1 idwa   10 cv v 0 200 1 0 0  ", "" },
    };
    for (const auto& k : cases)
        EXPECT_EQ(parseError(k.first), k.second) << "[" << k.first << "]";
    TRACEMODE = 0;
}

TEST(LocalSearchParser, WordsAndBlanks)
{
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        { "  0  1   3 idwa ", { "0", "1", "3", "idwa" } },
        { "0 1", { "0", "1" } },
        { "", { "" } },
        { "     ", { "" } },
    };
    for (const Case& k : cases) {
        char** words = nullptr;
        int count = split(normaliseCommand(k.text).c_str(), ' ', &words);
        // The words are copied into strings before the array is freed. An empty or blank command
        // gives one empty word, not zero words, which is why the parser reports a missing lower
        // bound for it.
        std::vector<std::string> got(words, words + count);
        EXPECT_EQ(got, k.words) << "[" << k.text << "]";
        // The array ends with a null pointer after the last word, so it has count + 1 entries.
        EXPECT_EQ(words[count], nullptr);
        free_words(words, count);
    }
    // No length limit on a command.
    std::string longCommand = "0 1 1 idwa 10 cv v 0 200 1 0 0";
    // The 500 words come after the trace level, where the parser ignores what follows, so the
    // expected result is acceptance.
    for (int i = 0; i < 500; i++)
        longCommand += " extra";
    EXPECT_EQ(parseError(longCommand), "");
    TRACEMODE = 0;
}

// ------------------------------------------------------------- edge cases

namespace {
// Two variables of three values; x alone has costs, y is free.
LocalProblem smallProblem()
{
    // Variable 2 has a single value and no table. Variable 0 has the costs 5, 0, 9, and the binary
    // table costs 3 * x + y for values x and y of variables 0 and 1. The assignment (1, 2, 0)
    // therefore costs 0 + 5 = 5.
    return LocalProblem({ 3, 3, 1 }, { { { 0 }, { 5, 0, 9 } }, { { 0, 1 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } } });
}

// Every move from the optimum (0, 0) of this problem worsens it.
LocalProblem bowl() { return LocalProblem({ 3, 3 }, { { { 0 }, { 0, 4, 8 } }, { { 1 }, { 0, 2, 6 } } }); }

// Gives a configuration at these values, with its evaluation and conflict table in step with them.
// The values must cover each variable the case relies on. The problem owns the result, so it must
// outlive the use of the pointer.
Configuration* evaluated(LocalProblem& p, const std::vector<int>& values)
{
    Configuration* c = p.keep(p.problem->create_configuration());
    for (size_t v = 0; v < values.size(); v++)
        c->value_index[v] = values[v];
    c->evaluation = p.problem->config_evaluation(c);
    return c;
}
}

TEST(LocalSearchModel, ValueChoicesTiesTabuMovesAndSortsKeepTheirRules)
{
    // Each case is a name and a function, run in turn under its name. An ASSERT in a case ends
    // that function alone, so the cases after it still run.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        { "a variable of one value keeps it and the evaluation",
            [] {
                LocalProblem p = smallProblem();
                Configuration* c = evaluated(p, { 1, 2, 0 });
                // The first argument is the variable and the second its current index. With one
                // value there is nothing else to choose, so the current index comes back instead
                // of the draw going on for ever.
                EXPECT_EQ(p.problem->random_value(2, 0), 0);
                EXPECT_EQ(p.problem->min_conflict_value(2, 0, c), 0);
                CSPMove m;
                m.var_index = 2;
                m.new_index = 0;
                EXPECT_EQ(p.problem->move_evaluation(c, &m), c->evaluation);
            } },
        { "random_value never gives the current index",
            [] {
                LocalProblem p = smallProblem();
                // Fixed seeds keep the counts below repeatable. This case seeds rand, the next one
                // the drand48 family, since the two value choices are tested with different
                // generators.
                srand(3);
                std::vector<int> seen(3, 0);
                // Two values remain, so each is expected about 150 times in 300 draws with a
                // deviation near 9. The limit of 100 leaves ample room.
                for (int k = 0; k < 300; k++)
                    seen[p.problem->random_value(0, 1)]++;
                EXPECT_EQ(seen[1], 0);
                EXPECT_GT(seen[0], 100);
                EXPECT_GT(seen[2], 100);
            } },
        { "three tied values are each chosen a third of the time",
            [] {
                // Without tables every value has conflict 0, so all four tie. The current value
                // must still be left out, and the other three share 3000 draws, 1000 each with a
                // deviation of about 26, well within the tolerance of 120.
                LocalProblem p({ 4 }, {});
                Configuration* c = evaluated(p, { 0 });
                srand48(11);
                std::vector<int> seen(4, 0);
                for (int k = 0; k < 3000; k++)
                    seen[p.problem->min_conflict_value(0, 0, c)]++;
                EXPECT_EQ(seen[0], 0);
                for (int i = 1; i < 4; i++)
                    EXPECT_NEAR(seen[i], 1000, 120) << i;
            } },
        { "no conflict: an empty list and neighbour counts capped at 0",
            [] {
                LocalProblem p = bowl();
                Configuration* c = evaluated(p, { 0, 0 });
                p.problem->compute_var_conflict(c);
                EXPECT_TRUE(c->conflict_variables.empty());
                // Both counts are passed by reference and lowered to what the configuration
                // offers. With no variable in conflict even the minimum of 5 has to fall to 0.
                int maxn = 200, minn = 5;
                p.problem->adjust_parameters(c, maxn, minn);
                EXPECT_EQ(maxn, 0);
                EXPECT_EQ(minn, 0);
            } },
        { "the tabu move of a move gives back the current value",
            [] {
                LocalProblem p = smallProblem();
                Configuration* c = evaluated(p, { 2, 1, 0 });
                CSPMove m;
                m.var_index = 0;
                m.new_index = 1;
                // The inverse is taken while the configuration still holds the old value: variable
                // 0 is at 2 and would move to 1, so the inverse is the move back to 2. The call
                // allocates the move, and the caller frees it.
                std::unique_ptr<Move> inverse(m.computetabumove(c));
                EXPECT_EQ(static_cast<CSPMove*>(inverse.get())->var_index, 0);
                EXPECT_EQ(static_cast<CSPMove*>(inverse.get())->new_index, 2);
            } },
        { "table sizes and indices",
            [] {
                LocalProblem p({ 3, 4 }, { { { 0, 1 }, std::vector<long long>(12, 0) }, { { 1 }, { 1, 2, 3, 4 } } });
                KARVI::NaryConstraint* t = p.tables[0];
                EXPECT_EQ(t->nbtuples(p.lists.data()), 12);
                // The last scope variable varies fastest: its multiplier is 1, and the one before
                // it gets the last domain's size, 4. Values 2 and 1 then give 2 * 4 + 1 * 1 = 9.
                EXPECT_EQ(t->multipliers, (std::vector<long long> { 4, 1 }));
                int values[] = { 2, 1 };
                EXPECT_EQ(t->compute_index(values, p.lists.data()), 9);
                EXPECT_EQ(p.tables[1]->multipliers, (std::vector<long long> { 1 }));
                Configuration* c = evaluated(p, { 0, 2 });
                // The value is read through the configuration: variable 1 is at index 2, which
                // selects the third cost, 3.
                EXPECT_EQ(p.tables[1]->constraint_value(c), 3);
            } },
        { "the sort keeps equal evaluations in their order",
            [] {
                std::vector<std::unique_ptr<Configuration>> owned;
                std::vector<Configuration*> pop;
                for (long long e : { 3, 5, 3, 7, 5, 3 }) {
                    owned.emplace_back(new Configuration(1));
                    owned.back()->evaluation = e;
                    pop.push_back(owned.back().get());
                }
                // Recorded before the sort, which reorders the array itself. The order is from
                // worst to best: 7, then both 5s, then the three 3s, with ties in the order they
                // were added.
                std::vector<Configuration*> expected = { pop[3], pop[1], pop[4], pop[0], pop[2], pop[5] };
                populationsort(pop.data(), 6);
                EXPECT_EQ(pop, expected);
                EXPECT_EQ(valeur_max(pop.data(), 6), 7);
                EXPECT_EQ(valeur_min(pop.data(), 6), 3);
                // Of the sorted values 7, 5, 5, 3, 3, 3 the two middle ones are 5 and 3; for an
                // even count the better one is given. The three functions are applied to the
                // sorted array.
                EXPECT_EQ(valeur_mediane(pop.data(), 6), 3);
            } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        k.second();
    }
}

namespace {
// A walk over the bowl, with its own population of one.
struct Walk {
    // The problem is declared first so that the algorithm, which works on it, is destroyed before
    // it. The entry of pop points to a configuration owned by the problem.
    LocalProblem p;
    std::unique_ptr<LSAlgorithm> algo;
    Configuration* pop[1];
    Walk(int length, NeighborhoodSearch* n, Metaheuristic* s)
        : p(bowl())
        , algo(new LSAlgorithm(length))
    {
        algo->neighbourhood = n;
        algo->strategy = s;
        p.population(1, pop);
    }
    // The configuration at these values, evaluated, as the trial's start.
    Configuration* start(const std::vector<int>& values)
    {
        // Does by hand what a trial does before its walk, so that single steps can be tested. The
        // evaluation must come after the values, and best_found, the recorded best and the
        // threshold after the evaluation they are taken from.
        for (size_t v = 0; v < values.size(); v++)
            pop[0]->value_index[v] = values[v];
        pop[0]->evaluation = p.problem->config_evaluation(pop[0]);
        p.problem->best_found->copy_element(pop[0]);
        // This comes before trial_best is written, because init_try is what makes the vector long
        // enough for the trial.
        Statistiques->init_try(0);
        Statistiques->trial_best[0] = pop[0]->evaluation;
        algo->initthreshold(pop, 1);
        return pop[0];
    }
};
}

TEST(LocalSearchWalk, MovesStopsAndAcceptanceRulesOfEveryWalk)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        { "a walk of length 0 makes no move",
            [] {
                // The neighbourhood's first three arguments are the fewest and most neighbours and
                // the exhaustion; the fourth restricts it to variables in conflict and the last is
                // the rate. The start (2, 2) costs 8 + 6 = 14 on the bowl.
                Walk w(0, new NeighborhoodSearch(0, 200, 1, 0, 0, 0), new RandomSearch);
                Configuration* c = w.start({ 2, 2 });
                w.algo->run(w.p.problem.get(), w.pop);
                EXPECT_EQ(c->evaluation, 14);
                EXPECT_EQ(Statistiques->trial_moves[0], 0);
                EXPECT_EQ(Statistiques->trial_best[0], 14);
            } },
        { "no neighbour drawn: no move",
            [] {
                Walk w(50, new NeighborhoodSearch(0, 0, 1, 0, 0, 0), new RandomSearch);
                Configuration* c = w.start({ 2, 2 });
                EXPECT_EQ(w.algo->configurationmove(w.p.problem.get(), c), 0);
                EXPECT_EQ(w.algo->move_count, 2);
                EXPECT_EQ(c->evaluation, 14);
            } },
        { "all candidates refused: exhaustion 1 executes the first feasible one",
            [] {
                // (0, 0) is the optimum and each change worsens it, so the greedy strategy refuses
                // all candidates. With exhaustion 1 a move is made all the same, hence the
                // evaluation above 0; the next case has the same start with exhaustion 0 and
                // stays.
                Walk w(50, new NeighborhoodSearch(0, 200, 1, 0, 0, 0), new GreedySearch);
                Configuration* c = w.start({ 0, 0 });
                EXPECT_EQ(w.algo->configurationmove(w.p.problem.get(), c), 1);
                EXPECT_GT(c->evaluation, 0);
            } },
        { "all candidates refused: exhaustion 0 leaves the configuration",
            [] {
                Walk w(50, new NeighborhoodSearch(0, 200, 0, 0, 0, 0), new GreedySearch);
                Configuration* c = w.start({ 0, 0 });
                EXPECT_EQ(w.algo->configurationmove(w.p.problem.get(), c), 0);
                EXPECT_EQ(c->evaluation, 0);
                EXPECT_EQ(c->value_index[0], 0);
            } },
        { "the walk stops on the target exactly",
            [] {
                Walk w(1000, new NeighborhoodSearch(0, 200, 1, 0, 1, 0), new GreedySearch);
                Configuration* c = w.start({ 2, 2 });
                // Set after start and before the run. Changing each variable once is enough to get
                // from (2, 2) to the optimum of cost 0, and the limit of 4 moves shows that the
                // walk ends there instead of using its 1000 moves.
                w.p.problem->target_evaluation = 0;
                w.algo->run(w.p.problem.get(), w.pop);
                EXPECT_EQ(c->evaluation, 0);
                EXPECT_LE(Statistiques->trial_moves[0], 4);
            } },
        { "an evaluation below the target does not stop the walk",
            [] {
                Walk w(100, new NeighborhoodSearch(0, 200, 1, 0, 0, 0), new RandomSearch);
                w.start({ 0, 0 });
                // The costs of the bowl are 0 or more, so no evaluation equals -5. The stop needs
                // equality with the target, and the walk therefore makes its full 100 moves.
                w.p.problem->target_evaluation = -5;
                w.algo->run(w.p.problem.get(), w.pop);
                EXPECT_EQ(Statistiques->trial_moves[0], 100);
            } },
        { "metropolis at a tiny temperature refuses worse moves, takes equal ones",
            [] {
                // A move worse by 1 would be taken with probability exp(-1 / 1e-9), which is 0 in
                // a double. An equal move has a difference of 0 and probability 1, so it passes at
                // any temperature.
                Metropolis m(1e-9);
                Configuration c(1);
                c.evaluation = 10;
                CSPMove worse, equal;
                worse.evaluation = 11;
                equal.evaluation = 10;
                srand48(1);
                int taken = 0;
                for (int k = 0; k < 1000; k++)
                    taken += m.acceptance(&worse, &c);
                EXPECT_EQ(taken, 0);
                EXPECT_TRUE(m.acceptance(&equal, &c));
            } },
        { "threshold accepting lowers its level by level / length per move",
            [] {
                // Built with level 10 and length 5, so each move takes off 10 / 5 = 2: 10, 8, 6.
                // reinit must restore the starting level, or a second trial would begin with the
                // threshold of the first one's end.
                ThresholdAccepting t(10, 5);
                t.reinit(nullptr);
                Configuration c(1);
                CSPMove m;
                t.executebeforemove(&m, &c, nullptr);
                EXPECT_DOUBLE_EQ(t.level, 8);
                t.executebeforemove(&m, &c, nullptr);
                EXPECT_DOUBLE_EQ(t.level, 6);
                t.reinit(nullptr);
                EXPECT_DOUBLE_EQ(t.level, 10);
            } },
        { "a tabu list of 2 refuses the inverses of the last two moves",
            [] {
                TabuSearch tabu(2);
                Configuration c(3);
                auto move = [](int v, int k) {
                    CSPMove m;
                    m.var_index = v;
                    m.new_index = k;
                    return m;
                };
                for (auto [v, k] : std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 2 }, { 2, 1 } }) {
                    CSPMove m = move(v, k);
                    // Called before the value is written: the strategy stores the inverse move,
                    // which it reads from the value the configuration still holds.
                    tabu.executebeforemove(&m, &c, nullptr);
                    c.value_index[v] = k;
                }
                // All variables start at 0, so the inverses are the moves back to 0. With room for
                // two, the third move pushes out the inverse for variable 0, and a is accepted
                // again while b and d are refused. Move e goes to a value variable 2 never left,
                // so it is not tabu.
                CSPMove a = move(0, 0), b = move(1, 0), d = move(2, 0), e = move(2, 2);
                EXPECT_TRUE(tabu.acceptance(&a, &c));
                EXPECT_FALSE(tabu.acceptance(&b, &c));
                EXPECT_FALSE(tabu.acceptance(&d, &c));
                EXPECT_TRUE(tabu.acceptance(&e, &c));
                EXPECT_EQ(tabu.tabu_list.size(), 2u);
            } },
        { "conflict-only neighbourhoods without conflict make no move",
            [] {
                Walk w(50, new NeighborhoodSearch(0, 200, 1, 1, 0, 0), new RandomSearch);
                Configuration* c = w.start({ 0, 0 });
                EXPECT_EQ(w.algo->configurationmove(w.p.problem.get(), c), 0);
            } },
        { "a rate above every bound is capped",
            [] {
                Walk w(5, new NeighborhoodSearch(0, 200, 1, 0, 0, 1e300), new RandomSearch);
                Configuration* c = w.start({ 1, 1 });
                // Both are output arguments, filled in by the call. The rate times any
                // neighbourhood size is far beyond an int here, so the product has to be capped
                // before it is converted.
                int maxn, minn;
                w.algo->neighbourhood->adjust_neighborhood(c, w.p.problem.get(), maxn, minn, 1);
                EXPECT_EQ(maxn, INT_MAX);
                EXPECT_EQ(minn, 0);
            } },
        { "dynamic bounds: a short record is not read, a flat window shrinks",
            [] {
                Walk w(5, new DynamicNeighborhoodSearch(0, 30, 1, 0, 0, 0), new RandomSearch);
                w.start({ 1, 1 });
                // The first call finds no recorded moves and leaves the bound at 30. After ten
                // equal evaluations the same call lowers it to 27, both in the caller's variable
                // and in the neighbourhood itself.
                int maxn = 30, minn = 0;
                w.algo->neighbourhood->dynamicmaxneighbors(maxn, minn, 50);
                EXPECT_EQ(maxn, 30);
                for (int k = 0; k < 10; k++)
                    Statistiques->record_move(4, 1);
                w.algo->neighbourhood->dynamicmaxneighbors(maxn, minn, 50);
                EXPECT_EQ(maxn, 27);
                EXPECT_EQ(w.algo->neighbourhood->max_neighbours, 27);
            } },
        { "statistics grow with the trials run",
            [] {
                // The huge number of trials must not be allocated up front. Space is made when a
                // trial starts: starting trial 2 gives three entries, for trials 0 to 2.
                Stat_GWW s(1, 2147483647);
                EXPECT_TRUE(s.trial_best.empty());
                s.init_try(2);
                EXPECT_EQ(s.trial_best.size(), 3u);
                EXPECT_EQ(s.trials_run, 3);
            } },
        { "trace level 2 keeps the last moves only",
            [] {
                // Builds the problem for its side effect of setting Statistiques, which the case
                // writes to. Of 5000 moves between 1000 and 2000 stay, always the latest.
                LocalProblem p = bowl();
                for (int k = 0; k < 5000; k++)
                    Statistiques->record_move(k, 1);
                EXPECT_LE(Statistiques->recent_evaluations.size(), 2000u);
                EXPECT_GE(Statistiques->recent_evaluations.size(), 1000u);
                EXPECT_EQ(Statistiques->recent_evaluations.back(), 4999);
                // The last ten evaluations are 4990 to 4999, and the result is their spread, 4999
                // - 4990 = 9.
                EXPECT_EQ(analyselastvaluations(10), 9);
            } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        k.second();
    }
}

// ------------------------------------------------------ population methods

namespace {
// A population algorithm from its command, over a random problem.
struct Population {
    // Built from the command alone: the command gives the population size, and algo takes over the
    // algorithm that command.algorithm still points to. The problem is declared first and so
    // outlives the algorithm.
    LocalProblem p;
    KarviCommand command;
    std::unique_ptr<IncompleteAlgorithm> algo;
    std::vector<Configuration*> pop;
    Population(unsigned seed, const std::string& text)
        : p(randomLocalProblem(seed))
    {
        Words w(text);
        command = karvi_parse(w.words);
        algo.reset(command.algorithm);
        pop.resize(command.population);
        p.population(command.population, pop.data());
    }
    // An unchecked cast, valid for commands that name one of the population methods.
    GWWAlgorithm* gww() { return static_cast<GWWAlgorithm*>(algo.get()); }
    // A sorted, evaluated population at the given evaluations.
    void setEvaluations(const std::vector<long long>& e)
    {
        // Writes the evaluations without touching the values, so the two no longer agree; this
        // suits the steps that look at evaluations alone. The list must be given from worst to
        // best, the order populationsort makes. The flags are cleared so that those set later come
        // from the step under test.
        for (size_t i = 0; i < e.size(); i++) {
            pop[i]->evaluation = e[i];
            pop[i]->walk_flag = 0;
        }
    }
};

// Counts the iterations of a run.
struct CountingNothreshold : NothresholdGWWAlgorithm {
    int iterations = 0;
    using NothresholdGWWAlgorithm::NothresholdGWWAlgorithm;
    // Relies on the run calling this once per iteration; it counts the call and passes it on
    // unchanged.
    void populationrandomwalk(OpProblem* problem, Configuration** population) override
    {
        iterations++;
        NothresholdGWWAlgorithm::populationrandomwalk(problem, population);
    }
};
}

TEST(LocalSearchPopulation, ThresholdsCopiesElitismAndRegrouping)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        { "gww with a descent factor of 0 lowers the threshold by one",
            [] {
                Population g(3, "0 1 1 gww 4 0 1 0 0 0 0 idwa 5 cv v 0 5 1 0 0");
                g.setEvaluations({ 9, 7, 7, 2 });
                g.gww()->walk->threshold = 9;
                // The delta must be computed before the threshold is updated with it. A factor of
                // 0 would leave the threshold where it is, so the delta is at least 1 and the
                // threshold goes from 9 to 8.
                g.gww()->thresholdcomputedelta(g.pop.data());
                EXPECT_EQ(g.gww()->threshold_delta, 1);
                g.gww()->thresholdupdate();
                EXPECT_EQ(g.gww()->walk->threshold, 8);
            } },
        { "no particle above the threshold: nothing copied",
            [] {
                Population g(3, "0 1 1 gww 4 0 1 0 0 0 0 idwa 5 cv v 0 5 1 0 0");
                g.setEvaluations({ 9, 7, 7, 2 });
                // A particle equal to the threshold is not above it, so 9 stays under a threshold
                // of 9. Under 8 it is replaced by a copy of a particle within the threshold and
                // marked by its flag.
                g.gww()->walk->threshold = 9;
                g.gww()->regrouping(g.pop.data());
                for (Configuration* c : g.pop)
                    EXPECT_EQ(c->walk_flag, 0);
                g.gww()->walk->threshold = 8;
                g.gww()->regrouping(g.pop.data());
                EXPECT_EQ(g.pop[0]->walk_flag, 1);
                EXPECT_LE(g.pop[0]->evaluation, 8);
            } },
        { "elitism puts the trial's best in the worst place",
            [] {
                Population g(3, "0 1 1 gww 4 0 1 1 0 0 0 idwa 5 cv v 0 5 1 0 0");
                g.setEvaluations({ 9, 7, 7, 2 });
                g.p.problem->best_found->evaluation = 1;
                // The best, at 1, takes the place of the worst, at 9, and the population is sorted
                // again: 7, 7, 2, 1. This is why it is found at the last index.
                g.gww()->populationkeepbest(g.p.problem.get(), g.pop.data());
                EXPECT_EQ(g.pop[3]->evaluation, 1);
                EXPECT_EQ(g.pop[0]->evaluation, 7);
            } },
        { "gww-nothreshold makes its iterations under an open threshold",
            [] {
                LocalProblem p({ 5, 5, 5 }, { { { 0, 1 }, std::vector<long long>(25, 3) }, { { 2 }, { 1, 2, 3, 4, 5 } } });
                // The arguments follow the order of the command's words: 3 particles, four flags
                // at 0, 1 killed and 5 iterations. The walk is parsed from a separate command and
                // attached by hand.
                auto* algo = new CountingNothreshold(3, 0, 0, 0, 0, 1, 5);
                Words w("0 1 1 idwa 4 x v 0 5 1 0 0");
                KarviCommand c = karvi_parse(w.words);
                algo->walk = static_cast<LSAlgorithm*>(c.algorithm);
                std::unique_ptr<CountingNothreshold> owned(algo);
                std::vector<Configuration*> pop(3);
                p.population(3, pop.data());
                // The least cost here is 3 + 1 = 4, so a target of -1 is out of reach and the run
                // goes through its five iterations.
                p.problem->target_evaluation = -1;
                executer_essai(p.problem.get(), algo, pop.data(), 3, 1, 0, nullptr);
                EXPECT_EQ(algo->iterations, 5);
                EXPECT_EQ(algo->walk->threshold, LLONG_MAX);
            } },
        { "gww-nothreshold with one particle runs",
            [] {
                // Asks for 3 killed with a population of 1, so there is no other particle to copy
                // from. Two trials are run, and best_found belongs to the second, at index 1.
                Population g(4, "0 1 2 gww-nothreshold 1 0 0 0 0 3 4 idwa 5 cv v 0 5 1 0 0");
                for (int t = 0; t < 2; t++)
                    executer_essai(g.p.problem.get(), g.algo.get(), g.pop.data(), 1, 1, t, nullptr);
                EXPECT_EQ(g.p.problem->best_found->evaluation, Statistiques->trial_best[1]);
            } },
        { "regrouping on: only touched particles walk in full",
            [] {
                Population g(3, "0 1 1 gww 4 1 0 0 0 0 0 idwa 5 cv v 0 5 1 0 0");
                g.setEvaluations({ 9, 7, 7, 2 });
                g.gww()->walk->threshold = 8;
                g.gww()->regrouping(g.pop.data());
                int walking = 0;
                for (Configuration* c : g.pop)
                    walking += c->walk_flag;
                // One particle, at 9, is above the threshold of 8, yet two are marked: with
                // regrouping on, the replaced place is not the only one that counts as touched.
                EXPECT_EQ(walking, 2);
            } },
        { "strategies of particle walks are re-initialised once per run",
            [] {
                Population g(5, "0 1 1 gww-nothreshold 3 0 0 0 0 1 2 idwaincrtabu 5 3 cv v 0 5 1 0 0");
                executer_essai(g.p.problem.get(), g.algo.get(), g.pop.data(), 3, 1, 0, nullptr);
                auto* tabu = static_cast<IncrTabuSearch*>(g.gww()->walk->strategy);
                // Shows that the strategy was initialised for this very problem, with one tabu
                // entry for each index the problem defines.
                EXPECT_EQ(tabu->bound_problem, g.p.problem.get());
                EXPECT_EQ((long long)tabu->tabu_until.size(), g.p.problem->nbtabuindex());
                Population t(5, "0 1 1 gww 3 0 0 0 0 0.2 0 threshold 5 12 cv v 0 5 1 0 0");
                executer_essai(t.p.problem.get(), t.algo.get(), t.pop.data(), 3, 1, 0, nullptr);
                auto* level = static_cast<ThresholdAccepting*>(t.gww()->walk->strategy);
                EXPECT_LE(level->level, 12);
                // Each move lowers the level by 12 / 5 = 2.4, and the particles' walks share it
                // without a restart in between. It can therefore fall below 0, and the limit
                // allows for 1000 such moves.
                EXPECT_GT(level->level, 12 - 12.0 / 5 * 1000);
            } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        k.second();
    }
}

// ------------------------------------------------------------------ writers

TEST(LocalSearchWriters, TimersAndReportLinesAreExact)
{
    LocalProblem p = bowl();
    std::ostringstream out;
    // The writers print to this global stream, which here is a local object, so the pointer is
    // cleared at the end of the test.
    ofile = &out;
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        { "timers",
            [] {
                start_timers();
                stop_timers(VIRTUAL);
                EXPECT_LT(virtual_ulapse + virtual_slapse, 0.5);
                EXPECT_GE(virtual_ulapse, 0);
                // The processor times are saved to show that stopping the real-time timer leaves
                // them as they were.
                double u = virtual_ulapse, s = virtual_slapse;
                stop_timers(REAL);
                EXPECT_EQ(virtual_ulapse, u);
                EXPECT_EQ(virtual_slapse, s);
                EXPECT_LT(real_lapse, 0.5);
            } },
        { "best-value lines by method",
            [&] {
                // One method for each form of the line: the iteration count without threshold, the
                // threshold 40 for the other population methods, and the number of moves, again 7,
                // for a walk.
                std::string methods[] = { "gww-nothreshold", "gww", "idwa" };
                for (std::string& m : methods)
                    ecriture_meilleure_valeur(m, 12, 40, 7, 200);
                EXPECT_EQ(out.str(),
                    " meilleure valeur 12 iteration 7 temps 0 voisinage 200\n"
                    " meilleure valeur 12 valeur seuil 40 temps 0 voisinage 200\n"
                    " meilleure valeur 12 nb mouvements 7 temps 0 voisinage 200\n");
            } },
        { "the first threshold line ends with a newline",
            [&] {
                Population g(3, "0 1 1 gww 4 0 1 0 0 0.1 0 idwa 5 cv v 0 5 1 0 0");
                ofile = &out;
                executer_essai(g.p.problem.get(), g.algo.get(), g.pop.data(), 4, 1, 0, nullptr);
                EXPECT_EQ(out.str().rfind(" premier seuil ", 0), 0u) << out.str();
                // The first newline is also the last character, so the whole output of the run is
                // this one line.
                EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << out.str();
            } },
        { "a report after no trial",
            [&] {
                Statistiques->init_pb(0);
                ecriture_stat_probleme();
                EXPECT_EQ(out.str(), std::string(74, '=') + "\n Interruption !! \n");
            } },
        { "a report counts the trials run",
            [&] {
                Statistiques->init_pb(0);
                Statistiques->init_run();
                for (int t = 0; t < 2; t++) {
                    Statistiques->init_try(t);
                    // Gives bests of 4 and 6, hence a mean of 5. The successes are left at 0, so
                    // the report counts two trials and no solution.
                    Statistiques->trial_best[t] = 4 + 2 * t;
                }
                ecriture_stat_probleme();
                EXPECT_NE(out.str().find(" 0 essais avec solutions sur 2 essais. \n"), std::string::npos) << out.str();
                EXPECT_NE(out.str().find(" Moyenne : 5\n"), std::string::npos) << out.str();
                EXPECT_EQ(Statistiques->mean_best, 5);
            } },
        { "the name of the results file is only built",
            [] {
                Words w("0 1");
                EXPECT_EQ(ofile_name(w.count, w.words), "results//dev/stdin-0-1");
            } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        // Each case starts with an empty stream and with this problem's statistics. The second
        // step is needed because a case that builds its own Population clears the global when that
        // object is destroyed.
        out.str("");
        Statistiques = p.stats.get();
        k.second();
    }
    ofile = nullptr;
}

// ------------------------------------------------------------ fuzz inputs

TEST(LocalSearchFuzzInputs, SeedsAndRegressionsRunOrAreRefused)
{
    int ran = 0;
    for (const char* kind : { "corpus", "regressions" }) {
        std::filesystem::path dir = std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/fuzz" / kind / "fuzz_localsearch";
        // A kind without a directory is skipped, but the check after the loops still requires that
        // at least one input was run.
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // 0 means the input was run and 1 that it was refused; both are accepted, and any
            // other status fails with the file's name.
            int status = fuzzlocalsearch::runOnce(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            EXPECT_TRUE(status == 0 || status == 1) << entry.path();
            ran += (status == 0);
        }
    }
    EXPECT_GT(ran, 0);
}

// ------------------------------------------------------------------ tuning

namespace {
// A host that tunes a walk of its own over a problem.
struct TuningHost {
    // Owns the problem, the walk built from the command and a population of one. The command must
    // name a single walk, since the cast below is unchecked. The target is set last, on the
    // finished problem.
    LocalProblem p;
    KarviCommand command;
    std::unique_ptr<LSAlgorithm> walk;
    Configuration* pop[1];
    TuningHost(unsigned seed, const std::string& text, long long target)
        : p(randomLocalProblem(seed))
    {
        Words w(text);
        command = karvi_parse(w.words);
        walk.reset(static_cast<LSAlgorithm*>(command.algorithm));
        p.population(1, pop);
        p.problem->target_evaluation = target;
    }
    // Mean of the bests of the first trials, computed apart from the statistics to compare with
    // mean_best. The number must be above 0 and no larger than the number of trials run.
    double meanOfTrials(int trials) const
    {
        double sum = 0;
        for (int t = 0; t < trials; t++)
            sum += (double)Statistiques->trial_best[t];
        return sum / trials;
    }
};
}

TEST(LocalSearchTuning, TuningEndsOnSuccessAndKeepsItsBounds)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        { "an evaluation that succeeds in every trial ends the tuning",
            [] {
                TuningHost h(21, "0 1 1 idwa 200 cv v 0 200 1 0 0", 0);
                h.p.problem->target_evaluation = LLONG_MIN;
                Configuration* c = h.p.keep(h.p.problem->create_configuration());
                c->evaluation = h.p.problem->config_evaluation(c);
                // A target every trial reaches: the best of the problem.
                long long best = LLONG_MAX;
                std::vector<int> a(h.p.domains.size(), 0);
                // Enumerates all assignments by recursion, one variable per level, and keeps the
                // least cost. The problems have at most 5 to the power 6 = 15625 assignments. A
                // std::function is used so that the lambda can call itself.
                std::function<void(size_t)> all = [&](size_t v) {
                    if (v == a.size()) {
                        best = std::min(best, h.p.cost(a));
                        return;
                    }
                    for (a[v] = 0; a[v] < h.p.domains[v]; a[v]++)
                        all(v + 1);
                };
                all(0);
                h.p.problem->target_evaluation = best;
                // Starts from the parameter 10 with 3 trials per evaluation. As every trial
                // reaches the optimum, the first evaluation succeeds and the starting parameter is
                // returned unchanged.
                Tuning tuning(10, 1, 3, 8, 1, INT_MAX);
                int param = tuning.run(h.walk.get(), h.p.problem.get(), h.pop);
                EXPECT_TRUE(tuning.end());
                EXPECT_EQ(param, 10);
                EXPECT_EQ(Statistiques->successes[0], 3);
                EXPECT_FLOAT_EQ(Statistiques->mean_best, (float)best);
            } },
        { "bounds hold near the largest parameter and walk length",
            [] {
                TuningHost h(22, "0 1 1 idwa 2147483647 cv v 0 200 1 0 0", -1);
                h.walk->walk_length = 30;
                // The start is 647 below INT_MAX, so doubling it would overflow an int; the upper
                // end has to be held at INT_MAX. The target of -1 is out of reach for costs of 0
                // or more, so the tuning ends without success.
                Tuning tuning(2147483000, 1, 2, 4, 1, INT_MAX);
                EXPECT_EQ(tuning.high, INT_MAX);
                int param = tuning.run(h.walk.get(), h.p.problem.get(), h.pop);
                EXPECT_GE(param, 1);
                EXPECT_GE(h.walk->walk_length, 1);
                EXPECT_FALSE(tuning.end());
                EXPECT_EQ(Statistiques->successes[0], 0);
                EXPECT_FLOAT_EQ(Statistiques->mean_best, (float)h.meanOfTrials(2));
                // The neighbourhood keeps the last value tried, which is the
                // best only when the trials say so; their walk length follows
                // the measured trial times.
                EXPECT_GE(h.walk->neighbourhood->max_neighbours, 1);
            } },
        { "two parameters: the tabu length and the neighbourhood",
            [] {
                TuningHost h(23, "0 1 1 idwatabu 40 3 cv v 0 200 1 0 0", -1);
                // Both are passed by reference and hold the tuned values afterwards: first is the
                // tabu length, which the strategy must then carry, and second the neighbourhood.
                // The walk length of 40 has to be the same after the tuning as before.
                int first = 4, second = 20;
                autotuning2(h.walk.get(), h.pop, h.p.problem.get(), 1, 2, first, second, 2, 3, 3);
                EXPECT_GE(first, 1);
                EXPECT_GE(second, 1);
                EXPECT_EQ(h.walk->walk_length, 40);
                EXPECT_EQ(nb_parameters(h.walk.get()), 2);
                EXPECT_EQ(static_cast<TabuSearch*>(h.walk->strategy)->tabu_length, first);
            } },
        { "the solving loop stops once every trial succeeds",
            [] {
                LocalProblem p({ 2, 2 }, { { { 0 }, { 0, 3 } }, { { 1 }, { 0, 3 } } });
                Words w("0 1 1 idwa 50 x v 0 200 1 0 0");
                std::unique_ptr<LSAlgorithm> walk(static_cast<LSAlgorithm*>(karvi_parse(w.words).algorithm));
                Configuration* pop[1];
                p.population(1, pop);
                // Runs 2 trials per round from a walk length of 50, with a time limit too large to
                // matter. The optimum (0, 0) costs 0, the target given, so the loop ends when both
                // trials succeed; the walk length then stands at 200.
                autosolving(walk.get(), pop, p.problem.get(), 0, 1, 2, 1e9, 50);
                EXPECT_EQ(endsolve(1e9, 2, 0), 1);
                EXPECT_EQ(Statistiques->successes[0], 2);
                EXPECT_EQ(walk->walk_length, 200);
            } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        k.second();
    }
}
