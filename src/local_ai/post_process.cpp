#include "local_ai/post_process.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "local_ai/patterns.hpp"
#include "local_ai/prompts.hpp"
#include "local_ai/text_lines.hpp"
#include "support/pattern_gate.hpp"
#include "support/strings.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::local_ai {
namespace {

using support::trim;
using support::trim_end;
using support::trim_start;

std::string collapse_blank_lines(std::string_view text) {
  return collapse_extra_blank_lines(text);
}

bool is_word_byte(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

// Single "*" or "_" emphasis unwrapped in one copying scan; the inner text is not scanned again.
std::string unwrap_single_emphasis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c != '*' && c != '_') {
      out.push_back(c);
      ++i;
      continue;
    }
    const bool glued = i > 0 && is_word_byte(s[i - 1]);
    if (glued || i + 1 == s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && s[j] != '\n' && s[j] != c) ++j;
    const bool closed = j < s.size() && s[j] == c;
    if (closed && j > i + 1 && (j + 1 == s.size() || !is_word_byte(s[j + 1]))) {
      out.append(s.substr(i + 1, j - i - 1));
      i = j + 1;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// For the line patterns that hold no literal: they match only where a line opens with one of `marks`.
bool some_line_opens_with(std::string_view text, std::string_view marks) {
  // The marks are a few bytes: compared one by one, where a search of them cost a call a line.
  return some_line_opens(
      text, [](char) { return false; },
      [marks](char c) { return std::find(marks.begin(), marks.end(), c) != marks.end(); });
}

std::string step_strip_leading_reasoning(std::string_view t, const ListingInput&, const InviteInput&) {
  return strip_leading_reasoning(t);
}
std::string step_clean_markdown(std::string_view t, const ListingInput&, const InviteInput&) {
  return clean_markdown(t);
}
std::string step_strip_label_lines(std::string_view t, const ListingInput&, const InviteInput&) {
  return strip_label_lines(t);
}
std::string step_correct_listing_facts(std::string_view t, const ListingInput& l, const InviteInput&) {
  return correct_listing_facts(t, l);
}
std::string step_strip_trailing_footer(std::string_view t, const ListingInput& l, const InviteInput&) {
  return strip_trailing_footer(t, l);
}
std::string step_drop_pressure_sentences(std::string_view t, const ListingInput&, const InviteInput&) {
  return drop_pressure_sentences(t);
}
std::string step_drop_school_claims(std::string_view t, const ListingInput&, const InviteInput&) {
  return drop_school_claims(t);
}
std::string step_drop_stock_phrases(std::string_view t, const ListingInput&, const InviteInput&) {
  return drop_stock_phrases(t);
}
std::string step_layout_paragraphs(std::string_view t, const ListingInput&, const InviteInput&) {
  return layout_paragraphs(t);
}
std::string step_enforce_open_house_header(std::string_view t, const ListingInput& l, const InviteInput& i) {
  return enforce_open_house_header(t, l, i);
}

constexpr std::array kDescriptionSteps{
    CleaningStep{"strip_leading_reasoning", step_strip_leading_reasoning},
    CleaningStep{"clean_markdown", step_clean_markdown},
    CleaningStep{"strip_label_lines", step_strip_label_lines},
    CleaningStep{"correct_listing_facts", step_correct_listing_facts},
    CleaningStep{"strip_trailing_footer", step_strip_trailing_footer},
    CleaningStep{"drop_pressure_sentences", step_drop_pressure_sentences},
    CleaningStep{"drop_school_claims", step_drop_school_claims},
    CleaningStep{"drop_stock_phrases", step_drop_stock_phrases},
    CleaningStep{"layout_paragraphs", step_layout_paragraphs},
};

// No reasoning or label passes here, and the header comes last so that nothing moves it.
constexpr std::array kInviteSteps{
    CleaningStep{"clean_markdown", step_clean_markdown},
    CleaningStep{"correct_listing_facts", step_correct_listing_facts},
    CleaningStep{"strip_trailing_footer", step_strip_trailing_footer},
    CleaningStep{"drop_pressure_sentences", step_drop_pressure_sentences},
    CleaningStep{"drop_school_claims", step_drop_school_claims},
    CleaningStep{"drop_stock_phrases", step_drop_stock_phrases},
    CleaningStep{"layout_paragraphs", step_layout_paragraphs},
    CleaningStep{"enforce_open_house_header", step_enforce_open_house_header},
};

std::string run_steps(std::span<const CleaningStep> steps, std::string_view text, const ListingInput& listing,
                      const InviteInput& invite) {
  std::string current(text);
  for (const auto& step : steps) current = step.run(current, listing, invite);
  return current;
}

// Where each line of `text` starts; the lines themselves are split as split_lines does.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    const auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return starts;
}

constexpr std::size_t kFactLineMaxChars = 80;

bool ends_a_sentence(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == '!' || trimmed.back() == '?');
}

