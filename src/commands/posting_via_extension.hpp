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

struct PostOneListingViaExtensionParams {};
TV_RECORD(PostOneListingViaExtensionParams)

struct UploadPhotosParams {};
TV_RECORD(UploadPhotosParams)

struct PhotoOffsetParams {};
TV_RECORD(PhotoOffsetParams)

asio::awaitable<CommandResult> post_one_listing_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, PostOneListingViaExtensionParams params);
asio::awaitable<CommandResult> upload_marketplace_photos_v2(std::shared_ptr<extension_bridge::BridgeState> bridge, UploadPhotosParams params);
asio::awaitable<CommandResult> cancel_posting_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, std::optional<std::string> reason);
asio::awaitable<CommandResult> get_photo_offset_info(std::shared_ptr<app::AppState> state, PhotoOffsetParams params);

}  // namespace tressival::commands
