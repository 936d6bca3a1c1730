#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
CommandResult write_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename,
                                  std::string content);
CommandResult read_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename);
CommandResult get_permissions_dir(std::shared_ptr<app::AppHandle> app);

inline constexpr const char* kPermissionsLogName = "permissions-log.csv";

// The permission folder of an application data folder and the evidence folder inside it.
struct PermissionsDirs {
  std::filesystem::path root;
  std::filesystem::path evidence;
  std::filesystem::path log() const { return root / kPermissionsLogName; }
};
PermissionsDirs permissions_dirs_in(const std::filesystem::path& app_data_dir);
// Creates both folders (existing ones are fine).
Result<PermissionsDirs> ensure_permissions_dirs(const std::filesystem::path& app_data_dir);

// The name an evidence file is stored under: only ASCII letters, digits, '-', '.' and '_' are kept.
// Names with a separator or ".." are refused before cleaning, and so is a cleaned name that still
// points at a folder ("." or "..").
Result<std::string> sanitize_evidence_filename(std::string_view name);

// Paths as the page and the log lines show them.
std::string path_text(const std::filesystem::path& path);

}  // namespace tressival::commands
