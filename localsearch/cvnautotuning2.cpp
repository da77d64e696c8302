/*
 * Tunes the parameters of a local search walk by measurement: a candidate value is written into
 * the walk, a few trials run, and their mean best evaluation is compared with the problem's
 * target. Tuning::search brackets the best value by halving or doubling, then narrows the bracket;
 * DoubleTuning nests one such search inside another. Trial results pass through the global
 * Statistiques, from which onerun takes the successes that end() tests. Since onerun may rescale
 * the walk length, the free functions save it before tuning and restore it afterwards. autosolving
 * repeats the tuning with walks four times longer until endsolve() stops it.
 */
#include "localsearch/cvnautotuning2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ostream>

#include "localsearch/cvnkarviutil.h"
#include "localsearch/cvntimer.h"

namespace {
bool among(const std::string& word, std::initializer_list<const char*> list)
{
    for (const char* w : list)
        if (word == w)
            return true;
    return false;
}

// Walk lengths and parameter values stay within 1..INT_MAX (0 for a bound of 0).
int clampInt(double x, int lo, int hi)
{
    // The negated test also catches NaN, which would fail a plain x < lo, and sends it to lo.
    if (!(x >= lo))
        return lo;
    // Testing before the cast matters: converting a double beyond the int range is undefined
    // behaviour.
    if (x >= hi)
        return hi;
    return (int)x;
}

// For these methods the searched value is five times the neighbour setting, so the log prints 20
// for a parameter of 100.
bool grWord(const std::string& m) { return among(m, { "idwgra", "idwgrb", "idwgratabu", "idwgrbtabu", "idwgraincrtabu", "idwgrbincrtabu", "idwgrupk" }); }

// Writes one searched value into the walk, in the place where the method reads it. A name not
// listed here changes nothing.
void setOneParameter(LSAlgorithm* walk, int p)
{
    const std::string& m = walk->method_name;
    NeighborhoodSearch* n = walk->neighbourhood;
    if (among(m, { "idwa", "idwbsn" })) {
        n->max_neighbours = p;
        n->min_neighbours = 1;
        n->exhaustion = 1;
    } else if (m == "idwb") {
        n->max_neighbours = p;
        n->min_neighbours = 1;
        n->exhaustion = p;
    } else if (m == "idwgra") {
        // Integer division makes 5 to 9 all mean one neighbour; autotuning gives these methods a
        // lower bound of 5 so that halving does not bring the count to 0.
        n->max_neighbours = n->min_neighbours = p / 5;
        n->exhaustion = 1;
    } else if (m == "idwgrb")
        n->max_neighbours = n->min_neighbours = n->exhaustion = p / 5;
    else if (m == "metropolis")
        walk->strategy->adjustparameter(p);
    else if (m == "simann") {
        // The cast is valid only if a walk named simann carries a SimulatedAnnealing strategy. The
        // step count is copied for every value tried, so it follows the current walk length.
        static_cast<SimulatedAnnealing*>(walk->strategy)->walk_steps = walk->walk_length;
        walk->strategy->adjustparameter(p);
    }
}

// The value b sets the maximum number of neighbours, divided by five for the grouped methods and
// for tabu and incrtabu. The value a is the tabu list length, the minimum number of neighbours or
// the exhaustion, depending on the method.
void setTwoParameters(LSAlgorithm* walk, int a, int b)
{
    const std::string& m = walk->method_name;
    NeighborhoodSearch* n = walk->neighbourhood;
    bool tabu = true;
    if (among(m, { "idwatabu", "idwaincrtabu" })) {
        n->max_neighbours = b;
        n->exhaustion = 1;
    } else if (among(m, { "idwbtabu", "idwbincrtabu" }))
        n->max_neighbours = n->exhaustion = b;
    else if (among(m, { "idwgratabu", "idwgraincrtabu" })) {
        n->max_neighbours = n->min_neighbours = b / 5;
        n->exhaustion = 1;
    } else if (among(m, { "idwgrbtabu", "idwgrbincrtabu", "tabu", "incrtabu" }))
        n->max_neighbours = n->min_neighbours = n->exhaustion = b / 5;
    else {
        // From here on a goes into the neighbourhood or is unused, so the strategy must not
        // receive it as well.
        tabu = false;
        if (m == "idwaminmax") {
            n->max_neighbours = b;
            n->min_neighbours = a;
            n->exhaustion = 1;
        } else if (m == "idwbminmax") {
            n->max_neighbours = n->exhaustion = b;
            n->min_neighbours = a;
        } else if (m == "idwupk") {
            n->max_neighbours = b;
            n->min_neighbours = 1;
            n->exhaustion = a;
        } else if (m == "idwgrupk") {
            n->max_neighbours = n->min_neighbours = b / 5;
            n->exhaustion = a / 5;
        }
    }
    if (tabu)
        walk->strategy->adjustparameter(a);
}

// The search ranks results by how near they are to the target, from either side, so a smaller
// distance is better.
double distance(double result, long long target) { return std::fabs(result - (double)target); }
}