// A line of closing facts ("$450,000 | 3 bd / 2 ba", "Mesa, AZ 85201"): short, with a figure, no sentence.
bool is_fact_line(std::string_view line) {
  const std::string_view t = trim(line);
  return !t.empty() && support::char_count(t) <= kFactLineMaxChars && !ends_a_sentence(t) &&
         t.find_first_of("0123456789$") != std::string_view::npos;
}

// From the address line at `first` to the end, nothing but facts: what follows the address on its line
// is no sentence, and every later line is blank or a fact line. Such a block is a footer wherever it
// starts and however short the body above it is.
bool is_fact_block(const std::vector<std::string_view>& lines, std::size_t first, std::size_t address_end) {
  const std::string_view rest = trim(lines[first].substr(address_end));
  if (support::char_count(rest) > kFactLineMaxChars || ends_a_sentence(rest)) return false;
  for (std::size_t i = first + 1; i < lines.size(); ++i)
    if (!support::is_blank(lines[i]) && !is_fact_line(lines[i])) return false;
  return true;
}

// A line that opens with the address starts an address footer when it lies in the text's closing paragraph
// and the body kept above it is at least as long as the block cut away, or when only facts follow it.
// Without those limits, an invitation that names the address on its second line was cut down to its
// first line.
// Compiling costs far more than the search: a generation's passes meet the same address again and again.
const support::Regex* address_line_pattern(std::string_view address) {
  constexpr std::size_t kKept = 16;
  thread_local std::vector<std::pair<std::string, std::optional<support::Regex>>> recent;
  for (auto& [a, re] : recent)
    if (a == address) return re ? &*re : nullptr;
  if (recent.size() == kKept) recent.erase(recent.begin());
  auto compiled =
      support::Regex::compile(support::concat({"(?i)^\\s*[*·•]?\\s*", support::Regex::escape(address)}));
  auto& entry = recent.emplace_back(std::string(address), std::nullopt);
  if (compiled) entry.second.emplace(std::move(*compiled));
  return entry.second ? &*entry.second : nullptr;
}

