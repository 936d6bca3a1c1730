/*
 * Sends raw requests to a started bridge and compares whole answers with those the bridge's own
 * answer builders give for the same input. The Host, the Origin and the list of allowed extensions
 * decide between a full answer, one without the session secret, and a refusal. The last tests
 * cover connections that take up a place without asking for anything. Log lines are mostly awaited
 * rather than looked up, because the bridge writes them on its own threads and the client may have
 * its answer first.
 */
#include "extension_bridge/http_front.hpp"

#include <boost/asio/ip/tcp.hpp>

#include "bridge_fixture.hpp"

namespace tressival::testing {
namespace {

using fakes::http_exchange;
using fakes::http_get;

class HttpFront : public BridgeFixture {};

// Without an Origin header the answer is still 200, but its body has no bridgeSecret. The test for
// the extension's origin below shows the other half.
TEST_F(HttpFront, PingWithoutOriginOverTheWire) {
  ASSERT_NE(start(), 0);
  auto answer = http_get(port, "/ping");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, extension_bridge::json_answer(std::nullopt, R"({"app":"tressival","status":"ok"})"));
  EXPECT_TRUE(logs->wait_for(fmt::format("[bridge] Served /ping on port {}", port)));
}

TEST_F(HttpFront, ConfigAndPingFromTheExtensionCarryTheSecret) {
  ASSERT_NE(start(), 0);
  const std::string secret = bridge->session_secret.get();
  const std::string origin = fakes::extension_origin();
  auto config = http_get(port, "/config", origin);
  ASSERT_TRUE(config) << config.error();
  // The comparison is textual, so key order and spacing count as well. Doubled braces are fmt's
  // way of writing a single one.
  EXPECT_EQ(*config, extension_bridge::json_answer(
                         origin, fmt::format(R"({{"app":"tressival","auth_secret":"{}",)"
                                             R"("protocol_version":1,"ws_url":"ws://127.0.0.1:{}"}})",
                                             secret, port)));
  auto ping = http_get(port, "/ping", origin);
  ASSERT_TRUE(ping);
  EXPECT_EQ(*ping,
            extension_bridge::json_answer(
                origin, fmt::format(R"({{"app":"tressival","bridgeSecret":"{}","status":"ok"}})", secret)));
}

// The path is one the bridge does not otherwise serve, so the preflight answer depends on the
// method and origin, not the path. The Host here is localhost, which is accepted as well as
// 127.0.0.1.
TEST_F(HttpFront, PreflightFromTheExtension) {
  ASSERT_NE(start(), 0);
  const std::string origin = fakes::extension_origin();
  auto answer =
      http_exchange(port, fmt::format("OPTIONS /anything HTTP/1.1\r\nHost: localhost:{}\r\nOrigin: {}\r\n"
                                      "Access-Control-Request-Method: GET\r\n\r\n",
                                      port, origin));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, extension_bridge::preflight_answer(origin));
}

TEST_F(HttpFront, RefusalsAreWrittenWholeAndLogged) {
  ASSERT_NE(start(), 0);
  struct Case {
    std::string request;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {fmt::format("GET /ping HTTP/1.1\r\nHost: 127.0.0.1.evil:{}\r\n\r\n", port),
       extension_bridge::kHttpHostRefused},
      {fmt::format("GET /ping HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: http://127.0.0.1:{}\r\n\r\n", port,
                   port),
       extension_bridge::kHttpOriginRefused},
      {fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
                   port),
       extension_bridge::kWebSocketOriginRefused},
      {fmt::format("GET /ping HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nOrigin: null\r\n\r\n",
                   port),
       extension_bridge::kWebSocketOriginRefused},
      {fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nOrigin: {}\r\n\r\n",
                   port + 1, fakes::extension_origin()),
       extension_bridge::kWebSocketHostRefused},
      // An extension the agent has not allowed gets no session.
      {fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nOrigin: {}\r\n\r\n", port,
                   fakes::extension_origin(std::string(32, 'c'))),
       extension_bridge::kWebSocketOriginRefused},
  };
  for (const auto& c : cases) {
    auto answer = http_exchange(port, c.request);
    ASSERT_TRUE(answer) << answer.error();
    // The whole answer is compared, so a refusal cut short by the closing connection would fail
    // here.
    EXPECT_EQ(*answer, extension_bridge::refusal_answer(c.reason)) << c.request;
    EXPECT_TRUE(logs->wait_for(fmt::format("[bridge] Denying request: {}", c.reason)));
  }
}

TEST_F(HttpFront, OnlyTheFirstBytesAreExamined) {
  ASSERT_NE(start(), 0);
  // The Host line would come in a later packet; the answer does not wait for it.
  auto answer = http_exchange(port, "GET /ping HTTP/1.1\r\n");
  ASSERT_TRUE(answer);
  // The bytes so far hold no Host, and a missing Host is refused just like a wrong one.
  EXPECT_EQ(*answer, extension_bridge::refusal_answer(extension_bridge::kHttpHostRefused));
}

// Only the method differs from a normal ping. The request is passed on to the WebSocket accept,
// which fails because it asks for no upgrade.
TEST_F(HttpFront, PostToPingGoesToTheWebSocketHandshakeAndFailsThere) {
  ASSERT_NE(start(), 0);
  auto answer = http_exchange(port, fmt::format("POST /ping HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: {}\r\n"
                                                "Content-Length: 0\r\n\r\n",
                                                port, fakes::extension_origin()));
  ASSERT_TRUE(answer);
  // Only a 200 is ruled out, as the exact wording of the failed handshake is left open. The log
  // text below likewise stops before the reason.
  EXPECT_EQ(answer->find("HTTP/1.1 200"), std::string::npos) << *answer;
  EXPECT_TRUE(logs->wait_for("[bridge] Connection handler error: WebSocket accept error: "));
}

