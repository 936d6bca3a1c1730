// The loopback test transport against real HTTP and WebSocket peers on 127.0.0.1.
#include "deskshell/loopback_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "configuration/embedded_assets.hpp"
#include "deskshell/headless_app.hpp"
#include "support/runtime.hpp"

namespace deskshell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using tressival::Json;

// Upper bound on one read, not a delay. The wait ends as soon as the message is in, so only a
// message that never comes costs the full 30 seconds.
constexpr auto kPatience = std::chrono::seconds(30);

// The app loop runs on its own thread, the server on the runtime's io context, and each client on
// the test's thread. Requests and answers therefore cross threads much as they do with a real
// page.
class LoopbackServerTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here leaves SetUp at once, so app, server or main_thread may still be
  // empty when TearDown runs.
  void SetUp() override {
    bus = std::make_shared<EventBus>();
    auto builder = make_headless_app_builder();
    // Returning true means the command is taken and `respond` will answer it, now or later.
    // Returning false makes the page see "Command ... not found".
    builder->events(bus).invoke_handler([this](std::string name, Json args, std::string, Responder respond) {
      if (name == "echo") {
        // The reply is JSON text, not a plain string: args {"a":[1,2]} come back as an object
        // under "value". That is also why "done" below carries its own quotes.
        respond(Reply(args.dump()));
        return true;
      }
      if (name == "later") {  // answered from another thread, as an asynchronous command is
        // The lambda copies `respond` because the handler has returned by the time the thread
        // runs.
        std::thread([respond] { respond(Reply(std::string("\"done\""))); }).detach();
        return true;
      }
      return false;
    });
    auto app_or = builder->build(tressival::configuration::build_app_context(
        tressival::configuration::embedded_asset_table(), tressival::configuration::deployment_settings({})));
    ASSERT_TRUE(app_or);
    app = std::move(*app_or);
    // `app` must be set before this thread starts and must stay in place until the thread is
    // joined, since the thread reads it through `this`.
    main_thread = std::thread([this] { app->run(); });
    // Port 0 lets the system pick a free port, so clients have to ask server->port() for the real
    // one.
    auto server_or = LoopbackServer::start(runtime.io(), 0, *app);
    ASSERT_TRUE(server_or) << server_or.error();
    server = std::move(*server_or);
  }
  // The server was given a reference to the app, so it goes first. Then exit() ends run() and the
  // thread can be joined, because destroying a joinable std::thread would terminate the process.
  // The runtime whose io context the server used stops last.
  void TearDown() override {
    server.reset();
    if (app) app->exit(0);
    if (main_thread.joinable()) main_thread.join();
    runtime.stop();
  }

  // Each client owns its io_context, so two of them in one test never run each other's handlers.
  // `io` is declared before `ws`, which is built on it and must be destroyed first.
  struct Client {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;

    // Returns the next message as JSON, or throws when the read fails or kPatience runs out, which
    // fails the test. The read is asynchronous only to get that time limit; run_for returns early
    // once the handler has run and no work is left.
    Json read() {
      std::optional<Json> got;
      beast::error_code error;
      ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
        error = ec;
        if (!ec) got = Json::parse(beast::buffers_to_string(buffer.data()));
        // async_read appends to the buffer, so without this the next message would be parsed
        // together with this one.
        buffer.consume(buffer.size());
      });
      // A context that ran out of work counts as stopped, and a second run_for would return at
      // once without reading.
      io.restart();
      io.run_for(kPatience);
      if (!got) throw std::runtime_error("no message: " + error.message());
      return *got;
    }
    void send(const std::string& text) { ws.write(asio::buffer(text)); }
  };

  // Opens the WebSocket; answers the HTTP status of a refused handshake (0 when it was accepted).
  unsigned connect(Client& c, const std::string& target, std::optional<std::string> origin) {
    beast::get_lowest_layer(c.ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    // The decorator adds the header while the handshake request is being built. With no origin
    // given the header is left out altogether, which is a different case from sending the text
    // "null".
    c.ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (origin) req.set(http::field::origin, *origin);
    }));
    websocket::response_type res;
    beast::error_code ec;
    c.ws.handshake(res, fmt::format("127.0.0.1:{}", server->port()), target, ec);
    // When the server declines the upgrade, `res` holds its ordinary HTTP answer, so a refusal
    // comes back as its status, such as 403.
    return ec ? res.result_int() : 0;
  }

  // The token goes into the query as it is, with no escaping: the token "abc" gives the socket
  // path followed by "?token=abc".
  std::string socket_target(const std::string& token) {
    return std::string(kLoopbackSocketPath) + "?token=" + token;
  }

  // The ASSERT leaves only this helper. After a failed handshake the test itself goes on and fails
  // at its next use of the socket.
  void connect_ok(Client& c) { ASSERT_EQ(connect(c, socket_target(server->token()), server->origin()), 0u); }

  // Opens a fresh connection for each request, so one answer cannot affect the next.
  http::response<http::string_body> get(const std::string& target, http::verb verb = http::verb::get) {
    asio::io_context io;
    beast::tcp_stream s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    http::request<http::empty_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer b;
    http::response_parser<http::string_body> parser;
    // An answer to HEAD announces a Content-Length but sends no body. Without this the parser
    // would wait for bytes that never come.
    if (verb == http::verb::head) parser.skip(true);
    http::read(s, b, parser);
    return parser.release();
  }

  tressival::support::Runtime runtime{2, 1};
  std::shared_ptr<EventBus> bus;
  std::unique_ptr<App> app;
  std::thread main_thread;
  std::unique_ptr<LoopbackServer> server;
};