// What `\s` matches in an ASCII text. Named apart from fact_correction.cpp's `is_ascii_space`, which
// leaves out the vertical tab and form feed: a unity build may put both files in one unit.
bool is_pattern_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A line that opens with the address after blanks and at most one bullet, as "(?i)^\s*[*·•]?\s*ADDRESS"
// finds it. Most addresses are ASCII and most lines open with ASCII: those are read by hand, and only the
// rest (where a Unicode blank, or a caseless "s" or "k" outside ASCII, could take part) by the pattern.
class AddressLine {
 public:
  AddressLine(std::string_view address, std::string_view text) : m_address(address) {
    const auto ascii_alnum = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    m_by_hand = !address.empty() && ascii_alnum(address.front()) &&
                std::all_of(address.begin(), address.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
                text.find("\xC5\xBF") == std::string_view::npos &&
                text.find("\xE2\x84\xAA") == std::string_view::npos;
  }

  // Whether the lines are read by hand, with the address in ASCII and no caseless letter of the text
  // outside it.
  bool by_hand() const { return m_by_hand; }

  // Where the address ends in the line; none when the line does not open with it.
  std::optional<std::size_t> end_in(std::string_view line) {
    if (m_by_hand) {
      if (auto read = read_by_hand(line)) return *read;
    }
    if (!m_compiled) {
      m_pattern = address_line_pattern(m_address);
      m_compiled = true;
    }
    if (!m_pattern) return std::nullopt;
    const auto match = m_pattern->find(line);
    if (!match) return std::nullopt;
    return match->end();
  }

 private:
  // The outer none: this line needs the pattern.
  std::optional<std::optional<std::size_t>> read_by_hand(std::string_view line) const {
    if (!support::is_valid_utf8(line))
      return std::optional<std::size_t>{};  // the pattern finds nothing either
    std::size_t p = 0;
    const auto skip_blanks = [&] {
      while (p < line.size() && is_pattern_space(line[p])) ++p;
    };
    skip_blanks();
    if (p < line.size() && line[p] == '*') {
      ++p;
    } else if (line.substr(p, 2) == "\xC2\xB7") {
      p += 2;
    } else if (line.substr(p, 3) == "\xE2\x80\xA2") {
      p += 3;
    }
    skip_blanks();
    if (p < line.size() && static_cast<unsigned char>(line[p]) >= 0x80) return std::nullopt;
    if (line.size() - p < m_address.size() ||
        !support::equals_ignore_ascii_case(line.substr(p, m_address.size()), m_address))
      return std::optional<std::size_t>{};
    return std::optional<std::size_t>{p + m_address.size()};
  }

  std::string_view m_address;
  bool m_by_hand = false;
  const support::Regex* m_pattern = nullptr;
  bool m_compiled = false;
};

// When the open house is: its label cleaned as prompt input, less a leading "Open house"; empty when the
// label is. Every invitation to one open house has the same label: the last one's answer is kept on
// each thread.
std::string open_house_when(std::string_view event_label) {
  thread_local std::optional<std::pair<std::string, std::string>> last;
  if (last && last->first == event_label) return last->second;
  const std::string label = sanitize_prompt_input(event_label, 200);
  std::string when;
  if (!label.empty()) {
    when = trim(patterns::OPEN_HOUSE_PREFIX().replace_first(label, ""));
    if (when.empty()) when = label;
  }
  last.emplace(std::string(event_label), when);
  return when;
}

std::optional<std::size_t> address_footer_start(std::string_view text, std::string_view address) {
  AddressLine address_line(address, text);
  // Then a line opens with the address only if the text holds it somewhere, in some casing; most texts
  // do not.
  if (address_line.by_hand() && !support::grams_of(text)->may_contain(support::ascii_lower(address)))
    return std::nullopt;
  const auto lines = split_lines(text);
  const auto starts = line_starts(text);
  std::size_t closing = 0;  // first line of the closing paragraph
  bool text_after = false;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (!support::is_blank(lines[i])) {
      text_after = true;
    } else if (text_after) {
      closing = i + 1;
      break;
    }
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (support::is_blank(lines[i])) continue;
    const auto address_end = address_line.end_in(lines[i]);
    if (!address_end) continue;
    const std::string_view kept = trim(text.substr(0, starts[i]));
    if (kept.empty()) continue;
    const std::string_view block = trim(text.substr(starts[i]));
    const bool closes_a_longer_body = i >= closing && support::char_count(kept) >= support::char_count(block);
    if (closes_a_longer_body || is_fact_block(lines, i, *address_end)) return starts[i];
  }
  return std::nullopt;
}

}  // namespace

std::span<const CleaningStep> description_cleaning_steps() {
  return kDescriptionSteps;
}
std::span<const CleaningStep> invite_cleaning_steps() {
  return kInviteSteps;
}

std::string clean_description_output(std::string_view text, const ListingInput& listing) {
  static const InviteInput kNoInvite{};
  return run_steps(kDescriptionSteps, text, listing, kNoInvite);
}

std::string clean_invite_output(std::string_view text, const ListingInput& listing,
                                const InviteInput& invite) {
  return run_steps(kInviteSteps, text, listing, invite);
}

