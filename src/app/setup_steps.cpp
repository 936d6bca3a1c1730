/*
 * Passes three of the application's steps on to the bridge and permission code, turning the
 * migration's yes-or-no result into a named outcome.
 */
#include "app/setup_steps.hpp"

#include "commands/permissions_migration.hpp"
#include "extension_bridge/startup.hpp"

namespace tressival::app {

// on_global_shortcut and register_shortcuts: app/shortcuts.cpp; restore_window_state:
// app/window_state.cpp; build_menu: app/menu.cpp; build_tray: app/tray.cpp.

void start_bridge(const std::shared_ptr<AppHandle>& app) {
  extension_bridge::start_bridge(app);
}

Result<MigrationOutcome> migrate_permissions(const std::shared_ptr<AppHandle>& app) {
  TV_TRY(bool copied, commands::migrate_legacy_permissions(app));
  // False is not a failure here; errors travel separately in the Result.
  return copied ? MigrationOutcome::Copied : MigrationOutcome::NothingToMigrate;
}

void remove_pid_files(const std::shared_ptr<AppHandle>& app) {
  // The callee gets a raw pointer, which the caller's shared_ptr keeps valid during the call.
  extension_bridge::remove_pid_files(app.get());
}

}  // namespace tressival::app
