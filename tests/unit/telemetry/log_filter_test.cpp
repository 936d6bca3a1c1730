#include <gtest/gtest.h>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <map>

#include "app/log_filter.hpp"
#include "app/otel.hpp"
#include "app/telemetry_settings.hpp"
#include "deskshell/plugins.hpp"

using namespace tressival::app;

namespace {

struct FilterCase {
  const char* directives;
  const char* target;
  LogLevel level;
  bool enabled;
};

class LogFilterDecides : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterDecides, TheMostSpecificTargetWins) {
  const auto& c = GetParam();
  auto f = LogFilter::parse(c.directives);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->enabled(c.target, c.level), c.enabled) << c.directives << " / " << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogFilterDecides,
    ::testing::Values(FilterCase{"warn", "tressival", LogLevel::Info, false},
                      FilterCase{"warn", "tressival", LogLevel::Warn, true},
                      FilterCase{"info", "bridge", LogLevel::Debug, false},
                      FilterCase{"info,bridge=debug", "bridge", LogLevel::Debug, true},
                      FilterCase{"info,bridge=debug", "perf", LogLevel::Debug, false},
                      FilterCase{"bridge=debug,info", "bridge", LogLevel::Debug, true},
                      FilterCase{"bridge=debug", "perf", LogLevel::Warn, false},
                      FilterCase{"bridge=debug", "perf", LogLevel::Error, true},
                      FilterCase{"bridge", "bridge", LogLevel::Trace, true},
                      FilterCase{"off", "tressival", LogLevel::Error, false},
                      FilterCase{"info,tressival=off", "tressival", LogLevel::Error, false},
                      FilterCase{"DEBUG", "tressival", LogLevel::Debug, true},
                      FilterCase{"info , bridge = trace", "bridge", LogLevel::Trace, true},
                      FilterCase{"warn,bridge=trace,bridge=error", "bridge", LogLevel::Warn, false}));

TEST(LogFilter, RefusesDirectivesItCannotRead) {
  for (const char* bad : {"", ",", "bridge=loud", "=info", "a b=info", "bridge[span]=debug", "x=1=2"}) {
    EXPECT_FALSE(LogFilter::parse(bad)) << bad;
  }
}

TEST(LogFilter, DefaultsQuietTheHttpStackOnly) {
  auto f = LogFilter::defaults();
  EXPECT_TRUE(f.enabled("tressival", LogLevel::Info));
  EXPECT_TRUE(f.enabled("otel", LogLevel::Info));
  EXPECT_FALSE(f.enabled("tressival", LogLevel::Debug));
  for (const char* quiet : {"http", "curl", "opentelemetry"}) {
    EXPECT_FALSE(f.enabled(quiet, LogLevel::Info)) << quiet;
    EXPECT_TRUE(f.enabled(quiet, LogLevel::Warn)) << quiet;
  }
  EXPECT_EQ(f.most_verbose(), LogLevel::Info);
  EXPECT_EQ(LogFilter::parse("warn,bridge=trace")->most_verbose(), LogLevel::Trace);
  EXPECT_EQ(LogFilter::parse("off")->most_verbose(), LogLevel::Off);
}

