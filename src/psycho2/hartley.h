// Fast Hartley transform.
#pragma once
#include <cstdint>

namespace mpaenc {

// Filled in by the model 2 work.
struct hartley_plan {
    int32_t placeholder;
};

void hartley_setup(hartley_plan *plan, int32_t n);
void hartley_transform(const hartley_plan *plan, double *x, int32_t n);

}  // namespace mpaenc
