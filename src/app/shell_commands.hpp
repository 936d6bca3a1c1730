/*
 * Declares four commands that run as coroutines, each answering a CommandResult. They take the
 * handle and the URL by value, so both live in the coroutine's own frame across its suspensions.
 */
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

asio::awaitable<CommandResult> relaunch_app(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> install_update(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> open_external(std::shared_ptr<app::AppHandle> app, std::string url);
asio::awaitable<CommandResult> open_macos_security_settings(std::shared_ptr<app::AppHandle> app);

}  // namespace tressival::app
