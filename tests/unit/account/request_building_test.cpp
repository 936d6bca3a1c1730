// What each account and generation command puts on the wire: method, address, headers and body.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/ai_server.hpp"
#include "commands/auth_requests.hpp"
#include "commands/backend_request.hpp"
#include "commands/features_requests.hpp"

namespace tressival::commands {
namespace {

// Every origin has a different host, so a request aimed at the wrong service fails on its URL
// instead of matching by chance.
const app::BackendConfig kConfig{
    .supabase_url = "https://project.example",
    .supabase_anon_key = "anon-key",
    .backend_url = "https://server.example",
    .r2_public_url = "https://photos.example",
};

using H = Headers;

// The token given to the Auth kind must have no effect: that row passes "tok" and still expects no
// Authorization. Whole header lists are compared, so an extra header fails a row just as a missing
// one does.
TEST(BackendHeaders, EachRequestKindCarriesItsOwnSet) {
  struct Case {
    const char* name;
    Headers got;
    Headers want;
  };
  // An empty token does not drop the header: the value becomes "Bearer " with its trailing space.
  // Leaving Authorization out of an application server request takes Bearer::None, which is a
  // separate choice from having no token text.
  const Case cases[] = {
      {"auth endpoint: no bearer", backend_headers(BackendRequestKind::Auth, "anon", "tok"),
       H{{"apikey", "anon"}, {"Content-Type", "application/json"}}},
      {"read: no content type", backend_headers(BackendRequestKind::Read, "anon", "tok"),
       H{{"apikey", "anon"}, {"Authorization", "Bearer tok"}}},
      {"write", backend_headers(BackendRequestKind::Write, "anon", "tok"),
       H{{"apikey", "anon"}, {"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}},
      {"insert asks for the row", backend_headers(BackendRequestKind::Insert, "anon", "tok"),
       H{{"apikey", "anon"},
         {"Authorization", "Bearer tok"},
         {"Content-Type", "application/json"},
         {"Prefer", "return=representation"}}},
      {"empty token is a bare Bearer", backend_headers(BackendRequestKind::Read, "anon", ""),
       H{{"apikey", "anon"}, {"Authorization", "Bearer "}}},
      {"application server for the agent", app_server_headers(Bearer::Caller, "tok"),
       H{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}},
      {"application server for nobody", app_server_headers(Bearer::None),
       H{{"Content-Type", "application/json"}}},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT_EQ line, so the trace is what tells a failing row from the others.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// A request reduced to the parts the tables compare. The body is held as parsed JSON, so spacing
// in the serialized text cannot fail a test. The time-out is not carried over and has its own test
// further down.
struct Wire {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<Json> body;
};

// A request without a body gives std::nullopt, which is not equal to a body holding JSON null.
// That is how the GET rows prove that nothing at all is sent.
Wire wire(const support::HttpRequest& r) {
  std::optional<Json> body;
  if (r.body) body = Json::parse(*r.body);
  return Wire{r.method, r.url, r.headers, body};
}

// Shared by login, refresh, signup and recover, which send the anon key and no bearer.
const H kAuth{{"apikey", "anon-key"}, {"Content-Type", "application/json"}};
// An empty token gives "Bearer ", the same text the builders send when the parameters hold no
// usable token. The row for referrals without id or token depends on this.
H read_headers(const std::string& tok) {
  return {{"apikey", "anon-key"}, {"Authorization", "Bearer " + tok}};
}
H write_headers(const std::string& tok) {
  return {{"apikey", "anon-key"}, {"Authorization", "Bearer " + tok}, {"Content-Type", "application/json"}};
}
// Prefer goes last, after the three write headers, in the same order that the header test above
// expects from the Insert kind.
H insert_headers(const std::string& tok) {
  auto h = write_headers(tok);
  h.emplace_back("Prefer", "return=representation");
  return h;
}
// The anon key belongs to the other service, so no apikey is expected on application server calls.
H server_headers(const std::string& tok) {
  return {{"Authorization", "Bearer " + tok}, {"Content-Type", "application/json"}};
}

// Each row calls the real builder, flattens the result with wire() and compares it with an
// expectation written out by hand. The expected addresses are full literals, not assembled from
// kConfig, so a wrong join of origin and path cannot cancel itself out.
TEST(CommandRequests, PathsHeadersAndBodiesAreExact) {
  // Mixes filled, empty and absent profile fields. The expected "data" object keeps phone as ""
  // but has no license_number or brokerage: being present decides whether a field is sent, not
  // being non-empty.
  SignupCredentials signup{.email = "a@b.c",
                           .password = "pw",
                           .full_name = "Ann Agent",
                           .license_number = std::nullopt,
                           .license_state = "TX",
                           .phone = "",
                           .brokerage = std::nullopt};
  // With no tone the body must say "professional", and with no settings it must still carry
  // aiSettings as null. Of the listing only the id is sent, as listing_id; the address must not
  // reach the body.
  GenerateAiCopyParams copy{.access_token = "tok",
                            .user_id = "u1",
                            .listing = Json{{"id", "L-7"}, {"address", "1 Main St"}},
                            .tone = std::nullopt,
                            .ai_settings = std::nullopt};
  // A tone that is set but empty counts as given, so "" goes out and the default does not replace
  // it.
  GenerateAiCopyParams copy_with_tone = copy;
  copy_with_tone.tone = "";
  copy_with_tone.ai_settings = Json{{"length", "short"}};
  // Serves as both the input and the expected body. The token therefore travels twice, once in the
  // bearer header and once inside the form.
  Json feedback = {
      {"access_token", "tok"}, {"type", "bug"}, {"message", "It broke"}, {"include_diagnostics", false}};
  // The access_token member supplies the bearer header and also stays in the body, which must
  // equal these parameters unchanged.
  Json free_params = {{"address", "1 Main St"}, {"access_token", "tok"}};

  // The got member is filled while the table is being initialised, so a builder that crashes does
  // so before any row name has been traced.
  struct Case {
    const char* name;
    Wire got;
    Wire want;
  };
  // Rows worth knowing before a change: the code " 123456 " is sent untrimmed, and the new
  // password is absent from that request because update_password_request sends it later. The
  // referrer id "a&b=c#d e" becomes a%26b%3Dc%23d%20e, otherwise its & and # would split the
  // query. A user_id of 5 or an access_token of 7 is not text and counts as missing, giving an
  // empty value. The marketing rows dereference the result, so their listings must hold a text id.
  const Case cases[] = {
      {"login",
       wire(login_request(kConfig, {"a@b.c", "secret"})),
       {"POST", "https://project.example/auth/v1/token?grant_type=password", kAuth,
        Json{{"email", "a@b.c"}, {"password", "secret"}}}},
      {"refresh",
       wire(refresh_token_request(kConfig, {"r-1"})),
       {"POST", "https://project.example/auth/v1/token?grant_type=refresh_token", kAuth,
        Json{{"refresh_token", "r-1"}}}},
      {"signup sends present profile fields only",
       wire(signup_request(kConfig, signup)),
       {"POST", "https://project.example/auth/v1/signup", kAuth,
        Json{{"email", "a@b.c"},
             {"password", "pw"},
             {"data", {{"full_name", "Ann Agent"}, {"license_state", "TX"}, {"phone", ""}}}}}},
      {"signup without profile still sends data",
       wire(signup_request(kConfig, {.email = "a@b.c", .password = "pw"})),
       {"POST", "https://project.example/auth/v1/signup", kAuth,
        Json{{"email", "a@b.c"}, {"password", "pw"}, {"data", Json::object()}}}},
      {"recover",
       wire(reset_password_request(kConfig, {"a@b.c"})),
       {"POST", "https://project.example/auth/v1/recover", kAuth, Json{{"email", "a@b.c"}}}},
      {"verify code: no bearer, no apikey",
       wire(verify_otp_request(kConfig, {"a@b.c", " 123456 ", "new"})),
       {"POST", "https://server.example/api/auth/verify-otp", H{{"Content-Type", "application/json"}},
        Json{{"email", "a@b.c"}, {"token", " 123456 "}, {"type", "recovery"}}}},
      {"update password with the verified token",
       wire(update_password_request(kConfig, "otp-tok", "new")),
       {"PUT", "https://server.example/api/auth/update-password", server_headers("otp-tok"),
        Json{{"password", "new"}}}},
      {"feature list",
       wire(feature_requests_request(kConfig, {"tok"})),
       {"GET",
        "https://project.example/rest/v1/"
        "feature_requests?select=*,feature_votes(user_id)&order=vote_count.desc",
        read_headers("tok"), std::nullopt}},
      {"submit feature",
       wire(submit_feature_request_request(kConfig, {"tok", "u1", "Dark mode", "Please"})),
       {"POST", "https://project.example/rest/v1/feature_requests", insert_headers("tok"),
        Json{{"user_id", "u1"}, {"title", "Dark mode"}, {"description", "Please"}}}},
      {"vote",
       wire(vote_feature_request_request(kConfig, {"tok", "u1", "fr-9"})),
       {"POST", "https://project.example/rest/v1/feature_votes", insert_headers("tok"),
        Json{{"user_id", "u1"}, {"feature_request_id", "fr-9"}}}},
      {"referrals: id encoded as one filter value",
       wire(
           referral_info_request(kConfig, Json{{"access_token", "tok"}, {"user_id", "a&b=c#d e"}, {"x", 1}})),
       {"GET", "https://project.example/rest/v1/referrals?referrer_id=eq.a%26b%3Dc%23d%20e&select=*",
        read_headers("tok"), std::nullopt}},
      {"referrals without id or token",
       wire(referral_info_request(kConfig, Json{{"user_id", 5}})),
       {"GET", "https://project.example/rest/v1/referrals?referrer_id=eq.&select=*", read_headers(""),
        std::nullopt}},
      {"pipeline stats",
       wire(pipeline_stats_request(kConfig, Json{{"access_token", "tok"}, {"user_id", "u1"}})),
       {"POST", "https://project.example/rest/v1/rpc/get_pipeline_stats", write_headers("tok"),
        Json{{"p_user_id", "u1"}}}},
      {"pipeline stats without id",
       wire(pipeline_stats_request(kConfig, Json::array())),
       {"POST", "https://project.example/rest/v1/rpc/get_pipeline_stats", write_headers(""),
        Json{{"p_user_id", ""}}}},
      {"feedback sends the form whole, token included",
       wire(feedback_request(kConfig, "tok", feedback)),
       {"POST", "https://server.example/api/feedback", server_headers("tok"), feedback}},
      {"marketing copy defaults",
       wire(*marketing_request(kConfig, copy)),
       {"POST", "https://server.example/api/generate-marketing", server_headers("tok"),
        Json{{"listing_id", "L-7"}, {"user_id", "u1"}, {"tone", "professional"}, {"aiSettings", nullptr}}}},
      {"marketing copy with empty tone and settings",
       wire(*marketing_request(kConfig, copy_with_tone)),
       {"POST", "https://server.example/api/generate-marketing", server_headers("tok"),
        Json{{"listing_id", "L-7"}, {"user_id", "u1"}, {"tone", ""}, {"aiSettings", {{"length", "short"}}}}}},
      {"variants",
       wire(variants_request(kConfig, {.access_token = "tok", .listing = Json{{"id", 1}}})),
       {"POST", "https://server.example/api/generate-variants", server_headers("tok"),
        Json{{"listing", {{"id", 1}}}, {"count", 3}}}},
      {"neighbourhood: params as sent",
       wire(passthrough_request(kConfig, "/api/generate-neighborhood", free_params)),
       {"POST", "https://server.example/api/generate-neighborhood", server_headers("tok"), free_params}},
      {"buyer agreement without a token",
       wire(passthrough_request(kConfig, "/api/generate-buyer-agreement", Json{{"access_token", 7}})),
       {"POST", "https://server.example/api/generate-buyer-agreement", server_headers(""),
        Json{{"access_token", 7}}}},
      {"campaign copy of a non-object",
       wire(passthrough_request(kConfig, "/api/generate-campaign-copy", Json("x"))),
       {"POST", "https://server.example/api/generate-campaign-copy", server_headers(""), Json("x")}},
  };
  // The parts are compared one by one, so a failure names the method, address, headers or body
  // that differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.method, c.want.method);
    EXPECT_EQ(c.got.url, c.want.url);
    EXPECT_EQ(c.got.headers, c.want.headers);
    EXPECT_EQ(c.got.body, c.want.body);
  }
}

// Samples one request of each family: auth, table read and application server. An unset time-out
// is expected, which is different from one of zero.
TEST(CommandRequests, NoRequestHasATimeOut) {
  for (const auto& r : {login_request(kConfig, {"a", "b"}), feature_requests_request(kConfig, {"t"}),
                        variants_request(kConfig, {.access_token = "t", .listing = nullptr})}) {
    EXPECT_FALSE(r.timeout.has_value());
  }
}

// The rule is about the type of listing.id, not its content: 42 is refused and not converted to
// "42", while an empty string is accepted and sent.
TEST(CommandRequests, MarketingCopyNeedsATextListingId) {
  struct Case {
    const char* name;
    Json listing;
    bool sent;
  };
  // The array holding the string "id" checks that an element is not mistaken for a member of that
  // name.
  const Case cases[] = {
      {"numeric id", Json{{"id", 42}}, false},   {"no id", Json{{"address", "x"}}, false},
      {"null listing", nullptr, false},          {"listing not an object", Json::array({"id"}), false},
      {"empty text id", Json{{"id", ""}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = marketing_request(kConfig, {.access_token = "t", .user_id = "u", .listing = c.listing});
    EXPECT_EQ(r.ok(), c.sent);
    // The error is read only for refused rows, since an accepted one holds a request instead.
    if (!r) {
      EXPECT_EQ(r.error(), "listing.id is required for backend AI generation");
    }
  }
}

}  // namespace
}  // namespace tressival::commands