TEST_F(LoopbackServerTest, ServesThePageWithItsPolicy) {
  const auto table = tressival::configuration::embedded_asset_table();
  EXPECT_EQ(server->page_url(), server->origin() + "/?deskshell_ws=" + server->token());
  EXPECT_EQ(server->token().size(), 48u);
  // The last two paths name no embedded file. They must still give the index page with status 200,
  // so that a page address can be opened directly.
  for (const char* target : {"/", "/index.html", "/listings?x=1", "/conversations/42"}) {
    auto res = get(target);
    EXPECT_EQ(res.result_int(), 200u) << target;
    EXPECT_EQ(res[http::field::content_type], "text/html") << target;
    EXPECT_EQ(res.body(), *table.get("/index.html")) << target;
    const std::string csp(res["Content-Security-Policy"]);
    // rfind with position 0 can match only at the very start, so this checks that the policy
    // begins with this text and leaves the rest open.
    EXPECT_EQ(csp.rfind("default-src 'self'; connect-src 'self' ipc://localhost", 0), 0u) << csp;
    for (const auto& h : table.script_hashes("/index.html")) EXPECT_NE(csp.find(h.text), std::string::npos);
  }
  // Each embedded file must come back byte for byte under its own key, with the type that
  // mime_type_for gives.
  for (const auto& e : table.iterate()) {
    auto res = get(std::string(e.key));
    EXPECT_EQ(res.body(), *table.get(e.key)) << e.key;
    EXPECT_EQ(res[http::field::content_type], mime_type_for(e.key)) << e.key;
  }
  auto head = get("/index.html", http::verb::head);
  EXPECT_EQ(head.result_int(), 200u);
  // No body arrives for HEAD, so the announced length is compared with the size of the embedded
  // page.
  EXPECT_EQ(head[http::field::content_length], std::to_string(table.get("/index.html")->size()));
  EXPECT_EQ(get("/index.html", http::verb::post).result_int(), 405u);
}

