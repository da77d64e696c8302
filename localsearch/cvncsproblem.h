// The local-search library's own model of a problem: candidate solutions
// (configurations) that keep conflict costs so that a move is evaluated in
// constant time, and the moves themselves. Values are handled as indices
// into each variable's value list.
#ifndef CVN_CSPROBLEM_H
#define CVN_CSPROBLEM_H

#include <cstdint>
#include <vector>

class OpProblem;
class NeighborhoodSearch;
class Move;

// One candidate solution with its total cost. Copy construction and assignment are disabled, so
// copy_element is the way to carry a solution over: the walk saves a new best with it and the
// population search overwrites a particle with it.
class Configuration {
public:
    int size = 0;
    int* value_index = nullptr;
    // Total cost, lower being better. The walk reads it to judge a move and to stop at the
    // problem's target_evaluation.
    long long evaluation = 0;
    // Refreshed through compute_var_conflict before each move when the neighbourhood is restricted
    // to conflicts. With a non-zero rate, its size then sets how many neighbours are tried.
    std::vector<int> conflict_variables;
    // Non-zero gives the particle a full walk in GWWAlgorithm::randomwalk, zero just the final
    // step. Regrouping sets it on the particles it overwrites.
    int walk_flag = 0;

    Configuration() {}
    explicit Configuration(int nb_variables);
    virtual ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    virtual void copy_element(Configuration* other);
    virtual void init_conflicts() {}
    virtual void incr_conflicts(int variable, int value, int index, long long delta) {}
    virtual void set_conflicts(int variable, int value, int index, long long cost) {}
    virtual long long get_conflicts(int variable, int value, int index) { return 0; }
    virtual long long get_conflicts_problem(OpProblem* problem, int variable, int value);
    // Runs just before move_execution, so the configuration still holds the value that the move
    // replaces. The empty default lets a configuration without stored conflicts go through the
    // same walk.
    virtual void update_conflicts(OpProblem* problem, Move* move) {}
};

class CSPConfiguration : public Configuration {
public:
    int domain_width;
    CSPConfiguration(int nb_variables, int domain_width);
};

// Conflict cost of each variable's current value only.
class IncrCSPConfiguration : public CSPConfiguration {
public:
    long long* current_conflicts;
    IncrCSPConfiguration(int nb_variables, int domain_width);
    ~IncrCSPConfiguration() override;
    void copy_element(Configuration* other) override;
    void init_conflicts() override;
    void incr_conflicts(int variable, int value, int index, long long delta) override;
    void set_conflicts(int variable, int value, int index, long long cost) override;
    long long get_conflicts(int variable, int value, int index) override;
    long long get_conflicts_problem(OpProblem* problem, int variable, int value) override;
    void update_conflicts(OpProblem* problem, Move* move) override;
    virtual void set_variableconflicts(int variable, long long cost);
};

// Conflict cost of every variable with every value index.
class FullincrCSPConfiguration : public CSPConfiguration {
public:
    int table_width;
    long long** conflict_table;
    FullincrCSPConfiguration(int nb_variables, int domain_width);
    ~FullincrCSPConfiguration() override;
    void copy_element(Configuration* other) override;
    void init_conflicts() override;
    void incr_conflicts(int variable, int value, int index, long long delta) override;
    void set_conflicts(int variable, int value, int index, long long cost) override;
    long long get_conflicts(int variable, int value, int index) override;
    long long get_conflicts_problem(OpProblem* problem, int variable, int value) override;
    void update_conflicts(OpProblem* problem, Move* move) override;

private:
    // One block holds every row, so that a configuration costs two allocations.
    std::vector<long long> cells;
    // Row pointers into the block above. Resizing that block after they are set would leave them
    // dangling.
    std::vector<long long*> rows;
};

// A candidate change together with the total cost it would lead to. The walk reuses three such
// objects, so a move must be fully described by what copymove carries over.
class Move {
public:
    long long evaluation = 0;
    virtual ~Move() {}
    // Asked of a stored tabu entry with the candidate as argument; true forbids the candidate. The
    // default false makes no move tabu.
    virtual bool eqmove(Move* other) { return false; }
    // The base carries the evaluation alone. A subclass has to copy its own fields as well, or the
    // walk would execute a stale change with the right cost.
    virtual void copymove(Move* other) { evaluation = other->evaluation; }
    // The caller owns the result: TabuSearch keeps it in its list and deletes it.
    virtual Move* computetabumove(Configuration* config) { return nullptr; }
    // Becomes what computetabumove of the move would return, in place.
    virtual void settabumove(Move* move, Configuration* config) {}
};

// Sets one variable to one value index.
class CSPMove : public Move {
public:
    int var_index = 0;
    int new_index = 0;
    bool eqmove(Move* other) override;
    void copymove(Move* other) override;
    Move* computetabumove(Configuration* config) override;
    void settabumove(Move* move, Configuration* config) override;
};

