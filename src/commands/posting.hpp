#pragma once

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

struct FingerprintPhotoParams {};
TV_RECORD(FingerprintPhotoParams)

struct ProcessPhotoParams {};
TV_RECORD(ProcessPhotoParams)

struct GenerateVariantsParams {};
TV_RECORD(GenerateVariantsParams)

asio::awaitable<CommandResult> create_campaign(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, Json params);
asio::awaitable<CommandResult> select_photos_folder(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> select_video_file(std::shared_ptr<app::AppHandle> app);
CommandResult fingerprint_photo_v2(FingerprintPhotoParams params);
CommandResult process_photo_v2(ProcessPhotoParams params);
CommandResult generate_variants_v2(GenerateVariantsParams params);
CommandResult list_marketplaces_v2();

}  // namespace tressival::commands