std::string strip_leading_reasoning(std::string_view text) {
  // Most texts open with their answer: the first line that is not blank tells, and the text is split
  // only when it opens with a reasoning header.
  LineReader reader(text);
  auto opening = reader.next();
  while (opening && support::is_blank(*opening)) opening = reader.next();
  if (!opening || !patterns::REASONING_HEADER().is_match(trim(*opening))) return std::string(text);
  const auto lines = split_lines(text);
  std::size_t first = 0;
  while (support::is_blank(lines[first])) ++first;  // the opening line read above
  std::size_t i = first + 1;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const bool planning = support::is_blank(line) || patterns::REASONING_LIST_LINE().is_match(line) ||
                          line.starts_with("    ") || line.starts_with("\t");
    if (!planning) break;
    ++i;
  }
  if (i == lines.size()) return {};
  return std::string(trim_start(join_lines(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end())));
}

std::string clean_markdown(std::string_view text) {
  if (text.empty()) return {};
  // Most texts hold no markdown at all. The passes only take bytes away or keep bytes they matched (a
  // bullet becomes "- "), so a mark the text lacks now never turns up later: each mark is looked for
  // once, a byte at a time, instead of each pattern's literals by every gate.
  const auto holds = [text](char mark) { return text.find(mark) != std::string_view::npos; };
  const bool hashes = holds('#'), stars = holds('*'), underscores = holds('_'), tildes = holds('~'),
             backticks = holds('`'), brackets = holds('['), quotes = holds('>'), dashes = holds('-'),
             pluses = holds('+');
  support::GatedText t{std::string(text)};
  const auto pass = [&t](bool mark, const support::Regex& re, std::string_view replacement) {
    if (mark && t.may_match(re)) t.update(re.rewrite_all(t.text(), replacement, &t.grams()));
  };
  pass(hashes, patterns::HEADING_MARKS(), "");
  pass(stars, patterns::BOLD_STARS(), "$1");
  pass(underscores, patterns::BOLD_UNDERSCORES(), "$1");
  pass(tildes, patterns::STRIKETHROUGH(), "$1");
  pass(backticks, patterns::CODE_FENCE(), "");
  pass(backticks, patterns::INLINE_CODE(), "$1");
  pass(brackets, patterns::IMAGE(), "$1");
  pass(brackets, patterns::LINK(), "$1");
  // A line opens with a mark only in a text that holds it somewhere; the lines are read only then.
  const auto line_pass = [&](bool mark, const support::Regex& re, std::string_view marks,
                             std::string_view replacement) {
    if (mark && some_line_opens_with(t.text(), marks)) pass(true, re, replacement);
  };
  line_pass(quotes, patterns::BLOCKQUOTE(), ">", "");
  line_pass(dashes || stars || underscores, patterns::HORIZONTAL_RULE(), "-*_", "");
  line_pass(stars || pluses, patterns::STAR_BULLET(), "*+", "- ");
  pass(brackets, patterns::PLACEHOLDER(), "");
  pass(brackets, patterns::EMPTY_BRACKETS(), "");
  // The dots are not ASCII, so the gate reads no literal in the pattern.
  if (support::contains(t.text(), "\xC2\xB7") || support::contains(t.text(), "\xE2\x80\xA2"))
    pass(true, patterns::DOT_WRAPPED_WORD(), "");
  if ((stars || underscores) &&
      (t.text().find('*') != std::string::npos || t.text().find('_') != std::string::npos))
    t.update(unwrap_single_emphasis(t.text()));
  if (support::find_text(t.text(), "\n\n\n") == std::string::npos) return std::string(trim(t.text()));
  return std::string(trim(collapse_blank_lines(t.text())));
}

std::string strip_label_lines(std::string_view text) {
  const auto is_label = [](std::string_view line) {
    return support::is_blank(line) || patterns::LABEL_LINE().is_match(line);
  };
  if (auto rest = trimmed_lines_after(text, is_label)) return std::move(*rest);
  return std::string(text);
}

