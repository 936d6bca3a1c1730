// Feature requests, feedback, referrals and pipeline statistics against the stand-ins.

#include <gtest/gtest.h>

#include <optional>

#include "integration/account/command_fixture.hpp"

namespace tressival::testing {
namespace {

using fakes::FakeReply;

// Signs in once per test and runs commands that carry that access token, checking the caller's
// result, the recorded request and often the rows left behind. Feature requests, votes, referrals
// and statistics go to the hosted backend with the anonymous key and the token; feedback goes to
// the application server with the token alone. Table rows run in order on one fixture, and some
// build on rows before them, such as the second vote on the same request. Tests that expect no
// traffic read the log uncleared, which works because the fixture's sign-in is not recorded as a
// request.
class FeatureCommands : public CommandFixture {
 protected:
  FeatureCommands() {
    auto s = session();
    token = s["access_token"].get<std::string>();
  }
  std::string token;
};

// Selects the headers a request must have. Read is a GET without a body, Write is a POST that
// calls a function, and Insert is a POST that adds a row and wants it back.
enum class Kind { Read, Write, Insert };

void expect_headers(const fakes::RecordedRequest& r, Kind kind, const std::string& anon,
                    const std::string& token) {
  EXPECT_EQ(r.header("apikey"), anon);
  EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
  if (kind == Kind::Read) {
    // A GET has no body, so a content type on it would be wrong, not just superfluous.
    EXPECT_FALSE(r.has_header("Content-Type"));
  } else {
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  if (kind == Kind::Insert) {
    // This preference makes the REST service return the stored row in place of an empty body; the
    // vote and submit answers depend on it.
    EXPECT_EQ(r.header("Prefer"), "return=representation");
  } else {
    EXPECT_FALSE(r.has_header("Prefer"));
  }
}

// Each command relays the backend's JSON except where the status means the caller was refused. The
// rows cover both sides of that line as well as replies that are not JSON at all.
TEST_F(FeatureCommands, RelayTheBackendButRefuseRefusals) {
  // The request with fewer votes is added first, so insertion order differs from the expected
  // order by votes and the list row really tests the sorting.
  backend.add_row("feature_requests", {{"id", "fr-1"},
                                       {"user_id", "someone"},
                                       {"title", "Dark mode"},
                                       {"description", ""},
                                       {"vote_count", 4},
                                       {"status", "open"},
                                       {"created_at", "2026-01-01T00:00:00Z"}});
  backend.add_row("feature_requests", {{"id", "fr-2"},
                                       {"user_id", "someone"},
                                       {"title", "CSV export"},
                                       {"description", ""},
                                       {"vote_count", 9},
                                       {"status", "open"},
                                       {"created_at", "2026-01-02T00:00:00Z"}});
  // Only fr-1 gets a vote. The list must therefore show an empty array for fr-2, and for fr-1 an
  // embedded vote cut down to its user_id.
  backend.add_row("feature_votes", {{"id", "v-1"},
                                    {"user_id", "voter"},
                                    {"feature_request_id", "fr-1"},
                                    {"created_at", "2026-01-03T00:00:00Z"}});

  const Json list = {{"params", {{"access_token", token}}}};
  const Json vote = {
      {"params", {{"access_token", token}, {"user_id", agent_id()}, {"feature_request_id", "fr-2"}}}};
  // The vote_count of 1000 is a member the caller should not be able to set; the stored row has to
  // show 0.
  const Json submit = {{"params",
                        {{"access_token", token},
                         {"user_id", agent_id()},
                         {"title", "Map view"},
                         {"description", "Pins"},
                         {"vote_count", 1000}}}};
  const Json referrals = {{"params", {{"access_token", token}, {"user_id", agent_id()}}}};
  const Json stats = {{"params", {{"access_token", token}, {"user_id", agent_id()}}}};
  // Compared character by character: the commas, the star and the parentheses of the embedded
  // selection go out unescaped.
  const std::string list_target =
      "/rest/v1/feature_requests?select=*,feature_votes(user_id)&order=vote_count.desc";

  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string method;
    std::string path;
    std::string target;
    Kind kind;
    std::optional<FakeReply> reply;
    Expect want;
  };
  // In these rows 401 and 403 become errors made of a fixed opening, the backend's message and the
  // status, as in "JWT expired (HTTP 401)". Other JSON error objects pass as answers: a 400 comes
  // back whole, and so does the repeated vote with code 23505, PostgreSQL's unique violation. The
  // order matters: the same vote must succeed first and conflict second. Bodies that are not JSON
  // give a parse error, and a dropped connection gives a network error.
  const Case cases[] = {
      {"list, most votes first, votes embedded", "get_feature_requests", list, "GET",
       "/rest/v1/feature_requests", list_target, Kind::Read, std::nullopt,
       Expect::answer(
           R"([{"created_at":"2026-01-02T00:00:00Z","description":"","feature_votes":[],"id":"fr-2","status":"open","title":"CSV export","user_id":"someone","vote_count":9},)"
           R"({"created_at":"2026-01-01T00:00:00Z","description":"","feature_votes":[{"user_id":"voter"}],"id":"fr-1","status":"open","title":"Dark mode","user_id":"someone","vote_count":4}])")},
      {"list with an expired token", "get_feature_requests", list, "GET", "/rest/v1/feature_requests",
       list_target, Kind::Read,
       FakeReply::json(
           401, {{"code", "PGRST301"}, {"details", nullptr}, {"hint", nullptr}, {"message", "JWT expired"}}),
       Expect::error("Failed to fetch feature requests: JWT expired (HTTP 401)")},
      {"list error page", "get_feature_requests", list, "GET", "/rest/v1/feature_requests", list_target,
       Kind::Read, FakeReply::bad_gateway_html(), Expect::error_prefix("Parse error: ")},
      {"list connection drop", "get_feature_requests", list, "GET", "/rest/v1/feature_requests", list_target,
       Kind::Read, FakeReply::close_before_status(), Expect::error_prefix("Network error: ")},
      {"list other error object passes", "get_feature_requests", list, "GET", "/rest/v1/feature_requests",
       list_target, Kind::Read, FakeReply::json(400, {{"code", "PGRST100"}, {"message", "bad"}}),
       Expect::answer(R"({"code":"PGRST100","message":"bad"})")},

      {"vote answers the stored row", "vote_feature_request", vote, "POST", "/rest/v1/feature_votes",
       "/rest/v1/feature_votes", Kind::Insert, std::nullopt,
       Expect::answer_containing(R"("feature_request_id":"fr-2")")},
      {"a second vote is the backend's conflict, answered as it stands", "vote_feature_request", vote, "POST",
       "/rest/v1/feature_votes", "/rest/v1/feature_votes", Kind::Insert, std::nullopt,
       Expect::answer_containing(R"("code":"23505")")},
      {"vote as someone else",
       "vote_feature_request",
       {{"params", {{"access_token", token}, {"user_id", "someone"}, {"feature_request_id", "fr-2"}}}},
       "POST",
       "/rest/v1/feature_votes",
       "/rest/v1/feature_votes",
       Kind::Insert,
       std::nullopt,
       Expect::error(
           "Failed to vote for feature request: new row violates row-level security policy for table "
           "\"feature_votes\" (HTTP 403)")},
      {"vote connection drop", "vote_feature_request", vote, "POST", "/rest/v1/feature_votes",
       "/rest/v1/feature_votes", Kind::Insert, FakeReply::close_before_status(),
       Expect::error_prefix("Network error: ")},

      {"submit sends three members only", "submit_feature_request", submit, "POST",
       "/rest/v1/feature_requests", "/rest/v1/feature_requests", Kind::Insert, std::nullopt,
       Expect::answer_containing(R"("vote_count":0)")},
      {"submit refused", "submit_feature_request", submit, "POST", "/rest/v1/feature_requests",
       "/rest/v1/feature_requests", Kind::Insert, FakeReply::json(403, {{"message", "permission denied"}}),
       Expect::error("Failed to submit feature request: permission denied (HTTP 403)")},
      {"submit HTML", "submit_feature_request", submit, "POST", "/rest/v1/feature_requests",
       "/rest/v1/feature_requests", Kind::Insert, FakeReply::text(500, "<p>oops</p>", "text/html"),
       Expect::error_prefix("Parse error: ")},

      {"referrals of an agent without any", "get_referral_info", referrals, "GET", "/rest/v1/referrals",
       "/rest/v1/referrals?referrer_id=eq." + agent_id() + "&select=*", Kind::Read, std::nullopt,
       Expect::answer("[]")},
      {"referrals refused", "get_referral_info", referrals, "GET", "/rest/v1/referrals",
       "/rest/v1/referrals?referrer_id=eq." + agent_id() + "&select=*", Kind::Read,
       FakeReply::json(401, {{"message", "JWT expired"}}),
       Expect::error("Failed to fetch referral info: JWT expired (HTTP 401)")},
      {"referrals drop", "get_referral_info", referrals, "GET", "/rest/v1/referrals",
       "/rest/v1/referrals?referrer_id=eq." + agent_id() + "&select=*", Kind::Read,
       FakeReply::close_before_status(), Expect::error_prefix("Network error: ")},

      {"stats", "get_pipeline_stats", stats, "POST", "/rest/v1/rpc/get_pipeline_stats",
       "/rest/v1/rpc/get_pipeline_stats", Kind::Write, std::nullopt,
       Expect::answer(
           R"({"active_listings":0,"appointments":0,"conversations":0,"leads":0,"posted_listings":0})")},
      {"stats of someone else refused",
       "get_pipeline_stats",
       {{"params", {{"access_token", token}, {"user_id", "someone"}}}},
       "POST",
       "/rest/v1/rpc/get_pipeline_stats",
       "/rest/v1/rpc/get_pipeline_stats",
       Kind::Write,
       std::nullopt,
       Expect::error(
           "Failed to fetch pipeline stats: permission denied for function get_pipeline_stats (HTTP 403)")},
      {"stats HTML", "get_pipeline_stats", stats, "POST", "/rest/v1/rpc/get_pipeline_stats",
       "/rest/v1/rpc/get_pipeline_stats", Kind::Write, FakeReply::bad_gateway_html(),
       Expect::error_prefix("Parse error: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the log is cleared. The tables keep what earlier rows stored, which the second vote
    // needs.
    backend.server().clear_requests();
    if (c.reply) script(backend.server(), c.method, c.path, *c.reply);
    check(call(c.command, c.args), c.want);
    auto sent = backend.server().requests();
    // Refused, dropped and unparsable replies count as one request too, so no command may repeat
    // itself.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].target, c.target);
    expect_headers(sent[0], c.kind, backend.anon_key(), token);
  }

  // What reached the tables: one vote counted by the backend, one request with only its three members.
  auto requests = backend.rows("feature_requests");
  // Two seeded requests and one submitted. The scripted refusal and the scripted error page never
  // reach the table, so they add no row.
  ASSERT_EQ(requests.size(), 3u);
  // fr-2 started at 9 and ends at 10: the first vote counts, while the repeated one, the one for
  // another user and the dropped one add nothing.
  EXPECT_EQ(requests[1]["vote_count"], 10);
  EXPECT_EQ(requests[2]["title"], "Map view");
  EXPECT_EQ(requests[2]["vote_count"], 0);
}

TEST_F(FeatureCommands, ExpiredTokenIsAnErrorTheSignInRetryRecognises) {
  // The token was issued while the fixture was built; it is made to expire here, before the first
  // command uses it.
  backend.expire_access_tokens();
  // All three commands get the same arguments, which also shows that get_feature_requests
  // tolerates a user_id it has no use for.
  for (const char* command : {"get_feature_requests", "get_referral_info", "get_pipeline_stats"}) {
    SCOPED_TRACE(command);
    auto r = call(command, {{"params", {{"access_token", token}, {"user_id", agent_id()}}}});
    ASSERT_FALSE(r) << r->dump();
    // Looks for the number only, wherever it stands, and leaves the rest of the message free.
    EXPECT_NE(r.error().find("401"), std::string::npos) << r.error();
  }
}

// The user id is put into a query string, so characters with a meaning there must be encoded or
// they would change the filter.
TEST_F(FeatureCommands, ReferralIdStaysOneFilterValue) {
  backend.add_row("referrals", {{"id", "r-1"},
                                {"referrer_id", agent_id()},
                                {"referred_email", "friend@example.com"},
                                {"status", "joined"}});
  // An ordinary id finds its row, and the unknown member x is ignored.
  auto mine =
      call("get_referral_info", {{"params", {{"access_token", token}, {"user_id", agent_id()}, {"x", 1}}}});
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0]["referred_email"], "friend@example.com");

  backend.server().clear_requests();
  // Unencoded, this id would end the filter at "a", add a second select and turn the rest into a
  // fragment.
  auto odd =
      call("get_referral_info", {{"params", {{"access_token", token}, {"user_id", "a&select=id#frag"}}}});
  ASSERT_TRUE(odd) << odd.error();
  auto sent = backend.server().requests();
  ASSERT_EQ(sent.size(), 1u);
  // "&" becomes %26, "=" becomes %3D and "#" becomes %23. The "&select=*" that follows is the
  // command's own and stays as it is.
  EXPECT_EQ(sent[0].target, "/rest/v1/referrals?referrer_id=eq.a%26select%3Did%23frag&select=*");
  auto q = sent[0].query();
  // Two parameters after decoding, not three: the odd id is back in one piece behind "eq.", and
  // nothing in it was read as a parameter.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], std::make_pair(std::string("referrer_id"), std::string("eq.a&select=id#frag")));

  backend.server().clear_requests();
  // A missing user_id is not an argument error for this command, unlike for a vote; it is sent as
  // an empty string. Only the request matters here, so the answer is not checked.
  auto no_id = call("get_pipeline_stats", {{"params", {{"access_token", token}}}});
  EXPECT_EQ(backend.server().requests()[0].json(), Json({{"p_user_id", ""}}));
  (void)no_id;
}

// A vote without its user is stopped while the arguments are read. The token is valid, so the
// missing field is the only reason for the failure.
TEST_F(FeatureCommands, BadRecordsSendNothing) {
  auto r =
      call("vote_feature_request", {{"params", {{"access_token", token}, {"feature_request_id", "fr"}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid args `params` for command `vote_feature_request`: missing field `user_id`");
  EXPECT_EQ(requests(), 0u);
}

// The form is passed on unread apart from its token, which is used for the bearer header and also
// stays in the body.
TEST_F(FeatureCommands, FeedbackSendsTheFormWholeWithItsToken) {
  const Json form = {{"access_token", token},
                     {"type", "bug"},
                     {"message", "The map is slow"},
                     {"include_diagnostics", true},
                     {"app_version", "1.2.84"},
                     {"os", "Linux"},
                     {"diagnostics", {{"url", "/map"}, {"log_tail", {"a", "b"}}}}};
  // Copies the form and replaces whole top-level members, so form itself stays unchanged for the
  // comparison with the stored feedback.
  auto with = [&](Json patch) {
    Json p = form;
    p.update(patch);
    return Json{{"params", p}};
  };
  struct Case {
    const char* name;
    Json args;
    std::optional<FakeReply> reply;
    Expect want;
  };
  // An error member that is a string is used as it stands, even when empty; an object in its place
  // gives the fixed text. The limit on the message length is the server's: 5001 characters are
  // sent in full and refused there. A 200 needs no particular shape, so {"ok":true} without an id
  // is still an answer.
  const Case cases[] = {
      {"accepted", with(Json::object()), std::nullopt, Expect::answer(R"({"id":"fb-1","ok":true})")},
      {"server's own text", with({{"message", std::string(5001, 'm')}}), std::nullopt,
       Expect::error("Message too long")},
      {"empty error text", with(Json::object()), FakeReply::json(400, {{"error", ""}}), Expect::error("")},
      {"error not a text", with(Json::object()), FakeReply::json(403, {{"error", {{"code", 1}}}}),
       Expect::error("Feedback submission failed")},
      {"HTML at 500", with(Json::object()), FakeReply::text(500, "<h1>oops</h1>", "text/html"),
       Expect::error_prefix("Parse error: ")},
      {"drop", with(Json::object()), FakeReply::close_before_status(),
       Expect::error_prefix("Network error: ")},
      {"any 200 JSON", with(Json::object()), FakeReply::json(200, {{"ok", true}}),
       Expect::answer(R"({"ok":true})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_server.server().clear_requests();
    if (c.reply) script(app_server.server(), "POST", "/api/feedback", *c.reply);
    check(call("submit_feedback", c.args), c.want);
    auto sent = app_server.server().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/feedback");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].has_header("apikey"));
    // Equal to the text of the params as given, so no member is dropped, renamed or added on the
    // way, even for the overlong message.
    EXPECT_EQ(sent[0].body, c.args["params"].dump());
  }
  ASSERT_EQ(app_server.feedback().size(), 1u);
  EXPECT_EQ(app_server.feedback()[0], form);
  // The form's text as the server receives it.
  app_server.server().clear_requests();
  ASSERT_TRUE(call("submit_feedback", with(Json::object())));
  // The members are in sorted order at both levels, with access_token first and log_tail before
  // url, not in the order the form was written.
  EXPECT_EQ(app_server.server().requests().at(0).body,
            R"({"access_token":")" + token +
                R"(","app_version":"1.2.84","diagnostics":{"log_tail":["a","b"],"url":"/map"},)"
                R"("include_diagnostics":true,"message":"The map is slow","os":"Linux","type":"bug"})");
}

// The token is needed for the header, so its absence is found before a request is made.
TEST_F(FeatureCommands, FeedbackWithoutATokenSendsNothing) {
  // Absent, null, a number, an empty string and params that are no object at all count alike as a
  // missing token, with one error text and no type message.
  for (const Json& params : {Json::object(), Json{{"access_token", nullptr}}, Json{{"access_token", 5}},
                             Json{{"access_token", ""}, {"message", "x"}}, Json("text")}) {
    SCOPED_TRACE(params.dump());
    auto r = call("submit_feedback", {{"params", params}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Missing access_token");
  }
  // Counts both servers over all five inputs, since nothing was cleared in between.
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace tressival::testing
