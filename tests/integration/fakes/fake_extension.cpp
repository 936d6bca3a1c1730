/*
 * Plays the extension's side of the bridge protocol over loopback: blocking HTTP calls for
 * discovery, then a WebSocket session run by one io_context thread. Methods that act on the
 * connection post work to that thread, where read_loop records a frame, on_message and answer pick
 * the reply its script asks for, and queue_frame hands it to write_loop. The stream and outgoing
 * queue stay on that thread; received frames, scripts, held requests and connection state are
 * shared under one mutex. Waiting methods sleep on the condition variable that read_loop signals.
 * Frames sent before a connection exists are dropped.
 */
#include "integration/fakes/fake_extension.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "support/atomic_file.hpp"
#include "support/runtime.hpp"

namespace tressival::fakes {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

std::string extension_origin(std::string_view id) {
  return fmt::format("chrome-extension://{}", id);
}

// Blocking, with a socket that lives for this call only. The answer ends when the server closes
// the connection; neither a Content-Length nor a chunked encoding is looked at, and the headers
// are returned along with the body.
Result<std::string> http_exchange(std::uint16_t port, std::string_view request) {
  asio::io_context io;
  tcp::socket socket(io);
  error_code ec;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  if (ec) return err(fmt::format("connect: {}", ec.message()));
  // A bridge that never answers must not hang the test.
  timeval limit{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  asio::write(socket, asio::buffer(request), ec);
  // A server that closed at once still has its answer (or its end) to read.
  if (ec && ec != asio::error::broken_pipe && ec != asio::error::connection_reset)
    return err(fmt::format("write: {}", ec.message()));
  std::string answer;
  char buf[4096];
  while (true) {
    std::size_t n = socket.read_some(asio::buffer(buf), ec);
    // Appended before the error is examined: a failed read reports n = 0, so nothing stray gets
    // in. A reset counts as an ordinary end, and what arrived before it is still returned.
    answer.append(buf, n);
    if (ec == asio::error::eof || ec == asio::error::connection_reset) break;
    if (ec) return err(fmt::format("read: {}", ec.message()));
  }
  return answer;
}

Result<std::string> http_get(std::uint16_t port, std::string_view path,
                             const std::optional<std::string>& origin) {
  std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", path, port);
  if (origin) request += fmt::format("Origin: {}\r\n", *origin);
  request += "\r\n";
  return http_exchange(port, request);
}

// Cuts at the first blank line and skips its four characters. An answer without one gives an empty
// string, and a chunked body comes back undecoded.
std::string http_body(std::string_view answer) {
  auto end = answer.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

// Irregular replies are listed in the table; any other action gets the suffix, so "delete" becomes
// "deleteComplete". The std::less<> comparator lets find() take the string_view without building a
// std::string.
std::string reply_action_for(std::string_view action) {
  static const std::map<std::string, std::string, std::less<>> kReplies = {
      {"updatePrice", "priceUpdateComplete"},
      {"ping", "pong"},
  };
  if (auto it = kReplies.find(action); it != kReplies.end()) return it->second;
  return fmt::format("{}Complete", action);
}

namespace {

// A missing key or a value that is not an array counts as an empty list. Items that are not
// strings are skipped, so counts taken from the result can be smaller than the array in the
// request.
std::vector<std::string> text_items_of(const Json& request, const char* key) {
  std::vector<std::string> out;
  auto it = request.find(key);
  if (it == request.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// Lets an id arrive as a string or a number: 42 comes back as "42". A missing key, null, a boolean
// or a nested value gives the fallback, and so does an `object` that is no JSON object.
std::string text_of(const Json& object, const char* key, std::string fallback = "") {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return fallback;
}

// A string requestId is what separates a request, which is answered by script, from an unsolicited
// message such as the keep-alive ping.
bool is_request(const Json& message) {
  if (!message.is_object()) return false;
  auto id = message.find("requestId");
  return id != message.end() && id->is_string();
}

// Only the number of urls matters, not their text: two urls with the prefix "photo-" give
// "photo-1" and "photo-2".
Json photo_ids_for(const std::vector<std::string>& urls, const std::string& prefix) {
  Json ids = Json::array();
  for (std::size_t i = 0; i < urls.size(); ++i) ids.push_back(fmt::format("{}{}", prefix, i + 1));
  return ids;
}

}  // namespace

// Works from the request alone and keeps no state, so equal requests get equal answers within a
// run. The caller adds `action` and `requestId`; a request whose action is missing falls through
// to the plain success at the end.
Json canned_reply_fields(const Json& request) {
  const std::string action = text_of(request, "action");
  if (action == "postViaComposer") {
    const Json listing = request.value("listing", Json());
    const std::string ref = text_of(listing, "id", "listing");
    // Derived from the listing's id so that posting the same listing again yields the same post
    // id. The remainder is not padded: a hash ending in 00042 gives "100042". Two listings can
    // share an id if their hashes agree in the last five digits.
    const std::string post_id = fmt::format("1000{}", std::hash<std::string>{}(ref) % 100000);
    return Json{{"facebook_post_url", fmt::format("https://www.facebook.com/marketplace/item/{}/", post_id)},
                {"listing_id", post_id},
                {"photo_ids", photo_ids_for(text_items_of(request, "photo_urls"), "photo-")},
                {"success", true}};
  }
  if (action == "uploadMarketplacePhotos") {
    auto urls = text_items_of(request, "photo_urls");
    return Json{{"listing_id", text_of(request, "listing_id")},
                {"photo_ids", photo_ids_for(urls, "upload-")},
                {"success", true},
                {"uploaded", urls.size()}};
  }
  if (action == "cancelPost")
    return Json{{"cancelled", true}, {"reason", text_of(request, "reason")}, {"success", true}};
  if (action == "delete") {
    // One result per string id, in the order of the request, so deletedCount equals the length of
    // `results`.
    Json results = Json::array();
    auto ids = text_items_of(request, "facebookPostIds");
    for (const auto& id : ids) results.push_back(Json{{"facebookPostId", id}, {"success", true}});
    return Json{{"deletedCount", ids.size()}, {"results", results}, {"success", true}};
  }
  // newPrice is echoed with the JSON type it came in, and is null when the request has none.
  if (action == "updatePrice")
    return Json{{"listingId", text_of(request, "listingId")},
                {"newPrice", request.value("newPrice", Json())},
                {"success", true}};
  if (action == "markSold" || action == "renew")
    return Json{{"listingId", text_of(request, "listingId")}, {"success", true}};
  if (action == "checkFbSession") return Json{{"loggedIn", true}, {"success", true}};
  if (action == "sync") {
    // Only ids the bridge already knows are listed, so an absent or empty knownIds gives a count
    // of 0 and no listings.
    Json listings = Json::array();
    for (const auto& id : text_items_of(request, "knownIds"))
      listings.push_back(Json{{"facebookPostId", id},
                              {"price", "$350,000"},
                              {"status", "active"},
                              {"title", fmt::format("Listing {}", id)}});
    return Json{{"count", listings.size()}, {"listings", listings}, {"success", true}};
  }
  if (action == "fetchConversations")
    return Json{{"conversations", Json::array({Json{{"buyerName", "Jordan Buyer"},
                                                    {"id", "t-1"},
                                                    {"lastMessage", "Is this still available?"},
                                                    {"unread", true}},
                                               Json{{"buyerName", "Sam Seeker"},
                                                    {"id", "t-2"},
                                                    {"lastMessage", "Can I see it Saturday?"},
                                                    {"unread", false}}})},
                {"success", true}};
  if (action == "fetchThread")
    return Json{{"messages", Json::array({Json{{"fromBuyer", true}, {"text", "Is this still available?"}},
                                          Json{{"fromBuyer", false}, {"text", "Yes, it is."}}})},
                {"success", true},
                {"threadId", text_of(request, "threadId")}};
  return Json{{"success", true}};
}

// Held by shared_ptr because posted handlers and coroutines each keep a reference while they run.
// `io` is declared before `work` and `ws`, which are built on it and so are destroyed before it.
struct FakeExtension::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Options o) : options(std::move(o)), work(asio::make_work_guard(io)) {}

  Options options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;

  // Touched on the fake's own thread only.
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  // queue_frame appends here and write_loop takes from the front, so frames leave in the order
  // they were queued.
  std::deque<std::pair<std::string, bool>> outgoing;  // text, binary
  // True from the moment a write_loop is started until it has finished; keeps a second one from
  // starting.
  bool writing = false;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // A deque: the frame being answered stays where it is while later ones are added.
  std::deque<Json> received;
  // Empty while no ending has been recorded; set by read_loop and cleared by the next successful
  // handshake.
  std::optional<CloseSeen> closed;
  // Set by the control callback, since the read that follows may fail with a plain socket error
  // instead of websocket::error::closed.
  bool close_frame_seen = false;
  bool open = false;
  std::map<std::string, ReplyScript> scripts;
  std::vector<Json> held;

  // The route from a test's thread to the stream. post() never runs the handler inside the call,
  // so the caller goes on before the work is done, and the captured shared_ptr keeps the Impl
  // alive until then.
  template <class F>
  void on_thread(F f) {
    asio::post(io, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
  }

  // Must run on the fake's own thread, as `ws`, `outgoing` and `writing` have no lock. Beast
  // allows one pending async_write per stream, so a frame arriving during a write is only queued
  // and the running loop picks it up.
  void queue_frame(std::string data, bool binary) {
    if (!ws) return;
    outgoing.emplace_back(std::move(data), binary);
    if (writing) return;
    writing = true;
    asio::co_spawn(io, write_loop(shared_from_this()), [](std::exception_ptr) {});
  }

  static asio::awaitable<void> write_loop(std::shared_ptr<Impl> self) {
    while (!self->outgoing.empty() && self->ws) {
      // Moved into the coroutine's own frame because asio::buffer does not own its bytes: they
      // have to outlive the co_await, while the queue may grow in the meantime.
      auto [data, binary] = std::move(self->outgoing.front());
      self->outgoing.pop_front();
      self->ws->binary(binary);
      auto [ec, n] = co_await self->ws->async_write(asio::buffer(data), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
    }
    // After a failed write the remaining frames are discarded, and clearing `writing` lets a later
    // queue_frame start a new loop, for instance after a reconnect.
    self->outgoing.clear();
    self->writing = false;
  }

  // Expects a request that passed is_request, since at() throws without a requestId. `action` and
  // `requestId` are written last, so a script's fields cannot replace them.
  Json reply_to(const Json& request, const ReplyScript& script, std::string action) const {
    Json reply = script.fields.is_object() ? script.fields : Json::object();
    if (script.kind == ReplyScript::Kind::Canned) {
      Json canned = canned_reply_fields(request);
      // update() overwrites keys that exist on both sides, so the script wins: fields of
      // {"success":false} turn a canned success into a failure and keep the other canned members.
      canned.update(reply);
      reply = std::move(canned);
    }
    reply["action"] = std::move(action);
    reply["requestId"] = request.at("requestId");
    return reply;
  }

  // Returns a copy, so the test may replace the script while the answer is being built, and the
  // mutex is free again when the Hold case of answer() locks it.
  ReplyScript script_for(const std::string& action) const {
    std::lock_guard lock(mutex);
    if (auto it = scripts.find(action); it != scripts.end()) return it->second;
    return options.canned_by_default ? ReplyScript::canned() : ReplyScript::reply();
  }

  // Runs on the fake's own thread, called by on_message once `action` is known to be a string. It
  // only queues frames; sending happens in write_loop.
  void answer(const Json& request) {
    const std::string action = request.value("action", "");
    const ReplyScript script = script_for(action);
    const std::string reply_action = script.action.value_or(reply_action_for(action));
    switch (script.kind) {
      case ReplyScript::Kind::Reply:
        queue_frame(reply_to(request, script, reply_action).dump(), false);
        break;
      case ReplyScript::Kind::Canned:
        // A working extension reports its steps while it posts.
        if (action == "postViaComposer")
          queue_frame(Json{{"action", "postViaComposerProgress"},
                           {"detail", "listing published"},
                           {"status", "done"},
                           {"step", "publish"}}
                          .dump(),
                      false);
        queue_frame(reply_to(request, script, reply_action).dump(), false);
        break;
      case ReplyScript::Kind::WrongRequestId: {
        Json reply = reply_to(request, script, reply_action);
        // Replaced after reply_to, which always copies the real id in.
        reply["requestId"] = "00000000-0000-4000-8000-000000000000";
        queue_frame(reply.dump(), false);
        break;
      }
      case ReplyScript::Kind::UnknownAction:
        queue_frame(reply_to(request, script, script.action.value_or("mysteryReply")).dump(), false);
        break;
      case ReplyScript::Kind::Never:
        break;
      case ReplyScript::Kind::Twice:
        queue_frame(reply_to(request, script, reply_action).dump(), false);
        queue_frame(reply_to(request, script, reply_action).dump(), false);
        break;
      case ReplyScript::Kind::Drop:
        drop_now();
        break;
      // The request is copied, not referenced, because it may wait here long after read_loop has
      // moved on to other frames.
      case ReplyScript::Kind::Hold: {
        std::lock_guard lock(mutex);
        held.push_back(request);
        break;
      }
    }
  }

  // Due requests are taken out under the lock and answered after it is released, because
  // script_for locks the same non-recursive mutex. The script is looked up again here, so fields
  // changed since the request was held go into the reply. Each request gets one reply, whatever
  // kind its script has by then.
  void release_now(const std::string& action) {
    std::vector<Json> due;
    {
      std::lock_guard lock(mutex);
      for (auto it = held.begin(); it != held.end();) {
        if (action.empty() || it->value("action", "") == action) {
          due.push_back(std::move(*it));
          it = held.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& request : due) {
      ReplyScript script = script_for(request.value("action", ""));
      queue_frame(
          reply_to(request, script, script.action.value_or(reply_action_for(request.value("action", ""))))
              .dump(),
          false);
    }
  }

  // Closes the TCP socket beneath the WebSocket layer, so no close frame is sent. `ws` itself is
  // kept, as read_loop and write_loop may still be using it: their operations fail and they end by
  // themselves. Errors are ignored, which makes a second drop harmless.
  void drop_now() {
    if (!ws) return;
    error_code ec;
    ws->next_layer().shutdown(tcp::socket::shutdown_both, ec);
    ws->next_layer().close(ec);
  }

  // A ping that carries a requestId goes through the scripts like any request; only one without an
  // id depends on answer_pings. Other unsolicited messages get no answer.
  void on_message(const Json& message) {
    if (!message.is_object()) return;
    const auto action = message.find("action");
    if (action == message.end() || !action->is_string()) return;
    if (is_request(message)) {
      answer(message);
      return;
    }
    if (options.answer_pings && *action == "ping") queue_frame(Json{{"action", "pong"}}.dump(), false);
  }

  // One loop runs per connection, from the handshake until a read fails. That failure is the one
  // place where the end of the connection is recorded, whether the bridge closed it, the test
  // closed it or drop_now cut it.
  static asio::awaitable<void> read_loop(std::shared_ptr<Impl> self) {
    beast::flat_buffer buffer;
    while (true) {
      auto [ec, n] = co_await self->ws->async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) {
        CloseSeen seen;
        seen.code = static_cast<std::uint16_t>(self->ws->reason().code);
        std::lock_guard lock(self->mutex);
        seen.close_frame = self->close_frame_seen || ec == websocket::error::closed;
        self->closed = seen;
        self->open = false;
        self->changed.notify_all();
        co_return;
      }
      const bool text = self->ws->got_text();
      std::string data = beast::buffers_to_string(buffer.data());
      // async_read appends to the buffer, so without this the next message would begin with the
      // bytes of this one.
      buffer.consume(buffer.size());
      // Binary frames are neither recorded nor answered.
      if (!text) continue;
      auto parsed = support::parse_json(data);
      Json message = parsed ? std::move(*parsed) : Json(data);
      // Kept before it is answered, so that a test holding the reply finds the request among the frames.
      const Json* answered = &message;
      if (self->options.keep_request_frames || !is_request(message)) {
        std::lock_guard lock(self->mutex);
        self->received.push_back(std::move(message));
        // `message` has been moved from, so the pointer must follow it into the deque. The lock is
        // released before on_message, because answering takes the mutex again.
        answered = &self->received.back();
        self->changed.notify_all();
      }
      self->on_message(*answered);
    }
  }

  // `self` is taken by value so that the coroutine frame owns a reference across each co_await. A
  // new connection replaces `ws`, so connect again only once wait_closed has reported the end of
  // the previous one.
  static asio::awaitable<Result<void>> do_connect(std::shared_ptr<Impl> self, std::uint16_t port) {
    tcp::socket socket(self->io);
    auto [cec] = co_await socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                                               asio::as_tuple(asio::use_awaitable));
    if (cec) co_return err(fmt::format("connect: {}", cec.message()));
    self->ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
    // The decorator edits the upgrade request and therefore has to be installed before the
    // handshake.
    if (!self->options.origin.empty())
      self->ws->set_option(
          websocket::stream_base::decorator([origin = self->options.origin](websocket::request_type& req) {
            req.set(beast::http::field::origin, origin);
          }));
    auto [hec] = co_await self->ws->async_handshake(fmt::format("127.0.0.1:{}", port), "/",
                                                    asio::as_tuple(asio::use_awaitable));
    if (hec) {
      // Without a stream, later sends are dropped by queue_frame instead of being written to a
      // connection that was never upgraded.
      self->ws.reset();
      co_return err(fmt::format("handshake: {}", hec.message()));
    }
    // Seen here, before the layer answers it: the bridge may drop the connection right after its close.
    self->ws->control_callback(
        [weak = std::weak_ptr<Impl>(self)](websocket::frame_type kind, beast::string_view) {
          auto impl = weak.lock();
          if (!impl || kind != websocket::frame_type::close) return;
          std::lock_guard lock(impl->mutex);
          impl->close_frame_seen = true;
        });
    {
      // Traces of an earlier connection are wiped before the new read_loop starts, otherwise
      // wait_closed would return the old ending at once.
      std::lock_guard lock(self->mutex);
      self->open = true;
      self->closed.reset();
      self->close_frame_seen = false;
    }
    asio::co_spawn(self->io, read_loop(self), [](std::exception_ptr) {});
    co_return Result<void>{};
  }
};

FakeExtension::FakeExtension() : FakeExtension(Options{}) {}

FakeExtension::FakeExtension(Options options) : m_impl(std::make_shared<Impl>(std::move(options))) {
  // A raw pointer is enough: the destructor joins this thread before m_impl lets go of the Impl.
  // The work guard keeps run() from returning while nothing is pending.
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

// The order matters. The drop makes pending reads and writes fail so that their coroutines finish,
// resetting the guard then lets run() return, and only after that can join() come back.
FakeExtension::~FakeExtension() {
  m_impl->on_thread([](Impl& impl) { impl.drop_now(); });
  m_impl->work.reset();
  m_impl->thread.join();
}

// The HTTP status is not examined: any answer whose body parses as JSON is returned, and otherwise
// the whole answer goes into the error text.
Result<Json> FakeExtension::fetch_config(std::uint16_t port) const {
  std::optional<std::string> origin;
  if (!m_impl->options.origin.empty()) origin = m_impl->options.origin;
  auto answer = http_get(port, "/config", origin);
  if (!answer) return std::move(answer).take_error();
  auto body = support::parse_json(http_body(*answer));
  if (!body) return err(fmt::format("/config answered no JSON: {}", *answer));
  return std::move(*body);
}

Result<std::pair<std::uint16_t, std::string>> FakeExtension::read_config_file(
    const std::filesystem::path& path) {
  auto text = support::read_file(path);
  if (!text) return std::move(text).take_error();
  auto config = support::parse_json(*text);
  if (!config || !config->is_object()) return err("extension-config.json is not a JSON object");
  const std::string ws_url = config->value("wsUrl", "");
  const std::string prefix = "ws://127.0.0.1:";
  if (!ws_url.starts_with(prefix)) return err(fmt::format("unexpected wsUrl {}", ws_url));
  // stoi stops at the first character that is not a digit, so "8765/path" gives 8765. A missing
  // bridgeSecret gives an empty string, not an error.
  return std::pair{static_cast<std::uint16_t>(std::stoi(ws_url.substr(prefix.size()))),
                   config->value("bridgeSecret", "")};
}

// Blocks until do_connect has finished on the fake's thread, so it must never be called from that
// thread. `done` can be captured by reference because get() keeps this stack frame in place until
// the value is set.
Result<void> FakeExtension::connect(std::uint16_t port) {
  std::promise<Result<void>> done;
  auto future = done.get_future();
  m_impl->on_thread([&done, port](Impl& impl) {
    asio::co_spawn(impl.io, Impl::do_connect(impl.shared_from_this(), port),
                   [&done](std::exception_ptr e, Result<void> r) {
                     if (e) r = err("connect failed with an exception");
                     done.set_value(std::move(r));
                   });
  });
  return future.get();
}

Result<std::string> FakeExtension::wait_for_secret(std::uint16_t port, std::chrono::milliseconds limit,
                                                   std::vector<Json>* answers) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Only an answer without a string auth_secret is retried, every 20 ms; a failed request or a
  // body that is not JSON ends the wait at once. The deadline is checked after each fetch, so even
  // a zero limit makes one attempt.
  while (true) {
    auto config = fetch_config(port);
    if (!config) return std::move(config).take_error();
    if (answers) answers->push_back(*config);
    auto secret = config->find("auth_secret");
    if (secret != config->end() && secret->is_string()) return secret->get<std::string>();
    if (std::chrono::steady_clock::now() >= until) return err("/config carried no auth_secret");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<void> FakeExtension::connect_and_authenticate(std::uint16_t port) {
  auto secret = wait_for_secret(port);
  if (!secret) return std::move(secret).take_error();
  return connect_and_authenticate(port, *secret);
}

Result<void> FakeExtension::connect_and_authenticate(std::uint16_t port, const std::string& secret) {
  // Counted before connecting because received frames survive a reconnect: with one welcome from
  // an earlier session, the call below waits for the second and is not satisfied by the old one.
  const std::size_t welcomes = frames_with_action("connected").size();
  if (auto connected = connect(port); !connected) return connected;
  authenticate(secret);
  if (!wait_for_action("connected", welcomes + 1)) return err("no welcome after authenticating");
  return {};
}

// Members without a value are left out altogether, not sent as null. The message is only queued
// here; waiting for the welcome is up to the caller.
void FakeExtension::authenticate(const std::optional<std::string>& secret) {
  Json message = {{"action", "authenticate"}};
  if (secret) message["secret"] = *secret;
  if (m_impl->options.protocol_version) message["protocolVersion"] = *m_impl->options.protocol_version;
  if (m_impl->options.ext_version) message["extVersion"] = *m_impl->options.ext_version;
  send(message);
}

void FakeExtension::send(const Json& message) {
  send_text(message.dump());
}

// Returns before anything is written. Calls from one thread keep their order, as the handlers are
// posted to a single thread and then queued.
void FakeExtension::send_text(std::string text) {
  m_impl->on_thread(
      [text = std::move(text)](Impl& impl) mutable { impl.queue_frame(std::move(text), false); });
}

void FakeExtension::send_binary(std::string bytes) {
  m_impl->on_thread(
      [bytes = std::move(bytes)](Impl& impl) mutable { impl.queue_frame(std::move(bytes), true); });
}

// Goes straight to the stream and not through `outgoing`, so it does not wait for frames still
// queued there. read_loop records the end, which wait_closed then reports.
void FakeExtension::close() {
  m_impl->on_thread([](Impl& impl) {
    if (!impl.ws) return;
    impl.ws->async_close(websocket::close_code::normal, [self = impl.shared_from_this()](error_code) {});
  });
}

void FakeExtension::drop() {
  m_impl->on_thread([](Impl& impl) { impl.drop_now(); });
}

// Takes effect at the next lookup, which includes requests already held and not yet released.
void FakeExtension::script(const std::string& request_action, ReplyScript script) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->scripts[request_action] = std::move(script);
}

// Posted, so it returns before the replies go out. A test that has seen a request through wait_for
// can release it right away: read_loop records and holds the request without suspending in
// between, so this handler runs after both.
void FakeExtension::release(const std::string& request_action) {
  m_impl->on_thread([request_action](Impl& impl) { impl.release_now(request_action); });
}

// A snapshot copied under the lock; frames that arrive later do not show up in it.
std::vector<Json> FakeExtension::frames() const {
  std::lock_guard lock(m_impl->mutex);
  return {m_impl->received.begin(), m_impl->received.end()};
}

std::vector<Json> FakeExtension::frames_with_action(std::string_view action) const {
  std::vector<Json> out;
  for (auto& f : frames())
    if (f.is_object() && f.value("action", "") == action) out.push_back(f);
  return out;
}

// `match` runs with the mutex held, so it must not call back into this object's locking methods
// such as frames(). Each wake-up scans from the oldest frame and the first match is returned; a
// timeout gives nullopt.
std::optional<Json> FakeExtension::wait_for(const std::function<bool(const Json&)>& match,
                                            std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  std::optional<Json> found;
  m_impl->changed.wait_for(lock, limit, [&] {
    for (const auto& f : m_impl->received)
      if (match(f)) {
        found = f;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Json> FakeExtension::wait_for_action(std::string_view action, std::size_t count,
                                                   std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  std::optional<Json> found;
  m_impl->changed.wait_for(lock, limit, [&] {
    std::size_t seen = 0;
    for (const auto& f : m_impl->received)
      if (f.is_object() && f.value("action", "") == action && ++seen == count) {
        found = f;
        return true;
      }
    return false;
  });
  return found;
}

// Returns at once if the last connection has already ended, and nullopt if the limit passes first.
std::optional<CloseSeen> FakeExtension::wait_closed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  m_impl->changed.wait_for(lock, limit, [&] { return m_impl->closed.has_value(); });
  return m_impl->closed;
}

// Follows what read_loop has noticed, so it can still be true just after close() or drop(); use
// wait_closed to be sure of the end.
bool FakeExtension::is_open() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->open;
}

}  // namespace tressival::fakes
