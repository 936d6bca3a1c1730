/*
 * Declares the listing commands as coroutines: fetches of listings, of one listing's detail and of
 * Facebook listings, and two CSV imports, each ending in a CommandResult. The fetches take typed
 * parameter records, while the imports pass raw Json on. Shared state and app handles are taken by
 * value, so a coroutine keeps them alive across its suspensions. fetch_listings_from needs
 * neither, as its config, progress callback and timeout are all arguments.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// An unset optional adds no condition to the query, except state_region, which has a default. The
// filter text reads neither access_token nor user_id.
struct FetchListingsParams {
  std::string access_token{};
  std::string user_id{};
  std::optional<std::string> city{};
  std::optional<std::string> zip_code{};
  // The exact text "all" means no filter, as does an empty string; the comparison is
  // case-sensitive.
  std::optional<std::string> property_type{};
  // Both bounds are inclusive, and a bound of 0 still counts as set: min_price 0 adds
  // "&price=gte.0".
  std::optional<double> min_price{};
  std::optional<double> max_price{};
  // Neither offset nor limit is part of the filter text; the page walk advances by the last id
  // seen, not by a row offset.
  std::optional<std::uint32_t> offset{};
  std::optional<std::uint32_t> limit{};
  // Trimmed before use; unset or blank falls back to "AZ".
  std::optional<std::string> state_region{};
};
TV_RECORD(FetchListingsParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(city), TV_FIELD(zip_code),
          TV_FIELD(property_type), TV_FIELD(min_price), TV_FIELD(max_price), TV_FIELD(offset),
          TV_FIELD(limit), TV_FIELD(state_region))

struct FetchListingDetailParams {
  std::string access_token{};
  std::string listing_id{};
};
TV_RECORD(FetchListingDetailParams, TV_FIELD(access_token), TV_FIELD(listing_id))

struct FetchFacebookListingsParams {
  std::string access_token{};
  std::string user_id{};
};
TV_RECORD(FetchFacebookListingsParams, TV_FIELD(access_token), TV_FIELD(user_id))

asio::awaitable<CommandResult> fetch_listings(std::shared_ptr<app::AppState> state,
                                              std::shared_ptr<app::AppHandle> app,
                                              FetchListingsParams params);
asio::awaitable<CommandResult> fetch_listing_detail(std::shared_ptr<app::AppState> state,
                                                    FetchListingDetailParams params);
asio::awaitable<CommandResult> fetch_facebook_listings(std::shared_ptr<app::AppState> state,
                                                       FetchFacebookListingsParams params);
asio::awaitable<CommandResult> import_csv(std::shared_ptr<app::AppState> state,
                                          std::shared_ptr<app::AppHandle> app, Json params);
asio::awaitable<CommandResult> import_csv_folder(std::shared_ptr<app::AppState> state,
                                                 std::shared_ptr<app::AppHandle> app, Json params);

// The listings fetch without the shell: progress goes to `on_progress` ({loaded, total} after each
// page of the walk) and each request may take `request_timeout` from sending to the end of its body.
using ProgressFn = std::function<void(const Json& payload)>;
// Applies to each request on its own, so a walk of five pages may spend up to 150 seconds in
// requests.
inline constexpr std::chrono::milliseconds kListingsRequestTimeout{30'000};
asio::awaitable<CommandResult> fetch_listings_from(
    app::BackendConfig config, FetchListingsParams params, ProgressFn on_progress,
    std::chrono::milliseconds request_timeout = kListingsRequestTimeout);

// The shared step of both imports: forwards `params` to the application server and announces the answer.
asio::awaitable<CommandResult> import_csv_to_backend(Json params, std::shared_ptr<app::AppState> state,
                                                     std::shared_ptr<app::AppHandle> app);

}  // namespace tressival::commands
