#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "arith_problems.h"

// Native files with interval variables and every arithmetic record, solved
// from the shell at each consistency level, and their dump read back.
namespace {

const std::string program = std::string(CORVANE_BINARY_DIR) + "/Corvane";
// one folder per process: the dump is always written as problem.wcsp
const std::string dir = std::string(CORVANE_BINARY_DIR) + "/arith_cli." + std::to_string(getpid());

std::string run(const std::string& args)
{
    std::string command = "cd " + dir + " && " + program + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// The optimum the run reports, FORBIDDEN when it reports no solution, -1
// when it reports neither.
Cost optimum(const std::string& out)
{
    std::istringstream is(out);
    std::string line;
    while (std::getline(is, line)) {
        if (line.rfind("Optimum: ", 0) == 0)
            return std::stoll(line.substr(9));
        if (line.rfind("No solution", 0) == 0)
            return arith::FORBIDDEN;
    }
    return -1;
}

TEST(ArithCli, NativeFilesGiveTheBruteForceOptimumAtEveryLevel)
{
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    std::mt19937 rng(getenv("ARITH_SEED") ? atoi(getenv("ARITH_SEED")) : 20261223);
    int rounds = getenv("ARITH_ROUNDS") ? atoi(getenv("ARITH_ROUNDS")) : 60;
    int solved = 0;
    for (int round = 0; round < rounds; round++) {
        arith::Problem p = arith::randomProblem(rng, 0, 5);
        // the native format writes every interval from 0
        for (size_t i = 0; i < p.domains.size(); i++) {
            p.domains[i] = p.sup(i) + 1;
            p.lows[i] = 0;
        }
        // and the reader refuses listed values outside the domain
        std::vector<arith::Function> functions = p.arithmetic;
        for (arith::Function& f : functions) {
            std::vector<Value> kept;
            for (Value v : f.values)
                if (v >= 0 && v <= p.sup(f.x))
                    kept.push_back(v);
            f.values = kept;
        }
        p.setFunctions(functions);
        Cost expected = arith::bruteForce(p);
        solved += expected < arith::FORBIDDEN;
        {
            std::ofstream file(dir + "/p.wcsp");
            arith::writeNative(file, p);
        }
        std::ostringstream text;
        arith::writeNative(text, p);
        for (int level = 0; level <= 4; level++) {
            std::string out = run("p.wcsp -k " + std::to_string(level));
            ASSERT_EQ(optimum(out), expected) << "level " << level << "\n" << text.str() << out;
        }
        std::string out = run("p.wcsp -z");
        std::ifstream dumped(dir + "/problem.wcsp");
        // reading alone may prove that nothing is below the bound
        if (!dumped.good() && expected == arith::FORBIDDEN
            && out.find("No solution found by initial propagation!") != std::string::npos)
            continue;
        ASSERT_TRUE(dumped.good()) << out;
        out = run("problem.wcsp");
        ASSERT_EQ(optimum(out), expected) << "dump of\n" << text.str() << out;
        std::remove((dir + "/problem.wcsp").c_str());
    }
    ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    EXPECT_GT(solved, rounds / 3);
}

} // namespace
