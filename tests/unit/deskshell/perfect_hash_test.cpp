#include "deskshell/perfect_hash.hpp"

#include <gtest/gtest.h>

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
      EXPECT_EQ(slot(layout->key, layout->displacements, n, keys[i]), s) << keys[i];
    }
    // A key outside the set lands on some slot whose key differs.
    const std::size_t s = slot(layout->key, layout->displacements, n, "/not-there.js");
    EXPECT_NE(keys[layout->slots[s]], "/not-there.js");
  }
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
