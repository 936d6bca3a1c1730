#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/dispatcher.hpp"
#include "app/otel.hpp"
#include "app/otel_otlp.hpp"
#include "app/state.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "integration/fakes/fake_backend.hpp"
#include "support/json.hpp"

using namespace tressival;
using namespace tressival::app;

namespace {

constexpr const char* kSampledParent = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

class RecordingProcessor final : public SpanProcessor {
 public:
  void on_end(SpanRecord span) override {
    std::lock_guard lock(m_mutex);
    m_spans.push_back(std::move(span));
  }
  std::vector<SpanRecord> spans() const {
    std::lock_guard lock(m_mutex);
    return m_spans;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<SpanRecord> m_spans;
};

std::optional<std::string> attribute(const SpanRecord& s, const std::string& key) {
  for (const auto& [k, v] : s.attributes)
    if (k == key) return v;
  return std::nullopt;
}

class CommandSpanTest : public ::testing::Test {
 protected:
  void SetUp() override { use_filter(LogFilter::defaults(), 1.0); }
  void TearDown() override { install_tracer(nullptr, LogFilter::defaults()); }

  void use_filter(LogFilter filter, double ratio) {
    std::int64_t t = 1000;
    auto clock = [t]() mutable { return t += 500; };
    install_tracer(
        std::make_shared<Tracer>(processor, Tracer::Options{.sample_ratio = ratio, .clock = clock}),
        std::move(filter));
  }

