#include "commands/features.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> get_feature_requests(std::shared_ptr<app::AppState> state, GetFeatureRequestsParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("get_feature_requests");
}

asio::awaitable<CommandResult> vote_feature_request(std::shared_ptr<app::AppState> state, VoteFeatureRequestParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("vote_feature_request");
}

asio::awaitable<CommandResult> submit_feature_request(std::shared_ptr<app::AppState> state, SubmitFeatureRequestParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("submit_feature_request");
}

asio::awaitable<CommandResult> submit_feedback(std::shared_ptr<app::AppState> state, Json params) {
  (void)state; (void)params;
  co_return app::not_implemented("submit_feedback");
}

asio::awaitable<CommandResult> get_referral_info(std::shared_ptr<app::AppState> state, Json params) {
  (void)state; (void)params;
  co_return app::not_implemented("get_referral_info");
}

asio::awaitable<CommandResult> get_pipeline_stats(std::shared_ptr<app::AppState> state, Json params) {
  (void)state; (void)params;
  co_return app::not_implemented("get_pipeline_stats");
}

}  // namespace tressival::commands
