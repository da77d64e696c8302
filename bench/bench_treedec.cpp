// Search on a tree decomposition, over generated problems of small
// treewidth (chains and trees of small cliques, binary and ternary tables,
// some hard costs): the decomposition's build time, width, height and
// number of clusters; nodes and time to the optimum for each search method,
// and for depth-first and best-first BTD on two long chains (5 minutes
// each at most); solution counting on a chain of "!=" tables with 3 * 2^99
// solutions; the build time of a 100,000-variable chain. Every run is the
// built program, cut by its own time limit. Best-first BTD on two public
// instances runs in a child of the bench, through the command-line parser,
// for 20 s of processor time, so that its nodes can be counted when cut.
// Speeds are only printed; the optima of the methods that finish must
// agree, or the problem is kept under bench-faults/ and the status is 1.
//   bench_treedec [program] [--instances]   (--instances: those rows only)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/cvnsystem.h"
#include "core/cvnwcsp.h"
#include "frontend/cvncommandline.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"
#include "tests/cvnrunhelpers.h"

using Clock = std::chrono::steady_clock;

namespace {

const long long hardCost = 1000000;
const int timeLimit = 8; // seconds of processor time per run

std::string program = CORVANE_PROGRAM;

struct Table {
    std::vector<int> scope;
    std::vector<long long> costs; // last variable fastest
};

struct Problem {
    std::string name;
    int n = 0;
    int d = 0;
    std::vector<Table> tables;

