#pragma once

// A displacement perfect hash (hash, displace and compress) over a fixed set of keys. The build step
// computes it once; a lookup costs one hash and one key comparison and never allocates.
// Header-only so that the build-time asset generator can use it without the program's library.

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace deskshell::phf {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct Hashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Up to eight bytes from `i` as a little-endian word, the missing ones zero.
constexpr std::uint64_t load_word(std::string_view s, std::size_t i, std::size_t n) {
  std::uint64_t w = 0;
  if (std::is_constant_evaluated() || n < 8 || std::endian::native != std::endian::little) {
    for (std::size_t k = 0; k < n; ++k) w |= std::uint64_t{static_cast<unsigned char>(s[i + k])} << (8 * k);
  } else {
    std::memcpy(&w, s.data() + i, 8);
  }
  return w;
}

// Both halves of the 128-bit product folded together: one multiply mixes two words.
__extension__ using Wide = unsigned __int128;  // g++ and clang both have it; -Wpedantic does not know it
constexpr std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const Wide p = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// The bucket and the two displacement inputs, from different bits of one mixed word.
constexpr Hashes hashes_of(std::uint64_t a) {
  const std::uint64_t b = a * 0xc2b2ae3d27d4eb4fULL;
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(b >> 32),
          static_cast<std::uint32_t>(a)};
}

// Sixteen bytes per multiply (a lookup's cost is mostly the hash of a path of some 30 bytes). A key of
// eight bytes or more ends on the word that holds its last eight bytes, so there is no byte-by-byte tail;
// the length is mixed in, so that the overlap cannot make two keys alike. The table's hash key is random
// already and seeds the state as it stands; it also enters each pair's first word, so that no word can
// cancel a pair for every key. The bucket and the two displacement inputs come from different bits of
// the mixed state.
constexpr Hashes hash_all(std::uint64_t key, std::string_view s) {
  const std::size_t n = s.size();
  std::uint64_t h = key ^ (n * 0x9e3779b97f4a7c15ULL);
  std::uint64_t pending = 0;
  bool have_pending = false;
  const auto feed = [&](std::uint64_t w) {
    if (!have_pending) {
      pending = w;
      have_pending = true;
      return;
    }
    h = fold_multiply(pending ^ key ^ 0xa0761d6478bd642fULL, w ^ h);
    have_pending = false;
  };
  if (n < 8) {
    feed(load_word(s, 0, n));
  } else {
    for (std::size_t i = 0; i + 8 < n; i += 8) feed(load_word(s, i, 8));
    feed(load_word(s, n - 8, 8));
  }
  if (have_pending) h = fold_multiply(pending ^ key ^ 0xa0761d6478bd642fULL, h ^ 0xe7037ed1a0b428dbULL);
  return hashes_of(fold_multiply(h ^ 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL));
}

// Which bytes of a key its hash reads.
enum class KeyBytes : std::uint8_t {
  All,
  // The length and three words: the first, middle and last eight bytes (a shorter key whole). The page's
  // paths differ in their content hash near the end, so three loads and two multiplies tell them apart
  // where reading every byte cost a multiply per sixteen; the table's own key comparison rejects a path
  // that only shares those words with a key.
  Sampled,
};

// The words Sampled reads; two keys alike in these hash alike under every table key.
struct Sample {
  std::size_t n;
  std::uint64_t first;
  std::uint64_t middle;
  std::uint64_t last;
  friend constexpr auto operator<=>(const Sample&, const Sample&) = default;
};

constexpr Sample sample_of(std::string_view s) {
  const std::size_t n = s.size();
  if (n < 8) return {n, load_word(s, 0, n), 0, 0};
  return {n, load_word(s, 0, 8), load_word(s, (n - 8) / 2, 8), load_word(s, n - 8, 8)};
}

constexpr Hashes hash_sampled(std::uint64_t key, std::string_view s) {
  const Sample w = sample_of(s);
  const std::uint64_t h =
      fold_multiply(w.first ^ key ^ 0xa0761d6478bd642fULL, w.middle ^ (w.n * 0x9e3779b97f4a7c15ULL));
  return hashes_of(fold_multiply(h ^ w.last ^ 0x8ebc6af09c88c6e3ULL, key ^ 0x589965cc75374cc3ULL));
}

