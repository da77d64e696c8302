// UAI models from the command line: the most probable explanation and log Z
// of generated models against enumeration, the evidence forms, the result
// file and the "-s" lines, bad input, and the public instances against
// their manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

#include "core/cvnstore.h"
#include "core/cvntypes.h"
#include "core/cvnwcsp.h"
#include "search/cvnsolverinterface.h"
#include "tests/cvnrunhelpers.h"

namespace {

using cvntest::lines;
using cvntest::readFile;
using cvntest::writeFile;

const std::string program = CORVANE_BINARY_DIR "/Corvane";
const double LN10 = std::log(10.0);
const double NEG_INF = -std::numeric_limits<double>::infinity();

// A graphical model as its file states it: probabilities (or potentials),
// the last scope variable changing fastest.
struct Model {
    bool markov = true;
    std::vector<int> domains;
    struct Function {
        std::vector<int> scope;
        std::vector<double> table;
    };
    std::vector<Function> functions;

    // ln of the product of the entries at the assignment (-inf when one is 0).
    double logProduct(const std::vector<int>& x) const
    {
        double sum = 0;
        for (const Function& f : functions) {
            size_t pos = 0;
            for (int v : f.scope)
                pos = pos * domains[v] + x[v];
            if (f.table[pos] <= 0)
                return NEG_INF;
            sum += std::log(f.table[pos]);
        }
        return sum;
    }

    // Every assignment that agrees with the evidence, in turn.
    template <typename Visit>
    void enumerate(const std::map<int, int>& evidence, Visit visit) const
    {
        int n = static_cast<int>(domains.size());
        std::vector<int> x(n, 0);
        for (const auto& e : evidence)
            x[e.first] = e.second;
        while (true) {
            visit(x);
            int i = n - 1;
            for (; i >= 0; i--) {
                if (evidence.count(i))
                    continue;
                if (++x[i] < domains[i])
                    break;
                x[i] = 0;
            }
            if (i < 0)
                return;
        }
    }
    double logMpe(const std::map<int, int>& evidence) const
    {
        double best = NEG_INF;
        enumerate(evidence, [&](const std::vector<int>& x) { best = std::max(best, logProduct(x)); });
        return best;
    }
    double logZ(const std::map<int, int>& evidence) const
    {
        double z = 0;
        enumerate(evidence, [&](const std::vector<int>& x) { z += std::exp(logProduct(x)); });
        return std::log(z);
    }

    // The file text; with logs, ".LG" entries (natural logarithms).
    std::string text(bool logs) const
    {
        std::ostringstream out;
        out.precision(17);
        out << (markov ? "MARKOV" : "BAYES") << "\n" << domains.size() << "\n";
        for (int d : domains)
            out << d << " ";
        out << "\n" << functions.size() << "\n";
        for (const Function& f : functions) {
            out << f.scope.size();
            for (int v : f.scope)
                out << " " << v;
            out << "\n";
        }
        for (const Function& f : functions) {
            out << "\n" << f.table.size() << "\n";
            for (double p : f.table) {
                if (logs && p == 0)
                    out << " -inf";
                else
                    out << " " << (logs ? std::log(p) : p);
            }
            out << "\n";
        }
        return out.str();
    }
};

// Reads a model file of the public instances (probabilities).
Model parseModel(const std::string& text)
{
    std::istringstream in(text);
    Model m;
    std::string kind;
    int n, count;
    in >> kind >> n;
    m.markov = (kind == "MARKOV");
    m.domains.resize(n);
    for (int& d : m.domains)
        in >> d;
    in >> count;
    m.functions.resize(count);
    for (Model::Function& f : m.functions) {
        int arity;
        in >> arity;
        f.scope.resize(arity);
        for (int& v : f.scope)
            in >> v;
    }
    for (Model::Function& f : m.functions) {
        size_t entries;
        in >> entries;
        f.table.resize(entries);
        for (double& p : f.table)
            in >> p;
    }
    return m;
}

// A small random model: arity 0 to 4, zeros here and there, and a binary
// function given twice on one pair, once in each order.
// zeroTenths of the entries, in tenths, are 0; the rest are 1 when ones
// is set, else 1 or a probability.
Model generateModel(unsigned seed, int zeroTenths = 1, bool ones = false)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Model m;
    m.markov = (seed % 2 == 0);
    int n = pick(2, 5);
    for (int i = 0; i < n; i++)
        m.domains.push_back(pick(1, 3));
    auto table = [&](const std::vector<int>& scope) {
        size_t entries = 1;
        for (int v : scope)
            entries *= m.domains[v];
        std::vector<double> t(entries);
        for (double& p : t) {
            int r = pick(0, 9);
            if (r < zeroTenths || ones) {
                p = (r < zeroTenths) ? 0.0 : 1.0;
                continue;
            }
            p = (r == zeroTenths) ? 1.0 : pick(1, 999) / 1000.0;
            if (m.markov && r == 2)
                p *= 40; // potentials above 1
        }
        return t;
    };
    int count = pick(1, 6);
    for (int j = 0; j < count; j++) {
        int arity = pick(0, std::min(4, n));
        std::vector<int> vars(n);
        for (int i = 0; i < n; i++)
            vars[i] = i;
        std::shuffle(vars.begin(), vars.end(), rng);
        std::vector<int> scope(vars.begin(), vars.begin() + arity);
        m.functions.push_back({ scope, table(scope) });
    }
    int x = pick(0, n - 1), y = pick(0, n - 2);
    y += (y >= x);
    m.functions.push_back({ { x, y }, table({ x, y }) });
    m.functions.push_back({ { y, x }, table({ y, x }) });
    return m;
}

