// Solution counting on a tree decomposition: the cost-0 assignments of a
// cluster's subtree, counted once per assignment of its separator (#goods).
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "core/cvnstop.h"
#include "core/cvnstack.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "search/cvnclusters.h"
#include "search/cvnsolver.h"
#include "search/cvntimeout.h"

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
    // getSg and setSg look up and store under the key left by this call, so the separator's
    // variables must still have the values meant when either is called. The line printed above is
    // left open for them to finish.
    return buildKey();
}

// Returns -1 when nothing is recorded, because 0 is a real result: this assignment is known to
// have no solution. res receives the negated cost from buildKey in both cases.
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

// Replaces any earlier count for the same key. The cost stored with it is c plus the cost from
// buildKey, floored at MIN_COST.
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
    // A recorded zero fails at once, without entering the cluster. An unknown count of -1 passes
    // neither test, and the separator stays pending.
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

// Each level of the counting recursion comes through here, from a branch or from a child cluster,
// so each one passes the stack guard.
BigInteger Solver::sharpBTD(Cluster* c)
{
    BigInteger res;
    countingStep([&] { res = countCluster(c); });
    return res;
}

// Sums over branches and multiplies over children. While a variable of c is left, the two branches
// are added. After that, the children are independent of each other, so a count of 1 for c itself
// with children counting 3 and 4 gives 12.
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
    // Collected at the root alone, since the constraints are dropped only when entering one of its
    // children.
    if (approx && !c->getParent())
        all = c->getCtrsTree();
    const BigInteger zero(0.0);
    for (Cluster* k : c->getSortedEdges()) {
        // A zero product cannot change any more, so the remaining children need no search.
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
            // The child works in its own store level, so its propagation and any disconnected
            // constraints are undone before the next child. setSg runs before the restore, with
            // the separator's assignment still in place.
            store->store();
            try {
                // For the estimate, a part is counted under its own constraints alone, so those
                // outside the child's subtree are removed before propagation.
                if (approx && k->getParent() == td->getRoot() && k->getNbVars() > 1)
                    k->deconnectDiff(all, k->getCtrsTree());
                wcsp->propagate();
                d = sharpBTD(k);
                k->getSep()->setSg(MIN_COST, d);
                goodsRecorded++;
            } catch (const Contradiction&) {
                // A contradiction is a count of zero. It is recorded like any other, so the same
                // separator assignment fails immediately in propagateCount next time.
                wcsp->whenContradiction();
                d = zero;
                k->getSep()->setSg(MIN_COST, zero);
                goodsRecorded++;
            }
            store->restore();
        }
        // The root also keeps one product per part, started at 1, which approximate later turns
        // into a bound for that part.
        if (approx && !c->getParent()) {
            auto part = partCounts.emplace(k->getPart(), BigInteger(1.0)).first;
            part->second *= d;
        }
        res *= d;
    }
    return res;
}

// The two branches share no value of var, so their counts add up without counting a solution
// twice. A branch that fails leaves res as it was.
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
        // A decision refused by its return value is turned into the same failure as one that
        // throws, so tryBranch has one case to handle.
        if (!branch(mode, true, var, value, middle, nullptr, size, false))
            WCSP::throwFailure();
        lastConflictVar = -1;
        res += sharpBTD(c);
    });
    nbBacktracks++;
    if (Corvane::restart > 0 && nbBacktracks > backtrackLimit)
        throw NbBacktracksOut();
    tryBranch([&] {
        wcsp->setUb(1);
        if (!branch(mode, false, var, value, middle, nullptr, size, false))
            WCSP::throwFailure();
        res += sharpBTD(c);
    });
    return res;
}

// ------------------------------------------------------- clusters and parts

void Cluster::cartProduct(BigInteger& p)
{
    // Multiplies into p, which the caller must start at 1. A separator variable also belongs to
    // the cluster above and is counted there, except in this cluster, where the product begins.
    // With this cluster on x and y, a child on y and z sharing y, and two values each, the factor
    // is 8.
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
    // countCluster calls this inside a store level, whose restore reconnects the constraints for
    // the next child.
    for (Constraint* ctr : all)
        if (!keep.count(ctr))
            ctr->deconnect(false);
}

// ------------------------------------------------------ approximate counting

void TreeDecomposition::buildFromOrderForApprox()
{
    // Distributes the connected constraints over parts numbered from 1. Each pass lets maxchord
    // take what fits from the unused ones and builds a cluster tree from it. A variable can occur
    // in several parts.
    std::vector<int> order = startBuild();
    const unsigned int n = wcsp->numberOfVariables();
    std::vector<int> degreeAtStart(n);
    for (unsigned int i = 0; i < n; i++)
        degreeAtStart[i] = wcsp->getVar(i)->getDegree();
    double start = cpuTime();
    TCtrSet used;
    int parts = 0;
    while (used.size() < wcsp->numberOfConnectedConstraints()) {
        checkInterruption();
        std::set<int> candidates, partVarSet;
        std::vector<Variable*> partVars;
        TCtrSet partCtrs;
        for (unsigned int i = 0; i < n; i++) {
            Variable* x = wcsp->getVar(i);
            // Variables without constraints never become candidates, so they are put in the first
            // part directly, and in no later one.
            if (x->unassigned() && x->getDegree() > 0 && degreeAtStart[i] > 0)
                candidates.insert(i);
            else if (parts == 0 && x->unassigned() && x->getDegree() == 0) {
                partVars.push_back(x);
                partVarSet.insert(i);
            }
        }
        int a = parts + 1;
        size_t before = used.size();
        maxchord(a, order, used, candidates, partVarSet, partVars, partCtrs);
        // Another pass over the same candidates would place nothing either.
        if (used.size() == before) {
            stop("Error: approximate solution counting could not place every cost function into a part.");
        }
        // maxchord appends each candidate it visits, even if none of its constraints was placed,
        // and those variables are dropped here. The others keep their order, which insert relies
        // on.
        partVars.erase(std::remove_if(partVars.begin(), partVars.end(), [&](Variable* x) { return !partVarSet.count(x->wcspIndex); }),
            partVars.end());
        if (parts == 0)
            cout << endl;
        cout << "part " << a << " : " << partVars.size() << " variables and " << partCtrs.size()
             << " constraints (really added)\n";
        if (Corvane::debug > 0 || Corvane::verbose > 2) {
            cout << "\tVariables : ";
            for (Variable* x : partVars)
                cout << x->wcspIndex << " ";
            cout << endl;
            cout << "\tContraintes : ";
            for (Constraint* ctr : partCtrs) {
                cout << "[";
                for (int i = 0; i < ctr->arity(); i++)
                    cout << (i ? " " : "") << ctr->getVar(i)->wcspIndex;
                cout << "] ";
            }
            cout << endl;
        }
        insert(a, partVars, partCtrs);
        parts = a;
    }
    cout << "--> number of parts : " << parts << endl;
    cout << "--> time : " << cpuTime() - start << " seconds. " << endl << endl;
    buildFromOrderNext(order);
}

