#pragma once

// Whole sentences or closing lines removed by lists of patterns: pressure, school claims, event extras, hype
// and stock phrases. Empty text gives empty text.

#include <string>
#include <string_view>

namespace tressival::local_ai {

std::string drop_pressure_sentences(std::string_view text);
std::string drop_school_claims(std::string_view text);
// Event extras, hype, then stock phrases, then sentence spacing repaired.
std::string drop_stock_phrases(std::string_view text);
std::string drop_event_extras(std::string_view text);
std::string drop_hype_phrases(std::string_view text);
// A sentence mark glued to a capitalised word gets a space.
std::string fix_sentence_spacing(std::string_view text);
// Three or more line feeds in a row become two.
std::string collapse_extra_blank_lines(std::string_view text);

}  // namespace tressival::local_ai
