#include "deskshell/loopback_server.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>
#include <set>

#include "deskshell/asset_response.hpp"

namespace deskshell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using tressival::err;

namespace {

// Turns 24 random bytes into 48 hex digits, which need no escaping in a query string. Throws when
// the generator fails, so no server starts with a predictable token.
std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes for the loopback token");
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool loopback_upgrade_allowed(std::string_view target, const std::string* origin_header,
                              std::string_view expected_origin, std::string_view token) {
  const std::size_t q = target.find('?');
  if (target.substr(0, q) != kLoopbackSocketPath || q == std::string_view::npos) return false;
  if (!origin_header || *origin_header != expected_origin) return false;
  std::string_view query = target.substr(q + 1);
  int tokens = 0;
  bool match = false;
  // Goes through the parameters without percent-decoding. For `x=1&token=ab` the first pass skips
  // `x=1` and the second compares `ab`. A repeated token raises the count to 2, which refuses the
  // request even if one of the values matches.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    if (param.rfind("token=", 0) == 0) {
      ++tokens;
      match = equal_in_constant_time(param.substr(6), token);
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return tokens == 1 && match;
}

// State shared by the server handle, the accept loop and the sessions. It can outlive the
// LoopbackServer, but io and app are plain references and must outlive everything that holds it.
struct LoopbackServer::Impl : std::enable_shared_from_this<LoopbackServer::Impl> {
  Impl(asio::io_context& io, App& app) : io(io), app(app), acceptor(asio::make_strand(io)) {}

  asio::io_context& io;
  App& app;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::string token;
  std::string origin;
  // Atomic because the destructor sets it on its own thread while the accept handler reads it on
  // the acceptor's strand.
  std::atomic<bool> stopped{false};

  void accept();
};

namespace {

using Impl = LoopbackServer::Impl;

class WsSession final : public EventTarget, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, std::shared_ptr<Impl> server)
      : m_ws(std::move(socket)), m_server(std::move(server)) {}

  const std::string& label() const override { return m_label; }

  // The event name is dumped as JSON to quote and escape it, but the payload is inserted as it
  // stands and must already be valid JSON.
  void deliver(const std::string& event, const std::string& payload_json) override {
    send(fmt::format(R"({{"type":"event","event":{},"payload":{}}})", tressival::Json(event).dump(),
                     payload_json));
  }

