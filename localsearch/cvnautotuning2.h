// Automatic tuning of walk parameters for a host program that drives the
// library itself: one parameter (Tuning) or two (DoubleTuning) searched by
// doubling, halving and bisection on the mean best evaluation of a few
// trials, and a solving loop that alternates tuning with longer walks.
// No option of the system reaches it.
#ifndef CVN_AUTOTUNING2_H
#define CVN_AUTOTUNING2_H

#include <functional>
#include <string>
#include <vector>

#include "localsearch/cvncsproblem.h"
#include "localsearch/cvnkarvialgo.h"

int nb_parameters(LSAlgorithm* walk);

class Tuning {
public:
    int low, high, best = 0;
    double best_result = 0;
    int probe1 = 0, probe2 = 0;
    double probe1_result = 0, probe2_result = 0;
    int min_bound, max_bound;
    int seed, trials;
    int nb_tries = 0, max_tries;
    int stop = 0;
    double first_time = 0;
    // Successes of the last evaluation, out of its trials.
    int last_successes = 0, last_trials = 0;

    Tuning(int start, int seed, int trials, int max_tries, int min_bound, int max_bound);
    virtual ~Tuning() {}
    virtual bool firsttry();
    virtual bool end();
    virtual double onerun(OpProblem* problem, LSAlgorithm* walk, Configuration** population);
    virtual double onerunparam(OpProblem* problem, LSAlgorithm* walk, Configuration** population, int p);
    virtual int run(LSAlgorithm* walk, OpProblem* problem, Configuration** population);

protected:
    int evaluations = 0;
    // The search of one parameter over [min, max] from low and high, with
    // eval giving the result of a value; returns the best value.
    int search(int& lo, int& hi, int minb, int maxb, int limit, int& count, double& bestResult,
        const std::function<double(int)>& eval, long long target, const std::string& prefix);
};

class DoubleTuning : public Tuning {
public:
    int low2, high2, best2 = 0;
    double best2_result = 0;
    int min_bound2, max_bound2;
    int nb_tries2 = 0, max_tries2;

    DoubleTuning(int start1, int start2, int seed, int trials, int max_tries1, int max_tries2, int min_bound1,
        int min_bound2, int max_bound1, int max_bound2);
    bool firsttry() override;
    int run(LSAlgorithm* walk, OpProblem* problem, Configuration** population) override;
    double onerun2param(OpProblem* problem, LSAlgorithm* walk, Configuration** population, int a, int b);
    double simplerun(OpProblem* problem, LSAlgorithm* walk, Configuration** population, int b);
    void doubleparameterwrite(LSAlgorithm* walk, int a, int b);

private:
    int start1;
};

int autotuning(LSAlgorithm* walk, Configuration** population, OpProblem* problem, int seed, int trials, int start,
    int divisor, int max_tries);
void autotuning2(LSAlgorithm* walk, Configuration** population, OpProblem* problem, int seed, int trials, int& first,
    int& second, int divisor, int max_tries1, int max_tries2);
void autosolving(LSAlgorithm* walk, Configuration** population, OpProblem* problem, int problem_index, int seed,
    int trials, double time_limit, int walk_length);
int endsolve(double time_limit, int trials, int problem_index);

#endif
