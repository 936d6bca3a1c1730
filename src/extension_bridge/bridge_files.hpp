#pragma once

// The bridge's two files: "bridge.pid" (this process holds the bridge) and "extension-config.json" in
// the browser profile folder, through which the extension finds the bridge and its secret.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tressival::app {
class AppHandle;
}

namespace tressival::extension_bridge {

// HOME, else USERPROFILE, each only when set and valid UTF-8; none otherwise.
std::optional<std::filesystem::path> home_dir();
// ".tressival-chrome-profile" under the home folder ("." without one).
std::filesystem::path browser_profile_dir();
std::filesystem::path extension_config_path();

// "bridge.pid" in the application data folder; in the browser profile folder without a handle or when
// the data folder cannot be resolved.
std::filesystem::path pid_file_path(const app::AppHandle* app);

// A process id as a pid file holds it: white space around it, an optional "+", digits, 32 bits.
std::optional<std::uint32_t> parse_pid_text(std::string_view text);

// Deletes pid files left by another process (no process is signalled). No pause: the caller pauses.
void clean_stale_pid_files(const app::AppHandle* app);
void write_pid_file(const app::AppHandle* app);
// Used when the main window goes away; failures are ignored.
void remove_pid_files(const app::AppHandle* app);

// UTC, seconds, then a 3, 6 or 9 digit fraction (the shortest exact one; none when zero), then "+00:00".
std::string format_last_started(std::chrono::system_clock::time_point t);

// The configuration file's content: two-space indentation, keys in byte order, no final line break.
std::string extension_config_text(std::string_view secret, std::uint16_t port,
                                  std::chrono::system_clock::time_point written_at);

// The extension learns the port and the secret from this file, so it is never seen half-written and only
// the user can read it.
Result<void> write_extension_config(const std::filesystem::path& path, std::string_view secret,
                                    std::uint16_t port);

// A path as the log shows it: in double quotes, with backslashes and quotes escaped.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace tressival::extension_bridge
