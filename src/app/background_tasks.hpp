#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/app_handle.hpp"
#include "support/runtime.hpp"

namespace tressival::app {

inline constexpr std::chrono::seconds kHeartbeatPeriod{60};
inline constexpr std::chrono::seconds kMemoryCheckPeriod{60};
inline constexpr std::uint64_t kMemoryWarningThresholdMb = 500;

// The sleeps of the background tasks; tests drive time by hand instead of waiting.
class TaskClock {
 public:
  virtual ~TaskClock() = default;
  virtual asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) = 0;
};
// A steady timer of the runtime.
std::shared_ptr<TaskClock> steady_task_clock();

// The process's resident memory in bytes; none when the process cannot be read.
using ResidentMemoryReader = std::function<std::optional<std::uint64_t>()>;
// Reads /proc/<pid>/statm of the current process on every call.
ResidentMemoryReader process_memory_reader();
// The resident size (the second field, in pages) of a statm line, in bytes.
std::optional<std::uint64_t> parse_statm_resident_bytes(std::string_view statm, std::uint64_t page_size);
// The whole mebibytes to report when they exceed the threshold; none otherwise.
std::optional<std::uint64_t> memory_warning_mb(std::uint64_t resident_bytes);

// Every 60 s (a fresh sleep each cycle): "check-campaigns" then "check-scheduled-posts", payload null.
asio::awaitable<void> campaign_heartbeat(std::shared_ptr<AppHandle> app, std::shared_ptr<TaskClock> clock);
// Every 60 s: above 500 MiB resident, a warning line and, while the window "main" exists,
// "memory-warning" {memory_mb}.
asio::awaitable<void> memory_monitor(std::shared_ptr<AppHandle> app, std::shared_ptr<TaskClock> clock,
                                     ResidentMemoryReader reader);

// Start-up step: both tasks on the application's runtime, for the life of the process.
void start_background_tasks(const std::shared_ptr<AppHandle>& app);

}  // namespace tressival::app
