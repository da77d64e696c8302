/*
 * Holds the configurations, moves and generic problem operations that a local search over
 * finite-domain variables works with. A problem proposes a move with next_move, which prices it
 * from the conflict counts of the configuration; move_execution then applies it. The configuration
 * types differ in how much they remember: nothing, the conflicts of current values, or a full
 * table for all values, which trades memory and update work for faster pricing. Despite their
 * names, value_index and new_index hold domain values, and index2value and value2index convert to
 * and from positions in the value lists.
 */
#include "localsearch/cvncsproblem.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "localsearch/cvnkarvialgo.h"
#include "localsearch/cvnkarviutil.h"

// ------------------------------------------------------------ configurations

Configuration::Configuration(int nb_variables)
    : size(nb_variables)
    , value_index(new int[std::max(nb_variables, 1)]())
{
}

Configuration::~Configuration() { delete[] value_index; }

// Both configurations must have the same number of variables. The conflict_variables list is not
// carried over; compute_var_conflict rebuilds it.
void Configuration::copy_element(Configuration* other)
{
    if (size > 0)
        std::memcpy(value_index, other->value_index, sizeof(int) * size);
    evaluation = other->evaluation;
}

// Nothing is stored in this type, so each query is computed by the problem.
long long Configuration::get_conflicts_problem(OpProblem* problem, int variable, int value)
{
    return problem->compute_conflict(this, variable, value);
}

CSPConfiguration::CSPConfiguration(int nb_variables, int width)
    : Configuration(nb_variables)
    , domain_width(width)
{
}

// Keeps one count per variable, for its current value only; the index arguments of the methods
// below play no part.
IncrCSPConfiguration::IncrCSPConfiguration(int nb_variables, int width)
    : CSPConfiguration(nb_variables, width)
    , current_conflicts(new long long[std::max(nb_variables, 1)]())
{
}

IncrCSPConfiguration::~IncrCSPConfiguration() { delete[] current_conflicts; }

// The cast requires other to be of this same type, since its counts are copied along with the
// values.
void IncrCSPConfiguration::copy_element(Configuration* other)
{
    Configuration::copy_element(other);
    if (size > 0)
        std::memcpy(current_conflicts, static_cast<IncrCSPConfiguration*>(other)->current_conflicts, sizeof(long long) * size);
}

void IncrCSPConfiguration::init_conflicts()
{
    std::fill(current_conflicts, current_conflicts + size, 0LL);
}

// A change that concerns a value the variable does not hold has no slot here and is dropped.
void IncrCSPConfiguration::incr_conflicts(int variable, int value, int index, long long delta)
{
    if (value == value_index[variable])
        current_conflicts[variable] += delta;
}

void IncrCSPConfiguration::set_conflicts(int variable, int value, int index, long long cost)
{
    if (value == value_index[variable])
        current_conflicts[variable] = cost;
}

// A 0 for another value means not stored, not free of conflicts; get_conflicts_problem computes
// the real cost in that case.
long long IncrCSPConfiguration::get_conflicts(int variable, int value, int index)
{
    return (value == value_index[variable]) ? current_conflicts[variable] : 0;
}

long long IncrCSPConfiguration::get_conflicts_problem(OpProblem* problem, int variable, int value)
{
    if (value == value_index[variable])
        return current_conflicts[variable];
    return problem->compute_conflict(this, variable, value);
}

// Each configuration type calls the problem's update written for its own storage, so the caller
// need not know which type it has.
void IncrCSPConfiguration::update_conflicts(OpProblem* problem, Move* move)
{
    problem->incr_update_conflicts(this, move);
}

void IncrCSPConfiguration::set_variableconflicts(int variable, long long cost)
{
    current_conflicts[variable] = cost;
}

// All counts lie in one block, and rows gives each variable a pointer to its part, so that
// conflict_table[variable][index] works.
FullincrCSPConfiguration::FullincrCSPConfiguration(int nb_variables, int width)
    : CSPConfiguration(nb_variables, width)
    , table_width(width)
    , cells((size_t)std::max(nb_variables, 0) * (size_t)std::max(width, 0), 0LL)
    , rows((size_t)std::max(nb_variables, 1), nullptr)
{
    for (int v = 0; v < nb_variables; v++)
        rows[v] = cells.data() + (size_t)v * (size_t)width;
    conflict_table = rows.data();
}

FullincrCSPConfiguration::~FullincrCSPConfiguration() {}

void FullincrCSPConfiguration::copy_element(Configuration* other)
{
    Configuration::copy_element(other);
    FullincrCSPConfiguration* o = static_cast<FullincrCSPConfiguration*>(other);
    // Only the cells are copied. Copying rows too would make this table point into the other
    // configuration's memory.
    std::copy(o->cells.begin(), o->cells.end(), cells.begin());
}

