/*
 * Wraps a request in the turn markup of the model family and takes that markup out of the answer
 * again. Both functions branch on chat_template_kind, so a family's prompt and its clean-up stay
 * matched.
 */
#include "local_ai/chat_template.hpp"

#include "local_ai/patterns.hpp"
#include "local_ai/post_process.hpp"
#include "support/strings.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {

std::string build_chat_prompt(ModelFamily family, std::string_view system, std::string_view user) {
  const std::string_view system_text = support::trim(system);
  const std::string_view user_text = support::trim(user);
  std::string out;
  out.reserve(system.size() + user.size() + 64);
  if (chat_template_kind(family) == ChatTemplateKind::ChatMl) {
    if (!system_text.empty()) {
      out += "<|im_start|>system\n";
      out += system_text;
      out += "<|im_end|>\n";
    }
    out += "<|im_start|>user\n";
    out += user_text;
    out += "<|im_end|>\n<|im_start|>assistant\n";
  } else {
    // This template has no system role: the instruction opens the user's turn.
    out += "<start_of_turn>user\n";
    if (!system_text.empty()) {
      // Only the end is trimmed here, so leading white space of the system text stays, unlike in
      // the ChatMl branch; system_text just decides whether there is anything to write.
      out += support::trim_end(system);
      out += "\n\n";
    }
    out += user_text;
    out += "<end_of_turn>\n<start_of_turn>model\n";
  }
  return out;
}

std::string strip_model_output(ModelFamily family, std::string_view raw) {
  std::string text;
  if (chat_template_kind(family) == ChatTemplateKind::ChatMl) {
    // Whole blocks must go before the single tags: once the tags are gone, nothing marks where the
    // reasoning began or ended.
    text = patterns::THINK_BLOCK().replace_all(raw, "");
    for (std::string_view tag : {"<think>", "</think>", "<|im_end|>", "<|im_start|>", "<|endoftext|>"})
      text = support::replace_all_literal(text, tag, "");
  } else {
    text = std::string(raw);
    for (std::string_view tag : {"<end_of_turn>", "<start_of_turn>", "<eos>", "<bos>"})
      text = support::replace_all_literal(text, tag, "");
  }
  return std::string(support::trim(strip_leading_reasoning(text)));
}

}  // namespace tressival::local_ai
