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

namespace tressival::app {

using app::CommandResult;

asio::awaitable<CommandResult> run_diagnostic_v2(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::AppState> state, std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> health_check_v2(std::shared_ptr<app::AppState> state, std::shared_ptr<extension_bridge::BridgeState> bridge);

}  // namespace tressival::app
