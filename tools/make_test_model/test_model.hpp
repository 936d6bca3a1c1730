#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tressival::tools {

// Tiny random-weight GGUF models (qwen2 architecture) with the vocabulary of a vocabulary-only GGUF file,
// so that the real llama.cpp can be tested without downloading a model.
enum class TestModelVariant {
  Random,     // random weights: varied output that only the seed decides
  Repeat,     // every sampled token is kRepeatWord
  Eog,        // the first sampled token ends the generation
  Script,     // always answers kScriptText, then an unfinished UTF-8 character, then ends
  Penalty,    // the characters of kPenaltyAlphabet preferred in that order, each by a wide margin
  Truncated,  // a Random model cut in half: loading it fails
  Sparse,     // a Repeat model padded (without using disk) past discovery's 500,000,000-byte floor
  Bench,      // about 0.5B parameters of realistic shape, Q4_K, random weights; never ends by itself
};

inline constexpr std::string_view kRepeatWord = " hello";
// The emoji's four bytes come from four separate tokens.
inline constexpr std::string_view kScriptText = " Hi\xF0\x9F\x98\x80 there";
// What the Script model sends after kScriptText before it ends: two bytes of a three-byte character.
inline constexpr std::string_view kScriptUnfinished = "\xE2\x82";
// With greedy sampling and a strong repetition penalty the Penalty model walks this alphabet and comes back
// to its first character exactly when that one leaves the penalty window.
inline constexpr std::string_view kPenaltyAlphabet =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnop";
inline constexpr std::uint64_t kSparseBytes = 500'000'512;

std::optional<TestModelVariant> parse_test_model_variant(std::string_view name);

// The vocabulary file of the pinned llama.cpp that the models copy their tokenizer from.
std::filesystem::path default_vocab_path();

// The tokens the Bench model never draws (every end token among them).
Result<std::vector<std::int32_t>> bench_unsampled_tokens(
    const std::filesystem::path& vocab = default_vocab_path());

Result<void> write_test_model(const std::filesystem::path& out, TestModelVariant variant,
                              const std::filesystem::path& vocab = default_vocab_path(),
                              std::uint32_t seed = 42);

}  // namespace tressival::tools
