/*
 * Checks that writing a file through a temporary either replaces the target completely or leaves
 * it as it was, with the system's own reason as the error. Each test works in a fresh folder made
 * by the fixture and removed afterwards. Listing that folder after a write is how the tests notice
 * a temporary left behind. Two tests change process-wide settings, the umask and the file-size
 * limit, and put them back before their assertions, since a failed `ASSERT` returns from the test
 * at once.
 */
#include "support/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "support/random.hpp"

using namespace tressival::support;
namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("tressival-atomic-" + random_hex(6));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps the permission bits and drops the file type that `st_mode` also carries. The struct
  // starts zeroed, so a failed `stat` reads as mode 0 and not as a random value.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path dir;
};

}  // namespace

TEST_F(AtomicFileTest, ReplacesTheContentWhole) {
  auto path = dir / "bridge.pid";
  ASSERT_TRUE(write_file_atomic(path, "a much longer first content\n").ok());
  // Shorter than the first content on purpose: writing over the old bytes in place would leave
  // their tail behind. The empty write after it checks the same down to length zero.
  ASSERT_TRUE(write_file_atomic(path, "short").ok());
  EXPECT_EQ(*read_file(path), "short");
  ASSERT_TRUE(write_file_atomic(path, "").ok());
  EXPECT_EQ(*read_file(path), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"bridge.pid"});
}

TEST_F(AtomicFileTest, ModeIsHonouredWhateverTheUmask) {
  // This umask takes away all group and other bits, so a file merely created with 0644 would end
  // up as 0600. The requested mode has to be applied regardless.
  mode_t old = ::umask(0077);
  auto a = dir / "public.json";
  auto b = dir / "secret.json";
  auto ra = write_file_atomic(a, "{}", 0644);
  auto rb = write_file_atomic(b, "{}", 0600);
  ::umask(old);
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ(mode_of(a), 0644u);
  EXPECT_EQ(mode_of(b), 0600u);
  // Replacing a file gives it the new mode too.
  ASSERT_TRUE(write_file_atomic(a, "{}", 0600).ok());
  EXPECT_EQ(mode_of(a), 0600u);
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  auto path = dir / "permissions-log.csv";
  ASSERT_TRUE(write_file_atomic(path, "old content").ok());

  // A file-size limit makes the write itself fail part-way, as a full disk would.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 65536 bytes against a limit of 1024. With SIGXFSZ ignored, writing past the limit returns an
  // error instead of ending the process.
  auto r = write_file_atomic(path, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(*read_file(path), "old content");
  EXPECT_EQ(entries(), std::vector<std::string>{"permissions-log.csv"});
}

TEST_F(AtomicFileTest, FailuresNameTheSystemsReason) {
  auto missing_dir = write_file_atomic(dir / "no-such-folder" / "x.json", "{}");
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error(), "No such file or directory (os error 2)");

  fs::create_directories(dir / "taken");
  // A file cannot replace a folder. The folder must survive, and the listing below shows that no
  // temporary stays beside it.
  auto onto_folder = write_file_atomic(dir / "taken", "{}");
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error(), "Is a directory (os error 21)");
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});

  auto missing = read_file(dir / "absent.csv");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(AtomicFileTest, BinaryContentRoundTrips) {
  std::string content;
  // 31 is odd, so the low byte runs through all 256 values, zero bytes and line ends included. The
  // length, 196615, is no multiple of 65536, so a copy in such blocks would end on a partial one.
  for (int i = 0; i < 3 * 65536 + 7; ++i) content.push_back(static_cast<char>(i * 31));
  ASSERT_TRUE(write_file_atomic(dir / "blob", content).ok());
  EXPECT_EQ(*read_file(dir / "blob"), content);
}

// The temporary beside a file must fit wherever the file's own name fits: names of 238 to 255 bytes
// once left no room for it.
TEST_F(AtomicFileTest, EveryNameThatFitsCanBeWritten) {
  struct Case {
    std::string name;
    std::string error;  // empty: written
  };
  const std::string two_byte = "\xC3\xA9";  // a cut temporary name must not split it
  // 255 bytes is the longest name the file system takes. In the mixed case, 236 + 2 + 17 = 255,
  // the two-byte character covers offsets 236 and 237, so a cut after 237 bytes would split it.
  const std::vector<Case> cases = {
      {"a", ""},
      {std::string(237, 'n'), ""},
      {std::string(238, 'n'), ""},
      {std::string(250, 'n'), ""},
      {std::string(255, 'n'), ""},
      {std::string(236, 'n') + two_byte + std::string(17, 'n'), ""},
      {std::string(256, 'n'), "File name too long (os error 36)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
    const auto path = dir / c.name;
    auto r = write_file_atomic(path, "content of " + std::to_string(c.name.size()));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      // A second write replaces the first through a temporary of its own.
      ASSERT_TRUE(write_file_atomic(path, "again").ok());
      EXPECT_EQ(*read_file(path), "again");
      EXPECT_EQ(entries(), std::vector<std::string>{c.name});
      // Removed so that the next round's listing holds only its own name.
      fs::remove(path);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_TRUE(entries().empty());
    }
  }
}
