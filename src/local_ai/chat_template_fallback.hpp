#pragma once

// A minimal stand-in for the chat templates (build_chat_prompt / strip_model_output), used only while
// local_ai/chat_template.hpp is not in the tree. It knows the two turn markups and the tags to remove, but
// not the leading-reasoning removal of the full version.
#include <string>
#include <string_view>

#include "local_ai/model_family.hpp"

namespace tressival::local_ai {

std::string build_chat_prompt(ModelFamily family, std::string_view system, std::string_view user);
std::string strip_model_output(ModelFamily family, std::string_view raw);

}  // namespace tressival::local_ai
