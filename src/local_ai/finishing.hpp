#pragma once

// A description is finished by the program, not the model: the model's own highlights list goes, the price
// preference and length cap apply, then the program's highlights, hashtags and call to action are appended.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/prompts.hpp"
#include "local_ai/records.hpp"

namespace tressival::local_ai {

struct FactLine {
  std::string_view key;
  std::string_view emoji;
  std::string text;
};

struct OutputPreferences {
  std::optional<std::string> cta;
  std::optional<std::vector<std::string>> highlight_fields;
  bool include_emojis = false;
  bool include_hashtags = false;
  bool include_bullet_points = false;
  PriceMention price_mention = PriceMention::Unset;
  std::optional<LengthClass> length;
};

// Taken from the agent's writing preferences and the length class the description was generated with.
OutputPreferences output_preferences(const VoiceStyle& voice, std::optional<LengthClass> length);

// At most seven facts, always in the same order, each only when the listing has it.
std::vector<FactLine> listing_fact_lines(const ListingInput& listing);
std::string format_highlights(std::string_view text, const ListingInput& listing,
                              const OutputPreferences& prefs);
// Appends "Offered at $450,000." unless the price is already there.
std::string ensure_price_mentioned(std::string_view text, const ListingInput& listing);
// Removes every sentence that states a dollar amount.
std::string strip_price_sentences(std::string_view text);
// The text up to its n-th sentence end.
std::string truncate_to_sentences(std::string_view text, std::size_t n);
// "san jose" gives "SanJose": runs of letters and digits, each capitalised, joined.
std::string hashtag_word(std::string_view text);

}  // namespace tressival::local_ai
