#include "commands/facebook.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> delete_marketplace_listings(std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingsParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("delete_marketplace_listings");
}

asio::awaitable<CommandResult> delete_marketplace_listing(std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("delete_marketplace_listing");
}

asio::awaitable<CommandResult> update_facebook_price(std::shared_ptr<extension_bridge::BridgeState> bridge, UpdatePriceParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("update_facebook_price");
}

asio::awaitable<CommandResult> mark_facebook_sold(std::shared_ptr<extension_bridge::BridgeState> bridge, MarkSoldParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("mark_facebook_sold");
}

asio::awaitable<CommandResult> renew_facebook_listing(std::shared_ptr<extension_bridge::BridgeState> bridge, RenewListingParams params) {
  (void)bridge; (void)params;
  co_return app::not_implemented("renew_facebook_listing");
}

asio::awaitable<CommandResult> check_fb_session(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)bridge;
  co_return app::not_implemented("check_fb_session");
}

asio::awaitable<CommandResult> get_extension_status(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)bridge;
  co_return app::not_implemented("get_extension_status");
}

asio::awaitable<CommandResult> sync_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, std::vector<std::string> known_ids, std::optional<std::string> traceparent) {
  (void)bridge; (void)known_ids; (void)traceparent;
  co_return app::not_implemented("sync_via_extension");
}

asio::awaitable<CommandResult> send_auth_to_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, std::string auth_token, std::string user_id) {
  (void)bridge; (void)auth_token; (void)user_id;
  co_return app::not_implemented("send_auth_to_extension");
}

asio::awaitable<CommandResult> extension_open_url(std::shared_ptr<extension_bridge::BridgeState> bridge, std::string url) {
  (void)bridge; (void)url;
  co_return app::not_implemented("extension_open_url");
}

}  // namespace tressival::commands
