// The prompt builders against fixtures written out by hand, and the fixed texts the commands send.

#include <gtest/gtest.h>

#include <set>

#include "fixture_cases.hpp"
#include "local_ai/description_prompt.hpp"
#include "local_ai/invite_prompt.hpp"
#include "local_ai/open_house_variants.hpp"
#include "local_ai/translate.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

using testing::read_prompt_cases;

// Turns fixture JSON into the input type a prompt builder takes. A decoding error is recorded as a
// test failure with its text, and the default value returned then lets the remaining cases run.
// r.error() is evaluated only when the check fails.
template <class T>
T decoded(const Json& j) {
  auto r = records::decode<T>(j);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : T{};
}

// The rules block that ends each expected invitation, kept once in its own file so that the
// fixture cases need not repeat it. The leading line break leaves a blank line before the heading
// when the text in front already ends its own line.
std::string hard_rules() {
  return "\n=== HARD RULES ===\n" + testing::read_file(testing::kPromptFixtures / "invite_hard_rules.txt");
}

TEST(DescriptionPrompt, MatchesTheFixtures) {
  const auto cases = read_prompt_cases("description_prompt.txt");
  // Without this check a missing or unreadable fixture file would give no cases, and the loop
  // would pass without comparing anything. The count has to change whenever a case is added.
  ASSERT_EQ(cases.size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_description_prompt(decoded<ListingInput>(c.listing), decoded<VoiceStyle>(c.voice)),
              c.expected);
  }
}

TEST(DescriptionPrompt, TitlePromptIsTheDescriptionPromptAndItsRules) {
  EXPECT_EQ(
      title_instructions(),
      "\n---\nNow write ONE short title for this Facebook Marketplace listing.\nRULES:\n- MAX 70 characters\n"
      "- ONE single line\n- Include the city name\n- Do NOT include the full street address\n"
      "- Output ONLY the title text\n");
  EXPECT_EQ(
      title_system_prompt(),
      "You write Facebook Marketplace real estate listing titles. Output ONE single line of plain text. "
      "Maximum 70 characters. No bullets, no markdown, no quotes.");
}

TEST(DescriptionPrompt, SevenExamplesGiveSixAndShortOnesAreSkipped) {
  VoiceStyle voice;
  for (int i = 0; i < 7; ++i) voice.voice_examples.push_back(std::string(60, static_cast<char>('a' + i)));
  // The 39-character example goes first, so it would take number 1 if it were merely counted. As
  // the test expects Example 6 to be the run of 'f', the sixth letter, skipped examples must not
  // use up a number; otherwise Example 6 would be the run of 'e'. The run of 'g' is then the
  // seventh and has to be left out.
  voice.voice_examples.insert(voice.voice_examples.begin(), std::string(39, 'z'));
  const std::string prompt = build_description_prompt({}, voice);
  EXPECT_NE(prompt.find("--- Example 6 ---\n" + std::string(60, 'f') + "\n\n=== END EXAMPLES ==="),
            std::string::npos);
  EXPECT_EQ(prompt.find("--- Example 7 ---"), std::string::npos);
  EXPECT_EQ(prompt.find(std::string(39, 'z')), std::string::npos);
}

TEST(InvitePrompt, MatchesTheFixturesFollowedByTheRules) {
  const auto cases = read_prompt_cases("invite_prompt.txt");
  ASSERT_EQ(cases.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture reader drops the line break that ends the expected text, so it is put back here
    // before the rules are joined on.
    EXPECT_EQ(build_invite_prompt(decoded<ListingInput>(c.listing), decoded<InviteInput>(c.invite)),
              c.expected + "\n" + hard_rules());
  }
}

TEST(InvitePrompt, LongEventLabelIsCut) {
  InviteInput invite;
  invite.event_label = std::string(400, 'x');
  // Of the 400 characters the first 300 stay and three dots follow, so the cut label takes 303.
  // The blank line after it shows that nothing of the rest slips through.
  EXPECT_NE(build_invite_prompt({}, invite).find("TIMING ---\n" + std::string(300, 'x') + "...\n\n"),
            std::string::npos);
}

