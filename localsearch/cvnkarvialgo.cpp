/*
 * Runs local search on one configuration or on a population. A single step samples neighbours,
 * lets a strategy accept or refuse them, and executes the chosen move; a walk repeats this until
 * the target cost or the step limit. The population algorithms alternate walks with regrouping,
 * which overwrites bad particles with copies of better ones, mostly under a falling cost
 * threshold. Statistics are shared through the global Statistiques, so it must exist and init_try
 * must have run before any walk. Strategies carry state between moves and need reinit before use.
 */
#include "localsearch/cvnkarvialgo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "localsearch/cvnkarviutil.h"
#include "localsearch/cvntimer.h"

// Zero is silent and any other value reports each new best. Level 2 also records moves, and the
// dynamic neighbourhood adapts at that level alone because it reads those records.
int TRACEMODE = 0;
// Optional hook called at the start of every step, before any state changes; null means no
// polling.
void (*karvi_poll)() = nullptr;
// Dereferenced without a null test throughout the walk, so it has to be set first.
Stat_GWW* Statistiques = nullptr;

namespace {
// A double count turned into an int: within 0..INT_MAX, and 0 for NaN.
int cappedCount(double x)
{
    // Written as a negated comparison because every comparison with NaN is false: x <= 0 would let
    // NaN through to the cast.
    if (!(x > 0))
        return 0;
    // Converting a double beyond the int range is undefined behaviour, so the cap has to come
    // before the cast.
    if (x >= (double)INT_MAX)
        return INT_MAX;
    return (int)x;
}

// Trace level 2 keeps this many of the last moves.
const size_t RECENT_KEPT = 1000;
}

// ----------------------------------------------------------- neighbourhoods

NeighborhoodSearch::NeighborhoodSearch(int min, int max, int exh, int conflict, int minconflict, double r)
    : min_neighbours(min)
    , max_neighbours(max)
    , exhaustion(exh)
    , conflict_only(conflict)
    , min_conflict(minconflict)
    , rate(r)
{
}

// Sets how many neighbours the coming move may try. With rate 0 the fixed bounds apply; otherwise
// the maximum is a share of the neighbourhood. For 10 variables, a largest domain of 5 and rate
// 0.5 it is 10 * 0.5 * 4 = 20, and a minimum of 30 drops to 20.
void NeighborhoodSearch::adjust_neighborhood(Configuration* config, OpProblem* problem, int& maxn, int& minn, int64_t move_count)
{
    // Has to precede the count below, which reads the size of the refreshed list.
    if (conflict_only)
        problem->compute_var_conflict(config);
    if (rate == 0) {
        maxn = max_neighbours;
        minn = min_neighbours;
    } else {
        double n = conflict_only ? (double)config->conflict_variables.size() : (double)config->size;
        maxn = cappedCount(n * rate * (problem->largest_domain - 1));
        minn = std::min(min_neighbours, maxn);
    }
    if (TRACEMODE == 2)
        dynamicmaxneighbors(maxn, minn, move_count);
    if (conflict_only)
        problem->adjust_parameters(config, maxn, minn);
}

// The bounds are kept twice because the search changes the working pair while it runs.
DynamicNeighborhoodSearch::DynamicNeighborhoodSearch(int min, int max, int exh, int conflict, int minconflict, double r)
    : NeighborhoodSearch(min, max, exh, conflict, minconflict, r)
    , initial_max(max)
    , initial_min(min)
{
}

// Undoes the adaptation of an earlier run, so that each run starts from the configured bounds.
void DynamicNeighborhoodSearch::initsearch()
{
    max_neighbours = initial_max;
    min_neighbours = initial_min;
}

