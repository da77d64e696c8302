// Generic variable elimination, the reusable pools of binary and ternary
// cost functions that eliminations and n-ary projections draw from, the
// elimination records, and the rebuilding of eliminated variables in a
// solution.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvnconstraint.h"
#include "core/cvncostsum.h"
#include "core/cvnenumvar.h"
#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "costfunctions/cvnbinconstr.h"
#include "costfunctions/cvnnaryconstr.h"
#include "costfunctions/cvnternaryconstr.h"
#include "search/cvnclusters.h"

using namespace std;

void WCSP::initElimConstrs()
{
    for (size_t i = 0; i < variables.size(); i++)
        initElimConstr();
    vector<int> order;
    elimOrderFile2Vector(Corvane::varOrder, order);
    // the queue is served last in first, so order[0] is offered first
    for (int i = (int)order.size() - 1; i >= 0; i--)
        variables[order[i]]->queueEliminate();
    eliminationSpace = 0;
}

// Writes one record at index eliminatedCount, reusing the slots of undone records, and notes that
// index under x so that a cluster's records can be found without walking the rest.
void WCSP::recordElimination(EnumeratedVariable* x, EnumeratedVariable* y, EnumeratedVariable* z, BinaryConstraint* xy, BinaryConstraint* xz, TernaryConstraint* xyz, Constraint* ctr)
{
    if (eliminatedCount >= (int)eliminationRecords.size())
        eliminationRecords.resize(eliminatedCount + 1);
    eliminationRecords[eliminatedCount] = elimInfo { x, y, z, xy, xz, xyz, ctr };
    if (x->wcspIndex >= (int)eliminationPositions.size())
        eliminationPositions.resize(numberOfVariables());
    // Positions from here on were undone and are written again.
    std::vector<int>& positions = eliminationPositions[x->wcspIndex];
    // Trimming keeps the list increasing and free of repeats: with {2, 7} and eliminatedCount 5, 7
    // goes and 5 is added, giving {2, 5}.
    while (!positions.empty() && positions.back() >= eliminatedCount)
        positions.pop_back();
    positions.push_back(eliminatedCount);
    eliminatedCount = eliminatedCount + 1;
}

// With log Z, a combination is forbidden only where its cost reaches the
// bound itself, as the log-sum has it: no finite bound is taken then, so
// the bound lies far above every finite assignment and only forbidden
// costs come near it.
Cost WCSP::combineEliminated(Cost best, Cost candidate) const
{
    return Corvane::isZ ? SumLogLikeCost(best, candidate) : min(best, candidate);
}

void WCSP::foldUnaryCosts(EnumeratedVariable* x)
{
    // The upper bound is the neutral start of the log-sum. A sum below zero goes to negativeCost
    // rather than to the lower bound; two values of cost 0 with NormFactor 10 give -6.
    Cost s = getUb();
    for (EnumeratedVariable::iterator it = x->begin(); it != x->end(); ++it)
        s = SumLogLikeCost(s, x->getCost(*it));
    if (s < MIN_COST)
        negativeCost += s;
    else
        increaseLb(s);
}

// Moves the costs m, indexed by the values of y, onto the unary costs of y and tells whether the
// support of y received some, so that a caller can look for a new support.
bool WCSP::projectEliminated(EnumeratedVariable* x, EnumeratedVariable* y, vector<Cost>& m)
{
    if (Corvane::isZ) {
        Cost smallest = MIN_COST;
        for (EnumeratedVariable::iterator it = y->begin(); it != y->end(); ++it)
            smallest = min(smallest, m[*it]);
        // Shifted so that the lowest entry is 0, since cappedSum needs costs of at least 0: -6 and
        // 4 become 0 and 10, with -6 added to negativeCost.
        if (smallest < MIN_COST) {
            for (EnumeratedVariable::iterator it = y->begin(); it != y->end(); ++it)
                m[*it] -= smallest;
            negativeCost += smallest;
        }
    }
    // Delayed projections: a value that reaches the upper bound leaves in
    // node consistency, so no projection lands on a variable that an
    // earlier removal has just assigned (its cost would be lost).
    vector<Value>& present = eliminationValues;
    present.clear();
    for (EnumeratedVariable::iterator it = y->begin(); it != y->end(); ++it)
        present.push_back(*it);
    bool supportHit = false;
    for (Value b : present) {
        // The increment stops at the upper bound: cost 7 and m 5 under a bound of 10 give 3. A
        // value already at the bound gets nothing.
        Cost c = cappedIncrement(y->getCost(b), m[b], getUb());
        if (c <= MIN_COST)
            continue;
        if (treeDecomposition)
            treeDecomposition->addDelta(x->getCluster(), y, b, c);
        if (b == y->getSupport())
            supportHit = true;
        y->project(b, c, true);
    }
    return supportHit;
}

