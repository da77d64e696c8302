/*
 * Turns a variable elimination order into a rooted tree of clusters and keeps the bounds that a
 * search learns for each subtree. Building runs in a fixed order: one cluster per eliminated
 * variable, fusion, optional reshaping, rooting with a separator per child, then index tables that
 * rely on the final ids and preorder numbers. During search a separator whose variables are all
 * assigned looks up its record for that assignment and can replace the bound of the whole subtree
 * below it. Records are stored free of the cost shifts kept in the separator's deltas, so every
 * store adds the current shift and every lookup subtracts it. Much of the state is trailed, so
 * backtracking restores it, while the records themselves outlive it.
 */
#include "search/cvnclusters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include "core/cvnstop.h"
#include "core/cvnenumvar.h"
#include "core/cvnresultfile.h"
#include "core/cvnwcsp.h"
#include "search/cvntimeout.h"

using std::cout;
using std::endl;

// Serials are drawn from the tree's counter at construction, so this order does not depend on
// addresses and stays the same when ids are renumbered.
bool CmpClusterCreation::operator()(const Cluster* a, const Cluster* b) const { return a->serial < b->serial; }

// Children with small separators and small subtrees come first.
static bool cmpClusterStruct(Cluster* a, Cluster* b)
{
    // A cluster without a separator counts as arity 0 and so sorts first.
    int aa = a->getSep() ? a->getSep()->arity() : 0;
    int ba = b->getSep() ? b->getSep()->arity() : 0;
    if (aa != ba)
        return aa < ba;
    if (a->getSubtreeVarCount() != b->getSubtreeVarCount())
        return a->getSubtreeVarCount() < b->getSubtreeVarCount();
    // The serial breaks the last tie, so two different clusters never compare equal and the sorted
    // order is fully determined.
    return CmpClusterCreation()(a, b);
}

static std::set<int> intersection(const std::set<int>& a, const std::set<int>& b)
{
    std::set<int> r;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
    return r;
}

