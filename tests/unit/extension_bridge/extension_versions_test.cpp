/*
 * Checks how extension versions are compared and how recent sightings reveal two versions running
 * at once. Times are passed in as arguments, so the tests need no waiting.
 */
#include "extension_bridge/extension_versions.hpp"

#include <gtest/gtest.h>

namespace tressival::extension_bridge {
namespace {

using namespace std::chrono_literals;
const auto t0 = std::chrono::steady_clock::time_point{} + 1000h;

TEST(CompareVersions, NumericPartsByValue) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts count as numbers, so 10 beats 9, and a missing part sorts below a present one. The
  // twenty nines exceed 64 bits and must still compare as greater than 9. "unknown" ranks above
  // "1.0.0".
  const std::vector<Case> cases = {
      {"1.10.0", "1.9.0", 1}, {"1.9.0", "1.10.0", -1}, {"2.0", "10.0", -1},
      {"1.2.3", "1.2.3", 0},  {"1.2.10", "1.2.9", 1},  {"1.2", "1.2.1", -1},
      {"1.2.1", "1.2", 1},    {"unknown", "1.0.0", 1}, {"99999999999999999999", "9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(ExtensionSightings, TwoVersionsWithinTheWindowAreDuplicates) {
  ExtensionSightings s;
  EXPECT_FALSE(s.record("1.9.0", t0));
  auto dup = s.record("1.10.0", t0 + 10s);
  ASSERT_TRUE(dup);
  // The list stays in byte order; the newest is the numerically greatest.
  EXPECT_EQ(dup->versions, (std::vector<std::string>{"1.10.0", "1.9.0"}));
  EXPECT_EQ(dup->newest, "1.10.0");
}

TEST(ExtensionSightings, TheSameVersionTwiceIsNoDuplicate) {
  ExtensionSightings s;
  EXPECT_FALSE(s.record("1.0.0", t0));
  EXPECT_FALSE(s.record("1.0.0", t0 + 1s));
  // Both sightings are kept; it is the collected version list that holds each version once.
  EXPECT_EQ(s.entries().size(), 2u);
}

TEST(ExtensionSightings, SightingsThirtySecondsOldAreForgotten) {
  ExtensionSightings s;
  EXPECT_FALSE(s.record("1.0.0", t0));
  // 29.9 s counts as 29 whole seconds: still inside.
  EXPECT_TRUE(s.record("2.0.0", t0 + 29900ms));
  ExtensionSightings later;
  EXPECT_FALSE(later.record("1.0.0", t0));
  // At exactly 30 s the first sighting is out, so no pair is left to report.
  EXPECT_FALSE(later.record("2.0.0", t0 + 30s));
  EXPECT_EQ(collect_extension_versions(later.entries()), (std::vector<std::string>{"2.0.0"}));
}

TEST(ExtensionSightings, KeepsTheNewestEight) {
  ExtensionSightings s;
  // All ten fall within 9 seconds, so age removes none of them. The limit of eight does, dropping
  // 1.0.0 and 1.0.1.
  for (int i = 0; i < 10; ++i) (void)s.record("1.0." + std::to_string(i), t0 + std::chrono::seconds(i));
  auto versions = collect_extension_versions(s.entries());
  ASSERT_EQ(versions.size(), 8u);
  EXPECT_EQ(versions.front(), "1.0.2");
  EXPECT_EQ(versions.back(), "1.0.9");
}

}  // namespace
}  // namespace tressival::extension_bridge
