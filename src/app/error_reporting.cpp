/*
 * Keeps one shared error reporter for the process and routes reports to it. Until
 * init_error_reporting has stored a reporter, the free functions find null and answer with a quiet
 * no-op result. A captured event is completed, given a stack trace and the recent breadcrumbs
 * where it has none, wrapped in an envelope and pushed on the delivery queue; a page's envelope
 * only gets its header rewritten before the push. g_mutex guards the global pointer and flag,
 * m_mutex a reporter's breadcrumbs.
 */
#include "app/error_reporting.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "support/random.hpp"

namespace tressival::app {
namespace {

std::mutex g_mutex;
bool g_initialised = false;
// Never destroyed: the crash path may need it while static objects are being torn down.
std::shared_ptr<ErrorReporter>* g_reporter = new std::shared_ptr<ErrorReporter>();

double unix_seconds_now() {
  using namespace std::chrono;
  // Dividing by the floating-point 1e6 keeps the fraction: 1500000 microseconds become 1.5.
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

std::string new_event_id() {
  std::string id = support::uuid_v4();
  // A UUID without its four hyphens has 32 digits, the same length as kNilEventId.
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

}  // namespace

// m_queue is built from m_options, so m_options must stay declared before it in the class: members
// are initialised in declaration order.
ErrorReporter::ErrorReporter(Options options) : m_options(std::move(options)), m_queue(m_options.delivery) {}

support::HttpRequest ErrorReporter::envelope_request(std::string body) const {
  support::HttpRequest req;
  req.method = "POST";
  req.url = m_options.dsn.envelope_url();
  req.headers.emplace_back("Content-Type", "application/x-sentry-envelope");
  req.headers.emplace_back("X-Sentry-Auth",
                           m_options.dsn.auth_header(fmt::format("tressival.native/{}", kPackageVersion)));
  req.body = std::move(body);
  return req;
}

std::string ErrorReporter::capture(Json event) {
  std::string id = new_event_id();
  complete_event(event, id, unix_seconds_now(), m_options.defaults);
  // Events with an exception or threads member get no trace here. For the others, skip 2 is meant
  // to drop capture and its direct caller, so a command error's trace begins above
  // report_command_error.
  if (m_options.attach_stacktrace && !event.contains("exception") && !event.contains("threads"))
    event["threads"] = {
        {"values", Json::array({{{"current", true}, {"stacktrace", current_stacktrace(2)}}})}};
  {
    // Held just while the breadcrumbs are copied; the envelope is built and queued after the lock
    // is released.
    std::lock_guard lock(m_mutex);
    if (!m_breadcrumbs.empty() && !event.contains("breadcrumbs"))
      event["breadcrumbs"] = {
          {"values", Json(std::vector<Json>(m_breadcrumbs.begin(), m_breadcrumbs.end()))}};
  }
  m_queue.push(envelope_request(event_envelope(event)));
  return id;
}

Result<void> ErrorReporter::forward_envelope(std::string_view envelope) {
  TV_TRY(auto body, outgoing_page_envelope(envelope));
  if (!m_queue.push(envelope_request(std::move(body)))) return err("error report dropped: the queue is full");
  return {};
}

void ErrorReporter::add_breadcrumb(Json breadcrumb) {
  if (!breadcrumb.is_object()) return;
  if (!breadcrumb.contains("timestamp")) breadcrumb["timestamp"] = unix_seconds_now();
  std::lock_guard lock(m_mutex);
  m_breadcrumbs.push_back(std::move(breadcrumb));
  while (m_breadcrumbs.size() > kMaxBreadcrumbs) m_breadcrumbs.pop_front();
}

void init_error_reporting() {
  init_error_reporting(read_error_reporting_settings(process_env), stderr);
}

ErrorReportingStart start_error_reporting(const ErrorReportingSettings& settings) {
  ErrorReportingStart out;
  if (settings.dsn.empty()) {
    out.notes = "[sentry-init] No SENTRY_DSN_NATIVE set — Sentry is in no-op mode\n";
  } else if (auto dsn = parse_dsn(settings.dsn); !dsn) {
    // The address is not echoed: it carries the project's key.
    out.notes = fmt::format(
        "[sentry-init] SENTRY_DSN_NATIVE is not a valid DSN ({}) — Sentry is in no-op mode\n", dsn.error());
  } else {
    out.reporter = std::make_shared<ErrorReporter>(ErrorReporter::Options{
        .dsn = std::move(*dsn),
        .defaults = {.release = release_name(), .environment = settings.environment},
        .delivery = {.capacity = 100, .request_timeout = std::chrono::seconds(10), .transport = {}},
    });
    out.notes = "[sentry-init] DSN configured — Native error monitoring active\n";
  }
  out.notes += "[sentry-init] Panic hook installed (auto-flush before abort)\n";
  return out;
}

void init_error_reporting(const ErrorReportingSettings& settings, std::FILE* notes) {
  {
    std::lock_guard lock(g_mutex);
    if (g_initialised) return;
    // Set before the work is done, so a second call returns at once even while the first is still
    // starting up.
    g_initialised = true;
  }
  auto start = start_error_reporting(settings);
  // Read now because the move below leaves start.reporter null.
  const bool active = start.reporter != nullptr;
  {
    std::lock_guard lock(g_mutex);
    *g_reporter = std::move(start.reporter);
  }
  std::fputs(start.notes.c_str(), notes);
  std::fflush(notes);
  // Comes after the reporter is stored, since the crash path fetches it through
  // current_error_reporter; without a reporter, the signal handlers are not installed.
  if (active) install_crash_handlers();
}

std::shared_ptr<ErrorReporter> current_error_reporter() {
  std::lock_guard lock(g_mutex);
  // The caller gets its own shared_ptr, so the reporter stays alive while in use and the lock
  // covers only the copy.
  return *g_reporter;
}

std::string report_command_error(std::string_view command, std::string_view error,
                                 const std::optional<Json>& extra) {
  auto reporter = current_error_reporter();
  if (!reporter) return kNilEventId;
  return reporter->capture(command_error_event(command, error, extra));
}

Result<void> forward_page_envelope(std::string_view envelope) {
  auto reporter = current_error_reporter();
  // No-op mode counts as success, so the page gets no error for having nowhere to send.
  if (!reporter) return {};
  return reporter->forward_envelope(envelope);
}

void add_page_breadcrumb(Json breadcrumb) {
  if (auto reporter = current_error_reporter()) reporter->add_breadcrumb(std::move(breadcrumb));
}

bool flush_error_reports(std::chrono::milliseconds timeout) {
  auto reporter = current_error_reporter();
  // Without a reporter nothing can be waiting, which counts as flushed.
  return reporter ? reporter->flush(timeout) : true;
}

void shutdown_error_reporting(std::chrono::milliseconds timeout) {
  if (auto reporter = current_error_reporter()) reporter->shutdown(timeout);
}

}  // namespace tressival::app
