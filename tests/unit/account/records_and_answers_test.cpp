// Argument records of these commands, and the answers that need no outside party.

#include <gtest/gtest.h>

#include <string>

#include "commands/ai.hpp"
#include "commands/ai_server.hpp"
#include "commands/auth.hpp"
#include "commands/config.hpp"
#include "commands/features.hpp"
#include "unit/account/json_text.hpp"

namespace tressival::commands {
namespace {

// Argument texts are decoded into the commands' records and the exact error wording is compared;
// the later tests check answers made from values passed in or known locally. This helper folds a
// decoding result into one string, "decoded" or the error, so accepted and refused inputs can
// share a table. The tables call it while they are being built, so the loops below them only
// compare. Its text must itself be valid JSON, since only the decoder's refusals come back as a
// string.
template <class T>
std::string decode_error(const char* text) {
  auto r = records::decode<T>(j(text));
  return r ? std::string("decoded") : r.error();
}

TEST(GenerationRecords, DecodeByTheirOwnRules) {
  struct Case {
    const char* input;
    std::string got;
    std::string want;
  };
  // A record may also come as an array, matched by position. Four elements are too many for three
  // fields, and one element leaves out the required listing; that message names the full count of
  // 3, although the last field has a default. For count, 4294967296 is 2^32, one more than a u32
  // can hold, and an explicit null is refused although leaving the member out is allowed.
  const Case cases[] = {
      {R"({"access_token":"t"})", decode_error<GenerateAiVariantsParams>(R"({"access_token":"t"})"),
       "missing field `listing`"},
      {"count null",
       decode_error<GenerateAiVariantsParams>(R"({"access_token":"t","listing":1,"count":null})"),
       "invalid type: null, expected u32"},
      {"count negative",
       decode_error<GenerateAiVariantsParams>(R"({"access_token":"t","listing":1,"count":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {"count fraction",
       decode_error<GenerateAiVariantsParams>(R"({"access_token":"t","listing":1,"count":1.5})"),
       "invalid type: floating point `1.5`, expected u32"},
      {"count too large",
       decode_error<GenerateAiVariantsParams>(R"({"access_token":"t","listing":1,"count":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"array too long", decode_error<GenerateAiVariantsParams>(R"(["t",1,2,3])"),
       "invalid length 4, expected fewer elements in array"},
      {"array without listing", decode_error<GenerateAiVariantsParams>(R"(["t"])"),
       "invalid length 1, expected struct GenerateAiVariantsParams with 3 elements"},
      {"copy without listing", decode_error<GenerateAiCopyParams>(R"({"access_token":"t","user_id":"u"})"),
       "missing field `listing`"},
      {"copy tone not text",
       decode_error<GenerateAiCopyParams>(R"({"access_token":"t","user_id":"u","listing":{},"tone":1})"),
       "invalid type: integer `1`, expected a string"},
      {"mode missing", decode_error<SetAiModeParams>("{}"), "missing field `mode`"},
      {"mode not text", decode_error<SetAiModeParams>(R"({"mode":true})"),
       "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.got, c.want);
  }
}

// Keeps apart three things that are easily confused: a member left out, a member that is null, and
// a member that holds zero or empty text.
TEST(GenerationRecords, AbsentMembersTakeTheirDefaults) {
  auto v = records::decode<GenerateAiVariantsParams>(j(R"({"access_token":"t","listing":{"id":"1"}})"));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->count, 3u);
  auto zero =
      records::decode<GenerateAiVariantsParams>(j(R"({"access_token":"t","listing":null,"count":0})"));
  ASSERT_TRUE(zero) << zero.error();
  // A count of 0 is a given value and must not be replaced by the default of 3.
  EXPECT_EQ(zero->count, 0u);
  // The listing may be any JSON value, so null satisfies the requirement that it be present.
  EXPECT_TRUE(zero->listing.is_null());
  // An array may stop before the fields that have defaults: two elements fill the token and the
  // listing, and count becomes 3.
  auto arr = records::decode<GenerateAiVariantsParams>(j(R"(["t",{"id":"1"}])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->count, 3u);

  // For the optional tone and ai_settings null means the same as absent. The record takes no
  // notice of the extra listing_id.
  auto copy = records::decode<GenerateAiCopyParams>(j(
      R"({"access_token":"t","user_id":"u","listing":null,"tone":null,"ai_settings":null,"listing_id":"x"})"));
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(copy->listing.is_null());
  EXPECT_FALSE(copy->tone);
  EXPECT_FALSE(copy->ai_settings);
  auto copy_arr = records::decode<GenerateAiCopyParams>(j(R"(["t","u",{"id":"1"}])"));
  ASSERT_TRUE(copy_arr) << copy_arr.error();
  EXPECT_FALSE(copy_arr->tone);

  auto persona = records::decode<GeneratePersonaParams>(j("{}"));
  ASSERT_TRUE(persona) << persona.error();
  EXPECT_FALSE(persona->user_id);

  // Decoding asks only that mode be a string; whether it names a known mode is not decided here.
  auto empty_mode = records::decode<SetAiModeParams>(j(R"({"mode":""})"));
  ASSERT_TRUE(empty_mode);
  EXPECT_EQ(empty_mode->mode, "");
}

TEST(AccountRecords, DecodeByTheirOwnRules) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // Optional fields may be missing but not of the wrong type: signup passes without a phone, yet
  // fails with the number 5. Unknown members such as `votes` are ignored.
  const Case cases[] = {
      {"login without password", decode_error<LoginCredentials>(R"({"email":"a"})"),
       "missing field `password`"},
      {"login array", decode_error<LoginCredentials>(R"(["a","b"])"), "decoded"},
      {"login short array", decode_error<LoginCredentials>(R"(["a"])"),
       "invalid length 1, expected struct LoginCredentials with 2 elements"},
      {"login not an object", decode_error<LoginCredentials>("7"),
       "invalid type: integer `7`, expected struct LoginCredentials"},
      {"refresh without token", decode_error<RefreshTokenParams>("{}"), "missing field `refresh_token`"},
      {"signup required only", decode_error<SignupCredentials>(R"({"email":"a","password":"b"})"), "decoded"},
      {"signup phone not text", decode_error<SignupCredentials>(R"({"email":"a","password":"b","phone":5})"),
       "invalid type: integer `5`, expected a string"},
      {"otp without new password", decode_error<VerifyOtpParams>(R"({"email":"a","token":"1"})"),
       "missing field `new_password`"},
      {"vote without user",
       decode_error<VoteFeatureRequestParams>(R"({"access_token":"t","feature_request_id":"1"})"),
       "missing field `user_id`"},
      {"submit with extras",
       decode_error<SubmitFeatureRequestParams>(
           R"({"access_token":"t","user_id":"u","title":"x","description":"d","votes":9})"),
       "decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }

  auto signup =
      records::decode<SignupCredentials>(j(R"({"email":"a","password":"b","phone":"","brokerage":null})"));
  ASSERT_TRUE(signup);
  // An empty phone stays present as empty text, while a null brokerage becomes absent.
  EXPECT_EQ(signup->phone, std::optional<std::string>(""));
  EXPECT_FALSE(signup->brokerage);
}

TEST(PersonaSwitch, AnswersOneOfTwoFixedTexts) {
  const std::string compiled =
      "persona Native path not compiled into this build (Forge feature `phase2-native` is off)";
  const std::string disabled =
      "persona Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)";
  struct Case {
    std::optional<std::string> value;
    std::string want;
  };
  // The value is trimmed, compared without regard to case, and must match as a whole, so "truee"
  // stays disabled. Trimming covers Unicode spaces too: the bytes around the fifth value are a
  // no-break space and an ideographic space in UTF-8. The byte 0xFF is not valid UTF-8 and is not
  // trimmed away, so the last value does not match.
  const Case cases[] = {
      {" TRUE ", compiled},
      {"1", compiled},
      {"On", compiled},
      {"\tyes\n", compiled},
      {"\xC2\xA0true\xE3\x80\x80", compiled},
      {"2", disabled},
      {"", disabled},
      {"truee", disabled},
      {std::nullopt, disabled},
      {"\xFFtrue", disabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(persona_error_text(c.value), c.want);
  }
}

TEST(AiStatus, NamesTheRecordsThreeFields) {
  EXPECT_EQ(ai_status_answer(app::AiModeState{}).dump(),
            R"({"mode":"local","modelPath":null,"modelStatus":"not_downloaded"})");
  // The state is filled in the order mode, status, path, whereas the answer lists its keys in
  // sorted order, with the path before the status. Without a path the key remains, with null.
  EXPECT_EQ(ai_status_answer({"cloud", "ready", "/m/x.gguf"}).dump(),
            R"({"mode":"cloud","modelPath":"/m/x.gguf","modelStatus":"ready"})");
}

TEST(ConfigAnswers, CarryTheSettingsAndTheRealPlatform) {
  // The settings are given by position: Supabase address, anonymous key, backend address, R2
  // address. Distinct values make a swapped pair show up in the answer.
  app::BackendConfig c{"https://p", "anon", "https://s", "https://o"};
  EXPECT_EQ(
      config_answer(c).dump(),
      R"({"backendUrl":"https://s","r2PublicUrl":"https://o","supabaseAnonKey":"anon","supabaseUrl":"https://p"})");
  auto info = app_info_answer();
  EXPECT_EQ(info["version"], "1.2.84");
  EXPECT_EQ(info["name"], "Tressival");
  EXPECT_EQ(info["platform"], "linux");
  EXPECT_EQ(info.size(), 4u);
  // Keys are sorted, so `arch` comes first. Only its presence is checked, since its value depends
  // on the machine.
  EXPECT_EQ(info.begin().key(), "arch");
}

TEST(ConfigAnswers, ExtensionPathKeepsTextAndReplacesBadBytes) {
  EXPECT_EQ(extension_path_answer(std::nullopt).error(), "unknown path");
  // Valid UTF-8 such as the two bytes of "ë" must pass unchanged. A byte that cannot be UTF-8, as
  // in the next check, becomes the replacement character U+FFFD, because the answer has to be
  // valid text.
  EXPECT_EQ(
      *extension_path_answer(std::filesystem::path("/home/zo\xC3\xAB/.local/share/com.tressival.desktop")),
      "/home/zo\xC3\xAB/.local/share/com.tressival.desktop/extension");
  EXPECT_EQ(*extension_path_answer(std::filesystem::path("/home/\xFF")), "/home/\xEF\xBF\xBD/extension");
}

}  // namespace
}  // namespace tressival::commands