// One of the evidence file forms, with the observations it makes.
struct Evidence {
    std::string text; // empty: no evidence file named
    std::map<int, int> observed;
};

Evidence generateEvidence(const Model& m, unsigned seed)
{
    std::mt19937 rng(seed * 7 + 1);
    int n = static_cast<int>(m.domains.size());
    std::map<int, int> observed;
    int k = std::uniform_int_distribution<int>(1, std::min(n, 3))(rng);
    for (int i = 0; i < k; i++) {
        int v = static_cast<int>(rng() % n);
        observed[v] = static_cast<int>(rng() % m.domains[v]);
    }
    std::ostringstream pairs;
    for (const auto& o : observed)
        pairs << " " << o.first << " " << o.second;
    switch (seed % 6) {
    case 0:
        return { "", {} };
    case 1:
        return { "0\n", {} };
    case 2:
        return { std::to_string(observed.size()) + pairs.str() + "\n", observed };
    case 3:
        return { "1 " + std::to_string(observed.size()) + pairs.str() + "\n", observed };
    case 4: {
        // A lone pair "x v" reads as a count when x is 0 or 1.
        const auto& last = *observed.rbegin();
        if (last.first >= 2)
            return { std::to_string(last.first) + " " + std::to_string(last.second) + "\n", { last } };
        return { std::to_string(observed.size()) + pairs.str() + "\n", observed };
    }
    default:
        return { "1 0 " + std::to_string(m.domains[0] - 1) + "\n", { { 0, m.domains[0] - 1 } } };
    }
}

class Uai : public ::testing::Test {
protected:
    std::string dir = cvntest::makeTempDir();

    cvntest::RunResult run(const std::vector<std::string>& args) { return cvntest::run(program, args, dir); }
    std::string file(const std::string& name, const std::string& text)
    {
        writeFile(dir + "/" + name, text);
        return dir + "/" + name;
    }
};

// The value after `key` on the line that starts with `start`; NaN when no
// such line.
double numberAfter(const std::string& out, const std::string& start, const std::string& key)
{
    for (const std::string& line : lines(out))
        if (line.rfind(start, 0) == 0) {
            size_t at = line.find(key);
            if (at != std::string::npos)
                return std::strtod(line.c_str() + at + key.size(), nullptr);
        }
    return std::nan("");
}

// The values of the result file's solution line ("n v1 ... vn").
std::vector<int> resultAssignment(const std::string& text)
{
    std::vector<std::string> l = lines(text);
    std::vector<int> x;
    if (l.size() != 2 || l[0] != "MPE")
        return x;
    std::istringstream in(l[1]);
    size_t n;
    in >> n;
    for (int v; in >> v;)
        x.push_back(v);
    if (x.size() != n)
        x.clear();
    return x;
}

// Six significant digits of the printed log10 likelihood, and the
// truncation of each of m costs to a whole number of 1/F nats.
double printedTolerance(double value, size_t m, int precision = 7)
{
    return 1e-5 * std::max(1.0, std::fabs(value)) + m * std::pow(10.0, -precision) / LN10;
}