// The problem side of the search: it proposes moves, prices them and applies them. The hooks have
// neutral defaults, so a subclass overrides what its search needs.
class OpProblem {
public:
    // Overwritten after a move that lowers the trial's best cost, and copied back into the
    // population when elitism is on. It must exist before a walk starts.
    Configuration* best_found = nullptr;
    int nb_variables = 0;
    int largest_domain = 0;
    // Reaching exactly this cost ends a walk; the test is for equality, so a cost below it does
    // not stop the search.
    long long target_evaluation = 0;
    // Scratch move refilled by next_move for every neighbour. Whatever must outlive the next
    // neighbour is copied into first_feasible or best_neighbour, so the three have to be distinct
    // objects.
    Move* try_move = nullptr;
    Move* first_feasible = nullptr;
    Move* best_neighbour = nullptr;

    OpProblem() {}
    virtual ~OpProblem() {}
    OpProblem(const OpProblem&) = delete;
    OpProblem& operator=(const OpProblem&) = delete;

    // Takes the cost already computed for the move instead of evaluating the configuration again.
    // An override that changes values must keep the evaluation in step too.
    virtual void move_execution(Configuration* config, Move* move) { config->evaluation = move->evaluation; }
    // Receives the concrete configuration type, as does the full variant below, so that an
    // implementation reaches the conflict storage without a cast.
    virtual void incr_update_conflicts(IncrCSPConfiguration* config, Move* move) {}
    virtual void fullincr_update_conflicts(FullincrCSPConfiguration* config, Move* move) {}
    virtual void allocate_moves();
    virtual Move* create_move() { return nullptr; }
    // Last word on the neighbour counts, through the references. The walk calls it when the
    // neighbourhood is restricted to conflicts, after the conflict variables have been refreshed.
    virtual void adjust_parameters(Configuration* config, int& maxneighbours, int& minneighbours) {}
    // Must leave a complete move, evaluation included, since the walk compares the cost straight
    // after this call.
    virtual void next_move(Configuration* config, Move* move, NeighborhoodSearch* nbhsearch) {}
    virtual void random_configuration(Configuration* config) {}
    virtual void best_config_analysis() {}
    virtual void best_config_write() {}
    virtual void best_config_verification();
    virtual void init_population(Configuration** population, int populationsize) {}
    virtual Configuration* create_configuration() { return nullptr; }
    virtual long long compute_conflict(Configuration* config, int var, int index) { return 0; }
    virtual long long config_evaluation(Configuration* config) { return 0; }
    virtual long long move_evaluation(Configuration* config, Move* move) { return 0; }
    virtual int index2value(int index, int var) { return index; }
    virtual int value2index(int value, int var) { return value; }
    virtual void compute_var_conflict(Configuration* config) {}
    // Tabu indices name (variable, value index) pairs: they may exceed 32 bits.
    virtual long long tabuindex(Move* move, Configuration* config) { return 0; }
    // Names the entry to forbid once the move is made, whereas tabuindex names the entry to look
    // up for a candidate. Both have to lie from 0 to nbtabuindex() - 1, as they index one array
    // without a range check.
    virtual long long tabuinverseindex(Move* move, Configuration* config) { return 0; }
    virtual long long nbtabuindex() { return 0; }
};

class CSProblem : public OpProblem {
public:
    int nb_cost_functions;
    std::vector<int>* value_lists = nullptr;
    int* domain_of = nullptr;
    std::vector<int>* variable_links = nullptr;

    CSProblem(int nb_variables, int nb_cost_functions);
    CSProblem(int nb_variables, int nb_cost_functions, int target);
    ~CSProblem() override;

    void move_execution(Configuration* config, Move* move) override;
    Move* create_move() override;
    void adjust_parameters(Configuration* config, int& maxneighbours, int& minneighbours) override;
    void next_move(Configuration* config, Move* move, NeighborhoodSearch* nbhsearch) override;
    void random_configuration(Configuration* config) override;
    void best_config_analysis() override {}
    void best_config_write() override;
    void init_population(Configuration** population, int populationsize) override;
    Configuration* create_configuration() override;
    long long move_evaluation(Configuration* config, Move* move) override;
    void compute_var_conflict(Configuration* config) override;
    long long tabuindex(Move* move, Configuration* config) override;
    long long tabuinverseindex(Move* move, Configuration* config) override;
    long long nbtabuindex() override;

    virtual int variable_domainsize(int var);
    virtual int random_variable(Configuration* config);
    virtual int random_conflict_variable(Configuration* config);
    virtual int random_value(int var, int current);
    virtual int min_conflict_value(int var, int current, Configuration* config);
    virtual void init_domains(int nbvar, int domainsize);
    virtual void init_tabdomains(int domainsize);
    virtual void set_domains_connections(int* domains, std::vector<int>* lists, std::vector<int>* links);
    virtual void init_domain_tabdomain();
};

class BinaryCSProblem : public CSProblem {
public:
    using CSProblem::CSProblem;
};

int** csp_constraintdatastructure(int n);

#endif
