/*
 * Checks how JSON becomes the typed records of the AI requests and, for the invitation, how a
 * record is written back. Each table row holds JSON text, the start of the expected error, and an
 * optional check of the decoded record. The text passes through the strict parser first and then
 * through the decoder for the row's type. Together the rows fix which keys name the same field,
 * when null means absent, and how objects differ from arrays that give fields by position.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/ai.hpp"
#include "local_ai/records.hpp"

namespace tressival::local_ai {
namespace {

// A value is returned, so the fatal ASSERT macros cannot be used here: they need a function
// returning void. On bad JSON the failure is recorded and a null value goes on to the decoder,
// where it may cause a second failure for the same row.
Json parse(std::string_view text) {
  auto j = support::parse_json_strict(text);
  EXPECT_TRUE(j.ok()) << text;
  return j.ok() ? *j : Json();
}

// One row for a record type. The constructor exists so that rows for refused input can leave out
// the check; a row without an error text but with no check just asks that decoding succeeds.
template <class T>
struct DecodeCase {
  DecodeCase(std::string n, std::string j, std::string e, std::function<void(const T&)> c = {})
      : name(std::move(n)), json(std::move(j)), error(std::move(e)), check(std::move(c)) {}
  std::string name;
  // JSON source text, parsed anew when the row runs. Raw string literals keep its quotes readable.
  std::string json;
  std::string error;  // empty: must decode
  // Runs after a successful decode and may be empty. It gets the record by const reference, so it
  // must not keep it beyond the call.
  std::function<void(const T&)> check;
};

// Decodes every row and compares either the record or the error. The fatal checks return from this
// function, so a failing row skips the remaining rows of its table, but the test goes on with its
// next table.
template <class T>
void run_cases(const std::vector<DecodeCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = records::decode<T>(parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      // The test for an empty function matters, since calling an empty std::function throws.
      if (c.check) c.check(*r);
    } else {
      ASSERT_FALSE(r.ok());
      // Only the start of the message is compared, so a row may give "invalid type: null" and
      // leave out what was expected. A message shorter than the given text still fails.
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
    }
  }
}

// Several names lead to one field, and an object that uses two of them is refused instead of one
// value winning silently. The error gives the main name of the field: sending zip and zip_code
// reports zip_code. Numbers are not turned into text for a text field such as the city.
TEST(ListingInputDecoding, AcceptsEveryKeyAndRefusesTwoNamesOfOneField) {
  run_cases<ListingInput>({
      {"empty object", "{}", "",
       [](const ListingInput& l) {
         EXPECT_FALSE(l.address || l.price || l.beds || l.remarks || l.public_remarks || l.description);
       }},
      {"description fills remarks", R"({"description":"Lovely"})", "",
       [](const ListingInput& l) {
         // In an object, a lone description moves into remarks and its own field stays absent, so
         // later code finds the remarks in one place. The same holds for public_remarks.
         EXPECT_EQ(l.remarks, "Lovely");
         EXPECT_FALSE(l.description);
         EXPECT_FALSE(l.public_remarks);
       }},
      {"public_remarks fills remarks", R"({"public_remarks":"Sunny"})", "",
       [](const ListingInput& l) {
         EXPECT_EQ(l.remarks, "Sunny");
         EXPECT_FALSE(l.public_remarks);
       }},
      {"listing row of the listings fetch",
       R"({"id":"abc","mls_number":"MLS1","address":"1 Main St","city":"Mesa","zip_code":"85201",
           "list_price":450000,"bedrooms":3,"bathrooms":2.5,"brokerage":"Best","pool_private":true,
           "photo_urls":["a"],"description":"Nice","features_summary":"Pool"})",
       "",
       [](const ListingInput& l) {
         // The row uses other names for many fields: mls_number, list_price, bedrooms, bathrooms
         // and features_summary all land in the fields checked here.
         EXPECT_EQ(l.mls_id, "MLS1");
         EXPECT_EQ(l.zip_code, "85201");
         EXPECT_EQ(*l.price, Json(450000));
         EXPECT_EQ(*l.beds, Json(3));
         EXPECT_TRUE(l.baths->is_number_float());
         EXPECT_EQ(l.brokerage, "Best");
         EXPECT_EQ(l.remarks, "Nice");
         EXPECT_EQ(l.features, "Pool");
         // pool_private is not another name for pool. It does not fill the field, and it does not
         // make the row fail either.
         EXPECT_FALSE(l.pool);
       }},
      {"price as text kept as it came", R"({"price":"$450,000"})", "",
       [](const ListingInput& l) { EXPECT_EQ(*l.price, Json("$450,000")); }},
      {"integer and float kept apart", R"({"beds":3,"baths":3.0})", "",
       [](const ListingInput& l) {
         // The number kind must survive decoding because it shows in text later: the prompt
         // helpers write 2.0 as "2.0", while a whole count has no fraction.
         EXPECT_TRUE(l.beds->is_number_integer());
         EXPECT_TRUE(l.baths->is_number_float());
       }},
      {"null price is absent", R"({"price":null})", "", [](const ListingInput& l) { EXPECT_FALSE(l.price); }},
      {"zip alternative", R"({"zip":"12345","square_feet":"1,850"})", "",
       [](const ListingInput& l) {
         EXPECT_EQ(l.zip_code, "12345");
         EXPECT_EQ(*l.sqft, Json("1,850"));
       }},
      {"positional form fills the remark fields", R"([null,null,null,null,null,null,null,null,null,null,null,
         null,null,null,null,"r","p","d"])",
       "",
       [](const ListingInput& l) {
         // By position, the three remark fields are filled separately and nothing moves between
         // them, unlike in an object. The array stops before the features, which are then absent.
         EXPECT_EQ(l.remarks, "r");
         EXPECT_EQ(l.public_remarks, "p");
         EXPECT_EQ(l.description, "d");
         EXPECT_FALSE(l.features);
       }},
      {"remarks and description", R"({"remarks":"a","description":"b"})", "duplicate field `remarks`"},
      {"zip and zip_code", R"({"zip":"1","zip_code":"2"})", "duplicate field `zip_code`"},
      {"price and list_price", R"({"price":1,"list_price":2})", "duplicate field `price`"},
      {"features and features_summary", R"({"features":"a","features_summary":"b"})", "duplicate field `features`"},
      {"number for a text field", R"({"city":5})", "invalid type: integer `5`, expected a string"},
      {"text in place of the record", R"("listing")", "invalid type: string \"listing\", expected struct ListingInput"},
  });
  // An array of 23 nulls must be refused, although the shorter array above decodes with nulls in
  // its leading places. The condition in the loop leaves out the comma before the first element,
  // which would make the text invalid JSON.
  std::string too_long = "[";
  for (int i = 0; i < 23; ++i) too_long += i ? ",null" : "null";
  too_long += "]";
  EXPECT_FALSE(records::decode<ListingInput>(parse(too_long)).ok());
}

// Keys in snake case, camel case and with an ai prefix lead to the same fields. Flags and lists
// have defaults when their key is missing, but an explicit null is an error for them; for an
// optional field such as highlightFields, null means absent. Two names for one flag are refused
// even if neither is the main name.
TEST(VoiceStyleDecoding, AcceptsEveryAlternativeKeyAndKeepsDefaults) {
  run_cases<VoiceStyle>({
      {"defaults", "{}", "",
       [](const VoiceStyle& v) {
         EXPECT_TRUE(v.voice_examples.empty());
         EXPECT_TRUE(v.languages.empty());
         EXPECT_FALSE(v.include_emojis || v.include_hashtags || v.include_bullet_points || v.include_address ||
                      v.call_to_action);
         EXPECT_FALSE(v.tone || v.highlight_fields || v.length);
       }},
      {"camelCase emoji and singular language", R"({"includeEmojis":true,"language":["Spanish"]})", "",
       [](const VoiceStyle& v) {
         EXPECT_TRUE(v.include_emojis);
         // The singular key still needs a list. A bare "Spanish" is refused with "expected a
         // sequence", as a later row shows.
         EXPECT_EQ(v.languages, std::vector<std::string>{"Spanish"});
       }},
      {"ai-prefixed keys",
       R"({"aiEmojis":true,"aiHashtags":true,"aiBulletPoints":true,"aiIncludeAddress":true,"aiAudience":"x",
           "aiLength":"long","aiCallToAction":true,"aiCtaPreset":"tour","aiPriceMention":"hide"})",
       "",
       [](const VoiceStyle& v) {
         // Five flags are joined into one check, so a failure here does not tell which key was
         // missed.
         EXPECT_TRUE(v.include_emojis && v.include_hashtags && v.include_bullet_points && v.include_address &&
                     v.call_to_action);
         EXPECT_EQ(v.ai_audience, "x");
         EXPECT_EQ(v.length, "long");
         EXPECT_EQ(v.cta_preset, "tour");
         EXPECT_EQ(v.price_mention, "hide");
       }},
      {"compliance keys", R"({"complianceName":"Ann","complianceBrokerage":"Best","agentLicense":"L1"})", "",
       [](const VoiceStyle& v) {
         // The compliance keys fill the agent and brokerage names, so those values arrive in the
         // same fields as under their main names.
         EXPECT_EQ(v.agent_name, "Ann");
         EXPECT_EQ(v.brokerage_name, "Best");
         EXPECT_EQ(v.agent_license, "L1");
       }},
      {"highlight fields null is absent", R"({"highlightFields":null})", "",
       [](const VoiceStyle& v) { EXPECT_FALSE(v.highlight_fields); }},
      {"call_to_action true", R"({"call_to_action":true})", "",
       [](const VoiceStyle& v) { EXPECT_TRUE(v.call_to_action); }},
      {"call_to_action as text", R"({"call_to_action":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"null flag", R"({"include_emojis":null})", "invalid type: null, expected a boolean"},
      {"null examples", R"({"voice_examples":null})", "invalid type: null, expected a sequence"},
      {"one language as text", R"({"language":"Spanish"})", "invalid type: string \"Spanish\", expected a sequence"},
      {"two names of one flag", R"({"includeEmojis":true,"include_emojis":false})",
       "duplicate field `include_emojis`"},
      {"two alternatives", R"({"aiEmojis":true,"includeEmojis":false})", "duplicate field `include_emojis`"},
  });
}

// The listing is required, and null does not stand in for it, while voice and system may be
// missing or null. An empty system text is kept as a value of its own, so it can be told apart
// from one that was not sent.
TEST(RequestRecordDecoding, FollowsRequiredOptionalAndNumberRules) {
  run_cases<GenerateDescriptionRequest>({
      {"only listing", R"({"listing":{}})", "",
       [](const GenerateDescriptionRequest& r) {
         EXPECT_FALSE(r.voice);
         EXPECT_FALSE(r.system);
       }},
      {"null voice and system", R"({"listing":{},"voice":null,"system":null})", "",
       [](const GenerateDescriptionRequest& r) { EXPECT_FALSE(r.voice || r.system); }},
      {"empty system kept", R"({"listing":{},"system":""})", "",
       [](const GenerateDescriptionRequest& r) { EXPECT_EQ(r.system, ""); }},
      {"positional with listing only", R"([{}])", "", {}},
      {"missing listing", R"({"voice":{}})", "missing field `listing`"},
      {"null listing", R"({"listing":null})", "invalid type: null, expected struct ListingInput"},
  });
  // The count has no default here. A negative number has the right kind but is out of range, which
  // gives "invalid value"; 2.5 is the wrong kind and gives "invalid type".
  run_cases<GenerateOpenHouseVariantsRequest>({
      {"the page's variant request", R"({"listing":{},"invite":{"openHouseEventLabel":"Sat 1-4"},"count":10})", "",
       [](const GenerateOpenHouseVariantsRequest& r) {
         EXPECT_EQ(r.invite.event_label, "Sat 1-4");
         EXPECT_FALSE(r.invite.voice.include_emojis);
         EXPECT_EQ(r.count, 10u);
       }},
      {"no count", R"({"listing":{},"invite":{}})", "missing field `count`"},
      {"negative count", R"({"listing":{},"invite":{},"count":-1})", "invalid value: integer `-1`"},
      {"fractional count", R"({"listing":{},"invite":{},"count":2.5})", "invalid type: floating point"},
  });
  // Voice fields sit beside the label in the invite object instead of in an object of their own.
  // The invite must therefore be an object: an array is refused, unlike for the listing. Two names
  // for one field are an error even when both carry the same value.
  run_cases<GenerateOpenHouseInviteRequest>({
      {"voice keys beside the label", R"({"listing":{},"invite":{"event_label":"Sun","includeEmojis":true}})", "",
       [](const GenerateOpenHouseInviteRequest& r) {
         EXPECT_EQ(r.invite.event_label, "Sun");
         EXPECT_TRUE(r.invite.voice.include_emojis);
       }},
      {"unknown invite key ignored", R"({"listing":{},"invite":{"emojis":true}})", "",
       [](const GenerateOpenHouseInviteRequest& r) { EXPECT_FALSE(r.invite.voice.include_emojis); }},
      {"missing invite", R"({"listing":{}})", "missing field `invite`"},
      {"null invite", R"({"listing":{},"invite":null})", "invalid type: null"},
      {"invite as array", R"({"listing":{},"invite":[]})", "invalid type"},
      {"two label names", R"({"listing":{},"invite":{"event_label":"a","openHouseEventLabel":"b"}})",
       "duplicate field `event_label`"},
      {"two emoji names in the invite", R"({"listing":{},"invite":{"includeEmojis":true,"include_emojis":true}})",
       "duplicate field `include_emojis`"},
  });
  // Whole numbers are accepted for the temperature, but fractions are refused for the seed. The
  // limit for max_tokens is that of 32 bits unsigned: 4294967295 decodes, and one more is refused
  // rather than wrapping round to 0.
  run_cases<GenerateRequestV2>({
      {"integer temperature", R"({"system":"s","user":"u","temperature":1})", "",
       [](const GenerateRequestV2& r) {
         EXPECT_FLOAT_EQ(*r.temperature, 1.0f);
         // Options that were not sent stay absent in the record. The defaults come in when
         // options() is asked for them, so changing a default there also means changing the
         // numbers here.
         EXPECT_FLOAT_EQ(r.options().top_p_or_default(), 0.9f);
         EXPECT_EQ(r.options().max_tokens_or_default(), 600u);
         EXPECT_EQ(r.options().seed_or_default(), 1234u);
         EXPECT_EQ(r.options().context_size_or_default(), 4096u);
       }},
      {"largest max_tokens", R"({"system":"s","user":"u","max_tokens":4294967295})", "",
       [](const GenerateRequestV2& r) { EXPECT_EQ(*r.max_tokens, 4294967295u); }},
      {"max_tokens too large", R"({"system":"s","user":"u","max_tokens":4294967296})", "invalid value"},
      {"fractional seed", R"({"system":"s","user":"u","seed":1.5})", "invalid type: floating point"},
      {"positional, options left off", R"(["s","u",0.5])", "",
       [](const GenerateRequestV2& r) {
         // The third place in the array is the temperature. Options after it may be left off, but
         // system and user may not: an array of one element fails with a length error.
         EXPECT_FLOAT_EQ(*r.temperature, 0.5f);
         EXPECT_FALSE(r.seed);
       }},
      {"positional without user", R"(["s"])", "invalid length 1, expected struct GenerateRequestV2 with 8 elements"},
      {"missing user", R"({"system":"s"})", "missing field `user`"},
  });
}

// These records mix defaults, optional fields and raw JSON. A missing count becomes 3, while 0 is
// kept as sent and null is refused, so a caller that wants the default has to leave the key out.
TEST(ServerSideAiRecordDecoding, FollowsTheirPresenceRules) {
  run_cases<commands::GenerateAiVariantsParams>({
      {"count defaults to 3", R"({"access_token":"t","listing":{}})", "",
       [](const commands::GenerateAiVariantsParams& p) { EXPECT_EQ(p.count, 3u); }},
      {"count 0", R"({"access_token":"t","listing":{},"count":0})", "",
       [](const commands::GenerateAiVariantsParams& p) { EXPECT_EQ(p.count, 0u); }},
      {"positional without count", R"(["t",{}])", "",
       [](const commands::GenerateAiVariantsParams& p) { EXPECT_EQ(p.count, 3u); }},
      {"null count", R"({"access_token":"t","listing":{},"count":null})", "invalid type: null"},
      {"negative count", R"({"access_token":"t","listing":{},"count":-2})", "invalid value"},
  });
  // Here the listing is kept as plain JSON, so null satisfies the required key and arrives as the
  // value null. The same null is refused for the typed listing of the description request. Unknown
  // keys such as listing_id do not cause an error.
  run_cases<commands::GenerateAiCopyParams>({
      {"tone and settings absent", R"({"access_token":"t","user_id":"u","listing":{},"listing_id":"x"})", "",
       [](const commands::GenerateAiCopyParams& p) { EXPECT_FALSE(p.tone || p.ai_settings); }},
      {"tone and settings null", R"({"access_token":"t","user_id":"u","listing":{},"tone":null,"ai_settings":null})",
       "", [](const commands::GenerateAiCopyParams& p) { EXPECT_FALSE(p.tone || p.ai_settings); }},
      {"listing null is the value null", R"({"access_token":"t","user_id":"u","listing":null})", "",
       [](const commands::GenerateAiCopyParams& p) { EXPECT_TRUE(p.listing.is_null()); }},
      {"positional with the required three", R"(["t","u",{"a":1}])", "", {}},
      {"positional too short", R"(["t","u"])", "invalid length 2"},
      {"missing listing", R"({"access_token":"t","user_id":"u"})", "missing field `listing`"},
  });
  run_cases<commands::GeneratePersonaParams>({
      {"empty object", "{}", "", [](const commands::GeneratePersonaParams& p) { EXPECT_FALSE(p.user_id); }},
  });
  // Decoding accepts any text as the mode. Whoever uses the record has to check that the mode
  // exists.
  run_cases<commands::SetAiModeParams>({
      {"any text", R"({"mode":"whatever"})", "",
       [](const commands::SetAiModeParams& p) { EXPECT_EQ(p.mode, "whatever"); }},
      {"missing mode", "{}", "missing field `mode`"},
  });
}

// The open-house request's invite carries the voice fields beside its label, in one flat object.
TEST(InviteInputEncoding, WritesTheLabelThenTheVoiceFields) {
  // The listing is given by position inside a request given by name, so both forms can be mixed at
  // different levels.
  auto req = records::decode<GenerateOpenHouseInviteRequest>(
      parse(R"({"listing":["1 Main St","Town"],"invite":{"event_label":"Sat 1-3","tone":"warm"}})"));
  ASSERT_TRUE(req.ok()) << req.error();
  // The encoded object keeps the order in which keys were written, so looking at its first key
  // tests that the label comes before the voice fields.
  const OrderedJson invite = records::encode(req->invite);
  ASSERT_TRUE(invite.is_object());
  EXPECT_EQ(invite.begin().key(), "event_label");
  EXPECT_EQ(invite["event_label"], "Sat 1-3");
  EXPECT_EQ(invite["tone"], "warm");
  // An unset list is written as an empty array, not as null. Decoding needs this, because null is
  // refused for voice_examples.
  EXPECT_EQ(invite["voice_examples"], OrderedJson::array());
  // Going through text turns the ordered object into the JSON type the decoder takes. Decoding it
  // again shows that the flat form written here is also accepted as input.
  auto again = records::decode<InviteInput>(Json::parse(invite.dump()));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->voice.tone, "warm");
}

}  // namespace
}  // namespace tressival::local_ai
