/*
 * Decides from the first bytes of a connection how the loopback front answers it. The text is
 * first sorted into HTTP or WebSocket; both paths then check Host before Origin, and both read
 * Origin through classify_origin(). HTTP requests get a complete answer, with the secret and the
 * CORS line reserved for OriginKind::Extension, while WebSocket requests get either a refusal
 * reason or none. No state is kept here: port, secret, policy and pairing lookup come in with each
 * call.
 */
#include "extension_bridge/http_front.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "extension_bridge/unicode_space.hpp"
#include "support/json.hpp"

namespace tressival::extension_bridge {

namespace {

constexpr std::string_view kExtensionScheme = "chrome-extension://";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool lower_starts_with(std::string_view line, std::string_view lower_prefix) {
  return line.size() >= lower_prefix.size() &&
         ascii_iequals(line.substr(0, lower_prefix.size()), lower_prefix);
}

// Splits at LF, dropping a CR before it, and calls f for each line until it returns true.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // The text after the last LF is passed on too, even when empty: "a\r\nb" gives "a" and "b", and
  // "a\n" gives "a" and an empty line.
  while (true) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (f(line)) return;
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

// The line carries its own CRLF, so the answers can place it between two headers. An absent origin
// then leaves no blank line, which would end the header block early.
std::string cors_line(const std::optional<std::string>& origin) {
  return origin ? fmt::format("Access-Control-Allow-Origin: {}\r\n", *origin) : std::string();
}

}  // namespace

RequestKind classify_request(std::string_view text) {
  // A discovery path that also asks for an upgrade counts as a WebSocket request, so the upgrade
  // is looked up first. A preflight is HTTP regardless of it.
  const bool upgrade = contains(text, "Upgrade: websocket");
  if ((contains(text, "GET /ping") && !upgrade) || (contains(text, "GET /config") && !upgrade) ||
      text.starts_with("OPTIONS "))
    return RequestKind::Http;
  return RequestKind::WebSocket;
}

std::optional<std::string> first_header_value(std::string_view text, std::string_view lower_name) {
  std::optional<std::string> value;
  // The colon belongs to the prefix, so looking for "host" does not stop at a line such as
  // "Hostname: x".
  const std::string prefix = fmt::format("{}:", lower_name);
  for_each_line(text, [&](std::string_view line) {
    if (!lower_starts_with(line, prefix)) return false;
    // The value is copied because the line is a view into the caller's text, while the result may
    // outlive it.
    value = std::string(trim_unicode_space(line.substr(prefix.size())));
    return true;
  });
  return value;
}

bool is_allowed_host(std::string_view text, std::uint16_t port) {
  auto host = first_header_value(text, "host");
  if (!host || host->empty()) return false;
  // Each form includes the port, so with port 52850 "LOCALHOST:52850" passes, but "localhost"
  // alone and "localhost:52851" do not.
  const std::array<std::string, 3> allowed = {
      fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port), fmt::format("[::1]:{}", port)};
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& a) { return ascii_iequals(*host, a); });
}

std::optional<std::string> request_origin(std::string_view text) {
  auto origin = first_header_value(text, "origin");
  if (!origin || origin->empty()) return std::nullopt;
  return origin;
}

std::optional<std::string> extension_id_of(const std::optional<std::string>& origin) {
  if (!origin || !origin->starts_with(kExtensionScheme)) return std::nullopt;
  // The remainder is returned as it stands, without a check of its form; classify_origin() applies
  // is_extension_id() where that matters.
  return origin->substr(kExtensionScheme.size());
}

// Turns an origin into the one category that the HTTP answer, the WebSocket check and the agent's
// prompt all act on, so the three agree about the same request as long as the pairing answer stays
// the same.
OriginKind classify_origin(const std::optional<std::string>& origin, const ExtensionIdPolicy& policy,
                           const PairingLookup& pairing) {
  if (!origin || origin->empty()) return OriginKind::Absent;
  auto id = extension_id_of(origin);
  if (!id) return OriginKind::Foreign;
  if (policy.restricted()) {
    // The id must equal a configured one exactly, letter case included. Configured ids are not
    // held to the 32-letter form.
    bool known = std::find(policy.ids.begin(), policy.ids.end(), *id) != policy.ids.end();
    return known ? OriginKind::Extension : OriginKind::OtherExtension;
  }
  // The form is checked before the lookup, so a malformed id does not become Unpaired and no
  // prompt is raised for it.
  if (!is_extension_id(*id)) return OriginKind::OtherExtension;
  switch (pairing ? pairing(*id) : Pairing::Unknown) {
    case Pairing::Trusted:
      return OriginKind::Extension;
    case Pairing::Unknown:
      return OriginKind::Unpaired;
    case Pairing::Denied:
      return OriginKind::OtherExtension;
  }
  // Reached just for a Pairing value outside the enumerators; it is then treated like a denied id.
  return OriginKind::OtherExtension;
}

