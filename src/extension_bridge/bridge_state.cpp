#include "extension_bridge/bridge_state.hpp"

#include "app/app_handle.hpp"

namespace tressival::extension_bridge {

std::string_view bridge_status_text(BridgeStatus status) {
  switch (status) {
    case BridgeStatus::Disconnected:
      return "DISCONNECTED";
    case BridgeStatus::Connecting:
      return "CONNECTING";
    case BridgeStatus::Connected:
      return "CONNECTED";
    case BridgeStatus::Error:
      return "ERROR";
  }
  return "ERROR";
}

Json bridge_status_name(BridgeStatus status) {
  return Json(std::string(bridge_status_text(status)));
}

BridgeOptions default_bridge_options() {
  BridgeOptions options;
  options.extension_ids = extension_ids_from_environment();
  return options;
}

BridgeState::BridgeState(std::shared_ptr<app::AppHandle> app, BridgeOptions options)
    : m_app(app), m_options(std::move(options)) {
  if (!m_options.clock) m_options.clock = real_clock();
}

void BridgeState::emit(const std::string& event, const Json& payload) const {
  if (auto app = m_app.lock()) app->emit(event, payload);
}

std::shared_ptr<BridgeState> new_bridge_state(std::shared_ptr<app::AppHandle> app, BridgeOptions options) {
  return std::make_shared<BridgeState>(std::move(app), std::move(options));
}

}  // namespace tressival::extension_bridge
