/*
 * Checks that a JSON store's file keeps its old content when the process saving it is killed
 * part-way. A forked child loads the store, adds a 24 MiB value and saves, while the parent polls
 * the folder for the save's temporary file and sends SIGKILL once it appears. The parent then
 * reopens the store and looks for the old row and for no trace of the big value.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "deskshell/plugins/json_store.hpp"
#include "support/atomic_file.hpp"

namespace tressival::plugin_tests {
namespace {

namespace fs = std::filesystem;

// `rfind` with position 0 is a prefix test, so `outbox.json` itself does not count, whatever
// suffix the temporary name carries.
bool temp_file_present(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".outbox.json.tmp-", 0) == 0) return true;
  return false;
}

// A process killed while it saves a store leaves the previous content whole.
TEST(StoreCrash, AKilledSaveKeepsThePreviousContent) {
  const fs::path dir = fs::temp_directory_path() / ("tv-store-crash-" + std::to_string(::getpid()));
  // A temporary file left here by an earlier run would look like a save in progress, so the folder
  // must start out empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Json before{{"row-1", {{"status", "pending"}, {"attempts", 0}}}};
  ASSERT_TRUE(support::write_file_atomic(dir / "outbox.json", before.dump(2)));

  bool killed_mid_save = false;
  // The child can finish before the poll sees its temporary file, so the race is run up to five
  // times.
  for (int attempt = 0; attempt < 5 && !killed_mid_save; ++attempt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto store = deskshell::JsonStore::load(dir / "outbox.json", {Json::object(), std::nullopt}, nullptr);
      // `_exit` ends the child without running the exit handlers and stream flushes it inherited
      // from the test process.
      if (!store) ::_exit(2);
      (*store)->set("big", std::string(24u << 20, 'x'));
      (void)(*store)->save();
      ::_exit(0);
    }
    // Wait (bounded) until the child's save has begun, then kill it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      if (temp_file_present(dir)) {
        ::kill(child, SIGKILL);
        killed_mid_save = true;
        break;
      }
      if (::waitpid(child, &status, WNOHANG) == child) break;  // finished before we saw it
    }
    if (!killed_mid_save) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // A child that got through its save has put the big value in the file, so the small content is
    // written back before the next attempt.
    if (!killed_mid_save) {
      ASSERT_TRUE(support::write_file_atomic(dir / "outbox.json", before.dump(2)));
    }
  }
  ASSERT_TRUE(killed_mid_save) << "the save always finished before it could be interrupted";

  auto reopened = deskshell::JsonStore::load(dir / "outbox.json", {}, nullptr);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ((*reopened)->get("row-1"), before["row-1"]);
  EXPECT_FALSE((*reopened)->has("big"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tressival::plugin_tests
