#pragma once

// The translation of a finished English description into the agent's language, by the same model.

#include <string>
#include <string_view>

#include "local_ai/generator.hpp"
#include "local_ai/records.hpp"

namespace tressival::local_ai {

GenerateOptions translation_options();
std::string translation_system_prompt(std::string_view language);
std::string translation_user_prompt(std::string_view language, std::string_view english);

// The model's answer made into the translation: its markup stripped, an announcing first line dropped, laid
// out in paragraphs. Empty when nothing is left.
std::string clean_translation(ModelFamily family, std::string_view raw);

// The translation into `language` (a display name), or an error text; callers keep the English text then.
asio::awaitable<Result<std::string>> translate_text(Generator& generator, std::string english,
                                                    std::string language);

}  // namespace tressival::local_ai
