#pragma once

#include <string>
#include <string_view>

#include "support/regex.hpp"

namespace tressival::local_ai {

// Removes every match of a whole-sentence pattern. A sentence pattern takes the space after the previous
// sentence's mark with it, so a match between two sentences leaves one separator behind (the line break it
// took, else a space): plain removal glued its neighbours together ("Great home.Call now.").
std::string remove_sentences(std::string_view text, const support::Regex& sentence);

}  // namespace tressival::local_ai
