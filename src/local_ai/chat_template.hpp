#pragma once

#include <string>
#include <string_view>

#include "local_ai/model_family.hpp"

namespace tressival::local_ai {

// The request wrapped in the family's own turn markup, ending with the opening of the model's turn so that
// the answer is its continuation. A blank system text writes no system part. A template stored in the model
// file is never consulted.
std::string build_chat_prompt(ModelFamily family, std::string_view system, std::string_view user);

// The answer text of a raw model output: the family's markup and reasoning blocks removed, a leading
// reasoning block dropped, trimmed.
std::string strip_model_output(ModelFamily family, std::string_view raw);

}  // namespace tressival::local_ai
