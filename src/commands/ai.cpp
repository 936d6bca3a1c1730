#include "commands/ai.hpp"

#include "local_ai/model_download.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> download_ai_model(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::AppState> state) {
  TV_CO_TRY(auto answer, co_await local_ai::download_model(std::move(app), std::move(state),
                                                          local_ai::download_settings_from_env()));
  co_return records::encode(answer);
}

asio::awaitable<CommandResult> generate_campaign_copy(std::shared_ptr<app::AppState> state, Json params) {
  (void)state; (void)params;
  co_return app::not_implemented("generate_campaign_copy");
}

asio::awaitable<CommandResult> get_ai_status(std::shared_ptr<app::AppState> state) {
  (void)state;
  co_return app::not_implemented("get_ai_status");
}

asio::awaitable<CommandResult> set_ai_mode(std::shared_ptr<app::AppState> state, SetAiModeParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("set_ai_mode");
}

asio::awaitable<CommandResult> generate_ai_copy_via_backend(std::shared_ptr<app::AppState> state, GenerateAiCopyParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("generate_ai_copy_via_backend");
}

asio::awaitable<CommandResult> generate_ai_variants(std::shared_ptr<app::AppState> state, GenerateAiVariantsParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("generate_ai_variants");
}

asio::awaitable<CommandResult> generate_neighborhood_info(std::shared_ptr<app::AppState> state, Json params) {
  (void)state; (void)params;
  co_return app::not_implemented("generate_neighborhood_info");
}

asio::awaitable<CommandResult> generate_buyer_agreement(std::shared_ptr<app::AppState> state, Json params) {
  (void)state; (void)params;
  co_return app::not_implemented("generate_buyer_agreement");
}

CommandResult generate_persona_v2(GeneratePersonaParams params) {
  (void)params;
  return app::not_implemented("generate_persona_v2");
}

}  // namespace tressival::commands