std::string preflight_answer(const std::optional<std::string>& cors_origin) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\n{}Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type, X-Bridge-Secret\r\nContent-Length: 0\r\n\r\n",
      cors_line(cors_origin));
}

std::string json_answer(const std::optional<std::string>& cors_origin, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n{}Access-Control-Allow-Methods: GET, POST, "
      "OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type, X-Bridge-Secret\r\nContent-Length: {}\r\n\r\n{}",
      cors_line(cors_origin), body.size(), body);
}

std::string refusal_answer(std::string_view reason) {
  // The body is built first because Content-Length needs its size in bytes.
  std::string body = fmt::format("Forbidden: {}", reason);
  return fmt::format("HTTP/1.1 403 Forbidden\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     body.size(), body);
}

// Runs the checks in a fixed order: Host, then Origin, then the method and route. A refusal
// therefore carries the first reason that applies, and a preflight from a foreign origin is
// refused as well.
HttpOutcome answer_http_request(std::string_view text, std::uint16_t port, std::string_view secret,
                                const ExtensionIdPolicy& policy, const PairingLookup& pairing) {
  auto refuse = [](std::string_view reason) {
    return HttpOutcome{
        .answer = refusal_answer(reason), .refusal = std::string(reason), .route = std::nullopt};
  };
  if (!is_allowed_host(text, port)) return refuse(kHttpHostRefused);

  auto origin = request_origin(text);
  const OriginKind kind = classify_origin(origin, policy, pairing);
  if (kind == OriginKind::Foreign) return refuse(kHttpOriginRefused);
  // Absent, OtherExtension and Unpaired origins continue from here and get an ordinary answer
  // without the secret and without the CORS line.
  const bool extension = kind == OriginKind::Extension;
  const std::optional<std::string> cors = extension ? origin : std::nullopt;

  // A preflight leaves both refusal and route empty, which tells it apart from the other outcomes.
  if (text.starts_with("OPTIONS "))
    return HttpOutcome{.answer = preflight_answer(cors), .refusal = {}, .route = {}};

  // Anything that is not /config is answered as /ping, which relies on classify_request() having
  // sent just the discovery routes and preflights here.
  const bool config = contains(text, "GET /config");
  Json body = Json::object();
  body["app"] = "tressival";
  if (config) {
    // The two routes carry the same secret under different keys, "auth_secret" here and
    // "bridgeSecret" for /ping, so a change of either name must be matched by whoever reads that
    // route.
    if (extension) body["auth_secret"] = std::string(secret);
    body["protocol_version"] = 1;
    body["ws_url"] = fmt::format("ws://127.0.0.1:{}", port);
  } else {
    if (extension) body["bridgeSecret"] = std::string(secret);
    body["status"] = "ok";
  }
  return HttpOutcome{.answer = json_answer(cors, body.dump()),
                     .refusal = std::nullopt,
                     .route = std::string(config ? "/config" : "/ping")};
}

std::optional<std::string_view> websocket_refusal(std::string_view text, std::uint16_t port,
                                                  const ExtensionIdPolicy& policy,
                                                  const PairingLookup& pairing) {
  if (!is_allowed_host(text, port)) return kWebSocketHostRefused;
  // Stricter than the HTTP path: an absent, unpaired or denied origin is refused too, since a
  // session requires the Extension category.
  if (classify_origin(request_origin(text), policy, pairing) != OriginKind::Extension)
    return kWebSocketOriginRefused;
  return std::nullopt;
}

// Repeats the Host check so that a request refused for its Host raises no prompt. With configured
// ids the result is none, because classify_origin() then does not yield Unpaired.
std::optional<std::string> extension_to_ask_about(std::string_view text, std::uint16_t port,
                                                  const ExtensionIdPolicy& policy,
                                                  const PairingLookup& pairing) {
  if (!is_allowed_host(text, port)) return std::nullopt;
  auto origin = request_origin(text);
  if (classify_origin(origin, policy, pairing) != OriginKind::Unpaired) return std::nullopt;
  return extension_id_of(origin);
}

}  // namespace tressival::extension_bridge
