// The writing commands' own rules on canned model output: options, fallbacks, finishing, translation,
// variants, and fitting a prompt that outgrows the context.

#include <gtest/gtest.h>

#include "fake_generator.hpp"
#include "integration/fakes/log_capture.hpp"
#include "local_ai/commands.hpp"
#include "local_ai/description_prompt.hpp"
#include "local_ai/finishing.hpp"
#include "local_ai/invite_prompt.hpp"
#include "local_ai/post_process.hpp"
#include "local_ai/translate.hpp"

namespace tressival::local_ai {
namespace {

using testing::FakeGenerator;
using testing::run;

// Long enough and plain enough to be accepted as a description, so a test that uses it does not
// slip into the fallback to the remarks.
constexpr std::string_view kGood = "Bright three-bedroom home with a big yard and a new roof.";

// Leaves the price and the address unset, so a test that depends on either has to set it.
ListingInput listing_with(std::optional<std::string> remarks = std::nullopt) {
  ListingInput l;
  l.city = "Mesa";
  l.state = "AZ";
  l.beds = 3;
  l.remarks = std::move(remarks);
  return l;
}

GenerateDescriptionRequest description_request(ListingInput listing, VoiceStyle voice = {}) {
  return {std::move(listing), std::move(voice), std::nullopt};
}

Result<LocalGenerateResult> describe(FakeGenerator& gen, GenerateDescriptionRequest req) {
  return run(write_description(gen, std::move(req)));
}

// Checks the sampling values that descriptions, titles and invitations share, and takes those that
// differ as arguments. The seed must be unset; the open house variants, which set one, are checked
// on their own.
void expect_options(const GenerateOptions& o, float temperature, std::uint32_t max_tokens,
                    std::uint32_t context) {
  EXPECT_EQ(o.temperature, temperature);
  EXPECT_EQ(o.top_p, 0.9f);
  EXPECT_EQ(o.repeat_penalty, 1.15f);
  EXPECT_EQ(o.max_tokens, max_tokens);
  EXPECT_EQ(o.context_size, context);
  EXPECT_FALSE(o.seed);
}

TEST(WriteDescription, TokenBudgetFollowsTheLengthOrThePrice) {
  struct Case {
    std::optional<std::string> length;
    Json price;
    std::string type;
    std::uint32_t max_tokens;
  };
  // A known length decides first: "short" gives 220 even at a price of 1,600,000. It is trimmed
  // and its case ignored. An unknown one such as "tiny" is passed over and the price decides, so
  // 500,000 gives 420. A price may be a number or a text like "$500,000". A rental at 3000 gets
  // the same 600 as a listing without a price, not the small budget of a cheap sale.
  const Case cases[] = {
      {"LONG ", nullptr, "", 700},           {std::nullopt, 1'600'000, "", 700},
      {std::nullopt, "$500,000", "", 420},   {std::nullopt, 250'000, "", 220},
      {std::nullopt, 3000, "For Rent", 600}, {std::nullopt, nullptr, "", 600},
      {"short", 1'600'000, "", 220},         {"tiny", 500'000, "", 420},
      {" Medium", nullptr, "", 420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_tokens);
    ListingInput listing = listing_with();
    // A null in the table means that the listing has no price at all, so the field is left
    // untouched.
    if (!c.price.is_null()) listing.price = c.price;
    listing.property_type = c.type;
    VoiceStyle voice;
    voice.length = c.length;
    FakeGenerator gen;
    gen.say(std::string(kGood));
    ASSERT_TRUE(describe(gen, description_request(listing, voice)));
    ASSERT_EQ(gen.calls.size(), 1u);
    expect_options(gen.calls[0].options, 0.75f, c.max_tokens, 4096);
  }
}

TEST(WriteDescription, SendsTheBuiltPromptAndAnyGivenSystemText) {
  // An empty system text is a given one and must be sent as it is. Only an absent one brings in
  // the built-in text.
  for (const std::optional<std::string>& system :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    FakeGenerator gen;
    gen.say(std::string(kGood));
    auto req = description_request(listing_with());
    req.system = system;
    ASSERT_TRUE(describe(gen, req));
    EXPECT_EQ(gen.calls[0].system, system ? *system : std::string(description_system_prompt()));
    EXPECT_EQ(gen.calls[0].user, build_description_prompt(req.listing, {}));
  }
}

TEST(WriteDescription, AnswersTheCleanedFinishedTextBesideTheRawOutput) {
  FakeGenerator gen;
  gen.family = ModelFamily::Gemma2It;
  // The end marker belongs to the model's chat format. It has to go from the text but stay in raw,
  // which reports the output untouched.
  const std::string raw = std::string(kGood) + "<end_of_turn>";
  gen.say(raw);
  VoiceStyle voice;
  voice.call_to_action = true;
  voice.cta_preset = "tour";
  auto r = describe(gen, description_request(listing_with(), voice));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->raw, raw);
  EXPECT_EQ(r->model_family, "Gemma-2-2b-it");
  // The call to action is appended as its own paragraph, after the cleaning.
  EXPECT_EQ(r->text, std::string(kGood) + "\n\nMessage me to set up a time to see it in person.");
}

TEST(WriteDescription, UnusableOutputGivesWayToTheListingsRemarks) {
  const std::string remarks = "Sunny corner lot with mature trees and a two-car garage.";
  struct Case {
    const char* why;
    std::string raw;
    std::optional<std::string> remarks;
    std::string text;
  };
  // Output is unusable when it is too short or reads like the model's own notes, as with the
  // "Task:", "Style:" and "Format:" labels. The remarks then take its place. If they are absent or
  // blank the answer is an empty text and not an error.
  const Case cases[] = {
      {"too short", "Nice home.", remarks, remarks},
      {"reasoning", "A lovely home in Mesa with a yard. Task: describe it. Style: warm. Format: plain.",
       remarks, remarks},
      {"empty", "", remarks, remarks},
      {"no remarks", "Nice.", std::nullopt, ""},
      {"blank remarks", "Nice.", "  \t ", ""},
      {"usable", std::string(kGood), remarks, std::string(kGood)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeGenerator gen;
    gen.say(c.raw);
    auto r = describe(gen, description_request(listing_with(c.remarks)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->text, c.text);
    // raw stays what the model wrote even when the text comes from the remarks, so the two can
    // differ completely.
    EXPECT_EQ(r->raw, c.raw);
  }
}

TEST(WriteDescription, FallbackRemarksAreCutAndComeFromTheFirstPresentSource) {
  ListingInput listing = listing_with();
  // Both sources are set, and public_remarks must win over description. At 1300 characters it is
  // also over the limit, so the first 1200 are kept and "..." is added.
  listing.public_remarks = std::string(1300, 'x');
  listing.description = std::string(kGood);
  FakeGenerator gen;
  gen.say("");
  auto r = describe(gen, description_request(listing));
  ASSERT_TRUE(r) << r.error();
  // The cut remarks go through the same cleaning as model output, so the expected value is
  // computed and not written out.
  EXPECT_EQ(r->text, clean_description_output(std::string(1200, 'x') + "...", listing));
  EXPECT_NE(r->text, std::string(kGood));
}

TEST(WriteDescription, FallbackIsFinishedLikeAnyDescription) {
  VoiceStyle voice;
  voice.include_hashtags = true;
  FakeGenerator gen;
  gen.say("");
  auto r = describe(gen, description_request(listing_with(), voice));
  ASSERT_TRUE(r) << r.error();
  // There are no remarks and no output, so the body is empty, yet the hashtags still follow with
  // their separating blank line. They come from the city and the state of the listing.
  EXPECT_EQ(r->text, "\n\n#Mesa #AZRealEstate #HomeForSale #RealEstate");
}

TEST(WriteDescription, TranslatesIntoTheFirstNonEnglishLanguageOnly) {
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> display;
  };
  // English, in any case and spacing, and blank entries are skipped. The first language left
  // decides alone: with "Klingon" before "Spanish" nothing is translated, because the search does
  // not go on past an unknown name. "es" is unknown too, since names are expected and not codes.
  const Case cases[] = {
      {{}, std::nullopt},
      {{" english ", "ENGLISH", " "}, std::nullopt},
      {{"Klingon", "Spanish"}, std::nullopt},
      {{"es", "Spanish"}, std::nullopt},
      {{"English", "French", "Spanish"}, "French"},
      {{"  SPANISH "}, "Spanish"},
      {{"chinese"}, "Simplified Chinese"},
      {{"Tagalog"}, "Tagalog (Filipino)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display.value_or("none"));
    VoiceStyle voice;
    voice.languages = c.languages;
    FakeGenerator gen;
    gen.say(std::string(kGood));
    // Queued in every case, but used only when a translation is asked for.
    gen.say("Traduction.");
    auto r = describe(gen, description_request(listing_with(), voice));
    ASSERT_TRUE(r) << r.error();
    // raw holds the English output of the first generation, not that of the translation.
    EXPECT_EQ(r->raw, kGood);
    if (!c.display) {
      EXPECT_EQ(gen.calls.size(), 1u);
      EXPECT_EQ(r->text, kGood);
      continue;
    }
    ASSERT_EQ(gen.calls.size(), 2u);
    const auto& t = gen.calls[1];
    EXPECT_EQ(t.system, translation_system_prompt(*c.display));
    // The finished English text is what gets translated.
    EXPECT_EQ(t.user, translation_user_prompt(*c.display, kGood));
    EXPECT_EQ(t.options.max_tokens, 1024u);
    EXPECT_EQ(r->text, "Traduction.");
  }
}

TEST(WriteDescription, AFailedOrEmptyTranslationKeepsTheEnglishText) {
  struct Case {
    const char* why;
    Result<std::string> translation;
    std::string text;
  };
  // A translation is cleaned before it is judged: a leading preamble or reasoning block is
  // removed, and if nothing is left the English text stays. A failed generation is treated the
  // same way, so a description that already exists is never lost to it.
  const Case cases[] = {
      {"generation fails", err("Decode failed: prompt decode: Decode Error 1: NoKvCacheSlot"),
       std::string(kGood)},
      {"only a preamble", std::string("Here is the translation:\n"), std::string(kGood)},
      {"only a preamble, no line break", std::string("Sure, here is your translation -"), std::string(kGood)},
      {"blank", std::string("  \n "), std::string(kGood)},
      {"preamble then text", std::string("Sure! Here is the translation:\nUna casa luminosa."),
       "Una casa luminosa."},
      {"reasoning then text", std::string("<think>plan</think>Una casa."), "Una casa."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    VoiceStyle voice;
    voice.languages = {"Spanish"};
    FakeGenerator gen;
    gen.say(std::string(kGood));
    // Pushed as a result and not as a text, so that a case can also queue a failure.
    gen.outputs.push_back(c.translation);
    auto r = describe(gen, description_request(listing_with(), voice));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->raw, kGood);
  }
}

TEST(WriteDescription, NothingToTranslateWhenTheTextIsEmpty) {
  VoiceStyle voice;
  voice.languages = {"French"};
  FakeGenerator gen;
  gen.say("");
  auto r = describe(gen, description_request(listing_with(), voice));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "");
  // One call in all: an empty text is not sent for translation.
  EXPECT_EQ(gen.calls.size(), 1u);
}

TEST(WriteDescription, GenerationFailureIsTheAnswer) {
  FakeGenerator gen;
  // Unlike a failed translation, a failure of the first generation is passed on unchanged. The
  // remarks stand in for unusable output, not for an error.
  gen.outputs.push_back(err("Decode failed: x"));
  EXPECT_EQ(describe(gen, description_request(listing_with())).error(), "Decode failed: x");
  FakeGenerator none;
  none.load_error = "No supported GGUF model found in /m. Expected x.";
  // A model that cannot be loaded is reported with the loader's own text.
  EXPECT_EQ(describe(none, description_request(listing_with())).error(), *none.load_error);
}

// Six examples of 2,500 characters are within the record's limits; a prompt that then outgrows the context
// is sent whole and fails as too long, instead of being written from less than the agent gave.
TEST(WriteDescription, PromptOutgrowingTheContextIsRefusedNotShrunk) {
  VoiceStyle voice;
  for (int i = 0; i < 6; ++i)
    voice.voice_examples.push_back("Example " + std::to_string(i + 1) + std::string(2490, 'e'));
  voice.features = std::string(1000, 'f');
  const ListingInput listing = listing_with(std::string(1500, 'r'));
  // The checks after this make sure that the builder itself leaves nothing out: the last example,
  // the whole remarks and all the features are in the prompt.
  const std::string full = build_description_prompt(listing, voice);
  EXPECT_NE(full.find("--- Example 6 ---"), std::string::npos);
  EXPECT_NE(full.find(std::string(1500, 'r')), std::string::npos);
  EXPECT_NE(full.find(std::string(1000, 'f')), std::string::npos);
  FakeGenerator gen;
  // Sets the fake's limit 5000 characters below the prompt's length, so the prompt cannot fit.
  gen.context_chars = full.size() - 5000;
  // With a usable output queued, a second try with a shorter prompt would have something to answer
  // with. The single call below shows that none was made.
  gen.say(std::string(kGood));
  auto r = describe(gen, description_request(listing, voice));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Prompt too long: ~9999 tokens > 3396 budget. Reduce listing data.");
  ASSERT_EQ(gen.calls.size(), 1u);
  EXPECT_EQ(gen.calls[0].user, full);
}

TEST(WriteTitle, SendsTheDescriptionPromptWithTitleRulesAndAnswersTheOutputAsItIs) {
  FakeGenerator gen;
  // The quotes and the line break must survive: a title loses the end marker but gets none of the
  // tidying that a description gets.
  const std::string raw = "\"Sunny Mesa Home\"\nwith a yard<|im_end|>";
  gen.say(raw);
  VoiceStyle voice;
  voice.languages = {"French"};  // titles are never translated
  auto r = run(write_title(gen, GenerateTitleRequest{listing_with(), voice}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(gen.calls.size(), 1u);
  EXPECT_EQ(gen.calls[0].system, title_system_prompt());
  // The prompt is the description's own with the title rules added at the end, so a change to the
  // description prompt changes titles as well.
  EXPECT_EQ(gen.calls[0].user,
            build_description_prompt(listing_with(), voice) + std::string(title_instructions()));
  // A title is short, so it runs with 60 output tokens and half the context of a description.
  expect_options(gen.calls[0].options, 0.8f, 60, 2048);
  EXPECT_EQ(r->text, "\"Sunny Mesa Home\"\nwith a yard");
  EXPECT_EQ(r->raw, raw);
  EXPECT_EQ(r->model_family, "Raza3.5-2D-OzorAvizid-i3");
}

TEST(WriteInvite, AnswersTheCleanedInvitationEvenWhenEmpty) {
  ListingInput listing = listing_with();
  listing.address = "7646 E Hidden Canyon St";
  InviteInput invite;
  invite.event_label = "Sat 11am-2pm";
  // Set to show that it has no effect on the number of generations: an invitation is not
  // translated.
  invite.voice.languages = {"Spanish"};
  // The empty output is a case of its own, because an invitation does not fall back to the remarks
  // as a description does.
  const std::vector<std::string> raws{"Come see the pool and the mountain views this Saturday.", ""};
  for (const auto& raw : raws) {
    SCOPED_TRACE(raw);
    FakeGenerator gen;
    gen.say(raw);
    auto r = run(write_invite(gen, GenerateOpenHouseInviteRequest{listing, invite, std::nullopt}));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(gen.calls.size(), 1u);  // no fallback, no translation
    EXPECT_EQ(gen.calls[0].system, invite_system_prompt());
    EXPECT_EQ(gen.calls[0].user, build_invite_prompt(listing, invite));
    expect_options(gen.calls[0].options, 0.75f, 600, 4096);
    EXPECT_EQ(r->text, clean_invite_output(raw, listing, invite));
    // The heading is added only when there is a body to put it on. The address is upper-cased in
    // it, while the event label keeps its case.
    EXPECT_EQ(r->text.starts_with("OPEN HOUSE Sat 11am-2pm · 7646 E HIDDEN CANYON ST"), !raw.empty())
        << r->text;
    EXPECT_EQ(r->raw, raw);
  }
  FakeGenerator gen;
  gen.say("x");
  // As with descriptions, an empty system text replaces the built-in one.
  ASSERT_TRUE(run(write_invite(gen, GenerateOpenHouseInviteRequest{listing, invite, ""})));
  EXPECT_EQ(gen.calls[0].system, "");
}

GenerateOpenHouseVariantsRequest variants_request(std::uint64_t count) {
  ListingInput listing = listing_with();
  listing.address = "1 A St";
  InviteInput invite;
  invite.event_label = "Sun 1-4pm";
  invite.voice.tone = "Mine";
  return {std::move(listing), std::move(invite), count};
}

// The count is checked against the table of 20 angles before the model is asked for anything, so a
// bad request costs no generation.
TEST(WriteOpenHouseVariants, CountOutsideTheTableFailsBeforeAnyGeneration) {
  struct Case {
    std::uint64_t count;
    std::string error;
  };
  for (const auto& c :
       {Case{0, "IO error: count must be >= 1 — no variants requested"},
        Case{21,
             "IO error: count 21 exceeds available angles 20 — request fewer variants or extend "
             "ANGLES"}}) {
    FakeGenerator gen;
    EXPECT_EQ(run(write_open_house_variants(gen, variants_request(c.count))).error(), c.error);
    EXPECT_TRUE(gen.calls.empty());
  }
  FakeGenerator none;
  none.load_error = "No supported GGUF model found in /m.";
  // The count is out of range here as well, yet the load error is the answer: the model is looked
  // for before the count is checked.
  EXPECT_EQ(run(write_open_house_variants(none, variants_request(21))).error(), *none.load_error);
}

TEST(WriteOpenHouseVariants, OneGenerationPerAngleWithItsOwnSeedToneAndAudience) {
  FakeGenerator gen;
  gen.family = ModelFamily::QwenStock;
  // The outputs are numbered, so a variant paired with the wrong generation would show in its
  // text.
  for (int i = 0; i < 3; ++i) gen.say("Stop by and see it " + std::to_string(i) + ".");
  const auto req = variants_request(3);
  auto r = run(write_open_house_variants(gen, req));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(gen.calls.size(), 3u);
  ASSERT_EQ(r->variants.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& call = gen.calls[i];
    // Each angle gets its own invitation derived from the request's. The prompt and the cleaning
    // both have to use this one, not the original.
    const InviteInput angled = angle_invite(req.invite, ANGLES[i]);
    EXPECT_EQ(call.system, invite_system_prompt());
    EXPECT_EQ(call.user, build_angle_prompt(req.listing, angled, ANGLES[i]));
    // Seeds count up from 1234, so three variants use 1234, 1235 and 1236. A request repeated
    // later uses the same seeds.
    EXPECT_EQ(call.options.seed, 1234u + i);
    EXPECT_EQ(call.options.max_tokens, 600u);
    EXPECT_EQ(r->variants[i].angle, ANGLES[i].key);
    EXPECT_EQ(r->variants[i].text,
              clean_invite_output("Stop by and see it " + std::to_string(i) + ".", req.listing, angled));
  }
  // Checks the encoded form too, where the key order and the label and segment of the angle show.
  EXPECT_TRUE(records::encode(*r).dump().starts_with(
      R"({"variants":[{"angle":"urgency_saturday_only","label":"Saturday-Only Urgency","segment":"Active buyers",)"
      R"("text":)"));
  EXPECT_EQ(r->model_family, "Qwen3.5-2B (stock)");
}

TEST(WriteOpenHouseVariants, AngleCleanedToNothingIsDroppedWithAWarning) {
  FakeGenerator gen;
  gen.say("Come by on Sunday.");
  // Nothing but reasoning and white space, which the cleaning reduces to an empty text.
  gen.say("<think>The user wants an invitation.</think>\n ");
  gen.say("Tour the home and ask the agent.");
  testing::LogCapture log;
  auto r = run(write_open_house_variants(gen, variants_request(3)));
  ASSERT_TRUE(r) << r.error();
  // Two variants come back for three asked, without an error. The third angle moves up to index 1,
  // so a variant has to be identified by its angle and not by its position.
  ASSERT_EQ(r->variants.size(), 2u);
  EXPECT_EQ(r->variants[0].angle, "urgency_saturday_only");
  EXPECT_EQ(r->variants[1].angle, "investor_comp_analysis");
  EXPECT_EQ(
      log.count_containing(
          "[open_house_variants] dropping angle lifestyle_morning_coffee — post-processing emptied the body"),
      1u);
}

TEST(WriteOpenHouseVariants, AnyFailedGenerationFailsTheWholeCall) {
  FakeGenerator gen;
  gen.say("Come by on Sunday.");
  gen.outputs.push_back(err("Decode failed: x"));
  // Five are asked for and the second fails. The first variant is given up with it, and the two
  // calls show that no further angle is tried.
  auto r = run(write_open_house_variants(gen, variants_request(5)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Decode failed: x");
  EXPECT_EQ(gen.calls.size(), 2u);
}

}  // namespace
}  // namespace tressival::local_ai