// Every adjust_period moves, looks at the last ten recorded costs. A flat window shrinks the
// maximum, so that the walk is less choosy and moves on; a spread of 2 or more without progress
// raises it. Large values change by a tenth, small ones by one: 50 becomes 45 and 20 becomes 19,
// or 30 becomes 33 and 20 becomes 21. A spread of exactly 1 changes nothing.
void DynamicNeighborhoodSearch::dynamicmaxneighbors(int& maxn, int& minn, int64_t moves)
{
    // A population pass starts its move count at 0, which is a multiple of any period, hence the
    // separate test.
    if (moves <= 0 || moves % adjust_period != 0)
        return;
    // Failed steps count as moves but record nothing: the window may be short.
    const std::vector<long long>& recent = Statistiques->recent_evaluations;
    if (recent.size() >= 10) {
        auto first = recent.end() - 10;
        long long smallest = *std::min_element(first, recent.end());
        long long largest = *std::max_element(first, recent.end());
        // A last cost below the first of the window means the search is descending, and the bounds
        // are left alone.
        if (!(recent.back() < *first)) {
            if (smallest == largest) {
                if (maxn > 20) {
                    maxn = (int)(maxn * 0.9);
                    // Written back so that, with rate 0, the next move starts from the adapted
                    // maximum.
                    max_neighbours = maxn;
                } else if (maxn >= 3) {
                    maxn--;
                    max_neighbours--;
                }
            } else if (largest - smallest >= 2) {
                if (maxn <= 20) {
                    maxn++;
                    max_neighbours++;
                } else if (maxn <= 9999) {
                    maxn = (int)(maxn * 1.1);
                    max_neighbours = maxn;
                }
            }
        }
    }
    minn = std::min(minn, maxn);
}

// Adapts how many refused neighbours are considered for a fallback move. It runs before the move
// is executed, so config still holds the old cost. A worsening move shrinks the number by 1.2: 13
// becomes 10. An improving one raises it by at least 1, up to max_neighbours: with 4 ascents, 5
// descents and a mark of 2, the divisor is 4 and 50 grows to 60.
void DynamicSpareneighbor::spareneighboradjust(Configuration* config, Move* move)
{
    int t = Statistiques->current_trial;
    if (move->evaluation > config->evaluation) {
        // The ascent count is updated after the step, so 0 here identifies the first worsening
        // move, and descents made before it are discounted later.
        if (Statistiques->trial_ascents[t] == 0)
            descent_mark = (int)std::min<int64_t>(Statistiques->trial_descents[t], INT_MAX);
        exhaustion = (int)(exhaustion / 1.2);
        // Stays at 1 or more, because configurationmove reads 0 as an order to make no fallback
        // move at all.
        if (exhaustion == 0)
            exhaustion = 1;
    } else if (move->evaluation < config->evaluation) {
        double divisor = std::max(1.0, (double)Statistiques->trial_descents[t] + 1 - descent_mark);
        double x = (double)Statistiques->trial_ascents[t] / divisor * 1.2 * exhaustion;
        // Computed in long long so that adding 1 cannot overflow before the cap is applied.
        long long next = (x - exhaustion > 1) ? cappedCount(x) : (long long)exhaustion + 1;
        exhaustion = (int)std::min<long long>(next, max_neighbours);
    }
}

// ---------------------------------------------------------------- strategies

bool GreedySearch::acceptance(Move* move, Configuration* config) { return move->evaluation <= config->evaluation; }

namespace {
bool metropolisAccepts(Move* move, Configuration* config, double temperature)
{
    // Moves that do not worsen the cost pass without a random draw, so the random sequence
    // advances on worsening moves alone.
    if (move->evaluation <= config->evaluation)
        return true;
    double r = drand48();
    // The chance falls with the size of the rise: a rise of 2 at temperature 4 passes with
    // probability exp(-0.5), about 0.61.
    return std::exp((double)(config->evaluation - move->evaluation) / temperature) > r;
}
}

Metropolis::Metropolis(double t)
    : temperature(t)
{
}

bool Metropolis::acceptance(Move* move, Configuration* config) { return metropolisAccepts(move, config, temperature); }

// The integer parameter is in hundredths: 150 gives a temperature of 1.5.
void Metropolis::adjustparameter(int parameter) { temperature = parameter / 100.0; }

ThresholdAccepting::ThresholdAccepting(double l, int walk_length)
    : initial_level(l)
    , level_step(l / walk_length)
    , level(l)
{
}

// Called once for each executed move, so failed steps do not lower the level.
void ThresholdAccepting::executebeforemove(Move*, Configuration*, OpProblem*) { level -= level_step; }

void ThresholdAccepting::reinit(OpProblem*) { level = initial_level; }

bool ThresholdAccepting::acceptance(Move* move, Configuration* config)
{
    // Strict, so at level 0 even a move of equal cost is refused. At level 2.5 a rise of 2 passes
    // and a rise of 3 does not.
    return (double)(move->evaluation - config->evaluation) < level;
}

