#include "app/diagnostics.hpp"

namespace tressival::app {

asio::awaitable<CommandResult> run_diagnostic_v2(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::AppState> state, std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)app; (void)state; (void)bridge;
  co_return not_implemented("run_diagnostic_v2");
}

asio::awaitable<CommandResult> health_check_v2(std::shared_ptr<app::AppState> state, std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)state; (void)bridge;
  co_return not_implemented("health_check_v2");
}

}  // namespace tressival::app
