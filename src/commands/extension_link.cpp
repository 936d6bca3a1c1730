/*
 * Carries an action to the extension through the bridge and brings back its reply or error.
 * relay_to_extension is the full route: it tests the connection, awaits the reply and shapes it
 * for the page. bridge_sender offers the bare request and leaves the test and the shaping to its
 * caller.
 */
#include "commands/extension_link.hpp"

#include "commands/backend_request.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "extension_bridge/requests.hpp"

namespace tressival::commands {

namespace {

// Parameters by value: the awaitable outlives the sender's call.
asio::awaitable<Result<Json>> request_through(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                              std::string action, Json payload,
                                              std::optional<std::uint64_t> timeout_seconds) {
  co_return co_await extension_bridge::request_extension(*bridge, action, std::move(payload),
                                                         timeout_seconds);
}

}  // namespace

bool extension_connected(const extension_bridge::BridgeState& bridge) {
  // Any status other than Connected counts as not connected.
  return bridge.bridge_status.get() == extension_bridge::BridgeStatus::Connected;
}

ExtensionSender bridge_sender(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  return
      [bridge = std::move(bridge)](std::string action, Json payload, std::optional<std::uint64_t> timeout) {
        // The bridge is copied, not moved, because a sender can be called many times. Each request
        // then holds its own reference and does not depend on the sender staying alive.
        return request_through(bridge, std::move(action), std::move(payload), timeout);
      };
}

asio::awaitable<app::CommandResult> relay_to_extension(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                       std::string action, Json payload,
                                                       std::optional<std::uint64_t> timeout_seconds) {
  if (!extension_connected(*bridge)) co_return err(std::string(kExtensionNotConnected));
  auto reply =
      co_await extension_bridge::request_extension(*bridge, action, std::move(payload), timeout_seconds);
  // The reply and the command's answer are results of different types, so the error is moved
  // across by itself.
  if (!reply) co_return std::move(reply).take_error();
  co_return pass_on(*reply);
}

}  // namespace tressival::commands