void FullincrCSPConfiguration::init_conflicts() { std::fill(cells.begin(), cells.end(), 0LL); }

void FullincrCSPConfiguration::incr_conflicts(int variable, int value, int index, long long delta)
{
    conflict_table[variable][index] += delta;
}

void FullincrCSPConfiguration::set_conflicts(int variable, int value, int index, long long cost)
{
    conflict_table[variable][index] = cost;
}

long long FullincrCSPConfiguration::get_conflicts(int variable, int value, int index)
{
    return conflict_table[variable][index];
}

long long FullincrCSPConfiguration::get_conflicts_problem(OpProblem* problem, int variable, int value)
{
    // The table is addressed by position in the domain, so the value has to be converted first.
    return conflict_table[variable][problem->value2index(value, variable)];
}

void FullincrCSPConfiguration::update_conflicts(OpProblem* problem, Move* move)
{
    problem->fullincr_update_conflicts(this, move);
}

// --------------------------------------------------------------------- moves

bool CSPMove::eqmove(Move* other)
{
    CSPMove* o = static_cast<CSPMove*>(other);
    return var_index == o->var_index && new_index == o->new_index;
}

void CSPMove::copymove(Move* other)
{
    CSPMove* o = static_cast<CSPMove*>(other);
    evaluation = o->evaluation;
    var_index = o->var_index;
    new_index = o->new_index;
}

// Builds the move that would undo this one, and the caller owns it. Call it before the move is
// executed, while config still has the old value: for variable 3 going from 5 to 8 it gives
// variable 3 back to 5.
Move* CSPMove::computetabumove(Configuration* config)
{
    CSPMove* inverse = new CSPMove;
    inverse->var_index = var_index;
    inverse->new_index = config->value_index[var_index];
    return inverse;
}

// Does the same as computetabumove for a given move, but reuses this object instead of allocating.
void CSPMove::settabumove(Move* move, Configuration* config)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    evaluation = 0;
    var_index = m->var_index;
    new_index = config->value_index[m->var_index];
}

// ------------------------------------------------------------------ problems

void OpProblem::allocate_moves()
{
    first_feasible = create_move();
    best_neighbour = create_move();
    try_move = create_move();
}

// Logs the stored evaluation beside one computed afresh; a difference shows that the incremental
// bookkeeping has drifted.
void OpProblem::best_config_verification()
{
    if (ofile)
        *ofile << " verification " << best_found->evaluation << " " << config_evaluation(best_found) << std::endl;
}

CSProblem::CSProblem(int nbvar, int nbconst)
    : nb_cost_functions(nbconst)
{
    nb_variables = nbvar;
}

CSProblem::CSProblem(int nbvar, int nbconst, int target)
    : CSProblem(nbvar, nbconst)
{
    target_evaluation = target;
}

CSProblem::~CSProblem()
{
    delete first_feasible;
    delete best_neighbour;
    delete try_move;
}

// Trusts the evaluation already in the move, so it must have been computed for this configuration
// in its present state. Stored conflict counts are not touched here; update_conflicts handles
// those.
void CSProblem::move_execution(Configuration* config, Move* move)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    config->value_index[m->var_index] = m->new_index;
    config->evaluation = m->evaluation;
}

Move* CSProblem::create_move() { return new CSPMove; }

void CSProblem::adjust_parameters(Configuration* config, int& maxneighbours, int& minneighbours)
{
    // This is the most moves the conflict variables can offer, leaving out current values: domains
    // of 10 and 3 such variables give 27, so a maximum of 50 drops to 27. Using long long keeps
    // the product from overflowing.
    long long bound = (long long)(largest_domain - 1) * (long long)config->conflict_variables.size();
    if (bound < maxneighbours)
        maxneighbours = (int)bound;
    if (bound < minneighbours)
        minneighbours = (int)bound;
}

// Picks a variable, then a new value for it, and prices the result without changing config. With
// conflict_only set, the conflict variable list must be up to date and not empty.
void CSProblem::next_move(Configuration* config, Move* move, NeighborhoodSearch* nbhsearch)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    int var = nbhsearch->conflict_only ? random_conflict_variable(config) : random_variable(config);
    m->var_index = var;
    int current = config->value_index[var];
    int index = nbhsearch->min_conflict ? min_conflict_value(var, current, config) : random_value(var, current);
    m->new_index = index2value(index, var);
    m->evaluation = move_evaluation(config, m);
}

void CSProblem::random_configuration(Configuration* config)
{
    for (int v = 0; v < nb_variables; v++) {
        // drand48 stays below 1, so the position is always below the domain size. The evaluation
        // is not computed here.
        double r = drand48();
        config->value_index[v] = index2value((int)(variable_domainsize(v) * r), v);
    }
}

