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

void decide(std::string_view text, const eb::ExtensionIdPolicy& policy) {
  (void)eb::classify_request(text);
  (void)eb::first_header_value(text, "host");
  (void)eb::is_allowed_host(text, kPort);
  const auto origin = eb::request_origin(text);
  const eb::OriginKind kind = eb::classify_origin(origin, policy);

  const eb::HttpOutcome outcome = eb::answer_http_request(text, kPort, kSecret, policy);
  // Only the companion extension may ever see the session secret.
  if (kind != eb::OriginKind::Extension && outcome.answer.find(kSecret) != std::string::npos) std::abort();
  if (outcome.refusal && outcome.route) std::abort();

  (void)eb::websocket_refusal(text, kPort, policy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.size() > eb::kRequestPeekLimit) text = text.substr(0, eb::kRequestPeekLimit);
  static const eb::ExtensionIdPolicy any_extension{};
  static const eb::ExtensionIdPolicy one_extension{{"abcdefghijklmnopabcdefghijklmnop"}};
  decide(text, any_extension);
  decide(text, one_extension);
  return 0;
}
