/*
 * Checks how figures claimed in a text are brought into line with the listing. Most cases pass
 * through run, which decodes a JSON listing, corrects the text and compares the result. The gate
 * that decides whether the patterns for figures in words need running is tested against those
 * patterns, on chosen texts and on random ones. The number reader is tested last, by itself.
 */
#include <gtest/gtest.h>

#include <random>

#include "local_ai/fact_correction.hpp"
#include "local_ai/patterns.hpp"
#include "unit/local_ai_text/text_cases.hpp"

namespace tressival::local_ai {
namespace {

struct FactCase {
  const char* name;
  std::string listing;  // JSON object
  std::string in, out;
};

// A listing that does not decode ends this call at once, since ASSERT_TRUE returns from the
// function; the cases after it in the same table are then not tried. The check has to come before
// the listing is dereferenced.
void run(const std::vector<FactCase>& cases) {
  for (const auto& c : cases) {
    auto listing = records::decode<ListingInput>(j(c.listing));
    ASSERT_TRUE(listing.ok()) << c.name;
    EXPECT_EQ(correct_listing_facts(c.in, *listing), c.out) << c.name;
  }
}

// A listing that backs a year and an acreage, so that those claims are kept unless a case is about them.
constexpr const char* kWith = R"("year_built":1998,"lot_acres":0.25)";

// Joins the given fields and kWith into one object: "beds":3 becomes
// {"beds":3,"year_built":1998,"lot_acres":0.25}. The fields must not be empty, because a comma
// always follows them.
std::string with(std::string_view fields) {
  std::string out = "{";
  out.append(fields).append(",").append(kWith).append("}");
  return out;
}

// Only the figure changes, so 4BD becomes 3BD with its unit and spacing kept. Counts in words,
// such as "Two baths", are left alone. A count that is missing, an empty string or a boolean backs
// no correction, and the text stays as it is.
TEST(CorrectListingFacts, BedsAndBaths) {
  run({
      {"beds differ", with(R"("beds":3)"), "Enjoy 4 bedrooms and a 4BD guest wing.",
       "Enjoy 3 bedrooms and a 3BD guest wing."},
      {"beds agree", with(R"("beds":3)"), "Enjoy 3 beds.", "Enjoy 3 beds."},
      {"no beds", with(R"("baths":2)"), "Enjoy 4 bedrooms.", "Enjoy 4 bedrooms."},
      {"beds as string verbatim", with(R"("beds":"three")"), "Enjoy 4-bed living.",
       "Enjoy three-bed living."},
      {"empty string is missing", with(R"("beds":"")"), "Enjoy 4 beds.", "Enjoy 4 beds."},
      {"baths with a half", with(R"("baths":2.5)"), "Two baths: 3 bathrooms, 2.5 BA.",
       "Two baths: 2.5 bathrooms, 2.5 BA."},
      {"boolean beds ignored", with(R"("beds":true)"), "4 beds", "4 beds"},
  });
}

// A count is written as JSON writes it, or as the listing's string stands, and compared as text.
TEST(CorrectListingFacts, CountsAreTheListingsText) {
  // Equal numbers can still differ as text: 3 against a listing's 3.0 is rewritten to 3.0. The
  // string " 3" brings its own space along, which gives "Enjoy  3 beds." with two blanks.
  run({
      {"number with a fraction", with(R"("beds":3.0)"), "Enjoy 4 bedrooms.", "Enjoy 3.0 bedrooms."},
      {"whole count against 3.0", with(R"("beds":3.0)"), "Enjoy 3 bedrooms.", "Enjoy 3.0 bedrooms."},
      {"2.0 baths stated alike", with(R"("baths":2.0)"), "Two full baths: 2.0 baths.",
       "Two full baths: 2.0 baths."},
      {"2.0 baths stated whole", with(R"("baths":2.0)"), "Two full baths: 2 baths.",
       "Two full baths: 2.0 baths."},
      {"string kept untrimmed", with(R"("beds":" 3")"), "Enjoy 4 beds.", "Enjoy  3 beds."},
      {"numeric string not normalised", with(R"("baths":"3.50")"), "Enjoy 3.5 baths.", "Enjoy 3.50 baths."},
      {"string equal as text stays", with(R"("beds":"3")"), "Enjoy 3 beds.", "Enjoy 3 beds."},
      {"string differing as text", with(R"("beds":"03")"), "Enjoy 3 beds.", "Enjoy 03 beds."},
  });
}

// A stated figure is read whole, decimals included, and never rewritten from its middle.
TEST(CorrectListingFacts, DecimalFiguresAreReadWhole) {
  // Reading only the 5 of "4.5 BD" would give "4.3 BD"; read whole, it becomes "3 BD". In "1,5
  // bedrooms" the 5 is the tail of a longer figure, so it is not taken for a count and replaced by
  // 2.
  run({
      {"3.0 stated against 3.0", with(R"("beds":3.0)"), "A 3.0 bedroom home.", "A 3.0 bedroom home."},
      {"3.0 stated against 3", with(R"("beds":3)"), "Enjoy 3.0 bedrooms.", "Enjoy 3 bedrooms."},
      {"4.5 stated against 3", with(R"("beds":3)"), "Enjoy 4.5 BD.", "Enjoy 3 BD."},
      {"area with decimals, close", with(R"("sqft":2150)"), "About 2150.5 sq ft.", "About 2150.5 sq ft."},
      {"area with decimals, far off", with(R"("sqft":1850)"), "About 2150.5 sq ft.", "About 1,850 sq ft."},
      {"grouped area with decimals", with(R"("sqft":1850)"), "About 2,150.75 sqft.", "About 1,850 sqft."},
      {"tail of a decimal comma", with(R"("beds":2)"), "Enjoy 1,5 bedrooms.", "Enjoy 1,5 bedrooms."},
  });
}

// A figure in digits stays when it is within a tenth of the listing's area: for 1,850 that is 185,
// so 1,900 stays and 2,400 goes. An area in words is replaced even when it is close: two thousand
// is only 150 off. "Nearly" goes with it, as it would not suit an exact figure. An area of zero or
// one that cannot be parsed corrects nothing.
TEST(CorrectListingFacts, LivingArea) {
  run({
      {"far off", with(R"("sqft":1850)"), "About 2,400 sq ft inside.", "About 1,850 sq ft inside."},
      {"within a tenth", with(R"("sqft":1850)"), "About 1,900 sqft.", "About 1,900 sqft."},
      {"in words", with(R"("sqft":1850)"), "Nearly two thousand square feet of space.",
       "1,850 sqft of space."},
      {"text with commas", with(R"("sqft":"1,850")"), "2,150 square feet", "1,850 square feet"},
      {"zero leaves areas", with(R"("sqft":0)"), "2,150 sq. ft and two thousand sqft",
       "2,150 sq. ft and two thousand sqft"},
      {"unparsable text", with(R"("sqft":"big")"), "2,150 sqft", "2,150 sqft"},
  });
}

// A difference under one dollar is no error, so $450,000.50 stays. Monthly amounts and sums such
// as $45,000 are not taken for the asking price, which keeps rents and savings out of the
// correction. A listing price of 999 is too low to be used at all.
TEST(CorrectListingFacts, Price) {
  run({
      {"rounded price", with(R"("price":450000)"), "Offered at $475,000!", "Offered at $450,000!"},
      {"within one", with(R"("price":450000)"), "Only $450,000.50 today", "Only $450,000.50 today"},
      {"monthly", with(R"("price":450000)"), "Rent for $2,100/mo or $2,100 per month",
       "Rent for $2,100/mo or $2,100 per month"},
      {"below 50,000", with(R"("price":450000)"), "Save $45,000 now", "Save $45,000 now"},
      {"price text", with(R"("price":"$450,000")"), "Just $399,000", "Just $450,000"},
      {"price below 1000", with(R"("price":999)"), "Just $399,000", "Just $399,000"},
  });
}

// These listings are written out whole, because with would add a second year_built to them. The
// year may stand before or after its word, as in "built in 2005" and "2001-built", and a year
// given as a string counts like a number.
TEST(CorrectListingFacts, YearBuilt) {
  run({
      {"built in", R"({"year_built":1998,"lot_acres":1})", "It was built in 2005 and 2001-built.",
       "It was built in 1998 and 1998-built."},
      {"same year stays", R"({"year_built":"1998","lot_acres":1})", "Constructed 1998.", "Constructed 1998."},
      {"circa", R"({"year_built":2001,"lot_acres":1})", "A circa 1995 gem, 1995-build.",
       "A circa 2001 gem, 2001-build."},
  });
}

// A fraction is written with two decimals, so 0.5 becomes 0.50, and a whole number with none, so
// 1.0 becomes 1. The noun is not adjusted, hence "1 acres". Unlike an area in words, an acreage
// keeps the "nearly" or "about" before it.
TEST(CorrectListingFacts, Acreage) {
  run({
      {"decimal acreage", R"({"lot_acres":0.5,"year_built":1998})", "Set on about 2 acres.",
       "Set on about 0.50 acres."},
      {"whole acreage", R"({"lot_acres":1.0,"year_built":1998})", "Set on about 2 acres.",
       "Set on about 1 acres."},
      {"in words", R"({"lot_acres":0.25,"year_built":1998})", "On two and a half acres here.",
       "On 0.25 acres here."},
      {"qualifier stays", R"({"lot_acres":0.25,"year_built":1998})", "nearly 2 acres", "nearly 0.25 acres"},
      {"three", R"({"lot_acres":3,"year_built":1998})", "1.5-acre lot", "3-acre lot"},
  });
}

// The patterns in words are not run where the gate rules a text out: it must never rule out a text that
// one of them finds something in.
TEST(FiguresInWords, GateRulesOutOnlyTextsThePatternsFindNothingIn) {
  // Acreages have two patterns, and a find by either one counts, so the gate has to let through
  // what either of them could find.
  const auto matches = [](std::string_view text, FigureUnit unit) {
    if (unit == FigureUnit::SquareFeet) return patterns::AREA_IN_WORDS().is_match(text);
    return patterns::ACRES_IN_WORDS().is_match(text) || patterns::ACRES_PHRASE_IN_WORDS().is_match(text);
  };
  const struct {
    const char* text;
    FigureUnit unit;
    bool gate;
  } cases[] = {
      {"Nearly two thousand square feet.", FigureUnit::SquareFeet, true},
      {"TWENTY-FIVE HUNDRED SQ. FT", FigureUnit::SquareFeet, true},
      {"one thousand and\t\nsqft", FigureUnit::SquareFeet, true},
      {"two thousand\u00a0square feet", FigureUnit::SquareFeet, true},  // a Unicode blank
      {"\u00a0square feet", FigureUnit::SquareFeet, true},
      {"two thou\u017Fand square feet", FigureUnit::SquareFeet, true},  // a caseless "s" outside ASCII
      {"2,400 sq ft of space", FigureUnit::SquareFeet, false},
      {"twosq ft", FigureUnit::SquareFeet, false},
      {"  sq ft", FigureUnit::SquareFeet, false},  // blanks and no word before the unit
      {"no unit here at all", FigureUnit::SquareFeet, false},
      {"On two and a half acres here.", FigureUnit::Acres, true},
      {"Almost Three Acres", FigureUnit::Acres, true},
      {"one\u3000acre", FigureUnit::Acres, true},
      {"\u212A ten acres", FigureUnit::Acres, true},
      {"Set on about 2 acres.", FigureUnit::Acres, false},
      {"a 1.5-acre lot", FigureUnit::Acres, false},
      {"twelve acres", FigureUnit::Acres, false},  // not an acreage word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_state_in_words(c.text, c.unit), c.gate) << c.text;
    // The check runs one way. An open gate only means that the patterns get run, and they may
    // still find nothing; a closed gate skips them, so a match there would be a claim left
    // uncorrected.
    if (!c.gate) {
      EXPECT_FALSE(matches(c.text, c.unit)) << c.text;
    }
  }

  // Number words, units and blanks are mixed with characters that upset simple byte checks:
  // Unicode blanks, U+017F and U+212A, which match "s" and "k" when case is ignored, and a byte
  // that is not valid UTF-8.
  const std::vector<std::string> pieces{
      "one",    "Two",    "THREE",   "ten", "eleven", "twenty", "hundred", "thousand", "and",    "a",
      "half",   "nearly", "over",    " ",   "  ",     "\t",     "\n",      "-",        "\u00a0", "\u2028",
      "\u017F", "\u212A", "sq",      "SQ.", "ft",     "feet",   "square",  "sqft",     "acre",   "acres",
      "s",      "lot",    "of land", "2",   ".",      "é",      "\xff"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated. The values are
  // reduced with % because the standard fixes the engine's sequence but not what its distributions
  // return.
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Takes 0 to 11 pieces, so the empty text is tried as well.
    for (std::size_t i = rng() % 12; i > 0; --i) text += pieces[rng() % pieces.size()];
    for (auto unit : {FigureUnit::SquareFeet, FigureUnit::Acres})
      if (!may_state_in_words(text, unit)) {
        // Stops at the first text that breaks the rule. PrintToString escapes odd bytes, which
        // would be hard to tell apart if printed raw.
        ASSERT_FALSE(matches(text, unit)) << testing::PrintToString(text);
      }
  }
}

// DigitsAndPeriods drops all other characters first, so "$1,250,000" reads as 1250000, while "n/a"
// leaves nothing to read. WithoutCommas drops commas alone, so the unit in "1,850 sqft" makes the
// reading fail. Null, a boolean and a missing value give no number rather than zero.
TEST(ReadFactNumber, ReadsNumbersAndTexts) {
  using R = NumberText;
  EXPECT_EQ(read_fact_number(Json(450000), R::DigitsAndPeriods), 450000);
  EXPECT_EQ(read_fact_number(Json("$1,250,000"), R::DigitsAndPeriods), 1250000);
  EXPECT_EQ(read_fact_number(Json("1,850"), R::WithoutCommas), 1850);
  EXPECT_FALSE(read_fact_number(Json("1,850 sqft"), R::WithoutCommas));
  EXPECT_FALSE(read_fact_number(Json(nullptr), R::DigitsAndPeriods));
  EXPECT_FALSE(read_fact_number(Json(true), R::DigitsAndPeriods));
  EXPECT_FALSE(read_fact_number(std::nullopt, R::DigitsAndPeriods));
  EXPECT_FALSE(read_fact_number(Json("n/a"), R::DigitsAndPeriods));
  EXPECT_EQ(keep_number_chars("$1,250.5 USD"), "1250.5");
}

}  // namespace
}  // namespace tressival::local_ai
