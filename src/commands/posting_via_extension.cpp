#include "commands/posting_via_extension.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> post_one_listing_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, PostOneListingViaExtensionParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("post_one_listing_via_extension");
}

asio::awaitable<CommandResult> upload_marketplace_photos_v2(std::shared_ptr<extension_bridge::BridgeState> bridge, UploadPhotosParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("upload_marketplace_photos_v2");
}

asio::awaitable<CommandResult> cancel_posting_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, std::optional<std::string> reason) {
  (void)bridge; (void)reason;
  co_return app::not_implemented("cancel_posting_via_extension");
}

asio::awaitable<CommandResult> get_photo_offset_info(std::shared_ptr<app::AppState> state, PhotoOffsetParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("get_photo_offset_info");
}

}  // namespace tressival::commands
