/*
 * Turns a generated listing description into the finished text a user sees. output_preferences
 * flattens the voice settings into one record, and format_highlights then carries a single string
 * through the steps: drop the model's own highlights, handle the price, cap the sentences, then
 * append facts, hashtags and the call to action. The added facts come from the listing's fields,
 * not from the generated text. The functions share no state, but the order inside
 * format_highlights matters, since each step works on what the one before it left.
 */
#include "local_ai/finishing.hpp"

#include <array>

#include "local_ai/patterns.hpp"
#include "local_ai/sentence_removal.hpp"
#include "local_ai/text_lines.hpp"
#include "support/number_text.hpp"
#include "support/strings.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

using support::trim;

// The length limit separates a heading from prose: "✨ Highlights" has 12 characters and passes,
// while a full sentence that mentions a highlight normally exceeds 28 and stays in the
// description.
bool is_highlight_header(std::string_view line) {
  const std::string_view t = trim(line);
  return support::char_count(t) <= 28 && support::contains(support::to_lower(t), "highlight");
}

// Blank lines count as items, so a gap between the header and its list does not end the block. The
// fact words match as substrings ("stor" covers "2-story" and "storage"), and the 45-character
// limit lets a prose paragraph about bedrooms end the block instead of vanishing with it.
bool is_highlight_item(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty()) return true;
  if (support::char_count(t) > 45) return false;
  const std::string lower = support::to_lower(t);
  static constexpr std::array<std::string_view, 12> kFactWords{"bed",      "bath",  "sqft",      "sq ft",
                                                               "square f", "built", "garage",    "stor",
                                                               "acre",     "pool",  "fireplace", "lot "};
  for (auto word : kFactWords)
    if (support::contains(lower, word)) return true;
  return false;
}

std::string drop_model_highlights(std::string_view text) {
  const auto lines = split_lines(text);
  std::vector<std::string_view> kept;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (is_highlight_header(lines[i])) {
      ++i;
      while (i < lines.size() && is_highlight_item(lines[i])) ++i;
      continue;  // the line that stopped the list may itself be a header
    }
    kept.push_back(lines[i++]);
  }
  return std::string(trim(join_lines(kept)));
}

std::string_view trim_end_view(std::string_view text) {
  return support::trim_end(text);
}

// An absent or empty selection means all facts. A selection in which no name matches a fact key
// leaves no facts, and format_highlights then writes no facts block.
bool fact_selected(const FactLine& fact, const std::optional<std::vector<std::string>>& fields) {
  if (!fields || fields->empty()) return true;
  for (const auto& field : *fields)
    if (support::equals_ignore_ascii_case(field, fact.key)) return true;
  return false;
}

// City "san diego" and state "Texas" give #SanDiego #TexasRealEstate #HomeForSale #RealEstate. The
// state_region field is consulted only when state is absent.
std::vector<std::string> hashtags(const ListingInput& listing) {
  std::vector<std::string> tags;
  if (listing.city) {
    const std::string word = hashtag_word(*listing.city);
    if (!word.empty()) tags.push_back(support::concat({"#", word}));
  }
  const auto& state = listing.state ? listing.state : listing.state_region;
  if (state) {
    const std::string_view s = trim(*state);
    if (!s.empty()) tags.push_back(support::concat({"#", hashtag_word(s), "RealEstate"}));
  }
  tags.push_back("#HomeForSale");
  tags.push_back("#RealEstate");

  // Repeats are found without regard to case and the first spelling wins. This also absorbs a
  // state with no letters or digits, whose tag shrinks to "#RealEstate" and would otherwise appear
  // twice.
  std::vector<std::string> unique;
  std::vector<std::string> seen;
  for (auto& tag : tags) {
    std::string lower = support::to_lower(tag);
    bool repeat = false;
    for (const auto& s : seen) repeat = repeat || s == lower;
    if (repeat) continue;
    seen.push_back(std::move(lower));
    unique.push_back(std::move(tag));
    if (unique.size() == 5) break;
  }
  return unique;
}

bool only_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

}  // namespace

