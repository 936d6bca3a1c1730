/*
 * Pins down what a new BridgeState holds, the status names as the page gets them, and the default
 * ports. The state is built without an app handle, so constructing it must not need one.
 */
#include "extension_bridge/bridge_state.hpp"

#include <gtest/gtest.h>

namespace tressival::extension_bridge {
namespace {

TEST(BridgeState, StartsDisconnectedWithNothingSet) {
  BridgeState state(nullptr, BridgeOptions{});
  EXPECT_EQ(state.bridge_status.get(), BridgeStatus::Disconnected);
  EXPECT_EQ(state.bound_port.get(), std::nullopt);
  EXPECT_EQ(state.session_sender.get(), nullptr);
  EXPECT_EQ(state.pending_requests.size(), 0u);
  EXPECT_EQ(state.smart_reply_auth.get(), std::nullopt);
  EXPECT_EQ(state.session_secret.get(), "");
}

TEST(BridgeStatusName, AllFourNames) {
  EXPECT_EQ(bridge_status_name(BridgeStatus::Disconnected), Json("DISCONNECTED"));
  EXPECT_EQ(bridge_status_name(BridgeStatus::Connecting), Json("CONNECTING"));
  EXPECT_EQ(bridge_status_name(BridgeStatus::Connected), Json("CONNECTED"));
  // This name is reached through the raw value 3, so the numbering of the enum matters here.
  EXPECT_EQ(bridge_status_name(static_cast<BridgeStatus>(3)), Json("ERROR"));
}

TEST(DefaultBridgeOptions, TheThreeFixedPortsInOrder) {
  // Vectors compare element by element, so a reordering fails too.
  EXPECT_EQ(default_bridge_options().ports, (std::vector<std::uint16_t>{52849, 52850, 52851}));
}

}  // namespace
}  // namespace tressival::extension_bridge
