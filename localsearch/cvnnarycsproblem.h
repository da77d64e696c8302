// The weighted n-ary local-search problem: every cost function is a full
// table over the tuples of its variables, and a configuration keeps a full
// conflict table updated after each move.
#ifndef CVN_NARYCSPROBLEM_H
#define CVN_NARYCSPROBLEM_H

#include <vector>

#include "localsearch/cvncsproblem.h"

namespace KARVI {

class NaryConstraint {
public:
    int arity;
    std::vector<int> scope;
    std::vector<long long> tuple_costs;
    // Tuple indices may exceed 32 bits before a table is refused for size.
    std::vector<long long> multipliers;

    explicit NaryConstraint(int arity);
    long long constraint_value(Configuration* config) const
    {
        long long index = 0;
        for (int p = 0; p < arity; p++)
            index += config->value_index[scope[p]] * multipliers[p];
        return tuple_costs[index];
    }
    long long nbtuples(std::vector<int>* lists) const;
    long long compute_indexmultiplyer(int p, std::vector<int>* lists) const;
    void compute_indexmultiplyers(std::vector<int>* lists);
    long long compute_indexpart(int p, int value, std::vector<int>* lists) const;
    long long compute_index(int* values, std::vector<int>* lists) const;
};

class NaryVariable {
public:
    std::vector<NaryConstraint*> constraints;
};

class NaryCSProblem : public CSProblem {
public:
    std::vector<NaryConstraint*>* tables = nullptr;
    std::vector<NaryVariable*>* variables = nullptr;

    NaryCSProblem(int nb_variables, int nb_cost_functions);

    void incr_update_conflicts(IncrCSPConfiguration* config, Move* move) override;
    void fullincr_update_conflicts(FullincrCSPConfiguration* config, Move* move) override;
    Configuration* create_configuration() override;
    long long compute_conflict(Configuration* config, int var, int index) override;
    long long config_evaluation(Configuration* config) override;
};

} // namespace KARVI

KARVI::NaryCSProblem* weighted_narycsp_creation(int nb_variables, int nb_cost_functions, int largest_domain,
    std::vector<KARVI::NaryVariable*>* variables, std::vector<KARVI::NaryConstraint*>* tables);

#endif
