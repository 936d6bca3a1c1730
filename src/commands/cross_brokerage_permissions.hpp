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

CommandResult write_permissions_csv(std::shared_ptr<app::AppHandle> app, std::string content);
CommandResult read_permissions_csv(std::shared_ptr<app::AppHandle> app);
CommandResult write_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename, std::string content);
CommandResult read_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename);
CommandResult get_permissions_dir(std::shared_ptr<app::AppHandle> app);

}  // namespace tressival::commands
