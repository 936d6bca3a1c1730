// The stand-in hosted backend as a browser meets it: the page calls it from an origin of its own, so
// every request with a custom header is preceded by a preflight, and an answer without an allowed
// origin is kept from the page whatever its status.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <string>

#include "integration/fakes/fake_backend.hpp"

namespace tressival::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Each row describes one request by its method, target and three switches, together with the
// status and allowed origin expected back. The send function turns a row into a blocking exchange
// on a new connection, and the test compares the answer's status and cross-origin headers with the
// row. The backend is shared by the rows, while no connection is.
struct Case {
  const char* what;
  http::verb method;
  const char* target;
  bool from_page;     // sends the page's Origin
  bool preflight;     // asks Access-Control-Request-Method/-Headers
  bool with_key;      // sends the anonymous key
  unsigned status;
  std::optional<std::string> allowed_origin;
};

http::response<http::string_body> send(std::uint16_t port, const Case& c, const std::string& key) {
  asio::io_context io;
  tcp::socket socket(io);
  tcp::resolver resolver(io);
  asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
  http::request<http::string_body> req{c.method, c.target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (c.from_page) req.set(http::field::origin, "tressival://localhost");
  if (c.preflight) {
    // These two headers are what make an OPTIONS request a preflight. The last row of the table
    // leaves them out and is treated as an ordinary request.
    req.set(http::field::access_control_request_method, "POST");
    req.set(http::field::access_control_request_headers, "apikey, authorization, content-type");
  }
  if (c.with_key) req.set("apikey", key);
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  // Reads one whole response, headers and body; the buffer holds any bytes received beyond what
  // the parser has used.
  http::read(socket, buffer, res);
  return res;
}

TEST(HostedBackendStandIn, AnswersThePagesCrossOriginRequestsAsAnOpenGatewayDoes) {
  fakes::FakeBackend backend;
  // The first and last rows are both OPTIONS without a key, yet expect 200 and 401: the key check
  // is skipped for a preflight only. The 401 rows still expect "*", since a page could not read
  // the refusal otherwise.
  const Case cases[] = {
      {"a preflight is allowed without a key", http::verb::options, "/rest/v1/rpc/reset_stuck_open_house_posts",
       true, true, false, 200, "*"},
      {"the health probe from the page", http::verb::get, "/auth/v1/health", true, false, true, 200, "*"},
      {"a refusal can be read by the page", http::verb::get, "/auth/v1/health", true, false, false, 401, "*"},
      {"a request without an origin is answered as before", http::verb::get, "/auth/v1/health", false, false,
       true, 200, std::nullopt},
      {"an OPTIONS that is no preflight reaches the gateway's key check", http::verb::options,
       "/auth/v1/health", true, false, false, 401, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto res = send(backend.server().port(), c, backend.anon_key());
    EXPECT_EQ(res.result_int(), c.status);
    const auto allowed = res.find(http::field::access_control_allow_origin);
    // An empty optional means the header must be absent, not merely blank. "(none)" makes a
    // missing header show up as a readable mismatch.
    if (c.allowed_origin)
      EXPECT_EQ(allowed == res.end() ? std::string("(none)") : std::string(allowed->value()), *c.allowed_origin);
    else
      EXPECT_EQ(allowed, res.end());
    // The allowed headers must match the requested list as a whole text, while the allowed methods
    // need only include POST.
    if (c.preflight) {
      EXPECT_EQ(res[http::field::access_control_allow_headers], "apikey, authorization, content-type");
      EXPECT_NE(std::string(res[http::field::access_control_allow_methods]).find("POST"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tressival::testing
