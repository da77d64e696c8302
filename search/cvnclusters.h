// Tree decomposition of the problem: clusters, separators and the
// decomposition itself, built from a variable elimination order, reshaped
// and rooted before search.
#ifndef CVN_CLUSTERS_H
#define CVN_CLUSTERS_H

#include <algorithm>
#include <limits>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnstore.h"
#include "search/cvnsolver.h"

class WCSP;
class EnumeratedVariable;
class Cluster;
class TreeDecomposition;

// Clusters ordered by creation, so that walks and renumbering repeat from
// run to run whatever the allocator does.
struct CmpClusterCreation {
    bool operator()(const Cluster* a, const Cluster* b) const;
};
typedef std::set<Cluster*, CmpClusterCreation> TClusters;
// Cost functions in the order they were placed: those made by elimination
// share index numbers with the posted ones.
typedef std::vector<Constraint*> TCtrs;
// Cost functions by index, so that walks over such sets repeat.
struct CmpConstraintIndex {
    bool operator()(const Constraint* a, const Constraint* b) const { return a->wcspIndex < b->wcspIndex; }
};
typedef std::set<Constraint*, CmpConstraintIndex> TCtrSet;

// Joins a cluster to its parent: the variables they share, the net costs
// moved onto their values from the subtree, and the bounds learnt under
// each of their assignments, kept free of those moves.
class Separator : public AbstractNaryConstraint {
public:
    struct Record {
        Cost lb;
        Cost ub;
        Solver::OpenList open;
    };

private:
    Cluster* cluster;
    std::vector<int> vars;
    // The deltas of all positions in one array: those of position i start
    // at deltaStart[i] and are indexed by value.
    std::vector<StoreCost> delta;
    std::vector<int> deltaStart;
    StoreInt nonassigned;
    StoreInt isUsed;
    StoreCost lbPrevious;
    StoreInt optPrevious;
    // Records by assignment key, hashed: they are looked up at every visit
    // of the cluster. Elements keep their address, so open lists may be
    // pointed at.
    std::unordered_map<std::wstring, Record> nogoods;
    // Solutions of the subtree under each assignment, with a cost.
    std::unordered_map<std::wstring, std::pair<Cost, BigInteger>> countGoods;
    // Best partial solution of the subtree under each assignment: its cost
    // and the values of the cluster's proper variables.
    std::unordered_map<std::wstring, std::pair<Cost, std::wstring>> solutions;
    DLink<Separator*> link;
    std::wstring key;
    std::wstring properKey;

    // Fills key from the current values; returns the sum of their deltas.
    Cost buildKey();
    // The same, announcing the assignment at verbose above 0.
    Cost announceKey();

public:
    Separator(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);

    void setup(Cluster* c);
    Cluster* getCluster() const { return cluster; }
    const std::vector<int>& getVarsVector() const { return vars; }
    int getNonAssigned() const { return nonassigned; }
    DLink<Separator*>* getLink() { return &link; }

    double computeTightness() override { return 0; }
    void propagate() override;
    void increase(int) override {}
    void decrease(int) override {}
    void remove(int) override {}
    void assign(int i) override;
    // Each variable counted once, when it is assigned: its link is gone
    // exactly then, nonassigned counts the links left, and only a separator
    // with every variable counted is pending.
    bool verify() override;
    void print(std::ostream& os) override;

    void addDelta(int pos, Value v, Cost c) { delta[deltaStart[pos] + v] += c; }
    Cost getDelta(int pos, Value v) const { return delta[deltaStart[pos] + v]; }
    Cost getCurrentDelta();
    // #goods: the number of solutions of the subtree under the current
    // assignment, -1 when never counted.
    BigInteger getSg(Cost& res, BigInteger& nb);
    void setSg(Cost c, const BigInteger& nb);
    // While solutions are counted, once every variable is assigned: a #good
    // of 0 ends the branch, a known positive one needs nothing more.
    void propagateCount();
    bool get(Cost& lb, Cost& ub, Solver::OpenList** open = nullptr);
    void set(Cost lb, Cost ub, Solver::OpenList** open = nullptr);
    bool used() const { return isUsed != 0; }
    void solRec(Cost c);
    bool solGet(std::map<int, Value>& sol, std::wstring& s);
    void resetLb();
    void resetUb();
};

class Cluster {
    TreeDecomposition* td;
    WCSP* wcsp;
    int id;
    long serial; // creation rank
    std::set<int> vars;
    TCtrs ctrs;
    TClusters edges;
    std::vector<Cluster*> sortedEdges;
    Cluster* parent;
    // The subtree as a preorder interval [pre, pre + size[: linear in the
    // number of clusters however deep the tree.
    int pre;
    int subtreeSize;
    int subtreeVarCount;
    Separator* sep;
    StoreCost lb;
    // lb plus that of the active clusters below, kept while the cluster is
    // active and it is not unknownLbRec; a kept cluster's active children
    // are kept too.
    StoreCost lbRec;
    static constexpr Cost unknownLbRec = std::numeric_limits<Cost>::min();
    Cost lbRecRDS; // scratch of getLbRecRDS's walk
    Cost ub;
    Cost lbRDS;
    StoreInt active;
    StoreBigInteger count;
    int64_t hbfsGlobalLimit;
    int64_t hbfsLimit;
    int64_t nbBacktracks;
    int part; // the part of approximate counting it was built for
    // Hybrid best-first search inside the cluster: its decisions, and the
    // open list in use (the root's own, else one held by the separator).
    Solver::CPStore* cp;
    Solver::OpenList* open;

