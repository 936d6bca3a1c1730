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

struct RefreshTokenParams {};
TV_RECORD(RefreshTokenParams)

struct SignupCredentials {};
TV_RECORD(SignupCredentials)

struct ResetPasswordParams {};
TV_RECORD(ResetPasswordParams)

struct VerifyOtpParams {};
TV_RECORD(VerifyOtpParams)

asio::awaitable<CommandResult> login(std::shared_ptr<app::AppState> state, LoginCredentials credentials, std::optional<std::string> traceparent);
asio::awaitable<CommandResult> refresh_token(std::shared_ptr<app::AppState> state, RefreshTokenParams params, std::optional<std::string> traceparent);
asio::awaitable<CommandResult> signup(std::shared_ptr<app::AppState> state, SignupCredentials credentials);
asio::awaitable<CommandResult> reset_password(std::shared_ptr<app::AppState> state, ResetPasswordParams params);
asio::awaitable<CommandResult> verify_otp_and_reset(std::shared_ptr<app::AppState> state, VerifyOtpParams params);

}  // namespace tressival::commands
