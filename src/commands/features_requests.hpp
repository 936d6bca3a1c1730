#pragma once

// The requests of the feature-request, feedback, referral and pipeline commands, and the rules for
// their replies, apart from the network.

#include <string>

#include "commands/backend_request.hpp"
#include "commands/features.hpp"

namespace tressival::commands {

support::HttpRequest feature_requests_request(const app::BackendConfig& config,
                                              const GetFeatureRequestsParams& p);
support::HttpRequest submit_feature_request_request(const app::BackendConfig& config,
                                                    const SubmitFeatureRequestParams& p);
support::HttpRequest vote_feature_request_request(const app::BackendConfig& config,
                                                  const VoteFeatureRequestParams& p);
support::HttpRequest referral_info_request(const app::BackendConfig& config, const Json& params);
support::HttpRequest pipeline_stats_request(const app::BackendConfig& config, const Json& params);

// The form goes out whole, its access_token member included: the server may read it there too.
support::HttpRequest feedback_request(const app::BackendConfig& config, std::string_view access_token,
                                      const Json& params);
std::string feedback_error_text(const Json& reply);

// A relayed hosted-backend reply: answered as it stands unless the backend refused the caller.
app::CommandResult relayed_reply(std::string_view failed_step, const JsonReply& reply);

}  // namespace tressival::commands
