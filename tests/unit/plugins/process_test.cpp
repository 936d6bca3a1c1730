/*
 * Ends and restarts a pretend process through hooks, to check that unsaved outbox rows reach the
 * disk first. The fixture opens a file store whose scheduler drops each timer and leaves one row
 * unsaved in it. control() builds a process control over that store, and its end hook notes the
 * exit code and reads the outbox file at that moment. The last test needs none of this and runs
 * two shell commands against a bare app handle.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "app/shell_commands.hpp"
#include "deskshell/plugins.hpp"
#include "deskshell/plugins/process_control.hpp"
#include "integration/fakes/run_sync.hpp"
#include "support/atomic_file.hpp"
#include "unit/plugins/plugin_call.hpp"

namespace tressival::plugin_tests {
namespace {

namespace fs = std::filesystem;

// Saves never happen by themselves here: only a flush writes.
class NeverScheduler final : public deskshell::Scheduler {
 public:
  void after(std::chrono::milliseconds, std::function<void()>) override {}
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test programs that run at the same time out of each other's
    // folder.
    dir = fs::temp_directory_path() / ("tv-process-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    stores = std::make_shared<deskshell::FileStoreService>(dir, std::make_shared<NeverScheduler>());
    auto outbox = stores->load("outbox.json", {});
    ASSERT_TRUE(outbox);
    (*outbox)->set("row-1", Json{{"status", "pending"}});
  }
  void TearDown() override {
    // Collects children that have already ended, such as the /bin/true a relaunch starts. WNOHANG
    // keeps the loop from waiting for one that still runs.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    fs::remove_all(dir);
  }
  // What the outbox file held when the process was told to end.
  std::shared_ptr<deskshell::SystemProcessControl> control(fs::path exe) {
    deskshell::ProcessHooks hooks;
    // An empty path plays the failed lookup of the program's own path.
    hooks.current_exe = [exe]() -> Result<fs::path> {
      if (exe.empty()) return err("No such file or directory (os error 2)");
      return exe;
    };
    // Returns instead of ending the process, so the test can go on. An outbox file not yet written
    // leaves null here, which fails the comparison with the row.
    hooks.end = [this](int code) {
      ended_with = code;
      auto text = support::read_file(dir / "outbox.json");
      outbox_at_end = text ? Json::parse(*text) : Json();
    };
    return std::make_shared<deskshell::SystemProcessControl>(stores, std::move(hooks));
  }

  fs::path dir;
  std::shared_ptr<deskshell::FileStoreService> stores;
  // Stays empty until the end hook runs, which tells "never ended" from an end with code 0.
  std::optional<int> ended_with;
  Json outbox_at_end;
};

TEST_F(ProcessTest, RelaunchWritesThePendingOutboxBeforeTheOldProcessEnds) {
  support::Runtime runtime(1, 1);
  auto app = std::make_shared<app::AppHandle>(runtime, nullptr);
  app->provide<deskshell::ProcessControl>(control("/bin/true"));
  auto r = fakes::run_sync(runtime, app::relaunch_app(app));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ended_with, 0);
  EXPECT_EQ(outbox_at_end, (Json{{"row-1", {{"status", "pending"}}}}));
  runtime.stop();
}

TEST_F(ProcessTest, RelaunchFailuresKeepTheProcessRunning) {
  struct Case {
    fs::path exe;
    const char* prefix;
  };
  // The first case stops at the path lookup; the second gets past it and fails when the program is
  // started.
  const Case cases[] = {
      {"", "Failed to resolve current exe for relaunch: "},
      {dir / "no-such-program", "Failed to spawn new instance for relaunch: "},
  };
  for (const auto& c : cases) {
    auto r = control(c.exe)->restart();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
    EXPECT_FALSE(ended_with);
  }
}

TEST_F(ProcessTest, ExitFromThePageFlushesThenEnds) {
  deskshell::PluginServices s;
  s.process = control("/bin/true");
  auto plugin = deskshell::make_process_plugin(s);
  // value_of gives null for an error too, so the exit code and the outbox below show that the
  // command ran.
  EXPECT_EQ(value_of(call_plugin(*plugin, "exit", Json{{"code", 3}})), nullptr);
  EXPECT_EQ(ended_with, 3);
  EXPECT_EQ(outbox_at_end, (Json{{"row-1", {{"status", "pending"}}}}));
}

TEST(ShellCommands, InstallUpdateAndMacosSettings) {
  support::Runtime runtime(1, 1);
  auto app = std::make_shared<app::AppHandle>(runtime, nullptr);
  auto installed = fakes::run_sync(runtime, app::install_update(app));
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->is_null());
  auto mac = fakes::run_sync(runtime, app::open_macos_security_settings(app));
  ASSERT_FALSE(mac);
  EXPECT_EQ(mac.error(), "open_macos_security_settings is only available on macOS");
  runtime.stop();
}

}  // namespace
}  // namespace tressival::plugin_tests