TEST(SystemPrompts, AreOneLineOfTheirKnownSize) {
  struct Case {
    std::string_view text;
    // Length in UTF-8 bytes, not characters: the middle dot in the invitation prompt counts as
    // two. Any edit that changes the length of a system prompt needs a new number here.
    std::size_t bytes;
  };
  for (const auto& c : {Case{description_system_prompt(), 754}, Case{invite_system_prompt(), 601}}) {
    EXPECT_EQ(c.text.size(), c.bytes) << c.text;
    EXPECT_EQ(c.text.find('\n'), std::string_view::npos);
  }
  EXPECT_TRUE(invite_system_prompt().starts_with("You write Facebook Marketplace OPEN HOUSE invitations"));
  EXPECT_NE(invite_system_prompt().find("`OPEN HOUSE <date and time> \u00B7 <FULL STREET ADDRESS>`"),
            std::string_view::npos);
}

TEST(TranslationPrompt, NamesTheLanguageAndCarriesTheTextVerbatim) {
  EXPECT_EQ(
      translation_system_prompt("French"),
      "You are a professional real-estate translator. You translate U.S. real-estate listing posts from "
      "English into French. You output ONLY the French translation \u2014 no preamble, no notes, no English, "
      "no explanation. Preserve the meaning and tone exactly. Do not add, remove, summarize, or embellish "
      "anything.");
  // The sample has a leading space, braces and two trailing line breaks, so trimming the text or
  // treating it as a format string would show up as a difference.
  EXPECT_EQ(
      translation_user_prompt("French", " Nice {home}.\n\n"),
      "Translate the following Facebook Marketplace real-estate listing into French.\n\nRULES:\n"
      "- Output ONLY the French translation. No preamble like 'Here is the translation'. No English.\n"
      "- Preserve EVERY number exactly as written (8, 1,850, 2010, etc.). Do not convert or reformat "
      "numbers.\n"
      "- Preserve all prices and currency symbols exactly (e.g. $450,000 stays $450,000).\n"
      "- Preserve all emojis exactly (\U0001F6CF\uFE0F \U0001F6C1 \U0001F4D0 \U0001F697 \u2728 etc.) and "
      "keep "
      "them in place.\n"
      "- Preserve all line breaks and the paragraph + bullet structure exactly.\n"
      "- Translate ONLY the words. Translate unit words too: 'beds' -> the French word, 'baths' -> the "
      "French "
      "word, 'sqft'/'square feet' -> the French term, 'garage' -> the French word, 'Built' -> the French "
      "word, 'Highlights' -> the French word.\n"
      "- Do not translate the city/state name, street address, or any proper noun (agent name, brokerage "
      "name).\n\n"
      "===== LISTING (translate everything below this line) =====\n Nice {home}.\n\n");
  const auto o = translation_options();
  // Exact comparison needs the f suffix: 0.2f and the double 0.2 are different values.
  EXPECT_EQ(o.temperature, 0.2f);
  EXPECT_EQ(o.top_p, 0.9f);
  EXPECT_EQ(o.repeat_penalty, 1.1f);
  EXPECT_EQ(o.max_tokens, 1024u);
  EXPECT_EQ(o.context_size, 4096u);
  // No seed is set for translation, unlike the open house variants, which get a fixed one each.
  EXPECT_FALSE(o.seed);
}

