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

struct DeleteListingsParams {};
TV_RECORD(DeleteListingsParams)

struct DeleteListingParams {};
TV_RECORD(DeleteListingParams)

struct UpdatePriceParams {};
TV_RECORD(UpdatePriceParams)

struct MarkSoldParams {};
TV_RECORD(MarkSoldParams)

struct RenewListingParams {};
TV_RECORD(RenewListingParams)

asio::awaitable<CommandResult> delete_marketplace_listings(std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingsParams params);
asio::awaitable<CommandResult> delete_marketplace_listing(std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingParams params);
asio::awaitable<CommandResult> update_facebook_price(std::shared_ptr<extension_bridge::BridgeState> bridge, UpdatePriceParams params);
asio::awaitable<CommandResult> mark_facebook_sold(std::shared_ptr<extension_bridge::BridgeState> bridge, MarkSoldParams params);
asio::awaitable<CommandResult> renew_facebook_listing(std::shared_ptr<extension_bridge::BridgeState> bridge, RenewListingParams params);
asio::awaitable<CommandResult> check_fb_session(std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> get_extension_status(std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> sync_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, std::vector<std::string> known_ids, std::optional<std::string> traceparent);
asio::awaitable<CommandResult> send_auth_to_extension(std::shared_ptr<extension_bridge::BridgeState> bridge, std::string auth_token, std::string user_id);
asio::awaitable<CommandResult> extension_open_url(std::shared_ptr<extension_bridge::BridgeState> bridge, std::string url);

}  // namespace tressival::commands
