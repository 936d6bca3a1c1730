/*
 * Declares the account commands (signing in and up, renewing a session, resetting a password) and
 * the argument records decoded for them. A password reset takes two commands: the first asks for a
 * recovery message by email, the second trades the code and a new password for the change.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

struct LoginCredentials {
  std::string email;
  std::string password;
};
TV_RECORD(LoginCredentials, TV_FIELD(email), TV_FIELD(password))

struct RefreshTokenParams {
  // The token that is traded for a new session, not the access token used as a bearer.
  std::string refresh_token;
};
TV_RECORD(RefreshTokenParams, TV_FIELD(refresh_token))

struct SignupCredentials {
  std::string email;
  std::string password;
  // From here on the fields are optional; those without a value are left out of the signup request
  // altogether.
  std::optional<std::string> full_name{};
  std::optional<std::string> license_number{};
  std::optional<std::string> license_state{};
  std::optional<std::string> phone{};
  std::optional<std::string> brokerage{};
};
TV_RECORD(SignupCredentials, TV_FIELD(email), TV_FIELD(password), TV_FIELD(full_name),
          TV_FIELD(license_number), TV_FIELD(license_state), TV_FIELD(phone), TV_FIELD(brokerage))

struct ResetPasswordParams {
  std::string email;
};
TV_RECORD(ResetPasswordParams, TV_FIELD(email))

struct VerifyOtpParams {
  std::string email;
  // The one-time code, checked together with the email address.
  std::string token;
  // Must not be empty; the command refuses that before it sends anything, so the code is not used
  // up.
  std::string new_password;
};
TV_RECORD(VerifyOtpParams, TV_FIELD(email), TV_FIELD(token), TV_FIELD(new_password))

asio::awaitable<CommandResult> login(std::shared_ptr<app::AppState> state, LoginCredentials credentials,
                                     std::optional<std::string> traceparent);
// The trace parent, here and for login, is the caller's tracing context and may be absent.
asio::awaitable<CommandResult> refresh_token(std::shared_ptr<app::AppState> state, RefreshTokenParams params,
                                             std::optional<std::string> traceparent);
asio::awaitable<CommandResult> signup(std::shared_ptr<app::AppState> state, SignupCredentials credentials);
asio::awaitable<CommandResult> reset_password(std::shared_ptr<app::AppState> state,
                                              ResetPasswordParams params);
asio::awaitable<CommandResult> verify_otp_and_reset(std::shared_ptr<app::AppState> state,
                                                    VerifyOtpParams params);

}  // namespace tressival::commands
