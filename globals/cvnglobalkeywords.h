// The keywords of the global cost functions in a problem file, each with
// how its cost function is made: the propagated ones as a GlobalConstraint,
// the decomposable ones as a rule that posts tables.
#ifndef CVN_GLOBALKEYWORDS_H
#define CVN_GLOBALKEYWORDS_H

#include <istream>
#include <string>

class WCSP;
class EnumeratedVariable;
class GlobalConstraint;
class DecomposableGlobalCostFunction;

struct GlobalKeyword {
    const char* keyword;
    // Exactly one of the two is set.
    GlobalConstraint* (*propagated)(WCSP* wcsp, EnumeratedVariable** scope, int arity);
    DecomposableGlobalCostFunction* (*decomposable)(unsigned int arity, int* scope, std::istream& in);
};

// The row of the keyword, compared exactly; null when there is none.
const GlobalKeyword* findGlobalKeyword(const std::string& keyword);

#endif
