// The walk of the local-search library (LSAlgorithm), its neighbourhood
// parameters, acceptance strategies, run statistics, and the go-with-the-
// winners population algorithms built on it.
#ifndef CVN_KARVIALGO_H
#define CVN_KARVIALGO_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "localsearch/cvncsproblem.h"

// Trace level of the run: 0 none; otherwise a line at every new best; 2 also
// records the moves and lets the dynamic neighbourhood adapt.
extern int TRACEMODE;

// Called at every move step when set: the solver's time-out and interruption
// poll, which may end the process or throw.
extern void (*karvi_poll)();

// The virtual hooks do nothing here, so this class on its own keeps fixed bounds. Subclasses
// override only the hooks through which they adapt, and algo_marche chooses which class to build
// from the command words.
class NeighborhoodSearch {
public:
    int min_neighbours;
    int max_neighbours;
    int exhaustion;
    // This and min_conflict are flags held as int: algo_marche sets them to 1 when their command
    // word is exactly "cv" or "mc", and to 0 for another word.
    int conflict_only;
    int min_conflict;
    // Between 0 and 1 when it comes from the grwrate command; algo_marche passes 0 for the other
    // methods.
    double rate;

    NeighborhoodSearch(int min, int max, int exhaustion, int conflict_only, int min_conflict, double rate);
    virtual ~NeighborhoodSearch() {}
    // The bounds come in by reference, so an override can change the caller's working values while
    // min_neighbours and max_neighbours keep the configured ones.
    virtual void dynamicmaxneighbors(int& maxn, int& minn, int64_t move_count) {}
    virtual void initsearch() {}
    virtual void spareneighboradjust(Configuration* config, Move* move) {}
    // Either condition is enough: a minimum of 2 gives true whatever the exhaustion value, while a
    // minimum of 1 with exhaustion 1 gives false.
    bool returnbestmove() const { return min_neighbours >= 2 || exhaustion > 1; }
    void adjust_neighborhood(Configuration* config, OpProblem* problem, int& maxn, int& minn, int64_t move_count);
};

// Built when the dynamic word of the command is 1, which takes precedence over the idwbsn variant.
// Its bounds adapt only at trace level 2, so the trace setting can change the search itself and
// not just its output.
class DynamicNeighborhoodSearch : public NeighborhoodSearch {
public:
    int initial_max;
    int initial_min;
    int adjust_period = 50;
    DynamicNeighborhoodSearch(int min, int max, int exhaustion, int conflict_only, int min_conflict, double rate);
    void initsearch() override;
    void dynamicmaxneighbors(int& maxn, int& minn, int64_t move_count) override;
};

// Built for the method idwbsn when the dynamic word is 0. It reacts to single moves through
// spareneighboradjust and leaves the other hooks inert.
class DynamicSpareneighbor : public NeighborhoodSearch {
public:
    // Belongs to the object, not to one walk, so its value carries over from call to call until
    // code resets it.
    int descent_mark = 0;
    using NeighborhoodSearch::NeighborhoodSearch;
    void spareneighboradjust(Configuration* config, Move* move) override;
};

// Not abstract on purpose: algo_marche creates it directly when the walk word names a population
// method, and it then accepts every move. The destructor is virtual because LSAlgorithm holds its
// strategy through this base type.
class Metaheuristic {
public:
    virtual ~Metaheuristic() {}
    virtual void executebeforemove(Move* move, Configuration* config, OpProblem* problem) {}
    virtual void reinit(OpProblem* problem) {}
    virtual bool acceptance(Move* move, Configuration* config) { return true; }
    virtual void adjustparameter(int parameter) {}
};

// Overrides nothing: the inherited acceptance, which returns true for every move, is the whole
// strategy.
class RandomSearch : public Metaheuristic {
};

// The fallback of algo_marche: walk methods without a strategy branch of their own, such as
// descente or idwa, get this one, and so does grwrate.
class GreedySearch : public Metaheuristic {
public:
    bool acceptance(Move* move, Configuration* config) override;
};

// Does not override reinit, so a temperature changed through adjustparameter is not put back by
// the inherited empty reinit.
class Metropolis : public Metaheuristic {
public:
    double temperature;
    explicit Metropolis(double t);
    bool acceptance(Move* move, Configuration* config) override;
    void adjustparameter(int parameter) override;
};

// The starting level is stored apart from the current one, so that it is still known after the
// level has moved. The walk length given here must match the one of the walk; algo_marche passes
// the same number to both.
class ThresholdAccepting : public Metaheuristic {
public:
    double initial_level;
    double level_step;
    double level;
    ThresholdAccepting(double level, int walk_length);
    void executebeforemove(Move* move, Configuration* config, OpProblem* problem) override;
    void reinit(OpProblem* problem) override;
    bool acceptance(Move* move, Configuration* config) override;
};

// Follows the same scheme as ThresholdAccepting, with a starting and a current temperature, and
// likewise needs the length of the walk that uses it.
class SimulatedAnnealing : public Metaheuristic {
public:
    double initial_temperature;
    double temperature_step;
    double temperature;
    int walk_steps;
    SimulatedAnnealing(double temperature, int walk_length);
    void executebeforemove(Move* move, Configuration* config, OpProblem* problem) override;
    void reinit(OpProblem* problem) override;
    bool acceptance(Move* move, Configuration* config) override;
    void adjustparameter(int parameter) override;
};

