/*
 * Runs the passes that clean model-written listing text over tables of input and expected output,
 * where each row fixes one rule. The passes take text and return text; the footer and header
 * passes also read the listing, and the header pass reads the invitation's label. Many rows hold
 * input that must come back unchanged, because a pass that cuts too much loses real copy. The last
 * test fixes the order in which the two pipelines chain the passes.
 */
#include <gtest/gtest.h>

#include "local_ai/post_process.hpp"
#include "unit/local_ai_text/text_cases.hpp"

namespace tressival::local_ai {
namespace {

// Planning is dropped when it comes before the copy. Numbered, dashed and indented lines go with
// the heading, and the first ordinary line ends the block, so "1. keeps" survives after "A home.".
// Blank lines at the start vanish together with a block but stay when there is none, so a text of
// white space comes back as it was. A text made wholly of planning becomes empty.
TEST(StripLeadingReasoning, DropsOnlyALeadingPlanningBlock) {
  const std::vector<TextCase> cases{
      {"Thinking Process:\n1. Read the listing.\n2. Write it.\n\nBright kitchen.\nBig yard.",
       "Bright kitchen.\nBig yard."},
      {"Thinking Process:\n1. Read.\n- note\n    indented\n\tTabbed", ""},
      {"Great home.\nThinking Process:\n1. x", "Great home.\nThinking Process:\n1. x"},
      {"\n\n  \nLet me think.\nTask: write\nStyle: warm\nFormat: plain\n\nA home.", "A home."},
      {"\n\nA home.", "\n\nA home."},
      {"Analysis: the buyer wants\nA home.", "A home."},
      {"Step 1\nStep 2: draft\nanalyze this\nA home.\n1. keeps", "A home.\n1. keeps"},
      {"Here's my plan:\r\n1. x\r\nDone.", "Done."},
      {"", ""},
      {"   \n ", "   \n "},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_leading_reasoning(c.in), c.out) << c.in;
}

// Emphasis marks go when they wrap whole words on one line: "2*3*4", "snake_case_name" and a star
// pair split over two lines stay. A link or image keeps its words, while a bracketed placeholder
// without a target is removed whole. Inline code keeps its text, but a fenced block loses its
// content too. Removed lines can leave several blank lines in a row, which shrink to one, as in
// "Top\n\nEnd".
TEST(CleanMarkdown, RemovesMarkupKeepsWords) {
  const std::vector<TextCase> cases{
      {"**Bold** and __under__ and ~~gone~~ words", "Bold and under and gone words"},
      {"## Heading\nText", "Heading\nText"},
      {"* one\n+ two\n- three", "- one\n- two\n- three"},
      {"Top\n---\n***\n___\nEnd", "Top\n\nEnd"},
      {"![A porch](x.png) and [our site](http://x)", "A porch and our site"},
      {"Before\n```\ncode\n```\nAfter", "Before\n\nAfter"},
      {"Use `npm` here", "Use npm here"},
      {"> quoted line", "quoted line"},
      {"A [mention the view] and [Insert photo] and [ ] here", "A  and  and  here"},
      {"·word· and •x• here", "and  here"},
      {"*single* and _under_ words", "single and under words"},
      {"2*3*4 and snake_case_name and *open", "2*3*4 and snake_case_name and *open"},
      {"*a*b and *a* and **", "*a*b and a and **"},
      {"*x\ny*", "*x\ny*"},
      {"a\n\n\n\nb", "a\n\nb"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_markdown(c.in), c.out) << c.in;
}

// Labels are dropped from the top until the first line that is not one, so "Agent: stays" after
// "Text" is kept. If nothing would remain, the text comes back with its labels, as "Title:
// a\n\nAgent name: b" does. Lines are split and joined again even without a label: CRLF turns into
// a plain newline and one final newline is lost, so "Text\n\n" gives "Text\n".
TEST(StripLabelLines, DropsLeadingLabels) {
  const std::vector<TextCase> cases{
      {"Title: Lovely\nAgent: Ann\n\nThe home.", "The home."},
      {"  Listing Agent : Bo\nLicense #: 1\nBroker: X\nText\nAgent: stays", "Text\nAgent: stays"},
      {"Title: a\n\nAgent name: b", "Title: a\n\nAgent name: b"},
      {"\n\nText\r\nMore\n", "Text\nMore"},
      // No label: the lines as they are joined again.
      {"  Text\nMore", "Text\nMore"},
      {"Text\r\nMore", "Text\nMore"},
      {"Text\nMore\n", "Text\nMore"},
      {"Text\n\n", "Text\n"},
      {"Titles are nice", "Titles are nice"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_label_lines(c.in), c.out) << c.in;
}

// With an address, the cut starts at the later line that opens with it, after an optional bullet
// or blank, and takes everything below. A price line followed by a beds line is cut even when the
// address is missing or not found. The address is compared as literal text without regard to case,
// also outside ASCII: U+212A matches K and U+017F matches s. A cut removes the white space before
// the footer; without a cut, trailing white space stays.
TEST(StripTrailingFooter, CutsAddressOrPriceFooter) {
  struct Case {
    const char* name;
    std::optional<std::string> address;
    std::string in, out;
  };
  // The expected result of a successful cut is this exact string, so a blank or newline left
  // behind before the footer fails the row.
  const std::string body = "A bright three bedroom home on a quiet street with a big yard and a new roof.";
  const std::vector<Case> cases{
      {"address line at the end", "12 Oak Ln", body + "\n\n12 Oak Ln, Mesa AZ\n$450,000", body},
      {"bulleted and any case", "12 Oak Ln", body + "\n• 12 OAK LN\n3 bd", body},
      {"price and beds footer without address", std::nullopt, body + "\n$450,000\n3 bd / 2 ba | 1,850 sqft",
       body},
      {"price footer when the address is elsewhere", "99 Elm", body + "\n$2,100/mo\n3bd/2.5ba", body},
      {"nothing to cut keeps trailing white space", "12 Oak Ln", body + "  \n", body + "  \n"},
      {"address on the first line is not a footer", "12 Oak Ln", "12 Oak Ln is lovely.\nMore.",
       "12 Oak Ln is lovely.\nMore."},
      {"metacharacters are literal", "1 (A) St.", body + "\n1 (A) St.\nend", body},
      {"metacharacters do not match other text", "1 (A) St.", body + "\n1 A St\nend", body + "\n1 A St\nend"},
      {"empty", "12 Oak Ln", "", ""},
      {"a Unicode blank before the address", "12 Oak Ln", body + "\n\u00a012 Oak Ln\n3 bd", body},
      {"caseless letters outside ASCII", "12 Kass St", body + "\n12 \u212Aa\u017F\u017F ST\n3 bd", body},
      {"a bullet right before the address", "12 Oak Ln", body + "\n\u00b712 oak ln", body},
      {"an address that is not ASCII", "3 Rue d'\u00c9t\u00e9", body + "\n3 RUE D'\u00c9T\u00c9\n3 bd", body},
      {"a line that is not UTF-8", "12 Oak Ln", body + "\n12 Oak Ln \xff\nx", body + "\n12 Oak Ln \xff\nx"},
  };
  for (const auto& c : cases) {
    // A fresh listing for each row leaves the other fields absent, so the address is the one
    // listing value the pass can work with.
    ListingInput listing;
    listing.address = c.address;
    EXPECT_EQ(strip_trailing_footer(c.in, listing), c.out) << c.name;
  }
}

// A single paragraph is regrouped in pairs from four sentences on; three stay together. A sentence
// ends at its closing marks when a space and something other than a lowercase letter follow. "A.
// b. C. d. E." therefore counts as three sentences and is left alone, while "A.b. C. D. E." counts
// as four and splits. A tab after the period does not end a sentence. Text that already has a
// blank line between paragraphs is not regrouped, but longer blank runs shrink to one.
TEST(LayoutParagraphs, GroupsLongSingleParagraphs) {
  const std::vector<TextCase> cases{
      {"One. Two. Three. Four. Five.", "One. Two.\n\nThree. Four.\n\nFive."},
      {"One. Two. Three.", "One. Two. Three."},
      {"One.\nTwo.\nThree.\nFour.", "One. Two.\n\nThree. Four."},
      {"A. b. C. d. E.", "A. b. C. d. E."},
      {"A.b. C. D. E.", "A.b. C.\n\nD. E."},
      {"Wow! 3 beds. Why? 🏠 Nice. Done.", "Wow! 3 beds.\n\nWhy? 🏠 Nice.\n\nDone."},
      {"Para one.\n\n\n\nPara two. Three. Four. Five.", "Para one.\n\nPara two. Three. Four. Five."},
      {"  Padded.  ", "Padded."},
      {"Ünder. Äbove. Över. Ëach.", "Ünder. Äbove.\n\nÖver. Ëach."},
      // A lowercase letter outside ASCII continues the sentence; a byte that is not UTF-8 ends it.
      {"One.  été ici. Deux. Trois. Quatre.", "One.  été ici. Deux.\n\nTrois. Quatre."},
      {"One. \xff two. Three. Four.", "One. \xff two.\n\nThree. Four."},
      {"A \xc3. B. C. D.", "A \xc3. B.\n\nC. D."},
      {"Why?! Yes. No. Maybe. So.", "Why?! Yes.\n\nNo. Maybe.\n\nSo."},
      {"x.\tY. Z. W. V.", "x.\tY. Z.\n\nW. V."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(layout_paragraphs(c.in), c.out) << c.in;
}

// The header needs a label that is not blank and an address that is long enough; otherwise the
// body is returned unchanged. A control character counts as blank in a label. The address parts
// that exist are joined with commas and uppercased, so a street and zip alone give "1 ELM, 85201",
// while the label keeps its case. Open house lines at the start of the body are dropped, so the
// new header does not repeat them. An empty body stays empty and gets no header.
TEST(EnforceOpenHouseHeader, LeadsWithTimeAndAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
    std::optional<std::string> address, city, state, zip;
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"prefix label", "Open House: Sat 11am-2pm", "7646 e hidden canyon st", "Mesa", "AZ", std::nullopt,
       "OPEN HOUSE this Saturday!\n\nCome tour the pool.",
       "OPEN HOUSE Sat 11am-2pm · 7646 E HIDDEN CANYON ST, MESA, AZ\n\nCome tour the pool."},
      {"label of only the words", "open house", "1 Elm", std::nullopt, std::nullopt, "85201", "Body.",
       "OPEN HOUSE open house · 1 ELM, 85201\n\nBody."},
      {"no label", std::nullopt, "1 Elm", "Mesa", std::nullopt, std::nullopt, "Body.", "Body."},
      {"blank label", " \x01 ", "1 Elm", "Mesa", std::nullopt, std::nullopt, "Body.", "Body."},
      {"short address", "Sun 1-4", "ABC", std::nullopt, std::nullopt, std::nullopt, "Body.", "Body."},
      {"body only open house lines", "Sun 1-4", "1 Elm St", std::nullopt, std::nullopt, std::nullopt,
       "\nOpen house soon\n", "OPEN HOUSE Sun 1-4 · 1 ELM ST"},
      {"unicode upper", "Sun", "3 rue de l'été", std::nullopt, std::nullopt, std::nullopt, "Hi.",
       "OPEN HOUSE Sun · 3 RUE DE L'ÉTÉ\n\nHi."},
      {"empty text", "Sun", "1 Elm St", std::nullopt, std::nullopt, std::nullopt, "", ""},
      {"body lines joined again", "Sun", "1 Elm St", std::nullopt, std::nullopt, std::nullopt,
       "Hi.\r\nBye.\n", "OPEN HOUSE Sun · 1 ELM ST\n\nHi.\nBye."},
      {"body trimmed at the start", "Sun", "1 Elm St", std::nullopt, std::nullopt, std::nullopt,
       "  Hi.\nBye.", "OPEN HOUSE Sun · 1 ELM ST\n\nHi.\nBye."},
      {"open house lines of the body dropped", "Sun", "1 Elm St", std::nullopt, std::nullopt, std::nullopt,
       "Open house now\n\n Hi.", "OPEN HOUSE Sun · 1 ELM ST\n\nHi."},
  };
  for (const auto& c : cases) {
    // Both inputs are built anew for each row, so a part left out in one row cannot inherit the
    // value of the row before.
    ListingInput listing;
    listing.address = c.address;
    listing.city = c.city;
    listing.state = c.state;
    listing.zip_code = c.zip;
    InviteInput invite;
    invite.event_label = c.label;
    EXPECT_EQ(enforce_open_house_header(c.in, listing, invite), c.out) << c.name;
  }
}

TEST(LooksLikeReasoningLeak, SpotsPlanningText) {
  // The comparison in the expectation turns the last string into the negative case: its first
  // letter looks like T but is not ASCII. The other strings must be found in any letter case.
  // Three planning labels on lines of their own are enough without a telltale phrase.
  for (std::string leak : {"Thinking Process: x", "We must ANALYZE THE REQUEST", "my chain of thought",
                           "<THINK>", "Task: a\nStyle: b\nFormat: c", "ΤASK: no"})
    EXPECT_EQ(looks_like_reasoning_leak(leak), leak != "ΤASK: no") << leak;
  // Two labels inside one running sentence are not enough, so ordinary copy that mentions such
  // words is not taken for planning.
  EXPECT_FALSE(looks_like_reasoning_leak("Task: a and Style: b only"));
  EXPECT_FALSE(looks_like_reasoning_leak("A lovely home."));
}

// One announcement at the start is dropped along with the blank lines after it, whether it ends in
// a colon, a hyphen or a dash. A second "Translation:" further down is kept as content. An
// announcement with nothing after it is returned whole, so the pass does not turn it into an empty
// result.
TEST(StripTranslationPreamble, DropsTheAnnouncement) {
  const std::vector<TextCase> cases{
      {"Sure! Here is the translation:\nHola casa.", "Hola casa."},
      {"  Here's your translated listing —\n\nHola.", "Hola."},
      {"The Spanish version:\nHola.", "Hola."},
      {"Translation - \nHola.\nTranslation:\nbis", "Hola.\nTranslation:\nbis"},
      {"Here is the translation:", "Here is the translation:"},
      {"Hola casa.", "Hola casa."},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_translation_preamble(c.in), c.out) << c.in;
}

TEST(CleaningPipelines, RunTheirStepsInOrder) {
  // The step names are compared as whole lists, so adding, removing or moving a step fails here
  // until the expected list is changed too.
  std::vector<std::string_view> description, invite;
  for (const auto& s : description_cleaning_steps()) description.push_back(s.name);
  for (const auto& s : invite_cleaning_steps()) invite.push_back(s.name);
  // The parentheses around the vector are needed because the preprocessor splits macro arguments
  // at commas inside braces.
  EXPECT_EQ(description, (std::vector<std::string_view>{
                             "strip_leading_reasoning", "clean_markdown", "strip_label_lines",
                             "correct_listing_facts", "strip_trailing_footer", "drop_pressure_sentences",
                             "drop_school_claims", "drop_stock_phrases", "layout_paragraphs"}));
  // Invitations skip the reasoning and label passes. Their header comes last, after the layout
  // pass, which would otherwise regroup the header together with the body.
  EXPECT_EQ(invite, (std::vector<std::string_view>{"clean_markdown", "correct_listing_facts",
                                                   "strip_trailing_footer", "drop_pressure_sentences",
                                                   "drop_school_claims", "drop_stock_phrases",
                                                   "layout_paragraphs", "enforce_open_house_header"}));
  ListingInput listing;
  // Empty model output must stay empty through every step, so a caller can still tell that nothing
  // was generated.
  EXPECT_EQ(clean_description_output("", listing), "");
  EXPECT_EQ(clean_invite_output("", listing, InviteInput{}), "");
}

}  // namespace
}  // namespace tressival::local_ai
