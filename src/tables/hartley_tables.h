// SPDX-License-Identifier: BSD-2-Clause
// Bit-reversal exchanges of the Hartley transform, for every power-of-two
// size up to 1024.
#pragma once
#include <cstdint>

namespace mpaenc {

// For n = 2^m, the pairs (reversed index r, index i), i < r, that the
// reordering after the split-radix stages exchanges once, in increasing i:
// pair[start[m]] .. pair[start[m + 1] - 1] (496 pairs for n = 1024).
struct hartley_swap_table {
    int32_t pair[961][2];
    int32_t start[12];
};

constexpr hartley_swap_table make_hartley_swaps() {
    hartley_swap_table t{};
    int32_t count = 0;
    for (int32_t m = 0; m <= 10; ++m) {
        t.start[m] = count;
        const int32_t n = int32_t{1} << m;
        // Step r through the bit reversals of 1 .. n-2.
        int32_t r = 0;
        for (int32_t i = 1; i <= n - 2; ++i) {
            int32_t c = n / 2;
            r ^= c;
            while (c > r) {
                c /= 2;
                r ^= c;
            }
            if (i < r) {
                t.pair[count][0] = r;
                t.pair[count][1] = i;
                ++count;
            }
        }
    }
    t.start[11] = count;
    return t;
}

inline constexpr hartley_swap_table hartley_swaps = make_hartley_swaps();
static_assert(hartley_swaps.start[11] == 961 &&
              hartley_swaps.start[11] - hartley_swaps.start[10] == 496);

}  // namespace mpaenc
