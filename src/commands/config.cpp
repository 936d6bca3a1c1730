#include "commands/config.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> get_config(std::shared_ptr<app::AppState> state) {
  (void)state;
  co_return app::not_implemented("get_config");
}

asio::awaitable<CommandResult> get_app_info() {
  co_return app::not_implemented("get_app_info");
}

asio::awaitable<CommandResult> get_extension_path(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return app::not_implemented("get_extension_path");
}

}  // namespace tressival::commands
