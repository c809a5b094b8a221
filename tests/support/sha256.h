// SPDX-License-Identifier: BSD-2-Clause
/* SHA-256 (FIPS 180-4), for pinning encoded streams in golden tests. Plain C,
 * so that the C golden host of the 32-bit builds uses the same code. */
#ifndef MPAENC_TEST_SHA256_H
#define MPAENC_TEST_SHA256_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the lower-case hexadecimal digest of n bytes (64 characters and a
 * NUL) to out. */
void test_sha256_hex(const uint8_t *bytes, size_t n, char out[65]);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace testhost {

inline std::string sha256_hex(const std::vector<uint8_t> &bytes) {
    char out[65];
    test_sha256_hex(bytes.data(), bytes.size(), out);
    return out;
}

}  // namespace testhost
#endif

#endif /* MPAENC_TEST_SHA256_H */