// Cooling is linear: from 10 over 5 moves, the moves are judged at 10, 8, 6, 4 and 2. The
// temperature returns to its start through reinit.
SimulatedAnnealing::SimulatedAnnealing(double t, int walk_length)
    : initial_temperature(t)
    , temperature_step(t / walk_length)
    , temperature(t)
    , walk_steps(walk_length)
{
}

void SimulatedAnnealing::executebeforemove(Move*, Configuration*, OpProblem*) { temperature -= temperature_step; }

void SimulatedAnnealing::reinit(OpProblem*) { temperature = initial_temperature; }

bool SimulatedAnnealing::acceptance(Move* move, Configuration* config)
{
    return metropolisAccepts(move, config, temperature);
}

// Changes the start and the step at once, but the current temperature stays until the next reinit.
void SimulatedAnnealing::adjustparameter(int parameter)
{
    initial_temperature = parameter / 100.0;
    temperature_step = initial_temperature / walk_steps;
}

TabuSearch::TabuSearch(int length)
    : tabu_length(length)
{
}

TabuSearch::~TabuSearch()
{
    for (Move* m : tabu_list)
        delete m;
}

// Records what must not be redone. It has to run before the move is executed, because the tabu
// entry is derived from the configuration as it stands before the change.
void TabuSearch::executebeforemove(Move* move, Configuration* config, OpProblem*)
{
    // Drops the oldest entries when adjustparameter has shortened the list. A negative length
    // counts as 0 and empties it.
    while ((long long)tabu_list.size() > std::max(tabu_length, 0)) {
        delete tabu_list.front();
        tabu_list.pop_front();
    }
    if (tabu_length <= 0)
        return;
    if ((long long)tabu_list.size() < tabu_length) {
        tabu_list.push_back(move->computetabumove(config));
        return;
    }
    // A full list: the oldest entry, node and move, carries the new one, so
    // that a move step allocates nothing.
    tabu_list.splice(tabu_list.end(), tabu_list, tabu_list.begin());
    // The entry is overwritten in place; its former ban ends here.
    tabu_list.back()->settabumove(move, config);
}

void TabuSearch::reinit(OpProblem*)
{
    for (Move* m : tabu_list)
        delete m;
    tabu_list.clear();
}

// Scans the whole list, so its cost grows with the tabu length; an empty list lets every move
// pass.
bool TabuSearch::nontabumove(Move* move)
{
    for (Move* m : tabu_list)
        if (m->eqmove(move))
            return false;
    return true;
}

// The cost plays no part here: a worse move passes if it is not tabu. A tabu move that beats the
// trial's best is accepted by configurationmove without asking.
bool TabuSearch::acceptance(Move* move, Configuration*) { return nontabumove(move); }

void TabuSearch::adjustparameter(int parameter) { tabu_length = parameter; }

bool TabuGreedySearch::acceptance(Move* move, Configuration* config)
{
    // The cheap cost test comes first and spares the list scan for worsening moves.
    return move->evaluation <= config->evaluation && nontabumove(move);
}

TabuAcceptingrate::TabuAcceptingrate(int length, float Pd, float P0)
    : TabuSearch(length)
    , worse_rate(Pd)
    , equal_rate(P0)
{
}

// Improving moves pass, the others by chance. An equal move that fails its first draw gets the
// second one too: with equal_rate 0.5 and worse_rate 0.2 it passes with probability 0.5 + 0.5 *
// 0.2 = 0.6.
bool TabuAcceptingrate::acceptance(Move* move, Configuration* config)
{
    if (!nontabumove(move))
        return false;
    if (move->evaluation < config->evaluation)
        return true;
    if (move->evaluation == config->evaluation && drand48() < equal_rate)
        return true;
    return drand48() < worse_rate;
}

// Replaces the list by an array of expiry steps, so that a tabu test is one lookup. With length 3
// at step 10 the entry becomes 14 and the counter 11: the move is refused at steps 11, 12 and 13
// and allowed again at 14.
void IncrTabuSearch::executebeforemove(Move* move, Configuration* config, OpProblem*)
{
    if (!bound_problem)
        return;
    tabu_until[bound_problem->tabuinverseindex(move, config)] = step_counter + tabu_length + 1;
    step_counter++;
}

