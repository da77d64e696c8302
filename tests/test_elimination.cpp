#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "costfunctions/cvnbinconstr.h"
#include "elimination_fixture.h"

namespace {

typedef EliminationNetwork GenericElimination;
typedef EliminationNetwork SearchElimination;
typedef EliminationNetwork Restoration;

// One line of options, as the command line would set them.
struct Options {
    const char* name;
    int elimDegree;
    int elimDegreePreprocessing;
    int preprocessFunctional;
    int dee;
    bool sortDomains;
};

const Options optionTable[] = {
    { "default", 3, -1, 1, 1, false },
    { "no preprocessing", -1, -1, 0, 0, false },
    { "-e0", 0, -1, 0, 0, false },
    { "-e1", 1, -1, 0, 0, false },
    { "-e2", 2, -1, 0, 0, false },
    { "-e3", 3, -1, 0, 0, false },
    { "-f", -1, -1, 1, 0, false },
    { "-f2", 3, -1, 2, 0, false },
    { "-dee0", 3, -1, 1, 0, false },
    { "-dee1", -1, -1, 0, 1, false },
    { "-dee2", -1, -1, 0, 2, false },
    { "-dee3", 3, -1, 1, 3, false },
    { "-dee4", 3, -1, 1, 4, false },
    { "-sortd", 3, -1, 1, 1, true },
    { "-sortd -dee2", -1, -1, 0, 2, true },
};

// Every option line finds the brute-force optimum, and the solution,
// eliminated variables rebuilt, costs exactly that.
TEST_F(SearchElimination, OptimumIsTheSameWithEveryOption)
{
    const Shape shapes[] = {
        { 7, 3, 0.3, 0, 8, 0.1 }, // sparse: eliminations during search
        { 6, 3, 0.7, 0, 5, 0.2 }, // dense, with forbidden tuples
        { 8, 2, 0.25, 0, 3, 0.0 }, // trees and ties
    };
    for (const Options& o : optionTable)
        for (const Shape& shape : shapes)
            for (unsigned seed = 1; seed <= 8; seed++) {
                reset();
                Corvane::elimDegree = o.elimDegree;
                Corvane::elimDegree_preprocessing = o.elimDegreePreprocessing;
                Corvane::preprocessFunctional = o.preprocessFunctional;
                Corvane::DEE = o.dee;
                Corvane::sortDomains = o.sortDomains;
                generate(shape, seed * 7 + shape.variables);
                Cost optimum = plain.optimum(ub);
                std::string where = std::string(o.name) + " seed " + std::to_string(seed) + " shape " + std::to_string(shape.variables);
                ASSERT_EQ(solve(), optimum) << where;
                if (optimum < ub) {
                    ASSERT_EQ(bestSolution.size(), plain.sizes.size()) << where;
                    EXPECT_EQ(plain.evaluate(bestSolution, ub), optimum) << where;
                }
            }
}

} // namespace
