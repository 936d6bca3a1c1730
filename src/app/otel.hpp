#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/log_filter.hpp"
#include "app/otel_exporter.hpp"
#include "app/otel_span.hpp"
#include "app/telemetry_settings.hpp"

namespace tressival::app {

// Start-up step: reads NATIVE_LOG, HONEYCOMB_API_KEY, OTLP_ENDPOINT and NO_COLOR, applies the colours to
// the log sink and, when a collector key is set, installs the process's tracer with its
// OTLP exporter. Never fails; runs once (later calls do nothing). The exporter sends from a thread of its
// own, so it needs nothing of the runtime.
void init_otel();
void init_otel(const OtelSettings& settings, std::FILE* notes);

// The plain log sink for these settings: information and above, in colour unless NO_COLOR says not.
void configure_log_sink(const OtelSettings& settings);

// Makes `tracer` the process's tracer with `filter` deciding whether command spans are enabled; null
// turns tracing off. For tests and for init_otel.
void install_tracer(std::shared_ptr<Tracer> tracer, LogFilter filter,
                    std::shared_ptr<OtlpHttpExporter> exporter = nullptr);

// The span of one command, "deskshell.command" with `otel.name` and `rpc.method` the command's name and
// `rpc.system` "deskshell", parented to the caller's trace when `traceparent` is a valid W3C value. A
// disabled span when tracing is off or the filter does not admit information for "tressival".
Span command_span(std::string_view name, const std::optional<std::string>& traceparent);

// Waits at most `timeout` for the spans handed to the exporter so far.
bool flush_otel(std::chrono::milliseconds timeout);
// Turns tracing off for good (later spans record nothing) and gives queued exports at most `timeout`.
void shutdown_otel(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace tressival::app
