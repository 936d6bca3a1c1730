#pragma once

// What every command that talks to the companion extension shares: the connection test, the texts it
// answers when no extension is there, and a sender that carries one request through the bridge.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

inline constexpr std::string_view kExtensionNotConnected =
    "Extension not connected. Please make sure the Chrome extension is installed and Chrome is running.";
// The commands that only hand a message over answer the short form.
inline constexpr std::string_view kExtensionNotConnectedShort = "Extension not connected";

// Reads the bridge's status under its lock and lets go at once: the answer may be stale by the time the
// request goes out, and the bridge then fails the request itself.
bool extension_connected(const extension_bridge::BridgeState& bridge);

// Sends one action with its payload and awaits the extension's reply, or the bridge's error text.
using ExtensionSender = std::function<asio::awaitable<Result<Json>>(
    std::string action, Json payload, std::optional<std::uint64_t> timeout_seconds)>;

// A sender bound to the bridge: each call runs one request_extension.
ExtensionSender bridge_sender(std::shared_ptr<extension_bridge::BridgeState> bridge);

// The relaying most extension commands do: the long not-connected text when no extension is there,
// otherwise the reply as the bridge delivered it, or the bridge's error text unchanged.
asio::awaitable<app::CommandResult> relay_to_extension(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                                       std::string action, Json payload,
                                                       std::optional<std::uint64_t> timeout_seconds);

}  // namespace tressival::commands