TEST(LogFilter, TargetIsTheLinesAreaLabel) {
  EXPECT_EQ(log_line_target("[bridge] Listening on 52849"), "bridge");
  EXPECT_EQ(log_line_target("[campaign-heartbeat] Emitted"), "campaign-heartbeat");
  EXPECT_EQ(log_line_target("no label here"), "tressival");
  EXPECT_EQ(log_line_target("[] empty"), "tressival");
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(OtelSettings, ReadFromTheEnvironment) {
  auto none = read_otel_settings(env_of({}));
  EXPECT_EQ(none.api_key, "");
  EXPECT_EQ(none.endpoint, kDefaultOtlpEndpoint);
  EXPECT_EQ(none.colors, ColorMode::Auto);
  EXPECT_TRUE(none.filter.enabled("tressival", LogLevel::Info));

  auto set = read_otel_settings(env_of({{"HONEYCOMB_API_KEY", "k"},
                                        {"OTLP_ENDPOINT", "http://127.0.0.1:4318"},
                                        {"NATIVE_LOG", "warn"},
                                        {"NO_COLOR", "1"}}));
  EXPECT_EQ(set.api_key, "k");
  EXPECT_EQ(set.endpoint, "http://127.0.0.1:4318");  // a base URL is used unchanged
  EXPECT_EQ(set.colors, ColorMode::Never);
  EXPECT_FALSE(set.filter.enabled("tressival", LogLevel::Info));

  // An unreadable filter falls back to the defaults; an empty NO_COLOR leaves colours on.
  auto odd = read_otel_settings(env_of({{"NATIVE_LOG", "bridge=loud"}, {"NO_COLOR", ""}}));
  EXPECT_TRUE(odd.filter.enabled("tressival", LogLevel::Info));
  EXPECT_FALSE(odd.filter.enabled("http", LogLevel::Info));
  EXPECT_EQ(odd.colors, ColorMode::Auto);
}

TEST(ErrorReportingSettings, ReadFromTheEnvironment) {
  auto none = read_error_reporting_settings(env_of({}));
  EXPECT_EQ(none.dsn, "");
  EXPECT_EQ(none.environment, "production");
  auto set =
      read_error_reporting_settings(env_of({{"SENTRY_DSN_NATIVE", "http://k@h/1"}, {"ENV", "staging"}}));
  EXPECT_EQ(set.dsn, "http://k@h/1");
  EXPECT_EQ(set.environment, "staging");
  EXPECT_EQ(release_name(), "tressival@1.2.84");
}

}  // namespace

namespace {

// The log sink as the telemetry set-up leaves it, as the program's lines reach it.
class LogSinkSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = spdlog::default_logger();
    m_file = std::tmpfile();
    auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
        m_file, spdlog::color_mode::always);
    auto logger = std::make_shared<spdlog::logger>("log-filter-test", sink);
    logger->set_pattern("%^%l%$ %v");
    spdlog::set_default_logger(logger);
  }
  void TearDown() override {
    spdlog::set_default_logger(m_previous);
    std::fclose(m_file);
  }
  std::string written() {
    spdlog::default_logger()->flush();
    std::rewind(m_file);
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, m_file)) out.append(buf, n);
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> m_previous;
  std::FILE* m_file = nullptr;
};

TEST_F(LogSinkSettings, NativeLogLeavesThePlainSinkAtInformation) {
  // The page's own lines come through the log plugin; NATIVE_LOG is for the tracing side.
  const char* const values[] = {nullptr, "warn",  "error",        "off",
                                "debug", "trace", "bridge=debug", "not=valid=x"};
  const std::string expected = "info [page] Posting started\ninfo [bridge] Listening\nwarning [page] Slow\n";
  for (const char* value : values) {
    SCOPED_TRACE(value ? value : "(absent)");
    std::map<std::string, std::string> vars{{"NO_COLOR", "1"}};
    if (value) vars["NATIVE_LOG"] = value;
    configure_log_sink(read_otel_settings(env_of(vars)));
    const std::size_t before = written().size();
    deskshell::log_page_line(3, "[page] Posting started");
    deskshell::log_page_line(2, "[page] Rendered row 3");
    spdlog::info("[bridge] Listening");
    spdlog::debug("[bridge] Ping");
    deskshell::log_page_line(4, "[page] Slow");
    EXPECT_EQ(written().substr(before), expected);
  }
}

TEST_F(LogSinkSettings, NoColorRemovesTheColourCodesAndAgainPutsThemBack) {
  configure_log_sink(read_otel_settings(env_of({{"NO_COLOR", "1"}})));
  spdlog::info("[otel] plain");
  EXPECT_EQ(written().find('\x1b'), std::string::npos);
  configure_log_sink(
      {.filter = LogFilter::defaults(), .api_key = "", .endpoint = "", .colors = ColorMode::Always});
  spdlog::info("[otel] coloured");
  EXPECT_NE(written().find('\x1b'), std::string::npos);
  EXPECT_EQ(spdlog::default_logger()->sinks().size(), 1u);
}

}  // namespace
