/*
 * Holds the harness the bridge tests share: recorders for events, log lines and message boxes, and
 * a fixture that wires them into the program. Events arrive through the AppHandle callback, log
 * lines through the default spdlog logger, and boxes through the provided Dialogs service. Each
 * recorder guards its list with a mutex and signals a condition variable, so a test can wait for
 * work done on runtime threads instead of sleeping. A test adjusts options and flags first, then
 * calls start(), and only then request() or connected_extension(), which use the bridge and port
 * that start() fills in.
 */
#pragma once

// A bridge started on an ephemeral loopback port with a manual clock, its events and log lines
// recorded, HOME and the data folder pointed at a fresh temporary folder.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "deskshell/services.hpp"
#include "extension_bridge/requests.hpp"
#include "extension_bridge/startup.hpp"
#include "extension_bridge/trusted_extensions.hpp"
#include "integration/fakes/fake_extension.hpp"
#include "integration/fakes/manual_clock.hpp"
#include "integration/fakes/run_sync.hpp"

namespace tressival::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using extension_bridge::BridgeState;
using extension_bridge::BridgeStatus;

// A whole file's bytes; empty when it cannot be read.
inline std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  // A file that did not open inserts nothing and only marks `s` as failed, so the result is an
  // empty string rather than an error.
  s << in.rdbuf();
  return s.str();
}

// Every event the program emits, in order.
class EventLog {
 public:
  void record(const std::string& event, const Json& payload) {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back(event, payload);
    m_changed.notify_all();
  }
  // Hands out a copy, so the caller can walk the list without the lock while events keep arriving.
  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Json> payloads(const std::string& event) const {
    std::vector<Json> out;
    for (auto& [e, p] : all())
      if (e == event) out.push_back(p);
    return out;
  }
  // Waits until `count` events of that name have been emitted; the last of them.
  std::optional<Json> wait_for(const std::string& event, std::size_t count = 1,
                               std::chrono::milliseconds limit = 10s) const {
    // Counts from the start of the log, not from this call, so events already recorded satisfy it
    // at once. The result is the payload of number `count`: with three such events and a count of
    // 2 it is the second. After the time limit it is none.
    std::unique_lock lock(m_mutex);
    std::optional<Json> found;
    m_changed.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (auto& [e, p] : m_events)
        if (e == event && ++seen == count) {
          // The predicate runs with the lock held, so the payload is copied before another event
          // can move the list.
          found = p;
          return true;
        }
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::pair<std::string, Json>> m_events;
};

// The log lines, as the program writes them (level and text).
class LogCapture : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Line {
    spdlog::level::level_enum level;
    std::string text;
  };
  std::vector<Line> lines() {
    std::lock_guard lock(m_lines_mutex);
    return m_lines;
  }
  std::vector<std::string> texts_containing(const std::string& part) {
    std::lock_guard lock(m_lines_mutex);
    return matching(part);
  }
  bool contains(const std::string& part) { return !texts_containing(part).empty(); }
  bool wait_for(const std::string& part, std::chrono::milliseconds limit = 10s) {
    return wait_for_count(part, 1, limit);
  }
  // Lines logged before the call count too. To wait for a further occurrence, pass the number
  // already present plus one.
  bool wait_for_count(const std::string& part, std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(m_lines_mutex);
    return m_changed.wait_for(lock, limit, [&] { return matching(part).size() >= count; });
  }

 protected:
  // base_sink calls this under its own mutex, which the readers above do not take, hence the
  // second one.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(m_lines_mutex);
    // The payload is only a view into the logger's buffer, so the text must be copied here. It is
    // the bare message, without the time or level a pattern would add.
    m_lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    m_changed.notify_all();
  }
  void flush_() override {}

 private:
  // The caller must already hold m_lines_mutex. Locking it again here would deadlock, as
  // std::mutex is not recursive.
  std::vector<std::string> matching(const std::string& part) const {
    std::vector<std::string> out;
    for (auto& l : m_lines)
      if (l.text.find(part) != std::string::npos) out.push_back(l.text);
    return out;
  }
  std::mutex m_lines_mutex;
  std::condition_variable m_changed;
  std::vector<Line> m_lines;
};

