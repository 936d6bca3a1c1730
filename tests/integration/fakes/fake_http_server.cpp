/*
 * Runs an HTTP/1.1 and WebSocket server on one background thread, with one coroutine per
 * connection. The constructor binds, listens and starts that thread; accept_loop then hands each
 * socket to serve, which reads a request, records it, picks a reply, writes it and repeats while
 * the connection is kept alive. The test's thread shares the recorded requests, the routes and the
 * flags in Impl with it, guarded by one mutex that is released before a handler runs or a
 * coroutine waits. The FakeReply builders only fill in fields; serve acts on them.
 */
#include "integration/fakes/fake_http_server.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tressival::fakes {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Returns -1 for a character that is not a hex digit, which percent_decode takes as a sign to
// leave the '%' alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a cut escape such as "a%2" is copied as it is, and
    // so is "%zz". With "%41" the digits give 4 * 16 + 1 = 65, an 'A', and the index skips past
    // them.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::bearer_token() const {
  auto h = header("Authorization");
  // The scheme is matched with its case and its one space, 7 characters in all. "Bearer " with
  // nothing after it gives an empty token, not nullopt.
  if (!h || h->rfind("Bearer ", 0) != 0) return std::nullopt;
  return h->substr(7);
}

// Splits at '&' first and decodes afterwards, so an encoded "%26" or "%3D" stays inside its name
// or value. "?a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty parts are dropped and
// only the first '=' separates.
std::vector<std::pair<std::string, std::string>> RecordedRequest::query() const {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = target.find('?');
  if (q == std::string::npos) return out;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(percent_decode(part), "");
    } else {
      out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
    }
  }
  return out;
}

std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
  for (auto& [k, v] : query())
    if (k == name) return v;
  return std::nullopt;
}

Json RecordedRequest::json() const {
  auto r = support::parse_json(body);
  return r ? std::move(*r) : Json();
}

FakeReply FakeReply::json(unsigned status, const Json& body) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = body.dump();
  return r;
}

