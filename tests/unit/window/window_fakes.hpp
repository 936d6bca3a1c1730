/*
 * Replaces the desktop shell by objects in memory, so that window, menu, tray and shortcut code
 * runs without a display. The code under test hands its handlers to FakeWindow and FakeDesktop,
 * which keep them; a test then calls them itself and looks at the recorded calls, events and exit
 * code. Store contents do reach real files, in a temporary folder that is removed with the
 * harness. Harness joins these parts and offers them through the application handle.
 */
#pragma once

// A main window, a desktop and a key-value store of the test's own, with the shell around them.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app_handle.hpp"
#include "deskshell/app.hpp"
#include "deskshell/services.hpp"
#include "support/runtime.hpp"

namespace tressival::window_test {

namespace fs = std::filesystem;

class FakeWindow final : public deskshell::Window {
 public:
  const std::string& label() const override { return m_label; }
  Result<void> show() override {
    calls.push_back("show");
    return {};
  }
  Result<void> hide() override {
    calls.push_back("hide");
    return {};
  }
  Result<void> set_focus() override {
    calls.push_back("focus");
    return {};
  }
  Result<void> set_size(deskshell::LogicalSize s) override {
    size = s;
    return {};
  }
  Result<void> set_position(deskshell::LogicalPosition p) override {
    position = p;
    return {};
  }
  bool is_visible() const override { return true; }
  double scale_factor() const override { return 1; }
  Result<std::optional<deskshell::Monitor>> current_monitor() const override { return monitor; }
  void on_window_event(std::function<void(deskshell::WindowEvent&)> h) override {
    handlers.push_back(std::move(h));
  }
  // Calls the handlers at once, in the order they were added. They share one copy of the event, so
  // a change made by one is seen by the next but not by the caller. A handler must not add another
  // one while this loop runs over the vector.
  void fire(deskshell::WindowEvent e) {
    for (auto& h : handlers) h(e);
  }

  // Left empty, current_monitor succeeds but reports no monitor.
  std::optional<deskshell::Monitor> monitor;
  // Empty until set_size is called, which lets a test tell "not sized" from any real size;
  // position works the same way.
  std::optional<deskshell::LogicalSize> size;
  std::optional<deskshell::LogicalPosition> position;
  std::vector<std::string> calls;
  std::vector<std::function<void(deskshell::WindowEvent&)>> handlers;

 private:
  std::string m_label = "main";
};

class FakeDesktop final : public deskshell::Desktop {
 public:
  Result<void> set_menu(const deskshell::Menu& m) override {
    menu = m;
    return {};
  }
  void on_menu_event(deskshell::MenuHandler h) override { menu_handler = std::move(h); }
  void on_quit_requested(deskshell::QuitHandler h) override { quit_handler = std::move(h); }
  Result<void> add_tray(const deskshell::TrayEntry& e, deskshell::MenuHandler h) override {
    tray = e;
    tray_handler = std::move(h);
    return {};
  }
  Result<void> register_shortcut(const deskshell::Shortcut& s, deskshell::ShortcutHandler h) override {
    // Compares the plain text, so taken must be spelled exactly as the accelerator that is
    // registered.
    if (s.accelerator == taken) return err("already taken by another program");
    shortcuts.emplace_back(s.accelerator, std::move(h));
    return {};
  }
  std::vector<deskshell::Monitor> monitors() const override { return all_monitors; }

  std::optional<deskshell::Menu> menu;
  deskshell::MenuHandler menu_handler;
  deskshell::QuitHandler quit_handler;
  std::optional<deskshell::TrayEntry> tray;
  deskshell::MenuHandler tray_handler;
  std::string taken;
  std::vector<std::pair<std::string, deskshell::ShortcutHandler>> shortcuts;
  std::vector<deskshell::Monitor> all_monitors;
};

class FakeShell final : public deskshell::App {
 public:
  // The pointer refers to a member and stays valid as long as the shell lives. Clearing has_window
  // hides the window from the application, while a test can still inspect main.
  deskshell::Window* window(std::string_view label) override {
    return has_window && label == "main" ? &main : nullptr;
  }
  deskshell::Desktop* desktop() override { return &surfaces; }
  // Returns to its caller, unlike the end of a real process. The hook runs before the code is
  // stored, so it sees the state at the moment of exit.
  void exit(int code) override {
    if (on_exit) on_exit();
    exit_code = code;
  }
  // Runs the function in the calling thread before returning, so a test sees its effects without
  // waiting.
  void post(std::function<void()> fn) override { fn(); }
  deskshell::EventBus& events() override { return m_bus; }
  // The tests have no router to offer; code that asks for one ends the process.
  deskshell::Router& router() override { std::abort(); }
  const configuration::Context& context() const override { std::abort(); }
  int run() override { return 0; }

