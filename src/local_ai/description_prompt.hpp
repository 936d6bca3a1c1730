#pragma once

// The user prompts of descriptions and titles and their system texts.

#include <string>
#include <string_view>
#include <vector>

#include "local_ai/records.hpp"

namespace tressival::local_ai {

std::string_view description_system_prompt();
std::string_view title_system_prompt();
std::string_view title_instructions();

std::string build_description_prompt(const ListingInput& listing, const VoiceStyle& voice);

// The first of the listing's remarks, public remarks and description that is present, even when empty.
const std::optional<std::string>& listing_remarks(const ListingInput& listing);

}  // namespace tressival::local_ai
