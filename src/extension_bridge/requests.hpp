#pragma once

// How the rest of the program reaches the companion extension. Callers test that the bridge is
// CONNECTED themselves (bridge_status) before they call; these fail only with the texts below.

#include <cstdint>
#include <optional>
#include <string_view>

#include "extension_bridge/bridge_state.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::extension_bridge {

inline constexpr std::uint64_t kDefaultRequestTimeoutSeconds = 3600;

// Sends `action` with `payload` (an object gets `action` and a fresh `requestId`; any other payload is not
// sent) and awaits the reply with the same `requestId`, at most `timeout_seconds` (3600 when none).
// Answers the extension's whole reply, or the lost-contact answer (`success` false, `stage`
// "response_lost") when the session ends first. Errors: "Extension not connected", "Failed to send
// message to extension", "Extension connection closed before response", "Extension did not respond
// within {seconds}s".
asio::awaitable<Result<Json>> request_extension(BridgeState& bridge, std::string_view action, Json payload,
                                                std::optional<std::uint64_t> timeout_seconds = std::nullopt);

// Queues one message for the extension unchanged, without awaiting anything. Errors: "Extension not
// connected", "Failed to send message to extension". Never waits, so it may be called from any thread.
Result<void> send_to_extension(BridgeState& bridge, const Json& message);

}  // namespace tressival::extension_bridge
