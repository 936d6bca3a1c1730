#include "local_ai/wording_filters.hpp"

#include "local_ai/patterns.hpp"
#include "local_ai/sentence_removal.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

std::string remove_all_then_tidy(std::string_view text, std::span<const support::Regex> table) {
  if (text.empty()) return {};
  std::string t(text);
  for (const auto& re : table) t = remove_sentences(t, re);
  t = patterns::EXTRA_BLANK_LINES().replace_all(t, "\n\n");
  return std::string(support::trim(t));
}

// Line patterns end before the line break; the line goes with its break instead of leaving an empty line.
std::string drop_lines(std::string_view text, const support::Regex& line) {
  std::string out;
  std::size_t copied = 0;
  for (const auto& m : line.find_all(text)) {
    if (m.start() < copied) continue;
    out.append(text.substr(copied, m.start() - copied));
    copied = m.end();
    if (copied < text.size() && text[copied] == '\n') ++copied;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string drop_pressure_sentences(std::string_view text) {
  return remove_all_then_tidy(text, patterns::PRESSURE_PATTERNS());
}

std::string drop_school_claims(std::string_view text) {
  if (text.empty()) return {};
  std::string t = drop_lines(text, patterns::SCHOOL_BULLET());
  t = remove_sentences(t, patterns::SCHOOL_SENTENCE());
  t = patterns::EXTRA_BLANK_LINES().replace_all(t, "\n\n");
  return std::string(support::trim(t));
}

std::string drop_event_extras(std::string_view text) {
  return remove_all_then_tidy(text, patterns::EVENT_EXTRA_PATTERNS());
}

std::string drop_hype_phrases(std::string_view text) {
  return remove_all_then_tidy(text, patterns::HYPE_PATTERNS());
}

std::string fix_sentence_spacing(std::string_view text) {
  if (text.empty()) return {};
  std::string t = patterns::MISSING_SENTENCE_SPACE().replace_all(text, "$1 $2");
  t = patterns::EXTRA_BLANK_LINES().replace_all(t, "\n\n");
  return std::string(support::trim(t));
}

std::string drop_stock_phrases(std::string_view text) {
  if (text.empty()) return {};
  std::string t = drop_event_extras(text);
  t = drop_hype_phrases(t);
  t = remove_all_then_tidy(t, patterns::STOCK_PHRASE_PATTERNS());
  return fix_sentence_spacing(t);
}

}  // namespace tressival::local_ai
