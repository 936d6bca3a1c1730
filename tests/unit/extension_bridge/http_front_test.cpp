#include "extension_bridge/http_front.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tressival::extension_bridge {
namespace {

constexpr std::uint16_t kPort = 52849;

std::string request(const std::string& first_line, const std::string& headers) {
  return first_line + "\r\n" + headers + "\r\n";
}

struct HostCase {
  const char* name;
  std::string text;
  bool allowed;
};

TEST(IsAllowedHost, AcceptsOnlyTheThreeLoopbackNamesWithTheBoundPort) {
  const std::vector<HostCase> cases = {
      {"ipv4", request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\n"), true},
      {"localhost", request("GET /ping HTTP/1.1", "Host: localhost:52849\r\n"), true},
      {"ipv6", request("GET /ping HTTP/1.1", "Host: [::1]:52849\r\n"), true},
      {"lower-case name, upper-case host", request("GET /ping HTTP/1.1", "host: LOCALHOST:52849\r\n"), true},
      {"blanks around the value", request("GET /ping HTTP/1.1", "Host:   127.0.0.1:52849  \r\n"), true},
      {"unicode space around the value",
       request("GET /ping HTTP/1.1", "Host:\u00a0127.0.0.1:52849\u3000\r\n"), true},
      {"LF-only lines", "GET /ping HTTP/1.1\nHost: 127.0.0.1:52849\n\n", true},
      {"no port", request("GET /ping HTTP/1.1", "Host: 127.0.0.1\r\n"), false},
      {"other port", request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52850\r\n"), false},
      {"port with a digit more", request("GET /ping HTTP/1.1", "Host: 127.0.0.1:528490\r\n"), false},
      {"suffix trick", request("GET /ping HTTP/1.1", "Host: 127.0.0.1.evil:52849\r\n"), false},
      {"prefix trick", request("GET /ping HTTP/1.1", "Host: evil.localhost:52849\r\n"), false},
      {"userinfo trick", request("GET /ping HTTP/1.1", "Host: evil@127.0.0.1:52849\r\n"), false},
      {"another loopback address", request("GET /ping HTTP/1.1", "Host: 127.0.0.2:52849\r\n"), false},
      {"no Host line", request("GET /ping HTTP/1.1", "Origin: chrome-extension://x\r\n"), false},
      {"empty Host", request("GET /ping HTTP/1.1", "Host:\r\n"), false},
      {"only the first Host line counts",
       request("GET /ping HTTP/1.1", "Host: evil:1\r\nHost: 127.0.0.1:52849\r\n"), false},
      {"an empty first Host line is not skipped",
       request("GET /ping HTTP/1.1", "Host: \r\nHost: 127.0.0.1:52849\r\n"), false},
      {"X-Host is not Host", request("GET /ping HTTP/1.1", "X-Host: 127.0.0.1:52849\r\n"), false},
      {"empty request", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_host(c.text, kPort), c.allowed) << c.name;
}

struct OriginCase {
  const char* name;
  std::optional<std::string> origin;
  OriginKind open;        // no ids set
  OriginKind restricted;  // ids {"aaa", "bbb"}
};

TEST(ClassifyOrigin, PrefixRuleWithoutIdsAndExactIdsWithThem) {
  const ExtensionIdPolicy open{};
  const ExtensionIdPolicy restricted{{"aaa", "bbb"}};
  const std::vector<OriginCase> cases = {
      {"absent", std::nullopt, OriginKind::Absent, OriginKind::Absent},
      {"empty", "", OriginKind::Absent, OriginKind::Absent},
      {"allowed id", "chrome-extension://aaa", OriginKind::Extension, OriginKind::Extension},
      {"second allowed id", "chrome-extension://bbb", OriginKind::Extension, OriginKind::Extension},
      {"other id", "chrome-extension://zzz", OriginKind::Extension, OriginKind::OtherExtension},
      {"allowed id as a prefix", "chrome-extension://aaab", OriginKind::Extension,
       OriginKind::OtherExtension},
      {"allowed id with a path", "chrome-extension://aaa/", OriginKind::Extension,
       OriginKind::OtherExtension},
      {"bare scheme", "chrome-extension://", OriginKind::Extension, OriginKind::OtherExtension},
      {"scheme in capitals", "Chrome-Extension://aaa", OriginKind::Foreign, OriginKind::Foreign},
      {"one slash", "chrome-extension:/aaa", OriginKind::Foreign, OriginKind::Foreign},
      {"null origin", "null", OriginKind::Foreign, OriginKind::Foreign},
      {"loopback page", "http://127.0.0.1:52849", OriginKind::Foreign, OriginKind::Foreign},
      {"scheme later in the value", "https://evil/chrome-extension://aaa", OriginKind::Foreign,
       OriginKind::Foreign},
      {"other browser's extension", "moz-extension://aaa", OriginKind::Foreign, OriginKind::Foreign},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_origin(c.origin, open), c.open) << c.name;
    EXPECT_EQ(classify_origin(c.origin, restricted), c.restricted) << c.name;
  }
}

TEST(RequestOrigin, FirstOriginLineTrimmedAndEmptyMeansNone) {
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "origin:  chrome-extension://a \r\n")),
            "chrome-extension://a");
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "ORIGIN: x\r\nOrigin: y\r\n")), "x");
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "Origin:   \r\n")), std::nullopt);
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "Host: h\r\n")), std::nullopt);
  // The value is everything after the first colon.
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "Origin: http://a:1\r\n")), "http://a:1");
}

