#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tressival::support {

// Cryptographically secure random bytes (OpenSSL).
std::vector<unsigned char> random_bytes(std::size_t n);
std::string random_hex(std::size_t n_bytes);
// A version-4 UUID in its lower-case hyphenated form.
std::string uuid_v4();

}  // namespace tressival::support
