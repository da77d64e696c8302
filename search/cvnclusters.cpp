// The core calls these only once a tree decomposition exists, which the
// search on a tree decomposition builds; until it is there they must not
// be reached.
#include "search/cvnclusters.h"

#include <cstdlib>
#include <iostream>

[[noreturn]] static void treeDecompositionNotAvailable()
{
    std::cerr << "Tree decomposition is not available" << std::endl;
    std::exit(1);
}

int Cluster::getId() { treeDecompositionNotAvailable(); }
std::set<int>& Cluster::getVars() { treeDecompositionNotAvailable(); }
bool Cluster::isDescendant(int) { treeDecompositionNotAvailable(); }
Cost Cluster::getLb() { treeDecompositionNotAvailable(); }
void Cluster::increaseLb(Cost) { treeDecompositionNotAvailable(); }
void Cluster::multCount(unsigned int) { treeDecompositionNotAvailable(); }
Cluster* TreeDecomposition::getCluster(int) { treeDecompositionNotAvailable(); }
std::list<Cluster*>& TreeDecomposition::getRoots() { treeDecompositionNotAvailable(); }
bool TreeDecomposition::isActiveAndInCurrentClusterSubTree(int) { treeDecompositionNotAvailable(); }
bool TreeDecomposition::isInCurrentClusterSubTree(int) { treeDecompositionNotAvailable(); }
TreeDecomposition::~TreeDecomposition() { treeDecompositionNotAvailable(); }
TreeDecomposition::TreeDecomposition(WCSP*) { treeDecompositionNotAvailable(); }
void TreeDecomposition::buildFromOrder() { treeDecompositionNotAvailable(); }
void TreeDecomposition::buildFromOrderForApprox() { treeDecompositionNotAvailable(); }
void TreeDecomposition::getElimVarOrder(std::vector<int>&) { treeDecompositionNotAvailable(); }
void TreeDecomposition::addDelta(int, EnumeratedVariable*, Value, Cost) { treeDecompositionNotAvailable(); }
