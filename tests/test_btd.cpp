// Search on a tree decomposition (BTD, Russian doll search) against brute
// force on problems of small treewidth: chains and trees of cliques and
// forests, in process and from the shell under the decomposition options.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cvnrunhelpers.h"
#include "cvntablenetwork.h"
#include "search_problems.h"
#include "search/cvnclusters.h"

namespace {

const std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";
// One constant serves as the forbidden cost in tables, the bound in the written header and the
// bound given to in-process solvers. A problem whose brute-force optimum reaches it therefore
// counts as having no solution.
const Cost ub = 1000;

enum class Shape { Chain, Tree, Forest };

// Cliques of 2 to 4 variables, each sharing one or two variables with an
// earlier one (a chain: with the one just before; a forest: sometimes
// none), with unary, binary, ternary and n-ary tables inside the cliques
// and forbidden costs (ub) here and there.
cvntest::Network cliqueNetwork(unsigned seed, Shape shape, int maxVars, bool bigDomain, int hardOneIn)
{
    // The network follows from the seed and the exact sequence of draws, so adding, dropping or
    // reordering a pick changes what later draws give. Tests that fix a seed and then require a
    // number of clusters or separators, or an exact message, depend on that sequence.
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    cvntest::Network n;
    std::vector<std::vector<int>> cliques;
    auto newVar = [&]() {
        n.domains.push_back(pick(2, 3));
        return (int)n.domains.size() - 1;
    };
    while ((int)n.domains.size() < maxVars) {
        std::vector<int> clique;
        if (!cliques.empty()) {
            const std::vector<int>& from = (shape == Shape::Chain) ? cliques.back() : cliques[pick(0, (int)cliques.size() - 1)];
            // Stored cliques have at least two variables, so the upper limit works out at 2. The
            // extra draw is made for forests alone: one time in three it gives 0, and the new
            // clique starts a separate component.
            int shared = (shape == Shape::Forest && pick(0, 2) == 0) ? 0 : pick(1, std::min(2, (int)from.size()));
            std::vector<int> pool = from;
            std::shuffle(pool.begin(), pool.end(), rng);
            clique.assign(pool.begin(), pool.begin() + shared);
        }
        int size = pick(2, 4);
        // The clique may stay below its drawn size once maxVars is reached. With size 2 and two
        // shared variables nothing is added, so the clique repeats a pair already used and that
        // pair can get several tables.
        while ((int)clique.size() < size && (int)n.domains.size() < maxVars)
            clique.push_back(newVar());
        // This happens when a clique that shares nothing finds room for one variable. With maxVars
        // 8 and 7 variables made, the eighth is created, the clique has size 1 and the loop ends;
        // that variable stays in the network with at most a unary table.
        if (clique.size() < 2)
            break;
        cliques.push_back(clique);
    }
    // The large domain has to be set before any table is built, because table sizes and tuples are
    // derived from the domains.
    if (bigDomain)
        n.domains[pick(0, (int)n.domains.size() - 1)] = 11;
    // One draw in hardOneIn is forbidden: about 7% of the entries for 15, half of them for 2. The
    // others cost 0 to 9.
    auto cost = [&]() -> Cost { return (pick(1, hardOneIn) == 1) ? ub : (Cost)pick(0, 9); };
    auto table = [&](const std::vector<int>& scope) {
        cvntest::CostFunctionSpec f;
        f.scope = scope;
        // Up to three variables the table is dense, with one cost for each assignment: domains 2
        // and 3 give 6 entries. Larger scopes get a default cost and list about a third of their
        // tuples, so both forms of cost function are exercised.
        if (scope.size() <= 3) {
            size_t size = 1;
            for (int v : scope)
                size *= n.domains[v];
            for (size_t i = 0; i < size; i++)
                f.table.push_back(cost());
        } else {
            f.defaultCost = (Cost)pick(0, 5);
            std::vector<int> d;
            for (int v : scope)
                d.push_back(n.domains[v]);
            cvntest::forEachAssignment(d, [&](const std::vector<Value>& t) {
                if (pick(0, 2) == 0)
                    f.tuples[t] = cost();
            });
        }
        n.functions.push_back(f);
    };
    // Neighbours in the clique are linked pairwise, so a clique of four gets three binary tables.
    // It takes the optional ternary or n-ary table to tie the remaining pairs together.
    for (const std::vector<int>& c : cliques) {
        for (size_t i = 0; i + 1 < c.size(); i++)
            table({ c[i], c[i + 1] });
        if (c.size() >= 3 && pick(0, 1) == 0)
            table({ c[0], c[1], c[2] });
        if (c.size() == 4 && pick(0, 1) == 0)
            table(c);
    }
    for (size_t v = 0; v < n.domains.size(); v++)
        if (pick(0, 2) == 0)
            table({ (int)v });
    return n;
}

std::string native(const cvntest::Network& n)
{
    std::ostringstream os;
    // The maximum is read without a check, so the network needs at least one variable. The test on
    // an empty problem writes its file by hand instead.
    int maxDomain = *std::max_element(n.domains.begin(), n.domains.end());
    // The header holds a name, the number of variables, the largest domain size, the number of
    // functions and the upper bound. The domain sizes follow on one line, then the functions.
    os << "btd " << n.domains.size() << " " << maxDomain << " " << n.functions.size() << " " << ub << "\n";
    for (size_t i = 0; i < n.domains.size(); i++)
        os << n.domains[i] << (i + 1 < n.domains.size() ? " " : "\n");
    for (const cvntest::CostFunctionSpec& f : n.functions) {
        os << f.scope.size();
        for (int v : f.scope)
            os << " " << v;
        std::vector<int> d;
        for (int v : f.scope)
            d.push_back(n.domains[v]);
        // A dense table lists all its tuples, so the default cost 0 in its header applies to none
        // of them. Two variables with domains 2 and 3 at positions 0 and 1 give "2 0 1 0 6" and
        // six tuple lines.
        if (f.scope.size() <= 3) {
            os << " 0 " << f.table.size() << "\n";
            // The table has no tuples of its own: entry i belongs to the i-th assignment that
            // forEachAssignment visits. Any other visiting order here would write a different
            // problem from the one brute force solved.
            size_t i = 0;
            cvntest::forEachAssignment(d, [&](const std::vector<Value>& t) {
                for (Value a : t)
                    os << a << " ";
                os << f.table[i++] << "\n";
            });
        } else {
            os << " " << f.defaultCost << " " << f.tuples.size() << "\n";
            for (const auto& t : f.tuples) {
                for (Value a : t.first)
                    os << a << " ";
                os << t.second << "\n";
            }
        }
    }
    return os.str();
}

using cvntest::parseValues;

// A network with its brute-force optimum, which is ub or more when there is no solution, and a
// label that names seed and shape in failure messages.
struct Problem {
    cvntest::Network network;
    Cost optimum;
    std::string where;
};

std::vector<Problem> problems(int count, int maxVars, bool bigDomain)
{
    std::vector<Problem> out;
    const Shape shapes[] = { Shape::Chain, Shape::Tree, Shape::Forest };
    // Problem i depends on i and not on count, so a shorter list is a prefix of a longer one made
    // with the same other arguments. Shapes repeat every 3 and the mostly forbidden setting every
    // 4; among six problems it falls on i = 3, a chain.
    for (int i = 0; i < count; i++) {
        Shape s = shapes[i % 3];
        // Every fourth problem is mostly forbidden, often without solution.
        cvntest::Network n = cliqueNetwork(100 + i, s, maxVars, bigDomain, (i % 4 == 3) ? 2 : 15);
        Cost opt = cvntest::bruteForceOptimum(n);
        out.push_back({ n, opt, "seed " + std::to_string(100 + i) + " shape " + std::to_string(i % 3) });
    }
    return out;
}

// Every search mode and decomposition option from the shell: the optimum,
// and the values of the -s line and of the -w file cost it.
TEST(BtdRun, OptimumMatchesBruteForceUnderEveryOption)
{
    std::string dir = cvntest::makeTempDir();
    // ORDER is a placeholder for the path of the order file, which is known only once the
    // temporary directory exists.
    const std::vector<std::vector<std::string>> optionLines = {
        {},
        { "-nopre" },
        { "ORDER" },
        { "-O", "ORDER" },
        { "-O", "-3" },
        { "-j", "2" },
        { "-r", "1" },
        { "-X", "2" },
        { "-E", "-e=1" },
        { "-E", "-e=2" },
        { "-R", "1" },
        { "-k", "0" },
        { "-k", "1" },
        { "-k", "2" },
        { "-k", "3" },
        { "-e:" },
        { "-p=2" },
        { "-sortd" },
        { "-sortd", "-nopre", "-k", "1" },
        { "-hbfs" },
        { "-hbfs", "-nopre" },
        { "-hbfs", "-open", "2", "-nopre" },
    };
    // The problems with an 11-value domain stop at five variables, which keeps brute force small:
    // at most 11 * 3^4 = 891 assignments, against 3^8 = 6561 for eight variables of three values.
    std::vector<Problem> ps = problems(6, 8, false);
    std::vector<Problem> big = problems(2, 5, true);
    ps.insert(ps.end(), big.begin(), big.end());
    for (size_t pi = 0; pi < ps.size(); pi++) {
        const Problem& p = ps[pi];
        std::string path = dir + "/g.wcsp";
        cvntest::writeFile(path, native(p.network));
        // An elimination order from the last variable to the first.
        std::string order;
        // The test comes before the decrement, so the unsigned index runs from the last variable
        // down to 0 and stops without wrapping. Three variables give "2 1 0 ".
        for (size_t v = p.network.domains.size(); v-- > 0;)
            order += std::to_string(v) + " ";
        cvntest::writeFile(dir + "/g.order", order + "\n");
        for (const char* mode : { "1", "2", "3" })
            for (std::vector<std::string> options : optionLines) {
                // The option list is a copy, so the path replaces the placeholder for this run and
                // optionLines keeps it for the next mode and problem.
                for (std::string& o : options)
                    if (o == "ORDER")
                        o = dir + "/g.order";
                std::string where = p.where + " -B " + mode;
                for (const std::string& o : options)
                    where += " " + o;
                std::string solutionFile = dir + "/g.sol";
                // The solution file of the run before is removed, so a run that writes none can't
                // pass on old values.
                unlink(solutionFile.c_str());
                options.insert(options.begin(), { path, "-B", mode, "-s", "-w=" + solutionFile });
                cvntest::RunResult r = cvntest::run(program, options, dir);
                ASSERT_EQ(r.status, 0) << where << "\n" << r.err << r.out;
                // A problem without solution still ends with status 0. It has no values to
                // compare, so the loop moves on once the message is checked.
                if (p.optimum >= ub) {
                    EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << where << "\n" << r.out;
                    continue;
                }
                ASSERT_EQ(cvntest::reportedOptimum(r.out), p.optimum) << where << "\n" << native(p.network) << r.out;
                std::vector<std::string> out = cvntest::lines(r.out);
                // Each improving solution prints a header line with the values on the line after
                // it. Later ones overwrite earlier ones, so the last and best remains, and the
                // loop bound guarantees that the next line exists.
                std::vector<Value> shown;
                for (size_t i = 0; i + 1 < out.size(); i++)
                    if (out[i].rfind("New solution: ", 0) == 0)
                        shown = parseValues(out[i + 1]);
                // The size is checked first because the cost is then looked up by variable index.
                // The assignment itself isn't compared with brute force, as several may share the
                // optimum; its cost must match, and the file must hold the same values as the
                // output.
                ASSERT_EQ(shown.size(), p.network.domains.size()) << where << "\n" << r.out;
                EXPECT_EQ(p.network.cost(shown), p.optimum) << where << "\n" << r.out;
                EXPECT_EQ(parseValues(cvntest::readFile(solutionFile)), shown) << where;
            }
    }
}

// In process, at every consistency level, with and without preprocessing.
TEST(Btd, SolverOptimumMatchesBruteForceAtEveryLevel)
{
    for (const Problem& p : problems(9, 8, false))
        for (int mode : { 1, 2, 3 })
            for (int level = 0; level <= 4; level++)
                for (int hbfs : { 0, 1 })
                for (bool pre : { true, false }) {
                    // Best-first search is paired with mode 1 alone here. That leaves four pairs
                    // of mode and search, so each problem is solved 4 * 5 levels * 2 = 40 times.
                    if (hbfs && mode > 1)
                        continue;
                    // The options are static and outlive an iteration, so they are set again after
                    // cvninit. Nothing else in the loop turns preprocessing back on after
                    // noPreprocessing, so an iteration that wants it depends on this call.
                    cvninit();
                    Corvane::verbose = -1;
                    Corvane::btdMode = mode;
                    Corvane::LcLevel = level;
                    Corvane::hbfs = hbfs;
                    if (!pre)
                        noPreprocessing();
                    cvntest::expectSolverOptimum(p.network, ub, p.optimum,
                        p.where + " -B " + std::to_string(mode) + " -k " + std::to_string(level) + (pre ? "" : " -nopre")
                            + (hbfs ? " -hbfs" : ""));
                }
}

} // namespace

