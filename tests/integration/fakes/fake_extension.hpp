#pragma once

// A scripted companion extension: a WebSocket client on loopback that finds the bridge through /config
// (or the configuration file), authenticates as told, records every frame it receives in order, answers
// each request as its script says and sends whatever unsolicited messages a test wants. It runs on its
// own thread, so several can be connected at once; every method may be called from the test's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::fakes {

inline constexpr std::string_view kFakeExtensionId = "bhjdkmlepnkaoinpfgcbhjdkmlepnkao";
std::string extension_origin(std::string_view id = kFakeExtensionId);

// Sends `request` as it stands to 127.0.0.1:{port} and returns every byte the server writes until it
// closes the connection.
Result<std::string> http_exchange(std::uint16_t port, std::string_view request);
// A GET of `path` with Host 127.0.0.1:{port} and, when given, an Origin.
Result<std::string> http_get(std::uint16_t port, std::string_view path,
                             const std::optional<std::string>& origin = std::nullopt);
// The body of an HTTP answer (after the blank line).
std::string http_body(std::string_view answer);

// The reply action the extension answers a request action with ("markSold" -> "markSoldComplete").
std::string reply_action_for(std::string_view request_action);

// What a working extension answers to a request of any action of the protocol, built from the request:
// a post with its marketplace address and one photo id per photo, deletes with one result per post,
// a signed-in session, synchronised listings for the known ids, conversations and a thread. An action
// it does not know gets {"success":true}.
Json canned_reply_fields(const Json& request);

// How the fake answers one request action.
struct ReplyScript {
  enum class Kind {
    Reply,           // the right reply action with the request's id
    WrongRequestId,  // the right reply action with an id no one waits for
    UnknownAction,   // an action the bridge does not know, with the request's id
    Never,           // no answer
    Twice,           // the right reply, sent two times
    Drop,            // the connection is dropped (no close frame) when the request arrives
    Hold,            // answered like Reply when the test calls release()
    Canned,          // canned_reply_fields of the request, merged with `fields`
  };
  Kind kind = Kind::Reply;
  // Merged into the reply (the fake adds `action` and `requestId`).
  Json fields = Json{{"success", true}};
  // Replaces the reply action of Reply, Twice and Hold; the unknown action of UnknownAction.
  std::optional<std::string> action;

  static ReplyScript reply(Json fields = Json{{"success", true}}) {
    return {Kind::Reply, std::move(fields), {}};
  }
  static ReplyScript never() { return {Kind::Never, Json::object(), {}}; }
  static ReplyScript canned(Json extra = Json::object()) { return {Kind::Canned, std::move(extra), {}}; }
  // The extension stopped at `stage` and says why.
  static ReplyScript failure(std::string stage, std::string error) {
    return reply(Json{{"error", std::move(error)}, {"stage", std::move(stage)}, {"success", false}});
  }
  // The extension itself lost the marketplace's confirmation: the post may or may not exist.
  static ReplyScript unverified(std::string error) { return failure("response_lost", std::move(error)); }
  // The connection is gone while the request is open; the bridge answers for the extension.
  static ReplyScript lost_contact() { return of(Kind::Drop); }
  static ReplyScript of(Kind kind) { return {kind, Json{{"success", true}}, {}}; }
};

struct CloseSeen {
  bool close_frame = false;  // false: the connection just ended
  std::uint16_t code = 0;    // 0 when the close frame carried no status code
};

class FakeExtension {
 public:
  struct Options {
    std::string origin = extension_origin();  // empty: no Origin header
    std::optional<std::string> ext_version = "1.0.0";
    std::optional<std::uint32_t> protocol_version = 1;
    // Answers the bridge's keep-alive ping with {"action":"pong"} (no requestId).
    bool answer_pings = false;
    // Actions without a script get ReplyScript::canned() instead of ReplyScript::reply().
    bool canned_by_default = false;
    // Requests are kept among frames() like every other frame; a benchmark that answers thousands and
    // reads none turns this off, so that the fake's memory does not grow with every request.
    bool keep_request_frames = true;
  };

  FakeExtension();
  explicit FakeExtension(Options options);
  ~FakeExtension();
  FakeExtension(const FakeExtension&) = delete;
  FakeExtension& operator=(const FakeExtension&) = delete;

  // Discovery: GET /config with this extension's origin, the answer's body as JSON.
  Result<Json> fetch_config(std::uint16_t port) const;
  // Polls /config as the companion does until an answer carries the secret (the bridge may first be
  // waiting for the agent to allow this extension); every answer seen is kept in `answers`.
  Result<std::string> wait_for_secret(std::uint16_t port,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10),
                                      std::vector<Json>* answers = nullptr) const;
  // The port and secret from an "extension-config.json".
  static Result<std::pair<std::uint16_t, std::string>> read_config_file(const std::filesystem::path& path);

  // The WebSocket handshake alone, with Host 127.0.0.1:{port} and this extension's Origin.
  Result<void> connect(std::uint16_t port);
  // Discovery by /config (polled until it carries the secret), handshake, authentication and the
  // welcome: a live session.
  Result<void> connect_and_authenticate(std::uint16_t port);
  // The same with a secret already known (from the configuration file).
  Result<void> connect_and_authenticate(std::uint16_t port, const std::string& secret);

  // The authenticate message; none leaves the `secret` member out.
  void authenticate(const std::optional<std::string>& secret);
  void send(const Json& message);
  void send_text(std::string text);
  void send_binary(std::string bytes);
  // A close frame (the bridge's answer is awaited by the WebSocket layer).
  void close();
  // The TCP connection ends without a close frame.
  void drop();

  // Scripts. An action without a script gets ReplyScript::reply() (canned() when the options say so).
  void script(const std::string& request_action, ReplyScript script);
  // Answers every held request of that action (all actions when empty).
  void release(const std::string& request_action = "");

  // Every text frame received, in order (a frame that is not JSON is kept as a JSON string).
  std::vector<Json> frames() const;
  // The frames whose `action` is `action`.
  std::vector<Json> frames_with_action(std::string_view action) const;
  // Waits (at most `limit`, real time) until a frame satisfies `match`; frames already received count.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& match,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until `count` frames with that action have arrived; returns the last of them.
  std::optional<Json> wait_for_action(std::string_view action, std::size_t count = 1,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until the connection has ended.
  std::optional<CloseSeen> wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool is_open() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> m_impl;
};

}  // namespace tressival::fakes
