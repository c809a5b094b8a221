// SPDX-License-Identifier: BSD-2-Clause
// A string as one word for the shell (for the tests that run programs
// through std::system or popen): in single quotes, each ' as '\''.
#pragma once

#include <string>

namespace test_support {

inline std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace test_support
