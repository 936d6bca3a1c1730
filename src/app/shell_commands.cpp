#include "app/shell_commands.hpp"

#include <fmt/format.h>

#include "deskshell/plugins/url_scope.hpp"
#include "deskshell/services.hpp"
#include "support/runtime.hpp"

namespace tressival::app {

asio::awaitable<CommandResult> relaunch_app(std::shared_ptr<app::AppHandle> app) {
  auto process = app->service<deskshell::ProcessControl>();
  if (!process) co_return err("Failed to spawn new instance for relaunch: no process control in this run");
  // The pending store writes (the page's outbox) are flushed before the old process ends.
  auto restart = [process] { return process->restart(); };
  auto restarted = co_await support::run_blocking(app->runtime().blocking(), std::move(restart));
  if (!restarted) co_return std::move(restarted).take_error();
  co_return OrderedJson();
}

asio::awaitable<CommandResult> install_update(std::shared_ptr<app::AppHandle> app) {
  // The page's update card installs through the shell's updater; this command only answers.
  (void)app;
  co_return OrderedJson();
}

asio::awaitable<CommandResult> open_external(std::shared_ptr<app::AppHandle> app, std::string url) {
  // Checked here as well as in the opener, so no other address ever reaches the launcher.
  if (!deskshell::is_openable_url(url))
    co_return err(fmt::format("Failed to open URL: {}", deskshell::refused_url_text(url)));
  auto opener = app->service<deskshell::Opener>();
  if (!opener) co_return err("Failed to open URL: no launcher for addresses in this run");
  auto open = [opener, url] { return opener->open_url(url); };
  auto opened = co_await support::run_blocking(app->runtime().blocking(), std::move(open));
  if (!opened) co_return err(fmt::format("Failed to open URL: {}", opened.error()));
  co_return OrderedJson();
}

asio::awaitable<CommandResult> open_macos_security_settings(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return err("open_macos_security_settings is only available on macOS");
}

}  // namespace tressival::app
