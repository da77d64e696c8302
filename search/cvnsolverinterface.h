// The solver as a front end or a host program sees it.
#ifndef CVN_SOLVERINTERFACE_H
#define CVN_SOLVERINTERFACE_H

#include <set>
#include <string>
#include <vector>

#include "core/cvntypes.h"

class WeightedCSP;

class WeightedCSPSolver {
public:
    // Creates a solver with its store (2^storeSize records per trail) and an
    // empty problem under the initial upper bound ub. The caller owns it.
    static WeightedCSPSolver* makeWeightedCSPSolver(int storeSize, Cost ub);

    virtual ~WeightedCSPSolver() {}

    virtual WeightedCSP* getWCSP() = 0;
    virtual int64_t getNbNodes() const = 0;
    virtual int64_t getNbBacktracks() const = 0;

    // Decisions x >= value, x <= value, x == value, x != value, each counted
    // as one node and followed by propagation; they may throw Contradiction.
    virtual void increase(int varIndex, Value value, bool reverse = false) = 0;
    virtual void decrease(int varIndex, Value value, bool reverse = false) = 0;
    virtual void assign(int varIndex, Value value, bool reverse = false) = 0;
    virtual void remove(int varIndex, Value value, bool reverse = false) = 0;

    virtual void read_wcsp(const char* fileName) = 0;
    virtual void read_random(int n, int m, std::vector<int>& p, int seed, bool forceSubModular = false) = 0;

    // Preprocesses, searches and prints the final report; true when a
    // solution (or a count, or a bound on log(Z)) was found.
    virtual bool solve() = 0;

    // Local search before the exact search; returns the best cost found.
    virtual Cost narycsp(std::string command, std::vector<Value>& bestSolution) = 0;

    virtual bool solve_symmax2sat(int n, int m, int* posx, int* posy, double* cost, int* sol) = 0;

    // Writes the problem in the native format, as read (original) or in its
    // current state.
    virtual void dump_wcsp(const char* fileName, bool original = true) = 0;

    // A known solution from a file: prints its cost, keeps its values as the
    // first ones tried and lowers the upper bound to one above its cost.
    virtual void read_solution(const char* fileName) = 0;
    // A partial assignment ",i=v,j=w,..." imposed for the rest of the run.
    virtual void parse_solution(const char* certificate) = 0;

    // Appends the best solution found to `solution`; returns the upper bound.
    virtual Cost getSolution(std::vector<Value>& solution) = 0;
    virtual std::set<int> getUnassignedVars() const = 0;
};

#endif
