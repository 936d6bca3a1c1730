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

struct FetchListingsParams {};
TV_RECORD(FetchListingsParams)

struct FetchListingDetailParams {};
TV_RECORD(FetchListingDetailParams)

struct FetchFacebookListingsParams {};
TV_RECORD(FetchFacebookListingsParams)

asio::awaitable<CommandResult> fetch_listings(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, FetchListingsParams params);
asio::awaitable<CommandResult> fetch_listing_detail(std::shared_ptr<app::AppState> state, FetchListingDetailParams params);
asio::awaitable<CommandResult> fetch_facebook_listings(std::shared_ptr<app::AppState> state, FetchFacebookListingsParams params);
asio::awaitable<CommandResult> import_csv(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, Json params);
asio::awaitable<CommandResult> import_csv_folder(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, Json params);

}  // namespace tressival::commands
