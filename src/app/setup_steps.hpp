#pragma once

// The start-up steps that other parts of the program own. `run` and `setup_app` call them in their fixed
// order; the comment on each says what the step does and how it may fail.

#include <memory>

#include "app/app_handle.hpp"
#include "deskshell/plugins.hpp"
#include "support/result.hpp"

namespace tressival::app {

// --- run ---

// The handler of the global-shortcut plugin (step 2.8): acts on presses of the three shortcuts.
void on_global_shortcut(const std::shared_ptr<AppHandle>& app, const deskshell::Shortcut& shortcut,
                        deskshell::ShortcutState state);

// --- setup_app ---

// Step 2: the main window's size and position from "window-state.json", and the handler that records
// later moves and resizes. Never stops the start.
void restore_window_state(const std::shared_ptr<AppHandle>& app);

// Step 3: the application menu and its handler. An error stops the start.
Result<void> build_menu(const std::shared_ptr<AppHandle>& app);

// Step 4: the tray entry with its menu. An error stops the start.
Result<void> build_tray(const std::shared_ptr<AppHandle>& app);

// Step 5: the three global shortcuts; one that cannot be registered logs and the others go on.
void register_shortcuts(const std::shared_ptr<AppHandle>& app);

// Step 6: the `BridgeState` under management and the bridge start-up task on the runtime (not awaited).
void start_bridge(const std::shared_ptr<AppHandle>& app);

// Step 8: the one-time copy of the permission files from their legacy folder.
enum class MigrationOutcome { Copied, NothingToMigrate };
Result<MigrationOutcome> migrate_permissions(const std::shared_ptr<AppHandle>& app);

// --- when the main window is destroyed ---

// The bridge's process-id files go with the window.
void remove_pid_files(const std::shared_ptr<AppHandle>& app);

}  // namespace tressival::app
