/*
 * Builds prompts and strips model output with nothing but the standard library, and compiles to an
 * empty unit when the full chat template header is present, so the two sets of definitions do not
 * clash. The Gemma families get their own turn markup and every other family the im_start form.
 */
#if !__has_include("local_ai/chat_template.hpp")
#include "local_ai/chat_template_fallback.hpp"

#include <algorithm>
#include <cctype>

namespace tressival::local_ai {
namespace {

bool is_gemma(ModelFamily f) { return f == ModelFamily::Gemma2It || f == ModelFamily::Gemma3RealEstate; }

// The cast matters where char is signed: a UTF-8 byte above 127 would reach std::isspace as a
// negative value, which is undefined.
std::string_view trim_end(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) {
  s = trim_end(s);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// The search resumes at the cut, so adjacent copies go too.
void remove_all(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string build_chat_prompt(ModelFamily family, std::string_view system, std::string_view user) {
  std::string out;
  out.reserve(system.size() + user.size() + 64);
  const bool has_system = !trim(system).empty();
  if (is_gemma(family)) {
    out += "<start_of_turn>user\n";
    if (has_system) out.append(trim_end(system)).append("\n\n");
    out.append(trim(user)).append("<end_of_turn>\n<start_of_turn>model\n");
  } else {
    if (has_system) out.append("<|im_start|>system\n").append(trim(system)).append("<|im_end|>\n");
    out.append("<|im_start|>user\n").append(trim(user)).append("<|im_end|>\n<|im_start|>assistant\n");
  }
  return out;
}

std::string strip_model_output(ModelFamily family, std::string_view raw) {
  std::string s(raw);
  if (is_gemma(family)) {
    for (auto tag : {"<end_of_turn>", "<start_of_turn>", "<eos>", "<bos>"}) remove_all(s, tag);
  } else {
    for (;;) {
      // Lowering works byte by byte and keeps the length, so offsets found in l are valid in s.
      // The copy is made anew each round because the erase shifts them.
      const std::string l = lower(s);
      const auto open = l.find("<think>");
      if (open == std::string::npos) break;
      const auto close = l.find("</think>", open);
      if (close == std::string::npos) break;
      // The 8 is the length of the closing tag: in "a<think>b</think>c" open is 1 and close is 9,
      // so 16 characters go and "ac" remains.
      s.erase(open, close + 8 - open);
    }
    for (auto tag : {"<think>", "</think>", "<|im_end|>", "<|im_start|>", "<|endoftext|>"}) remove_all(s, tag);
  }
  return std::string(trim(s));
}

}  // namespace tressival::local_ai
#endif
