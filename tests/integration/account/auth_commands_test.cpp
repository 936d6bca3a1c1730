// Sign-in, token refresh, sign-up and password reset against the stand-in hosted backend and
// application server.

#include <gtest/gtest.h>

#include <optional>

#include "integration/account/command_fixture.hpp"
#include "integration/fakes/run_sync.hpp"
#include "support/http_client.hpp"

namespace tressival::testing {
namespace {

using fakes::FakeReply;

class AuthCommands : public CommandFixture {};

// One request to the hosted backend's authentication service, and only the headers it takes.
void expect_auth_request(const fakes::RecordedRequest& r, const std::string& anon_key,
                         const std::string& target) {
  EXPECT_EQ(r.method, "POST");
  // The target is compared with its query string, because the query alone tells a password sign-in
  // from a token refresh on the same path.
  EXPECT_EQ(r.target, target);
  EXPECT_EQ(r.header("apikey"), anon_key);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // These calls work without an access token, so the anonymous key stands alone in apikey and no
  // bearer header may appear.
  EXPECT_FALSE(r.has_header("Authorization"));
}

// Pins the text a caller sees for good replies, refusals, unparsable bodies and broken
// connections. The request is checked after failures too, so a command that retried or sent extra
// headers would fail here even if its error text were right.
TEST_F(AuthCommands, OneRequestEachAndTheReplyOrTheTextOfItsFailure) {
  // The members are out of order, nested and partly null on purpose. The expected text has them
  // sorted by byte value, "Alpha" before "access_token" and "a" before "b", with the null kept, so
  // the answer is the whole reply and not a selection of known fields.
  const Json odd_reply = {{"access_token", "t"}, {"zeta", {{"b", 1}, {"a", 2}}}, {"Alpha", nullptr}};
  const Json login = {{"credentials", {{"email", "agent@example.com"}, {"password", "tressival-demo"}}}};
  const Json refresh = {{"params", {{"refresh_token", "stale"}}}};
  const Json signup = {{"credentials", {{"email", "new@example.com"}, {"password", "longenough"}}}};
  const Json reset = {{"params", {{"email", "agent@example.com"}}}};
  const std::string token_path = "/auth/v1/token";

  // path is what a scripted reply is registered under and has no query; target is what the server
  // must record, query included. For sign-in these are "/auth/v1/token" and
  // "/auth/v1/token?grant_type=password".
  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string path;
    std::string target;
    std::optional<FakeReply> reply;  // none: the stand-in answers
    Expect want;
  };
  // The rows fix how each command picks its error text. Login and signup take error_description if
  // it is a string, then msg, then a fixed text: {"error_description": 3, "msg": "m"} gives "m",
  // and an array gives "Login failed". Refresh joins status, error_code and msg and ignores
  // error_description; missing parts become empty but the spaces stay, so a null msg leaves one
  // trailing space and an empty array leaves two. A body that is not JSON is a parse error
  // whatever its status, while a 2xx object without a token is still an answer.
  const Case cases[] = {
      {"login passes the reply through", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::json(200, odd_reply),
       Expect::answer(R"({"Alpha":null,"access_token":"t","zeta":{"a":2,"b":1}})")},
      {"login 400 with description",
       "login",
       {{"credentials", {{"email", "agent@example.com"}, {"password", "wrong"}}}},
       token_path,
       "/auth/v1/token?grant_type=password",
       std::nullopt,
       Expect::error("Invalid login credentials")},
      {"login error with msg only", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::json(429, {{"msg", "Too many requests"}}), Expect::error("Too many requests")},
      {"login error with a numeric description", "login", login, token_path,
       "/auth/v1/token?grant_type=password", FakeReply::json(400, {{"error_description", 3}, {"msg", "m"}}),
       Expect::error("m")},
      {"login error array", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::json(500, Json::array({1})), Expect::error("Login failed")},
      {"login 2xx without a token", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::json(200, Json::object()), Expect::answer("{}")},
      {"login HTML page", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::bad_gateway_html(), Expect::error_prefix("Parse error: ")},
      {"login empty 200", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::text(200, "", "application/json"), Expect::error_prefix("Parse error: ")},
      {"login connection drop", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: ")},
      {"login body cut", "login", login, token_path, "/auth/v1/token?grant_type=password",
       FakeReply::cut_body(200, R"({"access_token":"abcdef"})", 5), Expect::error_prefix("Parse error: ")},

      {"refresh with unknown token", "refresh_token", refresh, token_path,
       "/auth/v1/token?grant_type=refresh_token", std::nullopt,
       Expect::error("Token refresh failed (400): refresh_token_not_found Invalid Refresh Token: Refresh "
                     "Token Not Found")},
      {"refresh msg null", "refresh_token", refresh, token_path, "/auth/v1/token?grant_type=refresh_token",
       FakeReply::json(400, {{"error_code", "bad_jwt"}, {"msg", nullptr}, {"error_description", "d"}}),
       Expect::error("Token refresh failed (400): bad_jwt ")},
      {"refresh 500 array", "refresh_token", refresh, token_path, "/auth/v1/token?grant_type=refresh_token",
       FakeReply::json(500, Json::array()), Expect::error("Token refresh failed (500):  ")},
      {"refresh HTML page", "refresh_token", refresh, token_path, "/auth/v1/token?grant_type=refresh_token",
       FakeReply::bad_gateway_html(), Expect::error_prefix("Parse error: ")},
      {"refresh connection drop", "refresh_token", refresh, token_path,
       "/auth/v1/token?grant_type=refresh_token", FakeReply::close_before_status(),
       Expect::error_prefix("Network error: ")},

      {"signup existing account",
       "signup",
       {{"credentials", {{"email", "agent@example.com"}, {"password", "longenough"}}}},
       "/auth/v1/signup",
       "/auth/v1/signup",
       std::nullopt,
       Expect::error("User already registered")},
      {"signup both texts", "signup", signup, "/auth/v1/signup", "/auth/v1/signup",
       FakeReply::json(400, {{"error_description", "first"}, {"msg", "second"}}), Expect::error("first")},
      {"signup without either", "signup", signup, "/auth/v1/signup", "/auth/v1/signup",
       FakeReply::json(422, {{"code", 422}}), Expect::error("Signup failed")},
      {"signup 2xx without token", "signup", signup, "/auth/v1/signup", "/auth/v1/signup",
       FakeReply::json(200, {{"id", "u"}}), Expect::answer(R"({"id":"u"})")},
      {"signup HTML 503", "signup", signup, "/auth/v1/signup", "/auth/v1/signup",
       FakeReply::text(503, "<html>down</html>", "text/html"), Expect::error_prefix("Parse error: ")},
      {"signup connection drop", "signup", signup, "/auth/v1/signup", "/auth/v1/signup",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: ")},

      {"reset answers the empty object", "reset_password", reset, "/auth/v1/recover", "/auth/v1/recover",
       std::nullopt, Expect::answer("{}")},
      {"reset 429 msg", "reset_password", reset, "/auth/v1/recover", "/auth/v1/recover",
       FakeReply::json(429, {{"msg", "Email rate limit exceeded"}}),
       Expect::error("Password reset failed: Email rate limit exceeded (HTTP 429)")},
      {"reset 500 without texts", "reset_password", reset, "/auth/v1/recover", "/auth/v1/recover",
       FakeReply::json(500, {{"code", 1}}),
       Expect::error("Password reset failed: Password reset request failed (HTTP 500)")},
      {"reset empty 200", "reset_password", reset, "/auth/v1/recover", "/auth/v1/recover",
       FakeReply::text(200, "", "application/json"), Expect::error_prefix("Parse error: ")},
      {"reset connection drop", "reset_password", reset, "/auth/v1/recover", "/auth/v1/recover",
       FakeReply::close_before_status(), Expect::error_prefix("Network error: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing before the call makes the count below cover this row alone, as the server lives
    // through the whole table.
    backend.server().clear_requests();
    if (c.reply) script(backend.server(), "POST", c.path, *c.reply);
    // A fatal assertion inside check returns only from check, so the request is still examined
    // when the answer was wrong.
    check(call(c.command, c.args), c.want);
    auto sent = backend.server().requests();
    // Fatal, since sent[0] is read next. The count also holds for dropped connections, so the
    // command must not try again by itself.
    ASSERT_EQ(sent.size(), 1u);
    expect_auth_request(sent[0], backend.anon_key(), c.target);
  }
}

TEST_F(AuthCommands, SignInAndRefreshGiveLiveSessions) {
  // A null traceparent counts as absent. The body check below shows that it is not forwarded
  // either.
  auto first =
      call("login", {{"credentials", {{"email", "agent@example.com"}, {"password", "tressival-demo"}}},
                     {"traceparent", nullptr}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["user"]["id"], agent_id());
  EXPECT_EQ(backend.server().requests()[0].json(),
            Json({{"email", "agent@example.com"}, {"password", "tressival-demo"}}));

  // The log is not cleared in this test, so the sign-in stays at index 0 and this refresh is at
  // index 1.
  auto renewed = call("refresh_token", {{"params", {{"refresh_token", (*first)["refresh_token"]}}}});
  ASSERT_TRUE(renewed) << renewed.error();
  // The new access token must belong to a user the backend knows; a well-formed but unknown string
  // would not pass.
  EXPECT_TRUE(backend.user_of_token((*renewed)["access_token"].get<std::string>()));
  EXPECT_EQ(backend.server().requests()[1].json(), Json({{"refresh_token", (*first)["refresh_token"]}}));
}

// Arguments are checked before anything is sent, so a malformed call costs no request and its
// error names the command.
TEST_F(AuthCommands, BadArgumentsSendNothing) {
  struct Case {
    const char* command;
    Json args;
    std::string want;
  };
  // The error names the outer argument, not the member inside it: a numeric brokerage is reported
  // against `credentials`. Optional arguments are still typed, so traceparent may be null, as in
  // the sign-in test, but not 5.
  const Case cases[] = {
      {"login",
       {{"credentials", {{"email", "a"}}}},
       "invalid args `credentials` for command `login`: missing field `password`"},
      {"refresh_token",
       {{"params", Json::object()}},
       "invalid args `params` for command `refresh_token`: missing field `refresh_token`"},
      {"login",
       {{"credentials", {{"email", "a"}, {"password", "b"}}}, {"traceparent", 5}},
       "invalid args `traceparent` for command `login`: invalid type: integer `5`, expected a string"},
      {"signup",
       {{"credentials", {{"email", "a"}, {"password", "b"}, {"brokerage", 1}}}},
       "invalid args `credentials` for command `signup`: invalid type: integer `1`, expected a string"},
      {"verify_otp_and_reset",
       {{"params", {{"email", "a"}, {"token", "1"}}}},
       "invalid args `params` for command `verify_otp_and_reset`: missing field `new_password`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  // The log is never cleared here, so this one check covers all the rows, and it adds up both
  // servers.
  EXPECT_EQ(requests(), 0u);
}

// Shows which optional profile fields travel: an empty phone is kept as "", a null brokerage is
// left out, and the unknown favourite is dropped. What remains is nested under "data", apart from
// the email and password.
TEST_F(AuthCommands, SignupSendsTheProfileAsMetadataAndSignsIn) {
  auto r = call("signup", {{"credentials",
                            {{"email", "new@example.com"},
                             {"password", "longenough"},
                             {"full_name", "Nia New"},
                             {"phone", ""},
                             {"brokerage", nullptr},
                             {"favourite", "x"}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->contains("access_token"));
  EXPECT_EQ(backend.server().requests()[0].json(),
            Json({{"email", "new@example.com"},
                  {"password", "longenough"},
                  {"data", {{"full_name", "Nia New"}, {"phone", ""}}}}));
  // Signing in with the new credentials proves that the account was stored, not merely that signup
  // returned a token.
  EXPECT_TRUE(call("login", {{"credentials", {{"email", "new@example.com"}, {"password", "longenough"}}}}));
}

// The two steps of a password reset: each failure ends the call, and the second step only follows a
// verified code.
TEST_F(AuthCommands, ResetWithOneTimeCodeStopsAtTheFailingStep) {
  // Long enough to stand for a full error page. The table checks only how the resulting error
  // opens; the cut of the body has its own test below.
  const std::string html(5000, 'h');
  struct Case {
    const char* name;
    std::optional<FakeReply> verify;  // none: the stand-in checks the real code
    std::optional<FakeReply> update;
    std::string new_password = "brand-new-pass";
    Expect want;
    // The two counts show where the sequence stopped: 0 and 0 when the password is refused
    // locally, 1 and 0 when the code step fails, 1 and 1 once the update was attempted.
    std::size_t verify_requests;
    std::size_t update_requests;
  };
  // Only an empty password is refused before sending; "x" passes that check and is turned down by
  // the server with 422. A 200 from step one is not enough by itself: an empty body and a null
  // access_token both end with the same "no access_token" error, because step two needs that
  // token. In step two, an empty 204 counts as success and answers "{}", and a 401 with only
  // error_description falls back to the fixed text, hence the repeated words.
  const Case cases[] = {
      {"both steps pass", std::nullopt, std::nullopt, "brand-new-pass", Expect::answer(R"({"success":true})"),
       1, 1},
      {"empty password", std::nullopt, std::nullopt, "", Expect::error("New password cannot be empty"), 0, 0},
      {"one-character password reaches the server", std::nullopt, std::nullopt, "x",
       Expect::error("Password update failed: Password should be at least 6 characters. (HTTP 422)"), 1, 1},
      {"step one refused", FakeReply::json(400, {{"error", "Invalid code"}}), std::nullopt, "brand-new-pass",
       Expect::error("OTP verification failed: Invalid code (HTTP 400)"), 1, 0},
      {"step one empty 200", FakeReply::text(200, "", "application/json"), std::nullopt, "brand-new-pass",
       Expect::error(
           "verify-otp succeeded but no access_token in response \xE2\x80\x94 token may be expired or "
           "already used"),
       1, 0},
      {"step one null token", FakeReply::json(200, {{"access_token", nullptr}}), std::nullopt,
       "brand-new-pass",
       Expect::error(
           "verify-otp succeeded but no access_token in response \xE2\x80\x94 token may be expired or "
           "already used"),
       1, 0},
      {"step one HTML", FakeReply::text(502, html, "text/html"), std::nullopt, "brand-new-pass",
       Expect::error_prefix("Parse error in verify-otp (HTTP 502): "), 1, 0},
      {"step one drops", FakeReply::close_before_status(), std::nullopt, "brand-new-pass",
       Expect::error_prefix("Network error (verify-otp): "), 1, 0},
      {"step one body cut", FakeReply::cut_body(200, R"({"access_token":"abcdefgh"})", 4), std::nullopt,
       "brand-new-pass", Expect::error_prefix("Read error (verify-otp): "), 1, 0},
      {"step two 401 description only", std::nullopt, FakeReply::json(401, {{"error_description", "d"}}),
       "brand-new-pass", Expect::error("Password update failed: Password update failed (HTTP 401)"), 1, 1},
      {"step two 204", std::nullopt, FakeReply::text(204, "", "application/json"), "brand-new-pass",
       Expect::answer("{}"), 1, 1},
      {"step two HTML", std::nullopt, FakeReply::bad_gateway_html(), "brand-new-pass",
       Expect::error_prefix("Parse error in update-password (HTTP 502): "), 1, 1},
      {"step two drops", std::nullopt, FakeReply::close_before_status(), "brand-new-pass",
       Expect::error_prefix("Network error (update-password): "), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_server.server().clear_requests();
    // Each row asks for its own code, so it does not matter whether an earlier row used one up.
    // This request goes to the hosted backend and leaves the application server's counts alone.
    ASSERT_TRUE(call("reset_password", {{"params", {{"email", "agent@example.com"}}}}));
    auto code = backend.recovery_code("agent@example.com");
    ASSERT_TRUE(code);
    if (c.verify) script(app_server.server(), "POST", "/api/auth/verify-otp", *c.verify);
    if (c.update) script(app_server.server(), "PUT", "/api/auth/update-password", *c.update);
    auto r = call(
        "verify_otp_and_reset",
        {{"params", {{"email", "agent@example.com"}, {"token", *code}, {"new_password", c.new_password}}}});
    check(r, c.want);
    auto verifies = app_server.server().requests_to("POST", "/api/auth/verify-otp");
    auto updates = app_server.server().requests_to("PUT", "/api/auth/update-password");
    // Both counts are fatal, so the bodies below are examined only when the steps ran as often as
    // the row says.
    ASSERT_EQ(verifies.size(), c.verify_requests);
    ASSERT_EQ(updates.size(), c.update_requests);
    if (!verifies.empty()) {
      // The caller gives no type; the command adds "recovery" itself. The new password must not
      // appear in this first step.
      EXPECT_EQ(verifies[0].json(),
                Json({{"email", "agent@example.com"}, {"token", *code}, {"type", "recovery"}}));
      EXPECT_EQ(verifies[0].header("Content-Type"), "application/json");
      // The application server gets neither a bearer token nor the backend's anonymous key at this
      // point, unlike the authentication service, which requires apikey.
      EXPECT_FALSE(verifies[0].has_header("Authorization"));
      EXPECT_FALSE(verifies[0].has_header("apikey"));
    }
    if (!updates.empty()) {
      // The second request names no email: the account is identified by the bearer token from step
      // one alone.
      EXPECT_EQ(updates[0].json(), Json({{"password", c.new_password}}));
      EXPECT_EQ(updates[0].header("Content-Type"), "application/json");
      auto bearer = updates[0].header("Authorization");
      ASSERT_TRUE(bearer);
      EXPECT_EQ(bearer->rfind("Bearer ", 0), 0u);
      // "Bearer " is 7 characters long, so a greater size means that a token really follows it.
      EXPECT_GT(bearer->size(), 7u);
    }
  }
  // The first case really changed the password.
  EXPECT_NE(backend.password_of("agent@example.com"), "tressival-demo");
}

// The reply is scripted, so the made-up email and code do not matter; the password only has to be
// non-empty to get past the local check.
TEST_F(AuthCommands, ResetStepOneErrorPageIsCutTo200Bytes) {
  script(app_server.server(), "POST", "/api/auth/verify-otp",
         FakeReply::text(502, std::string(5000, 'h'), "text/html"));
  auto r =
      call("verify_otp_and_reset", {{"params", {{"email", "a@b.c"}, {"token", "1"}, {"new_password", "p"}}}});
  ASSERT_FALSE(r);
  // The marker " | body: " is 9 characters, so the substring starts at the first byte of the
  // quoted page. Comparing all the rest with 200 letters also proves that nothing follows the cut.
  EXPECT_EQ(r.error().substr(r.error().find(" | body: ") + 9), std::string(200, 'h'));
}

TEST_F(AuthCommands, StandInTellsTheCodeTheRecoveryMailWouldCarry) {
  ASSERT_TRUE(call("reset_password", {{"params", {{"email", "agent@example.com"}}}}));
  auto ask = [&](const std::string& email) {
    return fakes::run_sync(
        runtime,
        support::HttpClient().send({.url = backend.base_url() + "/__fake/recovery-code?email=" + email}));
  };
  auto known = ask("agent%40example.com");
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(Json::parse(known->body), Json({{"code", *backend.recovery_code("agent@example.com")}}));
  auto unknown = ask("nobody%40example.com");
  // ok() tells only that a response arrived. An unknown address is a normal response with status
  // 404, so both have to be checked.
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->status, 404);
}

}  // namespace
}  // namespace tressival::testing
