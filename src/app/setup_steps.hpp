#pragma once

// The start-up steps that other parts of the program own. `run` and `setup_app` call them in their fixed
// order; each default body here does nothing (or the least that keeps the program usable) until its
// owner fills it in. The comment on each says what the step must do and how it may fail.

#include <memory>

#include "app/app_handle.hpp"
#include "deskshell/plugins.hpp"
#include "deskshell/window.hpp"
#include "support/result.hpp"

namespace tressival::app {

// --- run ---

// Step 1: error reporting from SENTRY_DSN_NATIVE and ENV, with its start-up lines on standard error.
// Returns the sink the page's forwarded error reports go to (the first plugin).
deskshell::ErrorReportSink init_error_reporting();

// Step 2.2: the log sink, at level information.
void install_log_sink();

// The handler of the global-shortcut plugin (step 2.8): acts on presses of the three shortcuts.
void on_global_shortcut(const std::shared_ptr<AppHandle>& app, const deskshell::Shortcut& shortcut,
                        deskshell::ShortcutState state);

// --- setup_app ---

// Step 1: telemetry. Never stops the start; failures log and go on.
void init_otel(const std::shared_ptr<AppHandle>& app);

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

// Steps 10 and 11: the campaign heartbeat and the memory monitor, as tasks on the runtime.
void start_campaign_heartbeat(const std::shared_ptr<AppHandle>& app);
void start_memory_monitor(const std::shared_ptr<AppHandle>& app);

// --- when the main window is destroyed ---

// The bridge's process-id files go with the window.
void remove_pid_files(const std::shared_ptr<AppHandle>& app);
// The tracer provider is replaced by one that records nothing.
void shutdown_tracer_provider();

}  // namespace tressival::app
