#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

// access_token and user_id are required of the page but never reach the extension.
struct DeleteListingsParams {
  std::string access_token;
  std::string user_id;
  std::vector<std::string> listing_ids;
};
TV_RECORD(DeleteListingsParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing_ids))

struct DeleteListingParams {
  std::string access_token;
  std::string user_id;
  std::string listing_id;
  // The page may leave it off the end of the array form as well.
  std::optional<std::string> facebook_id;
};
TV_RECORD(DeleteListingParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing_id),
          TV_FIELD(facebook_id, records::kDefaulted))

struct UpdatePriceParams {
  std::string access_token;
  std::string user_id;
  std::string listing_id;
  double new_price = 0;
};
TV_RECORD(UpdatePriceParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing_id),
          TV_FIELD(new_price))

struct MarkSoldParams {
  std::string access_token;
  std::string user_id;
  std::string listing_id;
};
TV_RECORD(MarkSoldParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing_id))

struct RenewListingParams {
  std::string access_token;
  std::string user_id;
  std::string listing_id;
};
TV_RECORD(RenewListingParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing_id))

inline constexpr std::uint64_t kSingleDeleteTimeoutSeconds = 60;
inline constexpr std::uint64_t kPriceUpdateTimeoutSeconds = 60;
inline constexpr std::uint64_t kMarkSoldTimeoutSeconds = 60;
inline constexpr std::uint64_t kRenewTimeoutSeconds = 120;
inline constexpr std::uint64_t kSessionCheckTimeoutSeconds = 10;
inline constexpr std::uint64_t kSyncTimeoutSeconds = 3600;

// The page keeps marketplace posts as "fb-<number>"; the extension knows only the number. One leading
// lower-case prefix is removed, nothing else.
std::string strip_fb_prefix(std::string_view id);
std::vector<std::string> strip_fb_prefixes(const std::vector<std::string>& ids);

Json delete_payload(const std::vector<std::string>& ids);
// The one post a single delete names: the marketplace id when given (even empty), else the listing id.
std::string single_delete_target(const DeleteListingParams& params);
Json price_payload(const UpdatePriceParams& params);
Json listing_payload(std::string_view listing_id);
Json sync_payload(const std::vector<std::string>& known_ids);

// The list as the delete log shows it: ["a", "b"].
std::string quoted_list(const std::vector<std::string>& ids);
// A reply or an error, told apart: Ok({...}) or Err("...").
std::string outcome_notation(const Result<Json>& outcome);

Json extension_status_answer(extension_bridge::BridgeStatus status, std::optional<std::uint16_t> port);
// The session check's answer to a reply, and to a request that failed.
Json fb_session_from_reply(const Json& reply);
Json fb_session_from_failure(const std::string& error);
Json fb_session_not_connected();

asio::awaitable<CommandResult> delete_marketplace_listings(
    std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingsParams params);
asio::awaitable<CommandResult> delete_marketplace_listing(
    std::shared_ptr<extension_bridge::BridgeState> bridge, DeleteListingParams params);
asio::awaitable<CommandResult> update_facebook_price(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                     UpdatePriceParams params);
asio::awaitable<CommandResult> mark_facebook_sold(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                  MarkSoldParams params);
asio::awaitable<CommandResult> renew_facebook_listing(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                      RenewListingParams params);
asio::awaitable<CommandResult> check_fb_session(std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> get_extension_status(std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> sync_via_extension(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                  std::vector<std::string> known_ids,
                                                  std::optional<std::string> traceparent);
asio::awaitable<CommandResult> send_auth_to_extension(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                      std::string auth_token, std::string user_id);
asio::awaitable<CommandResult> extension_open_url(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                  std::string url);

}  // namespace tressival::commands
