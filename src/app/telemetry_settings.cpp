/*
 * Turns environment variables into the settings for tracing and error reporting. Both readers take
 * the lookup as a parameter, so they work on any source of values; `process_env` is the one for
 * the real environment.
 */
#include "app/telemetry_settings.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "support/utf8.hpp"

namespace tressival::app {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !support::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

OtelSettings read_otel_settings(const EnvLookup& env) {
  auto filter_text = env("NATIVE_LOG");
  std::optional<LogFilter> filter;
  // An unparsable filter is dropped without a message and leaves `filter` empty, which selects the
  // defaults below.
  if (filter_text) {
    auto parsed = LogFilter::parse(*filter_text);
    if (parsed) filter.emplace(std::move(*parsed));
  }
  auto endpoint = env("OTLP_ENDPOINT");
  return OtelSettings{
      .filter = filter ? std::move(*filter) : LogFilter::defaults(),
      .api_key = env("HONEYCOMB_API_KEY").value_or(""),
      .endpoint = endpoint ? *endpoint : kDefaultOtlpEndpoint,
      .colors = color_mode_from_no_color(env("NO_COLOR")),
  };
}

ErrorReportingSettings read_error_reporting_settings(const EnvLookup& env) {
  return ErrorReportingSettings{
      .dsn = env("SENTRY_DSN_NATIVE").value_or(""),
      .environment = env("ENV").value_or("production"),
  };
}

const std::string& release_name() {
  // A local static is initialised once, even with several threads calling, so the returned
  // reference stays valid until the process exits.
  static const std::string name = fmt::format("{}@{}", kPackageName, kPackageVersion);
  return name;
}

}  // namespace tressival::app
