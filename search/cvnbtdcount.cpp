// Solution counting on a tree decomposition: the cost-0 assignments of a
// cluster's subtree, counted once per assignment of its separator (#goods).
#include <functional>
#include <iostream>
#include <string>

#include "core/cvnstack.h"
#include "core/cvnwcsp.h"
#include "search/cvnclusters.h"
#include "search/cvnsolver.h"

using std::cout;
using std::endl;

// ------------------------------------------------------------------ #goods

Cost Separator::announceKey()
{
    if (Corvane::verbose > 0) {
        cout << "( ";
        for (int v : vars)
            cout << "(" << v << "," << wcsp->getVar(v)->getValue() << ") ";
    }
    return buildKey();
}

BigInteger Separator::getSg(Cost& res, BigInteger& nb)
{
    res = -announceKey();
    auto it = countGoods.find(key);
    if (it == countGoods.end()) {
        nb = BigInteger(-1.0);
        if (Corvane::verbose > 0)
            cout << ") NOT FOUND for cluster " << cluster->getId() << endl;
        return nb;
    }
    nb = it->second.second;
    if (Corvane::verbose > 0)
        cout << ") Use #good  with nb = " << nb << "solutions on cluster " << cluster->getId() << endl;
    return nb;
}

void Separator::setSg(Cost c, const BigInteger& nb)
{
    Cost d = announceKey();
    if (Corvane::verbose > 0)
        cout << ") Learn #good with " << nb << " solutions" << endl;
    countGoods[key] = std::make_pair(std::max(MIN_COST, c + d), nb);
}

void Separator::propagateCount()
{
    Cost res;
    BigInteger nb;
    getSg(res, nb);
    if (nb == BigInteger(0.0)) {
        if (Corvane::verbose > 0)
            cout << "use #good " << this << endl;
        if (Corvane::weightedDegree)
            conflict();
        if (Corvane::verbose > 1)
            cout << "... contradiction!" << endl;
        throw Contradiction();
    }
    // Counted already under this assignment: nothing more to learn here.
    if (nb > BigInteger(0.0))
        wcsp->pendingSeparators.erase(&link, true);
}

// ------------------------------------------------------------------ counting

// The guard of one counting step, kept out of line: inlined into the
// recursion, its stack test drew a false null-load report from the
// undefined-behaviour sanitizer.
[[gnu::noinline]] static void countingStep(const std::function<void()>& step) { cvnstack::withRoom(step); }

BigInteger Solver::sharpBTD(Cluster* c)
{
    BigInteger res;
    countingStep([&] { res = countCluster(c); });
    return res;
}

BigInteger Solver::countCluster(Cluster* c)
{
    if (Corvane::verbose > 0)
        cout << "[" << store->getDepth() << "] recursive solve     cluster: " << c->getId() << " "
             << std::string(62, '*') << endl;
    int var = chooseVariable(c);
    if (var >= 0) {
        BigInteger res = binaryChoicePointSBTD(c, var, preferredValue(var, false));
        if (Corvane::verbose > 0)
            cout << "[" << store->getDepth() << "] C" << c->getId() << " return " << res << endl;
        return res;
    }
    if (Corvane::verbose > 0)
        cout << "[" << store->getDepth() << "] C" << c->getId() << " lb= " << wcsp->getLb() << endl;
    BigInteger res = c->getCount();
    TreeDecomposition* td = static_cast<WCSP*>(wcsp)->getTreeDec();
    const bool approx = Corvane::approximateCountingBTD;
    TCtrSet all;
    if (approx && !c->getParent())
        all = c->getCtrsTree();
    const BigInteger zero(0.0);
    for (Cluster* k : c->getSortedEdges()) {
        if (!(res > zero))
            break;
        Cost cost;
        BigInteger d;
        k->getSep()->getSg(cost, d);
        if (d != BigInteger(-1.0)) {
            goodsUsed++;
        } else {
            d = zero;
            td->setCurrentCluster(k->getId());
            store->store();
            try {
                if (approx && k->getParent() == td->getRoot() && k->getNbVars() > 1)
                    k->deconnectDiff(all, k->getCtrsTree());
                wcsp->propagate();
                d = sharpBTD(k);
                k->getSep()->setSg(MIN_COST, d);
                goodsRecorded++;
            } catch (const Contradiction&) {
                wcsp->whenContradiction();
                d = zero;
                k->getSep()->setSg(MIN_COST, zero);
                goodsRecorded++;
            }
            store->restore();
        }
        if (approx && !c->getParent()) {
            auto part = partCounts.emplace(k->getPart(), BigInteger(1.0)).first;
            part->second *= d;
        }
        res *= d;
    }
    return res;
}

BigInteger Solver::binaryChoicePointSBTD(Cluster* c, int var, Value value)
{
    pollInterruption();
    const int size = (int)wcsp->getDomainSize(var);
    const bool halves = Corvane::dichotomicBranching && size > Corvane::dichotomicBranchingSize;
    const int mode = halves ? HALF_DOMAIN_BRANCHING : VALUE_BRANCHING;
    const Value middle = halves ? splitPoint(mode, var, value, nullptr, size) : value;
    BigInteger res;
    // Under an upper bound of 1 every positive cost is a contradiction.
    tryBranch([&] {
        wcsp->setUb(1);
        lastConflictVar = var;
        branch(mode, true, var, value, middle, nullptr, size, false);
        lastConflictVar = -1;
        res += sharpBTD(c);
    });
    nbBacktracks++;
    if (Corvane::restart > 0 && nbBacktracks > backtrackLimit)
        throw NbBacktracksOut();
    tryBranch([&] {
        wcsp->setUb(1);
        branch(mode, false, var, value, middle, nullptr, size, false);
        res += sharpBTD(c);
    });
    return res;
}

// ------------------------------------------------------- clusters and parts

void Cluster::cartProduct(BigInteger& p)
{
    for (Cluster* c : td->getClusters())
        if (isDescendant(c->getId()))
            for (int v : c->vars)
                if (!c->isSepVar(v) || c == this)
                    p *= (unsigned long)wcsp->getDomainSize(v);
}

TCtrSet Cluster::getCtrsTree()
{
    TCtrSet s;
    for (Cluster* c : td->getClusters())
        if (isDescendant(c->getId()))
            s.insert(c->ctrs.begin(), c->ctrs.end());
    return s;
}

void Cluster::deconnectDiff(const TCtrSet& all, const TCtrSet& keep)
{
    for (Constraint* ctr : all)
        if (!keep.count(ctr))
            ctr->deconnect(false);
}
