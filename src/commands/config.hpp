/*
 * Declares the configuration, app-info and extension-path queries in two layers: plain functions
 * that turn given values into JSON, and awaitable commands that take those values from the shared
 * state or app handle.
 */
#pragma once

#include <filesystem>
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

// The answers, apart from the shell.
OrderedJson config_answer(const app::BackendConfig& config);
OrderedJson app_info_answer();
// No data folder is an error, not an empty path.
Result<OrderedJson> extension_path_answer(const std::optional<std::filesystem::path>& app_data_dir);

asio::awaitable<CommandResult> get_config(std::shared_ptr<app::AppState> state);
asio::awaitable<CommandResult> get_app_info();
asio::awaitable<CommandResult> get_extension_path(std::shared_ptr<app::AppHandle> app);

}  // namespace tressival::commands
