/*
 * Turns two environment variables into on/off answers and words the errors of the in-process image
 * path. Each switch has a pure function that judges an optional text and a thin wrapper that hands
 * it the variable's value, read afresh on each call. The two judge by different rules, so a text
 * that turns one on may leave the other off.
 */
#include "commands/native_switches.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>
#include <cstdlib>

#include "support/utf8.hpp"

namespace tressival::commands {

namespace {

// The view points into the environment's own storage, so it must be used before the variable is
// changed. A variable set to nothing gives an empty view, not nullopt.
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}

// Trims Unicode White_Space at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < len) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // `i` is already past the character just read; `start` follows only once that character proves
    // to be white space, so the first kept one stays in.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = i;
  }
  int32_t end = len;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, start, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

bool phase2_switch_on(std::optional<std::string_view> value) {
  if (!value || !support::is_valid_utf8(*value)) return false;
  std::string v(trim_unicode(*value));
  // Only A to Z are lowered, whatever the locale: " Yes " has become "yes" after this loop.
  for (auto& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

bool image_processing_switch_on(std::optional<std::string_view> value) {
  return value && (*value == "1" || *value == "on" || *value == "true" || *value == "TRUE");
}

bool phase2_native_enabled() {
  return phase2_switch_on(env("PHASE2_NATIVE"));
}
bool image_processing_native_enabled() {
  return image_processing_switch_on(env("IMAGE_PROCESSING_USE_NATIVE"));
}

std::string image_processing_error_text(ImageProcessingError error) {
  using Kind = ImageProcessingError::Kind;
  switch (error.kind) {
    case Kind::NotCompiled:
      return "image-processing Native path is not compiled into this build (Plinth feature "
             "`image-processing-native` is off)";
    case Kind::RuntimeDisabled:
      return "image-processing Native path is compiled but the runtime flag `image_processing.use_native` is "
             "off — sidecar path remains authoritative";
    case Kind::Decode:
      return fmt::format("image decode failed: {}", error.detail);
    case Kind::TooSmall:
      return fmt::format("image too small to fingerprint: {}x{} (minimum 100x100)", error.width,
                         error.height);
    case Kind::Encode:
      return fmt::format("image encode failed: {}", error.detail);
    case Kind::Watermark:
      return fmt::format("watermark render failed: {}", error.detail);
    case Kind::Io:
      return fmt::format("io error: {}", error.detail);
    case Kind::Other:
      return fmt::format("image processing error: {}", error.detail);
  }
  // Reached only by a `kind` outside the enumerators; without a default case, compilers can warn
  // when a new kind is not handled.
  return fmt::format("image processing error: {}", error.detail);
}

}  // namespace tressival::commands
