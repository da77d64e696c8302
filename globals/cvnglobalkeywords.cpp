/*
 * Pairs each global cost function keyword with the function that constructs its object.
 * Constructors have no address, so two small templates wrap them and their instances fill one
 * constant table. A lookup scans that table and hands back a row, whose non-null pointer the
 * caller then calls.
 */
#include "globals/cvnglobalkeywords.h"

#include "globals/cvndpglobalconstr.h"
#include "globals/cvnflowbasedconstr.h"
#include "globals/cvnglobaldecomposable.h"

namespace {

// Returns a raw pointer from new; nothing here keeps or frees it.
template <class C>
GlobalConstraint* propagated(WCSP* wcsp, EnumeratedVariable** scope, int arity)
{
    return new C(wcsp, scope, arity);
}

// The constructor reads the parameters from the stream, so its exceptions reach the caller.
template <class C>
DecomposableGlobalCostFunction* decomposable(unsigned int arity, int* scope, std::istream& in)
{
    return new C(arity, scope, in);
}

// Some rows share a class, as samong and samongdp do, so the object alone does not tell which
// keyword made it.
const GlobalKeyword globalKeywords[] = {
    { "salldiff", propagated<AllDiffConstraint>, nullptr },
    { "sgcc", propagated<GlobalCardinalityConstraint>, nullptr },
    { "ssame", propagated<SameConstraint>, nullptr },
    { "sregular", propagated<RegularFlowConstraint>, nullptr },
    { "samong", propagated<AmongConstraint>, nullptr },
    { "samongdp", propagated<AmongConstraint>, nullptr },
    { "sregulardp", propagated<RegularDPConstraint>, nullptr },
    { "sgrammar", propagated<GrammarConstraint>, nullptr },
    { "sgrammardp", propagated<GrammarConstraint>, nullptr },
    { "MST", propagated<TreeConstraint>, nullptr },
    { "smstdp", propagated<TreeConstraint>, nullptr },
    { "max", propagated<MaxConstraint>, nullptr },
    { "smaxdp", propagated<MaxConstraint>, nullptr },
    { "wamong", nullptr, decomposable<WeightedAmong> },
    { "wvaramong", nullptr, decomposable<WeightedVarAmong> },
    { "wsum", nullptr, decomposable<WeightedSum> },
    { "wvarsum", nullptr, decomposable<WeightedVarSum> },
    { "woverlap", nullptr, decomposable<WeightedOverlap> },
    { "walldifferent", nullptr, decomposable<WeightedAllDifferent> },
    { "walldiff", nullptr, decomposable<WeightedAllDifferent> },
    { "wgcc", nullptr, decomposable<WeightedGcc> },
    { "wregular", nullptr, decomposable<WeightedRegular> },
    { "wsame", nullptr, decomposable<WeightedSame> },
    { "wsamegcc", nullptr, decomposable<WeightedSameGcc> },
};

} // namespace

const GlobalKeyword* findGlobalKeyword(const std::string& keyword)
{
    // The first match wins, so a repeated keyword further down would never be reached.
    for (const GlobalKeyword& row : globalKeywords)
        if (keyword == row.keyword)
            return &row;
    return nullptr;
}
