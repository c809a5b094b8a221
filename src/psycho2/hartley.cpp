// Stub: replaced by the Hartley transform work.
#include "psycho2/hartley.h"

namespace mpaenc {

void hartley_setup(hartley_plan *, int32_t) {}
void hartley_transform(const hartley_plan *, double *, int32_t) {}

}  // namespace mpaenc
