/*
 * Checks the files the bridge keeps on disk, its pid files and the extension's config, along with
 * the text helpers behind them. The pure helpers are tested with literal values. The rest use the
 * HomeFolder fixture, which points the home variables at a temporary folder so that real files can
 * be written, read back and deleted. The environment belongs to the whole process, so these tests
 * can't run in parallel threads of one process.
 */
#include "extension_bridge/bridge_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/app_handle.hpp"
#include "support/json.hpp"

namespace tressival::extension_bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// HOME and USERPROFILE pointed at a fresh folder for one test, restored afterwards.
class HomeFolder : public ::testing::Test {
 protected:
  // Only variables that are set get saved. A missing entry in saved_ therefore means "was unset",
  // which differs from "was empty" when TearDown puts things back.
  void SetUp() override {
    for (const char* name : {"HOME", "USERPROFILE"})
      if (const char* v = std::getenv(name)) saved_[name] = v;
    // The process id and the test's name keep test runs going on side by side out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("bridge-files-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that broke off may have left a folder of this name, and the tests count on an empty
    // one.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("USERPROFILE");
  }
  void TearDown() override {
    for (const char* name : {"HOME", "USERPROFILE"}) {
      if (saved_.count(name))
        ::setenv(name, saved_[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
    fs::remove_all(root_);
  }
  // Binary mode keeps line breaks as they are. A file that can't be opened reads as an empty
  // string.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // An ofstream doesn't create folders, so the parents are made first. The stream is a temporary
  // and closes at the end of its statement, so the text is on disk when this returns.
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path profile() const { return root_ / "home" / ".tressival-chrome-profile"; }

  fs::path root_;
  std::map<std::string, std::string> saved_;
};

// 4294967295 is the largest 32-bit value and passes; one more is refused instead of wrapping to 0.
// A single plus sign is accepted, but a minus, a second plus or a blank between digits is not.
TEST(ParsePidText, DigitsWithOptionalPlusAndWhiteSpaceAround) {
  EXPECT_EQ(parse_pid_text("1234"), 1234u);
  EXPECT_EQ(parse_pid_text("  1234\n"), 1234u);
  EXPECT_EQ(parse_pid_text("\t+77\r\n"), 77u);
  EXPECT_EQ(parse_pid_text("4294967295"), 4294967295u);
  for (const char* bad : {"", " ", "+", "-5", "12a", "1 2", "4294967296", "0x10", "++1"})
    EXPECT_EQ(parse_pid_text(bad), std::nullopt) << bad;
}

// The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 120 ms gives ".120", not
// ".12", and 5 ns needs all nine digits.
TEST(FormatLastStarted, ShortestExactFraction) {
  const auto base = sys_days{year{2026} / 3 / 4} + hours(5) + minutes(6) + seconds(7);
  EXPECT_EQ(format_last_started(base), "2026-03-04T05:06:07+00:00");
  EXPECT_EQ(format_last_started(base + milliseconds(120)), "2026-03-04T05:06:07.120+00:00");
  EXPECT_EQ(format_last_started(base + microseconds(123456)), "2026-03-04T05:06:07.123456+00:00");
  EXPECT_EQ(format_last_started(base + nanoseconds(5)), "2026-03-04T05:06:07.000000005+00:00");
}

TEST(ExtensionConfigText, KeysInByteOrderTwoSpacesNoFinalLineBreak) {
  const auto t = sys_days{year{2026} / 1 / 2} + hours(3);
  EXPECT_EQ(
      extension_config_text("s3cr3t", 52850, t),
      "{\n  \"bridgeSecret\": \"s3cr3t\",\n  \"httpUrl\": \"http://127.0.0.1:52850\",\n  \"lastStarted\": "
      "\"2026-01-02T03:00:00+00:00\",\n  \"wsUrl\": \"ws://127.0.0.1:52850\"\n}");
}

TEST(QuotedPath, QuotesAndDoubledBackslashes) {
  EXPECT_EQ(quoted_path("/home/a/x.json"), "\"/home/a/x.json\"");
  EXPECT_EQ(quoted_path("C:\\Users\\a"), "\"C:\\\\Users\\\\a\"");
}

// HOME wins, USERPROFILE comes next, and a HOME that isn't valid UTF-8 counts as unset. With
// neither, home_dir() gives nothing, and the path functions start from "." instead.
TEST_F(HomeFolder, HomeThenUserProfileThenTheCurrentFolder) {
  EXPECT_EQ(home_dir(), root_ / "home");
  EXPECT_EQ(extension_config_path(), profile() / "extension-config.json");

  ::unsetenv("HOME");
  ::setenv("USERPROFILE", (root_ / "profile").c_str(), 1);
  EXPECT_EQ(home_dir(), root_ / "profile");

  ::setenv("HOME", "\xff\xfe", 1);  // not valid UTF-8: skipped
  EXPECT_EQ(home_dir(), root_ / "profile");

  ::unsetenv("HOME");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(home_dir(), std::nullopt);
  EXPECT_EQ(extension_config_path(), fs::path(".") / ".tressival-chrome-profile" / "extension-config.json");
  EXPECT_EQ(pid_file_path(nullptr), fs::path(".") / ".tressival-chrome-profile" / "bridge.pid");
}

// A handle without a data folder and no handle at all lead to the same place, the profile folder
// under the home folder.
TEST_F(HomeFolder, PidFileInTheDataFolderElseInTheProfile) {
  support::Runtime runtime(1, 1);
  app::AppHandle app(runtime, nullptr);
  app.set_app_data_dir(root_ / "data");
  EXPECT_EQ(pid_file_path(&app), root_ / "data" / "bridge.pid");
  app.set_app_data_dir(std::nullopt);
  EXPECT_EQ(pid_file_path(&app), profile() / "bridge.pid");
  EXPECT_EQ(pid_file_path(nullptr), profile() / "bridge.pid");
}

// Both locations are checked with the same content. A file naming another process is removed even
// with white space around the number. One that names this process, also when written with a plus,
// stays, and so does one that holds no valid pid.
TEST_F(HomeFolder, StalePidFilesOfOtherProcessesGoOthersStay) {
  support::Runtime runtime(1, 1);
  app::AppHandle app(runtime, nullptr);
  app.set_app_data_dir(root_ / "data");
  const fs::path primary = root_ / "data" / "bridge.pid";
  const fs::path legacy = profile() / "bridge.pid";
  const std::string own = std::to_string(::getpid());

  struct Case {
    std::string content;
    bool removed;
  };
  const std::vector<Case> cases = {
      {" \n4000000\r\n", true}, {own, false}, {"abc", false},
      {"-12", false},           {"", false},  {"+" + own + "\n", false},
  };
  for (const auto& c : cases) {
    // Both files are written anew in each round, as the round before may have deleted them.
    write(primary, c.content);
    write(legacy, c.content);
    clean_stale_pid_files(&app);
    EXPECT_EQ(!fs::exists(primary), c.removed) << c.content;
    EXPECT_EQ(!fs::exists(legacy), c.removed) << c.content;
  }
}

// Writing creates the missing folders and stores the bare number, without a line break. Removing
// takes the files in both places and doesn't look at the content: the one holding "1" goes too.
TEST_F(HomeFolder, WriteAndRemovePidFiles) {
  support::Runtime runtime(1, 1);
  app::AppHandle app(runtime, nullptr);
  app.set_app_data_dir(root_ / "data" / "nested");
  write_pid_file(&app);
  EXPECT_EQ(read(root_ / "data" / "nested" / "bridge.pid"), std::to_string(::getpid()));

  write(profile() / "bridge.pid", "1");
  remove_pid_files(&app);
  EXPECT_FALSE(fs::exists(root_ / "data" / "nested" / "bridge.pid"));
  EXPECT_FALSE(fs::exists(profile() / "bridge.pid"));
  remove_pid_files(&app);  // nothing left: no failure
}

TEST_F(HomeFolder, ConfigFileIsWholeAndReadableByTheUserAlone) {
  const fs::path path = extension_config_path();
  ASSERT_TRUE(write_extension_config(path, "abc", 52851));
  auto config = support::parse_json(read(path));
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["wsUrl"], "ws://127.0.0.1:52851");
  EXPECT_EQ((*config)["bridgeSecret"], "abc");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(profile()), fs::directory_iterator()), 1);
}

TEST_F(HomeFolder, ConfigErrors) {
  // A regular file in the middle of the path stops the folder from being created whatever rights
  // the user has, so this also holds when the tests run as root.
  write(root_ / "blocker", "a file where a folder should be");
  auto no_dir = write_extension_config(root_ / "blocker" / "sub" / "extension-config.json", "s", 1);
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().starts_with("Failed to create config dir: ")) << no_dir.error();

  // A bare file name has an empty parent path, which is refused before anything is written.
  auto no_parent = write_extension_config("extension-config.json", "s", 1);
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "Config path has no parent directory");

  // The target name is taken by a folder here, so the parent exists but the file can't be put in
  // place.
  fs::create_directories(root_ / "dir-as-file" / "extension-config.json");
  auto not_writable = write_extension_config(root_ / "dir-as-file" / "extension-config.json", "s", 1);
  ASSERT_FALSE(not_writable);
  EXPECT_TRUE(not_writable.error().starts_with("Failed to write config: ")) << not_writable.error();
}

}  // namespace
}  // namespace tressival::extension_bridge
