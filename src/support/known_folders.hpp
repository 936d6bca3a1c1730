#pragma once

#include <filesystem>
#include <optional>

namespace tressival::support {

inline constexpr const char* kAppIdentifier = "com.tressival.desktop";

// $XDG_DATA_HOME (else ~/.local/share); none when neither it nor HOME is set.
std::optional<std::filesystem::path> data_home();
// The application data folder: data_home() joined with the application identifier.
std::optional<std::filesystem::path> app_data_dir();
// The user's home folder (HOME).
std::optional<std::filesystem::path> home_dir();
// The XDG documents folder (XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents).
std::optional<std::filesystem::path> documents_dir();

// The XDG download folder (XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads).
std::optional<std::filesystem::path> downloads_dir();

}  // namespace tressival::support
