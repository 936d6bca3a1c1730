// Marketing copy, variants, neighbourhood texts, buyer agreements and campaign copy through the
// stand-in application server.

#include <gtest/gtest.h>

#include <optional>

#include "integration/account/command_fixture.hpp"

namespace tressival::testing {
namespace {

using fakes::FakeReply;

class ServerGeneration : public CommandFixture {
 protected:
  ServerGeneration() { token = session()["access_token"].get<std::string>(); }
  std::string token;
};

TEST_F(ServerGeneration, EachCommandSendsItsBodyAndNeverAnswersAnErrorAsText) {
  const Json listing = {{"id", "L-1"}, {"address", "4821 E Palo Verde Dr"}, {"city", "Scottsdale"}};
  const Json copy = {{"params", {{"access_token", token}, {"user_id", agent_id()}, {"listing", listing}}}};
  const Json variants = {{"params", {{"access_token", token}, {"listing", listing}}}};
  // `zip` is an extra field beside the listing. The neighbourhood, agreement and campaign commands
  // forward `params` whole, so it must turn up in the request body, as must the access token.
  const Json free_form = {{"params", {{"access_token", token}, {"listing", listing}, {"zip", "85251"}}}};

  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string path;
    std::optional<FakeReply> reply;
    Expect want;
    // Checked for failing cases too, since an error reply must not hide a wrongly built request.
    Json body;  // what the server must receive
    // False where the token is empty, absent or not text. The command still sends its request in
    // these cases, with no token after "Bearer", and the refusal comes from the server.
    bool with_token = true;
  };
  // The copy command sends the listing's id instead of the listing itself. The arguments give
  // neither a tone nor settings, so "professional" and null are the values the command fills in.
  const Json copy_body = {
      {"aiSettings", nullptr}, {"listing_id", "L-1"}, {"tone", "professional"}, {"user_id", agent_id()}};
  // The count of 3 is filled in by the command when the arguments have none. An explicit 0 is
  // kept, as the count zero case shows.
  const Json variants_body = {{"count", 3}, {"listing", listing}};
  // The failure cases follow one order of decisions. No reply at all gives "Network error: ", and
  // a body that is not JSON gives "Parse error: " whatever its status. A JSON failure gives the
  // text of its `error` field, or the bare status without one: a 500 with {"message":"x"} becomes
  // "Backend returned HTTP 500".
  const Case cases[] = {
      {"copy gains copy from description", "generate_ai_copy_via_backend", copy, "/api/generate-marketing",
       FakeReply::json(200, {{"description", "Sunny"}, {"title", "T"}}),
       Expect::answer(R"({"copy":"Sunny","description":"Sunny","title":"T"})"), copy_body},
      {"copy from the stand-in", "generate_ai_copy_via_backend", copy, "/api/generate-marketing",
       std::nullopt, Expect::answer_containing(R"("copy":"Welcome home to listing L-1)"), copy_body},
      {"copy 429 text", "generate_ai_copy_via_backend", copy, "/api/generate-marketing",
       FakeReply::json(429, {{"error", "Rate limit exceeded"}}), Expect::error("Rate limit exceeded"),
       copy_body},
      {"copy 500 without text", "generate_ai_copy_via_backend", copy, "/api/generate-marketing",
       FakeReply::json(500, {{"message", "x"}}), Expect::error("Backend returned HTTP 500"), copy_body},
      {"copy HTML 500", "generate_ai_copy_via_backend", copy, "/api/generate-marketing",
       FakeReply::text(500, "<html></html>", "text/html"), Expect::error_prefix("Parse error: "), copy_body},
      {"copy drop", "generate_ai_copy_via_backend", copy, "/api/generate-marketing",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: "), copy_body},
      {"copy without a token",
       "generate_ai_copy_via_backend",
       {{"params", {{"access_token", ""}, {"user_id", agent_id()}, {"listing", listing}}}},
       "/api/generate-marketing",
       std::nullopt,
       Expect::error("Unauthorized"),
       copy_body,
       false},

      {"variants default count", "generate_ai_variants", variants, "/api/generate-variants", std::nullopt,
       Expect::answer(
           R"({"variants":["Variant 1 for 4821 E Palo Verde Dr, Scottsdale","Variant 2 for 4821 E Palo Verde Dr, Scottsdale","Variant 3 for 4821 E Palo Verde Dr, Scottsdale"]})"),
       variants_body},
      {"variants 500 object is an error", "generate_ai_variants", variants, "/api/generate-variants",
       FakeReply::json(500, {{"error", "Model overloaded"}}), Expect::error("Model overloaded"),
       variants_body},
      {"variants HTML", "generate_ai_variants", variants, "/api/generate-variants",
       FakeReply::bad_gateway_html(), Expect::error_prefix("Parse error: "), variants_body},
      {"variants drop", "generate_ai_variants", variants, "/api/generate-variants",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: "), variants_body},
      {"variants count zero sent as zero",
       "generate_ai_variants",
       {{"params", {{"access_token", token}, {"listing", listing}, {"count", 0}}}},
       "/api/generate-variants",
       std::nullopt,
       Expect::answer(R"({"variants":[]})"),
       {{"count", 0}, {"listing", listing}}},

      {"variants without a token",
       "generate_ai_variants",
       {{"params", {{"access_token", ""}, {"listing", listing}}}},
       "/api/generate-variants",
       std::nullopt,
       Expect::error("Unauthorized"),
       variants_body,
       false},

      {"neighbourhood", "generate_neighborhood_info", free_form, "/api/generate-neighborhood", std::nullopt,
       Expect::answer_containing(R"("summary":"Life around 4821 E Palo Verde Dr, Scottsdale)"),
       free_form["params"]},
      {"neighbourhood 500", "generate_neighborhood_info", free_form, "/api/generate-neighborhood",
       FakeReply::json(500, {{"detail", "x"}}), Expect::error("Backend returned HTTP 500"),
       free_form["params"]},
      {"neighbourhood without token",
       "generate_neighborhood_info",
       {{"params", {{"listing", listing}}}},
       "/api/generate-neighborhood",
       std::nullopt,
       Expect::error("Unauthorized"),
       {{"listing", listing}},
       false},
      {"neighbourhood drop", "generate_neighborhood_info", free_form, "/api/generate-neighborhood",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: "), free_form["params"]},

      {"agreement", "generate_buyer_agreement", free_form, "/api/generate-buyer-agreement", std::nullopt,
       Expect::answer_containing(R"("agreement":)"), free_form["params"]},
      {"agreement 400 text", "generate_buyer_agreement", free_form, "/api/generate-buyer-agreement",
       FakeReply::json(400, {{"error", "Buyer name is required"}}), Expect::error("Buyer name is required"),
       free_form["params"]},
      {"agreement HTML", "generate_buyer_agreement", free_form, "/api/generate-buyer-agreement",
       FakeReply::text(503, "<p>maintenance</p>", "text/html"), Expect::error_prefix("Parse error: "),
       free_form["params"]},

      {"agreement without a token",
       "generate_buyer_agreement",
       {{"params", {{"access_token", 12}}}},
       "/api/generate-buyer-agreement",
       std::nullopt,
       Expect::error("Unauthorized"),
       {{"access_token", 12}},
       false},

      {"campaign", "generate_campaign_copy", free_form, "/api/generate-campaign-copy", std::nullopt,
       Expect::answer_containing(R"("headline":"Fresh on the market")"), free_form["params"]},
      {"campaign 500 object", "generate_campaign_copy", free_form, "/api/generate-campaign-copy",
       FakeReply::json(500, {{"error", "Campaign has no listings"}}),
       Expect::error("Campaign has no listings"), free_form["params"]},
      {"campaign without token",
       "generate_campaign_copy",
       {{"params", {{"name", "Spring"}}}},
       "/api/generate-campaign-copy",
       std::nullopt,
       Expect::error("Unauthorized"),
       {{"name", "Spring"}},
       false},
      {"campaign drop", "generate_campaign_copy", free_form, "/api/generate-campaign-copy",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: "), free_form["params"]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the case before, so that the count below belongs to this case alone.
    app_server.server().clear_requests();
    // The reply has to be in place before the call, which waits for its answer.
    if (c.reply) script(app_server.server(), "POST", c.path, *c.reply);
    check(call(c.command, c.args), c.want);
    auto sent = app_server.server().requests();
    // Exactly one request also means no retry after a dropped connection or a 500. The test stops
    // here on a mismatch, because the lines below read the first request.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, c.path);
    // Trailing white space is not part of a header value, so a bare "Bearer " arrives as "Bearer".
    EXPECT_EQ(sent[0].header("Authorization"), c.with_token ? "Bearer " + token : std::string("Bearer"));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // That header goes with the hosted backend's login, where the key is sent. The application
    // server gets the bearer token alone.
    EXPECT_FALSE(sent[0].has_header("apikey"));
    // Compared as parsed JSON, so a field too many fails the case just as a missing one does.
    EXPECT_EQ(sent[0].json(), c.body);
  }
}

TEST_F(ServerGeneration, CopyNeedsATextListingIdBeforeAnythingIsSent) {
  // A numeric id is not converted to text: 42 is refused by the command itself, and the request
  // count stays at zero.
  auto numeric = call("generate_ai_copy_via_backend",
                      {{"params", {{"access_token", token}, {"user_id", "u"}, {"listing", {{"id", 42}}}}}});
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.error(), "listing.id is required for backend AI generation");
  EXPECT_EQ(app_server.server().request_count(), 0u);

  // An empty id is still text, so it passes the command's own check and the refusal comes from the
  // server, with a different message. The empty tone is likewise sent as given and not replaced by
  // "professional".
  auto empty = call(
      "generate_ai_copy_via_backend",
      {{"params", {{"access_token", token}, {"user_id", "u"}, {"listing", {{"id", ""}}}, {"tone", ""}}}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "listing_id is required");
  // Must hold before the next line reads the first recorded request.
  ASSERT_EQ(app_server.server().request_count(), 1u);
  EXPECT_EQ(app_server.server().requests()[0].json(),
            Json({{"aiSettings", nullptr}, {"listing_id", ""}, {"tone", ""}, {"user_id", "u"}}));

  // From here on the arguments themselves are wrong, so these calls must fail without reaching the
  // server.
  auto missing = call("generate_ai_variants", {{"params", {{"access_token", token}}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `params` for command `generate_ai_variants`: missing field `listing`");
  auto negative =
      call("generate_ai_variants", {{"params", {{"access_token", token}, {"listing", 1}, {"count", -2}}}});
  ASSERT_FALSE(negative);
  // Still the one request made with the empty id, so neither the missing listing nor the negative
  // count led to another.
  EXPECT_EQ(app_server.server().request_count(), 1u);
}

}  // namespace
}  // namespace tressival::testing