class TabuSearch : public Metaheuristic {
public:
    int tabu_length;
    // The list holds plain pointers: erasing an entry frees the list node but not the Move behind
    // it, so code that removes entries must also settle who deletes the move.
    std::list<Move*> tabu_list;
    explicit TabuSearch(int length);
    ~TabuSearch() override;
    void executebeforemove(Move* move, Configuration* config, OpProblem* problem) override;
    void reinit(OpProblem* problem) override;
    bool acceptance(Move* move, Configuration* config) override;
    void adjustparameter(int parameter) override;
    bool nontabumove(Move* move);
};

// Shares the list handling and the constructor of TabuSearch and replaces only the acceptance
// rule.
class TabuGreedySearch : public TabuSearch {
public:
    using TabuSearch::TabuSearch;
    bool acceptance(Move* move, Configuration* config) override;
};

// algo_marche checks that both rates lie between 0 and 1 before it narrows them to float.
class TabuAcceptingrate : public TabuSearch {
public:
    float worse_rate;
    float equal_rate;
    TabuAcceptingrate(int length, float Pd, float P0);
    bool acceptance(Move* move, Configuration* config) override;
};

// Replaces the bookkeeping hooks of TabuSearch but still inherits its list, nontabumove and
// adjustparameter.
class IncrTabuSearch : public TabuSearch {
public:
    int64_t step_counter = 0;
    // Starts empty, so it has to be sized for the problem before it is indexed.
    std::vector<int64_t> tabu_until;
    OpProblem* bound_problem = nullptr;
    using TabuSearch::TabuSearch;
    void executebeforemove(Move* move, Configuration* config, OpProblem* problem) override;
    void reinit(OpProblem* problem) override;
    bool acceptance(Move* move, Configuration* config) override;
};

class IncrTabuGreedySearch : public IncrTabuSearch {
public:
    using IncrTabuSearch::IncrTabuSearch;
    bool acceptance(Move* move, Configuration* config) override;
};

// Common interface of single walks and population methods. executer_essai calls initthreshold
// first, on a population already sorted worst first, and then run; the defaults do nothing.
class IncompleteAlgorithm {
public:
    std::string method_name;
    // Stored per object: a GWWAlgorithm and the walk it points to each have their own copy.
    // LSAlgorithmGWW::isfeasible reads the walk's copy, so a new threshold affects moves only once
    // it is written there.
    long long threshold = 0;
    virtual ~IncompleteAlgorithm() {}
    virtual void randomwalk(OpProblem* problem, Configuration* config) {}
    virtual void initthreshold(Configuration** population, int populationsize) {}
    virtual void run(OpProblem* problem, Configuration** population) {}
};

class LSAlgorithm : public IncompleteAlgorithm {
public:
    int walk_length;
    // The constructor takes only the length. algo_marche fills in this pointer and strategy
    // afterwards, and both must be set before the walk is used.
    NeighborhoodSearch* neighbourhood = nullptr;
    Metaheuristic* strategy = nullptr;
    int64_t move_count = 1;

    explicit LSAlgorithm(int walk_length);
    ~LSAlgorithm() override;
    // Copying is disabled because two walks would otherwise share the same neighbourhood and
    // strategy objects through raw pointers.
    LSAlgorithm(const LSAlgorithm&) = delete;
    LSAlgorithm& operator=(const LSAlgorithm&) = delete;
    void randomwalk(OpProblem* problem, Configuration* config) override;
    void initthreshold(Configuration** population, int populationsize) override;
    void run(OpProblem* problem, Configuration** population) override;
    virtual bool isfeasible(Move* move) { return true; }
    virtual int configurationmove(OpProblem* problem, Configuration* config);
    int test_bestfound(Move* move);
};

class LSAlgorithmGWW : public LSAlgorithm {
public:
    using LSAlgorithm::LSAlgorithm;
    // The limit itself is allowed: with threshold 10, a move evaluated at 10 passes and one at 11
    // is refused.
    bool isfeasible(Move* move) override { return move->evaluation <= threshold; }
};

// Statistics of a run. The per-trial arrays grow with the trials run, so
// that a large trial count costs nothing until its trials are made.
class Stat_GWW {
public:
    int nb_problems;
    // Indexed by current_problem, unlike the trial vectors, which are indexed by trial number.
    std::vector<int> successes;
    int first_success_stop = 0;
    int current_problem = 0;
    int nb_trials;
    std::vector<long long> trial_best;
    std::vector<float> trial_time;
    float mean_best = 0;
    int current_trial = 0;
    std::vector<int64_t> trial_moves, trial_ascents, trial_descents;
    double mean_moves = 0;
    // Runs parallel to recent_neighbours: ecriture_fin_lsrun reads both with one index, so an
    // entry added to one needs its partner in the other.
    std::vector<long long> recent_evaluations;
    std::vector<int> recent_neighbours;
    // Grows with each execution_report call, whereas mean_time is worked out per problem in
    // ecriture_stat_probleme.
    float total_time = 0;
    float mean_time = 0;
    int threshold_changes = 0;
    // Trials begun in the current problem (current_trial + 1 once one ran).
    int trials_run = 0;

