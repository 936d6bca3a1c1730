#include "local_ai/commands.hpp"

namespace tressival::local_ai {

asio::awaitable<CommandResult> load_model_v2(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return app::not_implemented("load_model_v2");
}

asio::awaitable<CommandResult> generate_description_v2(std::shared_ptr<app::AppHandle> app, GenerateDescriptionRequest req) {
  (void)app; (void)req;
  co_return app::not_implemented("generate_description_v2");
}

asio::awaitable<CommandResult> generate_open_house_invite_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseInviteRequest req) {
  (void)app; (void)req;
  co_return app::not_implemented("generate_open_house_invite_v2");
}

asio::awaitable<CommandResult> get_local_ai_status_v2(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return app::not_implemented("get_local_ai_status_v2");
}

asio::awaitable<CommandResult> unload_model_v2(std::shared_ptr<app::AppHandle> app) {
  (void)app;
  co_return app::not_implemented("unload_model_v2");
}

asio::awaitable<CommandResult> generate_v2(std::shared_ptr<app::AppHandle> app, GenerateRequestV2 req) {
  (void)app; (void)req;
  co_return app::not_implemented("generate_v2");
}

asio::awaitable<CommandResult> generate_title_v2(std::shared_ptr<app::AppHandle> app, GenerateTitleRequest req) {
  (void)app; (void)req;
  co_return app::not_implemented("generate_title_v2");
}

asio::awaitable<CommandResult> generate_open_house_variants_v2(std::shared_ptr<app::AppHandle> app, GenerateOpenHouseVariantsRequest req) {
  (void)app; (void)req;
  co_return app::not_implemented("generate_open_house_variants_v2");
}

}  // namespace tressival::local_ai
