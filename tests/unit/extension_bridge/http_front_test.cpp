/*
 * Tests the part of the bridge that reads a raw request and decides who is talking: whether the
 * Host is acceptable, what kind of origin it has, and whether it is plain HTTP or a WebSocket. The
 * early tests take these decisions one at a time. The later ones send whole requests through
 * answer_http_request and websocket_refusal and compare complete answers, above all whether the
 * secret is in them. No socket is opened: requests and answers are strings, and the agent's
 * decisions come from agent_answers or are left out.
 */
#include "extension_bridge/http_front.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tressival::extension_bridge {
namespace {

// The requests and expected answers below spell this number out, so it can't be changed here
// alone.
constexpr std::uint16_t kPort = 52849;

// Every header passed in has to bring its own line ending; the one added at the end makes the
// blank line that closes the header block. Empty `headers` gives a request with just its first
// line.
std::string request(const std::string& first_line, const std::string& headers) {
  return first_line + "\r\n" + headers + "\r\n";
}

struct HostCase {
  const char* name;
  std::string text;
  bool allowed;
};

// The value has to match as a whole after trimming, with the port included and letter case
// ignored. Trimming covers Unicode spaces such as U+00A0 and U+3000. The first Host line decides
// even if it is empty, so a good second line can't rescue a request.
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

// Three extension ids of the browser's form: the agent trusts the first and refused the second; a build
// with ids configured names the first two.
const std::string kTrustedId(32, 'a');
const std::string kDeniedId(32, 'b');
const std::string kUnknownId(32, 'c');

// Plays the agent's earlier decisions: any id other than the two known ones, malformed ones
// included, comes back as Unknown.
Pairing agent_answers(std::string_view id) {
  if (id == kTrustedId) return Pairing::Trusted;
  if (id == kDeniedId) return Pairing::Denied;
  return Pairing::Unknown;
}

// The id is appended unchecked, so tests can also build origins with ids that are too long, too
// short or in capitals.
std::string ext(const std::string& id) {
  return "chrome-extension://" + id;
}

// One origin with two expected results, since the same value can be judged differently once ids
// are configured.
struct OriginCase {
  const char* name;
  std::optional<std::string> origin;
  OriginKind paired;      // no ids configured: the agent's answers decide
  OriginKind configured;  // ids {trusted, denied} configured
};

// With ids configured, the list alone decides: the denied id is in it and counts as Extension,
// while the unknown one is OtherExtension. Without a list, the agent's answer decides, and
// Unpaired is kept for well-formed ids it has no answer for. A value that doesn't start with the
// exact lower-case scheme is Foreign in both columns.
TEST(ClassifyOrigin, TheAgentsAnswersWithoutIdsAndExactIdsWithThem) {
  const ExtensionIdPolicy no_ids{};
  const ExtensionIdPolicy configured{{kTrustedId, kDeniedId}};
  const PairingLookup pairing = agent_answers;
  const std::vector<OriginCase> cases = {
      {"absent", std::nullopt, OriginKind::Absent, OriginKind::Absent},
      {"empty", "", OriginKind::Absent, OriginKind::Absent},
      {"trusted id", ext(kTrustedId), OriginKind::Extension, OriginKind::Extension},
      {"denied id; configured ids are never asked about", ext(kDeniedId), OriginKind::OtherExtension,
       OriginKind::Extension},
      {"untrusted id", ext(kUnknownId), OriginKind::Unpaired, OriginKind::OtherExtension},
      {"trusted id as a prefix", ext(kTrustedId + "a"), OriginKind::OtherExtension,
       OriginKind::OtherExtension},
      {"trusted id with a path", ext(kTrustedId + "/"), OriginKind::OtherExtension,
       OriginKind::OtherExtension},
      {"id in capitals", ext(std::string(32, 'A')), OriginKind::OtherExtension, OriginKind::OtherExtension},
      {"letters past p are no browser id", ext(std::string(32, 'z')), OriginKind::OtherExtension,
       OriginKind::OtherExtension},
      {"short id", ext("aaa"), OriginKind::OtherExtension, OriginKind::OtherExtension},
      {"bare scheme", "chrome-extension://", OriginKind::OtherExtension, OriginKind::OtherExtension},
      {"scheme in capitals", "Chrome-Extension://" + kTrustedId, OriginKind::Foreign, OriginKind::Foreign},
      {"one slash", "chrome-extension:/" + kTrustedId, OriginKind::Foreign, OriginKind::Foreign},
      {"null origin", "null", OriginKind::Foreign, OriginKind::Foreign},
      {"loopback page", "http://127.0.0.1:52849", OriginKind::Foreign, OriginKind::Foreign},
      {"scheme later in the value", "https://evil/" + ext(kTrustedId), OriginKind::Foreign,
       OriginKind::Foreign},
      {"other browser's extension", "moz-extension://" + kTrustedId, OriginKind::Foreign,
       OriginKind::Foreign},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_origin(c.origin, no_ids, pairing), c.paired) << c.name;
    EXPECT_EQ(classify_origin(c.origin, configured, pairing), c.configured) << c.name;
  }
  // Without the agent's answers no id is trusted.
  EXPECT_EQ(classify_origin(ext(kTrustedId), no_ids, {}), OriginKind::Unpaired);
}

