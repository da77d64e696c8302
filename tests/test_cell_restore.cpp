// Restoring a store level gives back every backtrackable cell of the tables
// and variables exactly: table entries, deltas, stored unary costs and their
// common offset, compared raw (not only the current costs they sum to), at
// every level of a dive, with propagation, VAC and elimination in search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvntablenetwork.h"

using namespace cvntest;
using std::vector;

namespace {

// Every cell, raw. A ternary entry is read back as its current cost plus its
// three deltas, which is the entry itself; in functional form only the
// entries of the function exist.
vector<Cost> cells(WCSP* w)
{
    // Every cell from the first snapshot on: a binary made by a later level
    // would otherwise add cells that the earlier snapshot lacks.
    w->makeWaitingBinaries();
    vector<Cost> res { w->getLb(), (Cost)w->binaryPoolUsed, (Cost)w->ternaryPoolUsed };
    for (unsigned i = 0; i < w->numberOfVariables(); i++) {
        EnumeratedVariable* x = (EnumeratedVariable*)w->getVar(i);
        res.push_back(x->getDeltaCost());
        for (unsigned a = 0; a < x->getDomainInitSize(); a++) res.push_back(x->getCost(a) + x->getDeltaCost());
    }
    for (Constraint* c : allCostFunctions(w)) {
        EnumeratedVariable* x = (EnumeratedVariable*)c->getVar(0);
        EnumeratedVariable* y = (EnumeratedVariable*)c->getVar(1);
        if (c->arity() == 2) {
            BinaryConstraint* b = (BinaryConstraint*)c;
            for (unsigned a = 0; a < x->getDomainInitSize(); a++) res.push_back(b->getDeltaCost(x, a));
            for (unsigned v = 0; v < y->getDomainInitSize(); v++) res.push_back(b->getDeltaCost(y, v));
            for (unsigned a = 0; a < x->getDomainInitSize(); a++)
                for (unsigned v = 0; v < y->getDomainInitSize(); v++) res.push_back(b->getTableCost(a, v));
        } else if (c->arity() == 3) {
            TernaryConstraint* t = (TernaryConstraint*)c;
            EnumeratedVariable* z = (EnumeratedVariable*)c->getVar(2);
            unsigned sizes[3] = { x->getDomainInitSize(), y->getDomainInitSize(), z->getDomainInitSize() };
            for (int p = 0; p < 3; p++)
                for (unsigned a = 0; a < sizes[p]; a++) res.push_back(t->deltaCostsOf(p)[a]);
            for (unsigned a = 0; a < sizes[0]; a++)
                for (unsigned b = 0; b < sizes[1]; b++)
                    for (unsigned v = 0; v < sizes[2]; v++) {
                        if (t->functionalForm() && t->getFunctionX(b, v) != (Value)a) continue;
                        res.push_back(t->getCost(a, b, v) + t->deltaCostsOf(0)[a] + t->deltaCostsOf(1)[b]
                            + t->deltaCostsOf(2)[v]);
                    }
        }
    }
    return res;
}

struct Variant {
    const char* name;
    int vac;
    int elimDegree;
};

class CellRestoreTest : public TableTest {
};

TEST_F(CellRestoreTest, EveryCellComesBackAtEveryLevel)
{
    const Variant variants[] = { { "plain", 0, -1 }, { "vac", 100, -1 }, { "elimination", 0, 2 } };
    int levelsChecked = 0;
    bool poolUsed = false;
    for (const Variant& variant : variants) {
        for (unsigned seed = 1; seed <= 25; seed++) {
            for (int level = 0; level <= 4; level++) {
                Corvane::vac = variant.vac;
                Network n = randomNetwork(seed, 6, { 1, 1, 2, 2, 2, 3, 3 }, 6, 60);
                make(60, level);
                Corvane::elimDegree_ = variant.elimDegree;
                std::string what = std::string(variant.name) + " seed " + std::to_string(seed) + " level "
                    + std::to_string(level);
                try {
                    post(wcsp, n);
                    wcsp->histogram();
                    wcsp->propagate();
                } catch (const Contradiction&) {
                    continue;
                }
                // Dive, as the search does until it fails: at each depth remove
                // the support of one variable or assign it, alternately.
                vector<vector<Cost>> before;
                for (int depth = 0; depth < 4; depth++) {
                    int var = -1;
                    for (unsigned i = 0; i < wcsp->numberOfVariables() && var < 0; i++)
                        if (wcsp->unassigned(i)) var = (int)i;
                    if (var < 0) break;
                    before.push_back(cells(wcsp));
                    store->store();
                    try {
                        if (depth % 2 == 0)
                            wcsp->remove(var, wcsp->getSupport(var));
                        else
                            wcsp->assign(var, wcsp->getSupport(var));
                        wcsp->propagate();
                    } catch (const Contradiction&) {
                        wcsp->whenContradiction();
                        break;
                    }
                    poolUsed = poolUsed || wcsp->binaryPoolUsed > 0 || wcsp->ternaryPoolUsed > 0;
                }
                while (!before.empty()) {
                    store->restore();
                    EXPECT_EQ(cells(wcsp), before.back()) << what << " depth " << before.size() - 1;
                    before.pop_back();
                    levelsChecked++;
                }
                Corvane::vac = 0;
            }
        }
    }
    Corvane::vac = 0;
    EXPECT_GT(levelsChecked, 500);
    EXPECT_TRUE(poolUsed) << "no variable was eliminated during search";
}

} // namespace
