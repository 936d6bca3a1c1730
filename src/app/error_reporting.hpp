#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/delivery_queue.hpp"
#include "app/error_report_dsn.hpp"
#include "app/error_report_event.hpp"
#include "app/telemetry_settings.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::app {

// The error-reporting client: builds events and sends them as envelopes to the project of its DSN
// from a background queue.
class ErrorReporter {
 public:
  static constexpr std::size_t kMaxBreadcrumbs = 100;
  static constexpr std::chrono::milliseconds kShutdownTimeout{2000};

  struct Options {
    Dsn dsn;
    EventDefaults defaults;
    DeliveryQueue::Options delivery;
    // Stack traces on events that carry none of their own.
    bool attach_stacktrace = true;
  };

  explicit ErrorReporter(Options options);

  // Completes the event, queues it and answers its identifier.
  std::string capture(Json event);
  // A page's own envelope, sent on to this client's project.
  Result<void> forward_envelope(std::string_view envelope);
  // Kept (the last 100) and attached to the events that follow.
  void add_breadcrumb(Json breadcrumb);

  bool flush(std::chrono::milliseconds timeout) { return m_queue.flush(timeout); }
  void shutdown(std::chrono::milliseconds timeout) { m_queue.shutdown(timeout); }
  const DeliveryQueue& queue() const { return m_queue; }

 private:
  support::HttpRequest envelope_request(std::string body) const;

  Options m_options;
  std::mutex m_mutex;
  std::deque<Json> m_breadcrumbs;
  DeliveryQueue m_queue;
};

// The identifier answered when nothing was sent.
inline constexpr const char* kNilEventId = "00000000000000000000000000000000";

// The client for these settings (null in no-op mode) and the start-up notes that go with it.
struct ErrorReportingStart {
  std::shared_ptr<ErrorReporter> reporter;
  std::string notes;
};
ErrorReportingStart start_error_reporting(const ErrorReportingSettings& settings);

// Start-up step: reads SENTRY_DSN_NATIVE and ENV, makes the process's client, installs the crash
// handlers, and writes the start-up notes to `notes`. Without a DSN (or with one that does not parse)
// nothing is ever sent and nothing fails. Runs once; later calls do nothing.
void init_error_reporting();
void init_error_reporting(const ErrorReportingSettings& settings, std::FILE* notes);

// The process's client; null in no-op mode.
std::shared_ptr<ErrorReporter> current_error_reporter();

// One error event for a failed command; answers its identifier (kNilEventId in no-op mode).
std::string report_command_error(std::string_view command, std::string_view error,
                                 const std::optional<Json>& extra = std::nullopt);

// What the shell's error-forwarding plugin calls with the page's reports.
Result<void> forward_page_envelope(std::string_view envelope);
void add_page_breadcrumb(Json breadcrumb);

// Waits at most `timeout` for the queued reports.
bool flush_error_reports(std::chrono::milliseconds timeout = ErrorReporter::kShutdownTimeout);
// At the end of the process: flushes with a bounded wait and refuses further reports.
void shutdown_error_reporting(std::chrono::milliseconds timeout = ErrorReporter::kShutdownTimeout);

// Crash path: an uncaught exception or std::terminate, and the fatal signals, report one fatal event and
// flush it (bounded) before the process ends as it would have. Installed by init_error_reporting.
void install_crash_handlers();

}  // namespace tressival::app
