#pragma once

// The environment switches that pick between an in-process path this build does not contain and the
// path that stays in charge, and the error of the in-process image path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tressival::commands {

// PHASE2_NATIVE: on for "1", "on", "yes" or "true" after trimming Unicode white space and lowering
// ASCII letters; an absent or non-UTF-8 value is off.
bool phase2_switch_on(std::optional<std::string_view> value);
// IMAGE_PROCESSING_USE_NATIVE: on only for the exact texts "1", "on", "true" and "TRUE".
bool image_processing_switch_on(std::optional<std::string_view> value);

// The switches as the process environment holds them now.
bool phase2_native_enabled();
bool image_processing_native_enabled();

struct ImageProcessingError {
  enum class Kind { NotCompiled, RuntimeDisabled, Decode, TooSmall, Encode, Watermark, Io, Other };
  Kind kind;
  std::string detail{};                 // Decode, Encode, Watermark, Io, Other
  std::uint32_t width = 0, height = 0;  // TooSmall
};

std::string image_processing_error_text(ImageProcessingError error);

}  // namespace tressival::commands
