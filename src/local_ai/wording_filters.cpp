#include "local_ai/wording_filters.hpp"

#include "local_ai/patterns.hpp"
#include "local_ai/sentence_removal.hpp"
#include "local_ai/text_lines.hpp"
#include "support/pattern_gate.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

// Three line feeds in a row, which the blank-line pattern needs; most texts have none.
bool has_blank_line_run(std::string_view text) {
  return support::find_text(text, "\n\n\n") != std::string_view::npos;
}

// Trimmed where it stands rather than copied.
std::string trimmed(std::string s) {
  const std::string_view kept = support::trim(s);
  const auto lead = static_cast<std::size_t>(kept.data() - s.data());
  s.resize(lead + kept.size());
  s.erase(0, lead);
  return s;
}

std::string tidy(std::string text) {
  if (has_blank_line_run(text)) text = collapse_extra_blank_lines(text);
  return trimmed(std::move(text));
}

std::string tidy(std::string_view text) {
  // Most texts have no run of three line feeds: one copy, of the trimmed text.
  if (!has_blank_line_run(text)) return std::string(support::trim(text));
  return trimmed(collapse_extra_blank_lines(text));
}

std::string remove_all_then_tidy(std::string_view text, const SentenceTable& table) {
  if (text.empty()) return {};
  return tidy(table.remove_all(text));
}

// Line patterns end before the line break; the line goes with its break instead of leaving an empty line.
std::string drop_lines(std::string_view text, const support::TextGrams& grams, const support::Regex& line) {
  std::string out;
  std::size_t copied = 0;
  for (const auto& m : line.find_all(text, &grams)) {
    if (m.start() < copied) continue;
    out.append(text.substr(copied, m.start() - copied));
    copied = m.end();
    if (copied < text.size() && text[copied] == '\n') ++copied;
  }
  out.append(text.substr(copied));
  return out;
}

// What SCHOOL_BULLET needs, read by hand: a line that opens, after blanks, with a bullet mark ("-", "*",
// or "–" and "•", which are not ASCII). A byte outside ASCII before it may be a Unicode blank, and lets the
// pattern run.
bool some_line_opens_with_bullet(std::string_view text) {
  return some_line_opens(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; },
      [](char c) { return c == '-' || c == '*' || static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string collapse_extra_blank_lines(std::string_view text) {
  if (!has_blank_line_run(text)) return std::string(text);
  return patterns::EXTRA_BLANK_LINES().replace_all(text, "\n\n");
}

std::string drop_pressure_sentences(std::string_view text) {
  static const SentenceTable table(patterns::PRESSURE_PATTERNS());
  return remove_all_then_tidy(text, table);
}

std::string drop_school_claims(std::string_view text) {
  if (text.empty()) return {};
  static const SentenceTable sentences(std::span(&patterns::SCHOOL_SENTENCE(), 1));
  support::GatedText t{std::string(text)};
  if (some_line_opens_with_bullet(t.text()) && t.may_match(patterns::SCHOOL_BULLET()))
    t.update(drop_lines(t.text(), t.grams(), patterns::SCHOOL_BULLET()));
  return tidy(sentences.remove_all(t.text()));
}

std::string drop_event_extras(std::string_view text) {
  static const SentenceTable table(patterns::EVENT_EXTRA_PATTERNS());
  return remove_all_then_tidy(text, table);
}

namespace {

const SentenceTable& hype_table() {
  static const SentenceTable table(patterns::HYPE_PATTERNS());
  return table;
}

// What MISSING_SENTENCE_SPACE needs, read by hand: most texts have no mark glued to the next sentence.
// The marks are looked for one kind at a time, many bytes at a time.
bool has_glued_sentence(std::string_view text) {
  for (const char mark : {'.', '!', '?'}) {
    for (std::size_t i = text.find(mark); i != std::string_view::npos && i + 2 < text.size();
         i = text.find(mark, i + 1))
      if (text[i + 1] >= 'A' && text[i + 1] <= 'Z' && text[i + 2] >= 'a' && text[i + 2] <= 'z') return true;
  }
  return false;
}

// A space put between each mark and the sentence glued to it, then tidied.
std::string space_glued_sentences(std::string_view text) {
  return tidy(patterns::MISSING_SENTENCE_SPACE().replace_all(text, "$1 $2"));
}

// The same as remove_all_then_tidy for a text tidy gave: tidying it again changes nothing, so a table that
// removed nothing leaves it as it is without another search for blank lines.
std::string remove_all_from_tidy(std::string text, const SentenceTable& table) {
  if (text.empty()) return {};
  std::string out = table.remove_all(text);
  if (out == text) return out;
  return tidy(std::move(out));
}

}  // namespace

std::string drop_hype_phrases(std::string_view text) {
  return remove_all_then_tidy(text, hype_table());
}

std::string fix_sentence_spacing(std::string_view text) {
  if (text.empty()) return {};
  if (!has_glued_sentence(text)) return tidy(text);
  return space_glued_sentences(text);
}

std::string drop_stock_phrases(std::string_view text) {
  if (text.empty()) return {};
  static const SentenceTable stock(patterns::STOCK_PHRASE_PATTERNS());
  std::string t = remove_all_from_tidy(drop_event_extras(text), hype_table());
  t = remove_all_from_tidy(std::move(t), stock);
  // fix_sentence_spacing, whose tidying leaves this text as it is.
  if (!has_glued_sentence(t)) return t;
  return space_glued_sentences(t);
}

}  // namespace tressival::local_ai
