// The weighted degree a variable keeps equals the sum of the conflict
// weights of its present links, through conflicts, disconnections and
// backtracks, on networks of every arity.
#include <gtest/gtest.h>

#include <random>

#include "cvntablenetwork.h"

using namespace cvntest;

namespace {

class WeightedDegree : public TableTest {
protected:
    // Recounts from the links and compares with the stored degree. ASSERT_EQ leaves only this
    // helper at the first mismatch, so the calling test continues.
    void expectKept(const std::string& what)
    {
        for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++) {
            Variable* x = wcsp->getVar(i);
            ASSERT_EQ(x->getWeightedDegree(), weightedDegreeByLinks(x)) << what << " variable " << x->getName();
        }
    }
};

} // namespace

// Random dives: assignments below store levels, conflicts raising weights
// while links are out, restores putting the links back with their new weights.
TEST_F(WeightedDegree, KeptThroughConflictsAndBacktracks)
{
    const std::vector<std::vector<int>> shapes = { { 2, 2, 2, 2, 2, 2 }, { 1, 2, 2, 3, 3, 3 }, { 2, 3, 3, 4, 4 } };
    for (int tightness = 0; tightness <= 1; tightness++)
        for (size_t shape = 0; shape < shapes.size(); shape++)
            for (unsigned seed = 1; seed <= 25; seed++) {
                std::string what = "seed " + std::to_string(seed) + " shape " + std::to_string(shape) + " tightness "
                    + std::to_string(tightness);
                Network n = randomNetwork(seed, 6, shapes[shape], 6, 30);
                make(30);
                Corvane::weightedTightness = tightness;
                // A network that already fails at the root has nothing to dive into, so its queues
                // are emptied and the next seed is taken.
                try {
                    post(wcsp, n);
                    wcsp->propagate();
                } catch (const Contradiction&) {
                    wcsp->whenContradiction();
                    continue;
                }
                // Puts the unassigned variables at a known starting point before the dives; the
                // check that follows covers the assigned ones too.
                for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++)
                    if (wcsp->unassigned(i))
                        wcsp->resetWeightedDegree(i);
                expectKept(what + " after reset");
                std::mt19937 rng(seed);
                for (int dive = 0; dive < 20; dive++) {
                    try {
                        for (int depth = 0; depth < 6; depth++) {
                            // The level is opened before the assigned check, so a skipped step
                            // leaves an empty level, which the restore to 0 removes with the
                            // others.
                            store->store();
                            int v = (int)(rng() % n.domains.size());
                            if (wcsp->assigned(v))
                                continue;
                            // The offset is below the domain size, so the value cannot exceed the
                            // upper bound: with lower bound 2 and size 3 it is 2, 3 or 4.
                            wcsp->assign(v, wcsp->getInf(v) + (Value)(rng() % wcsp->getDomainSize(v)));
                            wcsp->propagate();
                            expectKept(what + " below level " + std::to_string(depth));
                        }
                    } catch (const Contradiction&) {
                        wcsp->whenContradiction();
                        // Checked before the restore, while links cut by the assignments are still
                        // out.
                        expectKept(what + " at a conflict");
                    }
                    // Returns to the root in one call, however many levels the dive opened before
                    // it ended or failed. Weights raised by a conflict outlast this, so the next
                    // dive starts with them.
                    store->restore(0);
                    expectKept(what + " after restore");
                }
            }
}