// The names giving 2 are the ones setTwoParameters has a branch for, so the two lists must change
// together. An unknown name counts as one parameter.
int nb_parameters(LSAlgorithm* walk)
{
    return among(walk->method_name, { "tabu", "incrtabu", "idwatabu", "idwbtabu", "idwgratabu", "idwgrbtabu",
               "idwaincrtabu", "idwbincrtabu", "idwgraincrtabu", "idwgrbincrtabu", "idwaminmax", "idwbminmax",
               "idwupk", "idwgrupk" })
        ? 2
        : 1;
}

// The start value is taken as given, and only its double is clamped: a start of 100 opens the
// search with 100 and 200.
Tuning::Tuning(int start, int s, int t, int tries, int minb, int maxb)
    : low(start)
    , high(clampInt(2.0 * start, minb, maxb))
    , min_bound(minb)
    , max_bound(maxb)
    , seed(s)
    , trials(t)
    , max_tries(tries)
{
}

// Stays true during the whole first evaluation, because onerun raises the counter only near its
// end.
bool Tuning::firsttry() { return evaluations == 0; }

// Without the test on last_trials, 0 successes out of 0 trials would end the tuning before it
// began.
bool Tuning::end() { return stop || (last_trials > 0 && last_successes == last_trials); }

// Evaluates the walk as it is currently set up and returns the mean best evaluation of its trials.
// The first evaluation records the time of an average trial; later ones adapt the walk length to
// it, and the new length stays in the walk.
double Tuning::onerun(OpProblem* problem, LSAlgorithm* walk, Configuration** population)
{
    Stat_GWW* s = Statistiques;
    s->init_run();
    // One extra trial measures the speed with the new setting. If the first evaluation took 2 s a
    // trial and this one takes 4 s at length 1000, the length becomes 500. simann is left out: its
    // step count was already copied from the walk length.
    if (!firsttry() && walk->method_name != "simann") {
        executer_essai(problem, walk, population, 1, seed, 0, nullptr);
        double time = virtual_ulapse + virtual_slapse;
        // An unmeasurably short trial gives no ratio: the length stays.
        if (s->trial_best[0] != problem->target_evaluation && time > 0)
            walk->walk_length = clampInt(walk->walk_length * first_time / time, 1, INT_MAX);
        if (ofile)
            *ofile << " longueur marche essai " << walk->walk_length << std::endl;
    }
    // Begins the statistics again after the timing trial; the loop then reuses trial slot 0.
    s->init_run();
    double sum = 0, time = 0;
    int ran = 0;
    for (int t = 0; t < trials; t++) {
        executer_essai(problem, walk, population, 1, seed, t, nullptr);
        ran++;
        double lapse = virtual_ulapse + virtual_slapse;
        s->trial_time[t] = (float)lapse;
        s->total_time += (float)lapse;
        time += lapse;
        sum += (double)s->trial_best[t];
        if (s->trial_best[t] == problem->target_evaluation) {
            s->successes[s->current_problem]++;
            if (s->first_success_stop) {
                // A stop is never cleared, so it ends the inner and the outer search as well as
                // the current trials.
                stop = 1;
                break;
            }
        }
    }
    // Divides by the trials really run, since a first success may break the loop early.
    s->mean_best = ran ? (float)(sum / ran) : 0;
    // Must come before the counter is raised, or firsttry() would already be false and no
    // reference time would be kept.
    if (firsttry())
        first_time = ran ? time / ran : 0;
    evaluations++;
    last_successes = s->successes[s->current_problem];
    last_trials = ran;
    return s->mean_best;
}

