/*
 * Cleans outside text for a prompt and turns loosely typed listing values and settings into style
 * blocks, display text and enum values. Text goes through sanitize_prompt_input, which runs the
 * helpers above it in a fixed order; the optional form and select_voice_examples both end there.
 * Prices are read twice for different ends: once as a number that picks a style and length, once
 * as text for display. A name that a lookup does not know gives an empty optional, Unset or the
 * default row rather than an error. The tables are constant, so calls do not affect each other.
 */
#include "local_ai/prompts.hpp"

#include "local_ai/patterns.hpp"
#include "support/number_text.hpp"
#include "support/strings.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

// The blocks are literals with static storage, so the views that style_block and
// classify_listing_style hand out stay valid for the whole run.
constexpr std::string_view kProfessionalBlock =
    "MANDATORY STYLE — PROFESSIONAL. Write in a measured, factual register. Clear declarative sentences. No "
    "exclamation points. No hype words. State the facts and let the property stand on its own.";
constexpr std::string_view kWarmBlock =
    "MANDATORY STYLE — WARM & CONVERSATIONAL. Address the reader directly as 'you' and 'your' throughout. "
    "Describe what it feels like to live here. OPEN WITH A CONCRETE FEATURE OF THE HOME — never a rhetorical "
    "hook, a sales pitch, or a 'you don't need to look further / it's already here' opener. Banned openers: "
    "\"You'll love\", \"Picture yourself\", \"Imagine\", \"You don't need to\", \"Welcome home\", \"Look no "
    "further\". Not a dry fact list — warm, second-person lifestyle prose grounded in the property's real "
    "features.";
// Reached only by name through style_block, like the professional block; classify_listing_style
// suggests just the warm and luxury ones.
constexpr std::string_view kPunchyBlock =
    "MANDATORY STYLE — PUNCHY & HIGH-ENERGY. Short, snappy sentences and fragments. Lead with the single "
    "best "
    "feature. Use exclamation points to drive momentum. Make it feel exciting and fast.";
constexpr std::string_view kLuxuryBlock =
    "MANDATORY STYLE — LUXURY & ELEVATED. Flowing, multi-clause sentences of fifteen or more words. Refined, "
    "aspirational vocabulary (residence, retreat, appointed, curated). No short fragments. No exclamation "
    "points. Write like a high-end estate brochure.";

// Turn markup of every chat template: outside text must never open or close a turn of the prompt.
constexpr std::array<std::string_view, 7> kTemplateTokens{
    "<|im_start|>", "<|im_end|>", "<|endoftext|>", "<start_of_turn>", "<end_of_turn>", "<bos>", "<eos>",
};

// Tab and line feed are the only characters below 0x20 that stay. A CRLF line end therefore
// becomes a plain line feed, and drop_heading_marks can split on '\n' alone.
bool kept_char(char32_t c) {
  return c == 0x09 || c == 0x0A || (c >= 0x20 && c != 0x7F);
}

std::string drop_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = support::decode_utf8_at(text, pos);
    if (!kept_char(c)) continue;
    // The byte count tells two cases apart: a genuine U+FFFD takes three bytes in UTF-8 and is
    // copied below, while a stray byte decodes to the same character after a single byte and has
    // to be encoded anew.
    if (c == support::kReplacementChar && pos - begin == 1) {
      support::append_utf8(out, c);  // a stray byte is kept as the character it reads as
    } else {
      out.append(text, begin, pos - begin);
    }
  }
  return out;
}

// With "<bo<bos>s>" the first round removes the inner token and leaves "<bos>", which the second
// round removes. The loop ends because a round that sets `changed` has also shortened the text.
std::string drop_template_tokens(std::string text) {
  // Removing one token can join the pieces of another, so look again until none is left.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto token : kTemplateTokens) {
      if (!support::contains(text, token)) continue;
      text = support::replace_all_literal(text, token, "");
      changed = true;
    }
  }
  return text;
}

// Five equals signs become "--==": the first three are replaced and the two left over are too few
// to form a marker. The replacement holds no "=", so it cannot build a new one.
std::string defuse_section_markers(std::string text) {
  while (support::contains(text, "===")) text = support::replace_all_literal(text, "===", "--");
  return text;
}