// The agent's side of the native dialogs: every message box is recorded and answered with `answer`, or
// held until the test answers it when `answer` is none.
class ScriptedDialogs : public deskshell::Dialogs {
 public:
  // Pickers answer at once with no path, as if the agent had cancelled, and are not recorded.
  void pick_folder(std::string, std::function<void(std::optional<fs::path>)> done) override { done({}); }
  void pick_file(std::string, std::optional<FileFilter>,
                 std::function<void(std::optional<fs::path>)> done) override {
    done({});
  }
  void confirm(std::string title, std::string message, std::function<void(bool)> done) override {
    // Goes through message_box so that a confirmation is recorded, and answered or held, like
    // other boxes.
    message_box(MessageBox{std::move(title), std::move(message), Kind::Info, Buttons::OkCancel, {}, {}},
                std::move(done));
  }
  void message_box(MessageBox box, std::function<void(bool)> done) override {
    // For a held box the lock covers both lists until the end. Once wait_shown has seen the box,
    // its callback is therefore ready for settle().
    std::unique_lock lock(m_mutex);
    m_shown.push_back(box);
    m_changed.notify_all();
    if (answer) {
      const bool a = *answer;
      // `done` may lead straight to another box, which needs this mutex, so the lock has to go
      // first.
      lock.unlock();
      done(a);
      return;
    }
    m_held.push_back(std::move(done));
  }

  std::vector<MessageBox> shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }
  // Waits until `count` boxes have been shown.
  bool wait_shown(std::size_t count, std::chrono::milliseconds limit = 10s) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_shown.size() >= count; });
  }
  // Answers the oldest held box.
  void settle(bool yes) {
    std::function<void(bool)> done;
    {
      std::lock_guard lock(m_mutex);
      // With no box held this does nothing, and the answer is not kept for a later box. Call
      // wait_shown first.
      if (m_held.empty()) return;
      done = std::move(m_held.front());
      m_held.erase(m_held.begin());
    }
    // Runs on the test's thread and outside the lock, so the callback may open the next box.
    done(yes);
  }

  // Set this before a box can appear, because tests write it without the mutex. Clearing it makes
  // boxes wait for settle().
  std::optional<bool> answer = true;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<MessageBox> m_shown;
  std::vector<std::function<void(bool)>> m_held;
};

// A trusted-extensions file that already holds `ids`, as an earlier Allow leaves it.
inline void write_trusted_file(const fs::path& data_dir, const std::vector<std::string>& ids) {
  std::vector<extension_bridge::TrustedExtension> list;
  for (const auto& id : ids) list.push_back({id, std::nullopt, "2026-01-01T00:00:00.000Z"});
  // An ofstream creates the file but not its folders, and the data folder does not exist before
  // the first start.
  fs::create_directories(data_dir);
  // The temporary stream closes at the end of this statement, so the file is complete on disk when
  // the function returns. Earlier content is replaced.
  std::ofstream(data_dir / extension_bridge::kTrustedExtensionsFile)
      << extension_bridge::trusted_extensions_text(list);
}