namespace {
void parameterLine(LSAlgorithm* walk, int p)
{
    if (!ofile)
        return;
    const std::string& m = walk->method_name;
    *ofile << "methode " << m << " ";
    if (m == "metropolis")
        *ofile << " valeur temperature " << p / 100.0;
    else if (m == "simann")
        *ofile << " valeur temperature initiale " << p / 100.0;
    else
        *ofile << " valeur parametre voisinage " << (grWord(m) ? p / 5 : p);
    *ofile << std::endl;
}
}

// The parameter has to be in the walk before onerun, which only measures. The same log line frames
// the run on both sides.
double Tuning::onerunparam(OpProblem* problem, LSAlgorithm* walk, Configuration** population, int p)
{
    parameterLine(walk, p);
    setOneParameter(walk, p);
    double result = onerun(problem, walk, population);
    parameterLine(walk, p);
    return result;
}

// Works on a bracket lo, bestValue, hi, updated in place through the references. For example, if
// 100 beats 200, 50 beats 100 and 25 is worse than 50, the bracket is 25, 50, 100, and bisection
// then tries 37 and 75. The limit is tested between steps, so the two opening evaluations run
// whatever it is.
int Tuning::search(int& lo, int& hi, int minb, int maxb, int limit, int& count, double& bestResult,
    const std::function<double(int)>& eval, long long target, const std::string& prefix)
{
    auto evaluate = [&](int p) {
        count++;
        return eval(p);
    };
    double rLow = evaluate(lo);
    int bestValue = lo;
    bestResult = rLow;
    if (end())
        return bestValue;
    double rHigh = evaluate(hi);
    // When the tuning ends here, the nearer of the two results wins outright, without the 1%
    // margin used below.
    if (end()) {
        if (distance(rHigh, target) < distance(rLow, target)) {
            bestValue = hi;
            bestResult = rHigh;
        }
        return bestValue;
    }
    // The high value must be more than 1% nearer to the target to send the search upwards; a tie,
    // a slight gain or NaN sends it down to smaller values.
    if (!(distance(rHigh, target) < 0.99 * distance(rLow, target))) {
        while (count < limit && lo > minb && !end()) {
            int next = std::max(lo / 2, minb);
            double r = evaluate(next);
            // Only a strictly worse result closes the bracket from below, so equal results keep
            // the halving going until minb or the limit.
            if (distance(r, target) > distance(bestResult, target)) {
                lo = next;
                break;
            }
            hi = bestValue;
            bestValue = lo = next;
            bestResult = r;
        }
    } else {
        bestValue = hi;
        bestResult = rHigh;
        while (count < limit && !end() && hi < maxb) {
            // Doubling in floating point avoids int overflow, and the clamp makes maxb the last
            // value tried.
            int next = clampInt(2.0 * hi, minb, maxb);
            double r = evaluate(next);
            // Going up, each step must gain at least 1%; otherwise the value just tried becomes
            // the upper end of the bracket.
            if (!(distance(r, target) <= 0.99 * distance(bestResult, target))) {
                hi = next;
                break;
            }
            lo = bestValue;
            bestValue = hi = next;
            bestResult = r;
        }
    }
    // Both sides need a gap above 1, or a midpoint would fall on a value already measured. Each
    // turn costs two evaluations, so count can finish one above the limit.
    while (count < limit && !end() && bestValue != 0 && bestValue - lo > 1 && hi - bestValue > 1) {
        if (ofile)
            *ofile << " " << prefix << "best " << bestValue << " " << prefix << "min " << lo << " " << prefix << "max "
                   << hi << std::endl;
        // The sums are made in long long because bestValue + hi can exceed INT_MAX.
        int m1 = (int)(((long long)bestValue + lo) / 2), m2 = (int)(((long long)bestValue + hi) / 2);
        double r1 = evaluate(m1), r2 = evaluate(m2);
        if (distance(r1, target) < distance(bestResult, target) && distance(r1, target) < distance(r2, target)) {
            hi = bestValue;
            bestValue = m1;
            bestResult = r1;
        } else if (distance(r2, target) < distance(bestResult, target)) {
            lo = bestValue;
            bestValue = m2;
            bestResult = r2;
        } else {
            // Neither midpoint is better, so the bracket shrinks around the same best value: 25,
            // 50, 100 becomes 37, 50, 75.
            lo = m1;
            hi = m2;
        }
    }
    return bestValue;
}