    // The active clusters of the subtree, each before its children; with
    // unkeptOnly, not entering those whose subtree sum is kept.
    std::vector<Cluster*> activeSubtree(bool unkeptOnly = false);
    bool keepsLbRec() const { return active == 1 && lbRec != unknownLbRec; }
    // After a change of lb, or of activity below: the kept sums that count
    // it are to be walked again.
    void forgetLbRec();

    friend class TreeDecomposition;
    friend struct CmpClusterCreation;

public:
    explicit Cluster(TreeDecomposition* td);
    ~Cluster();

    int getId() { return id; }
    void setId(int i) { id = i; }
    std::set<int>& getVars() { return vars; }
    TCtrs& getCtrs() { return ctrs; }
    TClusters& getEdges() { return edges; }
    const std::vector<Cluster*>& getSortedEdges() const { return sortedEdges; }
    Cluster* getParent() { return parent; }
    Separator* getSep() { return sep; }
    int getNbVars() const { return (int)vars.size(); }
    int getSubtreeVarCount() const { return subtreeVarCount; }
    bool isVar(int i) const { return vars.count(i) > 0; }
    bool isSepVar(int i) const;
    bool isDescendant(int clusterId);
    bool isActive() const { return active == 1; }
    Cost getLb() { return lb; }
    void increaseLb(Cost addLb)
    {
        if (addLb == MIN_COST)
            return;
        lb += addLb;
        forgetLbRec();
    }
    Cost getLbRDS() const { return lbRDS; }
    void setLbRDS(Cost c) { lbRDS = c; }
    void setUb(Cost c) { ub = c; }
    Cost getUb() const { return ub; }
    int64_t getNbBacktracks() const { return nbBacktracks; }
    void incNbBacktracks() { nbBacktracks++; }
    int64_t getHbfsLimit() const { return hbfsLimit; }
    void setHbfsLimit(int64_t l) { hbfsLimit = l; }
    int64_t getHbfsGlobalLimit() const { return hbfsGlobalLimit; }
    void setHbfsGlobalLimit(int64_t l) { hbfsGlobalLimit = l; }
    Solver::CPStore* getCPStore() { return cp; }
    Solver::OpenList*& getOpen() { return open; }
    void setLb(Cost c)
    {
        if (c == lb)
            return;
        lb = c;
        forgetLbRec();
    }
    // The separator's current delta, 0 without separator.
    Cost getCurrentDelta() { return sep ? sep->getCurrentDelta() : MIN_COST; }
    Cost getLbRec();
    Cost getLbRecRDS();
    void deactivate();
    void reactivate();
    void deconnectSep();
    void resetLbRec();
    void resetUbRec(Cluster* from);
    void getSolution(std::map<int, Value>& sol);
    int64_t getNbBacktracksClusterTree();
    void printStatsRec();
    void multCount(unsigned int c)
    {
        BigInteger n(count.get());
        n *= (unsigned long)c;
        count = n;
    }
    const BigInteger& getCount() const { return count.get(); }
    int getPart() const { return part; }
    void setPart(int p) { part = p; }
    // p times the current domain size of every variable of the subtree.
    void cartProduct(BigInteger& p);
    // The cost functions placed in the clusters of the subtree.
    TCtrSet getCtrsTree();
    // Disconnects, backtrackably, those of all that are not in keep.
    void deconnectDiff(const TCtrSet& all, const TCtrSet& keep);

    void addVar(Variable* x);
    void removeVar(Variable* x);
    void addVars(const std::set<int>& s) { vars.insert(s.begin(), s.end()); }
    void addCtr(Constraint* c)
    {
        if (std::find(ctrs.begin(), ctrs.end(), c) == ctrs.end())
            ctrs.push_back(c);
    }
    void addCtrs(const TCtrs& s)
    {
        for (Constraint* c : s)
            addCtr(c);
    }
    void addEdge(Cluster* c) { edges.insert(c); }
    void addEdges(const TClusters& s) { edges.insert(s.begin(), s.end()); }
    void removeEdge(Cluster* c) { edges.erase(c); }
    bool isEdge(Cluster* c) { return edges.count(c) > 0; }

    void getElimVarOrder(std::vector<int>& order);
    void print();
    void dump();
    void setup();
};