// Grows a chordal part by visiting variables one at a time. In a cycle a-b-c-d visited in that
// order, ab, bc and ad are placed. cd is left for a later part, because c was never added to the
// label of d, whose label {a} is not contained in that of c, {b}.
void TreeDecomposition::maxchord(int part, std::vector<int>& order, TCtrSet& used, std::set<int>& candidates,
    std::set<int>& partVarSet, std::vector<Variable*>& partVars, TCtrSet& partCtrs)
{
    std::vector<int> rank(wcsp->numberOfVariables());
    // The inverse of order: for the order 2, 0, 1, variable 2 has rank 0 and variable 1 has rank
    // 2.
    for (size_t i = 0; i < order.size(); i++)
        rank[order[i]] = (int)i;
    std::vector<std::set<int>> label(wcsp->numberOfVariables());
    while (!candidates.empty()) {
        checkInterruption();
        int best = -1;
        // Takes the candidate with the most visited neighbours in its label, and on a tie the one
        // that comes first in the elimination order.
        for (int v : candidates)
            if (best < 0 || label[v].size() > label[best].size()
                || (label[v].size() == label[best].size() && rank[v] < rank[best]))
                best = v;
        Variable* x = wcsp->getVar(best);
        for (DLink<ConstraintLink>* l = x->firstConstr(); l; l = l->next) {
            if (l->removed)
                continue;
            Constraint* ctr = l->content.constr;
            if (used.count(ctr))
                continue;
            // t holds the constraint's other unassigned variables, u those of them still to be
            // visited.
            std::set<int> t, u;
            for (int i = 0; i < ctr->arity(); i++) {
                Variable* y = ctr->getVar(i);
                if (y->unassigned() && y->wcspIndex != best) {
                    t.insert(y->wcspIndex);
                    if (candidates.count(y->wcspIndex))
                        u.insert(y->wcspIndex);
                }
            }
            // A constraint is placed at the last of its variables to be visited, if all the others
            // are in that one's label. For a constraint on a, b and c visited in that order, c
            // must have the label {a, b} by then.
            if (u.empty() && std::includes(label[best].begin(), label[best].end(), t.begin(), t.end())) {
                partCtrs.insert(ctr);
                used.insert(ctr);
                // Sub-constraints go along with it and are marked as used, so that no later part
                // takes them again.
                for (Constraint* sub : ctr->subConstraint()) {
                    partCtrs.insert(sub);
                    used.insert(sub);
                }
                partVarSet.insert(t.begin(), t.end());
                partVarSet.insert(best);
            }
            for (int y : u)
                if (std::includes(label[best].begin(), label[best].end(), label[y].begin(), label[y].end()))
                    label[y].insert(best);
        }
        partVars.push_back(x);
        candidates.erase(best);
    }
}

void TreeDecomposition::insert(int part, std::vector<Variable*>& vars, TCtrSet& ctrs)
{
    // The part's clusters in elimination order: its last variable first.
    addEliminationTree(std::vector<Variable*>(vars.rbegin(), vars.rend()), part, &ctrs);
}

// Scales the product of the parts' counts as if the parts were independent. Three variables with
// two values give p = 8. If one part has 2 solutions on two of them and another has 3 on two,
// count is 6 * 8 / (4 * 4) = 3.
void Solver::approximate(BigInteger& count, TreeDecomposition* td)
{
    BigInteger p(1.0);
    wcsp->cartProd(p);
    // Each part's count is extended to all variables by multiplying by p here and dividing by the
    // part's own product below. In the same example the parts give 4 and 6.
    for (auto& part : partCounts)
        part.second *= p;
    BigInteger q = count * p;
    BigInteger r(1.0);
    for (Cluster* c : td->getClusters()) {
        if (c->getParent() != td->getRoot())
            continue;
        BigInteger s(1.0);
        c->cartProduct(s);
        r *= s;
        auto part = partCounts.find(c->getPart());
        if (part != partCounts.end())
            part->second /= s;
    }
    count = q / r;
    // The exact search found the product positive, so an estimate below one is raised to one.
    if (count < BigInteger(1.0))
        count = BigInteger(1.0);
    // A solution must satisfy each part, so the smallest extended count bounds the total: the
    // smallest of 8, 4 and 6 is 4.
    BigInteger bound = p;
    for (auto& part : partCounts)
        if (part.second < bound)
            bound = part.second;
    cout << "\nCartesian product \t\t   :    " << p << endl;
    cout << "Upper bound of number of solutions : <= " << bound << endl;
}
