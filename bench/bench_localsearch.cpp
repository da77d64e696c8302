// Times the local search on a random network of 2000 variables of 10 values
// with 10000 binary and 1000 ternary tables: the conversion of the network
// by the bridge, a full evaluation with its conflict tables, and candidates
// and moves per second of the default walk and of the same walk over all
// variables ("x" for "cv").
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localsearch/cvnkarvialgo.h"
#include "localsearch/cvnkarviutil.h"
#include "localsearch/cvnnarycsproblem.h"
#include "search/cvnsolver.h"

using Clock = std::chrono::steady_clock;

namespace {
const int N = 2000, D = 10, BINARY = 10000, TERNARY = 1000;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One cost function. The costs form a flat array with D entries per variable of the scope
// multiplied together, and the bridge and the hand-built network both receive them in this same
// order.
struct Table {
    std::vector<int> scope;
    std::vector<Cost> costs;
};

std::vector<Table> randomTables(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> var(0, N - 1), cost(0, 20);
    std::vector<Table> tables;
    for (int k = 0; k < BINARY + TERNARY; k++) {
        // The first BINARY tables have two variables and the remaining TERNARY have three, so the
        // order of the list is fixed by arity.
        int arity = k < BINARY ? 2 : 3;
        Table t;
        // Draws again until the scope holds distinct variables. Only repeats inside one table are
        // refused: two tables may have the same scope.
        while ((int)t.scope.size() < arity) {
            int v = var(rng);
            bool fresh = true;
            for (int w : t.scope)
                fresh = fresh && w != v;
            if (fresh)
                t.scope.push_back(v);
        }
        // 100 costs for a binary table and 1000 for a ternary one, so each kind contributes a
        // million costs to the network.
        int size = arity == 2 ? D * D : D * D * D;
        for (int i = 0; i < size; i++)
            t.costs.push_back(cost(rng));
        tables.push_back(t);
    }
    return tables;
}

// Counts the candidates the walk draws.
struct CountingProblem : KARVI::NaryCSProblem {
    long long candidates = 0;
    using KARVI::NaryCSProblem::NaryCSProblem;
    void next_move(Configuration* c, Move* m, NeighborhoodSearch* n) override
    {
        // Counted before the base class draws the move, which leaves the walk itself unchanged and
        // adds one increment to its cost per candidate.
        candidates++;
        KARVI::NaryCSProblem::next_move(c, m, n);
    }
};

void conversion(const std::vector<Table>& tables)
{
    cvninit();
    Corvane::verbose = -1;
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
    WeightedCSP* w = solver->getWCSP();
    for (int i = 0; i < N; i++)
        w->makeEnumeratedVariable("x" + std::to_string(i), 0, D - 1);
    for (const Table& t : tables) {
        // A copy is handed over, so the shared tables stay as generated for the walks that follow.
        std::vector<Cost> costs = t.costs;
        if (t.scope.size() == 2)
            w->postBinaryConstraint(t.scope[0], t.scope[1], costs);
        else
            w->postTernaryConstraint(t.scope[0], t.scope[1], t.scope[2], costs);
    }
    w->sortConstraints();
    // Value 0 lies in every domain 0..D-1, so this is a valid complete assignment to pass in.
    std::vector<Value> supports(N, 0);
    // No trial: the call converts the network and returns.
    Clock::time_point start = Clock::now();
    solver->narycsp("0 1 0 idwa 0 cv v 0 200 1 0 0", supports);
    std::printf("conversion by the bridge: %.3f s\n", seconds(start));
}

// Builds the local search network directly from the tables, without the bridge, then runs both
// walks on it. Variables and tables are shared by the two runs; the problem, configurations and
// statistics are made anew for each.
void walks(const std::vector<Table>& spec)
{
    std::vector<std::vector<int>> lists(N);
    std::vector<int> domainOf(N), links;
    std::vector<std::vector<int>> linkLists(N);
    for (int v = 0; v < N; v++) {
        for (int k = 0; k < D; k++)
            lists[v].push_back(k);
        // Each variable points to its own value list, although the lists are all equal.
        domainOf[v] = v;
    }
    std::vector<KARVI::NaryVariable> variables(N);
    std::vector<KARVI::NaryVariable*> variablePointers;
    for (KARVI::NaryVariable& v : variables)
        variablePointers.push_back(&v);
    std::vector<KARVI::NaryConstraint> tables;
    // The reservation is required: the variables and tablePointers keep addresses of elements, and
    // a reallocation during emplace_back would leave them dangling.
    tables.reserve(spec.size());
    std::vector<KARVI::NaryConstraint*> tablePointers;
    for (const Table& t : spec) {
        tables.emplace_back((int)t.scope.size());
        KARVI::NaryConstraint& c = tables.back();
        c.scope = t.scope;
        c.compute_indexmultiplyers(lists.data());
        c.tuple_costs.assign(t.costs.begin(), t.costs.end());
        for (int v : t.scope)
            variables[v].constraints.push_back(&c);
        tablePointers.push_back(&c);
    }
    for (const char* choice : { "cv", "x" }) {
        // A new problem for each walk, so its candidate count starts from 0 and the rates of the
        // two walks do not mix.
        CountingProblem problem(N, (int)tables.size());
        problem.largest_domain = D;
        problem.variables = &variablePointers;
        problem.tables = &tablePointers;
        problem.set_domains_connections(domainOf.data(), lists.data(), linkLists.data());
        Configuration* pop[1];
        problem.init_population(pop, 1);
        // Takes ownership of the raw configurations once init_population has filled them. They are
        // declared after the problem and so are released before it.
        std::unique_ptr<Configuration> owned(pop[0]), best(problem.best_found);
        problem.allocate_moves();
        Stat_GWW stats(1, 1);
        // The global points to a local object, so it must be set before the trial and is cleared
        // before stats goes out of scope.
        Statistiques = &stats;
        stats.init_pb(0);
        problem.random_configuration(pop[0]);
        Clock::time_point start = Clock::now();
        // The result is stored as well as timed, so that the walk starts from a configuration
        // whose evaluation matches its values.
        pop[0]->evaluation = problem.config_evaluation(pop[0]);
        std::printf("config_evaluation: %.4f s\n", seconds(start));

        // The two commands differ only in this one word, which keeps the walks comparable.
        std::string command = std::string("0 1 1 idwa 100000 ") + choice + " v 0 200 1 0 0";
        char** words = nullptr;
        int count = split(("bin/Linux/narycsp /dev/stdout /dev/stdin " + command).c_str(), ' ', &words);
        KarviCommand parsed = karvi_parse(words);
        // The words are released only after parsing, with the count that split returned.
        free_words(words, count);
        std::unique_ptr<IncompleteAlgorithm> algo(parsed.algorithm);
        start = Clock::now();
        executer_essai(&problem, algo.get(), pop, 1, 1, 0, nullptr);
        double t = seconds(start);
        // One trial is run, so its figures are at index 0. Dividing by the double t gives rates in
        // floating point.
        std::printf("walk \"%s\": %.3f s, %.0f candidates/s, %.0f moves/s, best %lld\n", command.c_str(), t,
            problem.candidates / t, stats.trial_moves[0] / t, stats.trial_best[0]);
        Statistiques = nullptr;
    }
}
}

int main()
{
    std::vector<Table> tables = randomTables(1);
    conversion(tables);
    walks(tables);
    return 0;
}
