#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tressival::app {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

// A span's identity as W3C trace context carries it between processes.
struct SpanContext {
  TraceId trace_id{};
  SpanId span_id{};
  std::uint8_t flags = 0;

  bool sampled() const { return (flags & 0x01) != 0; }
  bool operator==(const SpanContext&) const = default;
};

// Reads a W3C `traceparent` value ("00-<32 hex>-<16 hex>-<2 hex>", lower-case hex). Unknown future
// versions are read by their first four fields. None for anything malformed, version ff, or an all-zero
// trace or parent identifier.
std::optional<SpanContext> parse_traceparent(std::string_view value);
// Writes the version-00 form.
std::string format_traceparent(const SpanContext& context);

std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace tressival::app