// Binds the problem and sizes the array to its index range. Zero entries against a counter of 0
// mean that nothing is tabu at first. Until this has run, the strategy records nothing and accepts
// every move.
void IncrTabuSearch::reinit(OpProblem* problem)
{
    bound_problem = problem;
    tabu_until.assign((size_t)std::max<long long>(problem->nbtabuindex(), 0), 0);
    step_counter = 0;
}

bool IncrTabuSearch::acceptance(Move* move, Configuration* config)
{
    return !bound_problem || step_counter >= tabu_until[bound_problem->tabuindex(move, config)];
}

bool IncrTabuGreedySearch::acceptance(Move* move, Configuration* config)
{
    return move->evaluation <= config->evaluation && IncrTabuSearch::acceptance(move, config);
}

// ---------------------------------------------------------------------- walk

LSAlgorithm::LSAlgorithm(int length)
    : walk_length(length)
{
}

// The walk owns its neighbourhood and its strategy, so neither may be shared with another walk.
LSAlgorithm::~LSAlgorithm()
{
    delete neighbourhood;
    delete strategy;
}

// The largest possible value, which no evaluation can exceed.
void LSAlgorithm::initthreshold(Configuration**, int) { threshold = LLONG_MAX; }

// Walks the first configuration alone; the rest of the population is not touched.
void LSAlgorithm::run(OpProblem* problem, Configuration** population)
{
    move_count = 1;
    neighbourhood->initsearch();
    randomwalk(problem, population[0]);
}

// Makes up to walk_length steps and stops early at the target. A step that finds no move uses up
// the budget but is not counted in trial_moves. The strategy is reset even when the length is 0.
void LSAlgorithm::randomwalk(OpProblem* problem, Configuration* config)
{
    strategy->reinit(problem);
    if (walk_length < 1)
        return;
    int t = Statistiques->current_trial;
    long long prev = config->evaluation;
    for (int j = 0;; j++) {
        if (configurationmove(problem, config) == 1) {
            Statistiques->trial_moves[t]++;
            if (config->evaluation < prev)
                Statistiques->trial_descents[t]++;
            else if (config->evaluation > prev)
                Statistiques->trial_ascents[t]++;
        }
        // Tested after the step, so a walk of length 1 or more makes one attempt even from a
        // configuration already at the target.
        if (config->evaluation == problem->target_evaluation || j + 1 >= walk_length)
            break;
        prev = config->evaluation;
    }
}

int LSAlgorithm::test_bestfound(Move* move)
{
    long long& best = Statistiques->trial_best[Statistiques->current_trial];
    if (move->evaluation < best) {
        best = move->evaluation;
        return 1;
    }
    return 0;
}

