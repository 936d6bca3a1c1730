/*
 * Checks what error reporting and tracing do at start-up with missing, valid or malformed
 * settings. start_error_reporting hands its notes back as text next to the reporter, while
 * init_otel writes to a FILE, so that test passes a temporary file and reads it back. The no-op
 * test covers the calls made while no reporter is current.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/error_reporting.hpp"
#include "app/otel.hpp"

using namespace tressival::app;

namespace {

TEST(ErrorReportingStart, NotesTellWhetherReportsGoAnywhere) {
  struct Case {
    const char* dsn;
    bool active;
    std::string first_note;
  };
  // The hook note follows the DSN note in all three cases, with or without a reporter, so the
  // expected text is first_note plus this line.
  const std::string hook = "[sentry-init] Panic hook installed (auto-flush before abort)\n";
  for (const auto& c : std::vector<Case>{
           {"", false, "[sentry-init] No SENTRY_DSN_NATIVE set — Sentry is in no-op mode\n"},
           {"http://key@127.0.0.1:9/42", true,
            "[sentry-init] DSN configured — Native error monitoring active\n"},
           {"not a dsn", false,
            "[sentry-init] SENTRY_DSN_NATIVE is not a valid DSN (invalid DSN: no scheme) — Sentry is in "
            "no-op mode\n"},
       }) {
    auto start = start_error_reporting({.dsn = c.dsn, .environment = "production"});
    EXPECT_EQ(start.reporter != nullptr, c.active) << c.dsn;
    EXPECT_EQ(start.notes, c.first_note + hook) << c.dsn;
  }
}

TEST(ErrorReportingStart, NoOpModeSendsNothingAndAnswersTheNilIdentifier) {
  // The answers below hold only while no reporter is current, so the test stops here if one is.
  ASSERT_EQ(current_error_reporter(), nullptr);
  EXPECT_EQ(report_command_error("refresh_token", "E"), kNilEventId);
  EXPECT_TRUE(forward_page_envelope("{}\n"));
  EXPECT_TRUE(flush_error_reports(std::chrono::milliseconds(0)));
}

std::string read_all(std::FILE* f) {
  // The stream stands at its end after the notes were written; without the rewind the loop would
  // read nothing.
  std::rewind(f);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

// The only test of this program that starts tracing for the process.
TEST(OtelStart, WithoutAKeyWritesTheNoteAndInstallsNoTracer) {
  std::FILE* notes = std::tmpfile();
  ASSERT_NE(notes, nullptr);
  init_otel({.filter = LogFilter::defaults(),
             .api_key = "",
             .endpoint = kDefaultOtlpEndpoint,
             .colors = ColorMode::Never},
            notes);
  EXPECT_EQ(
      read_all(notes),
      "[otel] HONEYCOMB_API_KEY not set — Native OTel disabled (no tracing subscriber, no OTLP export). "
      "Plain log records still reach the log sink.\n");
  std::fclose(notes);
  EXPECT_FALSE(command_span("login", std::nullopt).recording());
}

}  // namespace
