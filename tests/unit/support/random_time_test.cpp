#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/random.hpp"
#include "support/time.hpp"

using namespace tressival::support;

TEST(Random, UuidV4Form) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto u = uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Random, BytesAndHex) {
  EXPECT_EQ(random_bytes(0).size(), 0u);
  EXPECT_EQ(random_bytes(32).size(), 32u);
  auto h = random_hex(16);
  EXPECT_EQ(h.size(), 32u);
  EXPECT_TRUE(std::regex_match(h, std::regex("[0-9a-f]{32}"))) << h;
  EXPECT_NE(random_hex(16), random_hex(16));
}

TEST(Time, Rfc3339UtcWithMilliseconds) {
  using namespace std::chrono;
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797365155123, "2026-12-15T20:05:55.123Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rfc3339_utc(system_clock::time_point(milliseconds(c.millis))), c.text) << c.millis;
  auto now = rfc3339_utc_now();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << now;
  EXPECT_GT(unix_millis_now(), 1700000000000);
}