// Tests derive from this and call start() themselves, since SetUp only prepares the surroundings.
// That leaves room to change options, dialogs or the trusted file first.
class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only variables that are set get an entry. TearDown relies on that to tell "restore the old
    // value" from "unset", so a test may change any of the four.
    for (const char* name : {"HOME", "USERPROFILE", "TRESSIVAL_EXTENSION_IDS", "XDG_DATA_HOME"})
      if (const char* v = std::getenv(name)) m_saved[name] = v;
    // The process id and test name keep test processes that run side by side out of each other's
    // folders.
    root = fs::temp_directory_path() / ("bridge-it-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("USERPROFILE");

    logs = std::make_shared<LogCapture>();
    auto logger = std::make_shared<spdlog::logger>("bridge-test", logs);
    logger->set_level(spdlog::level::debug);
    // Replaces the logger for the whole process, so lines written through spdlog's default logger
    // end up in `logs`.
    spdlog::set_default_logger(logger);

    app = std::make_shared<app::AppHandle>(
        runtime, [this](const std::string& e, const Json& p) { events.record(e, p); });
    app->set_app_data_dir(root / "data");
    // The agent allows every extension unless a test says otherwise.
    dialogs = std::make_shared<ScriptedDialogs>();
    app->provide<deskshell::Dialogs>(dialogs);
  }

  void TearDown() override {
    // Stops the runtime before the environment is restored and the folder removed, so that bridge
    // work does not run on while they change.
    runtime.stop();
    for (const char* name : {"HOME", "USERPROFILE", "TRESSIVAL_EXTENSION_IDS", "XDG_DATA_HOME"}) {
      if (m_saved.count(name))
        ::setenv(name, m_saved[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
    fs::remove_all(root);
  }

  extension_bridge::BridgeOptions options() {
    extension_bridge::BridgeOptions o;
    // Port 0 asks the system for a free port. With the manual clock and no pause, time limits pass
    // only when the test advances them.
    o.ports = {0};
    o.clock = clock;
    o.stale_pid_pause = 0ms;
    return o;
  }

  // Starts the bridge; the bound port, or 0 after a failed start (its error in start_error).
  std::uint16_t start(extension_bridge::BridgeOptions o) {
    // Written before the bridge starts, so that the start already counts this extension as
    // allowed.
    if (trust_fake_extension) write_trusted_file(root / "data", {std::string(fakes::kFakeExtensionId)});
    bridge = extension_bridge::new_bridge_state(app, std::move(o));
    app->manage_bridge_state(bridge);
    auto started = fakes::run_sync(runtime, extension_bridge::start_extension_bridge(bridge));
    if (!started) {
      start_error = started.error();
      // Port 0 is never a bound port, so callers can use it as the failure value.
      return 0;
    }
    port = *started;
    return port;
  }
  std::uint16_t start() { return start(options()); }

  // A request running on the runtime while the test drives the extension.
  std::future<Result<Json>> request(std::string action, Json payload,
                                    std::optional<std::uint64_t> timeout = {}) {
    // The promise is shared because the coroutine goes on after this function has returned the
    // future.
    auto done = std::make_shared<std::promise<Result<Json>>>();
    auto future = done->get_future();
    // The lambda captures nothing and takes everything as parameters. Parameters are copied into
    // the coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension. The shared_ptr among them keeps the bridge state alive until the answer is in.
    asio::co_spawn(
        runtime.io(),
        [](std::shared_ptr<BridgeState> b, std::string a, Json p, std::optional<std::uint64_t> t,
           std::shared_ptr<std::promise<Result<Json>>> d) -> asio::awaitable<void> {
          d->set_value(co_await extension_bridge::request_extension(*b, a, std::move(p), t));
        }(bridge, std::move(action), std::move(payload), timeout, done),
        asio::detached);
    return future;
  }

  // Only waits; the result stays in the future for the caller's get().
  template <class T>
  static bool ready(std::future<T>& f, std::chrono::milliseconds limit = 10s) {
    return f.wait_for(limit) == std::future_status::ready;
  }

  // A connected, authenticated fake extension.
  std::unique_ptr<fakes::FakeExtension> connected_extension(fakes::FakeExtension::Options o = {}) {
    auto ext = std::make_unique<fakes::FakeExtension>(std::move(o));
    // Counted before connecting, so the wait below needs a new event. With two bridge-state events
    // already logged it waits for the third, where a plain wait would be satisfied by an old one.
    const std::size_t before = events.payloads("bridge-state").size();
    auto r = ext->connect_and_authenticate(port);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    EXPECT_TRUE(events.wait_for("bridge-state", before + 1));
    return ext;
  }

  // Declared first and so destroyed last, after the objects that were built on it.
  support::Runtime runtime{2, 2};
  std::shared_ptr<fakes::ManualClock> clock = std::make_shared<fakes::ManualClock>();
  // Declared before `app`, whose callback writes into it, so that it outlives the app.
  EventLog events;
  std::shared_ptr<LogCapture> logs;
  std::shared_ptr<app::AppHandle> app;
  std::shared_ptr<ScriptedDialogs> dialogs;
  // The scripted extension is one the agent allowed at an earlier start; pairing tests start without.
  bool trust_fake_extension = true;
  std::shared_ptr<BridgeState> bridge;
  std::uint16_t port = 0;
  std::string start_error;
  fs::path root;

 private:
  std::map<std::string, std::string> m_saved;
};

}  // namespace tressival::testing
