#include "commands/auth.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> login(std::shared_ptr<app::AppState> state, LoginCredentials credentials, std::optional<std::string> traceparent) {
  (void)state; (void)credentials; (void)traceparent;
  co_return app::not_implemented("login");
}

asio::awaitable<CommandResult> refresh_token(std::shared_ptr<app::AppState> state, RefreshTokenParams params, std::optional<std::string> traceparent) {
  (void)state; (void)params; (void)traceparent;
  co_return app::not_implemented("refresh_token");
}

asio::awaitable<CommandResult> signup(std::shared_ptr<app::AppState> state, SignupCredentials credentials) {
  (void)state; (void)credentials;
  co_return app::not_implemented("signup");
}

asio::awaitable<CommandResult> reset_password(std::shared_ptr<app::AppState> state, ResetPasswordParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("reset_password");
}

asio::awaitable<CommandResult> verify_otp_and_reset(std::shared_ptr<app::AppState> state, VerifyOtpParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("verify_otp_and_reset");
}

}  // namespace tressival::commands