class TreeDecomposition {
    WCSP* wcsp;
    std::vector<Cluster*> clusters;
    std::list<Cluster*> roots;
    Cluster* rdsRoot;
    StoreInt currentCluster;
    std::vector<StoreInt> deltaFlags;
    long nextSerial;
    // Clusters not rooted yet, by size then index, as a heap whose stale
    // entries (a cluster renumbered, deleted or resized since) are skipped:
    // choosing every root of a forest stays O(n log n).
    struct RootCandidate {
        int size;
        int id;
        long serial;
    };
    std::vector<RootCandidate> rootCandidates;
    // After rooting, per cluster id its subtree as a preorder interval,
    // and per variable the separators holding it: the subtree tests and
    // the deltas of every projection read these flat arrays.
    std::vector<int> subtreeFirst;
    std::vector<int> subtreeEnd;
    struct SeparatorSlot {
        int cluster; // the separator's own cluster
        int pos; // the variable's position in it
        Separator* sep;
    };
    std::vector<int> slotStart; // per variable, then one past the last
    std::vector<SeparatorSlot> slots;
    bool inSubtree(int top, int idc) const
    {
        return subtreeFirst[top] <= subtreeFirst[idc] && subtreeFirst[idc] < subtreeEnd[top];
    }
    void indexSubtreesAndSlots();
    // Clusters cut off from the tree being rooted, roots of trees to come.
    std::vector<Cluster*> cutOff;

    void treeFusions();
    void treeFusion();
    void absorb(Cluster* a, Cluster* b);
    void pathFusions(std::vector<int>& order);
    bool reduceHeight(Cluster* c, Cluster* from);
    void splitClusterRec(Cluster* c, Cluster* from, unsigned maxSize);
    void mergeClusterRec(Cluster* c, Cluster* parent, unsigned maxSep, unsigned minProper);
    std::set<int> boostingVarElimRec(Cluster* c, Cluster* parent, Cluster* grandparent, unsigned degree);
    void makeRootedRec(Cluster* c, std::set<Cluster*>& visited);
    void makeDescendants(Cluster* c);
    int height(Cluster* c);
    Cluster* getBiggerCluster(std::set<Cluster*>& visited);
    void addRootCandidate(Cluster* c);
    bool rootsBefore(const RootCandidate& a, const RootCandidate& b) const;
    int getVarMinDomainDivMaxWeightedDegree(std::set<int>& s);
    // Moves the last cluster into the place of c, which is deleted.
    void eraseByLast(Cluster* c);

public:
    // The clusters of the subtree of c, c first, each before its children.
    std::vector<Cluster*> preorder(Cluster* c);
    explicit TreeDecomposition(WCSP* wcsp);
    virtual ~TreeDecomposition();

    WCSP* getWCSP() { return wcsp; }
    long newSerial() { return nextSerial++; }
    int numberOfClusters() const { return (int)clusters.size(); }
    Cluster* getCluster(int i) { return clusters[i]; }
    std::vector<Cluster*>& getClusters() { return clusters; }
    std::list<Cluster*>& getRoots() { return roots; }
    Cluster* getRoot() { return roots.empty() ? nullptr : roots.front(); }
    int getCurrentCluster() const { return currentCluster; }
    void setCurrentCluster(int c) { currentCluster = c; }
    int getDeltaFlag(int varIndex) const { return deltaFlags[varIndex]; }
    Cluster* getRdsRoot() { return rdsRoot; }
    void setRdsRoot(Cluster* c) { rdsRoot = c; }
    bool isValidClusterId(int i) const { return i >= 0 && i < (int)clusters.size(); }
    void newSolution(Cost cost);

    void buildFromOrder();
    void buildFromOrderForApprox();
    // The elimination order of a new build, once the clusters of an
    // earlier one are gone.
    std::vector<int> startBuild();
    // One part of approximate counting, grown by maximum cardinality over
    // the cost functions not used yet; and the elimination tree of a part.
    void maxchord(int part, std::vector<int>& order, TCtrSet& used, std::set<int>& candidates,
        std::set<int>& partVarSet, std::vector<Variable*>& partVars, TCtrSet& partCtrs);
    void insert(int part, std::vector<Variable*>& vars, TCtrSet& ctrs);
    // Clusters for the variables in elimination order, after those there
    // are: each takes the cost functions (of admitted, when given) that no
    // earlier one took, and hangs on the next cluster holding one of its
    // variables.
    void addEliminationTree(const std::vector<Variable*>& eliminated, int part, const TCtrSet* admitted);
    // Merges b into a, as the fusion pass does, leaving a hole where b was.
    void fusion(Cluster* a, Cluster* b);
    // Children first from c (from: the neighbour it is reached from), fuses
    // into each cluster the neighbours that share more than 2 variables with
    // it and add at most 2 to one of the two, or share more than 100.
    void heuristicFusionRec(Cluster* c, Cluster* from);
    void buildFromOrderNext(std::vector<int>& order);
    int makeRooted();
    void getElimVarOrder(std::vector<int>& elimVarOrder);
    void addDelta(int c, EnumeratedVariable* x, Value value, Cost cost);
    bool isActiveAndInCurrentClusterSubTree(int idc);
    bool isInCurrentClusterSubTree(int idc);
    void print(Cluster* c = nullptr, int depth = 0);
    void dump(Cluster* c = nullptr);
    bool verify();
    int getMaxClusterSize();
};

#endif
