// The problem written in the native format with its graph and degree files,
// its readable summary, and the conversions between costs, probabilities and
// log-likelihoods.
#include "core/cvnstop.h"
#include "core/cvnwcsp.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "core/cvnconstraint.h"
#include "core/cvnenumvar.h"
#include "core/cvnintervar.h"
#include "core/cvnresultfile.h"
#include "core/cvnsystem.h"
#include "readers/cvnpedigree.h"

using std::cerr;
using std::cout;
using std::endl;

// Every connected cost function that a dump or the graph lists: the posted
// ones in list order, then the pool members in use.
template <typename F>
static void forEachConnected(WCSP* wcsp, bool withSeparators, F f)
{
    // Posted entries may be null and are skipped. The separator filter applies to this list alone,
    // not to the two pools, which are walked up to their used counts.
    for (Constraint* ctr : wcsp->costFunctions)
        if (ctr && ctr->connected() && (withSeparators || !ctr->isSep()))
            f(ctr);
    for (int i = 0; i < wcsp->binaryPoolUsed; i++)
        if (wcsp->binaryPool[i]->connected())
            f(wcsp->binaryPool[i]);
    for (int i = 0; i < wcsp->ternaryPoolUsed; i++)
        if (wcsp->ternaryPool[i]->connected())
            f(wcsp->ternaryPool[i]);
}

// Writes one edge per pair of scope variables, so arity 3 gives 3 lines and arity 1 gives none.
// Nodes are numbered from 1, and each edge carries the tightness of the whole cost function as its
// length.
void printClique(std::ostream& os, int arity, Constraint* ctr)
{
    double tightness = ctr->getTightness();
    for (int i = 0; i < arity - 1; i++)
        for (int j = i + 1; j < arity; j++)
            os << "v" << ctr->getVar(i)->wcspIndex + 1 << " -- v" << ctr->getVar(j)->wcspIndex + 1
               << " [len= " << tightness << "];" << endl;
}

std::string pedigreeSaveName(const std::string& dumpName, const std::string& inputName)
{
    std::string name = dumpName;
    size_t pos = name.rfind(".wcsp");
    if (pos != std::string::npos)
        name.replace(pos, 5, ".pre");
    if (name.find("problem.pre") != std::string::npos)
        name = "problem_corrected.pre";
    return pedigreeNameAvoiding(name, inputName, dumpName);
}

std::string pedigreeNameAvoiding(std::string name, const std::string& inputName, const std::string& other)
{
    // The name must neither be the pedigree just read nor the other file
    // being written (an input named problem_corrected.pre included).
    size_t slash = name.rfind('/');
    std::string base = (slash == std::string::npos) ? name : name.substr(slash + 1);
    if (name == other || base == inputName) {
        size_t dot = name.rfind(".pre");
        // The suffix is cut only when it ends the name and something precedes it in the file part:
        // d/fam.pre becomes d/fam_corrected.pre, while a bare .pre keeps its text and becomes
        // .pre_corrected.pre.
        if (dot != std::string::npos && dot + 4 == name.size() && dot > ((slash == std::string::npos) ? 0 : slash + 1))
            name.erase(dot);
        name += "_corrected.pre";
    }
    return name;
}

void WCSP::dumpGraph(const std::string& fileName)
{
    ResultFile result(fileName);
    if (!result.isOpen()) {
        cerr << "Could not create graph file " << fileName << endl;
        return;
    }
    cout << " Graph structure saved in " << fileName << " " << endl;
    std::ostream& file = result.stream();
    file << " graph graphname {" << endl
         << " " << endl;
    long edges = 0;
    forEachConnected(this, true, [&](Constraint* ctr) {
        // A function of arity a stands for a(a-1)/2 edges, 6 for arity 4. The total includes
        // separators, which the edge lines below leave out.
        long a = ctr->arity();
        edges += a * (a - 1) / 2;
    });
    file << "// number of constraint = " << edges << " number of variable=  " << numberOfVariables() << endl;
    forEachConnected(this, false, [&](Constraint* ctr) { printClique(file, ctr->arity(), ctr); });
    file << "}" << endl;
    if (!result.commit())
        cerr << "Could not create graph file " << fileName << endl;
}

