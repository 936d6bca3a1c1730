#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "local_ai/records.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::local_ai {

namespace app = tressival::app;
using app::CommandResult;

asio::awaitable<CommandResult> load_model_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> generate_description_v2(std::shared_ptr<app::AppHandle> app, GenerateDescriptionRequest req);
asio::awaitable<CommandResult> generate_open_house_invite_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseInviteRequest req);
asio::awaitable<CommandResult> get_local_ai_status_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> unload_model_v2(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> generate_v2(std::shared_ptr<app::AppHandle> app, GenerateRequestV2 req);
asio::awaitable<CommandResult> generate_title_v2(std::shared_ptr<app::AppHandle> app, GenerateTitleRequest req);
asio::awaitable<CommandResult> generate_open_house_variants_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseVariantsRequest req);

}  // namespace tressival::local_ai
