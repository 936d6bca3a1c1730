#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: it records every request and answers scripted
// replies, or misbehaves on cue. The stand-ins for the hosted backend, the application server and the
// download server are built on top of it as handlers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.hpp"

namespace tressival::fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // the target without its query
  HeaderList headers;  // in order, names as sent
  std::string body;

  // The first value of a header, the name compared without case.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  // The token of an "Authorization: Bearer ..." header.
  std::optional<std::string> bearer_token() const;
  // The query's parameters in order, percent-decoded.
  std::vector<std::pair<std::string, std::string>> query() const;
  std::optional<std::string> query_param(std::string_view name) const;
  // The body read as JSON (null when it is not JSON).
  Json json() const;
};

enum class Fault {
  None,
  // The connection closes without a byte of reply. A client may quietly retry a request that died on
  // a reused connection, so script this fault with route(), not as a one-off.
  CloseBeforeStatus,
  // Status and headers go out; the body waits for release_stalls() or stall_for.
  StallAfterHeaders,
  // Content-Length announces the whole body, only cut_at bytes are sent, then the connection closes.
  CutBody,
};

struct FakeReply {
  unsigned status = 200;
  HeaderList headers;  // Content-Length is added unless `chunked`
  std::string body;
  Fault fault = Fault::None;
  bool chunked = false;  // Transfer-Encoding: chunked, so the length is not announced
  std::size_t chunk_size = 16 * 1024;
  std::optional<std::chrono::milliseconds> stall_for;  // StallAfterHeaders: none waits for release
  std::size_t cut_at = 0;                              // CutBody: bytes of the body actually sent
  // Zeros sent after `body` and counted in its length, so that a large file need not be held in memory.
  std::uint64_t zero_padding = 0;
  // The body pauses after this many bytes until release_stalls().
  std::optional<std::uint64_t> hold_at;

  static FakeReply json(unsigned status, const Json& body);
  static FakeReply json(const Json& body) { return json(200, body); }
  static FakeReply text(unsigned status, std::string body, std::string content_type = "text/plain");
  static FakeReply close_before_status();
  static FakeReply stall_after_headers(unsigned status, std::string body,
                                       std::optional<std::chrono::milliseconds> stall_for = std::nullopt);
  // What a proxy answers when the service behind it is down.
  static FakeReply bad_gateway_html();
  static FakeReply cut_body(unsigned status, std::string full_body, std::size_t cut_at);

  FakeReply& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// A handler answers the requests it knows and passes on (nullopt) the others. Handlers run on the
// server's own thread, one request at a time: they must not block.
using Handler = std::function<std::optional<FakeReply>(const RecordedRequest&)>;

// One accepted WebSocket connection, as the server's side sees it: each text message in, the text
// messages to send back, in order. Runs on the server's thread like a handler.
using WebSocketSession = std::function<std::vector<std::string>(const std::string& message)>;
// Given the upgrade request, accepts it with a session or refuses it with an HTTP reply.
using WebSocketHandler = std::function<std::variant<WebSocketSession, FakeReply>(const RecordedRequest&)>;

class FakeHttpServer {
 public:
  // Port 0 picks a free port.
  explicit FakeHttpServer(std::uint16_t port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string base_url() const;

  // Replies by method and path (query ignored). Scripted replies are used once each, in order; a fixed
  // reply or handler answers every time after them.
  void script(std::string method, std::string path, std::vector<FakeReply> replies);
  void route(std::string method, std::string path, FakeReply reply);
  void route(std::string method, std::string path, Handler handler);
  // Tried in the order added, after the routes; what nobody answers gets 404 with a JSON body.
  void add_handler(Handler handler);
  // WebSocket upgrade requests to `path` (query ignored); other requests to it go to the routes.
  void websocket(std::string path, WebSocketHandler handler);
  // Answers a browser's cross-origin requests as an API gateway open to every origin does: a preflight
  // (OPTIONS with Access-Control-Request-Method) gets 200 and the methods and headers asked for, without
  // reaching the routes; every answer to a request that names its Origin allows any origin.
  void allow_any_origin();

  // The requests received so far, in order.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t request_count() const;
  void clear_requests();
  // Waits until at least n requests have arrived; false if that did not happen within `limit`.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Lets every stalled reply finish, now and from here on.
  void release_stalls();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// "a%20b" -> "a b"; '+' stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tressival::fakes