std::string drop_heading_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // The line keeps its newline, so copying it preserves the line structure; a last line without
    // one ends at the end of the text.
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    // One to six hashes followed by a space count as a heading: "## Kitchen" becomes "Kitchen".
    // "#1 pick" has no space after the hash and stays, as does a run of seven.
    if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ')
      line.remove_prefix(hashes + 1);
    out.append(line);
    pos = end;
  }
  return out;
}

// A price as the style rule reads it: a number, or a text without "$" and "," that parses once trimmed.
std::optional<double> price_for_style(const std::optional<Json>& price) {
  if (!price) return std::nullopt;
  if (price->is_number()) return price->get<double>();
  if (!price->is_string()) return std::nullopt;
  std::string digits;
  for (char ch : price->get_ref<const std::string&>())
    if (ch != '$' && ch != ',') digits.push_back(ch);
  return support::parse_decimal(support::trim(digits));
}

}  // namespace

// The "message" row must stay first, because cta_text falls back to row 0 for a key it cannot
// find.
const std::array<CtaPreset, 5> kCtaPresets{{
    {"message", "Message me with questions",
     "Message me here on Facebook with any questions about this home."},
    {"tour", "Ask about a tour", "Message me to set up a time to see it in person."},
    {"details", "Ask for details & photos", "Message me for more details and additional photos."},
    {"questions", "Open to questions", "Have questions about the area or this property? Send me a message."},
    {"save", "Save & share", "Save this post or share it with someone who's house-hunting."},
}};

std::string sanitize_prompt_input(std::string_view text, std::size_t max_chars) {
  // Control characters go first: one sitting inside "<bos>" would keep the token from being
  // recognised, and dropping it later would put the token back together.
  std::string t = drop_control_chars(text);
  t = drop_template_tokens(std::move(t));
  t = defuse_section_markers(std::move(t));
  t = drop_heading_marks(t);
  // Filtering before the cut lets a phrase that straddles the limit be matched whole. The inserted
  // "[FILTERED]" then counts towards `max_chars`.
  t = patterns::INJECTION_PHRASES().replace_all(t, "[FILTERED]");
  std::string_view trimmed = support::trim(t);
  // The dots come on top of the limit, so a cut text has max_chars + 3 characters, 2503 for a
  // limit of 2500. `trimmed` is a view into `t`, hence the copy into a new string on both returns.
  if (support::char_count(trimmed) > max_chars)
    return std::string(support::prefix_chars(trimmed, max_chars)) + "...";
  return std::string(trimmed);
}

std::string sanitize_optional_prompt_input(const std::optional<std::string>& text, std::size_t max_chars) {
  return sanitize_prompt_input(text.value_or(""), max_chars);
}

// Decides whether a listing value says something. Absent, null, false, 0, "" and "0" do not, nor
// do arrays and objects; the text test is exact, so "0.0" given as text does count.
bool value_is_meaningful(const std::optional<Json>& value) {
  if (!value) return false;
  const Json& v = *value;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return !s.empty() && s != "0";
  }
  return false;
}

// Null, arrays and objects have no text form here and give an empty string.
std::string value_to_text(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return support::json_number_text(value);
  if (value.is_string()) return value.get<std::string>();
  return {};
}

std::string value_to_text(const std::optional<Json>& value) {
  return value ? value_to_text(*value) : std::string();
}

// Cents are cut off, not rounded: "$2,500.75" parses as 2500.75 and becomes "$2,500", or
// "$2,500/mo" when monthly. An absent value gives empty text.
std::string format_price(const std::optional<Json>& value, bool monthly) {
  if (!value) return {};
  std::optional<double> number;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    std::string digits;
    for (char ch : value->get_ref<const std::string&>())
      if (ch != '$' && ch != ',') digits.push_back(ch);
    number = support::parse_decimal(digits);
  }
  // Falls back to the value as it came, with its "$" and "," intact, since `digits` was only a
  // copy for parsing.
  if (!number) return value_to_text(*value);
  return support::concat(
      {"$", support::group_thousands(support::truncate_to_i64(*number)), monthly ? "/mo" : ""});
}