// Length and alphabet are both checked: 31 or 33 letters fail, and so does one "q", capital or
// digit at the end of an otherwise good id.
TEST(IsExtensionId, ThirtyTwoLettersFromAToP) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"bhjdkmlepnkaoinpfgcbhjdkmlepnkao", true},
      {std::string(32, 'p'), true},
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {std::string(31, 'a') + "q", false},
      {std::string(31, 'a') + "A", false},
      {std::string(31, 'a') + "1", false},
      {"", false},
  };
  for (const auto& [id, form] : cases) EXPECT_EQ(is_extension_id(id), form) << id;
}

// The header name matches in any case and the first line wins. A value of blanks only gives the
// same result as no Origin line, so callers have a single "none" to handle.
TEST(RequestOrigin, FirstOriginLineTrimmedAndEmptyMeansNone) {
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "origin:  chrome-extension://a \r\n")),
            "chrome-extension://a");
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "ORIGIN: x\r\nOrigin: y\r\n")), "x");
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "Origin:   \r\n")), std::nullopt);
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "Host: h\r\n")), std::nullopt);
  // The value is everything after the first colon.
  EXPECT_EQ(request_origin(request("GET / HTTP/1.1", "Origin: http://a:1\r\n")), "http://a:1");
}

// The path is matched as a prefix, so /configuration counts as /config. An Upgrade header turns a
// discovery GET into a WebSocket request but leaves OPTIONS as HTTP. The method must be in
// capitals at the very first byte, and whatever fits no rule, even empty text, goes to the
// WebSocket side.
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

// Without an origin, the Allow-Origin line is left out altogether, not sent empty. Content-Length
// counts the body's bytes: "Forbidden: why" is 11 + 3 = 14, and "{}" is 2.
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

// A run of 64 fives appears nowhere else in the answers, so searching for it shows reliably
// whether the secret was given out.
const std::string kSecret(64, '5');

// A request without an Origin is still answered, since it isn't refused, but it learns only that
// the app is there.
TEST(AnswerHttpRequest, PingWithoutOriginHasNoSecretAndNoCorsLine) {
  auto out =
      answer_http_request(request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\n"), kPort, kSecret, {});
  EXPECT_EQ(out.answer, json_answer(std::nullopt, R"({"app":"tressival","status":"ok"})"));
  EXPECT_EQ(out.route, "/ping");
  EXPECT_FALSE(out.refusal);
}

TEST(AnswerHttpRequest, PingFromTheExtensionEchoesItsOriginAndCarriesTheSecret) {
  auto out = answer_http_request(
      request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext(kTrustedId) + "\r\n"), kPort,
      kSecret, {}, agent_answers);
  // Answers are compared as text, so the order of the JSON members counts as well: app,
  // bridgeSecret, status.
  EXPECT_EQ(out.answer, json_answer(ext(kTrustedId), R"({"app":"tressival","bridgeSecret":")" + kSecret +
                                                         R"(","status":"ok"})"));
}