void WCSP::dumpDegrees(const std::string& fileName)
{
    std::map<int, int> count;
    for (Variable* var : variables)
        if (var->unassigned())
            count[var->getTrueDegree()]++;
    if (!writeResultFile(fileName, [&](std::ostream& file) {
            for (auto& entry : count)
                file << entry.first << " " << entry.second << endl;
        }))
        cerr << "Could not create degree file " << fileName << endl;
}

// Writes the header, domain sizes, cost functions, unary costs and lower bound in that order. With
// original set, variables and values keep their initial numbering, assigned variables included;
// otherwise only unassigned variables are written and values are renumbered from 0.
void WCSP::dump(std::ostream& os, bool original)
{
    if (original) {
        // Original values are written as they are under a size counted from 0, so a negative one
        // has no place in the output.
        for (Variable* var : variables)
            if (var->getInf() < 0) {
                stop(stopText("Cannot save domain of variable ", var->getName(), " with negative values!!!"));
            }
    }
    Cost ub = getUb();
    unsigned int n = 0;
    unsigned int maxSize = 0;
    unsigned int unaryRecords = 0;
    for (Variable* var : variables) {
        if (!original && var->assigned())
            continue;
        n++;
        unsigned int size;
        if (original)
            size = (var->enumerated()) ? ((EnumeratedVariable*)var)->getDomainInitSize() : var->getSup() + 1;
        else
            size = var->getDomainSize();
        maxSize = std::max(maxSize, size);
        if (var->enumerated())
            unaryRecords++;
    }
    // The announced number of cost functions must cover the extra records written below: one per
    // enumerated variable, plus one when the lower bound is positive. Three enumerated variables
    // and a lower bound of 4 add 4.
    os << "wcsp " << n << " " << maxSize << " "
       << numberOfConnectedConstraints() + unaryRecords + ((getLb() > MIN_COST) ? 1 : 0) << " " << ub << endl;

    bool firstEntry = true;
    for (Variable* var : variables) {
        if (!original && var->assigned())
            continue;
        if (!firstEntry)
            os << " ";
        firstEntry = false;
        if (var->enumerated())
            os << ((original) ? ((EnumeratedVariable*)var)->getDomainInitSize() : var->getDomainSize());
        else
            os << "-" << ((original) ? var->getSup() + 1 : (Value)var->getDomainSize());
    }
    if (n > 0)
        os << endl;

    forEachConnected(this, false, [&](Constraint* ctr) {
        checkTimeOut();
        ctr->dump(os, original);
    });

    std::vector<ValueCost> domain;
    for (Variable* var : variables) {
        checkTimeOut();
        if (!var->enumerated() || (!original && var->assigned()))
            continue;
        unsigned int size = var->getDomainSize();
        if (domain.size() < size)
            domain.resize(size);
        getEnumDomainAndCost(var->wcspIndex, domain.data());
        // The third number is the default cost, here the upper bound: in original numbering a
        // removed value is not listed and is therefore forbidden.
        os << "1 " << ((original) ? var->wcspIndex : var->getCurrentVarId()) << " " << ub << " " << size << endl;
        for (unsigned int i = 0; i < size; i++) {
            if (original)
                os << domain[i].value << " " << domain[i].cost << endl;
            else
                os << i << " " << std::min(ub, domain[i].cost) << endl;
        }
    }
    // A record of arity 0 with no tuples carries the lower bound as its default cost.
    if (getLb() > MIN_COST)
        os << "0 " << getLb() << " 0" << endl;

    if (!Corvane::uaieval) {
        dumpGraph(Corvane::problemsaved_filename + ".dot");
        dumpDegrees(Corvane::problemsaved_filename + ".degree");
    }
    if (Corvane::pedigree)
        Corvane::pedigree->save(pedigreeSaveName(Corvane::problemsaved_filename, getName()).c_str(), this, false, true);
}

