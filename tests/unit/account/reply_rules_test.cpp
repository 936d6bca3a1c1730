// How replies of the hosted backend and the application server become answers or error texts.

#include <gtest/gtest.h>

#include <string>

#include "commands/ai_server.hpp"
#include "commands/auth_requests.hpp"
#include "commands/backend_request.hpp"
#include "commands/features_requests.hpp"
#include "unit/account/json_text.hpp"

namespace tressival::commands {
namespace {

// Hand-made replies are passed to the functions that turn an HTTP outcome into an answer or an
// error text, so no server takes part. This helper makes the outcome of a completed exchange, and
// an HttpError takes its place where the exchange failed. The reading functions come first in a
// command's path: they report transport and parse failures and otherwise hand on the JSON body.
// The functions after them take a status or a body, or both, and choose between answer and error.
support::HttpOutcome response(long status, std::string body) {
  support::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(AuthErrorTexts, LoginAndSignupPreferTheDescription) {
  struct Case {
    const char* reply;
    const char* login;
    const char* signup;
  };
  // The text comes from error_description, then msg, then a fixed phrase. A value that is not a
  // string is passed over: the description 42 gives way to "Rate limited". Replies that are not
  // objects get the fixed phrase, even an array holding the word "error_description".
  const Case cases[] = {
      {R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
       "Invalid login credentials", "Invalid login credentials"},
      {R"({"msg":"Email not confirmed"})", "Email not confirmed", "Email not confirmed"},
      {R"({"error_description":42,"msg":"Rate limited"})", "Rate limited", "Rate limited"},
      {R"({"error_description":"Both","msg":"given"})", "Both", "Both"},
      {R"({"code":400})", "Login failed", "Signup failed"},
      {R"(["error_description"])", "Login failed", "Signup failed"},
      {R"("text")", "Login failed", "Signup failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(login_error_text(j(c.reply)), c.login);
    EXPECT_EQ(signup_error_text(j(c.reply)), c.signup);
  }
}

TEST(AuthErrorTexts, RefreshNamesStatusCodeAndMessage) {
  struct Case {
    long status;
    const char* reply;
    const char* want;
  };
  // The form is status, code, message, and an empty part keeps its space: without a code there are
  // two spaces after the colon. A msg that is present but null still blocks error_description, so
  // the second row ends in a space; this differs from login, where an unusable value is passed
  // over. A code that is not text, such as 7, counts as empty.
  const Case cases[] = {
      {400, R"({"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})",
       "Token refresh failed (400): refresh_token_not_found Invalid Refresh Token"},
      {400, R"({"error_code":"bad_jwt","msg":null,"error_description":"ignored"})",
       "Token refresh failed (400): bad_jwt "},
      {401, R"({"error_description":"expired"})", "Token refresh failed (401):  expired"},
      {500, R"([1,2])", "Token refresh failed (500):  "},
      {403, R"({"error_code":7,"msg":"no"})", "Token refresh failed (403):  no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(refresh_error_text(c.status, j(c.reply)), c.want);
  }
}

TEST(AuthErrorTexts, PasswordResetStepsNameTheirMessageAndStatus) {
  // Both candidates are given so that the order shows: msg wins over message here, and
  // error_description wins over message in the next check.
  EXPECT_EQ(reset_password_error_text(429, j(R"({"msg":"Too many","message":"x"})")),
            "Password reset failed: Too many (HTTP 429)");
  EXPECT_EQ(reset_password_error_text(400, j(R"({"error_description":"d","message":"m"})")),
            "Password reset failed: d (HTTP 400)");
  // The reset request does not use `error` and falls back to its fixed phrase, whereas the
  // verification step below takes its text from that same member.
  EXPECT_EQ(reset_password_error_text(500, j(R"({"error":"e"})")),
            "Password reset failed: Password reset request failed (HTTP 500)");

  EXPECT_EQ(otp_verification_error_text({400, j(R"({"error":"Invalid code","message":"m"})")}),
            "OTP verification failed: Invalid code (HTTP 400)");
  EXPECT_EQ(otp_verification_error_text({401, j(R"({"error_description":"d"})")}),
            "OTP verification failed: d (HTTP 401)");
  EXPECT_EQ(otp_verification_error_text({500, j("[]")}),
            "OTP verification failed: OTP verification failed (HTTP 500)");

  EXPECT_EQ(password_update_error_text({400, j(R"({"message":"Too short"})")}),
            "Password update failed: Too short (HTTP 400)");
  // The update step does not consult error_description.
  EXPECT_EQ(password_update_error_text({401, j(R"({"error_description":"d"})")}),
            "Password update failed: Password update failed (HTTP 401)");
}

TEST(ResetStepReplies, NameTheStepAndCutTheBody) {
  // 5013 bytes in all, far beyond the 200 that an error text may quote.
  std::string html = "<html>" + std::string(5000, 'x') + "</html>";
  // A two-byte character cut at the 200-byte boundary.
  std::string cut = std::string(199, 'a') + "\xC3\xA9" + "tail";

  struct Case {
    const char* name;
    ResetStep step;
    support::HttpOutcome outcome;
    std::optional<std::string> error;
    // Compared only in rows without an error; the others hold null as a filler.
    Json body;
  };
  // The error kind selects the wording: no reply is a network error, a body that broke off is a
  // read error, and both name the step. An empty 204 reply counts as success with an empty object.
  const Case cases[] = {
      {"no reply", ResetStep::VerifyOtp, support::HttpError{support::HttpErrorKind::Network, "refused"},
       "Network error (verify-otp): refused", nullptr},
      {"body cut", ResetStep::UpdatePassword, support::HttpError{support::HttpErrorKind::Body, "partial"},
       "Read error (update-password): partial", nullptr},
      {"empty body is an empty object", ResetStep::UpdatePassword, response(204, ""), std::nullopt,
       Json::object()},
      {"JSON body", ResetStep::VerifyOtp, response(200, R"({"access_token":"t"})"), std::nullopt,
       j(R"({"access_token":"t"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_reset_step_reply(c.step, c.outcome);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, c.body);
    }
  }

  auto page = read_reset_step_reply(ResetStep::VerifyOtp, response(502, html));
  ASSERT_FALSE(page);
  // Only the start is compared, because the parser's own wording follows it.
  EXPECT_EQ(page.error().rfind("Parse error in verify-otp (HTTP 502): ", 0), 0u) << page.error();
  // The 9 is the length of " | body: ", so what remains is just the quoted part of the body.
  auto tail = page.error().substr(page.error().find(" | body: ") + 9);
  EXPECT_EQ(tail, html.substr(0, 200));

  auto split = read_reset_step_reply(ResetStep::UpdatePassword, response(500, cut));
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().rfind("Parse error in update-password (HTTP 500): ", 0), 0u) << split.error();
  auto split_tail = split.error().substr(split.error().find(" | body: ") + 9);
  // The cut keeps 200 bytes, the last being the first half of the two-byte character. That half is
  // replaced by the three-byte U+FFFD, so the quoted text ends up 202 bytes long.
  EXPECT_EQ(split_tail, std::string(199, 'a') + "\xEF\xBF\xBD");
}

// A verification that succeeded but brought no usable token must stop the reset. Missing, null,
// numeric and non-object replies all get the same text; the escaped bytes in it are a dash in
// UTF-8.
TEST(ResetStepReplies, VerificationMustYieldATextToken) {
  EXPECT_EQ(*verified_access_token(j(R"({"access_token":"abc"})")), "abc");
  for (const char* reply : {"{}", R"({"access_token":null})", R"({"access_token":5})", "[]"}) {
    SCOPED_TRACE(reply);
    auto r = verified_access_token(j(reply));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "verify-otp succeeded but no access_token in response \xE2\x80\x94 token may be expired or "
              "already used");
  }
}

TEST(JsonReplies, NetworkAndParseFailuresHaveTheirForms) {
  auto network = read_json_reply(support::HttpError{support::HttpErrorKind::Network, "Connection refused"});
  ASSERT_FALSE(network);
  EXPECT_EQ(network.error().rfind("Network error: ", 0), 0u) << network.error();

  auto cut = read_json_reply(support::HttpError{support::HttpErrorKind::Body, "transfer closed"});
  ASSERT_FALSE(cut);
  // A body that broke off is reported as a parse error here, not as the read error that the reset
  // steps give.
  EXPECT_EQ(cut.error(), "Parse error: transfer closed");

  // An empty body is a failure for this reader, even with status 200.
  for (const char* body : {"", "<html>502</html>", "{\"a\":"}) {
    SCOPED_TRACE(body);
    auto r = read_json_reply(response(200, body));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Parse error: ", 0), 0u) << r.error();
  }

  // The reader does not judge the status: a 401 with a JSON body is a success here, and the caller
  // decides what it means.
  auto ok = read_json_reply(response(401, R"({"message":"JWT expired"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 401);
}

TEST(RelayedReplies, RefusalsAreErrorsEverythingElsePassesThrough) {
  struct Case {
    long status;
    const char* reply;
    std::optional<std::string> error;
  };
  // Of these statuses only 401 and 403 become errors; the 400 passes through with its body, so the
  // page sees the server's own complaint. The error text takes message, then msg, then "request
  // refused", behind the prefix given by the caller.
  const Case cases[] = {
      {200, R"([{"id":1}])", std::nullopt},
      {201, "[]", std::nullopt},
      {400, R"({"code":"PGRST100","message":"bad filter"})", std::nullopt},
      {401, R"({"code":"PGRST301","message":"JWT expired"})",
       "Failed to fetch referral info: JWT expired (HTTP 401)"},
      {403, R"({"code":"42501","message":"permission denied for table referrals"})",
       "Failed to fetch referral info: permission denied for table referrals (HTTP 403)"},
      {401, R"({"msg":"Invalid API key"})", "Failed to fetch referral info: Invalid API key (HTTP 401)"},
      {403, "[]", "Failed to fetch referral info: request refused (HTTP 403)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto r = relayed_reply("Failed to fetch referral info", {c.status, j(c.reply)});
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), j(c.reply).dump());
    }
  }
}

TEST(FeedbackReplies, ErrorTextIsTheServersTextOrTheFixedOne) {
  EXPECT_EQ(feedback_error_text(j(R"({"error":"Message too long"})")), "Message too long");
  // An empty string is still the server's text and is returned as it is. Only a missing value or
  // one that is not text brings the fixed phrase.
  EXPECT_EQ(feedback_error_text(j(R"({"error":""})")), "");
  EXPECT_EQ(feedback_error_text(j(R"({"error":{"code":1}})")), "Feedback submission failed");
  EXPECT_EQ(feedback_error_text(j("null")), "Feedback submission failed");
}

TEST(GenerationReplies, MarketingCopyIsFilledFromTheDescription) {
  struct Case {
    const char* name;
    long status;
    const char* reply;
    std::optional<std::string> want;  // the answer as JSON text
    // Exactly one of `want` and `error` is set in each row; the loop reads `want` without a check
    // when `error` is empty.
    std::optional<std::string> error;
  };
  // The description is copied only when the reply is an object that has one and has no copy yet. A
  // null description is copied as null, while a missing one adds nothing. In a failure an `error`
  // that is an object cannot serve as text, so the status is named instead.
  const Case cases[] = {
      {"copy added", 200, R"({"description":"Sunny"})", R"({"copy":"Sunny","description":"Sunny"})",
       std::nullopt},
      {"copy kept", 200, R"({"copy":"A","description":"B"})", R"({"copy":"A","description":"B"})",
       std::nullopt},
      {"null description gives null copy", 200, R"({"description":null})",
       R"({"copy":null,"description":null})", std::nullopt},
      {"other values unchanged", 200, R"(["x"])", R"(["x"])", std::nullopt},
      {"no description", 201, R"({"title":"T"})", R"({"title":"T"})", std::nullopt},
      {"error text", 429, R"({"error":"Rate limit exceeded"})", std::nullopt, "Rate limit exceeded"},
      {"bare status", 500, R"({"error":{"why":"x"}})", std::nullopt, "Backend returned HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = marketing_answer({c.status, j(c.reply)});
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), *c.want);
    }
  }
}

