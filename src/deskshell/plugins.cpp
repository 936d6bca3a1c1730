#include "deskshell/plugins.hpp"

#include "deskshell/builtin_plugins.hpp"

namespace deskshell {

std::unique_ptr<Plugin> make_error_forwarding_plugin(ErrorReportForwarding) {
  return make_pending_plugin("sentry");
}
std::unique_ptr<Plugin> make_log_plugin() {
  return make_pending_plugin("log");
}
std::unique_ptr<Plugin> make_shell_open_plugin() {
  return make_pending_plugin("shell");
}
std::unique_ptr<Plugin> make_notification_plugin() {
  return make_pending_plugin("notification");
}
std::unique_ptr<Plugin> make_store_plugin() {
  return make_pending_plugin("store");
}
std::unique_ptr<Plugin> make_fs_plugin() {
  return make_pending_plugin("fs");
}
std::unique_ptr<Plugin> make_dialog_plugin() {
  return make_pending_plugin("dialog");
}
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler) {
  return make_pending_plugin("global-shortcut");
}
std::unique_ptr<Plugin> make_process_plugin() {
  return make_pending_plugin("process");
}
std::unique_ptr<Plugin> make_opener_plugin() {
  return make_pending_plugin("opener");
}
std::unique_ptr<Plugin> make_updater_plugin() {
  return make_pending_plugin("updater");
}

}  // namespace deskshell
