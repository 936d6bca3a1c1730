#include "app/setup_steps.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tressival::app {

deskshell::ErrorReportSink init_error_reporting() {
  return nullptr;
}

// Plain lines on standard error; the log plugin takes the sink over when it is built.
void install_log_sink() {
  auto logger =
      std::make_shared<spdlog::logger>("tressival", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

void on_global_shortcut(const std::shared_ptr<AppHandle>&, const deskshell::Shortcut&,
                        deskshell::ShortcutState) {}

void init_otel(const std::shared_ptr<AppHandle>&) {}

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

void start_campaign_heartbeat(const std::shared_ptr<AppHandle>&) {}

void start_memory_monitor(const std::shared_ptr<AppHandle>&) {}

void remove_pid_files(const std::shared_ptr<AppHandle>&) {}

void shutdown_tracer_provider() {}

}  // namespace tressival::app
