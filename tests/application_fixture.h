// An application object (BEP, pedigree) reading its problem file into a
// fresh solver that then solves it in the same process.
#ifndef CVN_APPLICATION_FIXTURE_H
#define CVN_APPLICATION_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/cvnwcsp.h"
#include "readers/cvnreader.h"
#include "search/cvnsolverinterface.h"
#include "tests/cvnrunhelpers.h"

struct ApplicationRun : ::testing::Test {
    std::unique_ptr<WeightedCSPSolver> solver;
    std::string dir;

    void SetUp() override
    {
        dir = cvntest::makeTempDir();
        reset();
    }
    void TearDown() override
    {
        solver.reset();
        stopsThrow = false;
        cvninit();
    }
    // Quiet default options, with a fresh application object installed.
    void reset()
    {
        solver.reset();
        cvninit();
        Corvane::verbose = -1;
        install();
    }
    virtual void install() = 0;
    // Writes the text as the file `name` of the scratch directory and reads it.
    WCSP* readAs(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        cvntest::writeFile(path, text);
        solver.reset(WeightedCSPSolver::makeWeightedCSPSolver(16, MAX_COST));
        solver->read_wcsp(path.c_str());
        return static_cast<WCSP*>(solver->getWCSP());
    }
    // The optimum found, -1 when none.
    Cost solve(std::vector<Value>& solution)
    {
        bool found = false;
        try {
            found = solver->solve();
        } catch (const Contradiction&) {
        }
        return found ? solver->getSolution(solution) : -1;
    }
};

#endif
