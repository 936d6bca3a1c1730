/*
 * Builds the JSON messages sent to the extension and sorts those received from it. A connection's
 * first frame goes through check_authenticate(), which compares the secret and extracts the
 * version details. Later messages go through classify_incoming(), which decides by the action name
 * whether a message answers a request, is forwarded as an event, is ignored or is unknown.
 * Requests and replies are matched by requestId, which build_request_message() writes and
 * classify_incoming() reads back.
 */
#include "extension_bridge/messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "extension_bridge/session_secret.hpp"
#include "support/json_text.hpp"

namespace tressival::extension_bridge {

namespace {

// An action that completes a request must be listed here; otherwise classify_incoming() reports it
// as Unknown instead of as a reply.
constexpr std::array<std::string_view, 11> kReplyActions = {"syncComplete",
                                                            "renewComplete",
                                                            "deleteComplete",
                                                            "markSoldComplete",
                                                            "priceUpdateComplete",
                                                            "fetchThreadComplete",
                                                            "checkFbSessionComplete",
                                                            "postViaComposerComplete",
                                                            "fetchConversationsComplete",
                                                            "uploadMarketplacePhotosComplete",
                                                            "createMarketplaceListingComplete"};

// A missing key and a value of another type both give the fallback, so a numeric "state" is logged
// as "unknown" and malformed fields do not throw.
std::string text_member(const Json& m, const char* key, std::string_view fallback) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

// Gives the log text for a forwarded action. An empty result means no line, as for "progress",
// which has an event but no text here.
std::string forwarded_log_line(std::string_view action, const Json& m) {
  if (action == "postViaComposerProgress")
    return fmt::format("[composer-progress] {}/{} {}", text_member(m, "step", "?"),
                       text_member(m, "status", "?"), text_member(m, "detail", ""));
  if (action == "openListing") return "[bridge] Open listing request from extension";
  if (action == "listingsData") return "[bridge] Received listings data from extension";
  if (action == "permissionState")
    return fmt::format("[bridge] Extension reports permissionState={} reason={}",
                       text_member(m, "state", "unknown"), text_member(m, "reason", "unspecified"));
  if (action == "newConversations") {
    auto it = m.find("conversations");
    // A missing or non-array list counts as 0, so the event is still logged.
    std::size_t count = it != m.end() && it->is_array() ? it->size() : 0;
    return fmt::format("[bridge] {} new/updated conversation(s) pushed from extension", count);
  }
  if (action == "messageThreadContext") return "[bridge] Message thread context received";
  if (action == "requestSmartReplyAuth") return "[bridge] Extension requesting Smart Reply auth";
  return {};
}

// Maps an action to the event name passed on to the application. This table decides what is
// forwarded; a new action needs an entry here, and a log line is optional.
const char* forwarded_event(std::string_view action) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 8> kForwarded = {{
      {"progress", "sync-progress"},
      {"postViaComposerProgress", "posting-progress"},
      {"openListing", "open-listing-from-extension"},
      {"listingsData", "listings-data"},
      {"permissionState", "extension-permission-state"},
      {"newConversations", "new-conversations"},
      {"messageThreadContext", "message-thread-context"},
      {"requestSmartReplyAuth", "extension-request-auth"},
  }};
  for (const auto& [a, e] : kForwarded)
    if (a == action) return e;
  // Null tells classify_incoming() that the action is not forwarded.
  return nullptr;
}

}  // namespace

