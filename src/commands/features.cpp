/*
 * Runs the feature-request, feedback, referral and pipeline commands. Each takes a request from a
 * builder that does no network work, sends it through send_for_json and turns the reply into a
 * result. All but feedback share relay, which leaves the verdict on the reply to relayed_reply;
 * feedback checks its token first and applies a stricter rule to the status.
 */
#include "commands/features.hpp"

#include "commands/features_requests.hpp"

namespace tressival::commands {

namespace {

// failed_step is a view that must stay valid while the request is awaited. The callers pass string
// literals, which live as long as the program.
asio::awaitable<CommandResult> relay(std::string_view failed_step, support::HttpRequest request) {
  TV_CO_TRY(auto reply, co_await send_for_json(std::move(request)));
  co_return relayed_reply(failed_step, reply);
}

}  // namespace

asio::awaitable<CommandResult> get_feature_requests(std::shared_ptr<app::AppState> state,
                                                    GetFeatureRequestsParams params) {
  co_return co_await relay("Failed to fetch feature requests",
                           feature_requests_request(state->config, params));
}

asio::awaitable<CommandResult> vote_feature_request(std::shared_ptr<app::AppState> state,
                                                    VoteFeatureRequestParams params) {
  co_return co_await relay("Failed to vote for feature request",
                           vote_feature_request_request(state->config, params));
}

asio::awaitable<CommandResult> submit_feature_request(std::shared_ptr<app::AppState> state,
                                                      SubmitFeatureRequestParams params) {
  co_return co_await relay("Failed to submit feature request",
                           submit_feature_request_request(state->config, params));
}

asio::awaitable<CommandResult> submit_feedback(std::shared_ptr<app::AppState> state, Json params) {
  auto token = access_token_of(params);
  // Stops here, before a request is built, if the form carries no token.
  if (token.empty()) co_return err("Missing access_token");
  TV_CO_TRY(auto reply, co_await send_for_json(feedback_request(state->config, token, params)));
  // Any status outside success is an error here, while relay turns only refusals into errors.
  if (!reply.success()) co_return err(feedback_error_text(reply.body));
  co_return pass_on(reply.body);
}

asio::awaitable<CommandResult> get_referral_info(std::shared_ptr<app::AppState> state, Json params) {
  co_return co_await relay("Failed to fetch referral info", referral_info_request(state->config, params));
}

asio::awaitable<CommandResult> get_pipeline_stats(std::shared_ptr<app::AppState> state, Json params) {
  co_return co_await relay("Failed to fetch pipeline stats", pipeline_stats_request(state->config, params));
}

}  // namespace tressival::commands
