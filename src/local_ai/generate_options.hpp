#pragma once

// GenerateOptions belongs with the request records; this stand-in keeps the engine building until they are
// there, with the same shape.
#if __has_include("local_ai/records.hpp")
#include "local_ai/records.hpp"
#else
#include <cstdint>
#include <optional>

namespace tressival::local_ai {

// The six optional generation settings; an absent one takes its default when the generation starts.
struct GenerateOptions {
  static constexpr float kDefaultTemperature = 0.75f;
  static constexpr float kDefaultTopP = 0.9f;
  static constexpr float kDefaultRepeatPenalty = 1.15f;
  static constexpr std::uint32_t kDefaultMaxTokens = 600;
  static constexpr std::uint32_t kDefaultSeed = 1234;
  static constexpr std::uint32_t kDefaultContextSize = 4096;

  std::optional<float> temperature;
  std::optional<float> top_p;
  std::optional<float> repeat_penalty;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> context_size;
};

}  // namespace tressival::local_ai
#endif
