#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>

#include "extension_bridge/bridge_state.hpp"

namespace tressival::extension_bridge {

// Serves the listener for the rest of the process: each connection is classified by its first bytes and
// answered over HTTP or handed to the extension session.
asio::awaitable<void> accept_bridge_connections(std::shared_ptr<BridgeState> bridge,
                                                asio::ip::tcp::acceptor listener, std::uint16_t port);

}  // namespace tressival::extension_bridge