TEST(OpenHouseAngles, TwentyFixedRowsInTableOrder) {
  // Repeated keys collapse into one entry, so a duplicate among the twenty rows would leave fewer
  // than 20 keys.
  std::set<std::string_view> keys;
  for (const auto& a : ANGLES) {
    keys.insert(a.key);
    EXPECT_FALSE(a.label.empty() || a.segment.empty() || a.tone.empty() || a.audience.empty() ||
                 a.instruction.empty())
        << a.key;
  }
  EXPECT_EQ(keys.size(), 20u);
  EXPECT_EQ(ANGLES.front().key, "urgency_saturday_only");
  EXPECT_EQ(ANGLES[12].label, "Buyer-Broker / NAR-Aware");
  EXPECT_EQ(ANGLES.back().key, "agent_intro_personal");
  EXPECT_EQ(
      ANGLES.back().instruction,
      "Brief personal intro from the agent named in the listing details. Why they are hosting this open "
      "house, what they love about this property. One paragraph property, one paragraph open-house invite. "
      "End with open-house time.");
  // The seed is 1234 plus the row index, so row 19 gets 1234 + 19 = 1253. Moving a row in the
  // table therefore changes its seed as well.
  EXPECT_EQ(variant_options(0).seed, 1234u);
  EXPECT_EQ(variant_options(19).seed, 1253u);
}

TEST(OpenHouseAngles, PromptDiffersFromTheInvitationOnlyInToneAudienceAndTheAngle) {
  ListingInput listing;
  listing.address = "1 A St";
  InviteInput invite;
  invite.event_label = "Sat 1-4pm";
  invite.voice.tone = "Punchy";
  // Set to something other than the angle's audience, so the test can tell which of the two
  // reaches the prompt.
  invite.voice.ai_audience = "Investors";
  invite.voice.include_emojis = true;
  const auto& angle = ANGLES[2];
  const InviteInput angled = angle_invite(invite, angle);
  EXPECT_EQ(angled.event_label, "Sat 1-4pm");
  EXPECT_TRUE(angled.voice.include_emojis);
  const std::string prompt = build_angle_prompt(listing, angled, angle);
  // Built by hand from the untouched invite instead of through angle_invite, so that a field
  // changed there by mistake makes the prompts differ. ai_audience still says "Investors" here,
  // which means the audience set below has to win over it for the last check to hold.
  InviteInput expected_options = invite;
  expected_options.voice.tone = "Analytical, professional";
  expected_options.voice.audience = "Real estate investors and second-home buyers";
  EXPECT_EQ(prompt,
            build_invite_prompt(listing, expected_options) + "\n=== ANGLE ===\n" +
                std::string(angle.instruction) +
                "\n\nUse the ANGLE framing above to shape the post. All HARD RULES and BANNED PHRASES "
                "above still apply.\n");
  // The comparison above would also pass if the invitation builder ignored tone and audience on
  // both sides; this looks for the angle's own words in the prompt.
  EXPECT_NE(prompt.find("Tone: Analytical, professional.\nTarget audience: Real estate investors"),
            std::string::npos);
}

// Six long examples, long remarks and features all go into the prompt, each within its own cleaning limit.
TEST(PromptSize, LongMaterialIsKeptWhole) {
  ListingInput listing;
  listing.city = "Mesa";
  listing.remarks = std::string(1500, 'r');
  VoiceStyle voice;
  // Each example is 9 + 2490 = 2499 characters long, and its number tells it apart from the
  // others. The six together come to 14,994 characters, before the 1500 of remarks and 1000 of
  // features.
  for (int i = 0; i < 6; ++i)
    voice.voice_examples.push_back("Example " + std::to_string(i + 1) + std::string(2490, 'e'));
  voice.features = std::string(1000, 'f');
  InviteInput invite;
  invite.voice = voice;
  // The same voice reaches the two builders by different routes: directly for the description,
  // inside the invite for the invitation.
  for (const std::string& prompt :
       {build_description_prompt(listing, voice), build_invite_prompt(listing, invite)}) {
    // The line break straight after each run matters: a shortened text, or one ending in dots,
    // would not match.
    EXPECT_NE(prompt.find("--- Example 6 ---\nExample 6" + std::string(2490, 'e') + "\n"), std::string::npos);
    EXPECT_NE(prompt.find(std::string(1500, 'r') + "\n"), std::string::npos);
    EXPECT_NE(prompt.find(std::string(1000, 'f') + "\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace tressival::local_ai
