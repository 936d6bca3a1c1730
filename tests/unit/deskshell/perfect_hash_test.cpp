#include "deskshell/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace deskshell::phf {
namespace {

std::vector<std::string> keys_of(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
  return keys;
}

TEST(PerfectHash, EveryKeyHasItsOwnSlotAndOthersMiss) {
  for (std::size_t n : {1u, 2u, 5u, 21u, 64u, 500u}) {
    const auto owned = keys_of(n);
    std::vector<std::string_view> keys(owned.begin(), owned.end());
    auto layout = build(keys);
    ASSERT_TRUE(layout) << n;
    EXPECT_EQ(layout->displacements.size(), (n + kKeysPerBucket - 1) / kKeysPerBucket) << n;
    std::vector<bool> seen(n, false);
    for (std::size_t s = 0; s < n; ++s) {
      const std::size_t i = layout->slots[s];
      ASSERT_LT(i, n);
      EXPECT_FALSE(seen[i]);
      seen[i] = true;
      EXPECT_EQ(slot(layout->key, layout->displacements, n, keys[i], layout->bytes), s) << keys[i];
    }
    // A key outside the set lands on some slot whose key differs.
    const std::size_t s = slot(layout->key, layout->displacements, n, "/not-there.js", layout->bytes);
    EXPECT_NE(keys[layout->slots[s]], "/not-there.js");
  }
}

// The build step may hash at compile time and the program hashes at run time, where whole words are read
// from memory: both must agree on every length around the word size, where the last word overlaps.
TEST(PerfectHash, CompileTimeAndRunTimeHashesAgree) {
  static constexpr std::array<std::string_view, 10> kKeys{
      "",
      "/",
      "/a.js",
      "/abcdef",
      "/abcdefg",
      "/abcdefgh",
      "/abcdefghijklmno",
      "/abcdefghijklmnop",
      "/assets/index-B-bg-MdV.js",
      "/assets/inter-cyrillic-ext-wght-normal-msQlbvh4.woff2"};
  for (const KeyBytes bytes : {KeyBytes::All, KeyBytes::Sampled}) {
    const auto at_compile_time = bytes == KeyBytes::All ? [] {
      std::array<Hashes, kKeys.size()> out{};
      for (std::size_t i = 0; i < kKeys.size(); ++i) out[i] = hash(0x1234567890abcdefULL, kKeys[i], KeyBytes::All);
      return out;
    }() : [] {
      std::array<Hashes, kKeys.size()> out{};
      for (std::size_t i = 0; i < kKeys.size(); ++i)
        out[i] = hash(0x1234567890abcdefULL, kKeys[i], KeyBytes::Sampled);
      return out;
    }();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const std::string owned(kKeys[i]);  // run-time memory, not a constant
      const Hashes h = hash(0x1234567890abcdefULL, owned, bytes);
      EXPECT_EQ(h.g, at_compile_time[i].g) << owned;
      EXPECT_EQ(h.f1, at_compile_time[i].f1) << owned;
      EXPECT_EQ(h.f2, at_compile_time[i].f2) << owned;
    }
  }
}

// Keys that their first, middle and last words tell apart are hashed by those words alone; keys alike
// there are hashed whole. Either way every key has its own slot.
TEST(PerfectHash, SampledWordsHashOnlyKeysTheyTellApart) {
  const auto pad = [](std::string_view mark) {
    std::string key = "/assets/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.js";  // 44 bytes
    key.replace(9, mark.size(), mark);  // between the first word and the middle one
    return key;
  };
  const struct {
    std::vector<std::string> keys;
    KeyBytes bytes;
  } cases[] = {
      {keys_of(64), KeyBytes::Sampled},
      {{"/", "/a.js", "/index.html", "/assets/index-B-bg-MdV.js"}, KeyBytes::Sampled},
      {{pad("x"), pad("y")}, KeyBytes::All},
      {{pad("x"), pad("y"), "/index.html"}, KeyBytes::All},
      {{"/a", "/b", "/ab", "/abcdefg"}, KeyBytes::Sampled},  // a key under eight bytes is read whole
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> keys(c.keys.begin(), c.keys.end());
    auto layout = build(keys);
    ASSERT_TRUE(layout) << c.keys.front();
    EXPECT_EQ(layout->bytes, c.bytes) << c.keys.front();
    for (std::size_t s = 0; s < keys.size(); ++s)
      EXPECT_EQ(slot(layout->key, layout->displacements, keys.size(), keys[layout->slots[s]], layout->bytes),
                s)
          << keys[layout->slots[s]];
  }
}

// Keys that differ only where the last word overlaps the one before, or only in length, hash apart.
TEST(PerfectHash, KeysAlikeButForTheOverlapOrLengthBuild) {
  std::vector<std::string> owned;
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string key(n, 'a');
    owned.push_back(key);
    key.back() = 'b';
    owned.push_back(key);
    key.back() = 'a';
    key.front() = 'b';
    owned.push_back(key);
  }
  std::sort(owned.begin(), owned.end());
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  std::vector<std::string_view> keys(owned.begin(), owned.end());
  auto layout = build(keys);
  ASSERT_TRUE(layout);
  for (std::size_t s = 0; s < keys.size(); ++s)
    EXPECT_EQ(slot(layout->key, layout->displacements, keys.size(), keys[layout->slots[s]], layout->bytes),
              s);
}

TEST(PerfectHash, RepeatedKeysAreRefused) {
  std::vector<std::string_view> keys{"/a", "/b", "/a"};
  EXPECT_FALSE(build(keys));
}

TEST(PerfectHash, TheSameKeysGiveTheSameLayout) {
  const auto owned = keys_of(21);
  std::vector<std::string_view> keys(owned.begin(), owned.end());
  auto a = build(keys), b = build(keys);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key, b->key);
  EXPECT_EQ(a->slots, b->slots);
}

}  // namespace
}  // namespace deskshell::phf
