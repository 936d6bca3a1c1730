/*
 * Builds the requests for the account commands and turns their replies into tokens or error texts.
 * Sign-in, renewal, sign-up and the recovery email go to the hosted backend, whereas the two later
 * steps of a password reset go to the application server. Those two steps run in order, as the
 * access token from the first authorises the second. The error texts look for a message under
 * several member names, since the replies do not all use the same one.
 */
#include "commands/auth_requests.hpp"

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace tressival::commands {

namespace {

// Counted in bytes, so the cut can fall inside a multi-byte character.
constexpr std::size_t kBodyExcerptBytes = 200;

std::string_view step_name(ResetStep step) {
  return step == ResetStep::VerifyOtp ? "verify-otp" : "update-password";
}

}  // namespace

support::HttpRequest login_request(const app::BackendConfig& config, const LoginCredentials& credentials) {
  Json body = {{"email", credentials.email}, {"password", credentials.password}};
  // The access token is left empty: the Auth kind sends the anonymous key and no Authorization
  // header.
  return backend_request(config, BackendRequestKind::Auth, "POST", "/auth/v1/token?grant_type=password", {},
                         body);
}

support::HttpRequest refresh_token_request(const app::BackendConfig& config,
                                           const RefreshTokenParams& params) {
  Json body = {{"refresh_token", params.refresh_token}};
  return backend_request(config, BackendRequestKind::Auth, "POST", "/auth/v1/token?grant_type=refresh_token",
                         {}, body);
}

// A field without a value leaves no key at all, rather than a null. An empty text is still a value
// and is kept.
Json signup_metadata(const SignupCredentials& c) {
  Json data = Json::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) data[key] = *v;
  };
  put("full_name", c.full_name);
  put("license_number", c.license_number);
  put("license_state", c.license_state);
  put("phone", c.phone);
  put("brokerage", c.brokerage);
  return data;
}

support::HttpRequest signup_request(const app::BackendConfig& config, const SignupCredentials& credentials) {
  Json body = {{"email", credentials.email},
               {"password", credentials.password},
               {"data", signup_metadata(credentials)}};
  return backend_request(config, BackendRequestKind::Auth, "POST", "/auth/v1/signup", {}, body);
}

support::HttpRequest reset_password_request(const app::BackendConfig& config,
                                            const ResetPasswordParams& params) {
  Json body = {{"email", params.email}};
  return backend_request(config, BackendRequestKind::Auth, "POST", "/auth/v1/recover", {}, body);
}

support::HttpRequest verify_otp_request(const app::BackendConfig& config, const VerifyOtpParams& params) {
  Json body = {{"email", params.email}, {"token", params.token}, {"type", "recovery"}};
  // The caller has no session at this point, so the request goes without a bearer.
  return app_server_request(config, "POST", "/api/auth/verify-otp", Bearer::None, {}, body);
}

// The token must be the one taken from the verification reply.
support::HttpRequest update_password_request(const app::BackendConfig& config, std::string_view access_token,
                                             std::string_view new_password) {
  Json body = {{"password", new_password}};
  return app_server_request(config, "PUT", "/api/auth/update-password", Bearer::Caller, access_token, body);
}

std::string login_error_text(const Json& reply) {
  return first_string_member(reply, {"error_description", "msg"}).value_or("Login failed");
}

std::string signup_error_text(const Json& reply) {
  return first_string_member(reply, {"error_description", "msg"}).value_or("Signup failed");
}

// Both parts may be empty: status 400 with code "x" and message "y" gives "Token refresh failed
// (400): x y", and without them the text simply ends after the colon and spaces.
std::string refresh_error_text(long status, const Json& reply) {
  std::string code = string_member(reply, "error_code").value_or("");
  // A present `msg` decides even when it is not a text.
  std::string message = reply.is_object() && reply.contains("msg")
                            ? string_member(reply, "msg").value_or("")
                            : string_member(reply, "error_description").value_or("");
  return fmt::format("Token refresh failed ({}): {} {}", status, code, message);
}

// With no message in the reply and status 500 the result is "Password reset failed: Password reset
// request failed (HTTP 500)".
std::string reset_password_error_text(long status, const Json& reply) {
  auto message = first_string_member(reply, {"msg", "error_description", "message"})
                     .value_or("Password reset request failed");
  return fmt::format("Password reset failed: {} (HTTP {})", message, status);
}

// The order of the names is their priority, so `msg` wins over `error` when both are texts.
std::string otp_verification_error_text(const JsonReply& reply) {
  auto message = first_string_member(reply.body, {"msg", "error", "message", "error_description"})
                     .value_or("OTP verification failed");
  return fmt::format("OTP verification failed: {} (HTTP {})", message, reply.status);
}

std::string password_update_error_text(const JsonReply& reply) {
  auto message =
      first_string_member(reply.body, {"msg", "error", "message"}).value_or("Password update failed");
  return fmt::format("Password update failed: {} (HTTP {})", message, reply.status);
}

// Fails only when no readable reply arrived. A reply with an error status is returned as a reply,
// and the caller must check its status.
Result<JsonReply> read_reset_step_reply(ResetStep step, const support::HttpOutcome& outcome) {
  if (!outcome.ok()) {
    const auto& e = outcome.error();
    if (e.kind == support::HttpErrorKind::Network)
      return err(fmt::format("Network error ({}): {}", step_name(step), e.message));
    return err(fmt::format("Read error ({}): {}", step_name(step), e.message));
  }
  const auto& response = outcome.response();
  // An update may succeed with no body, which would not parse as JSON. For the verification step
  // the empty object then fails later, for lack of a token.
  if (response.body.empty()) return JsonReply{response.status, Json::object()};
  auto parsed = support::parse_json(response.body);
  if (!parsed) {
    // A body shorter than the limit is taken whole. The lossy conversion repairs a character split
    // by the cut, so the error text stays valid UTF-8.
    auto excerpt = support::utf8_lossy(std::string_view(response.body).substr(0, kBodyExcerptBytes));
    return err(fmt::format("Parse error in {} (HTTP {}): {} | body: {}", step_name(step), response.status,
                           parsed.error(), excerpt));
  }
  return JsonReply{response.status, std::move(*parsed)};
}

Result<std::string> verified_access_token(const Json& reply) {
  // A token that is not a text counts as missing.
  if (auto token = string_member(reply, "access_token")) return *token;
  return err(
      "verify-otp succeeded but no access_token in response \u2014 token may be expired or already used");
}

}  // namespace tressival::commands