// The cta stays unset unless call_to_action tests true, and an unset length means that
// format_highlights does not cap the sentences.
OutputPreferences output_preferences(const VoiceStyle& voice, std::optional<LengthClass> length) {
  OutputPreferences prefs;
  if (voice.call_to_action) prefs.cta = std::string(cta_text(voice.cta_preset));
  prefs.highlight_fields = voice.highlight_fields;
  prefs.include_emojis = voice.include_emojis;
  prefs.include_hashtags = voice.include_hashtags;
  prefs.include_bullet_points = voice.include_bullet_points;
  prefs.price_mention = voice.price_mention ? parse_price_mention(*voice.price_mention) : PriceMention::Unset;
  prefs.length = length;
  return prefs;
}

// The order of the facts is visible in the output: the emoji line takes the first four that were
// selected. The keys are the names that highlight_fields is compared with, so renaming one breaks
// saved selections. The singular form needs the text to be exactly "1".
std::vector<FactLine> listing_fact_lines(const ListingInput& listing) {
  std::vector<FactLine> facts;
  if (value_is_meaningful(listing.beds)) {
    const std::string v = value_to_text(listing.beds);
    facts.push_back({"beds", "🛏️", v == "1" ? "1 bed" : v + " beds"});
  }
  if (value_is_meaningful(listing.baths)) {
    const std::string v = value_to_text(listing.baths);
    facts.push_back({"baths", "🛁", v == "1" ? "1 bath" : v + " baths"});
  }
  if (value_is_meaningful(listing.sqft)) {
    const std::string v = value_to_text(listing.sqft);
    // Only a plain run of digits is regrouped, so "2150" becomes "2,150 sqft"; a text with a
    // comma, point or word in it keeps its own form.
    const std::string_view digits = trim(v);
    facts.push_back(
        {"sqft", "📐", (only_ascii_digits(digits) ? support::group_digit_string(digits) : v) + " sqft"});
  }
  if (value_is_meaningful(listing.lot_acres))
    facts.push_back({"lot", "🌳", value_to_text(listing.lot_acres) + "-acre lot"});
  if (value_is_meaningful(listing.garage_stalls)) {
    const std::string v = value_to_text(listing.garage_stalls);
    facts.push_back({"garage", "🚗", v == "1" ? "1-car garage" : v + "-car garage"});
  }
  if (value_is_meaningful(listing.year_built))
    facts.push_back(
        {"year_built", "🏗️", support::concat({"Built ", value_to_text(listing.year_built)})});
  if (listing.pool) {
    // The pool field is free text, so the usual ways of saying no are filtered after trimming and
    // lower-casing: " None" adds no line. Other non-empty texts give the bare word "Pool", not
    // their own wording.
    const std::string p = support::to_lower(trim(*listing.pool));
    if (!p.empty() && p != "n" && p != "0" && p != "no" && p != "none" && p != "false")
      facts.push_back({"pool", "🏊", "Pool"});
  }
  return facts;
}

std::string format_highlights(std::string_view text, const ListingInput& listing,
                              const OutputPreferences& prefs) {
  // The model's list goes first, so that it neither stands beside the one built below nor uses up
  // the sentence cap. Price sentences are likewise removed before the cap counts.
  std::string out = drop_model_highlights(text);
  if (prefs.price_mention == PriceMention::Remove) out = strip_price_sentences(out);
  if (prefs.length) {
    const std::size_t cap = *prefs.length == LengthClass::Short    ? 3
                            : *prefs.length == LengthClass::Medium ? 6
                                                                   : 12;
    out = truncate_to_sentences(out, cap);
  }
  // The price goes in after the length cap: added before it, the cap cut the appended price sentence away
  // from any description that already had enough sentences.
  if (prefs.price_mention == PriceMention::Ensure) out = ensure_price_mentioned(out, listing);
  // Each block below opens with "\n\n", so trailing blanks must go first for exactly one blank
  // line to separate it from the text above.
  out = std::string(trim_end_view(out));

  if (prefs.include_emojis || prefs.include_hashtags || prefs.include_bullet_points) {
    std::vector<FactLine> facts;
    for (auto& fact : listing_fact_lines(listing))
      if (fact_selected(fact, prefs.highlight_fields)) facts.push_back(std::move(fact));

    // With emojis on, each fact's emoji takes the bullet's place: "🛏️ 3 beds" instead of "• 3
    // beds".
    if (prefs.include_bullet_points && !facts.empty()) {
      out += "\n\n";
      out += prefs.include_emojis ? "✨ Highlights" : "Highlights";
      out += "\n";
      for (const auto& fact : facts) {
        out += prefs.include_emojis ? std::string(fact.emoji) : std::string("•");
        out += " " + fact.text + "\n";
      }
      out = std::string(trim_end_view(out));
    } else if (prefs.include_emojis && !facts.empty()) {
      // Emojis without bullet points give one compact line, such as "🛏️ 3 beds  ·  🛁 2 baths".
      out += "\n\n";
      for (std::size_t i = 0; i < facts.size() && i < 4; ++i) {
        if (i > 0) out += "  ·  ";
        out += std::string(facts[i].emoji) + " " + facts[i].text;
      }
      out = std::string(trim_end_view(out));
    }
    if (prefs.include_hashtags) {
      const auto tags = hashtags(listing);
      out += "\n\n";
      for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out += " ";
        out += tags[i];
      }
    }
  }
  if (prefs.cta) {
    const std::string_view cta = trim(*prefs.cta);
    if (!cta.empty()) {
      out += "\n\n";
      out += cta;
    }
  }
  return out;
}

