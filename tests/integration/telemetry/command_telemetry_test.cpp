// Command calls through the dispatcher, with the process's telemetry started as the program starts it:
// the account commands open their span once their arguments are decoded, and only a failed token
// refresh is reported.

#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.hpp"
#include "app/error_reporting.hpp"
#include "app/otel.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_backend.hpp"
#include "integration/fakes/fake_collector.hpp"

using namespace tressival;
using namespace tressival::app;
using namespace std::chrono_literals;

namespace {

// Sends commands through the dispatcher with error reporting and tracing running, then counts what
// reaches a loopback ingest and a loopback collector. Everything sits in one test because both are
// set up for the whole process, and the counts add up from step to step, so a new call in the
// middle shifts each later expectation. Delivery happens in the background; flush before counting,
// or shut down as the last step does.
constexpr const char* kSampledParent = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

// Gives each call its own app handle and state, pointed at the fake backend, so nothing kept in
// the state carries over between calls. The callback fills a promise and the function blocks on
// it, which is why the callback can capture that local by reference.
CommandResult call(support::Runtime& runtime, const fakes::FakeBackend& backend, std::string name,
                   Json args) {
  auto handle = std::make_shared<AppHandle>(runtime, nullptr);
  auto config = default_backend_config();
  config.supabase_url = backend.base_url();
  config.supabase_anon_key = backend.anon_key();
  handle->manage_app_state(std::make_shared<AppState>(config));
  std::promise<CommandResult> answered;
  CommandCall c{.name = std::move(name), .args = std::move(args), .app = handle};
  EXPECT_TRUE(invoke_handler(std::move(c), [&](CommandResult r) { answered.set_value(std::move(r)); }));
  return answered.get_future().get();
}

// The only test of this program that starts the process's telemetry.
TEST(CommandTelemetry, OnlyTheAccountCommandsSpanAndOnlyAFailedRefreshIsReported) {
  fakes::FakeCollector collector;
  fakes::FakeErrorIngest ingest;
  fakes::FakeBackend backend;
  std::FILE* notes = std::tmpfile();
  init_error_reporting({.dsn = ingest.dsn(), .environment = "test"}, notes);
  init_otel({.filter = LogFilter::defaults(),
             .api_key = "key-1",
             .endpoint = collector.traces_url(),
             .colors = ColorMode::Never},
            notes);
  std::fclose(notes);
  support::Runtime runtime(2);
  // An ASSERT in a lambda leaves only the lambda, so a flush that times out marks the test failed
  // but the steps after it still run.
  auto flush = [] {
    ASSERT_TRUE(flush_error_reports(10s));
    ASSERT_TRUE(flush_otel(10s));
  };

  auto failed = call(runtime, backend, "refresh_token",
                     Json{{"params", {{"refresh_token", "gone"}}}, {"traceparent", kSampledParent}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error(),
      "Token refresh failed (400): refresh_token_not_found Invalid Refresh Token: Refresh Token Not Found");
  flush();

  auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  auto event = *envelopes[0].envelope.event();
  EXPECT_EQ(event["tags"], (Json{{"command", "refresh_token"}, {"kind", "command_error"}}));
  EXPECT_EQ(event["message"]["formatted"], "refresh_token: " + failed.error());
  // Passes both when the key is absent and when it is present but empty.
  EXPECT_FALSE(event.contains("extra") && !event["extra"].empty()) << event.dump();
  EXPECT_EQ(event["environment"], "test");

  auto spans = collector.spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].span["name"], "refresh_token");
  EXPECT_EQ(spans[0].attribute("rpc.method"), "refresh_token");
  EXPECT_EQ(spans[0].attribute("rpc.system"), "deskshell");
  // The trace id and the parent id are the second and third fields of the traceparent argument, so
  // the span joins the caller's trace instead of starting its own.
  EXPECT_EQ(spans[0].span["traceId"], "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(spans[0].span["parentSpanId"], "00f067aa0ba902b7");
  EXPECT_EQ(spans[0].request.header("x-honeycomb-team"), "key-1");

  // A failed sign-in has its span but no report.
  auto login = call(runtime, backend, "login",
                    Json{{"credentials", {{"email", "nobody@example.com"}, {"password", "x"}}},
                         {"traceparent", kSampledParent}});
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), "Invalid login credentials");
  flush();
  // The ingest still holds only the refresh report, while the collector has gained a second span.
  EXPECT_EQ(ingest.envelopes().size(), 1u);
  spans = collector.spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].attribute("rpc.method"), "login");
  EXPECT_EQ(spans[1].span["parentSpanId"], "00f067aa0ba902b7");

  // Arguments that do not decode, and other commands' failures, give neither.
  for (auto [name, args] : std::vector<std::pair<std::string, Json>>{
           {"refresh_token", Json{{"params", Json::object()}, {"traceparent", kSampledParent}}},
           {"refresh_token", Json{{"params", {{"refresh_token", "gone"}}}, {"traceparent", 7}}},
           {"login", Json{{"credentials", {{"email", "a@b.c"}}}, {"traceparent", kSampledParent}}},
           {"open_macos_security_settings", Json{{"traceparent", kSampledParent}}},
       }) {
    // The rows are a missing refresh_token, a traceparent that is a number, a missing password,
    // and a command that is not an account command. Each call has to fail, yet leave all the
    // counts below as they were.
    EXPECT_FALSE(call(runtime, backend, name, args)) << name << " " << args.dump();
  }
  flush();
  EXPECT_EQ(ingest.envelopes().size(), 1u);
  EXPECT_EQ(collector.spans().size(), 2u);
  // Only the first refresh and the login got as far as the backend; the four calls above failed
  // before any request was made.
  EXPECT_EQ(backend.server().requests().size(), 2u);

  // Under an unsampled parent a failed refresh is reported but not exported; after shut-down no span is.
  (void)call(runtime, backend, "refresh_token",
             Json{{"params", {{"refresh_token", "gone"}}},
                  {"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00"}});
  // Tracing stops before the last refresh while error reporting still runs, so that call can add a
  // report but no span.
  shutdown_otel(10s);
  (void)call(runtime, backend, "refresh_token",
             Json{{"params", {{"refresh_token", "gone"}}}, {"traceparent", kSampledParent}});
  // Stands in for a flush: reports still waiting are delivered before it returns. One report from
  // the start plus one from each of the two last refreshes makes 3.
  shutdown_error_reporting(10s);
  EXPECT_EQ(collector.spans().size(), 2u);
  EXPECT_EQ(ingest.envelopes().size(), 3u);
}

}  // namespace