TEST(ClassifyRequest, DiscoveryRoutesAndPreflightAreHttpEverythingElseWebSocket) {
  const std::vector<std::pair<std::string, RequestKind>> cases = {
      {"GET /ping HTTP/1.1\r\nHost: h\r\n\r\n", RequestKind::Http},
      {"GET /config HTTP/1.1\r\n\r\n", RequestKind::Http},
      {"GET /configuration HTTP/1.1\r\n\r\n", RequestKind::Http},
      {"OPTIONS /anything HTTP/1.1\r\n\r\n", RequestKind::Http},
      {"GET /ping HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", RequestKind::WebSocket},
      {"GET /config HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", RequestKind::WebSocket},
      {"OPTIONS / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", RequestKind::Http},
      {"POST /ping HTTP/1.1\r\n\r\n", RequestKind::WebSocket},
      {"get /ping HTTP/1.1\r\n\r\n", RequestKind::WebSocket},
      {" OPTIONS / HTTP/1.1\r\n\r\n", RequestKind::WebSocket},
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", RequestKind::WebSocket},
      {"", RequestKind::WebSocket},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(classify_request(text), kind) << text;
}

TEST(Answers, ExactBytes) {
  EXPECT_EQ(
      preflight_answer(std::nullopt),
      "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: "
      "Content-Type, X-Bridge-Secret\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(
      preflight_answer("chrome-extension://a"),
      "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: chrome-extension://a\r\nAccess-Control-Allow-Methods: "
      "GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type, X-Bridge-Secret\r\nContent-Length: "
      "0\r\n\r\n");
  EXPECT_EQ(json_answer(std::nullopt, "{}"),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Methods: GET, POST, "
            "OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type, X-Bridge-Secret\r\nContent-Length: "
            "2\r\n\r\n{}");
  EXPECT_EQ(refusal_answer("why"),
            "HTTP/1.1 403 Forbidden\r\nContent-Length: 14\r\nConnection: close\r\n\r\nForbidden: why");
}

const std::string kSecret(64, 'a');

TEST(AnswerHttpRequest, PingWithoutOriginHasNoSecretAndNoCorsLine) {
  auto out =
      answer_http_request(request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\n"), kPort, kSecret, {});
  EXPECT_EQ(out.answer, json_answer(std::nullopt, R"({"app":"tressival","status":"ok"})"));
  EXPECT_EQ(out.route, "/ping");
  EXPECT_FALSE(out.refusal);
}

TEST(AnswerHttpRequest, PingFromTheExtensionEchoesItsOriginAndCarriesTheSecret) {
  auto out = answer_http_request(
      request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://aaa\r\n"), kPort,
      kSecret, {});
  EXPECT_EQ(out.answer, json_answer("chrome-extension://aaa", R"({"app":"tressival","bridgeSecret":")" +
                                                                  kSecret + R"(","status":"ok"})"));
}

TEST(AnswerHttpRequest, ConfigFromTheExtension) {
  auto out = answer_http_request(
      request("GET /config HTTP/1.1", "Host: localhost:52849\r\nOrigin: chrome-extension://aaa\r\n"), kPort,
      kSecret, {});
  EXPECT_EQ(out.answer, json_answer("chrome-extension://aaa",
                                    R"({"app":"tressival","auth_secret":")" + kSecret +
                                        R"(","protocol_version":1,"ws_url":"ws://127.0.0.1:52849"})"));
  EXPECT_EQ(out.route, "/config");
}