// A price of "$450,000" counts as mentioned when the text holds "$450,000", "450,000" or "450000".
// Without a price to format, the text comes back unchanged.
std::string ensure_price_mentioned(std::string_view text, const ListingInput& listing) {
  const std::string p = format_price(listing.price, false);
  if (p.empty()) return std::string(text);
  std::string_view bare = p;
  while (bare.starts_with('$')) bare.remove_prefix(1);
  const std::string plain = support::replace_all_literal(bare, ",", "");
  if (support::contains(text, p) || support::contains(text, bare) || support::contains(text, plain))
    return std::string(text);
  const std::string_view body = trim_end_view(text);
  const std::string offer = support::concat({"Offered at ", p, "."});
  if (body.empty()) return offer;
  // A body that ends without a sentence mark gets a period first, so the offer does not run on
  // from its last words.
  if (is_sentence_mark(body.back())) return support::concat({body, " ", offer});
  return support::concat({body, ". ", offer});
}

std::string strip_price_sentences(std::string_view text) {
  if (support::is_blank(text)) return {};
  std::string t = remove_sentences(text, patterns::PRICE_SENTENCE());
  // Removing a paragraph's only sentence can leave the line breaks from both sides of it together;
  // they are reduced to one blank line.
  t = patterns::EXTRA_BLANK_LINES().replace_all(t, "\n\n");
  return std::string(trim(t));
}

std::string truncate_to_sentences(std::string_view text, std::size_t n) {
  if (n == 0 || support::is_blank(text)) return std::string(trim(text));
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_sentence_mark(text[i])) {
      ++i;
      continue;
    }
    std::size_t run = i;
    while (run < text.size() && is_sentence_mark(text[run])) ++run;
    const bool ends =
        run == text.size() || text[run] == ' ' || text[run] == '\t' || text[run] == '\n' || text[run] == '\r';
    // The count rises only when the run really ends a sentence, since && skips the increment
    // otherwise.
    if (ends && ++count == n) return std::string(trim_end_view(text.substr(0, run)));
    i = run;
  }
  return std::string(trim_end_view(text));
}

// Joins the words with their first letters capitalized, so "st. paul" gives "StPaul". Text without
// letters or digits gives an empty string, which callers must expect.
std::string hashtag_word(std::string_view text) {
  std::string out;
  std::string piece;
  const auto flush = [&] {
    if (!piece.empty()) out += support::capitalize_first(piece);
    piece.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = support::decode_utf8_at(text, pos);
    // Bytes that do not decode as UTF-8 act as separators, which keeps them out of the tag. The
    // decoder moves pos forward, so [begin, pos) is the character's original bytes.
    if (support::is_alphanumeric(c) && c != support::kReplacementChar) {
      piece.append(text, begin, pos - begin);
    } else {
      flush();
    }
  }
  // The last word has no separator after it to flush it.
  flush();
  return out;
}

}  // namespace tressival::local_ai