    std::string text() const
    {
        std::ostringstream out;
        out << name << " " << n << " " << d << " " << tables.size() << " " << hardCost << "\n";
        for (int i = 0; i < n; i++)
            out << d << (i + 1 < n ? " " : "\n");
        for (const Table& t : tables) {
            out << t.scope.size();
            for (int v : t.scope)
                out << " " << v;
            size_t listed = 0;
            for (long long c : t.costs)
                listed += c != 0;
            out << " 0 " << listed << "\n";
            for (size_t pos = 0; pos < t.costs.size(); pos++) {
                if (t.costs[pos] == 0)
                    continue;
                std::vector<int> values(t.scope.size());
                for (size_t k = values.size(), rest = pos; k-- > 0; rest /= d)
                    values[k] = static_cast<int>(rest % d);
                for (int v : values)
                    out << v << " ";
                out << t.costs[pos] << "\n";
            }
        }
        return out.str();
    }
};

// Cliques of `clique` variables, each sharing `shared` variables with the
// previous clique (a chain) or with a random earlier one (a tree); inside a
// clique a binary table on most pairs, with `ternary` one table on three of
// its variables. Costs 0..9, about one in `hardEvery` hard.
Problem cliques(const std::string& name, int n, int d, int clique, int shared, bool tree, bool ternary, int hardEvery,
    unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto cost = [&]() -> long long { return pick(1, hardEvery) == 1 ? hardCost : pick(0, 9); };
    auto table = [&](std::vector<int> scope) {
        size_t entries = 1;
        for (size_t k = 0; k < scope.size(); k++)
            entries *= d;
        Table t { scope, std::vector<long long>(entries) };
        for (long long& c : t.costs)
            c = cost();
        return t;
    };
    Problem p;
    p.name = name;
    p.n = n;
    p.d = d;
    std::vector<std::vector<int>> made;
    int next = 0;
    while (next < n) {
        std::vector<int> members;
        if (!made.empty()) {
            const std::vector<int>& parent = tree ? made[pick(0, static_cast<int>(made.size()) - 1)] : made.back();
            std::vector<int> pool = parent;
            std::shuffle(pool.begin(), pool.end(), rng);
            members.assign(pool.begin(), pool.begin() + shared);
        }
        while (static_cast<int>(members.size()) < clique && next < n)
            members.push_back(next++);
        for (size_t i = 0; i < members.size(); i++)
            for (size_t j = i + 1; j < members.size(); j++)
                if (pick(0, 3) > 0)
                    p.tables.push_back(table({ members[i], members[j] }));
        if (ternary && members.size() >= 3)
            p.tables.push_back(table({ members[0], members[1], members[2] }));
        made.push_back(members);
    }
    for (int v = 0; v < n; v += 3)
        p.tables.push_back(table({ v }));
    // Numbered from the last clique made, the variables' index order
    // eliminates leaves first: the default decomposition then has the width
    // of the cliques.
    for (Table& t : p.tables)
        for (int& v : t.scope)
            v = n - 1 - v;
    return p;
}

// A chain x0 - x1 - ... of n 3-valued variables. With `different`, each
// link forbids equal values: 3 * 2^(n-1) solutions; else its costs are
// random in 0..9.
Problem chain(int n, bool different, unsigned seed)
{
    std::mt19937 rng(seed);
    Problem p;
    p.name = (different ? "different" : "chain") + std::to_string(n);
    p.n = n;
    p.d = 3;
    for (int i = 0; i + 1 < n; i++) {
        Table t { { i, i + 1 }, std::vector<long long>(9, 0) };
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
                t.costs[a * 3 + b] = different ? (a == b ? hardCost : 0) : static_cast<long long>(rng() % 10);
        p.tables.push_back(t);
    }
    return p;
}

struct Outcome {
    enum Kind { Optimum, NoSolution, TimedOut, NotAvailable, Failed } kind = Failed;
    long long optimum = -1;
    long long nodes = -1;
    double seconds = 0;
    std::string count; // "Number of solutions" as printed
    std::string buildTime; // "Tree decomposition time" as printed
    int width = -1, height = -1, clusters = -1;
    int status = 0;
};

// The text after `prefix` at the start of a line, or "" when none.
std::string after(const std::string& out, const std::string& prefix)
{
    for (const std::string& line : cvntest::lines(out))
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

int intAfter(const std::string& out, const std::string& prefix)
{
    std::string text = after(out, prefix);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

Outcome solve(const std::string& file, const std::vector<std::string>& options, int limit = timeLimit)
{
    std::vector<std::string> args = { file };
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-timer");
    args.push_back(std::to_string(limit));
    Clock::time_point start = Clock::now();
    cvntest::RunResult r = cvntest::run(program, args, std::filesystem::path(file).parent_path().string());
    Outcome o;
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    o.status = r.status;
    o.width = intAfter(r.out, "Tree decomposition width  : ");
    o.height = intAfter(r.out, "Tree decomposition height : ");
    o.clusters = intAfter(r.out, "Number of clusters        : ");
    o.buildTime = after(r.out, "Tree decomposition time: ");
    o.buildTime = o.buildTime.substr(0, o.buildTime.find(" seconds"));
    std::string count = after(r.out, "Number of solutions    : ");
    if (!count.empty())
        o.count = count.substr(count.find_first_not_of("=< "));
    std::string optimum = after(r.out, "Optimum: ");
    if (r.status == 1 && (r.out + r.err).find("not available") != std::string::npos)
        o.kind = Outcome::NotAvailable;
    else if (r.status == 1 && (r.out + r.err).find("Unknown search method") != std::string::npos)
        o.kind = Outcome::NotAvailable;
    else if (r.status != 0)
        o.kind = Outcome::Failed;
    else if (r.out.find("Time limit expired") != std::string::npos)
        o.kind = Outcome::TimedOut;
    else if (!optimum.empty()) {
        o.kind = Outcome::Optimum;
        o.optimum = std::stoll(optimum);
        size_t at = optimum.find(" backtracks and ");
        if (at != std::string::npos)
            o.nodes = std::stoll(optimum.substr(at + 16));
    } else if (cvntest::reportsNoSolution(r.out))
        o.kind = Outcome::NoSolution;
    else if (!o.count.empty())
        o.kind = Outcome::Optimum;
    return o;
}

std::string show(long long value) { return value < 0 ? "-" : std::to_string(value); }

std::string resultText(const Outcome& o)
{
    switch (o.kind) {
    case Outcome::Optimum:
        return show(o.optimum);
    case Outcome::NoSolution:
        return "none";
    case Outcome::TimedOut:
        return "time-out";
    case Outcome::NotAvailable:
        return "n/a";
    case Outcome::Failed:
        break;
    }
    return "failed(" + std::to_string(o.status) + ")";
}

int faults = 0;

// Keeps the problem where it can be run again, and says how.
void keepFault(const Problem& p, const std::string& file, const std::string& what)
{
    std::filesystem::create_directories("bench-faults");
    std::string kept = "bench-faults/" + p.name + ".wcsp";
    std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing);
    std::printf("!!! %s: %s (problem kept as %s)\n", p.name.c_str(), what.c_str(), kept.c_str());
    faults++;
}

std::string optionText(const std::vector<std::string>& options)
{
    std::string text;
    for (const std::string& o : options)
        text += (text.empty() ? "" : " ") + o;
    return text;
}

void searchRows(const std::string& dir, const std::vector<Problem>& problems,
    const std::vector<std::vector<std::string>>& methods, int limit)
{
    std::printf("%-8s %6s %-12s %10s %6s %6s %8s %10s %12s %10s\n", "problem", "vars", "method", "build", "width",
        "height", "clusters", "optimum", "nodes", "seconds");
    for (const Problem& p : problems) {
        std::string file = dir + "/" + p.name + ".wcsp";
        cvntest::writeFile(file, p.text());
        std::vector<std::pair<std::string, Outcome>> finished;
        for (const std::vector<std::string>& m : methods) {
            std::string name = optionText(m);
            Outcome o = solve(file, m, limit);
            std::string result = resultText(o);
            if (o.kind == Outcome::NotAvailable)
                std::printf("%-8s %6d %-12s %10s\n", p.name.c_str(), p.n, name.c_str(), "n/a");
            else
                std::printf("%-8s %6d %-12s %10s %6s %6s %8s %10s %12s %10.3f\n", p.name.c_str(), p.n, name.c_str(),
                    o.buildTime.empty() ? "-" : o.buildTime.c_str(), show(o.width).c_str(), show(o.height).c_str(),
                    show(o.clusters).c_str(), result.c_str(), show(o.nodes).c_str(), o.seconds);
            std::fflush(stdout);
            if (o.kind == Outcome::Failed)
                keepFault(p, file, "Corvane " + file + " " + name + " ends with status " + std::to_string(o.status));
            if (o.kind == Outcome::Optimum || o.kind == Outcome::NoSolution)
                finished.push_back({ name, o });
        }
        for (size_t i = 1; i < finished.size(); i++) {
            const Outcome& a = finished[0].second;
            const Outcome& b = finished[i].second;
            if (a.kind != b.kind || a.optimum != b.optimum)
                keepFault(p, file,
                    "MISMATCH: " + finished[0].first + " gives " + show(a.optimum) + ", " + finished[i].first
                        + " gives " + show(b.optimum));
        }
    }
}

void countingRow(const std::string& dir)
{
    const int n = 100;
    Problem p = chain(n, true, 0);
    std::string file = dir + "/" + p.name + ".wcsp";
    cvntest::writeFile(file, p.text());
    const long double exact = 3.0L * std::pow(2.0L, n - 1);
    Outcome o = solve(file, { "-a", "-B", "1" });
    std::printf("\n%-12s %6s %-12s %14s %14s %10s\n", "problem", "vars", "method", "solutions", "exact", "seconds");
    if (o.kind == Outcome::NotAvailable) {
        std::printf("%-12s %6d %-12s %14s\n", p.name.c_str(), n, "-a -B 1", "n/a");
        return;
    }
    std::string result = o.kind == Outcome::TimedOut ? "time-out" : o.count.empty() ? "-" : o.count;
    std::printf("%-12s %6d %-12s %14s %14.6Le %10.3f\n", p.name.c_str(), n, "-a -B 1", result.c_str(), exact, o.seconds);
    if (o.kind == Outcome::Failed)
        keepFault(p, file, "-a -B 1 ends with status " + std::to_string(o.status));
    else if (o.kind != Outcome::TimedOut) {
        // The count is printed with six significant digits.
        long double printed = o.count.empty() ? 0 : std::strtold(o.count.c_str(), nullptr);
        if (std::fabs(printed - exact) > 1e-5L * exact)
            keepFault(p, file, "MISMATCH: -a -B 1 counts " + result + " solutions");
    }
}

void buildRow(const std::string& dir)
{
    const int n = 100000;
    Problem p = chain(n, false, 5);
    std::string file = dir + "/" + p.name + ".wcsp";
    cvntest::writeFile(file, p.text());
    Outcome o = solve(file, { "-B", "1", "-nopre" });
    std::printf("\n%-12s %8s %10s %6s %8s %8s %10s %10s\n", "problem", "vars", "build", "width", "height", "clusters",
        "result", "seconds");
    std::string result = resultText(o);
    std::printf("%-12s %8d %10s %6s %8s %8s %10s %10.3f\n", p.name.c_str(), n,
        o.buildTime.empty() ? "-" : o.buildTime.c_str(), show(o.width).c_str(), show(o.height).c_str(),
        show(o.clusters).c_str(), result.c_str(), o.seconds);
    if (o.kind == Outcome::Failed)
        keepFault(p, file, "-B 1 -nopre ends with status " + std::to_string(o.status));
}

// What a run on a public instance reached: its optimum when it ended
// (-1 when cut), nodes, processor seconds and peak resident memory.
struct Reached {
    long long optimum = -1;
    long long nodes = -1;
    double seconds = 0;
    long peakKb = 0;
};

// Runs the options on the file as the program does, in this process,
// stopping the search by an interruption once `cap` seconds of processor
// time are used; standard output is dropped.
Reached runCapped(const std::string& file, const std::vector<std::string>& options, double cap)
{
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    std::vector<std::string> words = { "Corvane", file };
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    cvninit();
    RunSettings run;
    Reached r;
    if (parseCommandLine((int)argv.size(), argv.data(), run) != RUN_GOES_ON)
        return r;
    Corvane::startCpuTime = cpuTime();
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, run.initialUb));
    bool done = false;
    std::thread stopper([&done, cap] {
        while (!done && cpuTime() - Corvane::startCpuTime < cap)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Corvane::interrupted = true;
    });
    try {
        solver->read_wcsp(run.problemFile.c_str());
        applyRulesAfterReading(*solver->getWCSP());
        WeightedCSP* wcsp = solver->getWCSP();
        if (wcsp->getUb() - wcsp->getLb() <= 1)
            wcsp->changeConsistencyLevel(1);
        if (solver->solve())
            r.optimum = solver->getWCSP()->getUb();
    } catch (const TimeOut&) {
    } catch (const Contradiction&) {
    }
    done = true;
    stopper.join();
    r.nodes = (long long)solver->getNbNodes();
    r.seconds = cpuTime() - Corvane::startCpuTime;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    r.peakKb = usage.ru_maxrss;
    return r;
}