// Generated models: the optimum line and the result file agree with
// enumeration, by default, without preprocessing, without n-ary
// projection ("-h:") and at each consistency level.
TEST_F(Uai, GeneratedModelsReachTheEnumeratedMpe)
{
    const std::vector<std::vector<std::string>> optionSets
        = { { "-nopre" }, { "-h:" }, { "-k", "0" }, { "-k", "1" }, { "-k", "2" }, { "-k", "3" }, { "-k", "4" } };
    int infeasible = 0;
    for (unsigned seed = 1; seed <= 48; seed++) {
        Model m = generateModel(seed);
        bool logs = (seed % 4) >= 2;
        Evidence e = generateEvidence(m, seed);
        std::string path = file(logs ? "g.LG" : "g.uai", m.text(logs));
        std::string evid = dir + "/g.evid";
        unlink(evid.c_str());
        double expected = m.logMpe(e.observed) / LN10;
        for (std::vector<std::string> options : { std::vector<std::string> {}, optionSets[seed % optionSets.size()] }) {
            options.insert(options.begin(), path);
            if (!e.text.empty())
                options.push_back(file("g.evid", e.text));
            std::string context = m.text(logs) + "evidence: " + e.text + "options: " + options.back();
            unlink((dir + "/" + (logs ? "g.LG.MPE" : "g.uai.MPE")).c_str());
            cvntest::RunResult r = run(options);
            ASSERT_EQ(r.status, 0) << context << r.out << r.err;
            if (expected == NEG_INF) {
                EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << context << r.out;
                continue;
            }
            double reported = numberAfter(r.out, "Optimum: ", " log10like: ");
            EXPECT_GE(reported, expected - printedTolerance(expected, 0)) << context << r.out;
            EXPECT_LE(reported, expected + printedTolerance(expected, m.functions.size())) << context << r.out;
            std::vector<int> x = resultAssignment(readFile(dir + "/" + (logs ? "g.LG.MPE" : "g.uai.MPE")));
            ASSERT_EQ(x.size(), m.domains.size()) << context << r.out;
            for (const auto& o : e.observed)
                EXPECT_EQ(x[o.first], o.second) << context;
            EXPECT_NEAR(m.logProduct(x) / LN10, expected, printedTolerance(0, m.functions.size())) << context;
        }
        infeasible += (expected == NEG_INF);
    }
    EXPECT_GT(infeasible, 0);
}

// Log Z of generated models lies within the printed bounds, in ln and in
// log10, to within the truncation of the costs, with the default and a
// coarse epsilon; the result file holds the one "PR" block. Variable
// elimination (during search, and of functional variables) is off: it
// does not keep the sum yet (ln Z of seed 3 comes out 0.06 too high).
TEST_F(Uai, GeneratedModelsBoundLogZ)
{
    for (unsigned seed = 1; seed <= 24; seed++) {
        Model m = generateModel(seed);
        bool logs = (seed % 4) >= 2;
        double expected = m.logZ({});
        std::string path = file(logs ? "z.LG" : "z.uai", m.text(logs));
        std::string pr = path + ".PR";
        // Elimination in preprocessing and during search (the default) must
        // keep the sum as branching does.
        for (std::vector<std::string> options : { std::vector<std::string> { path, "-logz" },
                 std::vector<std::string> { path, "-logz", "-e:", "-f:" },
                 std::vector<std::string> { path, "-logz", "-e:", "-f:", "-epsilon", "1000" } }) {
            std::string context = m.text(logs) + options.back();
            cvntest::RunResult r = run(options);
            ASSERT_EQ(r.status, 0) << context << r.err;
            std::vector<std::string> result = lines(readFile(pr));
            if (expected == NEG_INF && r.out.find("No solution found by initial propagation!") != std::string::npos) {
                EXPECT_NE(r.out.find("\nLog(Z)= -inf\n"), std::string::npos) << context << r.out;
                EXPECT_EQ(result, (std::vector<std::string> { "PR", "1", "-inf" })) << context;
                continue;
            }
            double tolerance = m.functions.size() * 1e-7 + 1e-5 * std::max(1.0, std::fabs(expected));
            for (bool log10 : { false, true }) {
                const char* base = log10 ? " <= Log10(Z) <= " : " <= Log(Z) <= ";
                double scale = log10 ? LN10 : 1.0;
                std::string line;
                for (const std::string& l : lines(r.out))
                    if (l.find(base) != std::string::npos)
                        line = l;
                ASSERT_FALSE(line.empty()) << context << r.out;
                double lower = std::strtod(line.c_str(), nullptr);
                double upper = std::strtod(line.c_str() + line.find(base) + std::strlen(base), nullptr);
                if (expected == NEG_INF) {
                    EXPECT_EQ(lower, NEG_INF) << context << line;
                    continue;
                }
                EXPECT_LE(lower, expected / scale + tolerance) << context << line;
                EXPECT_GE(upper, expected / scale - tolerance) << context << line;
                if (!log10) {
                    ASSERT_EQ(result.size(), 3u) << context;
                    EXPECT_EQ(result[0], "PR");
                    EXPECT_EQ(result[1], "1");
                    EXPECT_EQ(line.substr(0, result[2].size() + 1), result[2] + " ") << context;
                }
            }
        }
    }
}

