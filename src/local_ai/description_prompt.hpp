#pragma once

// The user prompts of descriptions and titles, their system texts, and how much optional material a prompt
// may carry when the whole of it does not fit the model's context.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/records.hpp"

namespace tressival::local_ai {

// How much of the bulky optional material a prompt takes. The default is all of it, which is the prompt
// as written; the leaner ones exist because six long voice examples alone outgrow the context.
struct PromptAllowance {
  std::size_t voice_examples = 6;     // kept in their own order, the last ones go first
  std::size_t remarks_chars = 1500;   // MLS remarks, cut like any cleaned input
  std::size_t features_chars = 1000;  // the agent's key features
};

// From the whole prompt to the leanest: the voice examples one by one from the last, then the MLS remarks
// (shortened, then left out), then the key features (likewise). The property facts, the preferences, the
// agent and the rules are never cut: they are short and the text depends on them.
std::vector<PromptAllowance> allowance_ladder();

// The prompt under each allowance of the ladder, fullest first, without repeats.
std::vector<std::string> fitted_prompts(const std::function<std::string(const PromptAllowance&)>& build);

std::string_view description_system_prompt();
std::string_view title_system_prompt();
std::string_view title_instructions();

std::string build_description_prompt(const ListingInput& listing, const VoiceStyle& voice,
                                     const PromptAllowance& allowance = {});

// The first of the listing's remarks, public remarks and description that is present, even when empty.
const std::optional<std::string>& listing_remarks(const ListingInput& listing);

// A cleaned input cut to the allowance; nothing at all when the allowance is zero.
std::string sanitize_within(const std::optional<std::string>& text, std::size_t limit, std::size_t allowance);

}  // namespace tressival::local_ai
