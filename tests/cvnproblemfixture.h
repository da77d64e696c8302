// A problem object on a store of its own, rebuilt by make(ub); the options
// are reset around every test.
#ifndef CVN_PROBLEM_FIXTURE_H
#define CVN_PROBLEM_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "core/cvnstore.h"
#include "core/cvnwcsp.h"

// Default options, silenced, around every test.
struct QuietOptions : ::testing::Test {
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
    }
    void TearDown() override { cvninit(); }
};

struct ProblemFixture : ::testing::Test {
    std::unique_ptr<Store> store;
    std::unique_ptr<WeightedCSP> problem;
    WCSP* wcsp = nullptr;

    // storeSize: the store's size parameter; a negative ub builds no problem.
    explicit ProblemFixture(int storeSize = 4, Cost ub = 100)
        : storeSize(storeSize)
        , initialUb(ub)
    {
    }
    void SetUp() override
    {
        cvninit();
        Corvane::verbose = -1;
        store.reset(new Store(storeSize));
        if (initialUb >= 0)
            make(initialUb);
    }
    void TearDown() override
    {
        problem.reset();
        cvninit();
    }
    void make(Cost ub)
    {
        problem.reset();
        problem.reset(WeightedCSP::makeWeightedCSP(store.get(), ub, nullptr));
        wcsp = static_cast<WCSP*>(problem.get());
    }

private:
    int storeSize;
    Cost initialUb;
};

#endif