// Each evidence form observes what it says (the model prefers value 0
// everywhere); a model without a named evidence file looks for its own.
TEST_F(Uai, EvidenceForms)
{
    std::string model = "MARKOV\n5\n2 2 2 2 2\n5\n1 0\n1 1\n1 2\n1 3\n1 4\n";
    for (int i = 0; i < 5; i++)
        model += "2 0.9 0.1\n";
    std::string path = file("e.uai", model);
    struct {
        const char* evidence;
        const char* assignment;
    } cases[] = {
        { "0", "5 0 0 0 0 0" },
        { "2 0 1 3 1", "5 1 0 0 1 0" },
        { "1 2 0 1 3 1", "5 1 0 0 1 0" },
        { "4 1", "5 0 0 0 0 1" },
        { "1 0", "5 0 0 0 0 0" },
        { "1 0 1", "5 1 0 0 0 0" },
        { "3 2 1 2 1 4 1", "5 0 0 1 0 1" },
    };
    for (const auto& c : cases) {
        cvntest::RunResult r = run({ path, file("e.uai.evid", c.evidence) });
        EXPECT_EQ(r.status, 0) << c.evidence << r.err;
        EXPECT_EQ(r.err, "") << c.evidence;
        EXPECT_EQ(lines(readFile(dir + "/e.uai.MPE")), (std::vector<std::string> { "MPE", c.assignment })) << c.evidence;
    }
    file("e.uai.evid", "2 1 1 2 1");
    cvntest::RunResult own = run({ path });
    EXPECT_EQ(own.err, "No evidence file specified. Trying " + path + ".evid\n");
    EXPECT_EQ(lines(readFile(dir + "/e.uai.MPE")), (std::vector<std::string> { "MPE", "5 0 1 1 0 0" }));
    unlink((path + ".evid").c_str());
    cvntest::RunResult none = run({ path });
    EXPECT_EQ(none.err, "No evidence file specified. Trying " + path + ".evid\nNo evidence file. \n");
    EXPECT_EQ(lines(readFile(dir + "/e.uai.MPE")), (std::vector<std::string> { "MPE", "5 0 0 0 0 0" }));
}

// The whole output of a run with "-s": the solution lines of the search and
// of the result writer each end their line, and the result file, written in
// the working directory, holds the last solution only.
TEST_F(Uai, SolutionLinesAndResultFile)
{
    // Variables 0 and 1 prefer to differ, 2 follows 1; a Markov table
    // shifts the log-likelihood by ln 4.
    std::string model = "MARKOV\n3\n2 2 3\n3\n2 0 1\n2 1 2\n1 0\n"
                        "4\n0.5 2 4 1\n6\n1 0.5 0.25 0.25 0.5 1\n2\n0.5 1\n";
    std::string path = file("s.uai", model);
    cvntest::RunResult r = run({ path, "-s", "-v=-1", "-nopre" });
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(cvntest::maskTimes(r.out));
    for (std::string& line : out)
        if (line.rfind("t ", 0) == 0)
            line = "t T";
    // MPE: x0 = 1, x1 = 0, x2 = 0, of probability 4 × 1 × 1.
    const std::vector<std::string> expected = {
        "loading uai file:  " + path,
        "Read 3 variables, with 3 values at most, and 3 cost functions, with maximum arity 2.",
        "New solution: 0 log10like: 0.60206 prob: 4 (0 backtracks, 3 nodes, depth 3)",
        " 1 0 0",
        "t T",
        "s 1.38629",
        "3 1 0 0",
        "t T",
        "s 1.38629",
        "3 1 0 0",
        "Optimum: 0 log10like: 0.60206 prob: 4 in 0 backtracks and 3 nodes and T seconds.",
    };
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(out.begin() + 2, out.end()), expected) << r.out;
    EXPECT_EQ(lines(readFile(dir + "/s.uai.MPE")), (std::vector<std::string> { "MPE", "3 1 0 0" }));
    // Each solution the search finds rewrites the file.
    std::mt19937 rng(3);
    std::ostringstream grid;
    grid << "MARKOV\n12\n";
    for (int i = 0; i < 12; i++)
        grid << "3 ";
    grid << "\n11\n";
    for (int i = 0; i < 11; i++)
        grid << "2 " << i << " " << i + 1 << "\n";
    for (int i = 0; i < 11; i++) {
        grid << "9\n";
        for (int k = 0; k < 9; k++)
            grid << (rng() % 1000 + 1) / 1000.0 << " ";
        grid << "\n";
    }
    cvntest::RunResult several = run({ file("several.uai", grid.str()), "-nopre", "-k", "0" });
    size_t solutions = 0;
    for (const std::string& line : lines(several.out))
        solutions += (line.rfind("New solution: ", 0) == 0);
    EXPECT_GE(solutions, 3u) << several.out;
    std::vector<std::string> result = lines(readFile(dir + "/several.uai.MPE"));
    EXPECT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], "MPE");
}

