// Every command call through the dispatcher, with the process's telemetry started as the program starts
// it: one span per call at the collector, one error event per failed call at the ingest.

#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.hpp"
#include "app/error_reporting.hpp"
#include "app/otel.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_collector.hpp"

using namespace tressival;
using namespace tressival::app;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSampledParent = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

CommandResult call(support::Runtime& runtime, std::string name, Json args) {
  auto handle = std::make_shared<AppHandle>(runtime, nullptr);
  handle->manage_app_state(app_state_new());
  std::promise<CommandResult> answered;
  CommandCall c{.name = std::move(name), .args = std::move(args), .app = handle};
  EXPECT_TRUE(invoke_handler(std::move(c), [&](CommandResult r) { answered.set_value(std::move(r)); }));
  return answered.get_future().get();
}

// The only test of this program that starts the process's telemetry.
TEST(CommandTelemetry, AFailedCallGivesOneErrorEventAndOneSpanNamingTheCommand) {
  fakes::FakeCollector collector;
  fakes::FakeErrorIngest ingest;
  std::FILE* notes = std::tmpfile();
  init_error_reporting({.dsn = ingest.dsn(), .environment = "test"}, notes);
  init_otel({.filter = LogFilter::defaults(),
             .api_key = "key-1",
             .endpoint = collector.traces_url(),
             .colors = ColorMode::Never},
            notes);
  std::fclose(notes);

  support::Runtime runtime(2);
  auto failed = call(runtime, "open_macos_security_settings", Json{{"_traceparent", kSampledParent}});
  ASSERT_FALSE(failed);
  ASSERT_TRUE(flush_error_reports(10s));
  ASSERT_TRUE(flush_otel(10s));

  auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  auto event = *envelopes[0].envelope.event();
  EXPECT_EQ(event["tags"], (Json{{"command", "open_macos_security_settings"}, {"kind", "command_error"}}));
  EXPECT_EQ(event["message"]["formatted"], "open_macos_security_settings: " + failed.error());
  EXPECT_EQ(event["environment"], "test");

  auto spans = collector.spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].span["name"], "open_macos_security_settings");
  EXPECT_EQ(spans[0].attribute("rpc.method"), "open_macos_security_settings");
  EXPECT_EQ(spans[0].attribute("rpc.system"), "deskshell");
  EXPECT_EQ(spans[0].span["traceId"], "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(spans[0].span["parentSpanId"], "00f067aa0ba902b7");
  EXPECT_EQ(spans[0].request.header("x-honeycomb-team"), "key-1");

  // A call under an unsampled parent is reported but not exported; after shut-down no span is.
  (void)call(runtime, "open_macos_security_settings",
             Json{{"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00"}});
  shutdown_otel(10s);
  (void)call(runtime, "open_macos_security_settings", Json{{"traceparent", kSampledParent}});
  shutdown_error_reporting(10s);
  EXPECT_EQ(collector.spans().size(), 1u);
  EXPECT_EQ(ingest.envelopes().size(), 3u);
}

}  // namespace
