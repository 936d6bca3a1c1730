#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::app {

using app::CommandResult;

// The declared success result of `health_check_v2`; no path of this build produces it.
struct HealthStatus {
  bool bridge = false;
  bool sidecar = false;
  bool supabase_reachable = false;
};
TV_RECORD(HealthStatus, TV_FIELD(bridge), TV_FIELD(sidecar), TV_FIELD(supabase_reachable))

// The phase-2 switch: PHASE2_NATIVE, trimmed and lower-cased, is "1", "on", "yes" or "true". Read at
// each call.
bool phase2_enabled();
bool phase2_switch_value(const std::optional<std::string>& value);
// The answer of the phase-2 diagnostics for the switch's state.
std::string phase2_unavailable_text(bool enabled);

asio::awaitable<CommandResult> run_diagnostic_v2(std::shared_ptr<app::AppHandle> app,
                                                 std::shared_ptr<app::AppState> state,
                                                 std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> health_check_v2(std::shared_ptr<app::AppState> state,
                                               std::shared_ptr<extension_bridge::BridgeState> bridge);

}  // namespace tressival::app