void WCSP::print(std::ostream& os)
{
    os << "Objective: [" << getLb() << "," << getUb() << "]" << endl;
    os << "Variables:" << endl;
    for (Variable* var : variables)
        os << *var << endl;
    if (Corvane::verbose >= 4) {
        os << "Constraints:" << endl;
        forEachConnected(this, true, [&](Constraint* ctr) { ctr->print(os); });
    }
}

void WCSP::printSolution(std::ostream& os)
{
    for (unsigned int i = 0; i < numberOfVariables(); i++)
        os << " " << solution[i];
}

std::ostream& operator<<(std::ostream& os, WCSP& wcsp)
{
    wcsp.print(os);
    return os;
}

std::ostream& operator<<(std::ostream& os, WeightedCSP& wcsp)
{
    wcsp.print(os);
    return os;
}

// ------------------------------------------------------- conversions

Double WCSP::Cost2LogLike(Cost c) const
{
    return -(Double)((double)c) / Corvane::NormFactor;
}

Double WCSP::Cost2Prob(Cost c) const
{
    return expl(Cost2LogLike(c));
}

Cost WCSP::Prob2Cost(Double p) const
{
    // Zero is handled first, since its logarithm is infinite and would reach the overflow stop
    // below.
    if (p == 0.0)
        return getUb();
    Double v = -logl(p) * Corvane::NormFactor;
    if (v > (Double)((double)MAX_COST)) {
        stop("Overflow when converting probability to cost.");
    }
    Cost c = (Cost)v;
    return std::min(c, getUb());
}

// The result is truncated towards zero and is negative for a large enough positive x, which the
// log-sum of two costs relies on. It is not capped at the upper bound as in Prob2Cost; past half
// of MAX_COST the upper bound itself is returned.
Cost WCSP::LogLike2Cost(Double x) const
{
    Double v = -x * Corvane::NormFactor;
    if (v > (Double)((double)(MAX_COST / 2))) {
        cout << "Warning: converting -loglike/energy " << -x << " to Top\n";
        return getUb();
    }
    return (Cost)v;
}

static bool isMinusInfinity(Double x)
{
    return x < -std::numeric_limits<Double>::max();
}

// Computes log(exp(x1) + exp(x2)) with the larger term taken out, so the exponent is at most 0 and
// cannot overflow. Minus infinity stands for probability 0 and is handled apart, because the
// difference of two infinities is not a number.
Double WCSP::SumLogLikeCost(Double x1, Double x2) const
{
    if (isMinusInfinity(x1))
        return x2;
    if (isMinusInfinity(x2))
        return x1;
    Double hi = std::max(x1, x2), lo = std::min(x1, x2);
    return hi + log1pl(expl(lo - hi));
}

Double WCSP::SumLogLikeCost(Double x, Cost c) const
{
    Double l = Cost2LogLike(c);
    if (isMinusInfinity(x))
        return l;
    if (c >= getUb())
        return x;
    Double hi = std::max(x, l), lo = std::min(x, l);
    return hi + log1pl(expl(lo - hi));
}

// Gives the cost of the summed probabilities; a cost at the upper bound is neutral, and two costs
// below it give at most the smaller one. With NormFactor 10, costs 20 and 20 give 20 - 6 = 14, and
// 0 and 0 give -6, so callers must expect negative results.
Cost WCSP::SumLogLikeCost(Cost c1, Cost c2) const
{
    if (c1 >= getUb())
        return c2;
    if (c2 >= getUb())
        return c1;
    if (c1 == c2)
        return c1 + LogLike2Cost(logl(2.0L));
    return std::min(c1, c2) + LogLike2Cost(log1pl(expl(Cost2LogLike(std::abs(c1 - c2)))));
}
