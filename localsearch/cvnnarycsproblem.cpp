/*
 * Evaluates configurations of a weighted problem whose cost functions are full tables, and keeps
 * the conflict costs current from move to move. A tuple's cost is found at the sum of each value
 * index times its position's multiplier, so the multipliers must be built before any evaluation.
 * config_evaluation fills the conflicts from scratch; the two update methods then add cost
 * differences, and both read the old value from the configuration, so they must run before the
 * move is written into it.
 */
#include "localsearch/cvnnarycsproblem.h"

namespace KARVI {

NaryConstraint::NaryConstraint(int a)
    : arity(a)
{
}

long long NaryConstraint::nbtuples(std::vector<int>* lists) const
{
    long long n = 1;
    for (int v : scope)
        n *= (long long)lists[v].size();
    return n;
}

// The last position varies fastest: for domains of 2, 3 and 4 values the multipliers are 12, 4 and
// 1, and the tuple (1, 2, 3) has index 12 + 8 + 3 = 23, the last of 24.
long long NaryConstraint::compute_indexmultiplyer(int p, std::vector<int>* lists) const
{
    long long m = 1;
    for (int q = p + 1; q < arity; q++)
        m *= (long long)lists[scope[q]].size();
    return m;
}

// Appends to multipliers, so it is to be called once per table, after arity and scope are set.
void NaryConstraint::compute_indexmultiplyers(std::vector<int>* lists)
{
    for (int p = 0; p < arity; p++)
        multipliers.push_back(compute_indexmultiplyer(p, lists));
}

long long NaryConstraint::compute_indexpart(int p, int value, std::vector<int>* lists) const
{
    return value * compute_indexmultiplyer(p, lists);
}

long long NaryConstraint::compute_index(int* values, std::vector<int>* lists) const
{
    long long index = 0;
    for (int p = 0; p < arity; p++)
        index += compute_indexpart(p, values[p], lists);
    return index;
}

NaryCSProblem::NaryCSProblem(int nbvar, int nbconst)
    : CSProblem(nbvar, nbconst)
{
}

Configuration* NaryCSProblem::create_configuration()
{
    return new FullincrCSPConfiguration(nb_variables, largest_domain);
}

// Tries the value in the configuration itself, because constraint_value reads its tuple from
// there, and puts the held value back before returning.
long long NaryCSProblem::compute_conflict(Configuration* config, int var, int index)
{
    int saved = config->value_index[var];
    config->value_index[var] = index;
    long long sum = 0;
    for (NaryConstraint* t : (*variables)[var]->constraints)
        sum += t->constraint_value(config);
    config->value_index[var] = saved;
    return sum;
}

long long NaryCSProblem::config_evaluation(Configuration* config)
{
    config->init_conflicts();
    long long sum = 0;
    for (NaryConstraint* t : *tables)
        sum += t->constraint_value(config);
    for (int v = 0; v < nb_variables; v++)
        for (int k = 0; k < variable_domainsize(v); k++)
            config->incr_conflicts(v, k, k, compute_conflict(config, v, k));
    return sum;
}

void NaryCSProblem::fullincr_update_conflicts(FullincrCSPConfiguration* config, Move* move)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    int v = m->var_index;
    int* values = config->value_index;
    int oldIndex = values[v];
    int newIndex = m->new_index;
    for (NaryConstraint* t : (*variables)[v]->constraints) {
        // The moved variable's part of the tuple index changes by a fixed
        // amount; each other variable w walks its own values by its multiplier.
        long long base = 0;
        long long vMultiplier = 0;
        for (int p = 0; p < t->arity; p++) {
            if (t->scope[p] == v)
                vMultiplier += t->multipliers[p];
            base += values[t->scope[p]] * t->multipliers[p];
        }
        long long shift = (long long)(newIndex - oldIndex) * vMultiplier;
        for (int p = 0; p < t->arity; p++) {
            int w = t->scope[p];
            // The costs of v's own values do not depend on which of them it holds, so its row
            // stays as it is.
            if (w == v)
                continue;
            long long mw = t->multipliers[p];
            // The index with w at its value 0. With domains of 2, 3 and 4 values and the tuple (0,
            // 1, 2), base is 6 and start is 2 for the middle variable; moving the first variable
            // to 1 shifts by 12, so k = 2 compares entries 10 and 22.
            long long start = base - values[w] * mw;
            long long* row = config->conflict_table[w];
            int d = variable_domainsize(w);
            for (int k = 0; k < d; k++) {
                long long a = t->tuple_costs[start + k * mw];
                long long b = t->tuple_costs[start + k * mw + shift];
                row[k] += b - a;
            }
        }
    }
}

void NaryCSProblem::incr_update_conflicts(IncrCSPConfiguration* config, Move* move)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    int v = m->var_index;
    int oldIndex = config->value_index[v];
    for (NaryConstraint* t : (*variables)[v]->constraints) {
        long long a = t->constraint_value(config);
        config->value_index[v] = m->new_index;
        long long b = t->constraint_value(config);
        config->value_index[v] = oldIndex;
        // Only the cost at the held values is kept here, so one difference serves each variable of
        // the scope, the moved one included.
        for (int w : t->scope)
            config->current_conflicts[w] += b - a;
    }
}

} // namespace KARVI

KARVI::NaryCSProblem* weighted_narycsp_creation(int nb_variables, int nb_cost_functions, int largest_domain,
    std::vector<KARVI::NaryVariable*>* variables, std::vector<KARVI::NaryConstraint*>* tables)
{
    KARVI::NaryCSProblem* problem = new KARVI::NaryCSProblem(nb_variables, nb_cost_functions);
    // create_configuration passes largest_domain on, so it must be set first. The two vectors are
    // not copied and must outlive the use of the problem.
    problem->largest_domain = largest_domain;
    problem->variables = variables;
    problem->tables = tables;
    return problem;
}
