// Tree decomposition of the problem: clusters, separators and the
// decomposition itself. Only what the core relies on is declared so far;
// the search on a tree decomposition brings the rest.
#ifndef CVN_CLUSTERS_H
#define CVN_CLUSTERS_H

#include <list>
#include <set>
#include <vector>

#include "core/cvnconstraint.h"
#include "core/cvnstore.h"

class WCSP;
class EnumeratedVariable;

class Cluster {
public:
    int getId();
    std::set<int>& getVars();
    bool isDescendant(int clusterId);
    Cost getLb();
    void increaseLb(Cost addLb);
    void multCount(unsigned int c);
};

// Joins a cluster to its parent.
class Separator : public AbstractNaryConstraint {
public:
    Separator(WCSP* wcsp, EnumeratedVariable** scope_in, int arity_in);
    void propagate() override;
};

class TreeDecomposition {
public:
    explicit TreeDecomposition(WCSP* wcsp);
    virtual ~TreeDecomposition();

    Cluster* getCluster(int i);
    std::list<Cluster*>& getRoots();
    void buildFromOrder();
    void buildFromOrderForApprox();
    void getElimVarOrder(std::vector<int>& elimVarOrder);
    void addDelta(int c, EnumeratedVariable* x, Value value, Cost cost);
    bool isActiveAndInCurrentClusterSubTree(int idc);
    bool isInCurrentClusterSubTree(int idc);
};

#endif