// Sums the cost functions on x pairwise until one is left, records a copy, projects x out and
// assigns x. Without cost functions nothing is recorded, so the support assigned at the end stays
// the value of x in a solution; otherwise restoreSolution chooses it again.
void WCSP::variableElimination(EnumeratedVariable* x)
{
    int d = x->getTrueDegree();
    if (Corvane::verbose > 0)
        cout << endl
             << "Generic variable elimination of " << x->getName() << "    degree: " << x->getDegree() << " true degree: " << d << endl;
    if (d > maxEliminationDegree)
        maxEliminationDegree = d;

    if (x->getDegree() > 0) {
        Constraint* c = x->firstConstr()->content.constr;
        while (x->getDegree() > 1) {
            c = sum(x->firstConstr()->content.constr, x->lastConstr()->content.constr);
            if (treeDecomposition)
                c->setCluster(x->getCluster());
        }
        // The copy is taken before project, which disconnects or changes c and may set it to null;
        // restoreEliminated needs the costs as they were with x.
        Constraint* k = c->copy();
        recordElimination(x, nullptr, nullptr, nullptr, nullptr, nullptr, k);
        eliminationSpace += k->space();
        project(c, x);
    } else if (Corvane::isZ)
        foldUnaryCosts(x);
    // Assigned last, because the projection runs over the values and unary costs x still has.
    x->assign(x->getSupport());
}

// The cost of c where each of its scope variables takes the value the
// variable has in values (indexed by variable index).
static Cost costAt(Constraint* c, const map<int, Value>& values)
{
    wstring t(c->arity(), (wchar_t)CHAR_FIRST);
    for (int i = 0; i < c->arity(); i++)
        t[i] = values.at(c->getVar(i)->wcspIndex) + CHAR_FIRST;
    return c->evalsubstr(t, c);
}

// Disconnects both functions and returns one that holds their sum: B itself when it is in
// extension and its scope covers the union, otherwise a new n-ary or ternary function. Callers
// must go on with the returned pointer.
Constraint* WCSP::sum(Constraint* c1, Constraint* c2)
{
    Constraint* A = c1;
    Constraint* B = c2;
    if (c1->order(c2) < 0) {
        A = c2;
        B = c1;
    }
    if (Corvane::verbose > 0) {
        cout << endl
             << "Sum of constraints: ";
        A->print(cout);
        cout << " ";
        B->print(cout);
        cout << endl;
    }
    A->deconnect(false);
    B->deconnect(true);

    map<int, int> scopeA, scopeB, common;
    A->getScope(scopeA);
    B->getScope(scopeB);
    A->scopeCommon(common, B);
    map<int, int> scopeU = scopeA;
    scopeU.insert(scopeB.begin(), scopeB.end());

    if (B->arity() == (int)scopeU.size() && B->extension()) {
        B->sumScopeIncluded(A);
        B->reconnect();
        B->propagate();
        if (Corvane::verbose > 0) {
            cout << endl
                 << "Scopes Included.  Has result: ";
            B->print(cout);
        }
        return B;
    }

    // Shared variables come first, then the others, each group by increasing index: scopes {2, 5,
    // 7} and {5, 9} give 5, 2, 7, 9.
    vector<int> scope;
    for (map<int, int>::iterator it = common.begin(); it != common.end(); ++it)
        scope.push_back(it->first);
    for (map<int, int>::iterator it = scopeU.begin(); it != scopeU.end(); ++it)
        if (!common.count(it->first))
            scope.push_back(it->first);
    Cost ub = getUb();
    Constraint* result;
    int arity = scope.size();
    if (arity >= 4) {
        int index = postNaryConstraintBegin(scope.data(), arity, ub);
        NaryConstraintMap* nary = static_cast<NaryConstraintMap*>(getCtr(index));
        nary->fillFilters();
        wstring t;
        Cost c;
        // With a default cost under the bound, a tuple that is not listed can still be allowed, so
        // the tuples of the new scope are walked. When both defaults forbid, pairs of listed
        // tuples are enough.
        if (A->getDefCost() < ub || B->getDefCost() < ub) {
            nary->firstlex();
            while (nary->nextlex(t, c)) {
                checkTimeOut();
                Cost s = cappedSum(A->evalsubstr(t, nary), B->evalsubstr(t, nary), ub);
                if (s < ub)
                    nary->setTuple(t, s, nullptr);
            }
        } else {
            wstring t1, t2;
            Cost c1, c2;
            A->first();
            while (A->next(t1, c1)) {
                checkTimeOut();
                B->first();
                while (B->next(t2, c2))
                    nary->insertSum(t1, c1, A, t2, c2, B, true);
            }
        }
        result = nary;
    } else {
        vector<EnumeratedVariable*> v(3);
        for (int i = 0; i < 3; i++)
            v[i] = static_cast<EnumeratedVariable*>(variables[scope[i]]);
        vector<Cost> costs((size_t)v[0]->getDomainInitSize() * v[1]->getDomainInitSize() * v[2]->getDomainInitSize(), ub);
        map<int, Value> values;
        size_t entry = 0;
        for (unsigned int a = 0; a < v[0]->getDomainInitSize(); a++)
            for (unsigned int b = 0; b < v[1]->getDomainInitSize(); b++)
                for (unsigned int c = 0; c < v[2]->getDomainInitSize(); c++, entry++) {
                    // An absent value leaves its entry at ub; entry still advances, being stepped
                    // in the loop header, which keeps the table aligned.
                    if (v[0]->cannotbe(a) || v[1]->cannotbe(b) || v[2]->cannotbe(c))
                        continue;
                    values[scope[0]] = a;
                    values[scope[1]] = b;
                    values[scope[2]] = c;
                    costs[entry] = cappedSum(costAt(A, values), costAt(B, values), ub);
                }
        result = getCtr(postTernaryConstraint(scope[0], scope[1], scope[2], costs));
    }
    result->propagate();
    if (Corvane::verbose > 0) {
        cout << endl
             << "Has result: ";
        result->print(cout);
    }
    return result;
}