  void start(http::request<http::string_body> req) {
    // The 60-second limit of the HTTP stream does not carry over to this new stream, so Beast's
    // suggested handshake and idle timeouts are set here.
    m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    m_ws.async_accept(req, beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    // Attached only after the handshake succeeds, because nothing can be written to the socket
    // before that.
    m_server->app.events().attach(shared_from_this(), Delivery::Everything);
    read();
  }

  void read() {
    m_ws.async_read(m_buffer, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    // A close by the page also arrives here as an error. No further read is started, which ends
    // the session's reading.
    if (ec) {
      m_server->app.events().detach(this);
      return;
    }
    std::string text = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
    handle(text);
    // The next read starts after this message has been handed on, so calls are posted in the order
    // they arrived.
    read();
  }

  void handle(const std::string& text) {
    auto parsed = tressival::support::parse_json(text);
    if (!parsed || !parsed->is_object()) {
      spdlog::warn("[loopback] unreadable message from the page");
      return;
    }
    const tressival::Json& m = *parsed;
    const std::string type = m.value("type", "");
    // The caller's identity is filled in here and not read from the message. The origin can be the
    // server's own because the upgrade was accepted only with that exact Origin header.
    Caller caller{"main", "main", m_server->origin, true, this};
    if (type == "invoke") {
      const auto id = m.find("id");
      if (id == m.end() || !id->is_number_integer()) {
        spdlog::warn("[loopback] an invoke without a numeric id");
        return;
      }
      const std::string id_text = id->dump();
      IpcMessage call;
      if (auto cmd = m.find("cmd"); cmd != m.end() && cmd->is_string()) call.cmd = cmd->get<std::string>();
      if (auto args = m.find("args"); args != m.end() && args->is_object()) call.args = *args;
      // A weak pointer lets a late reply be dropped once the session is gone, instead of keeping
      // the session alive for it.
      std::weak_ptr<WsSession> self = weak_from_this();
      Responder respond([self, id_text](Reply r) {
        auto s = self.lock();
        if (!s) return;
        if (r) {
          s->send(fmt::format(R"({{"type":"result","id":{},"ok":true,"value":{}}})", id_text, *r));
        } else {
          // The replace handler substitutes invalid UTF-8 in the error text, where the default
          // would throw and the page would get no answer.
          s->send(fmt::format(
              R"({{"type":"result","id":{},"ok":false,"error":{}}})", id_text,
              tressival::Json(r.error()).dump(-1, ' ', false, tressival::Json::error_handler_t::replace)));
        }
      });
      // A missing or non-string `cmd` was left empty above, so it is answered here under the
      // call's id.
      if (call.cmd.empty()) {
        respond(err("invalid IPC message: `cmd` must be a non-empty string"));
        return;
      }
      dispatch(std::move(caller), std::move(call), std::move(respond));
    } else if (type == "emit") {
      // An emit becomes an ordinary plugin call and so passes the same permission checks. It has
      // no id to answer to, so a refusal is only logged.
      tressival::Json args = {{"event", m.value("event", tressival::Json())},
                              {"payload", m.contains("payload") ? m["payload"] : tressival::Json()}};
      Responder respond([](Reply r) {
        if (!r) spdlog::warn("[loopback] emit refused: {}", r.error());
      });
      dispatch(std::move(caller), IpcMessage{"plugin:event|emit", std::move(args)}, std::move(respond));
    } else {
      spdlog::warn("[loopback] unknown message type from the page");
    }
  }

  // The same router and main thread as calls from the window.
  void dispatch(Caller caller, IpcMessage call, Responder respond) {
    // The caller holds a raw pointer to this session, so self must stay captured until invoke()
    // returns.
    auto server = m_server;
    auto self = shared_from_this();
    server->app.post([server, self, caller = std::move(caller), call = std::move(call), respond]() mutable {
      server->app.router().invoke(caller, std::move(call), respond);
    });
  }

  void send(std::string text) {
    // Moves to the socket's strand, so m_queue is touched by one handler at a time whichever
    // thread calls send().
    asio::post(m_ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->m_queue.push_back(std::move(text));
      // The text being written stays at the front until its write completes, so a size of 1 means
      // no write is running. If B is pushed while A is being written, the size is 2 and A's
      // completion handler starts B. Beast allows only one write at a time.
      if (self->m_queue.size() == 1) self->write();
    });
  }

  void write() {
    m_ws.text(true);
    // The buffer only points at the front string. Later push_back calls on a deque leave
    // references to its elements valid.
    m_ws.async_write(asio::buffer(m_queue.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->m_queue.pop_front();
                       if (ec) {
                         self->m_queue.clear();
                         return;
                       }
                       if (!self->m_queue.empty()) self->write();
                     });
  }

  websocket::stream<beast::tcp_stream> m_ws;
  std::shared_ptr<Impl> m_server;
  beast::flat_buffer m_buffer;
  std::deque<std::string> m_queue;
  const std::string m_label = "main";
};

class HttpSession final : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Impl> server)
      : m_stream(std::move(socket)), m_server(std::move(server)) {}

  void start() { read(); }

 private:
  void read() {
    // Clears the fields of the previous request on a kept-alive connection. m_buffer is kept, as
    // it may already hold bytes of the next request.
    m_request = {};
    // The deadline is not renewed before the response, so it covers both reading the request and
    // writing the answer.
    m_stream.expires_after(std::chrono::seconds(60));
    http::async_read(m_stream, m_buffer, m_request,
                     beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) return;
    if (websocket::is_upgrade(m_request)) {
      const auto origin_field = m_request.find(http::field::origin);
      const std::string origin =
          origin_field == m_request.end() ? std::string() : std::string(origin_field->value());
      // An absent Origin header is passed as null, which keeps it distinct from one that is
      // present but empty.
      const bool allowed =
          loopback_upgrade_allowed(m_request.target(), origin_field == m_request.end() ? nullptr : &origin,
                                   m_server->origin, m_server->token);
      if (allowed) {
        m_stream.expires_never();
        std::make_shared<WsSession>(m_stream.release_socket(), m_server)->start(std::move(m_request));
        return;
      }
      spdlog::warn("[loopback] refused a WebSocket from origin {}",
                   tressival::Json(origin).dump(-1, ' ', false, tressival::Json::error_handler_t::replace));
      respond(simple(http::status::forbidden, "forbidden"), false);
      return;
    }
    if (m_request.method() != http::verb::get && m_request.method() != http::verb::head) {
      respond(simple(http::status::method_not_allowed, "method not allowed"), m_request.keep_alive());
      return;
    }
    std::string_view target = m_request.target();
    // Cuts the query off, so `/app.js?v=1` looks up `/app.js`.
    const std::string path(target.substr(0, target.find_first_of("?#")));
    const auto& ctx = m_server->app.context();
    AssetResponse asset = serve_asset(ctx.assets, ctx.config.csp, path);
    http::response<http::string_body> res{static_cast<http::status>(asset.status), m_request.version()};
    res.set(http::field::content_type, asset.content_type);
    if (asset.content_security_policy) res.set("Content-Security-Policy", *asset.content_security_policy);
    res.set(http::field::cache_control, "no-store");
    const bool head = m_request.method() == http::verb::head;
    res.body() = std::move(asset.body);
    // Sets Content-Length from the full body. It has to come before the body is cleared, so that
    // HEAD reports the same length as GET.
    res.prepare_payload();
    if (head) res.body().clear();
    respond(std::move(res), m_request.keep_alive());
  }

  http::response<http::string_body> simple(http::status status, std::string text) {
    http::response<http::string_body> res{status, m_request.version()};
    res.set(http::field::content_type, "text/plain");
    res.body() = std::move(text);
    res.prepare_payload();
    return res;
  }

  void respond(http::response<http::string_body> res, bool keep_alive) {
    res.keep_alive(keep_alive);
    // async_write keeps only a reference to the message, so the completion handler holds the
    // shared pointer until the write is done.
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    http::async_write(m_stream, *sp,
                      [self = shared_from_this(), sp, keep_alive](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (keep_alive) {
                          self->read();
                        } else {
                          beast::error_code ignored;
                          // Closes only the sending side, which tells the client the response is
                          // complete. The socket itself closes when the session is destroyed.
                          self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                        }
                      });
  }

  beast::tcp_stream m_stream;
  std::shared_ptr<Impl> m_server;
  beast::flat_buffer m_buffer;
  http::request<http::string_body> m_request;
};

}  // namespace

void LoopbackServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io),
                        [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                          // Checked before anything else, because closing the acceptor also
                          // completes this handler, and accepting again would keep the loop going.
                          // Other accept errors skip the connection and carry on.
                          if (self->stopped) return;
                          if (!ec) std::make_shared<HttpSession>(std::move(socket), self)->start();
                          self->accept();
                        });
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(asio::io_context& io, std::uint16_t port,
                                                              App& app) {
  auto impl = std::make_shared<Impl>(io, app);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so ec still holds the first failure when
  // it is reported.
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  // With port 0 the system picks the port, so the real one is read back before the origin is built
  // from it.
  impl->port = impl->acceptor.local_endpoint().port();
  impl->token = random_token();
  impl->origin = fmt::format("http://127.0.0.1:{}", impl->port);
  // Registered before the first accept, so that the router already knows the page's origin when
  // its first call arrives.
  app.router().add_own_origin(impl->origin);
  asio::post(impl->acceptor.get_executor(), [impl] { impl->accept(); });
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(impl));
}

// The close is posted to the acceptor's strand, so it cannot overlap a running accept handler, and
// the captured impl stays alive until then. Connections that are already open are not closed here.
LoopbackServer::~LoopbackServer() {
  m_impl->stopped = true;
  asio::post(m_impl->acceptor.get_executor(), [impl = m_impl] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

std::uint16_t LoopbackServer::port() const {
  return m_impl->port;
}
const std::string& LoopbackServer::token() const {
  return m_impl->token;
}
std::string LoopbackServer::origin() const {
  return m_impl->origin;
}
std::string LoopbackServer::page_url() const {
  // The page receives the token as `deskshell_ws`, while the upgrade request must send it back as
  // `token`.
  return fmt::format("{}/?deskshell_ws={}", m_impl->origin, m_impl->token);
}

}  // namespace deskshell
