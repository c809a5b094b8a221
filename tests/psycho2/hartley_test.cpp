// SPDX-License-Identifier: BSD-2-Clause
// Fast Hartley transform: exchange list, agreement with the direct sum,
// self-inverse property and simple inputs (its kernels against the scalar
// form: tests/kernels/model2_kernels_test.cpp).
#include "psycho2/hartley.h"

#include "maths/bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// A power of two, 2^10, which is why the exchange test reverses 10 bits.
constexpr int n = 1024;

// The setup must run before a transform uses the plan, and for the same size that is later passed
// to it.
std::unique_ptr<mpaenc::hartley_plan> make_plan() {
    auto plan = std::make_unique<mpaenc::hartley_plan>();
    mpaenc::hartley_setup(plan.get(), n);
    return plan;
}

// Values span the 16-bit sample range; the same seed gives the same block.
std::vector<double> random_block(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-32768.0, 32767.0);
    std::vector<double> x(n);
    for (double &v : x) v = dist(gen);
    return x;
}

TEST(HartleySetup, ExchangesAreTheBitReversalPairsInOrder) {
    auto plan = make_plan();
    // Of the 1024 indices, 2^5 = 32 read the same reversed and stay in place; the rest form (1024
    // - 32) / 2 = 496 pairs.
    ASSERT_EQ(plan->swap_count, 496);
    int s = 0;
    for (int i = 1; i <= n - 2; ++i) {
        const int r = mpaenc::reverse_bits(i, 10);
        // Listing a pair only at its smaller index keeps it from being exchanged twice, which
        // would undo it. Indices 0 and 1023 map to themselves, so the loop can skip them.
        if (i < r) {
            // Stops before an index past the list is read.
            ASSERT_LT(s, plan->swap_count);
            EXPECT_EQ(plan->swaps[s][0], r) << "pair " << s;
            EXPECT_EQ(plan->swaps[s][1], i) << "pair " << s;
            ++s;
        }
    }
    EXPECT_EQ(s, 496);
    EXPECT_EQ(plan->swaps[0][0], 512);
    // Indices 1, 2 and 3 take the first three entries (512, 256, 768), so entry 3 belongs to index
    // 4, which reverses to 128.
    EXPECT_EQ(plan->swaps[3][0], 128);
    EXPECT_EQ(plan->swaps[495][0], 1007);
    EXPECT_EQ(plan->swaps[495][1], 991);
}

// The largest difference between h and the Hartley transform of x summed
// directly in long double, sum of x[m] cas(2 pi m k / size).
double worst_error_against_direct_sum(const std::vector<double> &x, const std::vector<double> &h,
                                      int size) {
    double worst = 0.0;
    for (int k = 0; k < size; ++k) {
        long double sum = 0.0L;
        for (int m = 0; m < size; ++m) {
            // Reduce m*k modulo size before forming the angle.
            const long double angle = 2.0L * 3.14159265358979323846264338327950288L *
                                      static_cast<long double>((m * k) % size) / size;
            // The term has period size in m * k, so the reduced angle leaves the sum unchanged
            // while avoiding the precision lost on large angles.
            sum += x[m] * (std::cos(angle) + std::sin(angle));
        }
        worst = std::fmax(worst, std::fabs(static_cast<double>(sum) - h[k]));
    }
    return worst;
}

TEST(HartleyTransform, MatchesDirectSumOnRandomInput) {
    auto plan = make_plan();
    for (unsigned seed : {1u, 2u}) {
        std::vector<double> x = random_block(seed);
        std::vector<double> h = x;
        // The transform works in place, so x keeps the input for the direct sum.
        mpaenc::hartley_transform(plan.get(), h.data(), n);
        const double worst = worst_error_against_direct_sum(x, h, n);
        // Outputs are of order 32768 * sqrt(1024) ~ 1e6.
        EXPECT_LT(worst, 1e-7) << "seed " << seed;
    }
}

// Sizes below 1024 take the general stage loop rather than the one with
// constant indices that serves the model.
TEST(HartleyTransform, SmallerSizesMatchTheDirectSum) {
    for (int size : {8, 16, 64, 256}) {
        mpaenc::hartley_plan plan{};
        // The exchange list depends on the size, so each size gets its own plan.
        mpaenc::hartley_setup(&plan, size);
        std::vector<double> x = random_block(static_cast<unsigned>(size));
        // random_block returns 1024 values; only the first size of them are kept.
        x.resize(size);
        std::vector<double> h = x;
        mpaenc::hartley_transform(&plan, h.data(), size);
        const double worst = worst_error_against_direct_sum(x, h, size);
        EXPECT_LT(worst, 1e-8) << "size " << size;
    }
}

TEST(HartleyTransform, AppliedTwiceGivesNTimesTheInput) {
    auto plan = make_plan();
    std::vector<double> x = random_block(7);
    std::vector<double> y = x;
    mpaenc::hartley_transform(plan.get(), y.data(), n);
    mpaenc::hartley_transform(plan.get(), y.data(), n);
    // The transform is not scaled, so two passes multiply by n: an input of 3 comes back as 3072.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], n * x[i], 1e-6) << "position " << i;
}

TEST(HartleyTransform, SimpleInputs) {
    auto plan = make_plan();
    struct simple_case {
        const char *name;
        double (*input)(int m);
        double (*expected)(int k);
    };
    // At k = 512 each term's factor is 1 for even m and -1 for odd m, which matches the
    // alternating input, so all 1024 products are 1. The constant adds up only at k = 0, to 3072.
    const simple_case cases[] = {
        {"zero", [](int) { return 0.0; }, [](int) { return 0.0; }},
        {"impulse at 0", [](int m) { return m == 0 ? 1.0 : 0.0; }, [](int) { return 1.0; }},
        {"constant 3", [](int) { return 3.0; }, [](int k) { return k == 0 ? 3.0 * n : 0.0; }},
        {"alternating", [](int m) { return (m % 2) ? -1.0 : 1.0; },
         [](int k) { return k == n / 2 ? 1.0 * n : 0.0; }},
    };
    for (const simple_case &c : cases) {
        std::vector<double> x(n);
        for (int m = 0; m < n; ++m) x[m] = c.input(m);
        mpaenc::hartley_transform(plan.get(), x.data(), n);
        for (int k = 0; k < n; ++k) EXPECT_NEAR(x[k], c.expected(k), 1e-9) << c.name << " k=" << k;
    }
}

}  // namespace