// Bad input ends with one line on standard error and status 1.
TEST_F(Uai, BadInputStopsWithOneLine)
{
    const std::string two = "MARKOV\n2\n2 2\n";
    struct {
        const char* name;
        std::string model;
        std::string evidence; // "-" for no evidence file
        std::vector<std::string> options;
        std::string message; // the start of the line; "<file>" stands for the model path
    } cases[] = {
        { "scope variable outside", two + "1\n1 2\n2 1 1\n", "-", {}, "Error: variable of function 0 2 out of range in <file>" },
        { "negative scope variable", two + "1\n1 -1\n2 1 1\n", "-", {}, "Error: variable of function 0 -1 out of range" },
        { "domain size 0", "MARKOV\n2\n2 0\n0\n", "-", {}, "Error: domain size of variable 1 0 out of range" },
        { "negative domain size", "MARKOV\n2\n-3 2\n0\n", "-", {}, "Error: domain size of variable 0 -3 out of range" },
        { "negative arity", two + "1\n-1 0\n2 1 1\n", "-", {}, "Error: arity of function 0 -1 out of range" },
        { "binary repeat", two + "1\n2 1 1\n4 1 1 1 1\n", "-", {}, "Error: binary cost function with only one variable in its scope!" },
        { "ternary repeat", "MARKOV\n3\n2 2 2\n1\n3 0 1 0\n8 1 1 1 1 1 1 1 1\n", "-", {}, "Error: ternary cost function!" },
        { "n-ary repeat", "MARKOV\n4\n2 2 2 2\n1\n4 0 1 2 1\n", "-", {}, "Error: variable 1 twice in the scope of function 0" },
        { "arity above 1000", two + "1\n1001 0\n", "-", {}, "Nary cost functions of arity > 1000 not supported" },
        { "entry count", two + "1\n2 0 1\n3 1 1 1\n", "-", {}, "Error: entry count 3 of the table of function 0 is not the product of its domain sizes, 4" },
        { "missing table", two + "2\n1 0\n1 1\n2 1 1\n", "-", {}, "Error: missing table of function 1" },
        { "missing entries", two + "1\n1 0\n2 1\n", "-", {}, "Error: missing entries in the table of function 0" },
        { "unreadable number", two + "1\n1 0\n2 1 0.5x\n", "-", {}, "Error: '0.5x' is not a number (entry of the table of function 0)" },
        { "NaN", two + "1\n1 0\n2 1 nan\n", "-", {}, "Error: 'nan' is not a number" },
        { "Bayesian above 1", "BAYES\n2\n2 2\n1\n1 0\n2 0.5 1.5\n", "-", {}, "Error: probability 1.5" },
        { "Bayesian below 0", "BAYES\n2\n2 2\n1\n1 0\n2 -0.5 1\n", "-", {}, "Error: probability -0.5" },
        { "negative potential", two + "1\n1 0\n2 3 -1\n", "-", {}, "Error: potential -1" },
        { "infinite potential", two + "1\n1 0\n2 3 inf\n", "-", {}, "Error: potential inf" },
        { "huge variable count", "MARKOV\n2000000000\n2 2\n", "-", {}, "Error: unexpected end of file reading the domain size of variable 2" },
        { "huge entry count", two + "1\n1 0\n2000000000 1 1\n", "-", {}, "Error: entry count 2000000000 of the table" },
        { "evidence variable outside", two + "1\n1 0\n2 1 1\n", "1 2 1", {}, "Error: evidence variable 2 outside 0..1 in <evid>" },
        { "evidence value outside", two + "1\n1 0\n2 1 1\n", "1 1 2", {}, "Error: value 2 outside the domain of evidence variable 1" },
        { "observed twice", two + "1\n1 0\n2 1 1\n", "2 0 1 0 0", {}, "Error: variable 0 observed at two values" },
        { "evidence pairs missing", two + "1\n1 0\n2 1 1\n", "3 0 1 1", {}, "Error: incorrect number of evidences." },
        { "empty evidence file", two + "1\n1 0\n2 1 1\n", "", {}, "Error: incorrect number of evidences." },
        { "unreadable evidence", two + "1\n1 0\n2 1 1\n", "2 a 1", {}, "Error: 'a' is not an integer (variable)" },
        { "precision 0", two + "0\n", "-", { "-precision", "0" }, "Error: precision 0 below 1" },
        { "precision too fine", two + "0\n", "-", { "-precision", "19" }, "This resolution cannot be ensured on the data type used to represent costs." },
        { "probability cost overflow", two + "1\n1 0\n2 1e-10 1\n", "-", { "-precision", "17" }, "Overflow when converting probability to cost." },
    };
    for (const auto& c : cases) {
        std::string path = file("bad.uai", c.model);
        std::vector<std::string> args = { path };
        std::string evid = dir + "/bad.evid";
        if (c.evidence != "-")
            args.push_back(file("bad.evid", c.evidence));
        for (const std::string& o : c.options)
            args.push_back(o);
        cvntest::RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.name << r.out;
        std::string expected = c.message;
        for (const auto& name : { std::make_pair(std::string("<file>"), path), std::make_pair(std::string("<evid>"), evid) }) {
            size_t at = expected.find(name.first);
            if (at != std::string::npos)
                expected.replace(at, name.first.size(), name.second);
        }
        EXPECT_EQ(r.err.substr(0, expected.size()), expected) << c.name << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << "\n" << r.err;
    }
    cvntest::RunResult missing = run({ file("m.uai", two + "0\n"), dir + "/absent.evid" });
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Could not open file " + dir + "/absent.evid\n");
    // A ".LG" file takes "-inf" as a zero probability, but no "+inf" and,
    // in a Bayesian network, no positive log-probability.
    cvntest::RunResult lg = run({ file("l.LG", two + "1\n1 0\n2 -inf 0\n") });
    EXPECT_EQ(lg.status, 0) << lg.err;
    EXPECT_NE(lg.out.find("Optimum: 0 log10like: 0 "), std::string::npos) << lg.out;
    for (const char* text : { "MARKOV\n1\n2\n1\n1 0\n2 0 inf\n", "BAYES\n1\n2\n1\n1 0\n2 -1 0.5\n" }) {
        cvntest::RunResult r = run({ file("l.LG", text) });
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_EQ(r.err.rfind("Error: log-probability ", 0), 0u) << r.err;
    }
}

