#include "commands/ai_server.hpp"

#include <cstdint>

#include "support/utf8.hpp"

namespace tressival::commands {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the character starting at `s[i]` of valid UTF-8 and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = decode_at(s, 0);
    if (!is_white_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [c, n] = decode_at(s, start);
    if (!is_white_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace

OrderedJson ai_status_answer(const app::AiModeState& s) {
  Json o = {{"mode", s.mode},
            {"modelStatus", s.model_status},
            {"modelPath", s.model_path ? Json(*s.model_path) : Json(nullptr)}};
  return OrderedJson(o);
}

std::string persona_error_text(const std::optional<std::string>& phase2_native) {
  if (phase2_native && support::is_valid_utf8(*phase2_native)) {
    auto v = ascii_lower(trim_white_space(*phase2_native));
    if (v == "1" || v == "on" || v == "yes" || v == "true")
      return "persona Native path not compiled into this build (Forge feature `phase2-native` is off)";
  }
  return "persona Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)";
}

Result<support::HttpRequest> marketing_request(const app::BackendConfig& config,
                                               const GenerateAiCopyParams& p) {
  auto listing_id = string_member(p.listing, "id");
  if (!listing_id) return err("listing.id is required for backend AI generation");
  Json body = {{"listing_id", *listing_id},
               {"user_id", p.user_id},
               {"tone", p.tone.value_or("professional")},
               {"aiSettings", p.ai_settings.value_or(Json(nullptr))}};
  return app_server_request(config, "POST", "/api/generate-marketing", Bearer::Caller, p.access_token, body);
}

support::HttpRequest variants_request(const app::BackendConfig& config, const GenerateAiVariantsParams& p) {
  Json body = {{"listing", p.listing}, {"count", p.count}};
  return app_server_request(config, "POST", "/api/generate-variants", Bearer::Caller, p.access_token, body);
}

support::HttpRequest passthrough_request(const app::BackendConfig& config, std::string_view path,
                                         const Json& params) {
  return app_server_request(config, "POST", path, Bearer::Caller, access_token_of(params), params);
}

app::CommandResult marketing_answer(const JsonReply& reply) {
  if (!reply.success()) return err(app_server_error_text(reply));
  Json body = reply.body;
  if (body.is_object() && !body.contains("copy") && body.contains("description"))
    body["copy"] = body["description"];
  return pass_on(body);
}

app::CommandResult generated_answer(const JsonReply& reply) {
  if (!reply.success()) return err(app_server_error_text(reply));
  return pass_on(reply.body);
}

}  // namespace tressival::commands
