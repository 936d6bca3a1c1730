/*
 * Checks the finishing of a generated text: the listing is turned into short fact lines, and
 * format_highlights adds those lines, hashtags, a call to action or the price as the preferences
 * ask. It also removes a highlights block the model wrote itself and caps the length. The
 * preferences derived from an agent's voice settings and the smaller text functions have tests of
 * their own.
 */
#include <gtest/gtest.h>

#include "local_ai/finishing.hpp"
#include "unit/local_ai_text/text_cases.hpp"

namespace tressival::local_ai {
namespace {

// Keeps only the wording of the lines, in their order; keys and emojis are compared separately
// below.
std::vector<std::string> fact_texts(std::string_view json) {
  std::vector<std::string> out;
  for (const auto& f : listing_fact_lines(listing_of(json))) out.push_back(f.text);
  return out;
}

TEST(ListingFactLines, WritesEachFactUnderItsCondition) {
  using V = std::vector<std::string>;
  struct Case {
    std::string listing;
    V facts;
  };
  // The singular goes by the count's text: 1 and "1" give "1 bed", but 1.0 gives "1.0 beds". A
  // count of zero writes no line. Whole areas get a thousands comma, whether given as number or
  // string, while 2150.5 stays ungrouped. For a pool, words of refusal and the empty string mean
  // none, and other text such as "Heated" counts as yes. Lines follow a fixed order, so the lot
  // comes before the garage although the listing names it second.
  const std::vector<Case> cases{
      {R"({"beds":1})", {"1 bed"}},
      {R"({"beds":"1"})", {"1 bed"}},
      {R"({"beds":1.0})", {"1.0 beds"}},
      {R"({"beds":0})", {}},
      {R"({"beds":"0"})", {}},
      {R"({"baths":1,"sqft":2150})", {"1 bath", "2,150 sqft"}},
      {R"({"sqft":"2150"})", {"2,150 sqft"}},
      {R"({"sqft":"2,150"})", {"2,150 sqft"}},
      {R"({"sqft":2150.5})", {"2150.5 sqft"}},
      {R"({"sqft":" 2150 "})", {"2,150 sqft"}},
      {R"({"garage_stalls":2,"lot_acres":0.25,"year_built":1998})",
       {"0.25-acre lot", "2-car garage", "Built 1998"}},
      {R"({"garage_stalls":"1"})", {"1-car garage"}},
      {R"({"pool":"Yes"})", {"Pool"}},
      {R"({"pool":"1"})", {"Pool"}},
      {R"({"pool":" Heated "})", {"Pool"}},
      {R"({"pool":"No"})", {}},
      {R"({"pool":"0"})", {}},
      {R"({"pool":"none"})", {}},
      {R"({"pool":"False"})", {}},
      {R"({"pool":""})", {}},
      {R"({"pool":"N"})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fact_texts(c.listing), c.facts) << c.listing;
  const auto all = listing_fact_lines(listing_of(
      R"({"beds":3,"baths":2,"sqft":1850,"lot_acres":0.25,"garage_stalls":2,"year_built":1998,"pool":"yes"})"));
  // Keys are short names of their own: "lot" and "garage" stand for the listing's lot_acres and
  // garage_stalls.
  std::vector<std::string_view> keys, emojis;
  for (const auto& f : all) keys.push_back(f.key), emojis.push_back(f.emoji);
  EXPECT_EQ(keys,
            (std::vector<std::string_view>{"beds", "baths", "sqft", "lot", "garage", "year_built", "pool"}));
  // U+FE0F after the first and sixth emoji asks for the coloured form of a character that may
  // otherwise be drawn as plain text.
  EXPECT_EQ(emojis,
            (std::vector<std::string_view>{"\U0001F6CF\uFE0F", "\U0001F6C1", "\U0001F4D0", "\U0001F333",
                                           "\U0001F697", "\U0001F3D7\uFE0F", "\U0001F3CA"}));
}

TEST(FormatHighlights, FinishesTheDescription) {
  const std::string six_facts =
      R"({"beds":3,"baths":2,"sqft":1850,"lot_acres":0.25,"garage_stalls":2,"year_built":1998})";
  struct Case {
    const char* name;
    std::string listing;
    OutputPreferences prefs;
    std::string in, out;
  };
  OutputPreferences none;
  OutputPreferences bullets_emojis;
  bullets_emojis.include_bullet_points = bullets_emojis.include_emojis = true;
  OutputPreferences bullets;
  bullets.include_bullet_points = true;
  OutputPreferences emojis;
  emojis.include_emojis = true;
  OutputPreferences tags;
  tags.include_hashtags = true;
  OutputPreferences picked = bullets;
  // The capital in "Beds" shows that field names are matched without regard to case.
  picked.highlight_fields = std::vector<std::string>{"Beds", "pool"};
  OutputPreferences picked_none = bullets;
  picked_none.include_hashtags = true;
  // "bedrooms" is not a key, so no fact is picked and the heading is left out too, but the
  // hashtags still follow.
  picked_none.highlight_fields = std::vector<std::string>{"bedrooms"};
  OutputPreferences picked_empty = bullets;
  // An empty list counts as no choice and keeps every fact, unlike a list whose names match
  // nothing.
  picked_empty.highlight_fields = std::vector<std::string>{};
  OutputPreferences blank_cta;
  blank_cta.cta = "   ";
  OutputPreferences cta;
  cta.cta = "  Call me.  ";
  OutputPreferences short_text;
  short_text.length = LengthClass::Short;
  OutputPreferences ensure;
  ensure.price_mention = PriceMention::Ensure;
  OutputPreferences remove;
  remove.price_mention = PriceMention::Remove;

  // A highlights header goes together with the fact lines under it, but a line that merely starts
  // with the word stays. Emojis without bullets give a single line of at most four facts, so
  // garage and year drop out of the six. A state of "--" has no letters to put before RealEstate;
  // its tag comes first as plain #RealEstate and is not written a second time. The short length
  // keeps three sentences.
  const std::vector<Case> cases{
      {"nothing to add", six_facts, none, "Nice home.  \n", "Nice home."},
      {"model's highlights go", "{}", none, "Great home.\n\nHighlights:\n- 3 beds\n- 2 baths\n\nCall today.",
       "Great home.\n\nCall today."},
      {"long header stays", "{}", none, "Highlights of this lovely home\n- 3 beds",
       "Highlights of this lovely home\n- 3 beds"},
      {"header after header", "{}", none, "A.\nHighlights\n3 beds\nKey highlights:\n2 baths\nB.", "A.\nB."},
      {"bullets with emojis", R"({"beds":3,"baths":2})", bullets_emojis, "Nice.",
       "Nice.\n\n✨ Highlights\n🛏️ 3 beds\n🛁 2 baths"},
      {"bullets without emojis", R"({"beds":3,"baths":2})", bullets, "Nice.",
       "Nice.\n\nHighlights\n• 3 beds\n• 2 baths"},
      {"emoji line of four", six_facts, emojis, "Nice.",
       "Nice.\n\n🛏️ 3 beds  ·  🛁 2 baths  ·  📐 1,850 sqft  ·  🌳 0.25-acre lot"},
      {"picked fields", R"({"beds":3,"baths":2,"pool":"yes"})", picked, "Nice.",
       "Nice.\n\nHighlights\n• 3 beds\n• Pool"},
      {"no field picked, hashtags still", R"({"beds":3})", picked_none, "Nice.",
       "Nice.\n\n#HomeForSale #RealEstate"},
      {"empty list keeps all", R"({"beds":3,"baths":2})", picked_empty, "Nice.",
       "Nice.\n\nHighlights\n• 3 beds\n• 2 baths"},
      {"hashtags", R"({"city":"San Jose","state":"CA"})", tags, "Nice.",
       "Nice.\n\n#SanJose #CARealEstate #HomeForSale #RealEstate"},
      {"hashtags without place", "{}", tags, "Nice.", "Nice.\n\n#HomeForSale #RealEstate"},
      {"state of punctuation", R"({"state":"--"})", tags, "Nice.", "Nice.\n\n#RealEstate #HomeForSale"},
      {"state region", R"({"city":"st. louis","state_region":"mo"})", tags, "Nice.",
       "Nice.\n\n#StLouis #MoRealEstate #HomeForSale #RealEstate"},
      {"blank call to action", "{}", blank_cta, "Nice.", "Nice."},
      {"call to action", "{}", cta, "Nice.", "Nice.\n\nCall me."},
      {"short cap", "{}", short_text, "A. B. C. D. E.", "A. B. C."},
      {"ensure price", R"({"price":450000})", ensure, "Lovely home", "Lovely home. Offered at $450,000."},
      {"remove price", "{}", remove, "Great home. Only $2.5 million! Wow.", "Great home. Wow."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_highlights(c.in, listing_of(c.listing), c.prefs), c.out) << c.name;
}

TEST(OutputPreferencesFromVoice, TakeTheAgentsSettings) {
  VoiceStyle voice;
  voice.include_emojis = true;
  voice.price_mention = "hide";
  // A preset alone does not switch the call to action on: cta stays unset until call_to_action is
  // true, and only then does "tour" choose the sentence.
  voice.cta_preset = "tour";
  auto prefs = output_preferences(voice, LengthClass::Long);
  EXPECT_FALSE(prefs.cta);
  EXPECT_EQ(prefs.price_mention, PriceMention::Remove);
  EXPECT_EQ(prefs.length, LengthClass::Long);
  EXPECT_TRUE(prefs.include_emojis);
  voice.call_to_action = true;
  // With no setting the result is Unset, which neither adds a price nor removes one.
  voice.price_mention.reset();
  prefs = output_preferences(voice, std::nullopt);
  EXPECT_EQ(prefs.cta, "Message me to set up a time to see it in person.");
  EXPECT_EQ(prefs.price_mention, PriceMention::Unset);
}

TEST(EnsurePriceMentioned, AddsThePriceOnce) {
  const auto listing = listing_of(R"({"price":450000})");
  struct Case {
    std::string in, out;
  };
  // The price counts as mentioned with or without the dollar sign and the comma, so 450000 is
  // enough to stop a second mention. A text without an end mark gets a period first, trailing
  // blanks go, and an empty text becomes the price sentence alone.
  const std::vector<Case> cases{
      {"Lovely home", "Lovely home. Offered at $450,000."},
      {"Wow!  ", "Wow! Offered at $450,000."},
      {"Only 450,000 here", "Only 450,000 here"},
      {"Only 450000 here", "Only 450000 here"},
      {"Only $450,000", "Only $450,000"},
      {"", "Offered at $450,000."},
  };
  for (const auto& c : cases) EXPECT_EQ(ensure_price_mentioned(c.in, listing), c.out) << c.in;
  // A listing without a price has nothing to add, so the text comes back unchanged.
  EXPECT_EQ(ensure_price_mentioned("Anything", ListingInput{}), "Anything");
}

TEST(StripPriceSentences, RemovesDollarSentences) {
  struct Case {
    std::string in, out;
  };
  // The whole sentence around a dollar amount goes. The point in $2.5 does not end it, or "5
  // million!" would be left behind. A sentence without an end mark runs to the end of the text.
  // Removing the middle line also takes the surplus line breaks after it, leaving one.
  const std::vector<Case> cases{
      {"Only $2.5 million! Wow.", "Wow."},
      {"Price: $450,000", ""},
      {"Nice.\nAsking $450k.\n\n\n\nCall.", "Nice.\nCall."},
      {"No price here.", "No price here."},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_price_sentences(c.in), c.out) << c.in;
}

TEST(TruncateToSentences, CutsAtSentenceEnds) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  };
  // A sentence ends at a run of end marks followed by white space or the end of the text. So
  // "Wow!!!" counts once, and the points in 2.5 and "e.g.x" do not count. A limit of 0 means no
  // limit: the text is only trimmed.
  const std::vector<Case> cases{
      {"A. B! C? D.", 3, "A. B! C?"},
      {"Built in 2.5 years. Nice.", 1, "Built in 2.5 years."},
      {"Wow!!! Great. More", 2, "Wow!!! Great."},
      {"e.g.x is fine. Yes.", 1, "e.g.x is fine."},
      {"One. Two.  ", 5, "One. Two."},
      {"  A. B.  ", 0, "A. B."},
      {"A.\nB.", 1, "A."},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_sentences(c.in, c.n), c.out) << c.in;
}

// Punctuation and blanks separate the runs and vanish; each run gets a capital and is joined to
// the last. Letters outside ASCII belong to a run, so "straße" is not split and "é" becomes "É".
// Text with no letter or digit gives an empty word, which callers must expect.
TEST(HashtagWord, JoinsCapitalisedRuns) {
  EXPECT_EQ(hashtag_word("san jose"), "SanJose");
  EXPECT_EQ(hashtag_word("St. Louis"), "StLouis");
  EXPECT_EQ(hashtag_word("winston-salem 2"), "WinstonSalem2");
  EXPECT_EQ(hashtag_word("straße"), "Straße");
  EXPECT_EQ(hashtag_word("élan vital"), "ÉlanVital");
  EXPECT_EQ(hashtag_word("--"), "");
}

}  // namespace
}  // namespace tressival::local_ai
