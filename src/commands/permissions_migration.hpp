#pragma once

// The one-time copy of the permission log and its evidence files from their legacy folder in the
// user's Documents folder into the application data folder. The legacy files are only read.

#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_handle.hpp"
#include "support/result.hpp"

namespace tressival::commands {

// Run once by the start-up: true when legacy data was copied, false when there was nothing to copy.
Result<bool> migrate_legacy_permissions(const std::shared_ptr<app::AppHandle>& app);

// The copy itself, between plain folders. The log is copied last, so a run cut short is tried again
// at the next start; an evidence file that cannot be copied is logged and does not hold the log back.
Result<bool> copy_legacy_permissions(const std::optional<std::filesystem::path>& legacy_dir,
                                     const std::filesystem::path& app_data_dir);

// Documents/Tressival/permissions, the folder of older versions.
std::optional<std::filesystem::path> legacy_permissions_dir();

}  // namespace tressival::commands
