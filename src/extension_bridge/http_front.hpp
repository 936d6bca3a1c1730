#pragma once

// The decisions of the loopback front, as plain functions of the first bytes of a connection: what kind
// of request it is, whether its Host and Origin may talk to the bridge, and the exact bytes to answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extension_bridge/extension_ids.hpp"

namespace tressival::extension_bridge {

// At most this many first bytes of a connection are looked at.
inline constexpr std::size_t kRequestPeekLimit = 4096;

enum class RequestKind { Http, WebSocket };

// HTTP for the two discovery routes and a CORS preflight; everything else goes to the WebSocket session.
RequestKind classify_request(std::string_view text);

// The value of the first line whose lower-case form begins with `lower_name` and a colon, trimmed; none
// when there is no such line. Only that first line counts, even when its value is empty.
std::optional<std::string> first_header_value(std::string_view text, std::string_view lower_name);

// True when the first Host line names 127.0.0.1, localhost or [::1] with the bound port.
bool is_allowed_host(std::string_view text, std::uint16_t port);

enum class OriginKind {
  Absent,          // no Origin line, or an empty value
  Extension,       // the companion extension: it gets the secret, the CORS line and a session
  OtherExtension,  // a chrome-extension:// origin outside the allowed ids, or one the agent refused:
                   // answered, but never the secret
  Unpaired,        // an extension the agent has not answered for yet: answered like OtherExtension
                   // while the agent is asked
  Foreign,         // anything else: refused
};

// With ids set, only they count and `pairing` is not consulted; with none, the agent's answers decide (a
// missing lookup knows no id).
OriginKind classify_origin(const std::optional<std::string>& origin, const ExtensionIdPolicy& policy,
                           const PairingLookup& pairing = {});

// The id of a "chrome-extension://{id}" origin; none for any other origin.
std::optional<std::string> extension_id_of(const std::optional<std::string>& origin);

// The request's Origin as the rules read it (no line or an empty value: none).
std::optional<std::string> request_origin(std::string_view text);

// Refusal reasons.
inline constexpr std::string_view kHttpHostRefused = "Host header must be 127.0.0.1, localhost, or [::1]";
inline constexpr std::string_view kHttpOriginRefused = "Origin must be chrome-extension:// (or absent)";
inline constexpr std::string_view kWebSocketHostRefused =
    "WebSocket Host header must be 127.0.0.1, localhost, or [::1]";
inline constexpr std::string_view kWebSocketOriginRefused =
    "WebSocket Origin must be chrome-extension:// (got empty or non-extension origin)";

// The three answers, byte for byte.
std::string preflight_answer(const std::optional<std::string>& cors_origin);
std::string json_answer(const std::optional<std::string>& cors_origin, std::string_view body);
std::string refusal_answer(std::string_view reason);

// What the front does with one HTTP request.
struct HttpOutcome {
  std::string answer;                  // the bytes to write before closing
  std::optional<std::string> refusal;  // set when refused: the reason to log
  std::optional<std::string> route;    // "/config" or "/ping" when a JSON answer was built
};

HttpOutcome answer_http_request(std::string_view text, std::uint16_t port, std::string_view secret,
                                const ExtensionIdPolicy& policy, const PairingLookup& pairing = {});

// None when the WebSocket request may go on to the session; otherwise the refusal reason.
std::optional<std::string_view> websocket_refusal(std::string_view text, std::uint16_t port,
                                                  const ExtensionIdPolicy& policy,
                                                  const PairingLookup& pairing = {});

// The extension to ask the agent about: set for a request (HTTP or WebSocket) whose Host is allowed and
// whose Origin is Unpaired.
std::optional<std::string> extension_to_ask_about(std::string_view text, std::uint16_t port,
                                                  const ExtensionIdPolicy& policy,
                                                  const PairingLookup& pairing);

}  // namespace tressival::extension_bridge