TEST_F(HttpFront, WithIdsSetOtherExtensionsNeverSeeTheSecretNorGetASession) {
  auto o = options();
  // The policy names the fake extension alone, so an origin with another id is a stranger even
  // though it has the extension form.
  o.extension_ids = extension_bridge::ExtensionIdPolicy{{std::string(fakes::kFakeExtensionId)}};
  ASSERT_NE(start(o), 0);
  const std::string secret = bridge->session_secret.get();
  const std::string stranger = fakes::extension_origin("ooooooooooooooooooooooooooooooooo");

  auto config = http_get(port, "/config", stranger);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->find(secret), std::string::npos);
  // A stranger is not refused here. It gets the public part of the configuration, in the same form
  // as a request without an origin: no auth_secret, and its origin is not passed to the answer.
  EXPECT_EQ(
      *config,
      extension_bridge::json_answer(
          std::nullopt,
          fmt::format(R"({{"app":"tressival","protocol_version":1,"ws_url":"ws://127.0.0.1:{}"}})", port)));
  auto ping = http_get(port, "/ping", stranger);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->find(secret), std::string::npos);

  fakes::FakeExtension other({.origin = stranger});
  // Leaving out the secret is not the only barrier, since the handshake itself is refused for this
  // origin.
  EXPECT_FALSE(other.connect(port));
  EXPECT_TRUE(
      logs->wait_for(fmt::format("[bridge] Denying request: {}", extension_bridge::kWebSocketOriginRefused)));

  // The allowed extension still gets both.
  fakes::FakeExtension ours;
  // Shows that the policy tells the two apart and does not simply shut everyone out.
  auto ours_config = ours.fetch_config(port);
  ASSERT_TRUE(ours_config);
  EXPECT_EQ((*ours_config)["auth_secret"], secret);
  EXPECT_TRUE(ours.connect_and_authenticate(port));
}

TEST_F(HttpFront, WithoutIdsOnlyAnAllowedExtensionGetsTheSecretAndTheStartSaysSo) {
  ASSERT_NE(start(), 0);
  // The size is compared with 1, so a notice repeated during the start would fail too.
  EXPECT_EQ(logs->texts_containing("[bridge] No companion extension ids are set").size(), 1u);
  // The one allowed extension is the id that the fixture wrote to the trusted file before the
  // start.
  EXPECT_TRUE(logs->contains("once the agent allows it (1 allowed so far)"));
  const std::string secret = bridge->session_secret.get();
  // A name the browser never gives an extension is neither let in nor put to the agent.
  fakes::FakeExtension any({.origin = fakes::extension_origin("anyotherid")});
  auto config = any.fetch_config(port);
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->contains("auth_secret"));
  // With the default dialogs a question would be answered yes at once, so an empty record is what
  // shows that none was asked.
  EXPECT_TRUE(dialogs->shown().empty());
  fakes::FakeExtension ours;
  auto ours_config = ours.fetch_config(port);
  ASSERT_TRUE(ours_config);
  EXPECT_EQ((*ours_config)["auth_secret"], secret);
}

TEST_F(HttpFront, AConnectionThatSendsNothingIsClosedAtTheFirstBytesLimit) {
  auto o = options();
  o.first_bytes_limit = 10s;
  ASSERT_NE(start(o), 0);
  asio::io_context io;
  asio::ip::tcp::socket idle(io);
  idle.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  // Wait until the bridge is asleep on exactly this deadline before moving the clock. If time
  // moved first, the limit would be counted from the later time and nothing would ever wake it.
  ASSERT_TRUE(clock->wait_for_sleeper(clock->now() + 10s));
  clock->advance(10s);
  char byte;
  boost::system::error_code ec;
  // Blocks until the bridge closes the connection, as no data is expected.
  idle.read_some(asio::buffer(&byte, 1), ec);
  // Depending on how the system closes the socket, the client sees either an orderly end or a
  // reset. Both mean that the bridge let go.
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  EXPECT_TRUE(logs->wait_for("[bridge] Connection handler error: No request within 10s"));
}

TEST_F(HttpFront, ConnectionsBeyondTheCapAreClosedAtOnce) {
  auto o = options();
  o.max_connections = 2;
  ASSERT_NE(start(o), 0);
  asio::io_context io;
  // The vector keeps the sockets open, and each one holds a place for as long as it lives.
  std::vector<asio::ip::tcp::socket> idle;
  for (int i = 0; i < 2; ++i) {
    idle.emplace_back(io);
    idle.back().connect({asio::ip::make_address_v4("127.0.0.1"), port});
  }
  // Connections are accepted in order, so the third finds both places taken.
  auto refused = http_get(port, "/ping");
  ASSERT_TRUE(refused) << refused.error();
  // Beyond the cap the connection is closed without a single byte. The exchange itself succeeds,
  // so the answer is an empty string and not an error.
  EXPECT_EQ(*refused, "");
  EXPECT_TRUE(logs->wait_for("[bridge] Too many open connections (2)"));

  // A place given back is taken again (the idle connection's task ends a moment after it closes).
  idle.pop_back();
  std::string served;
  // An attempt made too early gets the empty answer and is simply repeated. The limit of 200 makes
  // the test fail rather than loop forever if the place is never given back.
  for (int attempt = 0; attempt < 200 && served.find("HTTP/1.1 200 OK") == std::string::npos; ++attempt) {
    auto answer = http_get(port, "/ping");
    ASSERT_TRUE(answer) << answer.error();
    served = *answer;
  }
  EXPECT_NE(served.find("HTTP/1.1 200 OK"), std::string::npos);
}

}  // namespace
}  // namespace tressival::testing