void CSProblem::best_config_write()
{
    if (!ofile)
        return;
    *ofile << " meilleure solution " << std::endl;
    for (int i = 0; i < nb_variables; i++)
        *ofile << " variable " << i << " : " << best_found->value_index[i] << std::endl;
}

// Goes through create_configuration, so a problem that overrides it gets its own storage type for
// the population and for best_found alike.
void CSProblem::init_population(Configuration** population, int populationsize)
{
    for (int i = 0; i < populationsize; i++)
        population[i] = create_configuration();
    best_found = create_configuration();
}

Configuration* CSProblem::create_configuration() { return new Configuration(nb_variables); }

long long CSProblem::move_evaluation(Configuration* config, Move* move)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    int var = m->var_index;
    // Only the moved variable's part changes: with an evaluation of 12, 2 conflicts at the new
    // value and 5 at the current one, the result is 9.
    return config->evaluation + config->get_conflicts_problem(this, var, m->new_index)
        - config->get_conflicts_problem(this, var, config->value_index[var]);
}

void CSProblem::compute_var_conflict(Configuration* config)
{
    config->conflict_variables.clear();
    for (int v = 0; v < nb_variables; v++)
        if (config->get_conflicts_problem(this, v, config->value_index[v]) != 0)
            config->conflict_variables.push_back(v);
}

// Gives each pair of variable and value its own number as long as values lie in 0 to
// largest_domain - 1: with 10 values, variable 3 and value 5 give 35. nbtabuindex is the size
// needed to hold them all.
long long CSProblem::tabuindex(Move* move, Configuration* config)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    return (long long)m->var_index * largest_domain + m->new_index;
}

// Number of the move back to the current value, so it must be read before the move is executed.
long long CSProblem::tabuinverseindex(Move* move, Configuration* config)
{
    CSPMove* m = static_cast<CSPMove*>(move);
    return (long long)m->var_index * largest_domain + config->value_index[m->var_index];
}

long long CSProblem::nbtabuindex() { return (long long)nb_variables * largest_domain; }

int CSProblem::variable_domainsize(int var) { return (int)value_lists[domain_of[var]].size(); }

int CSProblem::random_variable(Configuration* config) { return rand() % nb_variables; }

// The list must not be empty, or the remainder would divide by zero.
int CSProblem::random_conflict_variable(Configuration* config)
{
    return config->conflict_variables[rand() % config->conflict_variables.size()];
}

int CSProblem::random_value(int var, int current)
{
    int d = variable_domainsize(var);
    if (d <= 1)
        return 0;
    // Draws among d - 1 positions and shifts those from current upwards by one. With d = 4 and
    // current = 2, the draws 0, 1, 2 give 0, 1, 3, each equally likely.
    int r = rand() % (d - 1);
    return (r >= current) ? r + 1 : r;
}

// Returns the position of the cheapest value other than the current one, except that a domain of
// one value returns 0 and so keeps it.
int CSProblem::min_conflict_value(int var, int current, Configuration* config)
{
    int d = variable_domainsize(var);
    if (d == 1 || value_lists[domain_of[var]].empty())
        return 0;
    int best = 0;
    long long bestCost = LLONG_MAX;
    int ties = 1;
    for (int i = 0; i < d; i++) {
        if (index2value(i, var) == current)
            continue;
        long long cost = config->get_conflicts_problem(this, var, index2value(i, var));
        if (cost < bestCost) {
            best = i;
            bestCost = cost;
            ties = 1;
        } else if (cost == bestCost) {
            // The k-th equal candidate replaces the choice with probability 1/k, which makes all
            // ties equally likely in one pass without storing them.
            ties++;
            double r = drand48();
            if (1.0 / ties > r)
                best = i;
        }
    }
    return best;
}

// Puts all variables on value list 0, the one init_tabdomains fills.
void CSProblem::init_domains(int nbvar, int domainsize)
{
    for (int i = 0; i < nbvar; i++)
        domain_of[i] = 0;
}

// The list holds 0 to domainsize - 1, so a value and its position are the same number.
void CSProblem::init_tabdomains(int domainsize)
{
    value_lists[0].clear();
    for (int i = 0; i < domainsize; i++)
        value_lists[0].push_back(i);
}

// Keeps the pointers without copying, so the arrays must outlive their use here. Call it before
// init_domain_tabdomain, which writes through them.
void CSProblem::set_domains_connections(int* domains, std::vector<int>* lists, std::vector<int>* links)
{
    domain_of = domains;
    value_lists = lists;
    variable_links = links;
}

void CSProblem::init_domain_tabdomain()
{
    init_domains(nb_variables, largest_domain);
    init_tabdomains(largest_domain);
}

// Returns an n by n table filled with zeros; the caller must delete[] each row and then the row
// array.
int** csp_constraintdatastructure(int n)
{
    int** rows = new int*[n];
    for (int i = 0; i < n; i++)
        rows[i] = new int[n]();
    return rows;
}
