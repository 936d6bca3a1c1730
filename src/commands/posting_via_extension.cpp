/*
 * Posts a listing, uploads photos and cancels a post through the extension, and looks up a photo
 * offset at the backend. Plain functions build the payloads and read the replies, while the
 * coroutines at the end join them to the bridge or to HTTP. A post tests the connection, sends its
 * payload, logs the reply without its session tokens, and reads that reply into a PostedListing or
 * an error text. The sender and the clock are passed into the composer step, so it can run without
 * a bridge.
 */
#include "commands/posting_via_extension.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "commands/backend_request.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "support/http_client.hpp"
#include "support/time.hpp"

namespace tressival::commands {

namespace {

constexpr std::string_view kComposerDidNotComplete = "composer post did not complete";

// Keys under which a reply may echo the caller's session; kept out of the log at any depth.
bool is_token_key(std::string_view key) {
  return key == "access_token" || key == "accessToken" || key == "refresh_token" || key == "authToken";
}

// Builds a copy instead of erasing in place, because the full reply is still read after it is
// logged. {"a":{"access_token":"x","b":1}} becomes {"a":{"b":1}}.
Json without_tokens(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items())
      if (!is_token_key(key)) out[key] = without_tokens(item);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(without_tokens(item));
    return out;
  }
  return value;
}