TEST(AnswerHttpRequest, ConfigFromTheExtension) {
  auto out = answer_http_request(
      request("GET /config HTTP/1.1", "Host: localhost:52849\r\nOrigin: " + ext(kTrustedId) + "\r\n"), kPort,
      kSecret, {}, agent_answers);
  EXPECT_EQ(out.answer,
            json_answer(ext(kTrustedId), R"({"app":"tressival","auth_secret":")" + kSecret +
                                             R"(","protocol_version":1,"ws_url":"ws://127.0.0.1:52849"})"));
  EXPECT_EQ(out.route, "/config");
}

TEST(AnswerHttpRequest, WithIdsSetAnotherExtensionIsAnsweredWithoutSecretOrCors) {
  // "aaa" doesn't have the form of a browser id. It works all the same, because configured ids are
  // compared exactly and not checked for form.
  const ExtensionIdPolicy ids{{"aaa"}};
  auto config = answer_http_request(
      request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: chrome-extension://zzz\r\n"), kPort,
      kSecret, ids);
  // An extension that isn't in the list gets a normal answer, not a 403. It just lacks the secret,
  // and no origin is echoed, so the browser keeps the page script from reading it.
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
  // No lookup is passed in this test, so being in the list is enough to get the secret.
  EXPECT_NE(allowed.answer.find(kSecret), std::string::npos);
}

TEST(AnswerHttpRequest, WithoutIdsOnlyAnExtensionTheAgentAllowedGetsTheSecret) {
  struct Case {
    const char* name;
    std::string id;
    bool secret;
  };
  const std::vector<Case> cases = {
      {"trusted", kTrustedId, true},
      {"untrusted", kUnknownId, false},
      {"denied", kDeniedId, false},
      {"not a browser id", "anyotherid", false},
  };
  for (const auto& c : cases) {
    const std::string origin = ext(c.id);
    // The secret and the echoed origin go together: an answer has both or neither.
    const std::optional<std::string> cors = c.secret ? std::optional(origin) : std::nullopt;
    auto config = answer_http_request(
        request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + origin + "\r\n"), kPort,
        kSecret, {}, agent_answers);
    // The comma belongs to the member, so the expected JSON stays well formed when the secret is
    // left out.
    const std::string secret_member = c.secret ? R"("auth_secret":")" + kSecret + R"(",)" : "";
    EXPECT_EQ(config.answer,
              json_answer(cors, R"({"app":"tressival",)" + secret_member +
                                    R"("protocol_version":1,"ws_url":"ws://127.0.0.1:52849"})"))
        << c.name;
    auto ping = answer_http_request(
        request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + origin + "\r\n"), kPort, kSecret,
        {}, agent_answers);
    EXPECT_EQ(ping.answer.find(kSecret) != std::string::npos, c.secret) << c.name;
    // Holding back the secret is not a refusal: untrusted and denied extensions are still told
    // that the app is running.
    EXPECT_FALSE(ping.refusal) << c.name;
    // Without the agent's answers at hand nobody gets it.
    auto unanswered = answer_http_request(
        request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + origin + "\r\n"), kPort,
        kSecret, {});
    EXPECT_EQ(unanswered.answer.find(kSecret), std::string::npos) << c.name;
  }
}

// A missing Host is refused like a wrong one. An origin that belongs to no extension is refused on
// every route, the preflight included, and that covers a page served from another loopback port.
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
    // The reason is reported on its own besides being part of the answer, and both have to name
    // the same rule.
    EXPECT_EQ(out.refusal, std::string(c.reason)) << c.text;
    EXPECT_EQ(out.answer, refusal_answer(c.reason)) << c.text;
    EXPECT_EQ(out.answer.find(kSecret), std::string::npos);
  }
}

