/*
 * Turns page commands into messages for the browser extension, and its replies into command
 * results. Plain functions build the payloads and answers, and coroutines around them do the
 * sending, with the shared BridgeState as the one way to the extension. Most edits go from payload
 * builder to relay_to_extension with a time-out of their own. The array delete and the session
 * check call request_extension themselves, because they log or reinterpret the outcome. The auth
 * and open-tab commands send one message and wait for no reply.
 */
#include "commands/facebook.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/otel.hpp"
#include "commands/backend_request.hpp"
#include "commands/extension_link.hpp"
#include "extension_bridge/requests.hpp"

namespace tressival::commands {

namespace {

// Escapes just the quote and the backslash, enough to show where an id or error starts and ends in
// a log line: a"b comes out as "a\"b". Other characters go through unchanged, so the result is log
// text and not JSON.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string strip_fb_prefix(std::string_view id) {
  // The 3 is the length of "fb-" and must change with it. "fb-fb-7" gives "fb-7", and "fb-" alone
  // gives an empty string.
  if (id.starts_with("fb-")) id.remove_prefix(3);
  return std::string(id);
}

// Order, count and duplicates are kept, so entry i of the result belongs to entry i of the input.
std::vector<std::string> strip_fb_prefixes(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(strip_fb_prefix(id));
  return out;
}

Json delete_payload(const std::vector<std::string>& ids) {
  return Json{{"facebookPostIds", strip_fb_prefixes(ids)}};
}

std::string single_delete_target(const DeleteListingParams& params) {
  return params.facebook_id.value_or(params.listing_id);
}

// A finite price goes out as a number: "fb-42" at 199.5 gives {"listingId": "42", "newPrice":
// 199.5}. Otherwise newPrice is null, but the key stays.
Json price_payload(const UpdatePriceParams& params) {
  // JSON has no infinities or NaN.
  Json price = std::isfinite(params.new_price) ? Json(params.new_price) : Json(nullptr);
  return Json{{"listingId", strip_fb_prefix(params.listing_id)}, {"newPrice", std::move(price)}};
}

Json listing_payload(std::string_view listing_id) {
  return Json{{"listingId", strip_fb_prefix(listing_id)}};
}

Json sync_payload(const std::vector<std::string>& known_ids) {
  // With nothing known the key is left out altogether: the payload is {} and not {"knownIds": []}.
  if (known_ids.empty()) return Json::object();
  // Synchronisation matches the page's own ids, prefix and all.
  return Json{{"knownIds", known_ids}};
}

std::string quoted_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The separator goes before each item but the first, so an empty list gives [] and no comma
    // trails.
    if (i) out += ", ";
    out += debug_quoted(ids[i]);
  }
  return out + "]";
}

std::string outcome_notation(const Result<Json>& outcome) {
  if (outcome) return fmt::format("Ok({})", json_text(*outcome));
  return fmt::format("Err({})", debug_quoted(outcome.error()));
}

// The same five keys are present in every answer. The port alone decides the three address
// members, whatever the status is, so they are either all set or all null.
Json extension_status_answer(extension_bridge::BridgeStatus status, std::optional<std::uint16_t> port) {
  Json answer{{"connected", status == extension_bridge::BridgeStatus::Connected},
              {"state", extension_bridge::bridge_status_name(status)},
              {"port", nullptr},
              {"wsUrl", nullptr},
              {"httpUrl", nullptr}};
  if (port) {
    answer["port"] = *port;
    answer["wsUrl"] = fmt::format("ws://127.0.0.1:{}", *port);
    answer["httpUrl"] = fmt::format("http://127.0.0.1:{}", *port);
  }
  return answer;
}

// A reply of any shape proves the connection, so connected is true even when the reply is not an
// object. In that case loggedIn stays false and error null.
Json fb_session_from_reply(const Json& reply) {
  bool logged_in = false;
  Json error = nullptr;
  if (reply.is_object()) {
    // Only a JSON true counts. A missing key, the text "true" or the number 1 reads as false and
    // does not throw.
    auto flag = [&](const char* key) {
      auto it = reply.find(key);
      return it != reply.end() && it->is_boolean() && it->get<bool>();
    };
    // Both flags are needed: {"loggedIn": true} without success is answered as not logged in.
    logged_in = flag("loggedIn") && flag("success");
    // The error text is passed on whatever the flags say; an error that is not text becomes null.
    if (auto it = reply.find("error"); it != reply.end() && it->is_string()) error = *it;
  }
  return Json{{"connected", true}, {"error", std::move(error)}, {"loggedIn", logged_in}};
}

Json fb_session_from_failure(const std::string& error) {
  // A slow, dropped or older extension that cannot answer the check is taken as signed in, so that the
  // page does not stop the agent on a check the extension could not make.
  std::string lower = error;
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // outside ASCII can be in a plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Matched as lower-case substrings, so "Request Timeout" is found by "timeout". New entries must
  // be in lower case or they can't match.
  for (std::string_view benign :
       {"did not respond", "connection closed", "timeout", "timed out", "unknown action"})
    if (lower.find(benign) != std::string::npos)
      return Json{{"connected", true}, {"error", nullptr}, {"loggedIn", true}};
  // Other errors count as signed out and keep their original upper and lower case, as the lowered
  // copy serves only the search.
  return Json{{"connected", true}, {"error", error}, {"loggedIn", false}};
}

// Has no error member, unlike the answers made from a reply or a failed request.
Json fb_session_not_connected() {
  return Json{{"connected", false}, {"loggedIn", false}};
}