    Stat_GWW(int nb_problems, int nb_trials);
    void init_pb(int problem);
    void init_run();
    void init_try(int trial);
    void record_move(long long evaluation, int neighbours);
    void execution_report(int trial, long long value);
};

// Dereferenced without a null test by executer_essai and by the writers that print statistics, so
// it must point to an object before a trial starts.
extern Stat_GWW* Statistiques;

// The last n recorded evaluations: -1 when the last is below the one n
// places from its end, else the largest minus the smallest.
long long analyselastvaluations(int n);

// ---------------------------------------------------- population algorithms

class GWWAlgorithm : public IncompleteAlgorithm {
public:
    int population_size;
    int regroup_test;
    int last_move_descent;
    int elitism;
    int stagnation_stop;
    long long threshold_delta = 0;
    // The largest 32-bit int, in effect no limit; NothresholdGWWAlgorithm is the variant whose
    // constructor takes an iteration count.
    int iteration_limit = 2147483647;
    int threshold_changes = 0;
    // Null after construction; algo_gww attaches the walk, so an object built in another way must
    // be given one before it runs.
    LSAlgorithm* walk = nullptr;

    GWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop);
    ~GWWAlgorithm() override;
    GWWAlgorithm(const GWWAlgorithm&) = delete;
    GWWAlgorithm& operator=(const GWWAlgorithm&) = delete;
    void randomwalk(OpProblem* problem, Configuration* config) override;
    void initthreshold(Configuration** population, int populationsize) override;
    void run(OpProblem* problem, Configuration** population) override;
    virtual void populationrandomwalk(OpProblem* problem, Configuration** population);
    // From here to thresholdchangesupdate, the hooks are neutral defaults that variants override
    // to define their threshold and regrouping policy.
    virtual int nb_threshold_population(Configuration** population) { return 0; }
    virtual void thresholdupdate() {}
    virtual void thresholdcomputedelta(Configuration** population) {}
    virtual void regrouping(Configuration** population) {}
    virtual void thresholdchangesupdate() {}
    void populationkeepbest(OpProblem* problem, Configuration** population);
};

// Supplies the threshold handling shared by its variants, but leaves thresholdcomputedelta and
// regrouping as the empty defaults for subclasses to define.
class ThresholdGWWAlgorithm : public GWWAlgorithm {
public:
    using GWWAlgorithm::GWWAlgorithm;
    void initthreshold(Configuration** population, int populationsize) override;
    int nb_threshold_population(Configuration** population) override;
    void thresholdupdate() override;
    void thresholdchangesupdate() override;
};

class StandardGWWAlgorithm : public ThresholdGWWAlgorithm {
public:
    double descent_factor;
    long long gww_lower_bound;
    StandardGWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop,
        double descent_factor, long long lower_bound);
    void thresholdcomputedelta(Configuration** population) override;
    void regrouping(Configuration** population) override;
};

// Differs from its parent only in how the delta is computed; regrouping is inherited.
class FastStandardGWWAlgorithm : public StandardGWWAlgorithm {
public:
    using StandardGWWAlgorithm::StandardGWWAlgorithm;
    void thresholdcomputedelta(Configuration** population) override;
};

class AdaptiveGWWAlgorithm : public ThresholdGWWAlgorithm {
public:
    // Used as a position in the sorted population, so it must stay between 1 and the population
    // size; algo_gww enforces this on the values it reads.
    int killed_count;
    AdaptiveGWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop, int killed);
    void thresholdcomputedelta(Configuration** population) override;
    void regrouping(Configuration** population) override;
};

class FastAdaptGWWAlgorithm : public AdaptiveGWWAlgorithm {
public:
    double descent_factor;
    int max_killed;
    FastAdaptGWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop,
        int killed, int max_killed, double descent_factor);
    void thresholdcomputedelta(Configuration** population) override;
};

// Takes a distance factor in place of a killed count, so the count held by the parent does not
// come from the command.
class MedianAdaptGWWAlgorithm : public AdaptiveGWWAlgorithm {
public:
    double distance_factor;
    MedianAdaptGWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop,
        double distance_factor);
    void thresholdcomputedelta(Configuration** population) override;
};

class BestAdaptGWWAlgorithm : public AdaptiveGWWAlgorithm {
public:
    double distance_factor;
    BestAdaptGWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop,
        double distance_factor);
    void thresholdcomputedelta(Configuration** population) override;
};

// Derives from GWWAlgorithm directly, so the threshold hooks stay empty and only regrouping is
// specialised.
class NothresholdGWWAlgorithm : public GWWAlgorithm {
public:
    int killed_count;
    NothresholdGWWAlgorithm(int population, int regroup_test, int last_move_descent, int elitism, int stagnation_stop,
        int killed, int iterations);
    void regrouping(Configuration** population) override;
};

#endif
