#pragma once

// The AI mode answers and the generation requests that go to the application server, with the rules
// for their replies, apart from the network and the lock.

#include <optional>
#include <string>
#include <string_view>

#include "commands/ai.hpp"
#include "commands/backend_request.hpp"

namespace tressival::commands {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

OrderedJson ai_status_answer(const app::AiModeState& s);

// The persona path is not in this build; `phase2_native` is the raw PHASE2_NATIVE value, none when unset.
std::string persona_error_text(const std::optional<std::string>& phase2_native);

// Only the listing's id goes to the server, and it must be a text.
Result<support::HttpRequest> marketing_request(const app::BackendConfig& config,
                                               const GenerateAiCopyParams& p);
support::HttpRequest variants_request(const app::BackendConfig& config, const GenerateAiVariantsParams& p);
// `params` goes out as the caller built it, its bearer taken from its `access_token`.
support::HttpRequest passthrough_request(const app::BackendConfig& config, std::string_view path,
                                         const Json& params);

// A marketing reply gains `copy` from `description` when it has none.
app::CommandResult marketing_answer(const JsonReply& reply);
// A generation reply: an error status is a failure, never text to show as generated.
app::CommandResult generated_answer(const JsonReply& reply);

}  // namespace tressival::commands
