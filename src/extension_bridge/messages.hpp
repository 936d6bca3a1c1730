#pragma once

// The session's messages as plain values: what the extension must send first, what the bridge sends,
// and how the reader sorts what arrives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace tressival::extension_bridge {

inline constexpr std::uint32_t kAppProtocolVersion = 1;
inline constexpr std::string_view kAppVersion = "1.2.84";

struct ExtensionHello {
  std::uint32_t protocol_version = 1;
  std::string ext_version = "unknown";
};

// The first message admits the extension only when it is a JSON object with `action` "authenticate" and
// `secret` equal to the session secret (compared in constant time).
std::optional<ExtensionHello> check_authenticate(std::string_view frame_text, std::string_view secret);

// Compact JSON text; an invalid UTF-8 string (never expected) becomes U+FFFD rather than an exception.
std::string to_text(const Json& message);

Json welcome_message();
Json keepalive_message(std::int64_t unix_millis);
Json smart_reply_push(const std::string& auth_token, const std::string& user_id);
Json lost_contact_answer(const std::string& request_id);

// The request as the extension receives it: an object payload with `action` and `requestId` set;
// any other payload is not sent.
Json build_request_message(std::string_view action, std::string_view request_id, Json payload);

// How the reader treats one incoming message.
struct IncomingMessage {
  enum class Kind {
    Reply,      // completes the request with `request_id`
    Forwarded,  // emitted to the page as `event`
    Ignored,    // dropped silently
    Unknown,    // warned about; may still answer a waiting request (see `request_id`)
  };
  Kind kind = Kind::Unknown;
  std::string action;
  std::optional<std::string> request_id;  // a text `requestId`, when the message has one
  std::string event;                      // Forwarded only
  std::optional<std::string> log_line;    // the information line to write, if any
};

IncomingMessage classify_incoming(const Json& message);

}  // namespace tressival::extension_bridge