int Tuning::run(LSAlgorithm* walk, OpProblem* problem, Configuration** population)
{
    best = search(low, high, min_bound, max_bound, max_tries, nb_tries, best_result,
        [&](int p) { return onerunparam(problem, walk, population, p); }, problem->target_evaluation, "param");
    if (ofile) {
        *ofile << " best param " << best << " best value " << best_result << std::endl;
        *ofile << " Fin reglage " << Statistiques->total_time << std::endl;
    }
    return best;
}

DoubleTuning::DoubleTuning(int s1, int s2, int s, int t, int tries1, int tries2, int minb1, int minb2, int maxb1, int maxb2)
    : Tuning(s1, s, t, tries1, minb1, maxb1)
    , low2(s2)
    , high2(clampInt(2.0 * s2, minb2, maxb2))
    , min_bound2(minb2)
    , max_bound2(maxb2)
    , max_tries2(tries2)
    , start1(s1)
{
}

bool DoubleTuning::firsttry() { return Tuning::firsttry(); }

void DoubleTuning::doubleparameterwrite(LSAlgorithm* walk, int a, int b)
{
    if (!ofile)
        return;
    const std::string& m = walk->method_name;
    bool fifth = grWord(m);
    *ofile << "methode " << m << " ";
    if (among(m, { "idwaminmax", "idwbminmax" }))
        *ofile << " valeur parametre voisinage  max voisins " << b << " min voisins " << a;
    else if (among(m, { "idwupk", "idwgrupk" }))
        *ofile << " valeur parametre voisinage  max voisins " << (fifth ? b / 5 : b) << " remont" "\xC3\xA9" "e "
               << (fifth ? a / 5 : a);
    else
        *ofile << " valeur parametre voisinage " << (fifth || among(m, { "tabu", "incrtabu" }) ? b / 5 : b)
               << " longueur liste taboue " << a;
    *ofile << std::endl;
}

// Two-parameter counterpart of onerunparam: a and b are written into the walk first, then measured
// by the inherited onerun.
double DoubleTuning::onerun2param(OpProblem* problem, LSAlgorithm* walk, Configuration** population, int a, int b)
{
    doubleparameterwrite(walk, a, b);
    setTwoParameters(walk, a, b);
    double result = onerun(problem, walk, population);
    doubleparameterwrite(walk, a, b);
    return result;
}

// Tunes the first parameter for a fixed b and returns the best result, leaving the matching value
// in best.
double DoubleTuning::simplerun(OpProblem* problem, LSAlgorithm* walk, Configuration** population, int b)
{
    // The previous inner search moved low and high and used up its tries, so all three start
    // afresh for each b.
    low = start1;
    high = clampInt(2.0 * start1, min_bound, max_bound);
    nb_tries = 0;
    if (ofile)
        *ofile << "reglage boucle int" "\xC3\xA9" "rieure " << "  param ext" "\xC3\xA9" "rieur = " << b
               << " param interieur " << low << std::endl;
    best = search(low, high, min_bound, max_bound, max_tries, nb_tries, best_result,
        [&](int a) { return onerun2param(problem, walk, population, a, b); }, problem->target_evaluation, "param");
    if (ofile)
        *ofile << " param2 " << b << " best param1 " << best << " best value " << best_result
               << " Fin reglage interieur " << Statistiques->total_time << std::endl;
    return best_result;
}

// The outer search sees each b through the result of a complete inner search. Both levels share
// end(), so a success that stops the inner one stops the outer one too.
int DoubleTuning::run(LSAlgorithm* walk, OpProblem* problem, Configuration** population)
{
    if (ofile)
        *ofile << " reglage boucle externe " << std::endl;
    int bestFirst = start1;
    best2 = search(low2, high2, min_bound2, max_bound2, max_tries2, nb_tries2, best2_result,
        [&](int b) {
            double r = simplerun(problem, walk, population, b);
            // search raises nb_tries2 before calling this, so 1 marks the first b, when
            // best2_result holds no measurement yet. Later values are compared with the best known
            // before this b.
            if (distance(r, problem->target_evaluation) <= distance(best2_result, problem->target_evaluation) || nb_tries2 == 1)
                bestFirst = best;
            return r;
        },
        problem->target_evaluation, "param2");
    // At this point best belongs to the last b tried, which need not be the winner.
    best = bestFirst;
    if (ofile) {
        *ofile << " best param2 " << best2 << " best param1 " << best << " best value " << best2_result << std::endl;
        *ofile << " Fin reglage " << Statistiques->total_time << std::endl;
    }
    return best2;
}

