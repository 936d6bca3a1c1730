/*
 * Declares the parameters and entry points of the feature-request, feedback, referral and pipeline
 * commands. Three commands take typed records, and the other three take the page's JSON as it came
 * and pick members out of it. Each is a coroutine that holds the application state by shared
 * pointer, so the state outlives the wait for the network.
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

struct GetFeatureRequestsParams {
  std::string access_token;
};
// Names the struct's fields one by one, so a field added to the struct needs an entry here too.
TV_RECORD(GetFeatureRequestsParams, TV_FIELD(access_token))

struct VoteFeatureRequestParams {
  std::string access_token;
  // Written into the new row's body; the access token travels separately from it.
  std::string user_id;
  std::string feature_request_id;
};
TV_RECORD(VoteFeatureRequestParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(feature_request_id))

struct SubmitFeatureRequestParams {
  std::string access_token;
  std::string user_id;
  std::string title;
  std::string description;
};
TV_RECORD(SubmitFeatureRequestParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(title),
          TV_FIELD(description))

asio::awaitable<CommandResult> get_feature_requests(std::shared_ptr<app::AppState> state,
                                                    GetFeatureRequestsParams params);
asio::awaitable<CommandResult> vote_feature_request(std::shared_ptr<app::AppState> state,
                                                    VoteFeatureRequestParams params);
asio::awaitable<CommandResult> submit_feature_request(std::shared_ptr<app::AppState> state,
                                                      SubmitFeatureRequestParams params);
// Takes raw JSON because the whole form is forwarded, including members this program does not
// know.
asio::awaitable<CommandResult> submit_feedback(std::shared_ptr<app::AppState> state, Json params);
asio::awaitable<CommandResult> get_referral_info(std::shared_ptr<app::AppState> state, Json params);
asio::awaitable<CommandResult> get_pipeline_stats(std::shared_ptr<app::AppState> state, Json params);

}  // namespace tressival::commands
