#pragma once

// One WebSocket session of the companion extension: handshake, authentication within its time limit,
// the duplicate-extension check, the greeting, then the reader, keep-alive and writer until the
// connection ends, and the clean-up of this session's own state.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <string>

#include "extension_bridge/bridge_state.hpp"
#include "extension_bridge/watchdog.hpp"
#include "support/result.hpp"

namespace tressival::extension_bridge {

using WsStream = boost::beast::websocket::stream<asio::ip::tcp::socket>;

// `handshake_limit` bounds the opening handshake; it is disarmed once the handshake is done. The error
// text, if any, is the connection handler's to log. `extension_id` is the id of the connection's Origin.
asio::awaitable<Result<void>> run_extension_session(std::shared_ptr<BridgeState> bridge,
                                                    std::shared_ptr<WsStream> ws, std::string secret,
                                                    std::string extension_id, Watchdog& handshake_limit);

// What the reader does with one parsed message: complete a request, forward it to the page, or warn. A
// reply is handed to its request whole, without a copy.
void dispatch_extension_message(BridgeState& bridge, Json message);

}  // namespace tressival::extension_bridge
