#pragma once

// The requests of the sign-in, sign-up and password-reset commands and the rules that turn their
// replies into answers, apart from the network so that each can be checked on its own.

#include <string>
#include <string_view>

#include "commands/auth.hpp"
#include "commands/backend_request.hpp"

namespace tressival::commands {

support::HttpRequest login_request(const app::BackendConfig& config, const LoginCredentials& credentials);
support::HttpRequest refresh_token_request(const app::BackendConfig& config,
                                           const RefreshTokenParams& params);
support::HttpRequest signup_request(const app::BackendConfig& config, const SignupCredentials& credentials);
support::HttpRequest reset_password_request(const app::BackendConfig& config,
                                            const ResetPasswordParams& params);
support::HttpRequest verify_otp_request(const app::BackendConfig& config, const VerifyOtpParams& params);
support::HttpRequest update_password_request(const app::BackendConfig& config, std::string_view access_token,
                                             std::string_view new_password);

// The profile fields that are present, under their own names.
Json signup_metadata(const SignupCredentials& credentials);

// Answers for a reply outside 2xx.
std::string login_error_text(const Json& reply);
std::string signup_error_text(const Json& reply);
std::string refresh_error_text(long status, const Json& reply);
std::string reset_password_error_text(long status, const Json& reply);
std::string otp_verification_error_text(const JsonReply& reply);
std::string password_update_error_text(const JsonReply& reply);

// The two steps of the reset name themselves in their failure texts, and an empty body is an empty object.
enum class ResetStep { VerifyOtp, UpdatePassword };
Result<JsonReply> read_reset_step_reply(ResetStep step, const support::HttpOutcome& outcome);

// The token that a 2xx verification reply must carry.
Result<std::string> verified_access_token(const Json& reply);

}  // namespace tressival::commands
