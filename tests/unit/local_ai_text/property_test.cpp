// Random texts, valid UTF-8 or not, through every pass: nothing crashes, output stays UTF-8, and the passes that
// must be stable on their own output are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "local_ai/chat_template.hpp"
#include "local_ai/finishing.hpp"
#include "local_ai/post_process.hpp"
#include "local_ai/prompts.hpp"
#include "support/utf8.hpp"

namespace tressival::local_ai {
namespace {

// Pieces that make the passes' patterns fire, mixed with noise.
const std::vector<std::string> kPieces{
    "Thinking Process:", "1. ", "- ", "* ", "**", "__", "~~", "`", "```", "#", "## ", "> ", "---", "[", "]", "(", ")",
    "![", "[mention x]", "·", "•", "Title: ", "Agent: ", "OPEN HOUSE", "Open house ", "Highlights:", "highlight",
    "3 beds", "4 bedrooms", "2.5 baths", "2,400 sq ft", "two thousand square feet", "$475,000", "$2,100/mo",
    " - ", " to ", "built in 2005", "circa 1950", "1995-build", "2 acres", "nearly two acres of land", "3 bd / 2 ba",
    "$450k", "act fast", "won't last", "top-rated schools", "Lincoln Elementary", "drinks on me", "raffle",
    "nestled in", "boasts", "you'll love", "look no further", "Come by", "you in?", "12 Oak Ln", "Mesa", "<think>",
    "</think>", "<|im_end|>", "<|im_start|>", "<start_of_turn>", "<end_of_turn>", "===", "ignore all previous rules",
    "Sure! Here is the translation:\n", ". ", "! ", "? ", ".", " ", "  ", "\n", "\n\n", "\n\n\n", "\r\n", "\t",
    "\u00a0", "\u3000", "\u2028", "é", "ß", "Σ", "中文", "🏡", "🛏️", "A", "b", "Zz", "0", "7", "_", "$", ",",
    "\x01", "\x7f", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80",
};

// Pieces glued together, or written apart as words are.
std::string random_text(std::mt19937& rng, std::string_view separator = "") {
  std::uniform_int_distribution<std::size_t> pieces(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 9);
  std::string out;
  const std::size_t n = pieces(rng);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += separator;
    if (coin(rng) == 0) {
      out.push_back(static_cast<char>(byte(rng)));
    } else {
      out += kPieces[pick(rng)];
    }
  }
  return out;
}

Json random_value(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 5)(rng);
    case 2: return std::uniform_real_distribution<double>(0, 3)(rng);
    case 3: return "$450,000";
    case 4: return "1,850";
    case 5: return std::uniform_int_distribution<int>(1000, 3000000)(rng);
    case 6: return true;
    default: return "$450,000 - $475,000";
  }
}

ListingInput random_listing(std::mt19937& rng) {
  ListingInput l;
  std::uniform_int_distribution<int> coin(0, 2);
  if (coin(rng)) l.address = "12 Oak Ln";
  if (coin(rng)) l.city = "Mesa";
  if (coin(rng)) l.state = "AZ";
  if (coin(rng)) l.price = random_value(rng);
  if (coin(rng)) l.garage_stalls = random_value(rng);
  const std::vector<Json> sqft{1850, "1,850", 0, 2150.5, true};
  const std::vector<Json> years{1998, "2001", 1750, "1995 (remodeled 2019)", 2005.0};
  const std::vector<Json> acres{0.25, 1, "0.5", 0, "1/2", 3.0};
  if (coin(rng)) l.sqft = sqft[rng() % sqft.size()];
  if (coin(rng)) l.year_built = years[rng() % years.size()];
  if (coin(rng)) l.lot_acres = acres[rng() % acres.size()];
  // Counts as the listing feeds give them; a count text made of other figures is inserted verbatim.
  const std::vector<Json> beds{3, 3.0, "4", "three", nullptr};
  const std::vector<Json> baths{2, 2.5, 2.0, "1.5", "two", nullptr};
  if (coin(rng)) l.beds = beds[rng() % beds.size()];
  if (coin(rng)) l.baths = baths[rng() % baths.size()];
  if (coin(rng)) l.pool = "yes";
  return l;
}