// Each run in a child of its own, so that its peak memory is its own.
Reached runCappedInChild(const std::string& file, const std::vector<std::string>& options, double cap)
{
    int fds[2];
    Reached r;
    if (pipe(fds) != 0)
        return r;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Reached c = runCapped(file, options, cap);
        ssize_t written = write(fds[1], &c, sizeof c);
        _exit(written == (ssize_t)sizeof c ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &r, sizeof r) != (ssize_t)sizeof r)
        r = Reached();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

void instanceRows()
{
    const std::string dir = cvntest::instancesDir();
    std::printf("\n%-14s %-14s %10s %12s %10s %10s %10s\n", "instance", "method", "optimum", "nodes", "nodes/s",
        "seconds", "peak MB");
    if (dir.empty()) {
        std::printf("(no public instances)\n");
        return;
    }
    const double cap = 20;
    for (const char* name : { "uai/Grids_11.uai", "cnf/zebra.cnf" }) {
        std::vector<std::string> method = { "-B", "1", "-hbfs" };
        Reached r = runCappedInChild(dir + "/" + name, method, cap);
        std::string result = r.optimum >= 0 ? std::to_string(r.optimum) : r.nodes < 0 ? "failed" : "time-out";
        std::printf("%-14s %-14s %10s %12lld %10.0f %10.2f %10.1f\n", std::filesystem::path(name).filename().c_str(),
            optionText(method).c_str(), result.c_str(), r.nodes, r.seconds > 0 ? r.nodes / r.seconds : 0.0, r.seconds,
            r.peakKb / 1024.0);
        std::fflush(stdout);
        if (r.nodes < 0)
            faults++;
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool instancesOnly = false;
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "--instances")
            instancesOnly = true;
        else
            program = argv[i];
    }
    instanceRows();
    if (instancesOnly)
        return faults ? 1 : 0;
    std::string dir = cvntest::makeTempDir();
    searchRows(dir,
        {
            cliques("chain4", 200, 4, 4, 2, false, false, 20, 1),
            cliques("chain4t", 1000, 3, 4, 2, false, true, 20, 2),
            cliques("tree4", 2000, 3, 4, 2, true, false, 30, 3),
            cliques("tree5t", 5000, 2, 5, 2, true, true, 200, 4),
        },
        { { "-B", "0" }, { "-B", "1" }, { "-B", "1", "-hbfs" }, { "-B", "2" } }, timeLimit);
    // Long chains, where a walk of the subtree below every cluster would
    // cost the length of the chain at each node.
    std::printf("\n");
    searchRows(dir,
        {
            cliques("chain4t2k", 2000, 3, 4, 2, false, true, 20, 6),
            cliques("chain4t5k", 5000, 3, 4, 2, false, true, 20, 7),
        },
        { { "-B", "1" }, { "-B", "1", "-hbfs" } }, 300);
    countingRow(dir);
    buildRow(dir);
    if (faults) {
        std::printf("\n!!! %d fault(s): see the lines marked !!!\n", faults);
        return 1;
    }
    return 0;
}
