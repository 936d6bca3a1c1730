// The loopback front's decisions on the first bytes of a connection, as the server peeks them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extension_bridge/http_front.hpp"

namespace eb = tressival::extension_bridge;

namespace {

constexpr std::uint16_t kPort = 52849;
constexpr std::string_view kSecret = "c0ffee5ecret7a11b0a7d00d";

constexpr std::string_view kTrustedId = "abcdefghijklmnopabcdefghijklmnop";
constexpr std::string_view kDeniedId = "ponmlkjihgfedcbaponmlkjihgfedcba";

eb::Pairing agent_answers(std::string_view id) {
  if (id == kTrustedId) return eb::Pairing::Trusted;
  if (id == kDeniedId) return eb::Pairing::Denied;
  return eb::Pairing::Unknown;
}

void decide(std::string_view text, const eb::ExtensionIdPolicy& policy, const eb::PairingLookup& pairing) {
  (void)eb::classify_request(text);
  (void)eb::first_header_value(text, "host");
  (void)eb::is_allowed_host(text, kPort);
  const auto origin = eb::request_origin(text);
  const eb::OriginKind kind = eb::classify_origin(origin, policy, pairing);

  const eb::HttpOutcome outcome = eb::answer_http_request(text, kPort, kSecret, policy, pairing);
  // Only the companion extension may ever see the session secret: a configured id, or one the agent allowed.
  if (kind != eb::OriginKind::Extension && outcome.answer.find(kSecret) != std::string::npos) std::abort();
  if (kind == eb::OriginKind::Extension && !policy.restricted() &&
      eb::extension_id_of(origin) != std::string(kTrustedId) &&
      outcome.answer.find(kSecret) != std::string::npos)
    std::abort();
  if (outcome.refusal && outcome.route) std::abort();

  const auto refusal = eb::websocket_refusal(text, kPort, policy, pairing);
  // The agent is asked only about an extension that is kept out meanwhile.
  if (eb::extension_to_ask_about(text, kPort, policy, pairing) && !refusal) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.size() > eb::kRequestPeekLimit) text = text.substr(0, eb::kRequestPeekLimit);
  static const eb::ExtensionIdPolicy no_ids{};
  static const eb::ExtensionIdPolicy one_extension{{"abcdefghijklmnopabcdefghijklmnop"}};
  static const eb::PairingLookup no_answers{};
  static const eb::PairingLookup answers = agent_answers;
  decide(text, no_ids, no_answers);
  decide(text, no_ids, answers);
  decide(text, one_extension, answers);
  return 0;
}
