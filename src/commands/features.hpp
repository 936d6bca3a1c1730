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

struct GetFeatureRequestsParams {};
TV_RECORD(GetFeatureRequestsParams)

struct VoteFeatureRequestParams {};
TV_RECORD(VoteFeatureRequestParams)

struct SubmitFeatureRequestParams {};
TV_RECORD(SubmitFeatureRequestParams)

asio::awaitable<CommandResult> get_feature_requests(std::shared_ptr<app::AppState> state, GetFeatureRequestsParams params);
asio::awaitable<CommandResult> vote_feature_request(std::shared_ptr<app::AppState> state, VoteFeatureRequestParams params);
asio::awaitable<CommandResult> submit_feature_request(std::shared_ptr<app::AppState> state, SubmitFeatureRequestParams params);
asio::awaitable<CommandResult> submit_feedback(std::shared_ptr<app::AppState> state, Json params);
asio::awaitable<CommandResult> get_referral_info(std::shared_ptr<app::AppState> state, Json params);
asio::awaitable<CommandResult> get_pipeline_stats(std::shared_ptr<app::AppState> state, Json params);

}  // namespace tressival::commands
