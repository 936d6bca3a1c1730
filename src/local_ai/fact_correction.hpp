#pragma once

// Figures in a generated text rewritten to the listing's own values; year and acreage claims the listing
// cannot back are removed with their sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "local_ai/records.hpp"

namespace tressival::local_ai {

std::string correct_listing_facts(std::string_view text, const ListingInput& listing);

// False only when the text holds no figure in words before the unit: then AREA_IN_WORDS (SquareFeet), or
// ACRES_IN_WORDS and ACRES_PHRASE_IN_WORDS (Acres), find nothing in it.
enum class FigureUnit : std::uint8_t { SquareFeet, Acres };
bool may_state_in_words(std::string_view text, FigureUnit unit);

// The digits and periods of the text.
std::string keep_number_chars(std::string_view text);

// A listing value as the corrections read it: a JSON number, or a text with its commas removed (`sqft`), or a
// text of which only the digits and periods are kept (the other facts). A text that holds more than one
// number
// ("$450,000 - $475,000") gives none: the digits of a range are not one figure.
enum class NumberText : std::uint8_t { WithoutCommas, DigitsAndPeriods };
std::optional<double> read_fact_number(const std::optional<Json>& value, NumberText rule);

}  // namespace tressival::local_ai