// Accepts a frame when it is a JSON object with the action "authenticate" and a matching secret.
// Each failure gives the same empty result, so the caller cannot tell a malformed frame from a
// wrong secret.
std::optional<ExtensionHello> check_authenticate(std::string_view frame_text, std::string_view secret) {
  auto parsed = support::parse_json(frame_text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& m = *parsed;
  auto action = m.find("action");
  if (action == m.end() || !action->is_string() || action->get<std::string>() != "authenticate")
    return std::nullopt;
  if (!secrets_equal(text_member(m, "secret", ""), secret)) return std::nullopt;

  ExtensionHello hello;
  // The range is checked before narrowing, since 4294967296 would otherwise become 0. A missing,
  // negative, fractional or too large version does not reject the hello; the field keeps its
  // initial value.
  if (auto pv = m.find("protocolVersion");
      pv != m.end() && pv->is_number_unsigned() && pv->get<std::uint64_t>() <= UINT32_MAX)
    hello.protocol_version = static_cast<std::uint32_t>(pv->get<std::uint64_t>());
  hello.ext_version = text_member(m, "extVersion", "unknown");
  return hello;
}

std::string to_text(const Json& message) {
  // The same bytes as a compact dump, without its byte-by-byte copy of long strings such as a listing's
  // description: every request is written through here.
  return support::json_text(message);
}

Json welcome_message() {
  return Json{{"action", "connected"},
              {"app", "tressival"},
              {"appVersion", std::string(kAppVersion)},
              {"protocolVersion", kAppProtocolVersion}};
}

Json keepalive_message(std::int64_t unix_millis) {
  return Json{{"action", "ping"}, {"timestamp", unix_millis}};
}

Json smart_reply_push(const std::string& auth_token, const std::string& user_id) {
  return Json{{"action", "smartReplyAuth"}, {"authToken", auth_token}, {"userId", user_id}};
}

// Reports success as false although the outcome is unknown; "stage" sets this case apart from a
// definite failure, and the text asks for a check before a retry.
Json lost_contact_answer(const std::string& request_id) {
  return Json{{"error",
               "We lost contact with Facebook while finishing this. The listing may have posted — check your "
               "Marketplace before retrying."},
              {"requestId", request_id},
              {"stage", "response_lost"},
              {"success", false}};
}

Json build_request_message(std::string_view action, std::string_view request_id, Json payload) {
  // A payload that is not an object, such as null or an array, is dropped and the message starts
  // empty.
  Json message = payload.is_object() ? std::move(payload) : Json::object();
  // Both keys are written after the payload is taken over, so they replace members of the same
  // name and a payload cannot change the action or the id used for matching.
  message["action"] = std::string(action);
  message["requestId"] = std::string(request_id);
  return message;
}

// Tests the action against one group after another and returns at the first match. A message that
// is not an object keeps an empty action, matches no group and ends as Unknown.
IncomingMessage classify_incoming(const Json& message) {
  IncomingMessage in;
  if (message.is_object()) {
    in.action = text_member(message, "action", "");
    if (auto id = message.find("requestId"); id != message.end() && id->is_string())
      in.request_id = id->get<std::string>();
  }
  const std::string& a = in.action;

  if (std::find(kReplyActions.begin(), kReplyActions.end(), a) != kReplyActions.end()) {
    // The kind is set even when requestId is missing or not a string, so the caller must check
    // request_id before looking for the waiting request.
    in.kind = IncomingMessage::Kind::Reply;
    in.log_line = fmt::format("[bridge] Response received: {}", a);
    return in;
  }
  if (a == "ping" || a == "pong") {
    // A ping or pong with an id is taken as the answer to a request; without one it is keep-alive
    // traffic that needs no handling.
    in.kind = in.request_id ? IncomingMessage::Kind::Reply : IncomingMessage::Kind::Ignored;
    return in;
  }
  if (a == "test") {
    in.kind = IncomingMessage::Kind::Ignored;
    return in;
  }
  if (const char* event = forwarded_event(a)) {
    in.kind = IncomingMessage::Kind::Forwarded;
    in.event = event;
    auto line = forwarded_log_line(a, message);
    // An empty line is not stored, so log_line keeps its initial value and no blank entry is
    // passed on.
    if (!line.empty()) in.log_line = std::move(line);
    return in;
  }
  in.kind = IncomingMessage::Kind::Unknown;
  return in;
}

}  // namespace tressival::extension_bridge
