/*
 * Converts a span's identity to and from the text of a traceparent value. Parsing checks the
 * length, version and dashes before it decodes the fields at their fixed offsets, and stops at the
 * first mismatch, so a caller gets a whole context or none. Formatting joins the same fields in
 * the same order.
 */
#include "app/otel_trace_context.hpp"

#include <algorithm>

namespace tressival::app {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is refused: the format requires lower-case hex
}

template <std::size_t N>
bool read_hex(std::string_view text, std::array<std::uint8_t, N>& out) {
  // The exact size keeps the indexing below in range. Each byte takes two digits: "af" gives 10 *
  // 16 + 15 = 175.
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    int hi = hex_digit(text[2 * i]);
    int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

template <std::size_t N>
bool all_zero(const std::array<std::uint8_t, N>& a) {
  return std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
}

// Fields of 2, 32, 16 and 2 characters plus three dashes.
constexpr std::size_t kVersion00Length = 55;

}  // namespace

std::optional<SpanContext> parse_traceparent(std::string_view value) {
  // Must come first: the fixed offsets used below all lie within these 55 characters.
  if (value.size() < kVersion00Length) return std::nullopt;
  std::array<std::uint8_t, 1> version{};
  if (!read_hex(value.substr(0, 2), version) || version[0] == 0xff) return std::nullopt;
  // Version 00 is exactly four fields; a later version may append fields after a further dash.
  if (version[0] == 0x00 ? value.size() != kVersion00Length
                         : (value.size() > kVersion00Length && value[kVersion00Length] != '-'))
    return std::nullopt;
  if (value[2] != '-' || value[35] != '-' || value[52] != '-') return std::nullopt;

  SpanContext ctx;
  std::array<std::uint8_t, 1> flags{};
  if (!read_hex(value.substr(3, 32), ctx.trace_id) || !read_hex(value.substr(36, 16), ctx.span_id) ||
      !read_hex(value.substr(53, 2), flags))
    return std::nullopt;
  if (all_zero(ctx.trace_id) || all_zero(ctx.span_id)) return std::nullopt;
  // The whole byte is kept, although sampled() reads only its lowest bit.
  ctx.flags = flags[0];
  return ctx;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // The high half goes first, so 0xaf is written as "af".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

// The context does not store a version, so one read from a later version is written as 00 too.
std::string format_traceparent(const SpanContext& context) {
  const std::uint8_t flags[] = {context.flags};
  return "00-" + to_hex(context.trace_id) + "-" + to_hex(context.span_id) + "-" + to_hex(flags);
}

}  // namespace tressival::app
