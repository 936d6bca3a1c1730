#pragma once

// Bringing the bridge up once per process, and the clean-up at the end.
//
//   setup:            auto bridge = extension_bridge::start_bridge(app);   // returns at once
//   window destroyed: extension_bridge::remove_pid_files(app.get());

#include <cstdint>
#include <memory>

#include "extension_bridge/bridge_files.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::app {
class AppHandle;
}

namespace tressival::extension_bridge {

// The start task: a fresh secret, the first free port, the process-id and configuration files, the
// CONNECTING event, then the accept loop (not awaited). The bound port, or the start's error text.
asio::awaitable<Result<std::uint16_t>> start_extension_bridge(std::shared_ptr<BridgeState> bridge);

// start_extension_bridge with its outcome logged, as the setup step spawns it.
asio::awaitable<void> run_bridge_start_task(std::shared_ptr<BridgeState> bridge);

// Creates the bridge state, registers it with the application handle (commands then receive it as
// `bridgeState`) and spawns the start task on the handle's runtime without waiting for it.
std::shared_ptr<BridgeState> start_bridge(std::shared_ptr<app::AppHandle> app,
                                          BridgeOptions options = default_bridge_options());

}  // namespace tressival::extension_bridge