// OPTIONS is answered the same for any path, so no route is reported for it. The origin is echoed
// only for an extension that passed, and the answer carries no secret.
TEST(AnswerHttpRequest, PreflightForAnyPath) {
  auto from_extension = answer_http_request(
      request("OPTIONS /whatever HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext(kTrustedId) + "\r\n"),
      kPort, kSecret, {}, agent_answers);
  EXPECT_EQ(from_extension.answer, preflight_answer(ext(kTrustedId)));
  EXPECT_FALSE(from_extension.route);
  auto without_origin =
      answer_http_request(request("OPTIONS / HTTP/1.1", "Host: 127.0.0.1:52849\r\n"), kPort, kSecret, {});
  EXPECT_EQ(without_origin.answer, preflight_answer(std::nullopt));
}

// Stricter than plain HTTP: a request without an Origin, or with an empty one, is refused here,
// while /ping would answer it. An empty result means the connection may go ahead. Only the trusted
// id is configured in this test, so the denied one fails in both columns.
TEST(WebSocketRefusal, NeedsAnAllowedHostAndTheExtensionOrigin) {
  const ExtensionIdPolicy configured{{kTrustedId}};
  const PairingLookup pairing = agent_answers;
  struct Case {
    std::string headers;
    std::optional<std::string_view> paired;
    std::optional<std::string_view> restricted;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:52849\r\nOrigin: " + ext(kTrustedId) + "\r\n", std::nullopt, std::nullopt},
      {"Host: 127.0.0.1:52849\r\nOrigin: " + ext(kUnknownId) + "\r\n", kWebSocketOriginRefused,
       kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\nOrigin: " + ext(kDeniedId) + "\r\n", kWebSocketOriginRefused,
       kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\n", kWebSocketOriginRefused, kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\nOrigin: \r\n", kWebSocketOriginRefused, kWebSocketOriginRefused},
      {"Host: 127.0.0.1:52849\r\nOrigin: null\r\n", kWebSocketOriginRefused, kWebSocketOriginRefused},
      {"Host: 127.0.0.1.evil:52849\r\nOrigin: " + ext(kTrustedId) + "\r\n", kWebSocketHostRefused,
       kWebSocketHostRefused},
      {"Origin: " + ext(kTrustedId) + "\r\n", kWebSocketHostRefused, kWebSocketHostRefused},
  };
  for (const auto& c : cases) {
    // The case's headers follow the Upgrade line, and each brings its own line ending as request()
    // expects.
    const std::string text = request("GET / HTTP/1.1", "Upgrade: websocket\r\n" + c.headers);
    EXPECT_EQ(websocket_refusal(text, kPort, {}, pairing), c.paired) << c.headers;
    EXPECT_EQ(websocket_refusal(text, kPort, configured, pairing), c.restricted) << c.headers;
  }
}

// An id comes back only if the host is allowed, the id has the browser's form and the agent has no
// answer for it yet. A denied extension yields nothing, so the agent isn't asked again about a
// choice already made. The route makes no difference: /config, /ping and a WebSocket request give
// the same id.
TEST(ExtensionToAskAbout, OnlyAnUntrustedExtensionBehindAnAllowedHostWithoutConfiguredIds) {
  const ExtensionIdPolicy configured{{kTrustedId}};
  const PairingLookup pairing = agent_answers;
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> paired;
  };
  const std::vector<Case> cases = {
      {"untrusted, config",
       request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext(kUnknownId) + "\r\n"),
       kUnknownId},
      {"untrusted, ping",
       request("GET /ping HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext(kUnknownId) + "\r\n"),
       kUnknownId},
      {"untrusted, websocket",
       request("GET / HTTP/1.1",
               "Host: 127.0.0.1:52849\r\nUpgrade: websocket\r\nOrigin: " + ext(kUnknownId) + "\r\n"),
       kUnknownId},
      {"trusted",
       request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext(kTrustedId) + "\r\n"),
       std::nullopt},
      {"denied",
       request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext(kDeniedId) + "\r\n"),
       std::nullopt},
      {"not a browser id",
       request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\nOrigin: " + ext("x") + "\r\n"),
       std::nullopt},
      {"host refused",
       request("GET /config HTTP/1.1", "Host: evil:52849\r\nOrigin: " + ext(kUnknownId) + "\r\n"),
       std::nullopt},
      {"no origin", request("GET /config HTTP/1.1", "Host: 127.0.0.1:52849\r\n"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_to_ask_about(c.text, kPort, {}, pairing), c.paired) << c.name;
    // With ids configured there is nothing to ask: the same requests yield no id, not even those
    // from the unknown extension.
    EXPECT_EQ(extension_to_ask_about(c.text, kPort, configured, pairing), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace tressival::extension_bridge
