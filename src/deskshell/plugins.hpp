#pragma once

// The shell's plugins, one factory each. Granted operations that have no body on this platform answer
// "plugin:NAME|CMD is not supported on this platform".

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "deskshell/plugin.hpp"
#include "deskshell/plugins/plugin_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace deskshell {

// Where the page's own error reports go (`plugin:sentry|envelope`, `plugin:sentry|breadcrumb`).
struct ErrorReportForwarding {
  std::function<Result<void>(std::string_view envelope)> envelope;
  std::function<void(Json breadcrumb)> breadcrumb;
};

struct Shortcut {
  std::string accelerator;  // "Shift+Super+L"
};
enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

std::unique_ptr<Plugin> make_error_forwarding_plugin(ErrorReportForwarding forwarding);  // "sentry"
std::unique_ptr<Plugin> make_log_plugin();                                               // "log"
std::unique_ptr<Plugin> make_shell_open_plugin(PluginServices services);                 // "shell"
std::unique_ptr<Plugin> make_notification_plugin(PluginServices services);               // "notification"
std::unique_ptr<Plugin> make_store_plugin(PluginServices services);                      // "store"
std::unique_ptr<Plugin> make_fs_plugin();                                                // "fs"
std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<Dialogs> dialogs);            // "dialog"
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler);            // "global-shortcut"
std::unique_ptr<Plugin> make_process_plugin(PluginServices services);                    // "process"
std::unique_ptr<Plugin> make_opener_plugin(PluginServices services);                     // "opener"
std::unique_ptr<Plugin> make_updater_plugin(PluginServices services);                    // "updater"

// The page's secrets in the desktop's keyring: get {key} → text or null, set {key, value}, delete {key}.
inline constexpr const char* kProtectedStoragePlugin = "protected-storage";
inline constexpr const char* kProtectedStorageUnavailable = "Protected storage unavailable";
std::unique_ptr<Plugin> make_protected_storage_plugin(PluginServices services);  // "protected-storage"
std::optional<std::string> protected_key_problem(const std::string& key);

// One line of the page into the program's log sink (levels 1 trace … 5 error).
void log_page_line(std::uint64_t level, const std::string& message);

}  // namespace deskshell