// Either a wrong origin or a wrong token is enough for a 403. The first four cases send the right
// token and the last three the right origin, so each check is shown to refuse by itself. The
// localhost case has the right port too, yet that name does not pass for 127.0.0.1.
TEST_F(LoopbackServerTest, RefusesAWebSocketWithoutTheExactOriginAndToken) {
  struct Case {
    std::string target;
    std::optional<std::string> origin;
  };
  const std::vector<Case> cases{
      {socket_target(server->token()), std::nullopt},
      {socket_target(server->token()), std::string("http://localhost:") + std::to_string(server->port())},
      {socket_target(server->token()), std::string("https://evil.example")},
      {socket_target(server->token()), std::string("null")},
      {socket_target("not-the-token"), server->origin()},
      {std::string(kLoopbackSocketPath), server->origin()},
      {"/elsewhere?token=" + server->token(), server->origin()},
  };
  for (const auto& c : cases) {
    // A new client for each case, since every attempt needs its own TCP connection.
    Client client;
    EXPECT_EQ(connect(client, c.target, c.origin), 403u)
        << c.target << " " << c.origin.value_or("(no origin)");
  }
}

TEST_F(LoopbackServerTest, CommandsAndShellOperationsEachGetOneAnswer) {
  Client c;
  connect_ok(c);
  c.send(R"({"type":"invoke","id":1,"cmd":"echo","args":{"a":[1,2]}})");
  EXPECT_EQ(c.read(), Json::parse(R"({"type":"result","id":1,"ok":true,"value":{"a":[1,2]}})"));
  c.send(R"({"type":"invoke","id":2,"cmd":"later"})");
  EXPECT_EQ(c.read(), Json::parse(R"({"type":"result","id":2,"ok":true,"value":"done"})"));
  c.send(R"({"type":"invoke","id":3,"cmd":"nope","args":{}})");
  EXPECT_EQ(c.read(), Json::parse(R"({"type":"result","id":3,"ok":false,"error":"Command nope not found"})"));
  // The test's handler would turn this command down as "not found". The ACL wording shows that the
  // refusal is decided elsewhere than in the handler.
  c.send(R"({"type":"invoke","id":4,"cmd":"plugin:fs|write_text_file","args":{"path":"/tmp/x"}})");
  EXPECT_EQ(c.read()["error"], "Command plugin:fs|write_text_file not allowed by ACL");
  // The handler knows only "echo" and "later", so this value comes from the shell itself.
  c.send(R"({"type":"invoke","id":5,"cmd":"plugin:app|version"})");
  EXPECT_EQ(c.read()["value"], "1.2.84");
  // Unreadable messages and invokes without an id are dropped; the session goes on.
  c.send("not json");
  c.send(R"({"type":"invoke","cmd":"echo"})");
  c.send(R"({"type":"invoke","id":6,"cmd":""})");
  // Reading id 6 as the very next message also shows that the two messages before it got no
  // answer, as one would turn up here instead.
  EXPECT_EQ(
      c.read(),
      Json::parse(
          R"({"type":"result","id":6,"ok":false,"error":"invalid IPC message: `cmd` must be a non-empty string"})"));
}

TEST_F(LoopbackServerTest, EventsReachEveryConnectedPage) {
  Client a, b;
  connect_ok(a);
  connect_ok(b);
  // A round trip each, so both sessions are attached before anything is emitted.
  a.send(R"({"type":"invoke","id":1,"cmd":"echo"})");
  b.send(R"({"type":"invoke","id":1,"cmd":"echo"})");
  // These reads also take the echo answers off the sockets, so that the next read on each page
  // gets the event.
  a.read();
  b.read();

  // Emits from a thread that belongs to neither the server nor the app. The join means emit() has
  // returned before the pages are read.
  std::thread([this] { bus->emit("bridge-state", Json{{"status", "CONNECTED"}}); }).join();
  const Json expected =
      Json::parse(R"({"type":"event","event":"bridge-state","payload":{"status":"CONNECTED"}})");
  EXPECT_EQ(a.read(), expected);
  EXPECT_EQ(b.read(), expected);

  a.send(R"({"type":"emit","event":"post-progress","payload":{"done":2,"total":5}})");
  const Json fanned =
      Json::parse(R"({"type":"event","event":"post-progress","payload":{"done":2,"total":5}})");
  EXPECT_EQ(b.read(), fanned);
  // The page that emitted the event gets it back as well.
  EXPECT_EQ(a.read(), fanned);
}

}  // namespace
}  // namespace deskshell