namespace {

// After the search every domain and the lower bound are as the search
// found them: as the statistics line printed before it says.
TEST(Btd, SolveRestoresDomainsAndLowerBound)
{
    int searched = 0;
    for (const Problem& p : problems(6, 8, false))
        for (int mode : { 1, 2, 3 }) {
            cvninit();
            // The level is 0 here, not -1 as in other in-process tests, because the expected
            // values are read from the printed lines.
            Corvane::verbose = 0;
            Corvane::btdMode = mode;
            noPreprocessing();
            std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
            WeightedCSP* wcsp = solver->getWCSP();
            std::string out;
            {
                // The capture lives in its own block, so output is released before the
                // expectations report anything. The text is copied to a string declared outside,
                // which outlives it.
                CaptureStdout capture;
                try {
                    cvntest::post(wcsp, p.network);
                } catch (const Contradiction&) {
                    continue; // nothing below the bound: no search
                }
                solver->solve();
                out = capture.text();
            }
            SCOPED_TRACE(p.where + " -B " + std::to_string(mode));
            unsigned long unassigned = 0, values = 0;
            // The value -1 marks a bound line that was never found, which the assertion after the
            // loop catches.
            long long lb = -1;
            for (const std::string& line : cvntest::lines(out)) {
                if (line.find(" values in all current domains") != std::string::npos)
                    sscanf(line.c_str(), "%lu unassigned variables, %lu values", &unassigned, &values);
                // The prefix is 33 characters long, so the number starts at index 33, and stoll
                // stops at the character after it.
                if (line.rfind("Initial lower and upper bounds: [", 0) == 0)
                    lb = std::stoll(line.substr(33));
            }
            ASSERT_GE(lb, 0) << out;
            EXPECT_EQ(wcsp->numberOfUnassignedVariables(), unassigned);
            EXPECT_EQ(wcsp->getDomainSizeSum(), values);
            EXPECT_EQ(wcsp->getLb(), lb);
            for (Cluster* c : wcsp->getTreeDec()->getClusters())
                EXPECT_TRUE(c->isActive()) << "cluster " << c->getId();
            searched++;
        }
    // Problems refuted while being posted are skipped, so this ensures that at least 11 of the 18
    // combinations were really searched.
    EXPECT_GT(searched, 10);
}

TEST(BtdRun, BadInputEndsWithOneLine)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/p.wcsp", native(problems(1, 6, false)[0].network));
    // Variable 1 ranges over an interval.
    cvntest::writeFile(dir + "/iv.wcsp", "iv 2 5 1 100\n2 -5\n1 0 0 1\n0 3\n");
    // Arguments of one run and the whole text expected on standard error, compared for equality so
    // that an extra line fails too.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The range "0 to 5" in one message belongs to the network of seed 100 with at most six
    // variables. A change to the generator's draws can change it.
    const std::vector<Case> cases = {
        { { "p.wcsp", "-B", "4" }, "Unknown search method B4\n" },
        { { "p.wcsp", "-B", "4", "-nopre" }, "Unknown search method B4\n" },
        { { "p.wcsp", "-B", "2", "-nopre", "-I", "50" }, "Error: no cluster 50 in the tree decomposition (clusters 0 to 5).\n" },
        { { "iv.wcsp", "-B", "1" }, "Error: search on a tree decomposition needs enumerated variables, 1 is an interval variable.\n" },
        { { "iv.wcsp", "-B", "3" }, "Error: search on a tree decomposition needs enumerated variables, 1 is an interval variable.\n" },
    };
    for (const Case& c : cases) {
        cvntest::RunResult r = cvntest::run(program, c.args, dir);
        // The third argument labels the failure, so each case needs at least three arguments.
        EXPECT_EQ(r.status, 1) << c.args[2] << r.out;
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
}

// The report lines from the search on, times masked.
std::vector<std::string> searchLines(const std::string& out)
{
    std::vector<std::string> kept;
    bool on = false;
    for (const std::string& l : cvntest::lines(cvntest::maskTimes(out))) {
        // Both markers restart the collection and are themselves dropped, so what remains follows
        // the last marker. A run that prints the decomposition time can thus be compared with one
        // that doesn't. Without a marker the result is empty.
        if (l.rfind("Tree decomposition time: ", 0) == 0 || l.rfind("Initial lower", 0) == 0) {
            on = true;
            kept.clear();
            continue;
        }
        if (on)
            kept.push_back(l);
    }
    return kept;
}

TEST(BtdRun, ProblemWithoutVariablesReportsAsWithoutDecomposition)
{
    std::string dir = cvntest::makeTempDir();
    // The header announces no variables, no values and no functions under a bound of 100, and the
    // empty line stands where the domain sizes would be.
    cvntest::writeFile(dir + "/e.wcsp", "e 0 0 0 100\n\n");
    cvntest::RunResult plain = cvntest::run(program, { "e.wcsp" }, dir);
    for (const char* mode : { "1", "2", "3" }) {
        cvntest::RunResult r = cvntest::run(program, { "e.wcsp", "-B", mode }, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(searchLines(r.out), searchLines(plain.out)) << r.out;
    }
}

// Russian doll search solves the leaf subtree first, then the whole tree.
TEST(BtdRun, RussianDollLinesFollowTheSubtrees)
{
    std::string dir = cvntest::makeTempDir();
    // x0 - x1 - x2: x0 = x1 = 0 costs 3, x1 = 1 costs 2 and x1 = x2 = 0
    // costs 4; x0 = 1 costs 1, so the optimum is 1.
    cvntest::writeFile(dir + "/r.wcsp",
        "r 3 2 3 100\n2 2 2\n2 0 1 0 2\n0 0 3\n1 1 2\n2 1 2 0 2\n0 0 4\n1 1 1\n1 0 0 2\n0 1\n1 2\n");
    // By the listed tuples, x0 = 0, x1 = 1, x2 = 0 pays 1 for the unary cost of x0 and nothing on
    // either binary table, hence the optimum of 1. Preprocessing is off so that the search has
    // decisions left to report.
    cvntest::RunResult r = cvntest::run(program, { "r.wcsp", "-B", "2", "-nopre" }, dir);
    EXPECT_EQ(r.status, 0);
    // Backtracks and nodes add up over both searches: the second starts from the 1 and 1 of the
    // first and ends at 4 and 4. These strings fix the branching order as well as the costs, so a
    // new heuristic changes them even if the optimum stays. T is the masked time.
    const std::vector<std::string> expected = {
        "--- Solving cluster subtree 1 ...",
        "New solution: 0 (0 backtracks, 1 nodes, depth 2)",
        "---  done  cost = [0,0] (1 backtracks, 1 nodes, depth 1)",
        "",
        "--- Solving cluster subtree 0 ...",
        "New solution: 1 (2 backtracks, 4 nodes, depth 3)",
        "---  done  cost = [1,1] (4 backtracks, 4 nodes, depth 1)",
        "",
        "Optimum: 1 in 4 backtracks and 4 nodes and T seconds.",
        "end.",
    };
    EXPECT_EQ(searchLines(r.out), expected) << r.out;
    cvntest::RunResult btd = cvntest::run(program, { "r.wcsp", "-B", "1", "-nopre" }, dir);
    EXPECT_EQ(cvntest::reportedOptimum(btd.out), 1) << btd.out;
}

// Clusters get a store of decisions only when best-first search is on as
// the tree is rooted.
TEST(Btd, ClusterStoresOnlyWithBestFirstSearchAtRooting)
{
    cvntest::Network n = cliqueNetwork(7, Shape::Tree, 8, false, 15);
    for (int hbfs : { 0, 1 }) {
        cvninit();
        Corvane::verbose = -1;
        Corvane::btdMode = 1;
        Corvane::hbfs = hbfs;
        noPreprocessing();
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
        cvntest::post(solver->getWCSP(), n);
        // The tree is built directly and no search is started, so the stores seen below can't come
        // from solving.
        solver->getWCSP()->buildTreeDecomposition();
        TreeDecomposition* td = solver->getWCSP()->getTreeDec();
        // With a single cluster the loop would say nothing about clusters below the root.
        ASSERT_GT(td->numberOfClusters(), 1);
        for (Cluster* c : td->getClusters())
            EXPECT_EQ(c->getCPStore() != nullptr, hbfs == 1) << "cluster " << c->getId();
    }
}

// On a long chain best-first search inside clusters continues the open
// lists it left under a separator assignment, and ends at the optimum of
// depth-first search, also when the open-node limit turns it off.
TEST(BtdRun, BestFirstSearchContinuesOpenListsOfClusters)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::Network n = cliqueNetwork(11, Shape::Chain, 30, false, 15);
    cvntest::writeFile(dir + "/c.wcsp", native(n));
    // Thirty variables are too many to enumerate, so depth-first search without a decomposition
    // gives the reference.
    long long optimum = cvntest::reportedOptimum(cvntest::run(program, { "c.wcsp", "-nopre" }, dir).out);
    ASSERT_GT(optimum, 0);
    cvntest::RunResult r = cvntest::run(program, { "c.wcsp", "-B", "1", "-hbfs", "-nopre" }, dir);
    EXPECT_EQ(cvntest::reportedOptimum(r.out), optimum) << r.out;
    // Negative starting values make the checks below fail if the statistics line is missing or
    // can't be read.
    double restarts = -1, reuse = -1;
    long calls = 0;
    for (const std::string& l : cvntest::lines(r.out))
        if (l.rfind("HBFS open list restarts: ", 0) == 0)
            sscanf(l.c_str(), "HBFS open list restarts: %lf %% and reuse: %lf %% of %ld", &restarts, &reuse, &calls);
    // A positive reuse shows that an open list was taken up again. Restarts may be zero, so that
    // percentage is only required to have been read.
    EXPECT_GT(reuse, 0) << r.out;
    EXPECT_GE(restarts, 0) << r.out;
    EXPECT_GT(calls, 0) << r.out;
    EXPECT_NE(r.out.find("Node redundancy during HBFS: "), std::string::npos);
    cvntest::RunResult limited = cvntest::run(program, { "c.wcsp", "-B", "1", "-hbfs", "-open", "1", "-nopre" }, dir);
    EXPECT_EQ(cvntest::reportedOptimum(limited.out), optimum) << limited.out;
    // The same search without best-first must not print the statistics, which ties the line
    // checked above to that option.
    cvntest::RunResult plain = cvntest::run(program, { "c.wcsp", "-B", "1", "-nopre" }, dir);
    EXPECT_EQ(plain.out.find("HBFS open list restarts: "), std::string::npos);
}

// A clique of five variables: once the first search of the root has
// found a solution, the next round propagates its tighter bound at the top
// and eliminates a variable that an open node of a cluster still decides
// on; the node must still be explored.
TEST(BtdRun, OpenNodeOnVariableEliminatedSinceKeepsItsSolutions)
{
    cvntest::Network n;
    n.domains = { 2, 2, 2, 2, 2 };
    // Each entry gives scope, dense table, default cost and listed tuples, the last two unused
    // here. The ten binary tables cover all pairs of the five variables; one ternary and one unary
    // table complete the problem, and a single entry is forbidden.
    n.functions = {
        { { 4, 3 }, { 1, 7, 7, 3 }, 0, {} },
        { { 4, 2 }, { 4, 1, 4, 9 }, 0, {} },
        { { 4, 1 }, { 4, 3, 3, 1 }, 0, {} },
        { { 4, 0 }, { 6, 9, 1, 3 }, 0, {} },
        { { 3, 2 }, { 2, 7, 7, 5 }, 0, {} },
        { { 3, 1 }, { 4, 9, 7, 7 }, 0, {} },
        { { 3, 0 }, { 0, 8, 3, 6 }, 0, {} },
        { { 2, 1 }, { 1, 4, 4, 1 }, 0, {} },
        { { 2, 0 }, { 0, 0, 2, 5 }, 0, {} },
        { { 1, 0 }, { 7, 7, 1, 0 }, 0, {} },
        { { 4, 3, 2 }, { ub, 1, 1, 7, 3, 6, 9, 3 }, 0, {} },
        { { 1 }, { 1, 2 }, 0, {} },
    };
    const Cost optimum = cvntest::bruteForceOptimum(n);
    // The problem must have a solution, or there would be none for an open node to lose.
    ASSERT_LT(optimum, ub);
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/e.wcsp", native(n));
    // None of these lines turns preprocessing off. The last one drops best-first search, so a
    // failure there points to the decomposition search itself.
    const std::vector<std::vector<std::string>> optionLines = {
        { "-B", "1", "-hbfs" },
        { "-B", "1", "-hbfs", "-k", "2" },
        { "-B", "1", "-hbfs", "-dee=0" },
        { "-B", "1" },
    };
    for (std::vector<std::string> options : optionLines) {
        std::string where;
        for (const std::string& o : options)
            where += " " + o;
        options.insert(options.begin(), "e.wcsp");
        cvntest::RunResult r = cvntest::run(program, options, dir);
        ASSERT_EQ(r.status, 0) << where << "\n" << r.err << r.out;
        EXPECT_EQ(cvntest::reportedOptimum(r.out), optimum) << where << "\n" << r.out;
    }
}

// Decision lines name the cluster being solved, and so do the lines of
// best-first search inside it.
TEST(BtdRun, TraceLinesNameTheCurrentCluster)
{
    std::string dir = cvntest::makeTempDir();
    cvntest::writeFile(dir + "/r.wcsp",
        "r 3 2 3 100\n2 2 2\n2 0 1 0 2\n0 0 3\n1 1 2\n2 1 2 0 2\n0 0 4\n1 1 1\n1 0 0 2\n0 1\n1 2\n");
    cvntest::RunResult r = cvntest::run(program, { "r.wcsp", "-B", "1", "-hbfs", "-nopre", "-v=1" }, dir);
    std::vector<std::string> decisions, hbfs;
    for (const std::string& l : cvntest::lines(r.out)) {
        // The bracket is part of the pattern, so it matches decision lines that end their prefix
        // with the cluster, as in "C0] Try 1 == 1".
        if (l.find("] Try ") != std::string::npos)
            decisions.push_back(l);
        if (l.find("add choice point") != std::string::npos || l.find("open node") != std::string::npos)
            hbfs.push_back(l);
    }
    const std::vector<std::string> expectedDecisions = {
        "[3,1,10,6,C0] Try 1 == 1",
        "[4,1,10,4,C0] Try 0 == 0",
    };
    // The size is asserted before the first two lines are copied, because the copy would otherwise
    // run past the end. Later decisions are left open.
    ASSERT_GE(decisions.size(), expectedDecisions.size()) << r.out;
    EXPECT_EQ(std::vector<std::string>(decisions.begin(), decisions.begin() + 2), expectedDecisions) << r.out;
    // The root's node is opened and restored, then its two choice points record the decisions
    // checked above: x1 = 1 at position 0 and x0 = 0 at position 1. With these made, the search
    // enters cluster 1 and opens a node there.
    const std::vector<std::string> expectedHbfs = {
        "[C0] add open node 1 + 0 (0, 0)",
        "[C0] restore open node 1 (0, 0)",
        "[C0] add choice point ASSIGN (1, 1) at position 0",
        "[C0] add choice point ASSIGN (0, 0) at position 1",
        "[C1] add open node 0 + 0 (0, 0)",
        "[C1] restore open node 0 (0, 0)",
    };
    ASSERT_GE(hbfs.size(), expectedHbfs.size()) << r.out;
    EXPECT_EQ(std::vector<std::string>(hbfs.begin(), hbfs.begin() + 6), expectedHbfs) << r.out;
    EXPECT_EQ(cvntest::reportedOptimum(r.out), 1);
}

// Option combinations the front end corrects before a search on the
// decomposition still reach the optimum.
TEST(BtdRun, CorrectedOptionCombinationsSearchToTheOptimum)
{
    std::string dir = cvntest::makeTempDir();
    const std::vector<std::vector<std::string>> cases = {
        { "-B", "1", "-l" },
        { "-B", "1", "-L" },
        { "-B", "2", "-hbfs" },
        { "-B", "1", "-b:" },
        { "-A=3", "-B", "1" },
        { "-B", "3", "-hbfs", "-open", "2" },
    };
    // The fourth of these problems has half of its costs forbidden, so the branch for no solution
    // can be reached as well.
    for (const Problem& p : problems(4, 8, false)) {
        cvntest::writeFile(dir + "/g.wcsp", native(p.network));
        for (std::vector<std::string> args : cases) {
            std::string where = p.where;
            for (const std::string& a : args)
                where += " " + a;
            args.insert(args.begin(), { "g.wcsp", "-nopre" });
            cvntest::RunResult r = cvntest::run(program, args, dir);
            EXPECT_EQ(r.status, 0) << where << "\n" << r.err;
            if (p.optimum >= ub)
                EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << where << "\n" << r.out;
            else
                EXPECT_EQ(cvntest::reportedOptimum(r.out), p.optimum) << where << "\n" << r.out;
        }
    }
}

// A solver on n without preprocessing, its tree decomposition built.
std::unique_ptr<WeightedCSPSolver> decomposed(const cvntest::Network& n)
{
    cvninit();
    Corvane::verbose = -1;
    Corvane::btdMode = 1;
    noPreprocessing();
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
    // A contradiction while posting isn't caught here, so the network has to survive being posted.
    // Callers use fixed seeds with few forbidden costs, and hold the returned solver for as long
    // as they use pointers obtained from it.
    cvntest::post(solver->getWCSP(), n);
    solver->getWCSP()->buildTreeDecomposition();
    return solver;
}

// A cost charged by a cost function outside every cluster raises the
// problem's bound and no cluster's.
TEST(Btd, CostOutsideEveryClusterChargesOnlyTheProblem)
{
    std::unique_ptr<WeightedCSPSolver> solver = decomposed(cliqueNetwork(7, Shape::Tree, 8, false, 15));
    WCSP* wcsp = static_cast<WCSP*>(solver->getWCSP());
    TreeDecomposition* td = wcsp->getTreeDec();
    // Bounds are stored in the order of getClusters and read back by cluster id, so the two must
    // agree.
    std::vector<Cost> before;
    for (Cluster* c : td->getClusters())
        before.push_back(c->getLb());
    Cost lb = wcsp->getLb();
    // Cluster -1 means outside every cluster: the problem's bound goes up by 3 and the clusters'
    // stay. The second call names the root, whose own bound must go up by 2.
    wcsp->projectLB(3, -1);
    EXPECT_EQ(wcsp->getLb(), lb + 3);
    for (Cluster* c : td->getClusters())
        EXPECT_EQ(c->getLb(), before[c->getId()]) << "cluster " << c->getId();
    wcsp->projectLB(2, td->getRoot()->getId());
    EXPECT_EQ(td->getRoot()->getLb(), before[td->getRoot()->getId()] + 2);
}

// The subtree lower bound, written down from its definition: the
// cluster's own bound and that of its active children's subtrees.
Cost walkedLbRec(Cluster* c)
{
    Cost sum = c->getLb();
    // An inactive child drops out with its whole subtree, whatever is active below it. The
    // activity of c itself isn't asked: an own bound of 2, an active leaf with 3 and an inactive
    // one with 5 give 5.
    for (Cluster* k : c->getEdges())
        if (k->isActive())
            sum += walkedLbRec(k);
    return sum;
}

// The subtree bounds kept between calls follow every change of a
// cluster's bound or activity, through levels opened and restored at
// random, and a restore gives back every bound and activity.
TEST(Btd, KeptSubtreeLowerBoundsFollowChangesAndBacktracks)
{
    for (Shape shape : { Shape::Chain, Shape::Tree }) {
        std::unique_ptr<WeightedCSPSolver> solver = decomposed(cliqueNetwork(21, shape, 40, false, 15));
        WCSP* wcsp = static_cast<WCSP*>(solver->getWCSP());
        std::vector<Cluster*>& clusters = wcsp->getTreeDec()->getClusters();
        ASSERT_GT(clusters.size(), 8u);
        Store* store = wcsp->getStore();
        // The depth on entry lets the final restore close all levels at once, however many the
        // random steps left open.
        const int base = store->getDepth();
        std::vector<std::vector<std::pair<Cost, bool>>> saved; // per open level
        auto snapshot = [&]() {
            std::vector<std::pair<Cost, bool>> s;
            for (Cluster* c : clusters)
                s.push_back({ c->getLb(), c->isActive() });
            return s;
        };
        // Taken before the outer level is opened, so it is the state that the final restore must
        // give back.
        const std::vector<std::pair<Cost, bool>> initial = snapshot();
        store->store(); // so that the changes made outside any inner level go too
        std::mt19937 rng(shape == Shape::Chain ? 3 : 4);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int step = 0; step < 3000; step++) {
            Cluster* c = clusters[pick(0, (int)clusters.size() - 1)];
            // Draw 6 changes nothing, so the query below can also hit a bound kept from an earlier
            // step with no change in between.
            switch (pick(0, 6)) {
            case 0:
                saved.push_back(snapshot());
                store->store();
                break;
            case 1:
                // Levels are closed only while a snapshot is left, so the outer level opened
                // before the loop stays open until the end.
                if (!saved.empty()) {
                    store->restore();
                    ASSERT_EQ(snapshot(), saved.back()) << "step " << step;
                    saved.pop_back();
                }
                break;
            case 2:
                c->increaseLb(pick(0, 4));
                break;
            case 3:
                // Unlike increaseLb, this can also lower the bound, so kept sums must follow
                // changes in both directions.
                c->setLb(pick(0, 9));
                break;
            case 4:
                c->deactivate();
                break;
            case 5:
                c->reactivate();
                break;
            default:
                break;
            }
            // One random cluster is asked per step, so the sums kept for others can age over
            // several changes before they are read. Asking all of them each time could hide a sum
            // that wasn't updated; the full comparison comes every 50 steps.
            Cluster* asked = clusters[pick(0, (int)clusters.size() - 1)];
            ASSERT_EQ(asked->getLbRec(), walkedLbRec(asked)) << "step " << step << " cluster " << asked->getId();
            if (step % 50 == 0) {
                for (Cluster* k : clusters)
                    ASSERT_EQ(k->getLbRec(), walkedLbRec(k)) << "step " << step << " cluster " << k->getId();
            }
        }
        store->restore(base);
        EXPECT_EQ(snapshot(), initial);
        for (Cluster* k : clusters)
            EXPECT_EQ(k->getLbRec(), walkedLbRec(k)) << "cluster " << k->getId();
    }
}

