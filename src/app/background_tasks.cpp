/*
 * Runs two endless coroutines on the application's runtime: one emits periodic check events, the
 * other reads the process's resident memory and warns above a threshold. Both wait through a
 * TaskClock, and the reader is a parameter too, so the loops can run on other sources of time and
 * memory. Each coroutine holds a shared pointer to the handle and so keeps it alive while it runs.
 */
#include "app/background_tasks.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <charconv>
#include <fstream>
#include <string>

#include "app/window_state.hpp"

namespace tressival::app {
namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

class SteadyTaskClock final : public TaskClock {
 public:
  asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) override {
    // The timer lives in the coroutine's frame until the wait ends; the coroutine suspends
    // meanwhile and doesn't block its thread.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

// Emitting hands the event to the shell; a failure there must not end the task.
void emit_ignoring_errors(const AppHandle& app, const std::string& event, const Json& payload) {
  try {
    app.emit(event, payload);
  } catch (...) {
  }
}

}  // namespace

std::shared_ptr<TaskClock> steady_task_clock() {
  return std::make_shared<SteadyTaskClock>();
}

// Reads just the first two numbers and ignores the rest: "5000 1200 300" with pages of 4096 bytes
// gives 1200 * 4096 = 4915200. A missing, malformed or overflowing number among those two gives
// none.
std::optional<std::uint64_t> parse_statm_resident_bytes(std::string_view statm, std::uint64_t page_size) {
  auto skip_spaces = [&] {
    while (!statm.empty() && statm.front() == ' ') statm.remove_prefix(1);
  };
  auto next_number = [&]() -> std::optional<std::uint64_t> {
    // std::from_chars doesn't skip leading spaces itself and would fail on them.
    skip_spaces();
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(statm.data(), statm.data() + statm.size(), v);
    if (ec != std::errc() || ptr == statm.data()) return std::nullopt;
    statm.remove_prefix(static_cast<std::size_t>(ptr - statm.data()));
    return v;
  };
  if (!next_number()) return std::nullopt;  // total program size
  auto resident_pages = next_number();
  if (!resident_pages) return std::nullopt;
  return *resident_pages * page_size;
}

ResidentMemoryReader process_memory_reader() {
  const auto page_size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return [page_size]() -> std::optional<std::uint64_t> {
    // Opened anew on each call, so that each reading shows the current figure.
    std::ifstream in("/proc/" + std::to_string(getpid()) + "/statm");
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return parse_statm_resident_bytes(line, page_size);
  };
}

std::optional<std::uint64_t> memory_warning_mb(std::uint64_t resident_bytes) {
  // Division drops the fraction and the comparison is strict, so a reading warns only from one
  // whole mebibyte above the threshold.
  std::uint64_t mb = resident_bytes / kMebibyte;
  if (mb > kMemoryWarningThresholdMb) return mb;
  return std::nullopt;
}

asio::awaitable<void> campaign_heartbeat(std::shared_ptr<AppHandle> app, std::shared_ptr<TaskClock> clock) {
  for (;;) {
    // Waiting comes first, so nothing is emitted until one full period after the start.
    co_await clock->sleep_for(kHeartbeatPeriod);
    emit_ignoring_errors(*app, "check-campaigns", Json(nullptr));
    emit_ignoring_errors(*app, "check-scheduled-posts", Json(nullptr));
    spdlog::debug("[campaign-heartbeat] Emitted check-campaigns + check-scheduled-posts");
  }
}

asio::awaitable<void> memory_monitor(std::shared_ptr<AppHandle> app, std::shared_ptr<TaskClock> clock,
                                     ResidentMemoryReader reader) {
  for (;;) {
    co_await clock->sleep_for(kMemoryCheckPeriod);
    auto bytes = reader();
    // A failed reading skips this check only; the next period tries again.
    if (!bytes) continue;
    // No earlier warning is remembered, so the warning repeats at each check while usage stays
    // high.
    if (auto mb = memory_warning_mb(*bytes)) {
      spdlog::warn("[perf] Memory usage: {}MB (threshold: {}MB)", *mb, kMemoryWarningThresholdMb);
      // The event goes out through the main window; without one (closed, or no shell) only the line stays.
      if (main_window(*app)) emit_ignoring_errors(*app, "memory-warning", Json{{"memory_mb", *mb}});
    }
  }
}

void start_background_tasks(const std::shared_ptr<AppHandle>& app) {
  auto& runtime = app->runtime();
  runtime.spawn(campaign_heartbeat(app, steady_task_clock()));
  runtime.spawn(memory_monitor(app, steady_task_clock(), process_memory_reader()));
}

}  // namespace tressival::app
