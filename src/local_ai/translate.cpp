/*
 * Turns an English listing into another language with one chat call to the generator.
 * translate_text builds the system and user prompts, waits for the answer, then passes its raw
 * text and model family to clean_translation. An answer that is blank after cleaning becomes an
 * error, so a successful result always holds text. Nothing here keeps state between calls.
 */
#include "local_ai/translate.hpp"

#include <fmt/format.h>

#include "local_ai/chat_template.hpp"
#include "local_ai/post_process.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {

GenerateOptions translation_options() {
  GenerateOptions o;
  // A low temperature keeps the draw close to the likeliest wording, which suits text whose
  // figures must be copied exactly.
  o.temperature = 0.2f;
  o.top_p = 0.9f;
  o.repeat_penalty = 1.1f;
  o.max_tokens = 1024;
  o.context_size = 4096;
  return o;
}

std::string translation_system_prompt(std::string_view language) {
  // {0} is positional, so one argument fills both places; a literal brace added to this text must
  // be doubled.
  return fmt::format(
      "You are a professional real-estate translator. You translate U.S. real-estate listing posts from "
      "English "
      "into {0}. You output ONLY the {0} translation — no preamble, no notes, no English, no explanation. "
      "Preserve the meaning and tone exactly. Do not add, remove, summarize, or embellish anything.",
      language);
}

std::string translation_user_prompt(std::string_view language, std::string_view english) {
  // The listing goes in as an argument, so braces inside it are not read as format fields. It
  // stays last because the marker line declares everything below it to be the listing.
  return fmt::format(
      "Translate the following Facebook Marketplace real-estate listing into {0}.\n"
      "\n"
      "RULES:\n"
      "- Output ONLY the {0} translation. No preamble like 'Here is the translation'. No English.\n"
      "- Preserve EVERY number exactly as written (8, 1,850, 2010, etc.). Do not convert or reformat "
      "numbers.\n"
      "- Preserve all prices and currency symbols exactly (e.g. $450,000 stays $450,000).\n"
      "- Preserve all emojis exactly (🛏️ 🛁 📐 🚗 ✨ etc.) and keep them in place.\n"
      "- Preserve all line breaks and the paragraph + bullet structure exactly.\n"
      "- Translate ONLY the words. Translate unit words too: 'beds' -> the {0} word, 'baths' -> the {0} "
      "word, "
      "'sqft'/'square feet' -> the {0} term, 'garage' -> the {0} word, 'Built' -> the {0} word, 'Highlights' "
      "-> "
      "the {0} word.\n"
      "- Do not translate the city/state name, street address, or any proper noun (agent name, brokerage "
      "name).\n"
      "\n"
      "===== LISTING (translate everything below this line) =====\n"
      "{1}",
      language, english);
}

std::string clean_translation(ModelFamily family, std::string_view raw) {
  // Stripping trims the answer, and an announcing line is only known by its line break: give it one back,
  // or an answer that is nothing but "Here is the translation:" would pass for the translation.
  const std::string stripped = strip_model_output(family, raw) + "\n";
  // The announcing line goes first, while the line break that identifies it is still where the
  // model put it.
  std::string text = layout_paragraphs(strip_translation_preamble(stripped));
  if (support::is_blank(text)) return {};
  return text;
}

// Both strings are taken by value so the coroutine frame owns them across the wait; the generator
// is only referenced and must outlive it.
asio::awaitable<Result<std::string>> translate_text(Generator& generator, std::string english,
                                                    std::string language) {
  TV_CO_TRY(auto out,
            co_await generator.chat(translation_system_prompt(language),
                                    translation_user_prompt(language, english), translation_options()));
  std::string text = clean_translation(out.family, out.raw);
  if (text.empty()) co_return err("translation produced empty output");
  co_return text;
}

}  // namespace tressival::local_ai