// True when a is a subset of b. std::includes takes the larger range first, hence the swapped
// arguments. An empty a is included in everything.
static bool included(const std::set<int>& a, const std::set<int>& b)
{
    return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

// ---------------------------------------------------------------- Separator

Separator::Separator(WCSP* w, EnumeratedVariable** scope_in, int arity_in)
    : AbstractNaryConstraint(w, scope_in, arity_in)
    , cluster(nullptr)
    , nonassigned(arity_in, &w->getStore()->valueTrail)
    , isUsed(0, &w->getStore()->valueTrail)
    , lbPrevious(MIN_COST, &w->getStore()->costTrail)
    , optPrevious(0, &w->getStore()->valueTrail)
    , key(arity_in, L'0')
{
    // The separator embeds its own list node. While link.removed is true it is not in the pending
    // list, which is how verify tells the two states apart.
    link.content = this;
    link.removed = true;
    link.next = link.prev = nullptr;
    for (int i = 0; i < arity_in; i++) {
        // Each value becomes a single key character, offset by CHAR_FIRST, so a domain too large
        // for that encoding is refused before any key is built.
        if (scope_in[i]->getDomainInitSize() > 2147483599u) {
            stop("Nary constraints overflow. Try undefine NARYCHAR in makefile.");
        }
        vars.push_back(scope_in[i]->wcspIndex);
    }
    // Everything indexed by separator position (key, deltaStart, the positions in sepPos) follows
    // this sorted order, and membership tests use binary search on it. The scope array keeps the
    // order it was given in, so the same index need not mean the same variable in both.
    std::sort(vars.begin(), vars.end());
    // An empty separator never receives an assignment event, so it must be queued here. Otherwise
    // the variables that are already assigned are counted now, because no later event will report
    // them.
    if (arity_in == 0)
        wcsp->pendingSeparators.push_back(&link, false);
    else
        for (int i = 0; i < arity_in; i++)
            if (scope[i]->assigned())
                assign(i);
}

// Needs the cluster's parent to be set, since the separator as a constraint is filed under the
// parent's id and not under its own cluster's.
void Separator::setup(Cluster* c)
{
    cluster = c;
    setCluster(c->getParent()->getId());
    // The deltas of all separator variables lie in one flat array, one cell per initial domain
    // value. With domain sizes 3, 2 and 4 the starts are 0, 3 and 5 and the array has 9 cells, so
    // value 1 of the second variable is cell 4.
    deltaStart.clear();
    size_t total = 0;
    for (int v : vars) {
        deltaStart.push_back((int)total);
        total += static_cast<EnumeratedVariable*>(wcsp->getVar(v))->getDomainInitSize();
    }
    // Sized once: the trail holds the addresses of these costs.
    delta.assign(total, StoreCost(MIN_COST, &wcsp->getStore()->costTrail));
    // The solution string has one character for each variable of the cluster that is not in the
    // separator. solRec fills it and getSolution reads it back in the order of the cluster's
    // variables.
    int proper = 0;
    for (int v : c->getVars())
        if (!std::binary_search(vars.begin(), vars.end(), v))
            proper++;
    if (proper > 0)
        properKey.assign(proper, L'0');
}

void Separator::assign(int i)
{
    // A removed link means this variable has been counted, so calling again for the same variable
    // changes nothing. Both the event and the scan in propagate can therefore report it.
    if (links[i]->removed)
        return;
    scope[i]->deconnect(links[i]);
    nonassigned = nonassigned - 1;
    if (nonassigned == 0)
        wcsp->pendingSeparators.push_back(&link, true);
}

// Checks that a link is removed exactly when its variable is assigned, that the counter equals the
// number of remaining links, and that a queued separator has no unassigned variable left. Prints
// the first violation and returns false.
bool Separator::verify()
{
    int linked = 0;
    for (int i = 0; i < arity_; i++) {
        // Equality is the error here: either removed though unassigned, or still linked though
        // assigned.
        if (links[i]->removed == scope[i]->unassigned()) {
            cout << "variable " << scope[i]->getName() << (links[i]->removed ? " unassigned but counted off by " : " assigned but still linked to ");
            print(cout);
            return false;
        }
        linked += !links[i]->removed;
    }
    if (linked != nonassigned || (!link.removed && nonassigned != 0)) {
        cout << linked << " variables linked, " << nonassigned << " counted unassigned" << (link.removed ? "" : ", pending")
             << " in ";
        print(cout);
        return false;
    }
    return true;
}

void Separator::propagate()
{
    if (Corvane::verbose >= 3)
        cout << this << " propagate C" << (cluster ? cluster->getId() : -1) << " " << nonassigned << " "
             << (cluster && cluster->getParent() ? cluster->getParent()->getId() : -1) << " " << connected() << endl;
    // Once every variable is seen assigned all links are gone: nothing to
    // walk at each propagation while the separator stays pending.
    if (nonassigned != 0)
        for (int i = 0; i < arity_; i++)
            if (scope[i]->assigned())
                assign(i);
    if (nonassigned != 0 || !cluster || !cluster->getParent())
        return;
    Cluster* parent = cluster->getParent();
    // Records matter only when the parent lies in the subtree being searched. Elsewhere the bound
    // would be charged to a cluster outside the current subproblem.
    if (!wcsp->getTreeDec()->isInCurrentClusterSubTree(parent->getId()))
        return;
    wcsp->lastConflictCostFunction = this;
    // Counting charges nothing here: its records are numbers of solutions.
    if (Corvane::allSolutions) {
        propagateCount();
        return;
    }
    // Equal bounds mean the subtree is solved for this assignment, so the record is its exact cost
    // and no later lookup can improve on it.
    Cost clb = MIN_COST, cub = MAX_COST;
    get(clb, cub, &cluster->getOpen());
    bool opt = (clb == cub);
    if (cluster->isActive()) {
        // The subtree's own bound must be read before deactivate, because inactive children drop
        // out of the sum. The parent then takes over that bound plus what the record adds. With r
        // = 3 and clb = 5 the parent is raised by 3 and projectLB brings the other 2.
        Cost r = cluster->getLbRec();
        if (clb - r > MIN_COST || opt) {
            if (Corvane::verbose > 0)
                cout << "nogood C" << cluster->getId() << " used in advance (lbpropa=" << r << " ,lb+=" << clb - r << ")"
                     << endl;
            // With an exact cost there is nothing more to learn, so the separator leaves the
            // pending list. Otherwise it stays queued and is looked up again at later
            // propagations, in case the record has improved.
            if (opt)
                wcsp->pendingSeparators.erase(&link, true);
            isUsed = 1;
            cluster->deactivate();
            parent->increaseLb(r);
            if (clb - r > MIN_COST)
                projectLB(clb - r);
            lbPrevious = clb;
            optPrevious = opt;
        }
    } else if (isUsed && parent->isActive() && (lbPrevious < clb || (opt && !optPrevious))) {
        if (Corvane::verbose > 0)
            cout << "nogood C" << cluster->getId() << " used in advance (lbPrevious=" << lbPrevious
                 << " ,optPrevious=" << optPrevious << " ,clb=" << clb << " ,opt=" << opt << ")" << endl;
        if (opt)
            wcsp->pendingSeparators.erase(&link, true);
        // The parent already carries lbPrevious from an earlier use of this record, so only the
        // gain is charged. With lbPrevious = 5 and clb = 8, projectLB receives 3. Charging the
        // full bound would count the subtree twice.
        Cost previous = lbPrevious;
        lbPrevious = clb;
        optPrevious = opt;
        if (previous < clb)
            projectLB(clb - previous);
    }
}

// Fills the shared key buffer from the current values and returns the total shift for that
// assignment. All separator variables must be assigned. The buffer is also overwritten by get and
// solGet, so a key holds only until the next of these calls.
Cost Separator::buildKey()
{
    Cost d = MIN_COST;
    for (size_t i = 0; i < vars.size(); i++) {
        Value v = wcsp->getVar(vars[i])->getValue();
        key[i] = (wchar_t)(v + CHAR_FIRST);
        d += delta[deltaStart[i] + v];
    }
    return d;
}

// Gives the shift to subtract from a bound while some separator variables may still be open. An
// assigned variable gives the delta of its value, an open one the largest delta in its current
// domain. With deltas 2 and 5 left it counts 5, so the bound that remains holds for whichever
// value is chosen.
Cost Separator::getCurrentDelta()
{
    Cost sum = MIN_COST;
    for (size_t i = 0; i < vars.size(); i++) {
        EnumeratedVariable* x = static_cast<EnumeratedVariable*>(wcsp->getVar(vars[i]));
        // An unassigned variable whose flag is down has had no nonzero shift recorded, so its
        // domain need not be scanned and it adds nothing.
        if (x->assigned())
            sum += delta[deltaStart[i] + x->getValue()];
        else if (wcsp->getTreeDec()->getDeltaFlag(vars[i])) {
            Cost best = -MAX_COST;
            for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
                best = std::max(best, (Cost)delta[deltaStart[i] + *it]);
            sum += best;
        }
    }
    return sum;
}

// Looks up the record for the current assignment and takes the deltas off its bounds. A stored
// lower bound of 7 under a shift of 3 comes back as 4. Returns false without a record, with the
// widest bounds and a null open list. In both cases the cluster's upper bound is overwritten as a
// side effect.
bool Separator::get(Cost& lb, Cost& ub, Solver::OpenList** open)
{
    lb = MIN_COST;
    ub = MIN_COST;
    if (Corvane::verbose > 0)
        cout << "( ";
    for (size_t i = 0; i < vars.size(); i++) {
        Value v = wcsp->getVar(vars[i])->getValue();
        if (Corvane::verbose > 0)
            cout << "(" << vars[i] << "," << v << ") ";
        key[i] = (wchar_t)(v + CHAR_FIRST);
        lb -= delta[deltaStart[i] + v];
        ub -= delta[deltaStart[i] + v];
    }
    auto it = nogoods.find(key);
    if (it == nogoods.end()) {
        // Without a record the only other source of a bound is the cluster's lbRDS, used when
        // btdMode is above 1 and reduced by the current shift. The result never falls below
        // MIN_COST.
        lb = (Corvane::btdMode > 1) ? std::max(MIN_COST, cluster->getLbRDS() - getCurrentDelta()) : MIN_COST;
        ub = MAX_COST;
        cluster->setUb(MAX_COST);
        if (open)
            *open = nullptr;
        if (Corvane::verbose > 0)
            cout << ") NOT FOUND for cluster " << cluster->getId() << endl;
        return false;
    }
    if (Corvane::verbose > 0)
        cout << ") Use nogood " << it->second.lb << ", delta=" << lb << " (cub=" << it->second.ub << ") on cluster "
             << cluster->getId() << " (active=" << cluster->isActive() << ")" << endl;
    lb += it->second.lb;
    ub = std::max(MIN_COST, ub + it->second.ub);
    cluster->setUb(ub);
    // The caller gets a pointer into the record, so the search of this cluster continues on the
    // list stored for this very assignment.
    if (open)
        *open = &it->second.open;
    // A recorded bound can be weaker than the one from lbRDS, so in the higher modes the larger of
    // the two is returned.
    if (Corvane::btdMode < 2)
        lb = std::max(MIN_COST, lb);
    else
        lb = std::max({ MIN_COST, lb, cluster->getLbRDS() - getCurrentDelta() });
    return true;
}

void Separator::set(Cost clb, Cost cub, Solver::OpenList** open)
{
    if (Corvane::verbose > 0) {
        cout << "( ";
        for (int v : vars)
            cout << "(" << v << "," << wcsp->getVar(v)->getValue() << ") ";
        cout << ")";
    }
    // Adding the shift undoes what get subtracts, which makes a record usable after costs have
    // moved again. A bound of 4 learned under a shift of 3 is stored as 7; met later under a shift
    // of 5 it is worth 2.
    Cost d = buildKey();
    Cost l = std::max(MIN_COST, clb + d);
    // MAX_COST stands for no known upper bound and is stored unshifted.
    Cost u = (cub < MAX_COST) ? std::max(MIN_COST, cub + d) : cub;
    if (Corvane::verbose > 2) {
        cout << " <C" << cluster->getId() << ",";
        std::wcout << key;
        cout << "," << l << "," << u << ">" << endl;
    }
    auto it = nogoods.find(key);
    if (open && !*open) {
        // A search that starts afresh under this assignment: its bounds and
        // open list replace what was known.
        if (it == nogoods.end())
            it = nogoods.emplace(key, Record { l, u, Solver::OpenList() }).first;
        else
            it->second = Record { l, u, Solver::OpenList() };
        *open = &it->second.open;
    } else if (it == nogoods.end())
        it = nogoods.emplace(key, Record { l, u, Solver::OpenList() }).first;
    else {
        // For an assignment whose search is not starting afresh, bounds only tighten: the lower
        // one can rise and the upper one can fall.
        it->second.lb = std::max(it->second.lb, l);
        it->second.ub = std::min(it->second.ub, u);
    }
    if (Corvane::verbose > 0)
        cout << " Learn nogood " << it->second.lb << ", cub= " << it->second.ub << ", delta= " << d << " on cluster "
             << cluster->getId() << endl;
}

// Stores the cluster's part of a solution under the separator assignment, replacing an earlier one
// for the same key. As with the bounds, the cost is stored with the shift added.
void Separator::solRec(Cost c)
{
    Cost d = buildKey();
    wcsp->restoreSolution(cluster);
    size_t i = 0;
    for (int v : cluster->getVars())
        if (!cluster->isSepVar(v) && i < properKey.size())
            properKey[i++] = (wchar_t)(wcsp->getVar(v)->getValue() + CHAR_FIRST);
    solutions[key] = std::make_pair(c + d, properKey);
    if (Corvane::verbose > 0) {
        cout << "recording solution  " << " cost: " << c << " + delta: " << d;
        std::wcout << L" sol: " << properKey << L" sep: " << key << std::endl;
    }
}

// Builds the key from the partial solution in sol and not from the current values, so the clusters
// above must have been entered before. A separator variable missing from sol is added there with
// value 0. When there is no record, s is left untouched and the caller must rely on the return
// value.
bool Separator::solGet(std::map<int, Value>& sol, std::wstring& s)
{
    for (size_t i = 0; i < vars.size(); i++) {
        auto it = sol.find(vars[i]);
        if (it == sol.end())
            it = sol.emplace(vars[i], 0).first;
        key[i] = (wchar_t)(it->second + CHAR_FIRST);
    }
    auto it = solutions.find(key);
    if (it == solutions.end())
        return false;
    s = it->second.second;
    if (Corvane::verbose > 0) {
        cout << "asking  solution  sep:";
        std::wcout << key;
        cout << "  cost: " << it->second.first << endl;
        std::wcout << L"  sol: " << s << std::endl;
    }
    return true;
}

// The open lists are emptied along with the bounds, but the records and their keys stay, so
// pointers to the lists inside them are not left dangling by the reset itself.
void Separator::resetLb()
{
    for (auto& ng : nogoods) {
        ng.second.lb = MIN_COST;
        ng.second.open = Solver::OpenList();
    }
}

void Separator::resetUb()
{
    for (auto& ng : nogoods) {
        ng.second.ub = MAX_COST;
        ng.second.open = Solver::OpenList();
    }
}

void Separator::print(std::ostream& os)
{
    os << this << " nogoods(";
    for (int i = 0; i < arity_; i++)
        os << (i ? "," : "") << scope[i]->getName();
    // The number of possible keys is a product of domain sizes, which can outgrow an integer type,
    // hence the floating-point count.
    long double space = 1;
    for (int i = 0; i < arity_; i++)
        space *= scope[i]->getDomainInitSize();
    // The records by key, as they are shown. Without any record there is
    // no bound to show but the trivial one.
    std::vector<const std::pair<const std::wstring, Record>*> byKey;
    for (const auto& ng : nogoods)
        byKey.push_back(&ng);
    std::sort(byKey.begin(), byKey.end(), [](auto* a, auto* b) { return a->first < b->first; });
    Cost minLb = byKey.empty() ? MIN_COST : byKey.front()->second.lb;
    os << ")     |nogoods| = " << nogoods.size() << " / " << space << " min:" << minLb << " ("
       << (cluster ? cluster->getNbBacktracksClusterTree() : 0) << " bt)";
    if (Corvane::verbose > 3) {
        os << "nogoods: {";
        for (auto* ng : byKey) {
            os << "<";
            for (size_t i = 0; i < ng->first.size(); i++)
                os << (i ? " " : "") << (int)ng->first[i] - CHAR_FIRST;
            os << "," << ng->second.lb << "> ";
        }
        os << "} " << endl;
    }
    os << endl;
}

// ------------------------------------------------------------------ Cluster

Cluster::Cluster(TreeDecomposition* t)
    : td(t)
    , wcsp(t->getWCSP())
    , id(-1)
    , serial(t->newSerial())
    , parent(nullptr)
    , pre(0)
    , subtreeSize(1)
    , subtreeVarCount(0)
    , sep(nullptr)
    , lb(MIN_COST, &t->getWCSP()->getStore()->costTrail)
    , lbRec(unknownLbRec, &t->getWCSP()->getStore()->costTrail)
    , lbRecRDS(MIN_COST)
    , ub(MAX_COST)
    , lbRDS(MIN_COST)
    , active(1, &t->getWCSP()->getStore()->valueTrail)
    , count(BigInteger(1.0), &t->getWCSP()->getStore()->bigIntegerTrail)
    , hbfsGlobalLimit(INT64_MAX)
    , hbfsLimit(INT64_MAX)
    , nbBacktracks(0)
    , part(0)
    , cp(nullptr)
    , open(nullptr)
{
}

Cluster::~Cluster()
{
    delete cp;
    // Below the root the open lists belong to the separator's records.
    if (!parent)
        delete open;
}

void Cluster::addVar(Variable* x) { vars.insert(x->wcspIndex); }
void Cluster::removeVar(Variable* x) { vars.erase(x->wcspIndex); }

// False for every variable when the cluster has no separator, so all variables of a root count as
// its own.
bool Cluster::isSepVar(int i) const
{
    return sep && std::binary_search(sep->getVarsVector().begin(), sep->getVarsVector().end(), i);
}

// A subtree occupies consecutive preorder numbers. With pre = 4 and subtreeSize = 3 the
// descendants are those numbered 4 to 6, the cluster itself included. Valid only once
// makeDescendants has numbered the tree.
bool Cluster::isDescendant(int clusterId)
{
    int p = td->getCluster(clusterId)->pre;
    return pre <= p && p < pre + subtreeSize;
}

void Cluster::getElimVarOrder(std::vector<int>& order)
{
    // Children (last to first) before their parent, without recursion as
    // deep as the tree.
    std::vector<std::pair<Cluster*, bool>> stack { { this, false } };
    while (!stack.empty()) {
        auto [c, expanded] = stack.back();
        stack.pop_back();
        // A cluster is popped twice: first to push its children above it, then, once they are
        // done, to list its own variables. Separator variables are left to the cluster above that
        // owns them.
        if (expanded) {
            for (auto it = c->vars.rbegin(); it != c->vars.rend(); ++it)
                if (!c->isSepVar(*it))
                    order.push_back(*it);
            continue;
        }
        stack.emplace_back(c, true);
        // Pushed first to last so that the last child is taken first.
        for (Cluster* k : c->edges)
            stack.emplace_back(k, false);
    }
}

void Cluster::print()
{
    cout << "cluster " << id << " vars {";
    for (int v : vars)
        if (!isSepVar(v))
            cout << wcsp->getVar(v)->getName() << ",";
    cout << "\b}";
    if (sep) {
        cout << " U sep {";
        bool first = true;
        for (int v : sep->getVarsVector()) {
            cout << (first ? "" : ",") << wcsp->getVar(v)->getName();
            first = false;
        }
        cout << "}";
    }
    if (!edges.empty()) {
        cout << " sons {";
        bool first = true;
        auto show = [&](Cluster* k) {
            cout << (first ? "" : ",") << k->id;
            first = false;
        };
        // sortedEdges is filled at the end of makeRooted. Until then the sizes differ and the
        // plain neighbours are shown, which may still include the cluster on the root's side.
        if (sortedEdges.size() == edges.size())
            for (Cluster* k : sortedEdges)
                show(k);
        else
            for (Cluster* k : edges)
                show(k);
        cout << "}";
    }
    cout << endl;
}

void Cluster::dump()
{
    const std::string base = wcsp->getName() + ".info/" + std::to_string(id);
    auto writeTo = [&](const char* suffix, const std::string& text) {
        writeResultFile(base + suffix, [&](std::ostream& f) { f << text; });
    };
    writeTo(".father", std::to_string(parent ? parent->id : -1));
    std::string sepNames, varNames;
    if (sep)
        for (int v : sep->getVarsVector())
            sepNames += wcsp->getVar(v)->getName() + " ";
    for (int v : vars)
        if (!isSepVar(v))
            varNames += wcsp->getVar(v)->getName() + " ";
    writeTo(".vars", vars.empty() ? std::string(" ") : sepNames + varNames);
    writeTo(".sep", sepNames);
    std::string sons;
    for (Cluster* k : edges)
        sons += (sons.empty() ? "" : " ") + std::to_string(k->id);
    writeTo(".sons", sons);
    long double size = 1;
    if (sep)
        for (int v : sep->getVarsVector()) {
            Variable* x = wcsp->getVar(v);
            // Counts the span of the domain and not its values: bounds 2 and 5 count as 4 even if
            // 3 has been removed. Without a separator the product stays 1.
            size *= (double)(x->getSup() + 1 - x->getInf());
        }
    std::ostringstream os;
    os << size;
    writeTo(".sepsize", os.str());
}

// Must run after rooting, because Separator::setup reads the parent. The choice point store is
// rebuilt at each call when hybrid best-first search is on.
void Cluster::setup()
{
    if (sep)
        sep->setup(this);
    if (Corvane::hbfs) {
        delete cp;
        cp = new Solver::CPStore(wcsp->getStore());
    }
}

// The walks below go down the tree with an explicit stack: a chain of
// clusters is as deep as the problem.
std::vector<Cluster*> Cluster::activeSubtree(bool unkeptOnly)
{
    // A cluster is output before its descendants, so callers that walk the result backwards see
    // children first. The starting cluster is included even when it is inactive. With unkeptOnly,
    // children that still hold a valid sum are left out together with everything below them.
    std::vector<Cluster*> out;
    std::vector<Cluster*> stack { this };
    while (!stack.empty()) {
        Cluster* x = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (auto it = x->edges.rbegin(); it != x->edges.rend(); ++it)
            if ((*it)->isActive() && !(unkeptOnly && (*it)->keepsLbRec()))
                stack.push_back(*it);
    }
    return out;
}

void Cluster::forgetLbRec()
{
    // Stops at the first ancestor without a kept sum. A sum is kept only after those of all active
    // children have been filled in, so no active cluster above an unkept active one can hold a sum
    // that counts it.
    for (Cluster* x = this; x && x->keepsLbRec(); x = x->parent)
        x->lbRec = unknownLbRec;
}

// Walks only the clusters whose sum is not kept: on a long chain a change
// deep down costs the path to it, not the whole subtree.
Cost Cluster::getLbRec()
{
    Cost sum = lbRec;
    if (!keepsLbRec()) {
#ifdef CORVANE_CHECK
        // Refilling the kept sums changes nothing the invariant checker
        // watches.
        uint64_t changes = storeChangeCount;
#endif
        std::vector<Cluster*> order = activeSubtree(true);
        // Going backwards, each active child has its sum ready before its parent adds it up,
        // either kept from before or filled in by this loop. A cluster with lb 2 and active
        // children summing to 3 and 1 gets 6.
        for (size_t i = order.size(); i-- > 0;) {
            Cluster* x = order[i];
            sum = x->lb;
            for (Cluster* k : x->edges)
                if (k->isActive())
                    sum += k->lbRec;
            // An inactive cluster's sum is not kept: its parent does not count
            // it, and nothing tells it when its children change.
            if (x->isActive())
                x->lbRec = sum;
        }
#ifdef CORVANE_CHECK
        storeChangeCount = changes;
#endif
    }
#ifdef CORVANE_CHECK
    // Check builds recompute the sum over the whole active subtree and abort on a difference. That
    // points to a change of lb or of activity that did not call forgetLbRec on the path above it.
    Cost walked = MIN_COST;
    for (Cluster* x : activeSubtree())
        walked += x->lb;
    if (walked != sum) {
        std::cerr << "Invariant check failed: subtree lower bound of cluster " << id << " (kept " << sum
                  << ", walked " << walked << ") at store depth " << wcsp->getStore()->getDepth() << endl;
        std::abort();
    }
#endif
    return sum;
}

Cost Cluster::getLbRecRDS()
{
    // Separator deltas follow the domains: nothing is kept between calls.
    std::vector<Cluster*> order = activeSubtree();
    for (size_t i = order.size(); i-- > 0;) {
        Cluster* x = order[i];
        Cost sum = x->lb;
        // Each active child contributes the better of two bounds: its recomputed sum, or its lbRDS
        // less the current shift. A child with a sum of 4, an lbRDS of 9 and a shift of 3
        // contributes 6.
        for (Cluster* k : x->edges)
            if (k->isActive())
                sum += std::max({ MIN_COST, k->lbRecRDS, k->lbRDS - k->getCurrentDelta() });
        x->lbRecRDS = sum;
    }
    return lbRecRDS;
}

void Cluster::deactivate()
{
    if (!isActive())
        return;
    // The parent's sum counts this subtree, so it is dropped before the subtree is switched off.
    // The cluster's own kept sum stays in place and is cleared by reactivate.
    if (parent)
        parent->forgetLbRec();
    for (Cluster* x : activeSubtree()) {
        if (Corvane::verbose > 0)
            cout << "deactive cluster " << x->id << endl;
        x->active = 0;
    }
}

void Cluster::reactivate()
{
    if (parent)
        parent->forgetLbRec();
    std::vector<Cluster*> stack { this };
    while (!stack.empty()) {
        Cluster* x = stack.back();
        stack.pop_back();
        // Sums left from before the deactivation may be out of date. The test avoids writing to
        // the trailed field when there is nothing to clear.
        if (x->lbRec != unknownLbRec)
            x->lbRec = unknownLbRec;
        x->active = 1;
        // A child whose separator is in use stays inactive: its record's bound has already been
        // charged to the parent, and waking it would count its costs a second time.
        for (Cluster* k : x->edges)
            if (!k->sep->used())
                stack.push_back(k);
    }
}

// Isolates this subtree from the rest of the problem by cutting the constraints on its separator
// variables and then fixing those variables to their supports. The cut comes first, so that the
// assignment does not reach the constraints being removed.
void Cluster::deconnectSep()
{
    if (!sep || sep->getVarsVector().empty())
        return;
    for (int v : sep->getVarsVector()) {
        Variable* x = wcsp->getVar(v);
        for (DLink<ConstraintLink>* l = x->firstConstr(); l; l = l->next) {
            if (l->removed)
                continue;
            Constraint* ctr = l->content.constr;
            // A separator is filed under its parent cluster's id, so this keeps the separators
            // between clusters inside the subtree. The one joining this cluster to its own parent
            // is filed outside and is cut like any other constraint.
            if (ctr->isSep() && ctr->getCluster() >= 0 && isDescendant(ctr->getCluster()))
                continue;
            ctr->deconnect();
        }
        x->assign(x->getSupport());
    }
}

void Cluster::resetLbRec()
{
    for (Cluster* x : td->preorder(this)) {
        if (x->sep && !x->sep->getVarsVector().empty())
            x->sep->resetLb();
        // Below the root, open points into a record whose list may just have been emptied, so it
        // is forgotten and a later lookup sets it again. The root owns its list; nulling that
        // pointer would leak it.
        if (x->parent)
            x->open = nullptr;
    }
}

void Cluster::resetUbRec(Cluster* from)
{
    if (!from->sep || from->sep->getVarsVector().empty())
        return;
    const std::vector<int>& fromVars = from->sep->getVarsVector();
    std::vector<Cluster*> stack { this };
    while (!stack.empty()) {
        Cluster* x = stack.back();
        stack.pop_back();
        if (!x->sep || x->sep->getVarsVector().empty())
            continue;
        const std::vector<int>& own = x->sep->getVarsVector();
        std::vector<int> shared;
        std::set_intersection(own.begin(), own.end(), fromVars.begin(), fromVars.end(), std::back_inserter(shared));
        // Only separators that share a variable with the given one lose their upper bounds; the
        // records of the others are kept.
        if (!shared.empty())
            x->sep->resetUb();
        if (x->parent)
            x->open = nullptr;
        for (Cluster* k : x->edges)
            stack.push_back(k);
    }
}

// Assembles a full assignment from the top down. The topmost cluster supplies its current values,
// and each cluster below is looked up with the separator values that its ancestors put into sol.
// The preorder walk is therefore essential: a child visited before its parent would be looked up
// under the wrong key.
void Cluster::getSolution(std::map<int, Value>& sol)
{
    std::wstring s;
    for (Cluster* x : td->preorder(this)) {
        if ((!x->parent || x == td->getRdsRoot()) && !x->vars.empty())
            for (int v : x->vars)
                sol[v] = wcsp->getVar(v)->getValue();
        if (!x->sep)
            continue;
        // Without a record the proper variables keep their current values.
        bool recorded = x->sep->solGet(sol, s);
        size_t i = 0;
        for (int v : x->vars) {
            if (x->isSepVar(v))
                continue;
            Value value = (recorded && i < s.size()) ? (Value)(s[i] - CHAR_FIRST) : wcsp->getVar(v)->getValue();
            // Advances for every variable outside the separator, recorded or not, so that the
            // position in s matches the order in which solRec wrote it.
            i++;
            sol[v] = value;
            if (recorded && !Corvane::verifyOpt)
                wcsp->setBestValue(v, value);
        }
    }
}

int64_t Cluster::getNbBacktracksClusterTree()
{
    int64_t sum = 0;
    for (Cluster* x : td->preorder(this))
        sum += x->nbBacktracks;
    return sum;
}

void Cluster::printStatsRec()
{
    std::vector<Cluster*> stack { this };
    while (!stack.empty()) {
        Cluster* x = stack.back();
        stack.pop_back();
        // The starting cluster may be a root without a separator, so only the ones below it are
        // printed.
        if (x != this)
            x->sep->print(cout);
        for (auto it = x->sortedEdges.rbegin(); it != x->sortedEdges.rend(); ++it)
            stack.push_back(*it);
    }
}

// -------------------------------------------------------- TreeDecomposition

TreeDecomposition::TreeDecomposition(WCSP* w)
    : wcsp(w)
    , rdsRoot(nullptr)
    , currentCluster(-1, &w->getStore()->valueTrail)
    , nextSerial(0)
{
    // One trailed flag per variable. addDelta raises it at the first nonzero shift, and
    // getCurrentDelta skips open variables whose flag is down.
    deltaFlags.assign(w->numberOfVariables(), StoreInt(0, &w->getStore()->valueTrail));
}

TreeDecomposition::~TreeDecomposition()
{
    for (Cluster* c : clusters)
        delete c;
}

std::vector<int> TreeDecomposition::startBuild()
{
    std::vector<int> order;
    wcsp->elimOrderFile2Vector(wcsp->varOrderFile(), order);
    // The vector read from the order is reversed unless an order source was set. The result is
    // used as the elimination order, first element first.
    if (!wcsp->orderSourceSet())
        std::reverse(order.begin(), order.end());
    for (Cluster* c : clusters)
        delete c;
    clusters.clear();
    return order;
}

// startBuild has emptied the cluster list, so cluster i belongs to order[i]. pathFusions depends
// on this match.
void TreeDecomposition::buildFromOrder()
{
    std::vector<int> order = startBuild();
    std::vector<Variable*> eliminated;
    for (int v : order)
        eliminated.push_back(wcsp->getVar(v));
    addEliminationTree(eliminated, 0, nullptr);
    buildFromOrderNext(order);
}

// Builds one cluster per eliminated variable and links it to the cluster of the next variable it
// holds, handing over all its variables but its own. With order 0, 1, 2 and constraints on (0,1)
// and (0,2), the clusters are {0,1,2}, {1,2} and {2}, joined in a chain. A null admitted set
// accepts every constraint.
void TreeDecomposition::addEliminationTree(const std::vector<Variable*>& eliminated, int part, const TCtrSet* admitted)
{
    const int first = (int)clusters.size();
    const int n = (int)eliminated.size();
    // Variables outside this part keep position -1. They can enter clusters through constraints
    // but can never be picked as the next link.
    std::vector<int> position(wcsp->numberOfVariables(), -1);
    for (int i = 0; i < n; i++) {
        Cluster* c = new Cluster(this);
        c->setId(first + i);
        c->setPart(part);
        c->addVar(eliminated[i]);
        clusters.push_back(c);
        position[eliminated[i]->wcspIndex] = first + i;
    }
    std::set<Constraint*> placed;
    for (int j = first; j < first + n; j++) {
        checkInterruption();
        Variable* x = eliminated[j - first];
        Cluster* c = clusters[j];
        for (DLink<ConstraintLink>* l = x->firstConstr(); l; l = l->next) {
            if (l->removed)
                continue;
            Constraint* ctr = l->content.constr;
            // A constraint is placed once, at the first of its variables to be eliminated. The
            // order of the tests matters: a constraint that is not admitted must not be marked as
            // placed.
            if ((admitted && !admitted->count(ctr)) || !placed.insert(ctr).second)
                continue;
            c->addCtr(ctr);
            for (int i = 0; i < ctr->arity(); i++)
                if (ctr->getVar(i)->unassigned())
                    c->addVar(ctr->getVar(i));
        }
        int next = -1;
        for (int v : c->getVars())
            if (position[v] > j && (next < 0 || position[v] < next))
                next = position[v];
        if (next >= 0) {
            Cluster* p = clusters[next];
            p->addVars(c->getVars());
            p->removeVar(x);
            c->addEdge(p);
            p->addEdge(c);
        }
    }
}

int TreeDecomposition::getMaxClusterSize()
{
    int m = 0;
    for (Cluster* c : clusters)
        if (c)
            m = std::max(m, c->getNbVars());
    return m;
}

void TreeDecomposition::buildFromOrderNext(std::vector<int>& order)
{
    if (Corvane::verbose > 1) {
        cout << "----- Before fusions process: " << endl;
        for (Cluster* c : clusters)
            c->print();
        cout << "----- fusions process starting... " << endl;
    }
    // Path mode needs the order to know which variable each elimination cluster stands for. Both
    // variants leave ids equal to positions, which makeRooted expects.
    if (Corvane::btdMode == 3)
        pathFusions(order);
    else
        treeFusions();
    if (Corvane::verbose > 1) {
        cout << "----- After fusions process: " << endl;
        for (Cluster* c : clusters)
            c->print();
        cout << "----- fusions process ended... " << endl;
    }
    int h = makeRooted();
    if (Corvane::verbose >= 0)
        cout << "Tree decomposition height : " << h << endl;
    if (Corvane::verbose >= 0)
        cout << "Number of clusters        : " << clusters.size() << endl;
    if (Corvane::debug > 0 || Corvane::verbose > 0)
        print();
    if (Corvane::dumpWCSP)
        dump();
}

// Every neighbour of c is joined to k instead; neither keeps an edge to c.
static void handOverNeighbours(Cluster* c, Cluster* k)
{
    TClusters neighbours = c->getEdges(); // walked while they change
    for (Cluster* m : neighbours) {
        m->removeEdge(c);
        if (m != k) {
            m->addEdge(k);
            k->addEdge(m);
        }
    }
    k->removeEdge(k);
    k->removeEdge(c);
}

void TreeDecomposition::absorb(Cluster* a, Cluster* b)
{
    a->addVars(b->vars);
    a->addCtrs(b->ctrs);
    handOverNeighbours(b, a);
    // The slot is emptied and not erased, so the ids of the other clusters remain valid indexes
    // while the fusion loop runs. treeFusions closes the gaps afterwards.
    clusters[b->id] = nullptr;
    if (Corvane::verbose > 0) {
        cout << "fusion ci " << a->id << ",  cj " << b->id << endl;
        a->print();
    }
    delete b;
}

void TreeDecomposition::fusion(Cluster* a, Cluster* b)
{
    if (Corvane::verbose > 0)
        cout << "fusion: " << a->id << " " << b->id << endl;
    absorb(a, b);
}

void TreeDecomposition::treeFusion()
{
    for (int i = (int)clusters.size() - 1; i >= 0; i--) {
        checkInterruption();
        Cluster* c = clusters[i];
        if (!c)
            continue;
        if (Corvane::verbose > 2) {
            cout << "fusion testing ";
            c->print();
        }
        for (Cluster* k : c->edges) {
            // Only a neighbour with a smaller id can absorb c. The loop runs downwards, so the
            // grown cluster is still to come and can itself be absorbed. For c = {1,2} and k =
            // {1,2,3}, k is unchanged and c disappears.
            if (k->id >= c->id)
                continue;
            if (!included(c->vars, k->vars) && !included(k->vars, c->vars))
                continue;
            absorb(k, c);
            // c has been deleted and its edge set with it, so the iteration cannot go on.
            break;
        }
    }
}

void TreeDecomposition::treeFusions()
{
    treeFusion();
    std::vector<Cluster*> kept;
    for (Cluster* c : clusters)
        if (c)
            kept.push_back(c);
    // Ids are handed out again in order of creation, which restores the rule that a cluster's id
    // is its index.
    std::sort(kept.begin(), kept.end(), CmpClusterCreation());
    clusters = kept;
    for (size_t i = 0; i < clusters.size(); i++)
        clusters[i]->setId((int)i);
    if (Corvane::verbose > 1)
        cout << "Tree decomposition width  : " << getMaxClusterSize() - 1 << endl;
}

void TreeDecomposition::pathFusions(std::vector<int>& order)
{
    int n = (int)clusters.size();
    // A variable is linked when it shares an elimination cluster with another one. Unlinked
    // variables stay as isolated clusters and are passed over when the path is joined up.
    std::vector<bool> linked(n, false);
    for (int j = 0; j < n; j++) {
        checkInterruption();
        if (clusters[j]->getNbVars() > 1)
            linked[j] = true;
        for (int i = 0; i < j && !linked[j]; i++)
            if (clusters[i]->isVar(order[j]))
                linked[j] = true;
    }
    std::vector<Cluster*> path(n);
    for (int j = 0; j < n; j++) {
        path[j] = new Cluster(this);
        path[j]->addVar(wcsp->getVar(order[j]));
    }
    for (int j = 0; j < n; j++) {
        if (!linked[j])
            continue;
        for (int i = 0; i < j; i++) {
            checkInterruption();
            if (!clusters[i]->isVar(order[j]))
                continue;
            // An earlier variable that meets order[j] is added to cluster j and to every linked
            // cluster in between, so the clusters holding it form an unbroken stretch. For order
            // a, b, c with a–c and b–c related, the path is {a}, {a,b}, {a,b,c}.
            path[j]->addVar(wcsp->getVar(order[i]));
            for (int k = i + 1; k < j; k++)
                if (linked[k])
                    path[k]->addVar(wcsp->getVar(order[i]));
        }
        for (int k = j - 1; k >= 0; k--)
            if (linked[k]) {
                path[j]->addEdge(path[k]);
                path[k]->addEdge(path[j]);
                break;
            }
    }
    // A cluster contained in its successor is redundant. Once the edge to the successor is cut,
    // its only possible remaining neighbour is the one before it, which is joined to the successor
    // instead. In the path {a}, {a,b}, {a,b,c} only the last survives.
    for (int j = 0; j + 1 < n; j++) {
        if (!path[j] || !included(path[j]->vars, path[j + 1]->vars))
            continue;
        path[j]->removeEdge(path[j + 1]);
        path[j + 1]->removeEdge(path[j]);
        if (!path[j]->edges.empty()) {
            Cluster* first = *path[j]->edges.begin();
            first->removeEdge(path[j]);
            first->addEdge(path[j + 1]);
            path[j + 1]->addEdge(first);
        }
        delete path[j];
        path[j] = nullptr;
    }
    for (Cluster* c : clusters)
        delete c;
    clusters.clear();
    for (Cluster* c : path)
        if (c) {
            c->setId((int)clusters.size());
            clusters.push_back(c);
        }
}

bool TreeDecomposition::rootsBefore(const RootCandidate& a, const RootCandidate& b) const
{
    // A path decomposition takes the first cluster that has a variable.
    if (Corvane::btdMode != 3 && a.size != b.size)
        return a.size > b.size;
    return a.id < b.id;
}

void TreeDecomposition::addRootCandidate(Cluster* c)
{
    if (c->getNbVars() == 0)
        return;
    // Stores a snapshot of size, id and serial. Later changes to the cluster are not followed up
    // in the heap; getBiggerCluster recognises outdated entries when it pops them.
    rootCandidates.push_back({ c->getNbVars(), c->id, c->serial });
    // Standard heaps keep the greatest element in front, so the comparison is reversed to bring
    // the preferred root there.
    std::push_heap(rootCandidates.begin(), rootCandidates.end(),
        [this](const RootCandidate& a, const RootCandidate& b) { return rootsBefore(b, a); });
}

Cluster* TreeDecomposition::getBiggerCluster(std::set<Cluster*>& visited)
{
    auto later = [this](const RootCandidate& a, const RootCandidate& b) { return rootsBefore(b, a); };
    while (!rootCandidates.empty()) {
        std::pop_heap(rootCandidates.begin(), rootCandidates.end(), later);
        RootCandidate top = rootCandidates.back();
        rootCandidates.pop_back();
        if (top.id >= (int)clusters.size())
            continue;
        Cluster* c = clusters[top.id];
        // An entry counts only if the slot still holds the same cluster at the same size. The
        // serial catches the case where that cluster was deleted and another moved into its id.
        // Clusters of trees that are already rooted are skipped.
        if (c && c->serial == top.serial && c->getNbVars() == top.size && !visited.count(c))
            return c;
    }
    return nullptr;
}

bool TreeDecomposition::reduceHeight(Cluster* c, Cluster* from)
{
    // Clusters are looked at in preorder from c, with an explicit stack: a
    // chain of clusters is as deep as the problem. The first change ends it.
    std::vector<std::pair<Cluster*, Cluster*>> stack { { c, from } };
    while (!stack.empty()) {
        checkInterruption();
        auto [x, above] = stack.back();
        stack.pop_back();
        for (Cluster* k : x->edges) {
            if (k == above)
                continue;
            // Only a neighbour of the root is cut off for sharing nothing. Deeper down an empty
            // intersection is included in any set, so the subtree moves up one level per call
            // until it hangs from the root and is cut there.
            std::set<int> shared = intersection(x->vars, k->vars);
            if (!above && shared.empty()) {
                // Cut off: k's part is rooted as a tree of its own.
                x->removeEdge(k);
                k->removeEdge(x);
                cutOff.push_back(k);
                return true;
            }
            // All that k shares with x is also in the cluster above, so k can hang from that one,
            // which shortens the branch. With above = {2,3}, x = {1,2,3} and k = {2,3,4}, the
            // shared {2,3} lies in above and k moves up.
            if (above && included(shared, above->vars)) {
                x->removeEdge(k);
                k->removeEdge(x);
                k->addEdge(above);
                above->addEdge(k);
                // The edge set being walked has just changed, so the search ends here. The caller
                // repeats the call until it returns false.
                return true;
            }
        }
        for (auto it = x->edges.rbegin(); it != x->edges.rend(); ++it)
            if (*it != above)
                stack.emplace_back(*it, x);
    }
    return false;
}

int TreeDecomposition::getVarMinDomainDivMaxWeightedDegree(std::set<int>& s)
{
    int best = -1;
    double bestRatio = 2147483646.0;
    Cost bestMaxCost = MIN_COST;
    for (int v : s) {
        Variable* x = wcsp->getVar(v);
        // Small domains and high weighted degrees come first; adding one avoids a division by
        // zero. Domain 6 with degree 2 gives 2 and beats domain 4 with degree 0, which gives 4.
        // Ratios that are nearly equal are decided by the larger maximum cost. An empty set yields
        // -1.
        double ratio = (double)x->getDomainSize() / (double)(x->getWeightedDegree() + 1);
        Cost maxCost = x->getMaxCost();
        bool close = std::abs(ratio - bestRatio) <= 1e-6 * std::abs(bestRatio);
        if ((close && maxCost > bestMaxCost) || (!close && ratio < bestRatio)) {
            best = v;
            bestRatio = ratio;
            bestMaxCost = maxCost;
        }
    }
    return best;
}

// Replaces a cluster with too many variables of its own by a chain that adds at most maxSize of
// them per link. With shared {9}, own {1,2,3,4,5} and maxSize 2, static ordering gives {1,2,9},
// {1,2,3,4,9} and {1,2,3,4,5,9}. maxSize must be positive, or the inner loop would never take a
// variable.
void TreeDecomposition::splitClusterRec(Cluster* top, Cluster* topFrom, unsigned maxSize)
{
    // Each cluster is split before its neighbours are visited, in their
    // order, with an explicit stack: a chain of clusters is as deep as the
    // problem.
    std::vector<std::pair<Cluster*, Cluster*>> stack { { top, topFrom } };
    while (!stack.empty()) {
        checkInterruption();
        auto [c, from] = stack.back();
        stack.pop_back();
        std::set<int> shared = from ? intersection(c->vars, from->vars) : std::set<int>();
        std::set<int> proper;
        std::set_difference(c->vars.begin(), c->vars.end(), shared.begin(), shared.end(), std::inserter(proper, proper.end()));
        Cluster* last = c;
        Cluster* hangsFrom = from;
        bool hasOther = false;
        for (Cluster* k : c->edges)
            if (k != from)
                hasOther = true;
        // A cluster with no neighbour other than the one it was reached from is left whole, unless
        // it is the root.
        if (proper.size() > maxSize && (!from || hasOther)) {
            TClusters others;
            for (Cluster* k : c->edges)
                if (k != from)
                    others.insert(k);
            Cluster* prev = nullptr;
            while (!proper.empty()) {
                std::set<int> chunk;
                while (chunk.size() < maxSize && !proper.empty()) {
                    int v = Corvane::Static_variable_ordering ? *proper.begin() : getVarMinDomainDivMaxWeightedDegree(proper);
                    chunk.insert(v);
                    proper.erase(v);
                }
                // The original object becomes the first link of the chain, so the root pointer and
                // the edge from the cluster above stay valid.
                if (!prev) {
                    c->vars = shared;
                    c->addVars(chunk);
                    c->edges.clear();
                    if (from)
                        c->addEdge(from);
                    prev = c;
                } else {
                    Cluster* n = new Cluster(this);
                    n->setId((int)clusters.size());
                    clusters.push_back(n);
                    n->addVars(prev->vars);
                    n->addVars(chunk);
                    n->addEdge(prev);
                    prev->addEdge(n);
                    hangsFrom = prev;
                    prev = n;
                }
            }
            last = prev;
            // The other neighbours move to the last link, the only one that holds all the original
            // variables. Attached higher up they could lose variables they share with the cluster.
            for (Cluster* k : others) {
                k->removeEdge(c);
                k->addEdge(last);
                last->addEdge(k);
            }
        }
        const TClusters& neighbours = last->edges;
        for (auto it = neighbours.rbegin(); it != neighbours.rend(); ++it)
            if (*it != hangsFrom)
                stack.emplace_back(*it, last);
    }
}

// Fills the gap with the last cluster so that ids stay equal to positions: deleting id 1 out of
// five turns cluster 4 into cluster 1. That cluster's heap entry no longer matches, so it is
// entered again. The caller must already have unlinked c from its neighbours.
void TreeDecomposition::eraseByLast(Cluster* c)
{
    int pos = c->id;
    Cluster* lastCluster = clusters.back();
    clusters[pos] = lastCluster;
    lastCluster->setId(pos);
    clusters.pop_back();
    if (lastCluster != c)
        addRootCandidate(lastCluster);
    delete c;
}

// A cluster of the reshaping walks below, with its neighbours as they were
// when it was reached and the next of them to visit.
struct ReshapeFrame {
    Cluster* c;
    Cluster* parent;
    Cluster* grandparent;
    // A copy, because the walks change edges as they go. Children handed over to a parent have
    // been visited already and must not be reached again through it.
    std::vector<Cluster*> neighbours;
    size_t next;
    // Gathers what the finished children returned. The leave step may read it, extend it or move
    // it out.
    std::set<int> moved;
};

// Visits the subtree of top children first, with an explicit stack: a
// chain of clusters is as deep as the problem. leave(frame) runs once the
// children of the frame's cluster are done and gives what its parent's
// frame collects.
template <class Leave>
static std::set<int> walkChildrenFirst(Cluster* top, Cluster* parent, Cluster* grandparent, Leave leave)
{
    auto frame = [](Cluster* c, Cluster* p, Cluster* g) {
        const TClusters& e = c->getEdges();
        return ReshapeFrame { c, p, g, std::vector<Cluster*>(e.begin(), e.end()), 0, {} };
    };
    std::vector<ReshapeFrame> stack;
    stack.push_back(frame(top, parent, grandparent));
    while (true) {
        checkInterruption();
        ReshapeFrame& f = stack.back();
        if (f.next < f.neighbours.size()) {
            Cluster* k = f.neighbours[f.next++];
            if (k != f.parent) {
                // Copied out before the push, which can reallocate the stack and invalidate the
                // reference f.
                Cluster* c = f.c;
                Cluster* p = f.parent;
                stack.push_back(frame(k, c, p));
            }
            continue;
        }
        // leave may delete the frame's cluster. That is harmless to the walk, since the frame is
        // popped next and the parent's index has already moved past it.
        std::set<int> r = leave(f);
        stack.pop_back();
        if (stack.empty())
            return r;
        // Handed over whole when it is the first: along a chain the set
        // grows with the depth.
        std::set<int>& into = stack.back().moved;
        if (into.empty())
            into.swap(r);
        else
            into.insert(r.begin(), r.end());
    }
}

void TreeDecomposition::mergeClusterRec(Cluster* top, Cluster* topParent, unsigned maxSep, unsigned minProper)
{
    walkChildrenFirst(top, topParent, nullptr, [&](ReshapeFrame& f) {
        Cluster* c = f.c;
        Cluster* parent = f.parent;
        if (!parent)
            return std::set<int>();
        std::set<int> shared = intersection(c->vars, parent->vars);
        // A cluster joins its parent when the separator is too large or when it has too few
        // variables of its own. With c = {1,2,3} and parent = {2,3,4}, two are shared and one is
        // its own, so a minProper of 2 merges them.
        if (shared.size() > maxSep || c->vars.size() - shared.size() < minProper) {
            parent->addVars(c->vars);
            handOverNeighbours(c, parent);
            eraseByLast(c);
        }
        return std::set<int>();
    });
}

void TreeDecomposition::heuristicFusionRec(Cluster* top, Cluster* topFrom)
{
    walkChildrenFirst(top, topFrom, nullptr, [&](ReshapeFrame& f) {
        Cluster* c = f.c;
        // Walked as they were: fusions hand the absorbed cluster's
        // neighbours over to c.
        const TClusters neighbours = c->edges;
        for (Cluster* k : neighbours) {
            if (k == f.parent || k == c)
                continue;
            size_t shared = intersection(c->vars, k->vars).size();
            std::set<int> both = c->vars;
            both.insert(k->vars.begin(), k->vars.end());
            // Fusion needs more than two shared variables and a union at most two larger than one
            // of the clusters, or more than 100 shared ones. Sizes 5 and 4 with 3 shared give a
            // union of 6, within 5 + 2, so they fuse.
            bool close = both.size() <= c->vars.size() + 2 || both.size() <= k->vars.size() + 2;
            if (shared > 2 && (close || shared > 100))
                fusion(c, k);
        }
        return std::set<int>();
    });
}

std::set<int> TreeDecomposition::boostingVarElimRec(Cluster* top, Cluster* topParent, Cluster* topGrandparent, unsigned degree)
{
    return walkChildrenFirst(top, topParent, topGrandparent, [&](ReshapeFrame& f) {
        Cluster* c = f.c;
        Cluster* parent = f.parent;
        std::set<int>& moved = f.moved;
        // Only a leaf can be dissolved. Since children are handled first, a cluster becomes a
        // leaf, and so a candidate, once all of its children have been dissolved into it.
        if (parent && c->edges.size() == 1 && *c->edges.begin() == parent) {
            // Variables that the parent shares with the grandparent, and those that came up from
            // dissolved clusters below, do not count towards the degree. For c = {1,2,3}, parent
            // {2,3,4} and grandparent {3,4}, the count covers 1 and 2. With degree 2 the leaf goes
            // and the parent becomes {1,2,3,4}.
            std::set<int> above = f.grandparent ? intersection(parent->vars, f.grandparent->vars) : std::set<int>();
            std::set<int> d;
            for (int v : c->vars)
                if (!above.count(v) && !moved.count(v))
                    d.insert(v);
            if (d.size() <= degree) {
                for (int v : c->vars)
                    if (!parent->isVar(v)) {
                        parent->vars.insert(v);
                        moved.insert(v);
                    }
                parent->removeEdge(c);
                eraseByLast(c);
            }
        }
        return std::move(moved);
    });
}

// Follows every edge, so the tree must already be rooted with its upward edges removed; on an
// unrooted tree the walk would go back and forth without end.
std::vector<Cluster*> TreeDecomposition::preorder(Cluster* c)
{
    std::vector<Cluster*> out;
    std::vector<Cluster*> stack { c };
    while (!stack.empty()) {
        Cluster* x = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (auto it = x->edges.rbegin(); it != x->edges.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

void TreeDecomposition::makeRootedRec(Cluster* c, std::set<Cluster*>& visited)
{
    std::vector<Cluster*> stack { c };
    while (!stack.empty()) {
        checkInterruption();
        Cluster* x = stack.back();
        stack.pop_back();
        for (Cluster* k : x->edges) {
            // Dropping the edge back to x turns the neighbour sets into child sets. Everything
            // that walks the tree afterwards relies on this.
            k->removeEdge(x);
            k->parent = x;
            visited.insert(k);
            std::set<int> shared = intersection(x->vars, k->vars);
            std::vector<EnumeratedVariable*> scope;
            for (int v : shared)
                scope.push_back(static_cast<EnumeratedVariable*>(wcsp->getVar(v)));
            // The scope comes from a sorted set, so here scope positions and separator positions
            // agree. An empty intersection would give a separator of arity 0.
            k->sep = new Separator(wcsp, scope.data(), (int)scope.size());
            if (Corvane::approximateCountingBTD)
                k->addCtr(k->sep);
            stack.push_back(k);
        }
    }
}

void TreeDecomposition::makeDescendants(Cluster* c)
{
    // Preorder numbers give every subtree as one interval; sizes and
    // variable counts are summed children first.
    std::vector<Cluster*> order = preorder(c);
    // The caller sets the root's number before the call, and the subtree is numbered on from
    // there.
    int base = c->pre;
    for (size_t i = 0; i < order.size(); i++) {
        order[i]->pre = base + (int)i;
        order[i]->subtreeSize = 1;
        order[i]->subtreeVarCount = order[i]->getNbVars();
    }
    for (size_t i = order.size(); i-- > 1;) {
        Cluster* x = order[i];
        x->parent->subtreeSize += x->subtreeSize;
    }
    // Counted as the union of the subtree's variables: every variable of a
    // child is either proper to it or shared with its parent.
    for (size_t i = order.size(); i-- > 1;) {
        Cluster* x = order[i];
        // Separator variables are already counted in the parent. A parent of 3 variables and a
        // child of 4 with a separator of 2 give 3 + 4 - 2 = 5.
        x->parent->subtreeVarCount += x->subtreeVarCount - (x->sep ? x->sep->arity() : 0);
    }
}

int TreeDecomposition::height(Cluster* root)
{
    std::vector<Cluster*> order = preorder(root);
    std::map<Cluster*, int> h;
    for (size_t i = order.size(); i-- > 0;) {
        Cluster* x = order[i];
        int below = 0;
        for (Cluster* k : x->edges)
            below = std::max(below, h[k]);
        // Height is measured in variables, not in clusters: each cluster below the root adds only
        // those it does not share with its parent. A root of 3 with a child that has 2 of its own
        // gives 5.
        int own = (x == root) ? x->getNbVars() : x->getNbVars() - (int)intersection(x->vars, x->parent->vars).size();
        h[x] = own + below;
    }
    return h[root];
}

// The clusters of the unrooted tree that holds k.
static std::vector<Cluster*> component(Cluster* k)
{
    std::vector<Cluster*> out;
    // Edges still run both ways here, so each entry remembers where it came from and does not turn
    // back.
    std::vector<std::pair<Cluster*, Cluster*>> stack { { k, nullptr } };
    while (!stack.empty()) {
        auto [x, from] = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (Cluster* m : x->getEdges())
            if (m != from)
                stack.emplace_back(m, x);
    }
    return out;
}

// Roots each connected part in turn, joins the parts under one empty cluster if there are several,
// then gives every variable its cluster and every separator its tables. Returns the height in
// variables, or 0 when there is no cluster to root.
int TreeDecomposition::makeRooted()
{
    roots.clear();
    std::set<Cluster*> visited;
    bool first = true;
    int nextPre = 0;
    rootCandidates.clear();
    for (Cluster* c : clusters)
        if (c)
            addRootCandidate(c);
    const bool reshapes = Corvane::splitClusterMaxSize > 0 || Corvane::maxSeparatorSize >= 0
        || Corvane::minProperVarSize > 1 || (Corvane::boostingBTD && Corvane::elimDegree > 0);
    while (visited.size() < clusters.size()) {
        checkInterruption();
        Cluster* root = nullptr;
        // A requested root applies to the first tree only; later trees take the preferred
        // remaining candidate.
        if (first && Corvane::btdRootCluster >= 0 && Corvane::btdRootCluster < (int)clusters.size())
            root = clusters[Corvane::btdRootCluster];
        else
            root = getBiggerCluster(visited);
        first = false;
        if (!root)
            break;
        roots.push_back(root);
        visited.insert(root);
        // Flattening comes before reshaping and again after it, since splitting and merging can
        // open up new moves.
        while (reduceHeight(root, nullptr))
            ;
        if (Corvane::splitClusterMaxSize > 0)
            splitClusterRec(root, nullptr, Corvane::splitClusterMaxSize);
        if (Corvane::maxSeparatorSize >= 0 || Corvane::minProperVarSize > 1) {
            TClusters neighbours = root->edges;
            // A negative maxSeparatorSize turns into a very large unsigned limit, so only the
            // minimum number of own variables then decides.
            for (Cluster* k : neighbours)
                mergeClusterRec(k, root, (unsigned)Corvane::maxSeparatorSize, (unsigned)Corvane::minProperVarSize);
        }
        if (Corvane::boostingBTD && Corvane::elimDegree > 0) {
            TClusters neighbours = root->edges;
            for (Cluster* k : neighbours)
                boostingVarElimRec(k, root, nullptr, Corvane::elimDegree);
        }
        // Emptied so that only trees cut off after this tree's reshaping are collected. The
        // entries of trees cut off earlier are still valid.
        cutOff.clear();
        while (reduceHeight(root, nullptr))
            ;
        makeRootedRec(root, visited);
        root->pre = nextPre;
        makeDescendants(root);
        // Each tree gets the block of numbers after the previous one: trees of 3 and 2 clusters
        // take 0 to 2 and 3 to 4. Under a joining root they move to 1 to 3 and 4 to 5.
        nextPre += root->subtreeSize;
        // Trees cut off after reshaping may hold clusters that changed size
        // or were made by it: they become candidates as they are now.
        if (reshapes)
            for (Cluster* k : cutOff)
                if (!visited.count(k))
                    for (Cluster* x : component(k))
                        addRootCandidate(x);
    }
    rootCandidates.clear();
    Cluster* root = roots.empty() ? nullptr : roots.back();
    if (roots.size() > 1) {
        Cluster* r = new Cluster(this);
        r->setId((int)clusters.size());
        clusters.push_back(r);
        // The joining root comes before every old tree in preorder.
        for (Cluster* c : clusters)
            if (c != r)
                c->pre += 1;
        r->pre = 0;
        r->subtreeSize = (int)clusters.size();
        r->subtreeVarCount = 0;
        for (Cluster* old : roots) {
            old->sep = new Separator(wcsp, nullptr, 0);
            // Separators of arity 0 queue themselves on construction. For a lone cluster with at
            // most one variable the entry is taken back.
            if (old->getNbVars() < 2 && old->edges.empty())
                wcsp->pendingSeparators.erase(old->sep->getLink(), false);
            r->addEdge(old);
            old->parent = r;
        }
        roots.clear();
        roots.push_back(r);
        root = r;
    }
    for (Cluster* c : clusters) {
        checkInterruption();
        if (c->sep)
            c->sep->setSep();
        if (!Corvane::approximateCountingBTD)
            for (int v : c->vars) {
                Variable* x = wcsp->getVar(v);
                // A variable belongs to the one cluster that holds it outside its separator, the
                // topmost one containing it. Each lower cluster that holds it adds a pair of
                // cluster id and position in the sorted separator, which addDelta later uses to
                // find the right cell.
                if (c->isSepVar(v)) {
                    x->isSep = true;
                    const std::vector<int>& sv = c->sep->getVarsVector();
                    x->sepPos.insert({ c->id, (int)(std::lower_bound(sv.begin(), sv.end(), v) - sv.begin()) });
                } else
                    x->setCluster(c->id);
            }
        c->setup();
    }
    // Must follow the loop above: it copies the pairs gathered in sepPos and looks up the
    // separators by the final ids.
    indexSubtreesAndSlots();
    rdsRoot = nullptr;
    if (!root)
        return 0;
    std::vector<Cluster*> order = preorder(root);
    for (size_t i = order.size(); i-- > 0;) {
        Cluster* x = order[i];
        // The comparison reads separator arities and subtree variable counts, so the children can
        // be sorted only once the whole tree is set up.
        x->sortedEdges.assign(x->edges.begin(), x->edges.end());
        std::sort(x->sortedEdges.begin(), x->sortedEdges.end(), cmpClusterStruct);
    }
    if (Corvane::verbose >= 0)
        cout << "Tree decomposition width  : " << getMaxClusterSize() - 1 << endl;
    return height(root);
}

void TreeDecomposition::getElimVarOrder(std::vector<int>& elimVarOrder)
{
    if (!roots.empty())
        roots.front()->getElimVarOrder(elimVarOrder);
}

void TreeDecomposition::print(Cluster* c, int depth)
{
    if (!c) {
        if (roots.empty())
            return;
        c = roots.front();
    }
    std::vector<std::pair<Cluster*, int>> stack { { c, depth } };
    while (!stack.empty()) {
        auto [x, d] = stack.back();
        stack.pop_back();
        for (int i = 0; i < d; i++)
            cout << "  ";
        x->print();
        for (auto it = x->sortedEdges.rbegin(); it != x->sortedEdges.rend(); ++it)
            stack.emplace_back(*it, d + 1);
    }
}

void TreeDecomposition::dump(Cluster* c)
{
    if (!c) {
        const std::string dir = wcsp->getName() + ".info";
        // The result is not examined, so a directory left by an earlier dump is simply reused.
        mkdir(dir.c_str(), 0777);
        if (roots.empty()) {
            writeResultFile(dir + "/root", [](std::ostream&) {});
            return;
        }
        writeResultFile(dir + "/root", [&](std::ostream& f) { f << roots.front()->getId(); });
        c = roots.front();
    }
    for (Cluster* x : preorder(c))
        x->dump();
}

bool TreeDecomposition::verify()
{
    // In approximate counting makeRooted does not give variables a cluster, so there is nothing to
    // compare.
    if (Corvane::approximateCountingBTD || wcsp->numberOfVariables() == 0)
        return true;
    for (unsigned int i = 0; i < wcsp->numberOfVariables(); i++) {
        Variable* x = wcsp->getVar(i);
        if (x->unassigned()) {
            Cluster* c = (x->getCluster() >= 0 && x->getCluster() < (int)clusters.size()) ? clusters[x->getCluster()] : nullptr;
            // The assigned cluster must contain the variable outside its separator. This fails if
            // ids were changed after rooting.
            if (!c || !c->isVar(i) || c->isSepVar(i)) {
                cout << "cluster: " << x->getCluster() << " , var " << i << endl;
                return false;
            }
        }
    }
    return true;
}

bool TreeDecomposition::isInCurrentClusterSubTree(int idc)
{
    // A negative id means no cluster and lies in no subtree, even before the search has picked
    // one.
    if (idc < 0)
        return false;
    // Before the search picks a cluster, the whole problem is the subtree.
    if (currentCluster < 0)
        return true;
    return inSubtree(currentCluster, idc);
}

bool TreeDecomposition::isActiveAndInCurrentClusterSubTree(int idc)
{
    if (idc < 0 || !clusters[idc]->isActive())
        return false;
    return isInCurrentClusterSubTree(idc);
}

// Records that cost was shifted between a value of x and the subtree of cluster c. Separators that
// contain x and have c below them must know of it, or their records would be off by that amount.
void TreeDecomposition::addDelta(int c, EnumeratedVariable* x, Value value, Cost cost)
{
    if (c < 0)
        return;
    int xc = x->getCluster();
    // When x belongs to c's own subtree, no separator at or above c contains it, so there is
    // nothing to record.
    if (xc >= 0 && inSubtree(c, xc))
        return;
    if (cost != MIN_COST && deltaFlags[x->wcspIndex] == 0)
        deltaFlags[x->wcspIndex] = 1;
    for (int k = slotStart[x->wcspIndex]; k < slotStart[x->wcspIndex + 1]; k++) {
        const SeparatorSlot& slot = slots[k];
        // Keeps the separators on the path from c up to the cluster that owns x. In a chain 0, 1,
        // 2 with x owned by 0, a shift from cluster 2 updates the separators of 1 and 2, and one
        // from cluster 1 updates only that of 1.
        if (!inSubtree(slot.cluster, c))
            continue;
        if (Corvane::verbose > 1)
            cout << "add delta " << cost << " to var " << x->wcspIndex << " (cluster " << xc << ") value " << value
                 << " from subtree " << slot.cluster << " (cluster " << c << ")" << endl;
        slot.sep->addDelta(slot.pos, value, cost);
    }
}

void TreeDecomposition::indexSubtreesAndSlots()
{
    // Copies each cluster's preorder interval into tables indexed by id, the end being exclusive.
    // They go stale if the tree is renumbered, so this must run again after any such change.
    subtreeFirst.assign(clusters.size(), 0);
    subtreeEnd.assign(clusters.size(), 0);
    for (Cluster* c : clusters) {
        subtreeFirst[c->id] = c->pre;
        subtreeEnd[c->id] = c->pre + c->subtreeSize;
    }
    // In (cluster id, position) order, as the variables list them.
    int n = (int)wcsp->numberOfVariables();
    slotStart.assign(n + 1, 0);
    slots.clear();
    for (int v = 0; v < n; v++) {
        // All slots lie in one array, and those of variable v run from slotStart[v] up to
        // slotStart[v + 1]. Variables with 2, 0 and 1 slots give the starts 0, 2, 2 and 3.
        slotStart[v] = (int)slots.size();
        for (const std::pair<int, int>& sp : wcsp->getVar(v)->sepPos)
            slots.push_back({ sp.first, sp.second, clusters[sp.first]->sep });
    }
    // The extra last entry closes the range of the final variable, so addDelta needs no special
    // case for it.
    slotStart[n] = (int)slots.size();
}