// Tunes on a walk shortened by divisor, restores the length, and returns the best value as a
// possible start for a further round.
int autotuning(LSAlgorithm* walk, Configuration** population, OpProblem* problem, int seed, int trials, int start,
    int divisor, int max_tries)
{
    divisor = std::max(divisor, 1);
    if (ofile)
        *ofile << " reglage parametre : longueur marche " << walk->walk_length / divisor << std::endl;
    int saved = walk->walk_length;
    // A length of 1000 with divisor 50 gives 20; lengths below the divisor would give 0 and are
    // raised to 1.
    walk->walk_length = std::max(1, walk->walk_length / divisor);
    const std::string& m = walk->method_name;
    int minb = among(m, { "idwa", "idwb", "idwbsn" }) ? 1 : among(m, { "idwgra", "idwgrb" }) ? 5 : 0;
    Tuning tuning(start, seed, trials, max_tries, minb, INT_MAX);
    int best = tuning.run(walk, problem, population);
    walk->walk_length = saved;
    // If the tuning ended on success there is nothing left to gain from a closing run with the
    // best value.
    if (!tuning.end())
        tuning.onerunparam(problem, walk, population, best);
    // The closing run may have rescaled the walk: the caller's length stays.
    walk->walk_length = saved;
    return best;
}

// first and second carry the starting values in and the tuned values out.
void autotuning2(LSAlgorithm* walk, Configuration** population, OpProblem* problem, int seed, int trials, int& first,
    int& second, int divisor, int max_tries1, int max_tries2)
{
    divisor = std::max(divisor, 1);
    if (ofile)
        *ofile << " reglage parametre : longueur marche " << walk->walk_length / divisor << std::endl;
    int saved = walk->walk_length;
    walk->walk_length = std::max(1, walk->walk_length / divisor);
    // idwgrupk divides the first parameter by five as well, so it must not fall below 5.
    int minb1 = walk->method_name == "idwgrupk" ? 5 : 1;
    DoubleTuning tuning(first, second, seed, trials, max_tries1, max_tries2, minb1, 1, INT_MAX, INT_MAX);
    second = tuning.run(walk, problem, population);
    first = tuning.best;
    walk->walk_length = saved;
    if (!tuning.end())
        tuning.onerun2param(problem, walk, population, first, second);
    walk->walk_length = saved;
}

// Returns nonzero when solving should stop: time used up, enough successes, or one success when
// the first is enough.
int endsolve(double time_limit, int trials, int problem_index)
{
    Stat_GWW* s = Statistiques;
    int successes = s->successes[problem_index];
    if (s->total_time > time_limit || successes >= trials)
        return 1;
    if (successes > 0)
        return s->first_success_stop;
    return 0;
}

// Tuned values are kept from round to round as the next starting points. Statistiques must have
// problem_index as its current problem, because onerun counts successes there.
void autosolving(LSAlgorithm* walk, Configuration** population, OpProblem* problem, int problem_index, int seed,
    int trials, double time_limit, int walk_length)
{
    Stat_GWW* s = Statistiques;
    walk->walk_length = std::max(walk_length, 1);
    int parameter = 100, first = 10, second = 100;
    bool two = nb_parameters(walk) == 2;
    while (!endsolve(time_limit, trials, problem_index)) {
        if (ofile)
            *ofile << " ESSAI RESOLUTION :  longueur marche : " << walk->walk_length << std::endl;
        if (two)
            autotuning2(walk, population, problem, seed, trials, first, second, 50, 5, 5);
        else
            parameter = autotuning(walk, population, problem, seed, trials, parameter, 50, 10);
        // 536870911 is INT_MAX / 4 rounded down, the largest length that can still be multiplied
        // by 4 without overflow.
        if (walk->walk_length > 536870911)
            break;
        walk->walk_length *= 4;
        if (ofile)
            *ofile << " Temps total utilis" "\xC3\xA9" " " << s->total_time << std::endl;
    }
}
