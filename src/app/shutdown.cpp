/*
 * Saves pending store writes, removes the pid files and shuts telemetry down before asking the
 * shell to exit with 0. A failed save is logged and does not stop the quit.
 */
#include "app/shutdown.hpp"

#include <spdlog/spdlog.h>

#include "app/otel.hpp"
#include "app/setup_steps.hpp"
#include "deskshell/app.hpp"
#include "deskshell/services.hpp"

namespace tressival::app {

void quit_app(const std::shared_ptr<AppHandle>& app) {
  if (auto stores = app->service<deskshell::StoreService>()) {
    if (auto flushed = stores->flush_all(); !flushed)
      spdlog::warn("[shutdown] Failed to save pending store writes: {}", flushed.error());
  }
  remove_pid_files(app);
  shutdown_otel();
  if (auto shell = app->service<deskshell::App>()) shell->exit(0);
}

}  // namespace tressival::app
