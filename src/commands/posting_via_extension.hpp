#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "commands/extension_link.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

// Only these keys reach the extension; the page sends many more for its own use.
struct PostOneListingViaExtensionParams {
  std::string access_token;
  std::string user_id;
  Json listing;
  std::optional<Json> ai_settings;
  std::optional<Json> compliance_settings;
  std::optional<Json> field_visibility;
};
TV_RECORD(PostOneListingViaExtensionParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing),
          TV_FIELD(ai_settings), TV_FIELD(compliance_settings), TV_FIELD(field_visibility))

struct PostedListing {
  std::string listing_id;
  std::optional<std::string> facebook_post_url;
  std::vector<std::string> photo_ids;
  std::int64_t posted_at_ms = 0;
};
TV_RECORD(PostedListing, TV_FIELD(listing_id), TV_FIELD(facebook_post_url, records::kSkipNone),
          TV_FIELD(photo_ids), TV_FIELD(posted_at_ms))

struct UploadPhotosParams {
  std::string listing_id;
  std::vector<std::string> photo_urls;
  std::optional<std::string> actor_id;
};
TV_RECORD(UploadPhotosParams, TV_FIELD(listing_id), TV_FIELD(photo_urls), TV_FIELD(actor_id))

struct PhotoOffsetParams {
  std::string user_id;
  std::string listing_id;
  std::string access_token;
};
TV_RECORD(PhotoOffsetParams, TV_FIELD(user_id), TV_FIELD(listing_id), TV_FIELD(access_token))

inline constexpr std::uint64_t kComposerTimeoutSeconds = 180;
inline constexpr std::uint64_t kPhotoUploadTimeoutSeconds = 300;
inline constexpr std::uint64_t kCancelTimeoutSeconds = 5;

// The text items of `listing.photo_urls`, in order; anything else in the list is skipped.
std::vector<std::string> composer_photo_urls(const Json& listing);
Json composer_payload(const PostOneListingViaExtensionParams& params);

// The extension's answer to postViaComposer as a PostedListing or one of the posting error texts the
// page tells apart by their openings. `now_ms` is the moment the reply was read.
Result<PostedListing> read_composer_reply(const Json& reply, std::int64_t now_ms);

// The composer reply as the log writes it: compact JSON ("<unserializable>" when it cannot be written),
// without the members that carry the caller's token, which an extension may echo back.
std::string composer_reply_log_text(const Json& reply);

// The posting step on its own: everything after the connection test.
asio::awaitable<Result<PostedListing>> post_listing_via_composer(ExtensionSender sender,
                                                                 PostOneListingViaExtensionParams params,
                                                                 std::function<std::int64_t()> now_ms);

Json upload_photos_payload(const UploadPhotosParams& params);
Json cancel_payload(const std::optional<std::string>& reason);
// What a cancel answers while no extension is connected: nothing was running there to stop.
Json cancel_not_connected_answer();

std::string photo_offset_path(const PhotoOffsetParams& params);
// The first row's non-negative whole `photo_offset`; 0 for anything else.
std::uint64_t photo_offset_of(const Json& body);

asio::awaitable<CommandResult> post_one_listing_via_extension(
    std::shared_ptr<extension_bridge::BridgeState> bridge, PostOneListingViaExtensionParams params);
asio::awaitable<CommandResult> upload_marketplace_photos_v2(
    std::shared_ptr<extension_bridge::BridgeState> bridge, UploadPhotosParams params);
asio::awaitable<CommandResult> cancel_posting_via_extension(
    std::shared_ptr<extension_bridge::BridgeState> bridge, std::optional<std::string> reason);
asio::awaitable<CommandResult> get_photo_offset_info(std::shared_ptr<app::AppState> state,
                                                     PhotoOffsetParams params);

}  // namespace tressival::commands