// Makes one step and returns 1, or returns 0 with the configuration unchanged when no move could
// be chosen. Neighbours are sampled first, then one is picked: an accepted one if there is any,
// otherwise a fallback that depends on exhaustion. The scratch moves of the problem are
// overwritten.
int LSAlgorithm::configurationmove(OpProblem* problem, Configuration* config)
{
    if (karvi_poll)
        karvi_poll();
    NeighborhoodSearch* nbh = neighbourhood;
    Move* trial = problem->try_move;
    Move* first = problem->first_feasible;
    Move* best = problem->best_neighbour;
    // Marks the slot as empty, so that any real cost is lower and fills it.
    best->evaluation = LLONG_MAX;
    int i = 0, rejected = 0;
    bool accepted = false, found_feasible = false, new_best = false;
    int maxn, minn;
    nbh->adjust_neighborhood(config, problem, maxn, minn, move_count);

    long long& trialBest = Statistiques->trial_best[Statistiques->current_trial];
    // Tries at least minn neighbours, then goes on until one is accepted or maxn is reached. With
    // bounds 5 and 100, an acceptance at the third neighbour stops after 5, one at the fortieth
    // stops there, and none at all stops after 100. Infeasible neighbours count too.
    while (!(i >= minn && (i >= maxn || accepted))) {
        problem->next_move(config, trial, nbh);
        if (isfeasible(trial)) {
            if (!found_feasible) {
                first->copymove(trial);
                found_feasible = true;
            }
            bool toAccept = false, toRetain = false;
            // A neighbour better than anything in this trial is accepted without asking the
            // strategy, which lets it override a tabu.
            if (trial->evaluation < trialBest) {
                if (TRACEMODE != 0) {
                    // Stopping the timers makes the elapsed time readable; they restart below so
                    // that timing goes on after the report.
                    stop_timers(VIRTUAL);
                    Statistiques->trial_time[Statistiques->current_trial] += virtual_ulapse + virtual_slapse;
                    ecriture_meilleure_valeur(method_name, trial->evaluation, threshold, move_count, nbh->max_neighbours);
                    start_timers();
                }
                trialBest = trial->evaluation;
                new_best = true;
                toAccept = true;
            } else if (new_best) {
                // Once a new best is in hand the strategy is no longer consulted; the cost
                // comparison further down decides.
                toAccept = true;
            } else if (!accepted) {
                if (strategy->acceptance(trial, config))
                    toAccept = true;
                else {
                    // While nothing is accepted, the best slot serves as a fallback and holds the
                    // cheapest of the first refused neighbours, as many as exhaustion allows.
                    if (nbh->exhaustion > 1 && trial->evaluation < best->evaluation && rejected < nbh->exhaustion)
                        best->copymove(trial);
                    rejected++;
                }
            } else {
                // With a minimum above 1 the sampling continues after an acceptance, and a cheaper
                // neighbour replaces the kept one if the strategy agrees.
                if (minn > 1 && trial->evaluation < best->evaluation && strategy->acceptance(trial, config))
                    toRetain = true;
                else
                    rejected++;
            }
            if (toAccept && !accepted) {
                accepted = true;
                // Throws out the refused fallback. A cheap but tabu neighbour would otherwise stay
                // in the slot and beat the accepted one.
                best->evaluation = LLONG_MAX;
            }
            if ((toAccept || toRetain) && minn > 1 && trial->evaluation < best->evaluation)
                best->copymove(trial);
        }
        i++;
    }
    // Failed steps are counted as well, which keeps the adaptation period running when the walk is
    // stuck.
    move_count++;

    // With a minimum of 1 or less the loop ended on the accepted trial, so that object still holds
    // it. With nothing accepted, exhaustion 0 gives no move, 1 the first feasible neighbour, and
    // more the cheapest refused one.
    Move* chosen;
    if (accepted)
        chosen = (minn <= 1) ? trial : best;
    else if (nbh->exhaustion == 0 || !found_feasible)
        return 0;
    else if (nbh->exhaustion == 1)
        chosen = first;
    else if (best->evaluation == LLONG_MAX)
        return 0;
    else
        chosen = best;

    // This call and the next two need the configuration as it was before the move, to compare
    // costs, derive the tabu entry and update conflicts. Execution therefore comes last.
    nbh->spareneighboradjust(config, chosen);
    strategy->executebeforemove(chosen, config, problem);
    config->update_conflicts(problem, chosen);
    problem->move_execution(config, chosen);
    if (TRACEMODE == 2)
        Statistiques->record_move(chosen->evaluation, i);
    // Copied after execution, so that the saved configuration has both the new values and the new
    // cost.
    if (new_best)
        problem->best_found->copy_element(config);
    return 1;
}

// ---------------------------------------------------------------- statistics

Stat_GWW::Stat_GWW(int problems, int trials)
    : nb_problems(problems)
    , successes((size_t)std::max(problems, 1), 0)
    , nb_trials(trials)
{
}

void Stat_GWW::init_pb(int problem)
{
    current_problem = problem;
    threshold_changes = 0;
    trials_run = 0;
}

void Stat_GWW::init_run() { successes[current_problem] = 0; }

// Opens a trial and grows the arrays when the trial number is new. The best cost is not reset: a
// new slot holds 0, and since the walk looks for costs below it, the starting cost has to be
// stored there before walking.
void Stat_GWW::init_try(int trial)
{
    current_trial = trial;
    size_t needed = (size_t)trial + 1;
    if (trial_best.size() < needed) {
        trial_best.resize(needed, 0);
        trial_time.resize(needed, 0);
        trial_moves.resize(needed, 0);
        trial_ascents.resize(needed, 0);
        trial_descents.resize(needed, 0);
    }
    trial_moves[trial] = trial_ascents[trial] = trial_descents[trial] = 0;
    trial_time[trial] = 0;
    // Keeps costs of the previous trial out of the window that drives the neighbour count.
    recent_evaluations.clear();
    recent_neighbours.clear();
    trials_run = std::max(trials_run, trial + 1);
}