FakeReply FakeReply::text(unsigned status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::close_before_status() {
  FakeReply r;
  r.fault = Fault::CloseBeforeStatus;
  return r;
}

FakeReply FakeReply::stall_after_headers(unsigned status, std::string body,
                                         std::optional<std::chrono::milliseconds> stall_for) {
  FakeReply r = text(status, std::move(body), "application/octet-stream");
  r.fault = Fault::StallAfterHeaders;
  r.stall_for = stall_for;
  return r;
}

FakeReply FakeReply::bad_gateway_html() {
  return text(502,
              "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
              "Gateway</h1></center>\r\n</body>\r\n</html>\r\n",
              "text/html");
}

FakeReply FakeReply::cut_body(unsigned status, std::string full_body, std::size_t cut_at) {
  FakeReply r = text(status, std::move(full_body), "application/octet-stream");
  r.fault = Fault::CutBody;
  // Clamped to the body, while head_of still announces the full size. A 10-byte body cut at 4
  // promises 10 bytes and sends 4; cut at 50 it sends all 10.
  r.cut_at = std::min(cut_at, r.body.size());
  return r;
}

namespace {

// What is known for one method and path. The three kinds of answer can stand side by side, and
// Impl::answer tries them in the order scripted, fixed, handler.
struct Route {
  std::string method;
  std::string path;
  std::deque<FakeReply> scripted;
  std::optional<FakeReply> fixed;
  Handler handler;
};

// Builds the status line and headers up to the blank line. A Content-Length set by the test is
// kept and not added a second time, so a reply can announce a length other than its own.
std::string head_of(const FakeReply& r, bool close) {
  std::string reason(http::obsolete_reason(static_cast<http::status>(r.status)));
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason.empty() ? "Unknown" : reason);
  bool has_length = false;
  for (const auto& [k, v] : r.headers) {
    if (iequals(k, "content-length")) has_length = true;
    out += fmt::format("{}: {}\r\n", k, v);
  }
  if (r.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!has_length) {
    // The padding counts as body: 10 bytes with a zero_padding of 100 announce 110. A HEAD reply
    // announces the same length although serve sends no body for it.
    out += fmt::format("Content-Length: {}\r\n", r.body.size() + r.zero_padding);
  }
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

}  // namespace

struct FakeHttpServer::Impl {
  // First member, so destroyed last: the connection frames it still holds go while the rest stands.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RecordedRequest> recorded;
  std::vector<Route> routes;
  std::vector<Handler> handlers;
  std::vector<std::pair<std::string, WebSocketHandler>> websockets;
  // Stays true once set, so stalls that begin after release_stalls() return at once.
  bool released = false;
  // Weak, because each timer belongs to the coroutine waiting on it; entries whose wait is over
  // simply fail to lock.
  std::vector<std::weak_ptr<asio::steady_timer>> stalls;
  bool any_origin = false;

  // Finds or creates the entry, so script() and route() calls for the same method and path share
  // it. The caller must hold the mutex, and the reference is good only until another route is
  // added, since the vector may move its elements.
  Route& route_for(std::string method, std::string path) {
    for (auto& r : routes)
      if (r.method == method && r.path == path) return r;
    routes.push_back(Route{std::move(method), std::move(path), {}, {}, {}});
    return routes.back();
  }

  FakeReply answer_from_any_origin(const RecordedRequest& req) {
    bool open = false;
    {
      // The lock covers only the read of the flag: answer() takes the same mutex, which cannot be
      // locked twice by one thread.
      std::lock_guard lock(mutex);
      open = any_origin;
    }
    if (!open || !req.has_header("Origin")) return answer(req);
    if (req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method")) {
      FakeReply preflight = FakeReply::text(200, "", "text/plain");
      preflight.with_header("Access-Control-Allow-Origin", "*")
          .with_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS")
          .with_header("Access-Control-Allow-Headers", req.header("Access-Control-Request-Headers").value_or(""))
          .with_header("Access-Control-Max-Age", "3600");
      return preflight;
    }
    FakeReply reply = answer(req);
    bool named = false;
    // An origin header the route set itself is kept, so the reply does not carry two of them.
    for (const auto& [k, v] : reply.headers) named = named || iequals(k, "Access-Control-Allow-Origin");
    if (!named) reply.with_header("Access-Control-Allow-Origin", "*");
    return reply;
  }

  // Two scripted replies and a fixed one for the same path answer requests 1 and 2 from the script
  // and request 3 onwards from the fixed reply. A route's handler that returns nullopt passes the
  // request on to the general handlers, and then to the 404.
  FakeReply answer(const RecordedRequest& req) {
    Handler chosen;
    std::vector<Handler> fallbacks;
    {
      std::lock_guard lock(mutex);
      for (auto& r : routes) {
        if (r.method != req.method || r.path != req.path) continue;
        if (!r.scripted.empty()) {
          FakeReply reply = std::move(r.scripted.front());
          r.scripted.pop_front();
          return reply;
        }
        // Copied, not moved, because the same reply has to serve later requests too.
        if (r.fixed) return *r.fixed;
        if (r.handler) chosen = r.handler;
      }
      fallbacks = handlers;
    }
    // Handlers run without the lock so that they may look at the recorded requests.
    if (chosen)
      if (auto reply = chosen(req)) return std::move(*reply);
    for (auto& h : fallbacks)
      if (auto reply = h(req)) return std::move(*reply);
    return FakeReply::json(404,
                           Json{{"error", "not_found"},
                                {"message", fmt::format("no fake route for {} {}", req.method, req.path)}});
  }

  // Suspends one connection until the time is up or release_stalls() cancels the timer; the others
  // keep running on the same thread.
  asio::awaitable<void> stall(std::optional<std::chrono::milliseconds> stall_for) {
    auto timer = std::make_shared<asio::steady_timer>(io);
    {
      std::lock_guard lock(mutex);
      // Checked under the same lock that adds the timer to the list. A release therefore either is
      // seen here or finds the timer there, and no stall slips between the two.
      if (released) co_return;
      if (stall_for) {
        timer->expires_after(*stall_for);
      } else {
        timer->expires_at(asio::steady_timer::time_point::max());
      }
      stalls.push_back(timer);
    }
    // A cancelled wait arrives as an error value instead of an exception, so the caller goes on
    // and sends the rest of the reply.
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  }

  // Returns nullopt when no WebSocket handler has this path, which sends the request on to the
  // ordinary routes.
  std::optional<std::variant<WebSocketSession, FakeReply>> upgrade(const RecordedRequest& req) {
    WebSocketHandler chosen;
    {
      std::lock_guard lock(mutex);
      // The loop runs to the end, so the handler registered last for a path wins. It is copied out
      // and called without the lock, which lets it look at the recorded requests.
      for (const auto& [path, handler] : websockets)
        if (path == req.path) chosen = handler;
    }
    if (!chosen) return std::nullopt;
    return chosen(req);
  }

  // The connection from its accepted upgrade on: each message in, the session's answers out.
  asio::awaitable<void> converse(tcp::socket socket, const http::request<http::string_body>& request,
                                 WebSocketSession session) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    // The request is a reference into serve's parser. It stays valid because serve is suspended on
    // this coroutine until the conversation ends.
    auto [aec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (aec) co_return;
    boost::beast::flat_buffer buffer;
    for (;;) {
      auto [rec, rn] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (rec) co_return;
      const std::string message = boost::beast::buffers_to_string(buffer.data());
      // Emptied before the next read, which would otherwise append to the old message. The text
      // was copied out above.
      buffer.consume(buffer.size());
      for (const auto& answer : session(message)) {
        ws.text(true);
        auto [wec, wn] = co_await ws.async_write(asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
        if (wec) co_return;
      }
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    boost::system::error_code nodelay_ec;
    // Head and body go out as separate writes; without this, delayed ACKs add 40 ms to each reply.
    socket.set_option(tcp::no_delay(true), nodelay_ec);
    // Lives as long as the connection: a read may take in the start of the next request, and those
    // bytes must still be there for the next round.
    boost::beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message only, so each request gets its own. The limits allow 1 GiB of
      // body and 1 MiB of headers, for large uploads in tests.
      http::request_parser<http::string_body> parser;
      parser.body_limit(std::uint64_t{1} << 30);
      parser.header_limit(1 << 20);
      auto [hec, hn] =
          co_await http::async_read_header(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (hec) break;
      // A client that asks first would otherwise wait before sending its body.
      if (auto expect = parser.get().find(http::field::expect);
          expect != parser.get().end() && iequals(expect->value(), "100-continue")) {
        auto [cec, cn] = co_await asio::async_write(
            socket, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")),
            asio::as_tuple(asio::use_awaitable));
        if (cec) break;
      }
      // Continues with the same parser, so the headers already read are kept and only the body is
      // added.
      auto [ec, n] = co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      auto& msg = parser.get();
      RecordedRequest rec;
      rec.method = std::string(msg.method_string());
      rec.target = std::string(msg.target());
      rec.path = rec.target.substr(0, rec.target.find('?'));
      for (const auto& f : msg)
        rec.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      rec.body = std::move(msg.body());
      bool keep_alive = msg.keep_alive();
      {
        std::lock_guard lock(mutex);
        // Recorded before the reply is chosen, so a client that has its answer can rely on the
        // request being in requests(). Requests that end in a fault are recorded as well.
        recorded.push_back(rec);
      }
      arrived.notify_all();

      std::optional<std::variant<WebSocketSession, FakeReply>> upgraded;
      if (websocket::is_upgrade(msg)) upgraded = upgrade(rec);
      if (upgraded && std::holds_alternative<WebSocketSession>(*upgraded)) {
        // The socket has moved into the conversation, so the shutdown at the end of this coroutine
        // must not be reached.
        co_await converse(std::move(socket), msg, std::get<WebSocketSession>(std::move(*upgraded)));
        co_return;
      }
      FakeReply reply = upgraded ? std::get<FakeReply>(std::move(*upgraded)) : answer_from_any_origin(rec);
      bool head_only = rec.method == "HEAD";
      // A reply with a fault ends the connection, even if the client asked to keep it.
      bool close = !keep_alive || reply.fault != Fault::None;
      for (const auto& [k, v] : reply.headers)
        if (iequals(k, "connection") && iequals(v, "close")) close = true;

      if (reply.fault == Fault::CloseBeforeStatus) break;

      // The closing is announced only for a reply without a fault; with one, the client learns of
      // it from the connection itself.
      std::string head = head_of(reply, close && reply.fault == Fault::None);
      auto [wec, wn] =
          co_await asio::async_write(socket, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
      if (wec) break;
      if (reply.fault == Fault::StallAfterHeaders) co_await stall(reply.stall_for);

      std::string_view body = head_only ? std::string_view() : std::string_view(reply.body);
      std::uint64_t length = head_only ? 0 : body.size() + reply.zero_padding;
      if (reply.fault == Fault::CutBody) length = std::min<std::uint64_t>(length, reply.cut_at);
      bool failed = false;
      // At least 1, because a chunk size of 0 would never advance the offset.
      const std::size_t step = std::max<std::size_t>(1, reply.chunk_size);
      static const std::string zeros(256 * 1024, '\0');
      // Sends the body first and then the zeros from one shared 256 KiB block. A 10-byte body with
      // 300000 bytes of padding goes out as pieces of 10, 262144 and 37856.
      for (std::uint64_t off = 0; off < length && !failed;) {
        if (reply.hold_at && off == *reply.hold_at) co_await stall(std::nullopt);
        std::uint64_t n = off < body.size() ? std::min<std::uint64_t>(step, body.size() - off) : zeros.size();
        n = std::min(n, length - off);
        // Ends a piece exactly at the hold, or the check for equality above would step over it.
        // With hold_at 20000 and chunks of 16384 the pieces are 16384 and 3616, then comes the
        // pause.
        if (reply.hold_at && off < *reply.hold_at) n = std::min(n, *reply.hold_at - off);
        std::string_view piece =
            off < body.size() ? body.substr(off, n) : std::string_view(zeros).substr(0, n);
        off += n;
        std::string framed;
        if (reply.chunked) {
          // The size line is in hex, so a piece of 16384 bytes starts with "4000".
          framed = fmt::format("{:x}\r\n", piece.size());
          framed.append(piece);
          framed += "\r\n";
          piece = framed;
        }
        auto [bec, bn] = co_await asio::async_write(socket, asio::buffer(piece.data(), piece.size()),
                                                    asio::as_tuple(asio::use_awaitable));
        failed = static_cast<bool>(bec);
      }
      if (failed) break;
      // The zero-length chunk ends a chunked body. A CutBody reply goes without it, so the client
      // can tell that the body is incomplete.
      if (reply.chunked && !head_only && reply.fault == Fault::None) {
        auto [cec, cn] = co_await asio::async_write(socket, asio::buffer(std::string_view("0\r\n\r\n")),
                                                    asio::as_tuple(asio::use_awaitable));
        if (cec) break;
      }
      if (close) break;
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        // Only a cancelled or closed acceptor ends the loop; after another error it goes on
        // accepting.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

// The throwing calls come before the thread starts, so a port that cannot be bound leaves no
// thread behind. The accept loop is spawned before run(), which would return at once without work.
FakeHttpServer::FakeHttpServer(std::uint16_t port) : m_impl(std::make_unique<Impl>()) {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  m_impl->acceptor.open(ep.protocol());
  m_impl->acceptor.set_option(asio::socket_base::reuse_address(true));
  m_impl->acceptor.bind(ep);
  m_impl->acceptor.listen();
  // Read back after bind, since port 0 becomes a real number only then.
  m_impl->port = m_impl->acceptor.local_endpoint().port();
  asio::co_spawn(m_impl->io, m_impl->accept_loop(), asio::detached);
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Stop does not wait for open or stalled connections. Joining comes next, so that no coroutine
  // is running when Impl's members are destroyed.
  m_impl->io.stop();
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::uint16_t FakeHttpServer::port() const {
  // Needs no lock: it is set before the thread starts and not changed afterwards.
  return m_impl->port;
}

std::string FakeHttpServer::base_url() const {
  return fmt::format("http://127.0.0.1:{}", m_impl->port);
}

void FakeHttpServer::script(std::string method, std::string path, std::vector<FakeReply> replies) {
  std::lock_guard lock(m_impl->mutex);
  auto& r = m_impl->route_for(std::move(method), std::move(path));
  for (auto& reply : replies) r.scripted.push_back(std::move(reply));
}

void FakeHttpServer::route(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(m_impl->mutex);
  auto& r = m_impl->route_for(std::move(method), std::move(path));
  r.fixed = std::move(reply);
  // Fixed reply and handler replace each other, while scripted replies still queued stay and are
  // used first.
  r.handler = nullptr;
}

void FakeHttpServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(m_impl->mutex);
  auto& r = m_impl->route_for(std::move(method), std::move(path));
  r.fixed.reset();
  r.handler = std::move(handler);
}

void FakeHttpServer::add_handler(Handler handler) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->handlers.push_back(std::move(handler));
}

void FakeHttpServer::websocket(std::string path, WebSocketHandler handler) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->websockets.emplace_back(std::move(path), std::move(handler));
}

void FakeHttpServer::allow_any_origin() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->any_origin = true;
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->recorded;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view method,
                                                         std::string_view path) const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : m_impl->recorded)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->recorded.size();
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->recorded.clear();
}

bool FakeHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  // Counts what is recorded since the last clear_requests(), not what arrives during the call, so
  // it returns at once if n are already there. The wait gives up the mutex, which serve needs to
  // record.
  return m_impl->arrived.wait_for(lock, limit, [&] { return m_impl->recorded.size() >= n; });
}

void FakeHttpServer::release_stalls() {
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->released = true;
  }
  // The timers are cancelled on the server's thread. A stall that has just listed its timer
  // reaches its wait before this runs, so the cancel finds something to wake.
  asio::post(m_impl->io, [impl = m_impl.get()] {
    std::vector<std::weak_ptr<asio::steady_timer>> stalls;
    {
      std::lock_guard lock(impl->mutex);
      stalls.swap(impl->stalls);
    }
    for (auto& w : stalls)
      if (auto t = w.lock()) t->cancel();
  });
}

}  // namespace tressival::fakes
