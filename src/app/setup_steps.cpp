#include "app/setup_steps.hpp"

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

void start_bridge(const std::shared_ptr<AppHandle>&) {}

Result<MigrationOutcome> migrate_permissions(const std::shared_ptr<AppHandle>&) {
  return MigrationOutcome::NothingToMigrate;
}

void remove_pid_files(const std::shared_ptr<AppHandle>&) {}

}  // namespace tressival::app