// Trims both lists together so that their entries stay paired. At 2000 entries the oldest 1000 go,
// which spreads the cost of shifting over 1000 moves.
void Stat_GWW::record_move(long long evaluation, int neighbours)
{
    if (recent_evaluations.size() >= 2 * RECENT_KEPT) {
        recent_evaluations.erase(recent_evaluations.begin(), recent_evaluations.end() - RECENT_KEPT);
        recent_neighbours.erase(recent_neighbours.begin(), recent_neighbours.end() - RECENT_KEPT);
    }
    recent_evaluations.push_back(evaluation);
    recent_neighbours.push_back(neighbours);
}

// Sums up the last n recorded costs: -1 if the last is below the first, otherwise the spread
// between the extremes. A result of 0 means either a flat window or too few records.
long long analyselastvaluations(int n)
{
    const std::vector<long long>& recent = Statistiques->recent_evaluations;
    if (n <= 0 || recent.size() < (size_t)n)
        return 0;
    auto first = recent.end() - n;
    if (recent.back() < *first)
        return -1;
    return *std::max_element(first, recent.end()) - *std::min_element(first, recent.end());
}

// ------------------------------------------------------ population algorithms

GWWAlgorithm::GWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation)
    : population_size(population)
    , regroup_test(regroup)
    , last_move_descent(lastmove)
    , elitism(elit)
    , stagnation_stop(stagnation)
{
}

GWWAlgorithm::~GWWAlgorithm() { delete walk; }

void GWWAlgorithm::initthreshold(Configuration**, int) { walk->threshold = LLONG_MAX; }

// A flagged particle makes walk_length steps, an unflagged one just the last. With
// stagnation_stop, a failed step ends the walk before that last step.
void GWWAlgorithm::randomwalk(OpProblem* problem, Configuration* config)
{
    int t = Statistiques->current_trial;
    if (config->walk_flag && walk->walk_length > 1) {
        for (int s = 0; s < walk->walk_length - 1; s++) {
            if (walk->configurationmove(problem, config))
                Statistiques->trial_moves[t]++;
            else if (stagnation_stop)
                return;
            if (config->evaluation == problem->target_evaluation)
                return;
        }
    }
    // For the last step the threshold may be lowered by the current delta, so that the particle is
    // pushed towards the next level. It is restored because the other particles start from the
    // same threshold.
    long long saved = walk->threshold;
    if (last_move_descent)
        thresholdupdate();
    if (walk->configurationmove(problem, config))
        Statistiques->trial_moves[t]++;
    if (last_move_descent)
        walk->threshold = saved;
}

// Walks the particles in turn and stops at the first that reaches the target, leaving the later
// ones as they are.
void GWWAlgorithm::populationrandomwalk(OpProblem* problem, Configuration** population)
{
    walk->move_count = 0;
    for (int i = 0; i < population_size; i++) {
        randomwalk(problem, population[i]);
        if (population[i]->evaluation == problem->target_evaluation)
            break;
    }
}

// Puts the best configuration found back in place of the worst particle. The population is ordered
// from worst to best, so the new arrival at index 0 calls for another sort before the last entry
// is read as the best.
void GWWAlgorithm::populationkeepbest(OpProblem* problem, Configuration** population)
{
    if (elitism && problem->best_found->evaluation < population[population_size - 1]->evaluation) {
        population[0]->copy_element(problem->best_found);
        populationsort(population, population_size);
    }
}