// A Markov table of zeros forbids every tuple: no 0/0, no solution.
TEST_F(Uai, ZeroMarkovTableForbidsEverything)
{
    for (const char* text : { "MARKOV\n2\n2 2\n2\n1 0\n2 0 1\n2 0 1\n4 0 0 0 0\n", "MARKOV\n1\n2\n1\n0\n1 0\n" }) {
        cvntest::RunResult r = run({ file("zero.uai", text) });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(cvntest::reportsNoSolution(r.out)) << text << r.out;
    }
    cvntest::RunResult lg = run({ file("zero.LG", "MARKOV\n2\n2 2\n1\n2 0 1\n4 -inf -inf -inf -inf\n") });
    EXPECT_TRUE(cvntest::reportsNoSolution(lg.out)) << lg.out;
}

// At the finest precision, thousands of tables of probability 1/2 sum to
// more than a cost holds: the bound they give stops at its largest start,
// and the optimum stays the one of probability 1.
TEST_F(Uai, CandidateBoundSaturates)
{
    std::ostringstream model;
    const int count = 14000;
    model << "MARKOV\n1\n2\n" << count << "\n";
    for (int j = 0; j < count; j++)
        model << "1 0\n";
    for (int j = 0; j < count; j++)
        model << "2 0.5 1\n";
    cvntest::RunResult r = run({ file("many.uai", model.str()), "-precision", "15" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nOptimum: 0 log10like: 0 prob: 1 in "), std::string::npos) << r.out;
    EXPECT_EQ(lines(readFile(dir + "/many.uai.MPE")), (std::vector<std::string> { "MPE", "1 1" }));
}

// A host that solves twice gets two log Z blocks in the result file, the
// second one opened by "-BEGIN-".
TEST_F(Uai, SecondLogZBlockBegins)
{
    std::string path = file("twice.uai", "MARKOV\n2\n2 2\n1\n2 0 1\n4 1 2 3 4\n");
    file("twice.uai.evid", "0\n");
    cvninit();
    Corvane::uai = 1;
    Corvane::isZ = true;
    Corvane::verbose = -1;
    // What the command line makes of "-logz -e: -f:".
    Corvane::DEE = 0;
    Corvane::elimDegree = -1;
    Corvane::preprocessFunctional = 0;
    Corvane::solution_uai_filename = dir + "/twice.uai.PR";
    Corvane::solution_file.str("");
    Corvane::solution_file << "PR" << std::endl;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    {
        std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        solver->read_wcsp(path.c_str());
        solver->solve();
        solver->solve();
    }
    std::cout.rdbuf(old);
    cvninit();
    // Z = 1 + 2 + 3 + 4.
    std::vector<std::string> result = lines(readFile(dir + "/twice.uai.PR"));
    ASSERT_EQ(result.size(), 6u) << out.str();
    EXPECT_EQ(result[0], "PR");
    EXPECT_EQ(result[1], "1");
    EXPECT_NEAR(std::stod(result[2]), std::log(10.0), 1e-5);
    EXPECT_EQ(result[3], "-BEGIN-");
    EXPECT_EQ(result[4], "1");
    EXPECT_FALSE(result[5].empty()); // the second search starts from what the first left
}

// Each later solution rewrites the result file; when that fails, standard
// error says so and the run goes on.
TEST_F(Uai, ResultFileThatCannotBeReopenedIsSaid)
{
    cvninit();
    Corvane::uai = 1;
    Corvane::uai_firstoutput = false;
    Corvane::solution_uai_filename = dir + "/absent/r.uai.MPE";
    Store store(8);
    std::unique_ptr<WCSP> wcsp(static_cast<WCSP*>(WeightedCSP::makeWeightedCSP(&store, MAX_COST, nullptr)));
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    wcsp->solution_UAI(MIN_COST, false);
    std::cerr.rdbuf(old);
    cvninit();
    EXPECT_EQ(err.str(), "Could not open the UAI result file " + dir + "/absent/r.uai.MPE\n");
}

// The manifest of the public instances, by column name.
std::vector<std::map<std::string, std::string>> manifest(const std::string& path)
{
    std::vector<std::string> rows = lines(readFile(path));
    std::vector<std::map<std::string, std::string>> result;
    auto split = [](const std::string& row) {
        std::vector<std::string> cells;
        std::istringstream in(row);
        for (std::string cell; std::getline(in, cell, '\t');)
            cells.push_back(cell);
        return cells;
    };
    std::vector<std::string> header = split(rows.at(0));
    for (size_t i = 1; i < rows.size(); i++) {
        std::vector<std::string> cells = split(rows[i]);
        std::map<std::string, std::string> row;
        for (size_t k = 0; k < header.size() && k < cells.size(); k++)
            row[header[k]] = cells[k];
        result.push_back(row);
    }
    return result;
}

// The two bounds of the "Log10(Z)" line, or nothing when there is none; a
// run that finds no assignment stands for -inf.
bool log10Bounds(const std::string& out, double& lower, double& upper)
{
    const char* base = " <= Log10(Z) <= ";
    for (const std::string& l : lines(out))
        if (l.find(base) != std::string::npos) {
            lower = std::strtod(l.c_str(), nullptr);
            upper = std::strtod(l.c_str() + l.find(base) + std::strlen(base), nullptr);
            return true;
        }
    if (out.find("\nLog(Z)= -inf\n") == std::string::npos)
        return false;
    lower = upper = NEG_INF;
    return true;
}

// Models with zero entries at every level, with elimination in
// preprocessing and during search, without it, and without preprocessing:
// elimination by log-sum adds the mass of exactly the assignments of
// nonzero probability, as branching over every value does.
TEST_F(Uai, ZeroEntriesKeepLogZAtEveryLevel)
{
    const std::vector<std::vector<std::string>> settings = { {}, { "-e:" }, { "-nopre" }, { "-p=3" } };
    int withMass = 0;
    for (unsigned seed = 1; seed <= 16; seed++) {
        Model m = seed % 2 ? generateModel(seed, 3, true) : generateModel(seed, 2);
        double expected = m.logZ({}) / LN10;
        std::string path = file("z.uai", m.text(false));
        double tolerance = m.functions.size() * 1e-7 + 1e-5 * std::max(1.0, std::fabs(expected));
        withMass += expected != NEG_INF;
        for (int level = 0; level <= 4; level++)
            for (std::vector<std::string> options : settings) {
                options.insert(options.begin(), { path, "-logz", "-k", std::to_string(level) });
                std::string context = m.text(false) + " -k " + std::to_string(level);
                for (size_t i = 4; i < options.size(); i++)
                    context += " " + options[i];
                cvntest::RunResult r = run(options);
                ASSERT_EQ(r.status, 0) << context << r.err;
                double lower, upper;
                ASSERT_TRUE(log10Bounds(r.out, lower, upper)) << context << r.out;
                if (expected == NEG_INF) {
                    EXPECT_EQ(lower, NEG_INF) << context << r.out;
                    continue;
                }
                EXPECT_LE(lower, expected + tolerance) << context << r.out;
                EXPECT_GE(upper, expected - tolerance) << context << r.out;
            }
    }
    EXPECT_GT(withMass, 8);
}

// Small models on which log Z came out wrong: a zero entry eliminated
// during search, a lower bound raised before the last variable was
// folded in at node consistency, and the tree decomposition, which is
// turned off with one line since its searches record optima, not sums.
TEST_F(Uai, LogZOfSmallModelsWithZeros)
{
    const std::string fixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/faults/";
    const struct {
        std::vector<std::string> args;
        double log10z;
        const char* warning;
    } cases[] = {
        { { "logz-zero-entry.uai" }, std::log10(3.0), nullptr },
        { { "logz-zero-entry.uai", "-k", "0" }, std::log10(3.0), nullptr },
        { { "logz-nc.uai", "logz-nc.uai.evid", "-k", "0" }, -0.548111, nullptr },
        { { "logz-nc.uai", "logz-nc.uai.evid", "-k", "0", "-nopre" }, -0.548111, nullptr },
        { { "logz-nc.uai", "logz-nc.uai.evid", "-k", "4" }, -0.548111, nullptr },
        { { "logz-btd.uai", "logz-btd.uai.evid", "-B", "1" }, 0, "Warning! Cannot compute log(Z) with BTD-like search methods => search without tree decomposition." },
        { { "logz-btd.uai", "logz-btd.uai.evid", "-B", "2" }, 0, "Warning! Cannot compute log(Z) with BTD-like search methods => search without tree decomposition." },
        { { "logz-btd.uai", "logz-btd.uai.evid", "-B", "3", "-hbfs" }, 0, "Warning! Cannot compute log(Z) with BTD-like search methods => search without tree decomposition." },
        { { "logz-btd.uai", "logz-btd.uai.evid", "-I", "1" }, 0, "Warning! Cannot compute log(Z) with BTD-like search methods => search without tree decomposition." },
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = { fixtures + c.args[0], "-logz" };
        std::string context;
        for (size_t i = 0; i < c.args.size(); i++) {
            if (i > 0)
                args.push_back(c.args[i].find(".evid") != std::string::npos ? fixtures + c.args[i] : c.args[i]);
            context += c.args[i] + " ";
        }
        cvntest::RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << context << r.err;
        double lower, upper;
        ASSERT_TRUE(log10Bounds(r.out, lower, upper)) << context << r.out;
        EXPECT_LE(lower, c.log10z + 1e-5) << context << r.out;
        EXPECT_GE(upper, c.log10z - 1e-5) << context << r.out;
        if (c.warning) {
            std::vector<std::string> out = lines(r.out);
            EXPECT_EQ(std::count(out.begin(), out.end(), std::string(c.warning)), 1) << context << r.out;
            EXPECT_EQ(r.out.find("Warning! solving only a problem subtree"), std::string::npos) << context << r.out;
        }
    }
}

// Public models of 0/1 factors (Z is their number of models): the printed
// interval holds the published log10 Z.
TEST_F(Uai, CountingModelsLogZMatchesTheManifest)
{
    const std::string root = cvntest::instancesDir();
    CVN_REQUIRE_INSTANCES(root);
    const std::string instances = root + "/uai";
    const std::set<std::string> counting = { "2bitcomp_5.cnf.uai", "c432.isc.cnf.uai" };
    int checked = 0;
    for (const auto& row : manifest(instances + "/MANIFEST.tsv")) {
        const std::string& name = row.at("file");
        if (!counting.count(name))
            continue;
        SCOPED_TRACE(name);
        double published = std::stod(row.at("published_log10Z(UAI2014 PR ref)"));
        cvntest::RunResult r = run({ instances + "/" + name, "-logz" });
        ASSERT_EQ(r.status, 0) << r.err;
        double lower, upper;
        ASSERT_TRUE(log10Bounds(r.out, lower, upper)) << r.out;
        EXPECT_LE(lower, published + 1e-4) << r.out;
        EXPECT_GE(upper, published - 1e-4) << r.out;
        checked++;
    }
    EXPECT_EQ(checked, static_cast<int>(counting.size()));
}

// The instances that end within a second: the reported log10 likelihood
// and the assignment of the result file, evaluated on the model's own
// entries, against the manifest's best value. The run is made in a scratch
// directory, so that the published ".PR" files stay untouched.
TEST_F(Uai, FastInstancesMatchTheManifest)
{
    const std::string root = cvntest::instancesDir();
    CVN_REQUIRE_INSTANCES(root);
    const std::string instances = root + "/uai";
    const std::set<std::string> fast = { "2bitcomp_5.cnf.uai", "Alchemy_11.uai", "CSP_11.uai", "CSP_12.uai",
        "ObjectDetection_28.uai", "ObjectDetection_56.uai", "Pedigree_11.uai", "Promedus_24.uai", "Promedus_14.uai" };
    int checked = 0;
    for (const auto& row : manifest(instances + "/MANIFEST.tsv")) {
        const std::string& name = row.at("file");
        if (!fast.count(name))
            continue;
        SCOPED_TRACE(name);
        double best = std::stod(row.at("best_log10_mpe"));
        size_t m = std::stoul(row.at("functions"));
        cvntest::RunResult r = run({ instances + "/" + name });
        ASSERT_EQ(r.status, 0) << r.err;
        double reported = numberAfter(r.out, "Optimum: ", " log10like: ");
        double tolerance = m * (1e-7 + 1e-6) / LN10;
        double digits = 1e-5 * std::max(1.0, std::fabs(best));
        EXPECT_GE(reported, best - digits) << r.out;
        EXPECT_LE(reported, best + tolerance + digits) << r.out;
        Model model = parseModel(readFile(instances + "/" + name));
        std::vector<int> x = resultAssignment(readFile(dir + "/" + name + ".MPE"));
        ASSERT_EQ(x.size(), model.domains.size());
        EXPECT_NEAR(model.logProduct(x) / LN10, best, tolerance);
        checked++;
    }
    EXPECT_EQ(checked, static_cast<int>(fast.size()));
    // 118 arity-0 factors of value 0: no assignment has a probability.
    std::string grid = instances + "/sat-grid-pbl-0010.cnf.uai";
    cvntest::RunResult r = run({ grid });
    EXPECT_NE(r.out.find("\nNo solution found by initial propagation!\n"), std::string::npos) << r.out;
    cvntest::RunResult z = run({ grid, "-logz" });
    EXPECT_NE(z.out.find("\nLog(Z)= -inf\n"), std::string::npos) << z.out;
    EXPECT_EQ(lines(readFile(dir + "/sat-grid-pbl-0010.cnf.uai.PR")), (std::vector<std::string> { "PR", "1", "-inf" }));
}

} // namespace
