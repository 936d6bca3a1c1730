#include "app/shell_commands.hpp"

namespace tressival::app {

asio::awaitable<CommandResult> relaunch_app(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return not_implemented("relaunch_app");
}

asio::awaitable<CommandResult> install_update(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return not_implemented("install_update");
}

asio::awaitable<CommandResult> open_external(std::shared_ptr<app::AppHandle> app, std::string url) {
  (void)app; (void)url;
  co_return not_implemented("open_external");
}

asio::awaitable<CommandResult> open_macos_security_settings(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return not_implemented("open_macos_security_settings");
}

}  // namespace tressival::app
