// SPDX-License-Identifier: BSD-2-Clause
// Writes the manual page mpaenc(1), rendered from the option table that
// also gives --help, to the file named by the first argument.
#include <cstdio>

#include "options.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mpaenc-man-gen FILE\n");
        return 1;
    }
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string page = cli::man_page();
    bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