// Removes x from c by taking, for each combination of the other variables, the lowest cost over
// the values of x, or the log-sum with partition functions. c is a reference: it ends as the same
// n-ary function, a new smaller one, or null once the costs went onto a single variable.
void WCSP::project(Constraint*& c, EnumeratedVariable* x)
{
    int n = c->arity();
    // In a wide scope, assigned variables other than x do not count: arity 6 with three of them
    // assigned gives n = 3 and goes through the table below.
    if (n > 4) {
        n = 0;
        for (int i = 0; i < c->arity(); i++)
            if (c->getVar(i)->unassigned() || c->getVar(i) == x)
                n++;
    }
    if (Corvane::verbose > 0) {
        cout << endl
             << "Projection of var " << x->wcspIndex << " in ctr: ";
        c->print(cout);
    }
    if (n > 4) {
        static_cast<NaryConstraint*>(c)->project(x);
        c->propagate();
        if (Corvane::verbose > 0) {
            cout << endl
                 << "   has result*: ";
            c->print(cout);
        }
        return;
    }

    c->deconnect(false);
    int arity = c->arity();
    int xPosition = c->getIndex(x);
    vector<int> others; // scope positions of the variables that stay
    for (int i = 0; i < arity; i++)
        if (i != xPosition && (arity <= 4 || c->getVar(i)->unassigned()))
            others.push_back(i);
    int k = others.size();
    if (k < 1 || k > 3) {
        stop("Bad resulting cost function arity during generic variable elimination!", EXIT_FAILURE, std::cerr, "");
    }
    vector<EnumeratedVariable*> v(k);
    size_t entries = 1;
    for (int i = 0; i < k; i++) {
        v[i] = static_cast<EnumeratedVariable*>(c->getVar(others[i]));
        entries *= v[i]->getDomainInitSize();
    }
    // the tuple carries the values of assigned scope variables as they are
    wstring t(arity, (wchar_t)CHAR_FIRST);
    for (int i = 0; i < arity; i++)
        if (c->getVar(i)->assigned())
            t[i] = c->getVar(i)->getValue() + CHAR_FIRST;
    Cost ub = getUb();
    // MAX_COST marks combinations with an absent value, and is a neutral start for both ways of
    // combining, being no less than the upper bound.
    vector<Cost> m(entries, MAX_COST);
    vector<Value> combination(k, 0);
    Cost smallest = MIN_COST;
    for (size_t entry = 0; entry < entries; entry++) {
        checkTimeOut();
        bool present = true;
        for (int i = 0; i < k; i++) {
            present = present && v[i]->canbe(combination[i]);
            t[others[i]] = combination[i] + CHAR_FIRST;
        }
        if (present) {
            for (EnumeratedVariable::iterator a = x->begin(); a != x->end(); ++a) {
                t[xPosition] = *a + CHAR_FIRST;
                m[entry] = combineEliminated(m[entry], cappedSum(c->evalsubstr(t, c), x->getCost(*a), ub));
            }
            smallest = min(smallest, m[entry]);
        }
        // Counts up like an odometer, last position fastest, to match the row order of the table:
        // with sizes 2 and 3, (1, 2) is entry 5.
        for (int i = k - 1; i >= 0; i--) {
            if (++combination[i] < (Value)v[i]->getDomainInitSize())
                break;
            combination[i] = 0;
        }
    }

    if (k == 1) {
        // the negative part, with partition functions, is handled there
        projectEliminated(x, v[0], m);
        v[0]->findSupport();
        c = nullptr;
        return;
    }
    // A log-sum may be negative, so the entries are raised by the same amount and the difference
    // is kept in negativeCost; MAX_COST entries stay as they are.
    if (smallest < MIN_COST) {
        for (Cost& e : m)
            if (e < MAX_COST)
                e -= smallest;
        negativeCost += smallest;
    }
    int index = (k == 2) ? postBinaryConstraint(v[0]->wcspIndex, v[1]->wcspIndex, m)
                         : postTernaryConstraint(v[0]->wcspIndex, v[1]->wcspIndex, v[2]->wcspIndex, m);
    c = getCtr(index);
    c->propagate();
    if (Corvane::verbose > 0) {
        cout << endl
             << "   has result: ";
        c->print(cout);
    }
}