// A member of the given JSON type; any other type counts as absent.
const Json* member(const Json& object, std::string_view key, Json::value_t type) {
  // The pointer returned below aims into `object` and must not outlive it. The exact type test
  // suits booleans and texts; a number would need several types checked, since the library keeps
  // signed, unsigned and floating values apart.
  auto it = object.find(key);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

// Only the JSON value true counts: the text "true" or the number 1 reads as false.
bool is_true(const Json& object, std::string_view key) {
  const Json* v = member(object, key, Json::value_t::boolean);
  return v && v->get<bool>();
}

std::optional<std::string> text(const Json& object, std::string_view key) {
  if (const Json* v = member(object, key, Json::value_t::string)) return v->get<std::string>();
  return std::nullopt;
}

// Skipped items close the gap, so positions may shift: ["a", 7, "b"] gives "a" at 0 and "b" at 1.
std::vector<std::string> text_items(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

Json value_or_null(const std::optional<Json>& v) {
  return v ? *v : Json(nullptr);
}

}  // namespace

std::vector<std::string> composer_photo_urls(const Json& listing) {
  if (!listing.is_object()) return {};
  auto it = listing.find("photo_urls");
  return it == listing.end() ? std::vector<std::string>{} : text_items(*it);
}

Json composer_payload(const PostOneListingViaExtensionParams& params) {
  // Absent settings go out as explicit nulls, so the payload has the same keys for each post. The
  // photo addresses travel twice: inside `listing` as given, and in `photo_urls` as texts only.
  return Json{{"access_token", params.access_token},
              {"ai_settings", value_or_null(params.ai_settings)},
              {"compliance_settings", value_or_null(params.compliance_settings)},
              {"field_visibility", value_or_null(params.field_visibility)},
              {"listing", params.listing},
              {"photo_urls", composer_photo_urls(params.listing)},
              {"user_id", params.user_id}};
}

Result<PostedListing> read_composer_reply(const Json& reply, std::int64_t now_ms) {
  if (!reply.is_object())
    return err(fmt::format("composer_post_incomplete: stage= {}", kComposerDidNotComplete));
  // A disabled switch wins even over a reply that claims success.
  if (is_true(reply, "feature_flag_disabled"))
    return err("feature_flag_disabled: extension reports posting-via-extension is disabled");

  // The flag alone decides success; missing ids or a missing address leave defaults and do not
  // turn a post that went through into an error.
  if (is_true(reply, "success")) {
    PostedListing posted;
    // The fallback covers an absent or non-text `listing_id`. An empty text is present, so it is
    // kept and `facebook_post_id` is not consulted.
    posted.listing_id = text(reply, "listing_id").value_or(text(reply, "facebook_post_id").value_or(""));
    // An empty address is treated as none, which leaves the field out of the encoded answer.
    if (auto url = text(reply, "facebook_post_url"); url && !url->empty()) posted.facebook_post_url = *url;
    if (auto it = reply.find("photo_ids"); it != reply.end()) posted.photo_ids = text_items(*it);
    posted.posted_at_ms = now_ms;
    return posted;
  }

  // With neither member present the text ends up the same as for a reply that is no object:
  // "composer_post_incomplete: stage= composer post did not complete".
  const std::string stage = text(reply, "stage").value_or("");
  const std::string error = text(reply, "error").value_or(std::string(kComposerDidNotComplete));
  // The confirmation never came back: the listing may be live, so the page asks the agent to check.
  if (stage == "response_lost") return err(fmt::format("composer_post_unverified: {}", error));
  return err(fmt::format("composer_post_incomplete: stage={} {}", stage, error));
}

std::string composer_reply_log_text(const Json& reply) {
  // Writing JSON throws on a text that is not valid UTF-8. Caught here, it costs a log line and
  // not the result of a post that may already be live.
  try {
    return without_tokens(reply).dump();
  } catch (const Json::exception&) {
    return "<unserializable>";
  }
}

asio::awaitable<Result<PostedListing>> post_listing_via_composer(ExtensionSender sender,
                                                                 PostOneListingViaExtensionParams params,
                                                                 std::function<std::int64_t()> now_ms) {
  // A named value moved into the call, as g++ 12 may destroy a temporary of a co_await expression
  // twice.
  Json payload = composer_payload(params);
  auto reply = co_await sender("postViaComposer", std::move(payload), kComposerTimeoutSeconds);
  // An error from the sender gets its own opening, apart from those read_composer_reply gives to a
  // reply that did arrive.
  if (!reply) co_return err(fmt::format("composer post failed: {}", reply.error()));
  spdlog::info("postViaComposer response: {}", composer_reply_log_text(*reply));
  co_return read_composer_reply(*reply, now_ms());
}

Json upload_photos_payload(const UploadPhotosParams& params) {
  Json payload{{"listing_id", params.listing_id}, {"photo_urls", params.photo_urls}};
  // Without an actor the key is left out, not sent as null as the composer payload does with its
  // settings.
  if (params.actor_id) payload["actor_id"] = *params.actor_id;
  return payload;
}

Json cancel_payload(const std::optional<std::string>& reason) {
  return Json{{"reason", reason.value_or("user_cancelled")}};
}

Json cancel_not_connected_answer() {
  return Json{{"cancelled", false}, {"reason", "extension_not_connected"}, {"success", true}};
}

// Newest row first and one row at most, so photo_offset_of need look only at the front. Encoding
// keeps an id inside its own filter: "a&b" is sent as "a%26b" and cannot start another query
// parameter.
std::string photo_offset_path(const PhotoOffsetParams& params) {
  return fmt::format(
      "/rest/v1/post_history?user_id=eq.{}&listing_id=eq.{}&select=photo_offset&order=posted_at.desc&limit=1",
      support::url_encode_component(params.user_id), support::url_encode_component(params.listing_id));
}

// An error body is commonly an object and so gives 0. Parsed JSON stores 12 as unsigned, which
// passes, but 12.0 as floating, which gives 0; a Json built in code from a signed int also fails
// the test.
std::uint64_t photo_offset_of(const Json& body) {
  if (!body.is_array() || body.empty() || !body.front().is_object()) return 0;
  const Json& row = body.front();
  auto it = row.find("photo_offset");
  // Whole non-negative numbers only: -1, 2.5, null or a text all mean "no offset recorded".
  if (it == row.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

asio::awaitable<CommandResult> post_one_listing_via_extension(
    std::shared_ptr<extension_bridge::BridgeState> bridge, PostOneListingViaExtensionParams params) {
  if (!extension_connected(*bridge)) co_return err(std::string(kExtensionNotConnected));
  auto sender = bridge_sender(bridge);
  auto clock = [] { return support::unix_millis_now(); };
  auto posted = co_await post_listing_via_composer(std::move(sender), std::move(params), clock);
  // The error text is handed on unchanged, since the page tells the cases apart by how it begins.
  if (!posted) co_return std::move(posted).take_error();
  co_return records::encode(*posted);
}

asio::awaitable<CommandResult> upload_marketplace_photos_v2(
    std::shared_ptr<extension_bridge::BridgeState> bridge, UploadPhotosParams params) {
  Json payload = upload_photos_payload(params);
  co_return co_await relay_to_extension(std::move(bridge), "uploadMarketplacePhotos", std::move(payload),
                                        kPhotoUploadTimeoutSeconds);
}

asio::awaitable<CommandResult> cancel_posting_via_extension(
    std::shared_ptr<extension_bridge::BridgeState> bridge, std::optional<std::string> reason) {
  // Nothing to stop without an extension; the page's batch goes on stopping either way.
  if (!extension_connected(*bridge)) co_return OrderedJson(cancel_not_connected_answer());
  Json payload = cancel_payload(reason);
  co_return co_await relay_to_extension(std::move(bridge), "cancelPost", std::move(payload),
                                        kCancelTimeoutSeconds);
}

asio::awaitable<CommandResult> get_photo_offset_info(std::shared_ptr<app::AppState> state,
                                                     PhotoOffsetParams params) {
  auto request = backend_request(state->config, BackendRequestKind::Read, "GET", photo_offset_path(params),
                                 params.access_token);
  // A send that yields no reply ends the command with its error here; a reply of whatever shape
  // goes on to give a number.
  TV_CO_TRY(JsonReply reply, co_await send_for_json(std::move(request)));
  // The status is not looked at: a refused or failed read simply means no offset is known.
  co_return OrderedJson{{"photoOffset", photo_offset_of(reply.body)}};
}

}  // namespace tressival::commands
