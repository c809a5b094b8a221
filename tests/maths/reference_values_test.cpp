// SPDX-License-Identifier: BSD-2-Clause
// Every function of src/maths within its documented error of the correctly
// rounded reference values (reference_check.h), in this build.
#include <gtest/gtest.h>

#include <cstdio>

#include "maths/reference_check.h"

namespace {

TEST(MathsReference, EveryFunctionWithinItsBound) {
    mpaenc_reference::function_result results[mpaenc_reference::function_count];
    mpaenc_reference::check_all(results);
    for (const auto &r : results) {
        std::printf("%-6s %5zu arguments, max error %.4f ulp at %a %a\n", r.name, r.count, r.worst,
                    r.worst_x, r.worst_y);
        EXPECT_EQ(r.failures, 0u) << r.name << ": " << r.failures << " of " << r.count << " beyond "
                                  << r.bound << " ulp, worst " << r.worst << " ulp at " << r.worst_x
                                  << ", " << r.worst_y;
    }
}

// The check itself: one ulp off in either direction, a wrong special value
// and a zero of the wrong sign are each caught.
TEST(MathsReference, CatchesWrongValues) {
    using mpaenc_reference::error_ulps;
    const double want = 0x1.5bf0a8b145769p+1;  // e, exact = want + 0.4 ulp (say)
    EXPECT_LE(error_ulps(want, want, 0.4, -51), 0.5);
    EXPECT_GT(error_ulps(std::nextafter(want, 0.0), want, 0.4, -51), 1.0);
    EXPECT_GT(error_ulps(std::nextafter(want, 4.0), want, -0.4, -51), 1.0);
    EXPECT_EQ(error_ulps(1.0, INFINITY, 0.0, 0), INFINITY);
    EXPECT_EQ(error_ulps(0.0, NAN, 0.0, 0), INFINITY);
    EXPECT_EQ(error_ulps(NAN, NAN, 0.0, 0), 0.0);
    EXPECT_EQ(error_ulps(0x1p-1074, 0.0, 0x1p-80, -1074), 1.0 - 0x1p-80);
    EXPECT_TRUE(mpaenc_reference::wrong_zero(-0.0, 0.0));
}

}  // namespace
