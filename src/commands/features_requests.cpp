/*
 * Builds the HTTP requests of the feature commands and judges their replies, without sending
 * anything. Most go to the hosted backend's REST paths, as reads, inserts or a function call;
 * feedback goes to the app server instead. The command coroutines send what is built here and
 * bring the reply back to relayed_reply or feedback_error_text.
 */
#include "commands/features_requests.hpp"

#include <fmt/format.h>

namespace tressival::commands {

support::HttpRequest feature_requests_request(const app::BackendConfig& config,
                                              const GetFeatureRequestsParams& p) {
  // The select also embeds the user ids of each request's votes, so one call brings both. Rows
  // come with the highest vote_count first.
  return backend_request(config, BackendRequestKind::Read, "GET",
                         "/rest/v1/feature_requests?select=*,feature_votes(user_id)&order=vote_count.desc",
                         p.access_token);
}

support::HttpRequest submit_feature_request_request(const app::BackendConfig& config,
                                                    const SubmitFeatureRequestParams& p) {
  Json body = {{"user_id", p.user_id}, {"title", p.title}, {"description", p.description}};
  return backend_request(config, BackendRequestKind::Insert, "POST", "/rest/v1/feature_requests",
                         p.access_token, body);
}

support::HttpRequest vote_feature_request_request(const app::BackendConfig& config,
                                                  const VoteFeatureRequestParams& p) {
  // A vote is a row of its own in feature_votes; this request does not touch the vote_count that
  // the list is sorted by.
  Json body = {{"user_id", p.user_id}, {"feature_request_id", p.feature_request_id}};
  return backend_request(config, BackendRequestKind::Insert, "POST", "/rest/v1/feature_votes", p.access_token,
                         body);
}

support::HttpRequest referral_info_request(const app::BackendConfig& config, const Json& params) {
  // The id is a filter value: encoded, it can neither end the value nor add a parameter.
  auto user_id = string_member(params, "user_id").value_or("");
  // An id of a&b becomes a%26b, so the query reads referrer_id=eq.a%26b. Without a user_id the
  // filter compares with empty text and is not dropped, which would widen the query to other
  // referrers.
  auto path =
      fmt::format("/rest/v1/referrals?referrer_id=eq.{}&select=*", support::url_encode_component(user_id));
  return backend_request(config, BackendRequestKind::Read, "GET", path, access_token_of(params));
}

support::HttpRequest pipeline_stats_request(const app::BackendConfig& config, const Json& params) {
  // The member name must equal the parameter name of the database function, because the arguments
  // are matched by name.
  Json body = {{"p_user_id", string_member(params, "user_id").value_or("")}};
  return backend_request(config, BackendRequestKind::Write, "POST", "/rest/v1/rpc/get_pipeline_stats",
                         access_token_of(params), body);
}

support::HttpRequest feedback_request(const app::BackendConfig& config, std::string_view access_token,
                                      const Json& params) {
  return app_server_request(config, "POST", "/api/feedback", Bearer::Caller, access_token, params);
}

std::string feedback_error_text(const Json& reply) {
  // The general text stands in when the reply has no error member that can be read as text.
  return string_member(reply, "error").value_or("Feedback submission failed");
}

app::CommandResult relayed_reply(std::string_view failed_step, const JsonReply& reply) {
  // Other failure statuses fall through, and their body is handed on as an ordinary result.
  if (is_refusal(reply.status)) return err(refusal_text(failed_step, reply));
  return pass_on(reply.body);
}

}  // namespace tressival::commands
