// The random problem generator: a cost function network of given size drawn
// from the system's 48-bit generator, so that a seed and a parameter list
// always give the same problem.
#ifndef CVN_RANDOMGEN_H
#define CVN_RANDOMGEN_H

#include <cstdint>
#include <functional>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include "core/cvntypes.h"

class WCSP;

class naryRandom {
public:
    WCSP* problem;
    int variableCount;
    int domainSize;

    explicit naryRandom(WCSP* wcsp)
        : problem(wcsp)
        , variableCount(0)
        , domainSize(0)
    {
    }

    // p: the tightness in percent, then the number of cost functions of each
    // arity from 2 up; with submodular, the last entry is the percentage of
    // the binary tables made submodular.
    void Input(int n, int m, std::vector<int>& p, bool submodular);

    void generateBinCtr(int x, int y, long count, Cost a, Cost b);
    void generateTernCtr(int x, int y, int z, long count, Cost a, Cost b);
    void generateSubModularBinCtr(int x, int y, Cost a, Cost b);
    void generateNaryCtr(std::vector<int>& scope, long count, Cost a, Cost b);

    // Number of increasing lists of k indices below n; saturates at a value
    // far above any count of cost functions or random draw.
    static int64_t scopeCount(int64_t n, int64_t k);

private:
    // Ranks of the scopes already used for the current arity, with the
    // number of them below any rank in logarithmic time.
    __gnu_pbds::tree<int64_t, __gnu_pbds::null_type, std::less<int64_t>, __gnu_pbds::rb_tree_tag,
        __gnu_pbds::tree_order_statistics_node_update>
        usedScopes;

    int64_t unusedRank(int64_t d);

    void unrank(int64_t rank, int arity, std::vector<int>& index);
    void generateTable(const std::vector<int>& scope, long count, Cost a, Cost b);
};

#endif