constexpr Hashes hash(std::uint64_t key, std::string_view s, KeyBytes bytes) {
  return bytes == KeyBytes::Sampled ? hash_sampled(key, s) : hash_all(key, s);
}

constexpr std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) {
  return d2 + f1 * d1 + f2;  // wraps modulo 2^32 on purpose
}

// A uniform 32-bit hash onto [0, n) by multiplying instead of dividing.
constexpr std::size_t bucket_of(std::uint32_t g, std::size_t n) {
  return static_cast<std::size_t>((std::uint64_t{g} * n) >> 32);
}

// The slot of a displaced hash; the same multiply as for buckets, as a division costs more than the
// rest of the lookup.
constexpr std::size_t slot_of(std::uint32_t f1, std::uint32_t f2, Displacement d, std::size_t len) {
  return bucket_of(displace(f1, f2, d.d1, d.d2), len);
}

// The one slot where `s` can be; the caller compares the key stored there.
constexpr std::size_t slot(std::uint64_t key, std::span<const Displacement> displacements, std::size_t len,
                           std::string_view s, KeyBytes bytes) {
  const Hashes h = hash(key, s, bytes);
  return slot_of(h.f1, h.f2, displacements[bucket_of(h.g, displacements.size())], len);
}

struct Layout {
  std::uint64_t key = 0;
  KeyBytes bytes = KeyBytes::All;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slots;  // slot -> index of the input key
};

// Odd and about 2^32 / golden ratio: the offsets a search tries spread over the whole 32-bit range.
inline constexpr std::uint32_t kOffsetStep = 0x9e3779b9U;

// Five keys per bucket on average: small tables, and a search that ends after a few tries.
inline constexpr std::size_t kKeysPerBucket = 5;

// Whether no two keys share their sampled words.
inline bool samples_differ(std::span<const std::string_view> keys) {
  std::vector<Sample> samples;
  samples.reserve(keys.size());
  for (auto k : keys) samples.push_back(sample_of(k));
  std::sort(samples.begin(), samples.end());
  return std::adjacent_find(samples.begin(), samples.end()) == samples.end();
}

// Builds the layout for distinct keys, reading sampled words where they tell the keys apart; none when
// the keys repeat.
inline std::optional<Layout> build(std::span<const std::string_view> keys) {
  const std::size_t n = keys.size();
  {
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  }
  const KeyBytes bytes = samples_differ(keys) ? KeyBytes::Sampled : KeyBytes::All;
  const std::size_t buckets_len = std::max<std::size_t>(1, (n + kKeysPerBucket - 1) / kKeysPerBucket);
  for (std::uint64_t attempt = 0; attempt < 1000; ++attempt) {
    const std::uint64_t key = mix64(0x5eed0000ULL + attempt);
    std::vector<Hashes> hashes(n);
    std::vector<std::vector<std::size_t>> buckets(buckets_len);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = hash(key, keys[i], bytes);
      buckets[bucket_of(hashes[i].g, buckets_len)].push_back(i);
    }
    std::vector<std::size_t> order(buckets_len);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    Layout layout{key, bytes, std::vector<Displacement>(buckets_len, Displacement{0, 0}),
                  std::vector<std::size_t>(n, SIZE_MAX)};
    std::vector<std::uint64_t> generation(n, 0);
    std::uint64_t gen = 0;
    bool failed = false;
    for (std::size_t b : order) {
      if (buckets[b].empty()) continue;
      bool placed = false;
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t j = 0; j < n && !placed; ++j) {
          // The slot comes from the top bits of the displaced hash, so a small offset would not move it.
          const std::uint32_t d2 = j * kOffsetStep;
          ++gen;
          bool fits = true;
          for (std::size_t i : buckets[b]) {
            const std::size_t s = slot_of(hashes[i].f1, hashes[i].f2, Displacement{d1, d2}, n);
            if (layout.slots[s] != SIZE_MAX || generation[s] == gen) {
              fits = false;
              break;
            }
            generation[s] = gen;
          }
          if (!fits) continue;
          for (std::size_t i : buckets[b])
            layout.slots[slot_of(hashes[i].f1, hashes[i].f2, Displacement{d1, d2}, n)] = i;
          layout.displacements[b] = Displacement{d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        failed = true;
        break;
      }
    }
    if (!failed) return layout;
  }
  return std::nullopt;
}

}  // namespace deskshell::phf
