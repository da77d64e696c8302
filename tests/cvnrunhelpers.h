// Helpers of the tests that run the built program: a child process with
// captured output, time masking, and small native problems with their
// brute-force optimum.
#ifndef CVN_RUN_HELPERS_H
#define CVN_RUN_HELPERS_H

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cvntest {

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    long peakKilobytes = 0; // the child's largest resident size
    double cpuSeconds = 0; // the child's processor time, user and system
    std::string out;
    std::string err;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

// The scratch directories of this test process, removed when it ends. A
// forked child (death tests, runs of the program) inherits the list but must
// not remove what its parent still uses.
struct TempDirs {
    pid_t owner = getpid();
    std::vector<std::string> dirs;
    ~TempDirs()
    {
        if (getpid() != owner)
            return;
        std::error_code ignored;
        for (const std::string& d : dirs)
            std::filesystem::remove_all(d, ignored);
    }
};

// A template for mkdtemp or mkstemp under the temporary directory
// (TMPDIR when set).
inline std::string tempPattern(const std::string& stem)
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty())
        base = "/tmp";
    return (base / (stem + "XXXXXX")).string();
}

// A fresh directory under the temporary directory, removed when the test
// process ends.
inline std::string makeTempDir()
{
    static TempDirs made;
    std::string pattern = tempPattern("corvane-test-");
    char* dir = mkdtemp(pattern.data());
    if (!dir)
        return std::filesystem::path(pattern).parent_path().string();
    made.dirs.push_back(dir);
    return std::string(dir);
}

// The folder of the public instances, given by the build; empty when it is
// missing.
inline std::string instancesDir()
{
#ifdef CORVANE_INSTANCES_DIR
    std::error_code ignored;
    if (std::filesystem::is_directory(CORVANE_INSTANCES_DIR, ignored))
        return CORVANE_INSTANCES_DIR;
#endif
    return "";
}

// Skips a test that needs the public instances when they are missing, and
// fails it instead under CI, where they must be there.
#define CVN_REQUIRE_INSTANCES(dir)                                                  \
    do {                                                                            \
        if ((dir).empty()) {                                                        \
            if (std::getenv("CI"))                                                  \
                FAIL() << "the public instances are missing under CI";              \
            GTEST_SKIP() << "no public instances";                                   \
        }                                                                           \
    } while (0)

