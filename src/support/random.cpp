#include "support/random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

namespace tressival::support {

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> out(n);
  // A generator that cannot be seeded is not something to carry on past: secrets would be guessable.
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1)
    throw std::runtime_error("the random generator failed: " + std::to_string(ERR_get_error()));
  return out;
}

std::string random_hex(std::size_t n_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n_bytes * 2);
  for (unsigned char b : random_bytes(n_bytes)) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

namespace {

// Bumped in a forked child, so that parent and child never hand out the same buffered bytes.
std::atomic<unsigned> g_fork_generation{0};

// Identifiers are drawn often (one per extension request): the generator is asked for a few hundred at a
// time, since each call into it costs a system call of its own.
class IdBytes {
 public:
  std::array<unsigned char, 16> next() {
    const unsigned generation = g_fork_generation.load(std::memory_order_relaxed);
    if (m_used == m_bytes.size() || generation != m_generation) {
      if (RAND_bytes(m_bytes.data(), static_cast<int>(m_bytes.size())) != 1)
        throw std::runtime_error("the random generator failed: " + std::to_string(ERR_get_error()));
      m_used = 0;
      m_generation = generation;
    }
    std::array<unsigned char, 16> out;
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_used), out.size(), out.begin());
    m_used += out.size();
    return out;
  }

 private:
  std::array<unsigned char, 16 * 256> m_bytes{};
  std::size_t m_used = m_bytes.size();
  unsigned m_generation = 0;
};

}  // namespace

std::string uuid_v4() {
  static const int registered = ::pthread_atfork(nullptr, nullptr, [] { ++g_fork_generation; });
  (void)registered;
  thread_local IdBytes source;
  auto b = source.next();
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace tressival::support
