// Numeric types, the options class Corvane and the small helpers shared by
// every subsystem.
#ifndef CVN_TYPES_H
#define CVN_TYPES_H

#include <atomic>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvnbiginteger.h"

typedef int64_t Cost;
typedef int32_t Value;
typedef long double Double;

const Cost MIN_COST = 0;
// INT64_MAX / 18: eighteen forbidden costs still add up without overflow.
const Cost MAX_COST = INT64_C(512409557603043100);

struct ValueCost {
    Value value;
    Cost cost;
};

// Per variable index, its values in sorted order (see Corvane::sortDomains).
typedef std::map<int, ValueCost*> SortedDomainMap;

class Pedigree;
class Haplotype;
class BEP;

typedef void (*cvnSetvalueHook)(int wcspId, int varIndex, Value value, void* solver);
typedef void (*cvnSetminobjHook)(int wcspId, int varIndex, Cost lb, void* solver);
typedef void (*cvnNewsolutionHook)(int wcspId, void* solver);
typedef void (*cvnTimeOutHook)();

// Every option and embedding hook of the system, as core/cvnoptions.def
// declares them; cvninit() sets the defaults.
class Corvane {
public:
#define CVN_OPTION(type, name, value) static type name;
#define CVN_HELD(type, name) static type name;
#include "core/cvnoptions.def"
    static std::atomic<bool> interrupted;
};
static_assert(std::atomic<bool>::is_always_lock_free, "Corvane::interrupted is set from other threads and handlers");

void cvninit();

// The options the search changes while it runs, kept when it starts and
// put back when it ends, so that a second solve starts from the same options.
class SearchOptionsKept {
public:
    SearchOptionsKept();
    ~SearchOptionsKept();
    SearchOptionsKept(const SearchOptionsKept&) = delete;
    SearchOptionsKept& operator=(const SearchOptionsKept&) = delete;

private:
#define CVN_SEARCH_OPTION(type, name, value) type name;
#include "core/cvnoptions.def"
};

// Thrown on a domain wipe-out or when the lower bound reaches the upper bound.
class Contradiction {
public:
    Contradiction();
    // For a failure that a propagation primitive returned and that was
    // reported where it happened (WCSP::failure).
    struct Reported {
    };
    explicit Contradiction(Reported) {}
    // The trace line of a contradiction, at verbosity 2.
    static void report();
};

template <typename T>
std::string to_string(const T& x)
{
    std::ostringstream os;
    os << x;
    return os.str();
}

// k-th smallest element (k from 1) of array[left..right], randomised
// quickselect; the stretch is left permuted.
template <typename T>
T stochastic_selection(T* array, int left, int right, int k);

#endif