asio::awaitable<CommandResult> delete_marketplace_listings(
    std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingsParams params) {
  // Tested before the connection, so an empty list gets this message even when no extension is
  // connected.
  if (params.listing_ids.empty()) co_return err("No listing IDs provided for deletion.");
  // Read once, so that the log line and the decision below can't disagree.
  const bool connected = extension_connected(*bridge);
  spdlog::info("[delete] is_connected={}, listing_ids={}", connected, quoted_list(params.listing_ids));
  if (!connected) co_return err(std::string(kExtensionNotConnected));
  // This stripped copy is only for the log. delete_payload strips the ids itself and so gets the
  // original list; given this copy, it would strip "fb-fb-1" twice, down to "1".
  const auto clean_ids = strip_fb_prefixes(params.listing_ids);
  spdlog::info("[delete] Sending to extension, clean_ids={}", quoted_list(clean_ids));
  // Several posts may take long: no time-out of its own, the bridge's default holds.
  Json payload = delete_payload(params.listing_ids);
  auto outcome = co_await extension_bridge::request_extension(*bridge, "delete", std::move(payload));
  spdlog::info("[delete] Extension response: {}", outcome_notation(outcome));
  if (!outcome) co_return std::move(outcome).take_error();
  co_return pass_on(*outcome);
}

asio::awaitable<CommandResult> delete_marketplace_listing(
    std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingParams params) {
  // One post travels as a list of one under the same "delete" action, so both delete commands send
  // the same message shape.
  Json payload = delete_payload({single_delete_target(params)});
  co_return co_await relay_to_extension(std::move(bridge), "delete", std::move(payload),
                                        kSingleDeleteTimeoutSeconds);
}

asio::awaitable<CommandResult> update_facebook_price(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                     UpdatePriceParams params) {
  Json payload = price_payload(params);
  co_return co_await relay_to_extension(std::move(bridge), "updatePrice", std::move(payload),
                                        kPriceUpdateTimeoutSeconds);
}

asio::awaitable<CommandResult> mark_facebook_sold(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                  MarkSoldParams params) {
  Json payload = listing_payload(params.listing_id);
  co_return co_await relay_to_extension(std::move(bridge), "markSold", std::move(payload),
                                        kMarkSoldTimeoutSeconds);
}

asio::awaitable<CommandResult> renew_facebook_listing(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                      RenewListingParams params) {
  Json payload = listing_payload(params.listing_id);
  co_return co_await relay_to_extension(std::move(bridge), "renew", std::move(payload), kRenewTimeoutSeconds);
}

// All three outcomes (not connected, failed, replied) are returned as values and not as errors, so
// the page reads the result from the answer's members.
asio::awaitable<CommandResult> check_fb_session(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  if (!extension_connected(*bridge)) co_return OrderedJson(fb_session_not_connected());
  Json payload = Json::object();
  auto reply = co_await extension_bridge::request_extension(*bridge, "checkFbSession", std::move(payload),
                                                            kSessionCheckTimeoutSeconds);
  // The link may drop after the check above. A "connection closed" error then comes through here
  // and is answered as connected and logged in.
  if (!reply) co_return OrderedJson(fb_session_from_failure(reply.error()));
  co_return OrderedJson(fb_session_from_reply(*reply));
}

asio::awaitable<CommandResult> get_extension_status(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  // Answered from the bridge's own state, with no message to the extension. The two values are
  // read one after the other, not as one snapshot.
  const auto status = bridge->bridge_status.get();
  const auto port = bridge->bound_port.get();
  co_return OrderedJson(extension_status_answer(status, port));
}

// The span is a local of the coroutine, so it stays open while the sync is awaited, which may take
// up to 3600 seconds, or one hour.
asio::awaitable<CommandResult> sync_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                  std::vector<std::string> known_ids,
                                                  std::optional<std::string> traceparent) {
  // Ends with the call, whichever way it ends.
  app::Span span = app::command_span("sync_via_extension", traceparent);
  Json payload = sync_payload(known_ids);
  co_return co_await relay_to_extension(std::move(bridge), "sync", std::move(payload), kSyncTimeoutSeconds);
}

asio::awaitable<CommandResult> send_auth_to_extension(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                      std::string auth_token, std::string user_id) {
  // Kept first, so that an extension connecting later still gets the pair.
  bridge->smart_reply_auth.set(extension_bridge::SmartReplyAuth{auth_token, user_id});
  // The caller gets this error although the pair has been stored above, so it does not mean that
  // the pair was lost.
  if (!extension_connected(*bridge)) co_return err(std::string(kExtensionNotConnectedShort));
  Json message{{"action", "smartReplyAuth"}, {"authToken", auth_token}, {"userId", user_id}};
  TV_CO_CHECK(extension_bridge::send_to_extension(*bridge, message));
  // Null says that the message was sent, not that the extension has acted on it.
  co_return OrderedJson(nullptr);
}

asio::awaitable<CommandResult> extension_open_url(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                  std::string url) {
  // Unlike the auth pair, the URL is not kept for later: without a connection the request is
  // dropped with this error.
  if (!extension_connected(*bridge)) co_return err(std::string(kExtensionNotConnectedShort));
  TV_CO_CHECK(extension_bridge::send_to_extension(*bridge, Json{{"action", "openTab"}, {"url", url}}));
  co_return OrderedJson(nullptr);
}

}  // namespace tressival::commands
