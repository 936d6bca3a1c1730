#include "local_ai/sentence_removal.hpp"

#include "support/unicode.hpp"

namespace tressival::local_ai {

std::string remove_sentences(std::string_view text, const support::Regex& sentence) {
  return sentence.replace_all_with(text, [](const support::RegexMatch& m) {
    const std::string_view subject = m.subject();
    const std::string_view before = subject.substr(0, m.start());
    const std::string_view after = subject.substr(m.end());
    const bool text_before = !before.empty() && support::trim_end(before).size() == before.size();
    const bool text_after = !after.empty() && support::trim_start(after).size() == after.size();
    if (!text_before || !text_after) return std::string();
    const std::string_view match = m.str();
    const std::string_view tail = match.substr(support::trim_end(match).size());
    const auto nl = tail.find('\n');
    return nl == std::string_view::npos ? std::string(" ") : std::string(tail.substr(nl));
  });
}

}  // namespace tressival::local_ai