// Expects a population sorted from worst to best. It ends when the target is reached, the
// threshold falls below the best cost, or the iterations run out.
void GWWAlgorithm::run(OpProblem* problem, Configuration** population)
{
    int n = population_size;
    long long best = population[n - 1]->evaluation;
    int remaining = iteration_limit;
    // Particle walks do not re-initialise the strategy: a threshold, a
    // temperature or an incremental tabu array starts afresh once per run.
    walk->strategy->reinit(problem);
    for (int i = 0; i < n; i++)
        population[i]->walk_flag = regroup_test ? 0 : 1;
    // The delta must be known before the threshold moves, and it remains in use for the lowered
    // last steps of the next round.
    thresholdcomputedelta(population);
    thresholdupdate();
    if (ofile)
        *ofile << " premier seuil " << walk->threshold << std::endl;
    // A first step below the best cost would keep the loop from starting, so the threshold goes
    // back to the worst cost.
    if (walk->threshold < best)
        walk->threshold = population[0]->evaluation;
    while (best != problem->target_evaluation && walk->threshold >= best && remaining > 0) {
        regrouping(population);
        populationrandomwalk(problem, population);
        // Walks change the costs, so the order has to be restored before elitism, the best cost
        // and the next delta rely on positions.
        populationsort(population, n);
        populationkeepbest(problem, population);
        best = population[n - 1]->evaluation;
        thresholdcomputedelta(population);
        remaining--;
        thresholdupdate();
        thresholdchangesupdate();
    }
    Statistiques->threshold_changes += threshold_changes;
}

// Starting at the worst cost leaves no particle above the threshold.
void ThresholdGWWAlgorithm::initthreshold(Configuration** population, int populationsize)
{
    walk->threshold = valeur_max(population, populationsize);
    threshold_changes = 0;
}

// Counts from the worst end, which gives the full number when the population is sorted and nothing
// lies above the threshold.
int ThresholdGWWAlgorithm::nb_threshold_population(Configuration** population)
{
    int k = 0;
    while (k < population_size && population[k]->evaluation == walk->threshold)
        k++;
    return k;
}

void ThresholdGWWAlgorithm::thresholdupdate() { walk->threshold -= threshold_delta; }

void ThresholdGWWAlgorithm::thresholdchangesupdate() { threshold_changes++; }

StandardGWWAlgorithm::StandardGWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation,
    double factor, long long lower_bound)
    : ThresholdGWWAlgorithm(population, regroup, lastmove, elit, stagnation)
    , descent_factor(factor)
    , gww_lower_bound(lower_bound)
{
}

void StandardGWWAlgorithm::thresholdcomputedelta(Configuration**)
{
    threshold_delta = (long long)((walk->threshold - gww_lower_bound) * descent_factor);
    if (threshold_delta <= 0)
        threshold_delta = 1;
}

// Overwrites each particle above the threshold with a random one from at or below it. Splitting
// first means that sources are never overwritten, and no sorted order is needed. Without survivors
// nothing changes.
void StandardGWWAlgorithm::regrouping(Configuration** population)
{
    long long T = walk->threshold;
    std::vector<Configuration*> above, below;
    for (int i = 0; i < population_size; i++)
        (population[i]->evaluation > T ? above : below).push_back(population[i]);
    if (below.empty())
        return;
    for (Configuration* c : above) {
        double r = drand48();
        // drand48 stays below 1, so the index stays below the size.
        Configuration* source = below[(size_t)(r * below.size())];
        c->copy_element(source);
        c->walk_flag = 1;
        source->walk_flag = 1;
    }
}

// Measures the descent from the worst particle instead of the threshold. With threshold 100, worst
// 90, bound 20 and factor 0.1 the delta is 100 + 7 - 90 = 17, and the new threshold 83.
void FastStandardGWWAlgorithm::thresholdcomputedelta(Configuration** population)
{
    long long worst = valeur_max(population, population_size);
    threshold_delta = walk->threshold + (long long)((worst - gww_lower_bound) * descent_factor) - worst;
    if (threshold_delta <= 0)
        threshold_delta = 1;
}

AdaptiveGWWAlgorithm::AdaptiveGWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation, int killed)
    : ThresholdGWWAlgorithm(population, regroup, lastmove, elit, stagnation)
    , killed_count(killed)
{
}

// Lowers the threshold to the cost of the particle at rank killed_count from the worst, or by 1 if
// that is no descent. The rank must lie from 1 to the population size, and the population must be
// sorted.
void AdaptiveGWWAlgorithm::thresholdcomputedelta(Configuration** population)
{
    long long T = walk->threshold;
    long long a = population[killed_count - 1]->evaluation;
    threshold_delta = (a < T) ? T - a : 1;
}

