#pragma once

// The shell's plugins, one factory each. Those whose operations are not built yet answer every granted
// call with "not supported yet: plugin:NAME|CMD"; each gets its body in its own file as it is built.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "deskshell/plugin.hpp"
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
std::unique_ptr<Plugin> make_shell_open_plugin();                                        // "shell"
std::unique_ptr<Plugin> make_notification_plugin();                                      // "notification"
std::unique_ptr<Plugin> make_store_plugin();                                             // "store"
std::unique_ptr<Plugin> make_fs_plugin();                                                // "fs"
std::unique_ptr<Plugin> make_dialog_plugin();                                            // "dialog"
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler handler);            // "global-shortcut"
std::unique_ptr<Plugin> make_process_plugin();                                           // "process"
std::unique_ptr<Plugin> make_opener_plugin();                                            // "opener"
std::unique_ptr<Plugin> make_updater_plugin();                                           // "updater"

}  // namespace deskshell
