// SHA-256 (FIPS 180-4), for pinning encoded streams in golden tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

// Lower-case hexadecimal digest of the bytes.
std::string sha256_hex(const std::vector<uint8_t> &bytes);

}  // namespace testhost
