/*
 * Runs setup_app on a real AppHandle and then looks at what it left behind: the AI mode record in
 * the shared state, or the close handler on the main window. handle_with() prepares the handle,
 * and the data folder and state must be in place before setup_app is called. Tests of the model
 * file put it in a TempDir first, because its presence is checked during the setup. A shell is
 * provided in one test only; the others run the setup with no window.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/state.hpp"
#include "configuration/embedded_assets.hpp"
#include "deskshell/app.hpp"

namespace tressival::app {
namespace {

namespace fs = std::filesystem;

// Keeps the handlers that the setup registers so that a test can fire events at them, and counts
// hide() calls. The other members return fixed answers.
class FakeWindow final : public deskshell::Window {
 public:
  const std::string& label() const override { return m_label; }
  Result<void> show() override { return {}; }
  Result<void> hide() override {
    ++hides;
    return {};
  }
  Result<void> set_focus() override { return {}; }
  Result<void> set_size(deskshell::LogicalSize) override { return {}; }
  Result<void> set_position(deskshell::LogicalPosition) override { return {}; }
  bool is_visible() const override { return true; }
  double scale_factor() const override { return 1; }
  Result<std::optional<deskshell::Monitor>> current_monitor() const override {
    return std::optional<deskshell::Monitor>();
  }
  void on_window_event(std::function<void(deskshell::WindowEvent&)> h) override {
    handlers.push_back(std::move(h));
  }

  // The event is passed by reference, so a flag that a handler sets on it is visible to the test
  // afterwards.
  void fire(deskshell::WindowEvent& e) {
    for (auto& h : handlers) h(e);
  }
  std::vector<std::function<void(deskshell::WindowEvent&)>> handlers;
  int hides = 0;

 private:
  std::string m_label = "main";
};

// Knows one window, "main", and returns null for other labels. post() runs the function at once on
// the calling thread, so posted work is finished when it returns. router() and context() abort, so
// a setup that starts to use either ends the whole test program.
class FakeShell final : public deskshell::App {
 public:
  deskshell::Window* window(std::string_view label) override { return label == "main" ? &main : nullptr; }
  void exit(int) override {}
  void post(std::function<void()> fn) override { fn(); }
  deskshell::EventBus& events() override { return m_bus; }
  deskshell::Router& router() override { std::abort(); }
  const configuration::Context& context() const override { std::abort(); }
  int run() override { return 0; }
  FakeWindow main;

 private:
  deskshell::EventBus m_bus;
};

struct TempDir {
  // The process id separates test programs running at the same time, and the object's own address
  // separates folders that are alive together in one of them.
  fs::path path = fs::temp_directory_path() / ("tressival-setup-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { fs::create_directories(path); }
  // The bridge started by the setup may still be writing its files here: never throw while ending.
  ~TempDir() {
    // In the tests the runtime is declared before the folder and so outlives it, which means a
    // file can appear between two passes of remove_all. The loop tries up to 50 times and stops
    // once the folder is gone; the error_code overloads keep file system errors from throwing.
    std::error_code ec;
    for (int i = 0; i < 50 && fs::exists(path, ec); ++i) fs::remove_all(path, ec);
  }
};

std::shared_ptr<AppHandle> handle_with(support::Runtime& runtime, std::optional<fs::path> data_dir) {
  auto h = std::make_shared<AppHandle>(runtime, nullptr);
  h->set_app_data_dir(std::move(data_dir));
  h->manage_app_state(app_state_new());
  return h;
}

// Copies the record inside the lock's callback, so the caller holds no reference to guarded data.
// The result is dereferenced unchecked, so the lock must not be poisoned here.
AiModeState ai_mode(AppHandle& h) {
  return *h.app_state()->ai_mode.with([](AiModeState& s) { return s; });
}

// The mode reads "local" without the model too, as the next test shows, so it is the status and
// the path that prove the file was found.
TEST(Setup, TheDefaultModelOnDiskSwitchesTheAiModeToLocalAndReady) {
  support::Runtime runtime(1, 1);
  TempDir dir;
  fs::create_directories(dir.path / "models");
  std::ofstream(dir.path / "models" / kDefaultModelFile) << "";  // any size will do
  auto h = handle_with(runtime, dir.path);
  ASSERT_TRUE(setup_app(h));
  const AiModeState s = ai_mode(*h);
  EXPECT_EQ(s.mode, "local");
  EXPECT_EQ(s.model_status, "ready");
  EXPECT_EQ(s.model_path, (dir.path / "models" / kDefaultModelFile).string());
}

TEST(Setup, WithoutTheModelTheAiModeKeepsItsInitialValue) {
  support::Runtime runtime(1, 1);
  TempDir dir;
  fs::create_directories(dir.path / "models");
  // A different .gguf file in the right folder must not count: the lookup is by exact file name.
  std::ofstream(dir.path / "models" / "another-model.gguf") << "x";
  auto h = handle_with(runtime, dir.path);
  ASSERT_TRUE(setup_app(h));
  const AiModeState s = ai_mode(*h);
  EXPECT_EQ(s.mode, "local");
  EXPECT_EQ(s.model_status, "not_downloaded");
  EXPECT_FALSE(s.model_path);
}

TEST(Setup, APoisonedLockLeavesTheRecordAndTheStartGoesOn) {
  support::Runtime runtime(1, 1);
  TempDir dir;
  fs::create_directories(dir.path / "models");
  std::ofstream(dir.path / "models" / kDefaultModelFile) << "";
  auto h = handle_with(runtime, dir.path);
  // An exception leaving the callback is what poisons the lock. setup_app must then still succeed,
  // and must not clear the poisoning.
  EXPECT_THROW(
      (void)h->app_state()->ai_mode.with([](AiModeState&) -> int { throw std::runtime_error("boom"); }),
      std::runtime_error);
  EXPECT_TRUE(setup_app(h));
  EXPECT_TRUE(h->app_state()->ai_mode.poisoned());
}

TEST(Setup, WithoutAnApplicationDataFolderTheModelIsLookedForInTheWorkingFolder) {
  EXPECT_EQ(default_model_path(std::nullopt), fs::path("models") / kDefaultModelFile);
  EXPECT_EQ(default_model_path(fs::path("/data/app")), fs::path("/data/app/models") / kDefaultModelFile);
}

TEST(Setup, ClosingTheMainWindowOnlyHidesIt) {
  support::Runtime runtime(1, 1);
  auto h = handle_with(runtime, std::nullopt);
  auto shell = std::make_shared<FakeShell>();
  // The shell has to be provided before setup_app, which looks up the main window to attach its
  // handler.
  h->provide<deskshell::App>(shell);
  ASSERT_TRUE(setup_app(h));
  ASSERT_EQ(shell->main.handlers.size(), 1u);

  deskshell::WindowEvent close{deskshell::WindowEvent::Kind::CloseRequested, {}, {}, false};
  shell->main.fire(close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_EQ(shell->main.hides, 1);

  // Other events reach the same handler, so the count staying at 1 shows that it acts on the close
  // request alone.
  deskshell::WindowEvent moved{deskshell::WindowEvent::Kind::Moved, {10, 20}, {}, false};
  shell->main.fire(moved);
  deskshell::WindowEvent destroyed{deskshell::WindowEvent::Kind::Destroyed, {}, {}, false};
  shell->main.fire(destroyed);
  EXPECT_EQ(shell->main.hides, 1);
}

TEST(Setup, WithoutAWindowTheSetupStillSucceeds) {
  support::Runtime runtime(1, 1);
  auto h = handle_with(runtime, std::nullopt);
  EXPECT_TRUE(setup_app(h));
}

}  // namespace
}  // namespace tressival::app
