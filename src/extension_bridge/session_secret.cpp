/*
 * Makes the secret an extension must present, as printable text built from random bytes, and
 * compares a presented text with it.
 */
#include "extension_bridge/session_secret.hpp"

#include <algorithm>

#include "support/random.hpp"

namespace tressival::extension_bridge {

std::string hex_encode(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high four bits go first: 0xa7 gives index 10, then 7, so "a7".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string generate_bridge_secret() {
  auto bytes = support::random_bytes(32);
  return hex_encode(bytes);
}

bool secrets_equal(std::string_view presented, std::string_view secret) {
  const std::size_t n = std::max(presented.size(), secret.size());
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char diff = presented.size() == secret.size() ? 0 : 1;
  // Past the end of the shorter text a zero stands in, so no index leaves either text. The length
  // difference is already in diff, so "ab" never equals "ab" followed by a zero byte.
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    unsigned char b = i < secret.size() ? static_cast<unsigned char>(secret[i]) : 0;
    diff = diff | static_cast<unsigned char>(a ^ b);
  }
  return diff == 0;
}

}  // namespace tressival::extension_bridge
