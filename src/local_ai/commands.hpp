#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "local_ai/generate_options.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::local_ai {

namespace app = tressival::app;
using app::CommandResult;

struct GenerateDescriptionRequest {};
TV_RECORD(GenerateDescriptionRequest)

struct GenerateOpenHouseInviteRequest {};
TV_RECORD(GenerateOpenHouseInviteRequest)

// `req` of generate_v2: a free prompt with explicit sampling settings.
struct GenerateRequestV2 {
  std::string system;
  std::string user;
  std::optional<float> temperature;
  std::optional<float> top_p;
  std::optional<float> repeat_penalty;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> context_size;

  GenerateOptions options() const {
    return GenerateOptions{temperature, top_p, repeat_penalty, max_tokens, seed, context_size};
  }
};
TV_RECORD(GenerateRequestV2, TV_FIELD(system), TV_FIELD(user), TV_FIELD(temperature, records::kDefaulted),
          TV_FIELD(top_p, records::kDefaulted), TV_FIELD(repeat_penalty, records::kDefaulted),
          TV_FIELD(max_tokens, records::kDefaulted), TV_FIELD(seed, records::kDefaulted),
          TV_FIELD(context_size, records::kDefaulted))

struct GenerateTitleRequest {};
TV_RECORD(GenerateTitleRequest)

struct GenerateOpenHouseVariantsRequest {};
TV_RECORD(GenerateOpenHouseVariantsRequest)

asio::awaitable<CommandResult> load_model_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> generate_description_v2(std::shared_ptr<app::AppHandle> app, GenerateDescriptionRequest req);
asio::awaitable<CommandResult> generate_open_house_invite_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseInviteRequest req);
asio::awaitable<CommandResult> get_local_ai_status_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> unload_model_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> generate_v2(std::shared_ptr<app::AppHandle> app, GenerateRequestV2 req);
asio::awaitable<CommandResult> generate_title_v2(std::shared_ptr<app::AppHandle> app, GenerateTitleRequest req);
asio::awaitable<CommandResult> generate_open_house_variants_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseVariantsRequest req);

}  // namespace tressival::local_ai
