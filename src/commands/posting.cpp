#include "commands/posting.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> create_campaign(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, Json params) {
  (void)state; (void)app; (void)params;
  co_return app::not_implemented("create_campaign");
}

asio::awaitable<CommandResult> select_photos_folder(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return app::not_implemented("select_photos_folder");
}

asio::awaitable<CommandResult> select_video_file(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return app::not_implemented("select_video_file");
}

CommandResult fingerprint_photo_v2(FingerprintPhotoParams params) {
  (void)params;
  return app::not_implemented("fingerprint_photo_v2");
}

CommandResult process_photo_v2(ProcessPhotoParams params) {
  (void)params;
  return app::not_implemented("process_photo_v2");
}

CommandResult generate_variants_v2(GenerateVariantsParams params) {
  (void)params;
  return app::not_implemented("generate_variants_v2");
}

CommandResult list_marketplaces_v2() {
  return app::not_implemented("list_marketplaces_v2");
}

}  // namespace tressival::commands
