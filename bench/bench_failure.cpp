// Times depth-first branch and bound where most nodes fail: weighted random
// binary networks and Max-2SAT-like problems, whose chains of forced
// assignments make every backtrack leave a long propagation; then files
// run as the command line runs them, each cut at a fixed number of nodes so
// that two builds time the same search.
//   bench_failure [repeats [wcsp|2sat|files [instance folder [row]]]]
//   bench_failure 1 clauses FILE... (bench/clause_rows.sh gives the files)
// bench/failure_share.sh runs each file row under perf and prints the share
// of the processor time that exception unwinding takes.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/cvnwcspinterface.h"
#include "frontend/cvncommandline.h"
#include "search/cvnsolverinterface.h"
#include "search/cvntimeout.h"

using Clock = std::chrono::steady_clock;

// Every pair drawn gets a table of costs 0 to maxCost (the same pair drawn
// twice adds up); a Max-2SAT-like clause is a table with a single cost.
struct Network {
    int n, d, pairs;
    bool clauses;
    Cost maxCost;
};

static void postNetwork(WeightedCSP* wcsp, const Network& net, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> var(0, net.n - 1);
    std::uniform_int_distribution<Cost> cost(0, net.maxCost);
    for (int i = 0; i < net.n; i++)
        wcsp->makeEnumeratedVariable("v" + std::to_string(i), 0, net.d - 1);
    for (int k = 0; k < net.pairs; k++) {
        int x = var(rng), y = var(rng);
        if (x == y)
            continue;
        std::vector<Cost> table(net.d * net.d, 0);
        if (net.clauses)
            table[rng() % table.size()] = 1 + cost(rng);
        else
            for (Cost& c : table)
                c = cost(rng);
        wcsp->postBinaryConstraint(x, y, table);
    }
    wcsp->sortConstraints();
    wcsp->histogram();
}

// A vertex cover as weighted partial Max-SAT: one hard clause per edge, one
// soft unit clause per vertex.
static std::string writeVertexCover(const std::string& folder, int n, int edges, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> vertex(1, n);
    std::uniform_int_distribution<int> weight(1, 9);
    std::set<std::pair<int, int>> graph;
    while ((int)graph.size() < edges) {
        int u = vertex(rng), v = vertex(rng);
        if (u != v)
            graph.insert({ std::min(u, v), std::max(u, v) });
    }
    std::string name = folder + "/vc-n" + std::to_string(n) + "-e" + std::to_string(edges) + ".wcnf";
    std::ofstream out(name);
    int top = 10 * n;
    out << "p wcnf " << n << " " << graph.size() + n << " " << top << "\n";
    for (const auto& e : graph)
        out << top << " " << e.first << " " << e.second << " 0\n";
    for (int v = 1; v <= n; v++)
        out << weight(rng) << " -" << v << " 0\n";
    return name;
}

static int64_t nodeBudget;

// Asks for an interruption once the budget of nodes is spent.
static void stopAtBudget(void* solver)
{
    if (static_cast<WeightedCSPSolver*>(solver)->getNbNodes() >= nodeBudget)
        Corvane::interrupted = true;
}
static void stopAtRemoval(int, int, Value, void* solver) { stopAtBudget(solver); }
static void stopAtBound(int, int, Cost, void* solver) { stopAtBudget(solver); }

static long peakKilobytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Swallows the run's output and notes when the line that ends
// preprocessing is written: the search's own time starts there, after
// reading and preprocessing, which take most of a run on large files.
class SearchStartWatch : public std::streambuf {
    const std::string mark = "Preprocessing time:";
    size_t matched = 0;

protected:
    int overflow(int c) override
    {
        if (c == EOF || seen)
            return c;
        matched = (c == mark[matched]) ? matched + 1 : (c == mark[0] ? 1 : 0);
        if (matched == mark.size()) {
            seen = true;
            at = Clock::now();
        }
        return c;
    }

public:
    bool seen = false;
    Clock::time_point at;
};

struct FileRun {
    std::string file;
    std::vector<std::string> options;
    int64_t nodes;
    // Runs at verbosity 0 to time the search alone; the state that one run
    // leaves to the next in a process then differs, so only rows that run
    // in a process of their own do.
    bool timesSearch = false;
};

// The clause count of a CNF or weighted CNF file's header, 0 for others.
static long long headerClauses(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c')
            continue;
        char format[8] = "";
        long long vars = 0, clauses = 0;
        if (std::sscanf(line.c_str(), "p %7s %lld %lld", format, &vars, &clauses) == 3
            && (std::string(format) == "cnf" || std::string(format) == "wcnf"))
            return clauses;
        return 0;
    }
    return 0;
}

