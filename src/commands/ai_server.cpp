/*
 * Holds the parts of the AI commands that need neither network nor lock: the status answer, the
 * request bodies and the reading of replies. Requests carry the caller's own token, and replies
 * outside success become error texts before their bodies are looked at as answers.
 */
#include "commands/ai_server.hpp"

#include <cstdint>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::commands {

OrderedJson ai_status_answer(const app::AiModeState& s) {
  // A missing model path is sent as an explicit null, so the key is there in both cases.
  Json o = {{"mode", s.mode},
            {"modelStatus", s.model_status},
            {"modelPath", s.model_path ? Json(*s.model_path) : Json(nullptr)}};
  return OrderedJson(o);
}

std::string persona_error_text(const std::optional<std::string>& phase2_native) {
  // A value that is not valid UTF-8 is treated like an unset one.
  if (phase2_native && support::is_valid_utf8(*phase2_native)) {
    // Case and surrounding space do not matter: " Yes " counts as on, while "2" or "enabled" falls
    // through to the disabled text.
    auto v = support::ascii_lower(support::trim(*phase2_native));
    if (v == "1" || v == "on" || v == "yes" || v == "true")
      return "persona Native path not compiled into this build (Forge feature `phase2-native` is off)";
  }
  return "persona Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)";
}

Result<support::HttpRequest> marketing_request(const app::BackendConfig& config,
                                               const GenerateAiCopyParams& p) {
  // No id is found when the listing is not an object or its id is not a text, so an id of 42 is
  // refused too.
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
  // Without a text `access_token` in the parameters, the bearer value is empty and the request is
  // still built.
  return app_server_request(config, "POST", path, Bearer::Caller, access_token_of(params), params);
}

app::CommandResult marketing_answer(const JsonReply& reply) {
  if (!reply.success()) return err(app_server_error_text(reply));
  Json body = reply.body;
  // Presence alone decides: a `copy` that is null is kept, and `description` stays in the reply
  // beside the new member.
  if (body.is_object() && !body.contains("copy") && body.contains("description"))
    body["copy"] = body["description"];
  return pass_on(body);
}

app::CommandResult generated_answer(const JsonReply& reply) {
  if (!reply.success()) return err(app_server_error_text(reply));
  return pass_on(reply.body);
}

}  // namespace tressival::commands