// A separator counts each of its variables once, when it is assigned, and is
// pending exactly once all are counted; restoring a level gives back its
// count, its links, its place on the pending list and its deltas.
TEST(Btd, SeparatorsCountTheirVariablesOnceAndRestoreExactly)
{
    for (Shape shape : { Shape::Chain, Shape::Tree, Shape::Forest }) {
        cvntest::Network n = cliqueNetwork(31, shape, 14, false, 15);
        std::unique_ptr<WeightedCSPSolver> solver = decomposed(n);
        WCSP* wcsp = static_cast<WCSP*>(solver->getWCSP());
        TreeDecomposition* td = wcsp->getTreeDec();
        td->setCurrentCluster(td->getRoot()->getId());
        std::vector<Separator*> seps;
        // Clusters with no separator, or with one that has no variables as between the parts of a
        // forest, have nothing to count.
        for (Cluster* c : td->getClusters())
            if (c->getSep() && !c->getSep()->getVarsVector().empty())
                seps.push_back(c->getSep());
        ASSERT_GT(seps.size(), 2u);
        // The snapshot is one flat list: count, link state, connection and deltas of each
        // separator in turn. It runs over the initial domains, not the current ones, so its length
        // is fixed and two snapshots compare element by element.
        auto snapshot = [&]() {
            std::vector<Cost> s;
            for (Separator* sep : seps) {
                s.push_back(sep->getNonAssigned());
                s.push_back(sep->getLink()->removed);
                s.push_back(sep->connected());
                const std::vector<int>& vars = sep->getVarsVector();
                for (size_t i = 0; i < vars.size(); i++)
                    for (int v = 0; v < n.domains[vars[i]]; v++)
                        s.push_back(sep->getDelta((int)i, v));
            }
            return s;
        };
        auto expectCounted = [&](const std::string& where) {
            for (Separator* sep : seps) {
                // The count is required to match for connected separators only. For one on {x2,
                // x5}, assigning x2 leaves a count of 1 and its link off the list; assigning x5
                // brings the count to 0 and the link on.
                if (!sep->connected())
                    continue;
                int unassigned = 0;
                for (int v : sep->getVarsVector())
                    unassigned += wcsp->unassigned(v);
                EXPECT_EQ(sep->getNonAssigned(), unassigned) << where;
                EXPECT_EQ(!sep->getLink()->removed, unassigned == 0) << where;
                EXPECT_TRUE(sep->verify()) << where;
            }
        };
        wcsp->propagate();
        expectCounted("root");
        Store* store = wcsp->getStore();
        std::mt19937 rng(shape == Shape::Chain ? 5 : 6);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        std::vector<std::vector<Cost>> saved;
        for (int step = 0; step < 400; step++) {
            std::vector<int> open;
            for (size_t x = 0; x < n.domains.size(); x++)
                if (wcsp->unassigned((int)x))
                    open.push_back((int)x);
            // A random walk replaces the search: it must go down from the top, goes down two times
            // in three elsewhere, and must go up when all variables are assigned. With nothing
            // open and nothing saved it ends.
            bool down = !open.empty() && (saved.empty() || pick(0, 2) > 0);
            if (!down) {
                if (saved.empty())
                    break;
                store->restore();
                ASSERT_EQ(snapshot(), saved.back()) << "step " << step;
                saved.pop_back();
                expectCounted("restored at step " + std::to_string(step));
                continue;
            }
            int x = open[pick(0, (int)open.size() - 1)];
            // Values already pruned are left out. The variable is unassigned, so the list isn't
            // empty.
            std::vector<Value> values;
            for (int v = 0; v < n.domains[x]; v++)
                if (wcsp->canbe(x, v))
                    values.push_back(v);
            // Each snapshot is taken just before its level is opened, so there is one per open
            // level and a restore must give back exactly the last.
            saved.push_back(snapshot());
            store->store();
            try {
                wcsp->assign(x, values[pick(0, (int)values.size() - 1)]);
                wcsp->propagate();
                expectCounted("step " + std::to_string(step));
            } catch (const Contradiction&) {
                // A contradiction can stop propagation with some separators counted and others not
                // yet. The counts aren't checked at that point; the restored state must equal the
                // snapshot, and its entry is removed along with the level.
                wcsp->whenContradiction();
                store->restore();
                ASSERT_EQ(snapshot(), saved.back()) << "step " << step << " after a contradiction";
                saved.pop_back();
            }
        }
    }
}

// With a probabilistic reading of costs, a solution found on the
// decomposition is reported as depth-first search reports it.
TEST(Btd, BayesianSolutionLineAsWithoutDecomposition)
{
    cvntest::Network n = cliqueNetwork(5, Shape::Chain, 7, false, 15);
    // One slot per mode, 0 without and 1 with the decomposition. Later solution lines overwrite
    // earlier ones, so the final solution is compared.
    std::string last[2];
    for (int mode : { 0, 1 }) {
        cvninit();
        Corvane::btdMode = mode;
        Corvane::bayesian = true;
        Corvane::markov_log = 2.0;
        Corvane::NormFactor = 10.0;
        noPreprocessing();
        CaptureStdout capture;
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, ub));
        cvntest::post(solver->getWCSP(), n);
        solver->solve();
        for (const std::string& l : cvntest::lines(capture.text()))
            if (l.rfind("New solution: ", 0) == 0)
                last[mode] = l.substr(0, l.find(" ("));
    }
    // This rules out an equality that holds only because no solution line, or none with a
    // likelihood, was printed.
    ASSERT_NE(last[0].find(" log10like: "), std::string::npos) << last[0];
    EXPECT_EQ(last[1], last[0]);
}

} // namespace
