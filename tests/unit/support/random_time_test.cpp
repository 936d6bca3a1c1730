/*
 * Checks the random identifiers and the timestamps: their text form by pattern, distinctness by
 * collecting identifiers in a set, and time formatting against fixed instants. One test forks, to
 * show that parent and child do not draw the same identifier.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "support/random.hpp"
#include "support/time.hpp"

using namespace tressival::support;

TEST(Random, UuidV4Form) {
  // The fixed 4 is the version digit, and `[89ab]` is the variant, whose top two bits are 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto u = uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Identifiers come from a buffer of drawn bytes: they stay distinct across its refills.
TEST(Random, UuidV4DistinctAcrossRefills) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(uuid_v4());
  EXPECT_EQ(seen.size(), 2000u);
}

// A forked child must not repeat the identifiers its parent is about to hand out.
TEST(Random, UuidV4ForkedChildDrawsItsOwn) {
  (void)uuid_v4();  // the buffer is filled before the fork
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child only writes its identifier and leaves through `_exit`, which skips exit handlers
    // and the flushing of buffers copied from the parent.
    const std::string u = uuid_v4();
    (void)!::write(pipe_fds[1], u.data(), u.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string child(36, '\0');
  std::size_t got = 0;
  // A pipe may deliver the text in pieces, so reading goes on until 36 characters or end of file.
  // End of file can only arrive because the parent closed its own write end first; otherwise a
  // child that died early would leave it waiting forever.
  for (ssize_t n;
       got < child.size() && (n = ::read(pipe_fds[0], child.data() + got, child.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(got, child.size());
  // The parent's first draw after the fork: a child reusing the inherited buffer would have
  // produced exactly this one.
  EXPECT_NE(child, uuid_v4());
}

TEST(Random, BytesAndHex) {
  EXPECT_EQ(random_bytes(0).size(), 0u);
  EXPECT_EQ(random_bytes(32).size(), 32u);
  // The argument counts bytes, and each byte gives two digits.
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
  // One millisecond before the epoch must round down to the previous second with 999 left over,
  // not to second 0 with -1. The year 2000 is a leap year because it divides by 400.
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
  // A lower bound that a count in seconds would miss by a factor of a thousand.
  EXPECT_GT(unix_millis_now(), 1700000000000);
}
