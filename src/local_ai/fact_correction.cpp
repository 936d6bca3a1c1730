#include "local_ai/fact_correction.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "local_ai/patterns.hpp"
#include "local_ai/text_lines.hpp"
#include "support/number_text.hpp"
#include "support/pattern_gate.hpp"
#include "support/strings.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

using support::RegexMatch;

// A bedroom or bathroom count as the listing gives it: a number as JSON writes it (3.0 stays "3.0"),
// a non-empty string as it stands.
std::optional<std::string> read_count(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return support::json_number_text(*value);
  if (!value->is_string()) return std::nullopt;
  const auto& s = value->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

// The match with the text of group `g` replaced.
std::string with_group_replaced(const RegexMatch& m, std::size_t g, std::string_view replacement) {
  std::string out(m.subject().substr(m.start(), m.group_start(g) - m.start()));
  out += replacement;
  out += m.subject().substr(m.group_end(g), m.end() - m.group_end(g));
  return out;
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A claim's figure is read whole: one that starts right after a digit, or after a digit and a point or
// comma, is the tail of a larger figure ("2150.5", "1,200") and is not a figure of its own.
bool starts_inside_figure(const RegexMatch& m) {
  const std::string_view s = m.subject();
  const std::size_t at = m.group_start(1);
  if (at == 0) return false;
  if (is_digit(s[at - 1])) return true;
  return (s[at - 1] == '.' || s[at - 1] == ',') && at >= 2 && is_digit(s[at - 2]);
}

// Counts are compared as text: only a stated count that reads exactly as the listing's stays.
support::Rewrite correct_counts(std::string_view text, const support::TextGrams& grams,
                                const support::Regex& claim, const std::string& fact) {
  return claim.rewrite_all_with(
      text,
      [&](const RegexMatch& m) {
        if (*m.group(1) == fact || starts_inside_figure(m)) return std::string(m.str());
        return with_group_replaced(m, 1, fact);
      },
      &grams);
}

std::string without_commas(std::string_view s) {
  std::string out;
  for (char ch : s)
    if (ch != ',') out.push_back(ch);
  return out;
}

double stated_amount(std::string_view digits) {
  return support::parse_decimal(without_commas(digits)).value_or(0);
}

bool has_suffix(const RegexMatch& m) {
  const auto suffix = m.group(2);
  return suffix && !support::trim(*suffix).empty();
}

// The words between the two ends of a stated range.
bool is_range_join(std::string_view between) {
  const std::string_view t = support::trim(between);
  if (t == "-" || t == "–" || t == "—") return true;
  return support::equals_ignore_ascii_case(t, "to") && t.size() < between.size();
}

std::string correct_prices(std::string_view text, const support::TextGrams& grams, double price) {
  const std::string display =
      support::concat({"$", support::group_thousands(support::truncate_to_i64(price))});
  const auto wrong = [&](double stated) { return stated >= 50'000 && std::fabs(stated - price) > 1; };
  const auto matches = patterns::PRICE_CLAIM().find_all(text, &grams);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const RegexMatch& m = matches[i];
    out.append(text.substr(copied, m.start() - copied));
    copied = m.end();
    if (!has_suffix(m) && i + 1 < matches.size()) {
      // "$450,000 - $475,000" states one range, not two prices: rewriting each end gave
      // "$450,000 - $450,000".
      const RegexMatch& next = matches[i + 1];
      const std::string_view between = text.substr(m.end(), next.start() - m.end());
      if (is_range_join(between)) {
        const bool differs = wrong(stated_amount(*m.group(1))) || wrong(stated_amount(*next.group(1)));
        out += has_suffix(next) || !differs ? std::string(text.substr(m.start(), next.end() - m.start()))
                                            : display;
        copied = next.end();
        ++i;
        continue;
      }
    }
    if (has_suffix(m) || !wrong(stated_amount(*m.group(1)))) {
      out += m.str();
    } else {
      // The amount's digit class takes a comma that closes the clause ("$475,000, now"); it stays.
      const std::string_view amount = *m.group(1);
      out += display;
      out += amount.substr(amount.find_last_not_of(',') + 1);
    }
  }
  out.append(text.substr(copied));
  return out;
}

bool is_space_or_tab(char ch) {
  return ch == ' ' || ch == '\t';
}
bool is_ascii_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Removes the whole sentence (or bullet line) that holds [claim_start, claim_end). Cutting only the claim
// left sentences such as "The home was and sits on a quiet street."
std::string remove_sentence_around(std::string_view text, std::size_t claim_start, std::size_t claim_end) {
  std::size_t start = claim_start;
  while (start > 0) {
    const char prev = text[start - 1];
    if (prev == '\n') break;
    if (is_ascii_space(prev) && start >= 2 && is_sentence_mark(text[start - 2])) break;
    --start;
  }
  while (start < claim_start && is_space_or_tab(text[start])) ++start;

  std::size_t end = claim_end;
  while (end < text.size() && text[end] != '\n') {
    if (is_sentence_mark(text[end])) {
      std::size_t run = end;
      while (run < text.size() && is_sentence_mark(text[run])) ++run;
      if (run == text.size() || is_ascii_space(text[run])) {
        end = run;
        break;
      }
      end = run;
      continue;
    }
    ++end;
  }
  while (end < text.size() && is_space_or_tab(text[end])) ++end;

  std::size_t line_start = start;
  while (line_start > 0 && is_space_or_tab(text[line_start - 1])) --line_start;
  const bool at_line_start = line_start == 0 || text[line_start - 1] == '\n';
  const bool at_line_end = end == text.size() || text[end] == '\n' || text[end] == '\r';
  if (at_line_end) {
    start = line_start;  // no spaces left dangling at the end of the line
    if (at_line_start) {
      // The line held nothing else: drop it with its line break.
      if (end < text.size() && text[end] == '\r') ++end;
      if (end < text.size() && text[end] == '\n') {
        ++end;
      } else if (start > 0 && text[start - 1] == '\n') {
        --start;
        if (start > 0 && text[start - 1] == '\r') --start;
      }
    }
  }
  std::string out(text.substr(0, start));
  out.append(text.substr(end));
  return out;
}

std::string remove_claim_sentences(std::string_view text, const support::TextGrams& grams,
                                   const support::Regex& claim) {
  std::string t(text);
  std::shared_ptr<const support::TextGrams> changed;  // the grams of t once a sentence has gone
  while (auto m = claim.find(t, 0, changed ? changed.get() : &grams)) {
    const std::size_t core_end = m->start() + support::trim_end(m->str()).size();
    if (core_end == m->start()) break;
    t = remove_sentence_around(t, m->start(), core_end);
    changed = support::grams_of(t);
  }
  return t;
}

std::string acreage_text(double acres) {
  const double whole = std::trunc(acres);
  if (std::fabs(acres - whole) < 0.001) return std::to_string(support::truncate_to_i64(whole));
  return support::fixed_decimals(acres, 2);
}

bool holds_one_number(std::string_view text) {
  int runs = 0;
  bool in_run = false, run_has_digit = false;
  for (char ch : text) {
    const bool number_char = (ch >= '0' && ch <= '9') || ch == '.' || ch == ',';
    if (number_char) {
      if (!in_run) in_run = true, run_has_digit = false;
      if (ch >= '0' && ch <= '9' && !run_has_digit) run_has_digit = true, ++runs;
    } else {
      in_run = false;
    }
  }
  return runs <= 1;
}

bool is_blank_byte(char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// The last words AREA_IN_WORDS and the acreage patterns in words can put before the blanks and the unit.
constexpr std::string_view kAreaLastWords[] = {
    "one",    "two",    "three",   "four",     "five",    "six",     "seven", "eight", "nine",
    "ten",    "eleven", "twelve",  "twenty",   "thirty",  "forty",   "fifty", "sixty", "seventy",
    "eighty", "ninety", "hundred", "thousand", "million", "billion", "and"};
constexpr std::string_view kAcresLastWords[] = {"one",   "two",   "three", "four", "five", "six",
                                                "seven", "eight", "nine",  "ten",  "and",  "half"};

// A figure in words ends in one of `last_words`, blanks and the unit.
bool unit_follows_a_word(std::string_view text, const support::TextGrams& grams, std::string_view unit,
                         std::span<const std::string_view> last_words) {
  for (std::size_t at = grams.find_lower(unit, 0); at != std::string_view::npos;
       at = grams.find_lower(unit, at + 1)) {
    std::size_t end = at;
    while (end > 0 && is_blank_byte(text[end - 1])) --end;
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0x80) return true;
    // No word before the unit, only blanks or the text's start.
    if (end == 0 || end == at) continue;
    // Every word ends in a letter: after a figure in digits, as most units stand, none can end here.
    const char last = static_cast<char>(text[end - 1] | 0x20);
    if (last < 'a' || last > 'z') continue;
    const std::string_view before = text.substr(0, end);
    for (auto word : last_words)
      if (before.size() >= word.size() &&
          support::equals_ignore_ascii_case(before.substr(before.size() - word.size()), word))
        return true;
  }
  return false;
}

}  // namespace

// Most texts give their figures in digits, and the patterns in words try their words at every word start.
// A blank outside ASCII, or a caseless "s" or "k" outside ASCII, lets them run.
bool may_state_in_words(std::string_view text, FigureUnit unit) {
  // Where the unit stands is looked up in the text's grams, which the cleaning passes hold already.
  const auto grams = support::grams_of(text);
  if (grams->has_ascii_folds()) return true;
  return unit == FigureUnit::SquareFeet ? unit_follows_a_word(text, *grams, "sq", kAreaLastWords)
                                        : unit_follows_a_word(text, *grams, "acre", kAcresLastWords);
}

std::string keep_number_chars(std::string_view text) {
  std::string out;
  for (char ch : text)
    if ((ch >= '0' && ch <= '9') || ch == '.') out.push_back(ch);
  return out;
}

std::optional<double> read_fact_number(const std::optional<Json>& value, NumberText rule) {
  if (!value) return std::nullopt;
  std::optional<double> number;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    if (rule == NumberText::WithoutCommas) {
      number = support::parse_decimal(without_commas(s));
    } else if (holds_one_number(s)) {
      number = support::parse_decimal(keep_number_chars(s));
    }
  }
  if (number && !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::string correct_listing_facts(std::string_view text, const ListingInput& listing) {
  if (text.empty()) return {};
  // Each claim pattern runs only when the text may hold its words; most texts state few of the facts.
  support::GatedText t{std::string(text)};
  const auto pass = [&t](const support::Regex& re, const auto& rewrite) {
    if (t.may_match(re)) t.update(rewrite(t.text(), t.grams()));
  };
  const auto replace_each = [&pass](const support::Regex& re, const auto& replace) {
    pass(re, [&](const std::string& s, const support::TextGrams& grams) {
      return re.rewrite_all_with(s, replace, &grams);
    });
  };
  const auto remove_claims = [&pass](const support::Regex& claim) {
    pass(claim, [&](const std::string& s, const support::TextGrams& grams) {
      return remove_claim_sentences(s, grams, claim);
    });
  };

  if (auto beds = read_count(listing.beds))
    pass(patterns::BEDS_CLAIM(), [&](const std::string& s, const support::TextGrams& grams) {
      return correct_counts(s, grams, patterns::BEDS_CLAIM(), *beds);
    });
  if (auto baths = read_count(listing.baths))
    pass(patterns::BATHS_CLAIM(), [&](const std::string& s, const support::TextGrams& grams) {
      return correct_counts(s, grams, patterns::BATHS_CLAIM(), *baths);
    });

  // A listing area of 0 backs no figure; dividing by it would rewrite every stated area.
  if (auto sqft = read_fact_number(listing.sqft, NumberText::WithoutCommas); sqft && *sqft > 0) {
    const double area = *sqft;
    const std::string grouped = support::group_thousands(support::truncate_to_i64(area));
    replace_each(patterns::AREA_CLAIM(), [&](const RegexMatch& m) {
      const double stated = stated_amount(*m.group(1));
      if (starts_inside_figure(m)) return std::string(m.str());
      if (stated > 0 && std::fabs(stated - area) / area > 0.1) return with_group_replaced(m, 1, grouped);
      return std::string(m.str());
    });
    const std::string in_words = grouped + " sqft";
    if (may_state_in_words(t.text(), FigureUnit::SquareFeet))
      replace_each(patterns::AREA_IN_WORDS(), [&](const RegexMatch&) { return in_words; });
  }

  if (auto price = read_fact_number(listing.price, NumberText::DigitsAndPeriods); price && *price >= 1000) {
    pass(patterns::PRICE_CLAIM(), [&](const std::string& s, const support::TextGrams& grams) {
      return correct_prices(s, grams, *price);
    });
  }

  const auto year = read_fact_number(listing.year_built, NumberText::DigitsAndPeriods);
  const std::int64_t whole_year = year ? support::truncate_to_i64(*year) : 0;
  if (year && whole_year >= 1800 && whole_year <= 2100) {
    const std::string y = std::to_string(whole_year);
    replace_each(patterns::BUILT_YEAR(), [&](const RegexMatch& m) {
      if (*m.group(3) == y) return std::string(m.str());
      return support::concat({*m.group(1), m.group(2).value_or(""), " ", y});
    });
    replace_each(patterns::YEAR_WITH_WORD(), [&](const RegexMatch& m) {
      if (*m.group(1) == y) return std::string(m.str());
      return y + std::string(*m.group(2));
    });
  } else {
    remove_claims(patterns::BUILT_IN_YEAR());
    remove_claims(patterns::CIRCA_YEAR());
    remove_claims(patterns::YEAR_CONSTRUCTION());
  }

  if (auto acres = read_fact_number(listing.lot_acres, NumberText::DigitsAndPeriods); acres && *acres > 0) {
    const std::string a = acreage_text(*acres);
    replace_each(patterns::ACRES_CLAIM(), [&](const RegexMatch& m) { return with_group_replaced(m, 1, a); });
    const std::string in_words = a + " acres";
    if (may_state_in_words(t.text(), FigureUnit::Acres))
      replace_each(patterns::ACRES_IN_WORDS(), [&](const RegexMatch&) { return in_words; });
  } else {
    remove_claims(patterns::ACRES_PHRASE());
    if (may_state_in_words(t.text(), FigureUnit::Acres)) remove_claims(patterns::ACRES_PHRASE_IN_WORDS());
  }
  return std::move(t).take();
}

}  // namespace tressival::local_ai
