#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/log_filter.hpp"

namespace tressival::app {

inline constexpr const char* kPackageName = "tressival";
inline constexpr const char* kPackageVersion = "1.2.84";
inline constexpr const char* kServiceName = "tq-native";
inline constexpr const char* kDeploymentEnvironment = "production";
// The hosted collector's traces endpoint; OTLP_ENDPOINT replaces it.
inline constexpr const char* kDefaultOtlpEndpoint = "https://api.honeycomb.io/v1/traces";

// Reads one environment variable.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment; a value that is not valid UTF-8 counts as absent.
std::optional<std::string> process_env(const char* name);

struct OtelSettings {
  LogFilter filter;
  std::string api_key;  // empty: tracing off
  std::string endpoint;
  ColorMode colors;
};
// NATIVE_LOG (the default filter when absent or unparsable), HONEYCOMB_API_KEY, OTLP_ENDPOINT, NO_COLOR.
OtelSettings read_otel_settings(const EnvLookup& env);

struct ErrorReportingSettings {
  std::string dsn;  // empty: reports go nowhere
  std::string environment;
};
// SENTRY_DSN_NATIVE and ENV ("production" when absent).
ErrorReportingSettings read_error_reporting_settings(const EnvLookup& env);

// "tressival@1.2.84", computed once.
const std::string& release_name();

}  // namespace tressival::app