// Relies on the sorted order: the first i particles are those above the threshold, and the sources
// are drawn from index i to n - 1.
void AdaptiveGWWAlgorithm::regrouping(Configuration** population)
{
    int n = population_size;
    int i = 0;
    while (i < n && population[i]->evaluation > walk->threshold)
        i++;
    if (TRACEMODE != 0)
        ecriture_nb_tues(i);
    if (i >= n)
        return;
    for (int j = 0; j < i; j++) {
        double r = drand48();
        Configuration* source = population[i + (int)(r * (n - i))];
        population[j]->copy_element(source);
        population[j]->walk_flag = 1;
        source->walk_flag = 1;
    }
}

FastAdaptGWWAlgorithm::FastAdaptGWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation,
    int killed, int maxkilled, double factor)
    : AdaptiveGWWAlgorithm(population, regroup, lastmove, elit, stagnation, killed)
    , descent_factor(factor)
    , max_killed(maxkilled)
{
}

void FastAdaptGWWAlgorithm::thresholdcomputedelta(Configuration** population)
{
    long long T = walk->threshold;
    // In sorted order, max_killed particles are then at or above the threshold, and it goes down
    // by the smallest step.
    if (T == population[max_killed - 1]->evaluation) {
        threshold_delta = 1;
        return;
    }
    long long a = population[killed_count - 1]->evaluation;
    // Takes the lower of the rank-based and the proportional threshold. At 100 with factor 0.1 and
    // a ranked cost of 94, 90 wins and the delta is 10.
    long long x = (long long)((1 - descent_factor) * T);
    threshold_delta = T - std::min(a, x);
    // A delta of 0 would leave the threshold where it is for ever.
    if (threshold_delta <= 0)
        threshold_delta = 1;
}

// The killed count of 1 is a filler for the base class, since the overridden delta does not read
// it.
MedianAdaptGWWAlgorithm::MedianAdaptGWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation,
    double factor)
    : AdaptiveGWWAlgorithm(population, regroup, lastmove, elit, stagnation, 1)
    , distance_factor(factor)
{
}

namespace {
// The threshold goes to one below the worst evaluation less a share of its
// distance to the reference particle.
long long distanceDelta(long long threshold, long long worst, long long reference, double factor)
{
    // With threshold 100, worst 90, reference 70 and factor 0.5 the delta is 100 + 10 - 90 + 1 =
    // 21, which leads to 79, or 90 - 10 - 1.
    return threshold + (long long)((worst - reference) * factor) - worst + 1;
}
}

void MedianAdaptGWWAlgorithm::thresholdcomputedelta(Configuration** population)
{
    threshold_delta = distanceDelta(walk->threshold, valeur_max(population, population_size),
        valeur_mediane(population, population_size), distance_factor);
}

BestAdaptGWWAlgorithm::BestAdaptGWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation,
    double factor)
    : AdaptiveGWWAlgorithm(population, regroup, lastmove, elit, stagnation, 1)
    , distance_factor(factor)
{
}

// Uses the best particle as reference where the median variant uses the middle one, so the same
// factor gives a descent at least as large.
void BestAdaptGWWAlgorithm::thresholdcomputedelta(Configuration** population)
{
    threshold_delta = distanceDelta(walk->threshold, valeur_max(population, population_size),
        valeur_min(population, population_size), distance_factor);
}

NothresholdGWWAlgorithm::NothresholdGWWAlgorithm(int population, int regroup, int lastmove, int elit, int stagnation,
    int killed, int iterations)
    : GWWAlgorithm(population, regroup, lastmove, elit, stagnation)
    , killed_count(killed)
{
    // The initial threshold is the largest possible value, so this limit, not the threshold,
    // bounds the run.
    iteration_limit = iterations;
}

// Replaces the worst particle killed_count times. The worst is searched again each round because
// the copy just made changes the costs. A population of one has no other particle to copy.
void NothresholdGWWAlgorithm::regrouping(Configuration** population)
{
    int n = population_size;
    if (n < 2)
        return;
    for (int kill = 0; kill < killed_count; kill++) {
        int worst = 0;
        for (int i = 1; i < n; i++)
            if (population[i]->evaluation > population[worst]->evaluation)
                worst = i;
        double r = drand48();
        // Draws among the n - 1 others and skips the worst by shifting: with 5 particles and the
        // worst at 2, draws 0 and 1 stay while 2 and 3 become 3 and 4.
        int k = (int)(r * (n - 1));
        if (k >= worst)
            k++;
        population[worst]->copy_element(population[k]);
        population[worst]->walk_flag = 1;
    }
}