TEST(AnswerHttpRequest, WithIdsSetAnotherExtensionIsAnsweredWithoutSecretOrCors) {
  const ExtensionIdPolicy ids{{"aaa"}};
  auto config = answer_http_request(
      request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://zzz\r\n"), kPort,
      kSecret, ids);
  EXPECT_EQ(config.answer,
            json_answer(std::nullopt,
                        R"({"app":"tressival","protocol_version":1,"ws_url":"ws://127.0.0.1:52849"})"));
  auto ping = answer_http_request(
      request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://zzz\r\n"), kPort,
      kSecret, ids);
  EXPECT_EQ(ping.answer, json_answer(std::nullopt, R"({"app":"tressival","status":"ok"})"));
  auto allowed = answer_http_request(
      request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://aaa\r\n"), kPort,
      kSecret, ids);
  EXPECT_NE(allowed.answer.find(kSecret), std::string::npos);
}

TEST(AnswerHttpRequest, Refusals) {
  struct Case {
    std::string text;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {request("GET /ping HTTP/1.1", "Host: 127.0.0.1:1\r\n"), kHttpHostRefused},
      {request("GET /ping HTTP/1.1", ""), kHttpHostRefused},
      // Host is tested before Origin.
      {request("GET /ping HTTP/1.1", "Host: evil:52849\r\nOrigin: http://evil\r\n"), kHttpHostRefused},
      {request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: http://127.0.0.1:8080\r\n"),
       kHttpOriginRefused},
      {request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: null\r\n"), kHttpOriginRefused},
      {request("OPTIONS /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: https://evil.example\r\n"),
       kHttpOriginRefused},
  };
  for (const auto& c : cases) {
    auto out = answer_http_request(c.text, kPort, kSecret, {});
    EXPECT_EQ(out.refusal, std::string(c.reason)) << c.text;
    EXPECT_EQ(out.answer, refusal_answer(c.reason)) << c.text;
    EXPECT_EQ(out.answer.find(kSecret), std::string::npos);
  }
}

TEST(AnswerHttpRequest, PreflightForAnyPath) {
  auto from_extension = answer_http_request(
      request("OPTIONS /whatever HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://aaa\r\n"),
      kPort, kSecret, {});
  EXPECT_EQ(from_extension.answer, preflight_answer("chrome-extension://aaa"));
  EXPECT_FALSE(from_extension.route);
  auto without_origin =
      answer_http_request(request("OPTIONS / HTTP/1.1", "Host: 127.0.0.1:52849\r\n"), kPort, kSecret, {});
  EXPECT_EQ(without_origin.answer, preflight_answer(std::nullopt));
}

TEST(WebSocketRefusal, NeedsAnAllowedHostAndTheExtensionOrigin) {
  const ExtensionIdPolicy ids{{"aaa"}};
  struct Case {
    std::string headers;
    std::optional<std::string_view> open;
    std::optional<std::string_view> restricted;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://aaa\r\n", std::nullopt, std::nullopt},
      {"Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://zzz\r\n", std::nullopt, kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\n", kWebSocketOriginRefused, kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\nOrigin: \r\n", kWebSocketOriginRefused, kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\nOrigin: null\r\n", kWebSocketOriginRefused, kWebSocketOriginRefused},
      {"Host: 127.0.0.1.evil:52849\r\nOrigin: chrome-extension://aaa\r\n", kWebSocketHostRefused,
       kWebSocketHostRefused},
      {"Origin: chrome-extension://aaa\r\n", kWebSocketHostRefused, kWebSocketHostRefused},
  };
  for (const auto& c : cases) {
    const std::string text = request("GET / HTTP/1.1", "Upgrade: websocket\r\n" + c.headers);
    EXPECT_EQ(websocket_refusal(text, kPort, {}), c.open) << c.headers;
    EXPECT_EQ(websocket_refusal(text, kPort, ids), c.restricted) << c.headers;
  }
}

}  // namespace
}  // namespace tressival::extension_bridge