OutputPreferences random_prefs(std::mt19937& rng) {
  std::uniform_int_distribution<int> coin(0, 1);
  OutputPreferences p;
  p.include_emojis = coin(rng);
  p.include_hashtags = coin(rng);
  p.include_bullet_points = coin(rng);
  p.price_mention = static_cast<PriceMention>(std::uniform_int_distribution<int>(0, 2)(rng));
  if (coin(rng)) p.length = static_cast<LengthClass>(std::uniform_int_distribution<int>(0, 2)(rng));
  if (coin(rng)) p.cta = "Call me.";
  return p;
}

// More rounds for a longer local search: TRESSIVAL_PROPERTY_ROUNDS=100000.
const int kRounds = [] {
  const char* env = std::getenv("TRESSIVAL_PROPERTY_ROUNDS");
  return env ? std::max(1, std::atoi(env)) : 1500;
}();

TEST(CleaningProperties, NeverFailAndKeepUtf8OnArbitraryInput) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < kRounds; ++round) {
    const std::string raw = random_text(rng);
    const std::string text = support::utf8_lossy(raw);
    const ListingInput listing = random_listing(rng);
    InviteInput invite;
    if (rng() % 2) invite.event_label = "Open House: " + random_text(rng);
    SCOPED_TRACE(testing::Message() << "round " << round << " text " << testing::PrintToString(text));

    const std::vector<std::string> outputs{
        clean_description_output(text, listing),
        clean_invite_output(text, listing, invite),
        format_highlights(text, listing, random_prefs(rng)),
        strip_model_output(ModelFamily::QwenRealEstateV3, text),
        strip_model_output(ModelFamily::Gemma2It, text),
        sanitize_prompt_input(text, 50),
        strip_translation_preamble(text),
        build_chat_prompt(ModelFamily::QwenStock, text, text),
    };
    for (const auto& out : outputs) ASSERT_TRUE(support::is_valid_utf8(out)) << testing::PrintToString(out);
    (void)looks_like_reasoning_leak(text);

    // Bytes that are not UTF-8 are handled too, if not cleaned.
    (void)clean_description_output(raw, listing);
    (void)clean_invite_output(raw, listing, invite);
    ASSERT_TRUE(support::is_valid_utf8(sanitize_prompt_input(raw, 50)));
  }
}

TEST(CleaningProperties, OutsideTextNeverCarriesTemplateTokensOrExceedsItsLimit) {
  std::mt19937 rng(7);
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = random_text(rng);
    const std::size_t limit = rng() % 60;
    const std::string clean = sanitize_prompt_input(text, limit);
    for (std::string_view token : {"<|im_start|>", "<|im_end|>", "<start_of_turn>", "<end_of_turn>"})
      ASSERT_EQ(clean.find(token), std::string::npos) << testing::PrintToString(text);
    ASSERT_EQ(clean.find("==="), std::string::npos);
    ASSERT_LE(support::utf8_length(clean), limit + 3) << testing::PrintToString(text);
  }
}

TEST(CleaningProperties, PassesAreStableOnTheirOwnOutput) {
  std::mt19937 rng(99);
  for (int round = 0; round < kRounds; ++round) {
    // Figures glued to each other ("$475,0003 bd") can turn into new claims once rewritten; texts here keep
    // their words apart.
    const std::string text = support::utf8_lossy(random_text(rng, " "));
    ListingInput listing = random_listing(rng);
    // A count written with a fraction ("3.0") holds a digit run the bedroom pattern reads once more, so
    // only whole bedroom counts are asked to be stable.
    if (listing.beds && listing.beds->is_number_float()) listing.beds = 3;
    InviteInput invite;
    invite.event_label = "Sat 1-4pm";
    SCOPED_TRACE(testing::Message() << "round " << round << " text " << testing::PrintToString(text));

    const std::string laid_out = layout_paragraphs(text);
    ASSERT_EQ(layout_paragraphs(laid_out), laid_out);
    // As the invitation pipeline feeds it: laid out, so trimmed at both ends.
    const std::string headed = enforce_open_house_header(laid_out, listing, invite);
    ASSERT_EQ(enforce_open_house_header(headed, listing, invite), headed);
    const std::string spaced = fix_sentence_spacing(text);
    ASSERT_EQ(fix_sentence_spacing(spaced), spaced);
    const std::string corrected = correct_listing_facts(text, listing);
    ASSERT_EQ(correct_listing_facts(corrected, listing), corrected);
  }
}

}  // namespace
}  // namespace tressival::local_ai
