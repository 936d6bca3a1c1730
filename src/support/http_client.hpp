#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::support {

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  // In the order given; names as written.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::optional<std::string> body{};
  // None: no overall time-out (the commands' default).
  std::optional<std::chrono::milliseconds> timeout{};
  std::optional<std::chrono::milliseconds> connect_timeout{};
  bool follow_redirects = true;
  // Streaming: when set, body bytes go here instead of into the response body; answering false (or
  // throwing) aborts. Both callbacks run on the client's own thread: keep them short.
  std::function<bool(std::string_view chunk)> on_body_chunk{};
  // Streaming: the reply's status and headers, once, before its first body byte; answering false aborts.
  std::function<bool(long status, const std::map<std::string, std::string>& headers)> on_response_head{};
  // Download progress (bytes so far, total when the server announced it).
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress{};
};

struct HttpResponse {
  long status = 0;
  // Header names in lower case; a name given more than once keeps its last value.
  std::map<std::string, std::string> headers{};
  std::string body{};

  bool success() const { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view lower_name) const;
};

enum class HttpErrorKind {
  Network,  // no status arrived: refused, reset, DNS, TLS, time-out before the status line
  Body,     // the status arrived but the body could not be read to its end
  Aborted,  // the body sink asked to stop
};

struct HttpError {
  HttpErrorKind kind;
  std::string message;  // curl's reason
  // Body: the status that arrived before the body failed, so a refusal is still told as one.
  long status = 0;
};

// The outcome of one exchange: a response, or why there is none.
class HttpOutcome {
 public:
  HttpOutcome(HttpResponse r) : m_response(std::move(r)) {}
  HttpOutcome(HttpError e) : m_error(std::move(e)) {}
  bool ok() const { return m_response.has_value(); }
  explicit operator bool() const { return ok(); }
  HttpResponse& response() { return *m_response; }
  const HttpResponse& response() const { return *m_response; }
  HttpResponse* operator->() { return &*m_response; }
  const HttpError& error() const { return *m_error; }

 private:
  std::optional<HttpResponse> m_response;
  std::optional<HttpError> m_error;
};

// An HTTP client on libcurl. One shared curl-multi thread drives every transfer and completes the
// awaiting coroutine on its own executor, so no runtime thread is parked per request. TLS peers are
// always verified. Cancelling the awaiter (asio cancellation, e.g. losing a race with a timer) ends the
// transfer with Aborted. Headers go out as given; a name or value with a line break is refused.
class HttpClient {
 public:
  HttpClient();
  asio::awaitable<HttpOutcome> send(HttpRequest request);
};

// "Network error: {}" with the error's reason: the form the commands answer when a request cannot be sent.
std::string network_error_text(const HttpError& e);
// Reads a reply body as JSON; the error is "Parse error: {}" with the reader's reason.
Result<Json> parse_json_body(std::string_view body);

// Percent-encodes a text for a URL query component (RFC 3986 unreserved characters stay).
std::string url_encode_component(std::string_view text);

}  // namespace tressival::support
