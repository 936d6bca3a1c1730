#pragma once

// The input side of the on-device prompts: cleaning of agent- and listing-supplied text, reading the loosely
// typed listing values, the style blocks, the call-to-action presets, the length and price preferences, the
// voice examples and the translation languages.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/records.hpp"

namespace tressival::local_ai {

enum class LengthClass : std::uint8_t { Short, Medium, Long };
enum class PriceMention : std::uint8_t { Unset, Ensure, Remove };

struct StyleSuggestion {
  std::string_view block;
  LengthClass length;
};

struct CtaPreset {
  std::string_view key;
  std::string_view label;  // as the style screen offers it
  std::string_view text;
};
extern const std::array<CtaPreset, 5> kCtaPresets;

// The one cleaning step for every outside text that enters a prompt: control characters and chat-template
// tokens dropped, section markers and headings defused, injection phrases filtered, trimmed, cut to
// `max_chars` characters followed by "...".
std::string sanitize_prompt_input(std::string_view text, std::size_t max_chars);
// The same for a value that may be absent: an absent one is empty.
std::string sanitize_optional_prompt_input(const std::optional<std::string>& text, std::size_t max_chars);

bool value_is_meaningful(const std::optional<Json>& value);
std::string value_to_text(const Json& value);
std::string value_to_text(const std::optional<Json>& value);
// "$1,250,000", or "$2,500/mo" when monthly; a value that is not a number comes back as its text.
std::string format_price(const std::optional<Json>& value, bool monthly);

std::optional<StyleSuggestion> classify_listing_style(const ListingInput& listing);
std::optional<std::string_view> style_block(std::string_view name);
std::string_view cta_text(const std::optional<std::string>& preset);
std::optional<LengthClass> parse_length_class(std::string_view text);
PriceMention parse_price_mention(std::string_view text);
std::vector<std::string> select_voice_examples(const std::vector<std::string>& voice_examples);

struct LanguageName {
  std::string_view display_name;  // as the prompts name the language
  std::string_view code;
};
std::optional<LanguageName> language_name(std::string_view language);
bool is_english(std::string_view language);
// The first entry that is neither blank nor English.
std::optional<std::string> first_translation_language(const std::vector<std::string>& languages);

}  // namespace tressival::local_ai
