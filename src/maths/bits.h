// SPDX-License-Identifier: BSD-2-Clause
// Bit reversal, for the permutations of the transforms (the filterbank's
// fast matrix, model 1's FFT, model 2's Hartley transform) and the
// generators of their tables.
#pragma once

#include <cstdint>

namespace mpaenc {

// value's low `bits` bits in reverse order (bit 0 becomes bit bits - 1);
// the higher bits of value are ignored. Usable in constant expressions.
constexpr int32_t reverse_bits(int32_t value, int32_t bits) {
    int32_t reversed = 0;
    for (int32_t b = 0; b < bits; ++b) reversed = (reversed << 1) | ((value >> b) & 1);
    return reversed;
}

static_assert(reverse_bits(1, 5) == 16 && reverse_bits(6, 3) == 3 &&
              reverse_bits(0x3ff, 10) == 0x3ff);

}  // namespace mpaenc