// A list can hold positions that were undone since they were written. One at or past
// eliminatedCount is skipped, and one reused by another variable fails the test on x. A variable
// past the end of the table has no record.
void WCSP::eliminationRecordsOf(int varIndex, std::vector<int>& positions) const
{
    if (varIndex >= (int)eliminationPositions.size())
        return;
    for (int i : eliminationPositions[varIndex])
        if (i < eliminatedCount && eliminationRecords[i].x->wcspIndex == varIndex)
            positions.push_back(i);
}

bool WCSP::eliminatedInSearch(int varIndex) const
{
    std::vector<int> positions;
    eliminationRecordsOf(varIndex, positions);
    return !positions.empty();
}

void WCSP::restoreSolution(Cluster* cluster)
{
    if (!cluster) {
        // Latest first: a record of x may refer to a variable that was still present then and was
        // eliminated later, whose value must be restored before x is chosen.
        for (int i = eliminatedCount - 1; i >= 0; i--)
            restoreEliminated(eliminationRecords[i]);
        return;
    }
    // Only the cluster's own variables, latest elimination first as above:
    // a solution recorded per cluster must not cost a walk of all records.
    std::vector<int> records;
    for (int v : cluster->getVars())
        eliminationRecordsOf(v, records);
    std::sort(records.begin(), records.end(), std::greater<int>());
    for (int i : records)
        restoreEliminated(eliminationRecords[i]);
}

// Gives x the value of least total over its unary cost and the recorded functions, the other
// variables being fixed. When y or z has no value yet, no choice can be made and x is left as it
// is.
void WCSP::restoreEliminated(const elimInfo& e)
{
    EnumeratedVariable* x = e.x;
    if ((e.y && e.y->unassigned()) || (e.z && e.z->unassigned()))
        return;
    Value vy = e.y ? e.y->getValue() : 0;
    Value vz = e.z ? e.z->getValue() : 0;
    wstring t;
    int xPosition = -1;
    // The first tuple supplies the values of the other scope variables, which are expected to be
    // assigned by now; only the character of x is then replaced.
    if (e.ctr) {
        Cost ignored;
        e.ctr->firstlex();
        e.ctr->nextlex(t, ignored);
        xPosition = e.ctr->getIndex(x);
    }
    Value best = -1;
    Value firstPresent = -1;
    Cost bestTotal = MAX_COST;
    for (unsigned int v = 0; v < x->getDomainInitSize(); v++) {
        if (!x->getDomainList().present(v))
            continue;
        if (firstPresent < 0)
            firstPresent = v;
        Cost total = x->getCost(v);
        if (e.xy)
            total = cappedSum(total, e.xy->getCost(x, e.y, v, vy), MAX_COST);
        if (e.xz)
            total = cappedSum(total, e.xz->getCost(x, e.z, v, vz), MAX_COST);
        if (e.xyz)
            total = cappedSum(total, e.xyz->getCost(x, e.y, e.z, v, vy, vz), MAX_COST);
        if (e.ctr) {
            t[xPosition] = v + CHAR_FIRST;
            total = cappedSum(total, e.ctr->evalsubstr(t, e.ctr), MAX_COST);
        }
        // The strict test keeps the smallest value on ties, so totals 4, 2, 2 choose value 1, and
        // a total of MAX_COST is never chosen.
        if (total < bestTotal) {
            bestTotal = total;
            best = v;
        }
    }
    // every value forbidden: the variable still gets a value of its domain
    if (best < 0)
        best = firstPresent;
    x->assignWhenEliminated(best);
}
