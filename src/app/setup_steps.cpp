#include "app/setup_steps.hpp"

#include "commands/permissions_migration.hpp"
#include "extension_bridge/startup.hpp"

namespace tressival::app {

void on_global_shortcut(const std::shared_ptr<AppHandle>&, const deskshell::Shortcut&,
                        deskshell::ShortcutState) {}

// The window keeps its configured, centred geometry.
void restore_window_state(const std::shared_ptr<AppHandle>&) {}

Result<void> build_menu(const std::shared_ptr<AppHandle>&) {
  return {};
}

Result<void> build_tray(const std::shared_ptr<AppHandle>&) {
  return {};
}

void register_shortcuts(const std::shared_ptr<AppHandle>&) {}

void start_bridge(const std::shared_ptr<AppHandle>& app) {
  extension_bridge::start_bridge(app);
}

Result<MigrationOutcome> migrate_permissions(const std::shared_ptr<AppHandle>& app) {
  TV_TRY(bool copied, commands::migrate_legacy_permissions(app));
  return copied ? MigrationOutcome::Copied : MigrationOutcome::NothingToMigrate;
}

void remove_pid_files(const std::shared_ptr<AppHandle>& app) {
  extension_bridge::remove_pid_files(app.get());
}

}  // namespace tressival::app
