/*
 * Declares the AI commands and the argument records they take. Each record is described field by
 * field so that it can be decoded from the caller's JSON, and a field marked as defaulted keeps
 * its initial value when left out. Commands that take plain Json instead forward the caller's
 * object unchanged.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

// The text is stored as given; no check is made when the mode is set.
struct SetAiModeParams {
  // Any text; the AI-mode record decides what it means.
  std::string mode;
};
TV_RECORD(SetAiModeParams, TV_FIELD(mode))

struct GenerateAiCopyParams {
  // Sent as the bearer token, not in the request body.
  std::string access_token;
  std::string user_id;
  Json listing;  // any JSON value, null included
  // When absent, the request says "professional"; an empty text is sent as it is.
  std::optional<std::string> tone{};
  std::optional<Json> ai_settings{};  // null counts as absent
};
TV_RECORD(GenerateAiCopyParams, TV_FIELD(access_token), TV_FIELD(user_id), TV_FIELD(listing),
          TV_FIELD(tone, records::kDefaulted), TV_FIELD(ai_settings, records::kDefaulted))

struct GenerateAiVariantsParams {
  std::string access_token;
  // Goes to the server whole, unlike the listing above, of which only the id is sent.
  Json listing;
  // Null, negative or fractional is an error, not the default.
  std::uint32_t count = 3;
};
TV_RECORD(GenerateAiVariantsParams, TV_FIELD(access_token), TV_FIELD(listing),
          TV_FIELD(count, records::kDefaulted))

struct GeneratePersonaParams {
  // Accepted from the caller, but the command does not read it.
  std::optional<std::string> user_id{};
};
TV_RECORD(GeneratePersonaParams, TV_FIELD(user_id, records::kDefaulted))

asio::awaitable<CommandResult> download_ai_model(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::AppState> state);
asio::awaitable<CommandResult> generate_campaign_copy(std::shared_ptr<app::AppState> state, Json params);
asio::awaitable<CommandResult> get_ai_status(std::shared_ptr<app::AppState> state);
asio::awaitable<CommandResult> set_ai_mode(std::shared_ptr<app::AppState> state, SetAiModeParams params);
asio::awaitable<CommandResult> generate_ai_copy_via_backend(std::shared_ptr<app::AppState> state, GenerateAiCopyParams params);
asio::awaitable<CommandResult> generate_ai_variants(std::shared_ptr<app::AppState> state, GenerateAiVariantsParams params);
asio::awaitable<CommandResult> generate_neighborhood_info(std::shared_ptr<app::AppState> state, Json params);
asio::awaitable<CommandResult> generate_buyer_agreement(std::shared_ptr<app::AppState> state, Json params);
// Not a coroutine: it waits for nothing and returns its error directly.
CommandResult generate_persona_v2(GeneratePersonaParams params);

}  // namespace tressival::commands
