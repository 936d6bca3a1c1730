#pragma once

// The agent's list of browser extensions allowed to connect when the build names no companion ids:
// reading it for Settings and taking an extension off it.

#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "extension_bridge/extension_ids.hpp"
#include "extension_bridge/trusted_extensions.hpp"
#include "support/json.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

// {"configured": [the build's or environment's ids], "trusted": [{"allowedAt", "id", "version"|null}]}.
// With ids configured only they are let in and the trusted list is not consulted.
Json trusted_extensions_answer(const extension_bridge::ExtensionIdPolicy& configured,
                               const std::vector<extension_bridge::TrustedExtension>& trusted);

asio::awaitable<app::CommandResult> list_trusted_extensions(
    std::shared_ptr<extension_bridge::BridgeState> bridge);

// Takes the id off the list (it stays out for the rest of the run), closes its open connections and
// answers the list as it now is.
asio::awaitable<app::CommandResult> remove_trusted_extension(
    std::shared_ptr<extension_bridge::BridgeState> bridge, std::string id);

}  // namespace tressival::commands