  bool has_window = true;
  FakeWindow main;
  FakeDesktop surfaces;
  std::optional<int> exit_code;
  std::function<void()> on_exit;

 private:
  deskshell::EventBus m_bus;
};

// Store files kept as JSON files of one folder; a file that is not a JSON object cannot be opened.
class FileStores final : public deskshell::StoreService {
 public:
  class FileStore final : public deskshell::Store {
   public:
    explicit FileStore(fs::path path, Json data) : m_path(std::move(path)), m_data(std::move(data)) {}
    std::optional<Json> get(const std::string& key) const override {
      auto it = m_data.find(key);
      if (it == m_data.end()) return std::nullopt;
      return *it;
    }
    // Changes memory only; the file follows with save, or with flush_all, which looks at the dirty
    // mark.
    void set(const std::string& key, Json value) override {
      m_data[key] = std::move(value);
      m_dirty = true;
    }
    bool remove(const std::string& key) override { return m_data.erase(key) > 0; }
    Result<void> save() override {
      // The temporary stream is closed at the end of the statement, so the file is complete when
      // save returns.
      std::ofstream(m_path) << m_data.dump();
      m_dirty = false;
      return {};
    }
    bool dirty() const { return m_dirty; }
    const Json& data() const { return m_data; }

   private:
    fs::path m_path;
    Json m_data;
    bool m_dirty = false;
  };

  explicit FileStores(fs::path dir) : m_dir(std::move(dir)) {}
  Result<std::shared_ptr<deskshell::Store>> open(const std::string& name) override {
    // A name opened before gives the same object again, so changes not yet saved are seen by
    // everyone who opens it.
    if (auto it = m_open.find(name); it != m_open.end()) return std::shared_ptr<deskshell::Store>(it->second);
    Json data = Json::object();
    if (std::ifstream in(m_dir / name); in) {
      std::stringstream text;
      text << in.rdbuf();
      // With exceptions turned off, broken text gives a discarded value, which is not an object
      // either. The next check thus catches both "{not json" and valid JSON such as "[1, 2]". A
      // missing file skips this block and starts as an empty object.
      data = Json::parse(text.str(), nullptr, false);
      if (!data.is_object()) return err(name + " is not a JSON object");
    }
    auto store = std::make_shared<FileStore>(m_dir / name, std::move(data));
    m_open[name] = store;
    return std::shared_ptr<deskshell::Store>(store);
  }
  Result<void> flush_all() override {
    // Runs before any store is saved, so the hook sees the files as they were.
    if (on_flush) on_flush();
    for (auto& [name, store] : m_open)
      if (store->dirty()) TV_CHECK(store->save());
    return {};
  }
  // Does not open anything: the result is null unless the code under test has opened that store.
  std::shared_ptr<FileStore> opened(const std::string& name) const {
    auto it = m_open.find(name);
    return it == m_open.end() ? nullptr : it->second;
  }
  std::function<void()> on_flush;

 private:
  fs::path m_dir;
  std::map<std::string, std::shared_ptr<FileStore>> m_open;
};

struct TempDir {
  // The process id separates test programs that run side by side, and the object's address
  // separates folders alive in the same process.
  fs::path path = fs::temp_directory_path() / ("tressival-window-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Collects what is logged while it lives.
class LogCapture {
 public:
  LogCapture() : m_previous(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out);
    // Level and message only, so a test can search for text like "warning [shortcut] Failed"
    // without a time stamp in between.
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  // The sink writes into m_out by reference, so the logger must stop being the default before that
  // member is destroyed.
  ~LogCapture() { spdlog::set_default_logger(m_previous); }
  std::string text() const { return m_out.str(); }

 private:
  std::shared_ptr<spdlog::logger> m_previous;
  std::ostringstream m_out;
};

// An application handle with the fake shell and the store folder, recording the events it emits.
struct Harness {
  // Members are destroyed from the last to the first, so app lets go of its handle while the
  // runtime, the folder and the event list still exist.
  support::Runtime runtime{1, 1};
  TempDir dir;
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<FileStores> stores = std::make_shared<FileStores>(dir.path);
  std::vector<std::pair<std::string, Json>> events;
  std::shared_ptr<app::AppHandle> app;

  Harness() {
    // The callback keeps this pointer, so a harness must stay where it was built and not be copied
    // or moved.
    app = std::make_shared<app::AppHandle>(
        runtime, [this](const std::string& e, const Json& p) { events.emplace_back(e, p); });
    app->set_app_data_dir(dir.path);
    app->provide<deskshell::App>(shell);
    app->provide<deskshell::StoreService>(stores);
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& [e, p] : events) out.push_back(e);
    return out;
  }
};

}  // namespace tressival::window_test