// Suggests a style from the price alone once rentals and land are ruled out. "$450,000" reads as
// 450000 and gives the warm block at medium length; 399,999 gives the same block at short length.
std::optional<StyleSuggestion> classify_listing_style(const ListingInput& listing) {
  const std::string type = support::ascii_lower(listing.property_type.value_or(""));
  // These are substring tests on the lowered type, so "Rental" and "Vacant Land" are both caught.
  // No suggestion is made for them whatever the price.
  for (std::string_view word : {"rent", "land", "lot", "vacant"})
    if (support::contains(type, word)) return std::nullopt;
  const auto price = price_for_style(listing.price);
  // Written as a negated comparison so that a NaN is turned away together with zero and negative
  // prices.
  if (!price || !(*price > 0)) return std::nullopt;
  if (*price >= 1'500'000) return StyleSuggestion{kLuxuryBlock, LengthClass::Long};
  if (*price >= 400'000) return StyleSuggestion{kWarmBlock, LengthClass::Medium};
  return StyleSuggestion{kWarmBlock, LengthClass::Short};
}

std::optional<std::string_view> style_block(std::string_view name) {
  const std::string lower = support::ascii_lower(name);
  if (lower == "professional") return kProfessionalBlock;
  if (lower == "warm") return kWarmBlock;
  if (lower == "punchy") return kPunchyBlock;
  if (lower == "luxury") return kLuxuryBlock;
  return std::nullopt;
}

// An absent or blank preset means "message", and an unknown key ends at the same row, so the
// result is never empty.
std::string_view cta_text(const std::optional<std::string>& preset) {
  const std::string_view key = preset ? support::trim(*preset) : std::string_view();
  const std::string_view wanted = key.empty() ? std::string_view("message") : key;
  for (const auto& row : kCtaPresets)
    if (support::equals_ignore_ascii_case(row.key, wanted)) return row.text;
  return kCtaPresets[0].text;
}

std::optional<LengthClass> parse_length_class(std::string_view text) {
  const std::string t = support::ascii_lower(support::trim(text));
  if (t == "short") return LengthClass::Short;
  if (t == "medium") return LengthClass::Medium;
  if (t == "long") return LengthClass::Long;
  return std::nullopt;
}

// Several spellings map to each choice; anything else, including empty text, is Unset, which keeps
// "no preference" apart from an explicit Remove.
PriceMention parse_price_mention(std::string_view text) {
  const std::string t = support::ascii_lower(support::trim(text));
  for (std::string_view on : {"on", "show", "true", "ensure", "include"})
    if (t == on) return PriceMention::Ensure;
  for (std::string_view off : {"off", "hide", "remove", "exclude"})
    if (t == off) return PriceMention::Remove;
  return PriceMention::Unset;
}

// Keeps the first six examples that have at least 40 characters once trimmed, in their given
// order. The length is measured before cleaning, so a kept example can come out shorter than that.
std::vector<std::string> select_voice_examples(const std::vector<std::string>& voice_examples) {
  std::vector<std::string> out;
  for (const auto& example : voice_examples) {
    if (out.size() == 6) break;
    if (support::char_count(support::trim(example)) <= 39) continue;
    out.push_back(sanitize_prompt_input(example, 2500));
  }
  return out;
}

// The keys are lower case because the input is trimmed and lowered before the comparison. English
// has no row, so it gives an empty optional just like an unknown language.
std::optional<LanguageName> language_name(std::string_view language) {
  static constexpr std::array<std::pair<std::string_view, LanguageName>, 8> kLanguages{{
      {"hindi", {"Hindi", "hin_Deva"}},
      {"arabic", {"Modern Standard Arabic", "arb_Arab"}},
      {"korean", {"Korean", "kor_Hang"}},
      {"french", {"French", "fra_Latn"}},
      {"spanish", {"Spanish", "spa_Latn"}},
      {"chinese", {"Simplified Chinese", "zho_Hans"}},
      {"tagalog", {"Tagalog (Filipino)", "tgl_Latn"}},
      {"vietnamese", {"Vietnamese", "vie_Latn"}},
  }};
  const std::string key = support::ascii_lower(support::trim(language));
  for (const auto& [name, info] : kLanguages)
    if (key == name) return info;
  return std::nullopt;
}

// Blank counts as English, which is how first_translation_language passes over empty entries.
bool is_english(std::string_view language) {
  const std::string_view t = support::trim(language);
  return t.empty() || support::equals_ignore_ascii_case(t, "english");
}

// Returns the entry as written, without trimming or checking that language_name knows it; a caller
// that needs the display name must handle an empty answer there.
std::optional<std::string> first_translation_language(const std::vector<std::string>& languages) {
  for (const auto& language : languages)
    if (!is_english(language)) return language;
  return std::nullopt;
}

}  // namespace tressival::local_ai
