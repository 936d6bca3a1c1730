/*
 * Declares the posting commands, the records that hold their arguments, and the result shapes of
 * the in-process paths. Creating a campaign sends the caller's JSON to the backend and passes the
 * reply's body on, whether or not the row was accepted. The two pickers wait on a native dialog
 * where there is one. The four commands ending in v2 do no work in this build: each answers an
 * error whose wording depends on an environment switch.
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

struct FingerprintPhotoParams {
  std::string file_path{};
  std::optional<std::uint64_t> seed{};
};
TV_RECORD(FingerprintPhotoParams, TV_FIELD(file_path, records::Alt{"path", "filePath"}), TV_FIELD(seed))

struct ProcessPhotoParams {
  std::string path{};
  std::optional<std::string> listing_id{};
  std::optional<std::uint32_t> photo_index{};
};
TV_RECORD(ProcessPhotoParams, TV_FIELD(path), TV_FIELD(listing_id), TV_FIELD(photo_index))

struct GenerateVariantsParams {
  std::string source_path{};
  std::uint32_t count = 0;
  std::optional<std::string> out_dir{};
  std::optional<std::string> file_prefix{};
  std::optional<std::uint64_t> seed{};
};
TV_RECORD(GenerateVariantsParams, TV_FIELD(source_path), TV_FIELD(count), TV_FIELD(out_dir),
          TV_FIELD(file_prefix), TV_FIELD(seed))

// The success results the in-process photo and marketplace paths would answer; this build has none.
struct ProcessPhotoResult {
  bool processed = false;
  std::uint64_t bytes_written = 0;
};
TV_RECORD(ProcessPhotoResult, TV_FIELD(processed), TV_FIELD(bytes_written))

struct PhotoVariantsResult {
  std::vector<std::string> paths{};
  bool reused_source = false;
};
TV_RECORD(PhotoVariantsResult, TV_FIELD(paths), TV_FIELD(reused_source))

struct MarketplaceInfo {
  std::string id{};
  std::string display_name{};
  std::uint8_t wave = 0;
};
TV_RECORD(MarketplaceInfo, TV_FIELD(id), TV_FIELD(display_name), TV_FIELD(wave))

asio::awaitable<CommandResult> create_campaign(std::shared_ptr<app::AppState> state,
                                               std::shared_ptr<app::AppHandle> app, Json params);
// Answers the chosen path as text, or null when the user cancels or no dialog service exists.
asio::awaitable<CommandResult> select_photos_folder(std::shared_ptr<app::AppHandle> app);
asio::awaitable<CommandResult> select_video_file(std::shared_ptr<app::AppHandle> app);
// The parameters are not read, so neither a bad path nor a seed changes the answer.
CommandResult fingerprint_photo_v2(FingerprintPhotoParams params);
CommandResult process_photo_v2(ProcessPhotoParams params);
CommandResult generate_variants_v2(GenerateVariantsParams params);
// Follows the PHASE2_NATIVE switch, as fingerprint_photo_v2 does, and not the image processing
// one.
CommandResult list_marketplaces_v2();

// The campaign row as it goes to the backend: the caller's value without its `access_token`, which
// travels only as the bearer.
Json campaign_body(const Json& params);

}  // namespace tressival::commands