std::string strip_trailing_footer(std::string_view text, const ListingInput& listing) {
  if (text.empty()) return {};
  if (listing.address && !listing.address->empty()) {
    if (auto start = address_footer_start(text, *listing.address)) {
      return std::string(trim_end(text.substr(0, *start)));
    }
  }
  if (!support::may_match(patterns::STAT_BLOCK(), text)) return std::string(text);
  const std::string cut = patterns::STAT_BLOCK().replace_first(text, "");
  if (cut.size() < text.size()) return std::string(trim_end(cut));
  return std::string(text);
}

std::string layout_paragraphs(std::string_view text) {
  if (text.empty()) return {};
  const std::string_view trimmed = trim(text);
  if (support::find_text(trimmed, "\n\n") != std::string_view::npos) return collapse_blank_lines(trimmed);
  const std::string line =
      support::may_match(patterns::LINE_BREAKS(), trimmed)
          ? patterns::LINE_BREAKS().replace_all(trimmed, " ", support::grams_of(trimmed).get())
          : std::string(trimmed);

  std::vector<std::string_view> sentences;
  std::size_t begin = 0;  // where the sentence being read starts
  const auto close_sentence = [&](std::size_t end) {
    const std::string_view s = trim(std::string_view(line).substr(begin, end - begin));
    if (!s.empty()) sentences.push_back(s);
    begin = end;
  };
  // The marks are ASCII, and no byte of a character outside ASCII is one: they are found byte by byte.
  for (std::size_t pos = 0; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c != '.' && c != '!' && c != '?') continue;
    const std::size_t after_mark = pos + 1;
    std::size_t look = after_mark;
    while (look < line.size() && line[look] == ' ') ++look;
    if (look == after_mark) continue;  // no space after the mark
    if (look == line.size()) {
      close_sentence(after_mark);
      continue;
    }
    std::size_t after = look;
    const char32_t next = support::decode_utf8_at(line, after);
    if (support::is_uppercase(next) || !support::is_alphabetic(next)) close_sentence(after_mark);
  }
  close_sentence(line.size());

  if (sentences.size() <= 3) return std::string(trim(line));
  std::string out;
  out.reserve(line.size() + sentences.size());
  for (std::size_t i = 0; i < sentences.size(); i += 2) {
    if (i > 0) out += "\n\n";
    out += sentences[i];
    if (i + 1 < sentences.size()) {
      out.push_back(' ');
      out += sentences[i + 1];
    }
  }
  return out;
}

std::string enforce_open_house_header(std::string_view text, const ListingInput& listing,
                                      const InviteInput& invite) {
  if (text.empty()) return {};
  const std::string when = open_house_when(invite.event_label.value_or(""));
  if (when.empty()) return std::string(text);

  std::string address;
  for (const auto* part : {&listing.address, &listing.city, &listing.state, &listing.zip_code}) {
    if (!*part || (*part)->empty()) continue;
    if (!address.empty()) address += ", ";
    address += **part;
  }
  if (support::char_count(address) <= 3) return std::string(text);

  const auto is_header = [](std::string_view line) {
    return support::is_blank(line) || patterns::OPEN_HOUSE_LINE().is_match(line);
  };
  const std::string body = trimmed_lines_after(text, is_header).value_or("");

  std::string header = support::concat({"OPEN HOUSE ", when, " · ", support::to_upper(address)});
  if (body.empty()) return header;
  return support::concat({header, "\n\n", body});
}

bool looks_like_reasoning_leak(std::string_view text) {
  const std::string lower = support::to_lower(text);
  for (std::string_view marker : {"thinking process", "analyze the request", "chain of thought", "<think>"})
    if (support::contains(lower, marker)) return true;
  return support::contains(lower, "task:") && support::contains(lower, "style:") &&
         support::contains(lower, "format:");
}

std::string strip_translation_preamble(std::string_view text) {
  const std::string cut = patterns::TRANSLATION_PREAMBLE().replace_first(trim_start(text), "");
  return std::string(trim_start(cut));
}

}  // namespace tressival::local_ai
