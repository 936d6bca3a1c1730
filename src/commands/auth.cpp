#include "commands/auth.hpp"

#include "app/error_reporting.hpp"
#include "app/otel.hpp"
#include "commands/auth_requests.hpp"

namespace tressival::commands {

namespace {

// The hosted backend's authentication replies: 2xx is answered as it stands, anything else is an error
// text the command forms from the parsed reply.
template <class ErrorText>
asio::awaitable<CommandResult> exchange(support::HttpRequest request, ErrorText error_text) {
  TV_CO_TRY(auto reply, co_await send_for_json(std::move(request)));
  if (!reply.success()) co_return err(error_text(reply));
  co_return pass_on(reply.body);
}

}  // namespace

// The arguments are decoded by now, so a call that never got this far opens no span.
asio::awaitable<CommandResult> login(std::shared_ptr<app::AppState> state, LoginCredentials credentials,
                                     std::optional<std::string> traceparent) {
  app::Span span = app::command_span("login", traceparent);
  co_return co_await exchange(login_request(state->config, credentials),
                              [](const JsonReply& r) { return login_error_text(r.body); });
}

asio::awaitable<CommandResult> refresh_token(std::shared_ptr<app::AppState> state, RefreshTokenParams params,
                                             std::optional<std::string> traceparent) {
  app::Span span = app::command_span("refresh_token", traceparent);
  auto result = co_await exchange(refresh_token_request(state->config, params),
                                  [](const JsonReply& r) { return refresh_error_text(r.status, r.body); });
  // Every failure after decoding is reported, with the text the page gets.
  if (!result) app::report_command_error("refresh_token", result.error());
  co_return std::move(result);
}

asio::awaitable<CommandResult> signup(std::shared_ptr<app::AppState> state, SignupCredentials credentials) {
  co_return co_await exchange(signup_request(state->config, credentials),
                              [](const JsonReply& r) { return signup_error_text(r.body); });
}

asio::awaitable<CommandResult> reset_password(std::shared_ptr<app::AppState> state,
                                              ResetPasswordParams params) {
  co_return co_await exchange(reset_password_request(state->config, params),
                              [](const JsonReply& r) { return reset_password_error_text(r.status, r.body); });
}

asio::awaitable<CommandResult> verify_otp_and_reset(std::shared_ptr<app::AppState> state,
                                                    VerifyOtpParams params) {
  if (params.new_password.empty()) co_return err("New password cannot be empty");

  auto verified = co_await send_request(verify_otp_request(state->config, params));
  TV_CO_TRY(auto verify_reply, read_reset_step_reply(ResetStep::VerifyOtp, verified));
  if (!verify_reply.success()) co_return err(otp_verification_error_text(verify_reply));
  // The token only authorises the second step; it is neither answered nor kept.
  TV_CO_TRY(auto token, verified_access_token(verify_reply.body));

  auto updated = co_await send_request(update_password_request(state->config, token, params.new_password));
  TV_CO_TRY(auto update_reply, read_reset_step_reply(ResetStep::UpdatePassword, updated));
  if (!update_reply.success()) co_return err(password_update_error_text(update_reply));
  co_return pass_on(update_reply.body);
}

}  // namespace tressival::commands
