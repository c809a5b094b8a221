// SPDX-License-Identifier: BSD-2-Clause
// The library's mathematics against the reference values
// (tests/maths/reference_check.h) as a plain program, for the cross builds
// whose tests do not run under ctest: scripts/ci-cross.sh links it with the
// Windows build's library objects (libmpaenc_internal.a, the objects of
// mpaenc.dll) and runs it under Wine. Exit status 0 when every function is
// within its bound.
#include <cstdio>

#include "maths/reference_check.h"

int main() {
    mpaenc_reference::function_result results[mpaenc_reference::function_count];
    mpaenc_reference::check_all(results);
    int failed = 0;
    for (const auto &r : results) {
        std::printf("%-6s %5u arguments, max error %.4f ulp at %a %a%s\n", r.name,
                    static_cast<unsigned>(r.count), r.worst, r.worst_x, r.worst_y,
                    r.failures ? "  FAIL" : "");
        if (r.failures) failed = 1;
    }
    std::printf("%s\n", failed ? "maths reference: FAIL"
                               : "maths reference: every function within its bound");
    return failed;
}