TEST(GenerationReplies, ErrorStatusIsNeverAnsweredAsGeneratedText) {
  struct Case {
    long status;
    const char* reply;
    std::optional<std::string> error;
  };
  // Only a string under `error` is used as the error text: "boom" under `message` is dropped and
  // the status named. The 200 reply is returned unchanged.
  const Case cases[] = {
      {200, R"({"variants":["a","b"]})", std::nullopt},
      {500, R"({"message":"boom"})", "Backend returned HTTP 500"},
      {400, R"({"error":"Listing is required"})", "Listing is required"},
      {401, R"({"error":"Unauthorized"})", "Unauthorized"},
      {503, R"("down")", "Backend returned HTTP 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto r = generated_answer({c.status, j(c.reply)});
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->dump(), j(c.reply).dump());
    }
  }
}

// Keys are ordered by byte value at every level, so the capital in "Alpha" (65) sorts before
// "beta" (98) and "zeta" (122), and the inner x comes before y. The order in which the server
// wrote them is not kept.
TEST(PassedOnReplies, ObjectsKeepTheByteOrderOfTheirKeys) {
  auto r = pass_on(j(R"({"zeta":1,"Alpha":2,"beta":{"y":1,"x":2}})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"Alpha":2,"beta":{"x":2,"y":1},"zeta":1})");
}

}  // namespace
}  // namespace tressival::commands