  std::shared_ptr<RecordingProcessor> processor = std::make_shared<RecordingProcessor>();
};

TEST_F(CommandSpanTest, NamesTheCommandAndJoinsTheCallersTrace) {
  {
    auto span = command_span("login", std::string("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));
    EXPECT_TRUE(span.recording());
  }
  auto spans = processor->spans();
  ASSERT_EQ(spans.size(), 1u);
  const auto& s = spans[0];
  EXPECT_EQ(s.name, "login");
  EXPECT_EQ(attribute(s, "rpc.method"), "login");
  EXPECT_EQ(attribute(s, "rpc.system"), "deskshell");
  EXPECT_EQ(to_hex(s.context.trace_id), "4bf92f3577b34da6a3ce929d0e0e4736");
  ASSERT_TRUE(s.parent_span_id);
  EXPECT_EQ(to_hex(*s.parent_span_id), "00f067aa0ba902b7");
  EXPECT_NE(to_hex(s.context.span_id), "00f067aa0ba902b7");
  EXPECT_TRUE(s.context.sampled());
  EXPECT_LT(s.start_unix_nanos, s.end_unix_nanos);
}

TEST_F(CommandSpanTest, WithoutAValidParentStartsANewTrace) {
  for (std::optional<std::string> tp : {std::optional<std::string>(), std::optional<std::string>(""),
                                        std::optional<std::string>("00-zz-00f067aa0ba902b7-01")}) {
    command_span("refresh_token", tp).end();
  }
  auto spans = processor->spans();
  ASSERT_EQ(spans.size(), 3u);
  for (const auto& s : spans) {
    EXPECT_FALSE(s.parent_span_id);
    EXPECT_NE(to_hex(s.context.trace_id), "00000000000000000000000000000000");
  }
  EXPECT_NE(spans[0].context.trace_id, spans[1].context.trace_id);
}

TEST_F(CommandSpanTest, UnsampledParentGivesAnUnsampledSpan) {
  command_span("login", std::string("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00")).end();
  auto spans = processor->spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_FALSE(spans[0].context.sampled());
}

TEST_F(CommandSpanTest, FilterAtWarnDisablesCommandSpans) {
  use_filter(*LogFilter::parse("warn"), 1.0);
  auto span = command_span("login", std::nullopt);
  EXPECT_FALSE(span.recording());
  span.end();
  EXPECT_TRUE(processor->spans().empty());
}

TEST_F(CommandSpanTest, AfterShutdownSpansRecordNothing) {
  shutdown_otel(std::chrono::milliseconds(0));
  auto span = command_span("login", std::nullopt);
  EXPECT_FALSE(span.recording());
  span.end();
  EXPECT_TRUE(processor->spans().empty());
}

// Commands through the dispatcher, against the fake backend (the bridge is made but never started).
class CommandCallSpanTest : public CommandSpanTest {
 protected:
  CommandResult call(std::string name, Json args) {
    auto handle = std::make_shared<AppHandle>(runtime, nullptr);
    auto config = default_backend_config();
    config.supabase_url = backend.base_url();
    config.supabase_anon_key = backend.anon_key();
    handle->manage_app_state(std::make_shared<AppState>(config));
    handle->manage_bridge_state(extension_bridge::new_bridge_state(handle, {}));
    std::promise<CommandResult> answered;
    CommandCall c{.name = std::move(name), .args = std::move(args), .app = handle};
    EXPECT_TRUE(invoke_handler(std::move(c), [&](CommandResult r) { answered.set_value(std::move(r)); }));
    return answered.get_future().get();
  }

  support::Runtime runtime{1};
  fakes::FakeBackend backend;
};

TEST_F(CommandCallSpanTest, TheSpanEndsBeforeTheAnswerAndOnlyTraceparentIsContinued) {
  backend.add_account("agent@example.com", "secret-1");
  ASSERT_TRUE(call("login", Json{{"credentials", {{"email", "agent@example.com"}, {"password", "secret-1"}}},
                                 {"traceparent", kSampledParent}}));
  auto spans = processor->spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(attribute(spans[0], "rpc.method"), "login");
  EXPECT_EQ(to_hex(*spans[0].parent_span_id), "00f067aa0ba902b7");

  // The page's own key is not the command's: the span starts a trace of its own.
  ASSERT_TRUE(call("login", Json{{"credentials", {{"email", "agent@example.com"}, {"password", "secret-1"}}},
                                 {"_traceparent", kSampledParent}}));
  spans = processor->spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_FALSE(spans[1].parent_span_id);
  EXPECT_NE(to_hex(spans[1].context.trace_id), "4bf92f3577b34da6a3ce929d0e0e4736");
}

TEST_F(CommandCallSpanTest, SpansOnlyTheCommandsThatOpenOneAndOnlyAfterDecoding) {
  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> methods;  // of the spans the call records
  };
  const std::vector<Case> cases = {
      {"refresh_token",
       {{"params", {{"refresh_token", "gone"}}}, {"traceparent", kSampledParent}},
       {"refresh_token"}},
      {"login", {{"credentials", {{"email", "x@example.com"}, {"password", "p"}}}}, {"login"}},
      {"sync_via_extension",
       {{"knownIds", Json::array()}, {"traceparent", kSampledParent}},
       {"sync_via_extension"}},
      {"refresh_token", {{"params", Json::object()}, {"traceparent", kSampledParent}}, {}},
      {"login", {{"credentials", {{"email", "x@example.com"}}}}, {}},
      {"login", {{"credentials", {{"email", "x@example.com"}, {"password", "p"}}}, {"traceparent", 1}}, {}},
      {"open_macos_security_settings", {{"traceparent", kSampledParent}}, {}},
      {"get_app_info", {{"traceparent", kSampledParent}}, {}},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    (void)call(c.name, c.args);
    auto spans = processor->spans();
    std::vector<std::string> methods;
    for (std::size_t i = seen; i < spans.size(); ++i) methods.push_back(*attribute(spans[i], "rpc.method"));
    seen = spans.size();
    EXPECT_EQ(methods, c.methods) << c.name << " " << c.args.dump();
  }
}

TEST(OtlpJson, EncodesOneSpanWithItsResourceAndScope) {
  SpanRecord s;
  s.context = *parse_traceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01");
  s.parent_span_id = SpanId{0, 0, 0, 0, 0, 0, 0, 9};
  s.name = "login";
  s.start_unix_nanos = 1700000000000000001;
  s.end_unix_nanos = 1700000000000000999;
  s.attributes = {{"rpc.method", "login"}};
  auto body =
      Json::parse(encode_otlp_traces({.attributes = {{"service.name", "tq-native"}}}, "tq-native", {s}));

  const auto& rs = body["resourceSpans"][0];
  EXPECT_EQ(rs["resource"]["attributes"][0],
            (Json{{"key", "service.name"}, {"value", {{"stringValue", "tq-native"}}}}));
  EXPECT_EQ(rs["scopeSpans"][0]["scope"]["name"], "tq-native");
  const auto& span = rs["scopeSpans"][0]["spans"][0];
  EXPECT_EQ(span["traceId"], "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(span["spanId"], "00f067aa0ba902b7");
  EXPECT_EQ(span["parentSpanId"], "0000000000000009");
  EXPECT_EQ(span["name"], "login");
  EXPECT_EQ(span["kind"], 1);
  // Nanosecond times keep every digit: they travel as texts.
  EXPECT_EQ(span["startTimeUnixNano"], "1700000000000000001");
  EXPECT_EQ(span["endTimeUnixNano"], "1700000000000000999");
  EXPECT_EQ(span["attributes"][0]["value"]["stringValue"], "login");
}

}  // namespace