// The steps of the command line's run, without its time limit.
static void runFile(const FileRun& r)
{
    std::vector<std::string> words = { "Corvane", r.file };
    words.insert(words.end(), r.options.begin(), r.options.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    cvninit();
    RunSettings run;
    SearchStartWatch sink;
    std::streambuf* shown = std::cout.rdbuf(&sink);
    int status = parseCommandLine((int)argv.size(), argv.data(), run);
    // verbosity 0 writes the end of preprocessing, and little during search
    Corvane::verbose = r.timesSearch ? 0 : -1;
    nodeBudget = r.nodes;
    Corvane::removevalue = stopAtRemoval;
    Corvane::setminobj = stopAtBound;
    std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, run.initialUb));
    Clock::time_point start = Clock::now();
    double readTime = 0;
    size_t heapBefore = mallinfo2().uordblks, readHeap = 0;
    bool finished = false;
    if (status == RUN_GOES_ON) {
        try {
            solver->read_wcsp(run.problemFile.c_str());
            readTime = std::chrono::duration<double>(Clock::now() - start).count();
            readHeap = mallinfo2().uordblks - heapBefore;
            applyRulesAfterReading(*solver->getWCSP());
            if (solver->getWCSP()->getUb() - solver->getWCSP()->getLb() <= 1)
                solver->getWCSP()->changeConsistencyLevel(1);
            solver->solve();
            finished = true;
        } catch (const Contradiction&) {
            finished = true;
        } catch (const TimeOut&) {
        }
    }
    Clock::time_point end = Clock::now();
    double total = std::chrono::duration<double>(end - start).count();
    double searchTime = sink.seen ? std::chrono::duration<double>(end - sink.at).count() : 0;
    std::cout.rdbuf(shown);
    std::string name = std::filesystem::path(r.file).filename().string();
    for (const std::string& o : r.options)
        name += " " + o;
    char searchRate[32] = "-";
    if (searchTime > 0)
        std::snprintf(searchRate, sizeof(searchRate), "%.0f", solver->getNbNodes() / searchTime);
    // The heap that reading left, per clause of the file's header.
    char perClause[32] = "-";
    if (long long clauses = headerClauses(r.file))
        std::snprintf(perClause, sizeof(perClause), "%.0f", (double)readHeap / (double)clauses);
    std::printf("%-34s %10lld %10lld %12.0f %12s %8.2f %8.2f %9ld %9s %s\n", name.c_str(), (long long)solver->getNbNodes(),
        (long long)solver->getNbBacktracks(), solver->getNbNodes() / (total - readTime), searchRate, total, readTime,
        peakKilobytes() / 1024, perClause, finished ? "done" : "cut");
    std::fflush(stdout);
    Corvane::removevalue = nullptr;
    Corvane::setminobj = nullptr;
    Corvane::interrupted = false;
}

static void printFileHeader()
{
    std::printf("%-34s %10s %10s %12s %12s %8s %8s %9s %9s\n", "file", "nodes", "backtracks", "nodes/s", "search n/s", "time",
        "read", "peak MB", "B/clause");
}

// Each file in a process of its own, so that the peak memory is its own.
static void clauseRows(int count, char** files, int64_t nodes)
{
    printFileHeader();
    std::fflush(stdout);
    for (int k = 0; k < count; k++) {
        pid_t child = fork();
        if (child == 0) {
            runFile({ files[k], {}, nodes, true });
            std::exit(0);
        }
        int status;
        waitpid(child, &status, 0);
    }
}

// row: the one row to run, -1 for all.
static void fileRows(const std::string& instances, int row)
{
    char folder[] = "/tmp/bench_failure_XXXXXX";
    if (!mkdtemp(folder))
        return;
    std::string vc = writeVertexCover(folder, 250, 900, 1);
    const FileRun runs[] = {
        { instances + "/wcnf/synthetic-20.wcnf", {}, 200000 },
        { instances + "/uai/CSP_13.uai", {}, 300000 },
        { vc, { "-B", "1", "-hbfs" }, 60000 },
    };
    printFileHeader();
    for (int k = 0; k < (int)(sizeof(runs) / sizeof(runs[0])); k++)
        if (row < 0 || row == k)
            runFile(runs[k]);
    std::filesystem::remove_all(folder);
}

int main(int argc, char** argv)
{
    const Network runs[] = {
        { 50, 10, 100, false, 9 },
        { 100, 2, 450, true, 9 },
    };
    int repeats = (argc > 1) ? std::atoi(argv[1]) : 3;
    const char* only = (argc > 2) ? argv[2] : nullptr; // "wcsp", "2sat" or "files"
    if (only && std::string(only) == "clauses") {
        clauseRows(argc - 3, argv + 3, 2000);
        return 0;
    }
    if (only && std::string(only) == "files") {
        fileRows((argc > 3) ? argv[3] : "/work/shared/bench/instances", (argc > 4) ? std::atoi(argv[4]) : -1);
        return 0;
    }
    std::printf("%-24s %10s %10s %12s %10s\n", "network", "nodes", "backtracks", "nodes/s", "optimum");
    for (const Network& r : runs)
        for (int seed = 1; seed <= repeats; seed++) {
            if (only && std::string(only) != (r.clauses ? "2sat" : "wcsp"))
                continue;
            cvninit();
            Corvane::verbose = -1;
            std::unique_ptr<WeightedCSPSolver> solver(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
            postNetwork(solver->getWCSP(), r, seed);
            Clock::time_point start = Clock::now();
            solver->solve();
            double total = std::chrono::duration<double>(Clock::now() - start).count();
            std::vector<Value> solution;
            Cost optimum = solver->getSolution(solution);
            char name[64];
            std::snprintf(name, sizeof(name), "n%d d%d e%d %s s%d", r.n, r.d, r.pairs, r.clauses ? "2sat" : "wcsp", seed);
            std::printf("%-24s %10lld %10lld %12.0f %10lld\n", name, (long long)solver->getNbNodes(),
                (long long)solver->getNbBacktracks(), solver->getNbNodes() / total, (long long)optimum);
            std::fflush(stdout);
        }
    return 0;
}