// Runs the program with the arguments in the directory `cwd`; with
// interruptAfterMs >= 0 the child receives SIGINT after that many
// milliseconds. argv[0] is `argv0`, or `program` itself when empty; `path`,
// when not empty, becomes the child's PATH.
inline RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
    int interruptAfterMs = -1, const std::string& argv0 = "", const std::string& path = "")
{
    static const std::string scratch = makeTempDir();
    std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (!path.empty())
            setenv("PATH", path.c_str(), 1);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        std::vector<char*> argv;
        std::string first = argv0.empty() ? program : argv0;
        argv.push_back(const_cast<char*>(first.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    if (interruptAfterMs >= 0) {
        usleep(static_cast<useconds_t>(interruptAfterMs) * 1000);
        kill(pid, SIGINT);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// Replaces every reported time ("0.012 seconds") by "T seconds".
inline std::string maskTimes(const std::string& text)
{
    std::string result;
    size_t from = 0;
    for (size_t at; (at = text.find(" seconds", from)) != std::string::npos; from = at) {
        size_t start = at;
        while (start > from && std::string("0123456789.e-+").find(text[start - 1]) != std::string::npos)
            start--;
        result += text.substr(from, start - from) + (start < at ? "T" : "");
        result += " seconds";
        at += 8;
    }
    return result + text.substr(from);
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

// The cost after "Optimum: " at the start of a line, or -1 when there is
// none.
inline long long reportedOptimum(const std::string& out)
{
    for (const std::string& line : lines(out))
        if (line.rfind("Optimum: ", 0) == 0)
            return std::stoll(line.substr(9));
    return -1;
}

// The values of a solution line or file, in order.
inline std::vector<int> parseValues(const std::string& line)
{
    std::istringstream in(line);
    std::vector<int> values;
    int v;
    while (in >> v)
        values.push_back(v);
    return values;
}

inline bool reportsNoSolution(const std::string& out)
{
    return out.find("No solution in ") != std::string::npos
        || out.find("No solution found by initial propagation!") != std::string::npos;
}

// A small random native problem: binary and unary tables (some costs hard),
// several unary records on one variable, shared tables and lower-bound
// records. Its optimum is found by enumerating every assignment; values
// fixed (entries 0 or more of `fixed`) restrict the enumeration.
struct GeneratedProblem {
    std::string text;
    long long optimum = -1; // -1: no assignment costs less than the bound
};

inline GeneratedProblem generateProblem(unsigned seed, bool withSharing = true, const std::vector<int>& fixed = {})
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int n = pick(2, 6);
    std::vector<int> dom(n);
    for (int& d : dom)
        d = pick(1, 4);
    long long ub = (pick(0, 2) == 0) ? 1000000 : pick(20, 60);
    // Every record adds one term: cost of an assignment = sum of the terms.
    struct Term {
        std::vector<int> scope;
        std::vector<long long> costs; // last variable fastest
    };
    std::vector<Term> terms;
    std::ostringstream records;
    int nbRecords = 0;
    auto costOf = [&](void) -> long long {
        int r = pick(0, 9);
        if (r == 0)
            return ub + pick(0, 3) * ub / 2; // hard
        if (r == 1)
            return 0;
        return pick(0, 12);
    };
    struct Shared {
        std::vector<int> sizes;
        std::vector<long long> costs;
    };
    std::vector<Shared> shared;
    int nbTables = pick(1, 8);
    for (int t = 0; t < nbTables; t++) {
        bool unary = (pick(0, 2) == 0) || n < 2;
        std::vector<int> scope;
        if (unary)
            scope.push_back(pick(0, n - 1));
        else {
            int x = pick(0, n - 1), y = pick(0, n - 2);
            if (y >= x)
                y++;
            scope = { x, y };
        }
        std::vector<int> sizes;
        size_t entries = 1;
        for (int v : scope) {
            sizes.push_back(dom[v]);
            entries *= dom[v];
        }
        // Reuse a stored table of the same shape when there is one.
        int reuse = -1;
        for (size_t j = 0; j < shared.size(); j++)
            if (shared[j].sizes == sizes && pick(0, 1) == 0)
                reuse = static_cast<int>(j);
        bool declare = withSharing && pick(0, 3) == 0;
        int arity = static_cast<int>(scope.size());
        records << (declare ? -arity : arity);
        for (int v : scope)
            records << " " << v;
        Term term { scope, {} };
        if (reuse >= 0 && withSharing) {
            records << " 0 " << -(reuse + 1) << "\n";
            term.costs = shared[reuse].costs;
        } else {
            long long def = (pick(0, 1) == 0) ? 0 : costOf();
            term.costs.assign(entries, def);
            int k = pick(0, static_cast<int>(entries));
            records << " " << def << " " << k << "\n";
            for (int i = 0; i < k; i++) {
                size_t pos = static_cast<size_t>(pick(0, static_cast<int>(entries) - 1));
                long long c = costOf();
                term.costs[pos] = c;
                if (arity == 1)
                    records << pos << " " << c << "\n";
                else
                    records << pos / dom[scope[1]] << " " << pos % dom[scope[1]] << " " << c << "\n";
            }
        }
        if (declare)
            shared.push_back({ sizes, term.costs });
        terms.push_back(term);
        nbRecords++;
    }
    long long constant = 0;
    int nbConstants = pick(0, 2);
    for (int i = 0; i < nbConstants; i++) {
        long long c = pick(0, 5);
        if (pick(0, 1) == 0)
            records << "0 " << c << " 0\n";
        else
            records << "0 7 1 " << c << "\n";
        constant += c;
        nbRecords++;
    }
    std::ostringstream text;
    text << "generated" << seed << " " << n << " 4 " << nbRecords << " " << ub << "\n";
    for (int i = 0; i < n; i++)
        text << dom[i] << (i + 1 < n ? " " : "\n");
    text << records.str();

    GeneratedProblem problem;
    problem.text = text.str();
    std::vector<int> value(n, 0);
    long long best = -1;
    while (true) {
        long long total = constant;
        for (const Term& term : terms) {
            size_t pos = 0;
            for (int v : term.scope)
                pos = pos * dom[v] + value[v];
            total += std::min<long long>(term.costs[pos], ub);
        }
        bool agrees = true;
        for (size_t i = 0; i < fixed.size() && i < value.size(); i++)
            agrees = agrees && (fixed[i] < 0 || fixed[i] == value[i]);
        if (agrees && total < ub && (best < 0 || total < best))
            best = total;
        int i = n - 1;
        while (i >= 0 && ++value[i] == dom[i])
            value[i--] = 0;
        if (i < 0)
            break;
    }
    problem.optimum = best;
    return problem;
}

} // namespace cvntest

#endif
