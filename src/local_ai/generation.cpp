/*
 * Runs one chat through a short-lived EngineGenerator and hands back the stripped text, the family
 * label and the raw text together. run_local_generation puts the switch check in front of
 * generate_chat, which itself runs whatever the switch says.
 */
#include "local_ai/generation.hpp"

#include "app/app_handle.hpp"
#include "local_ai/chat_template.hpp"
#include "local_ai/generator.hpp"
#include "local_ai/local_ai_switch.hpp"

namespace tressival::local_ai {
namespace fs = std::filesystem;

asio::awaitable<Result<LocalGenerateResult>> generate_chat(LocalEngine& engine, fs::path models_dir,
                                                           std::string system, std::string user,
                                                           GenerateOptions options) {
  EngineGenerator generator(engine, std::move(models_dir));
  TV_CO_TRY(ChatOutput out, co_await generator.chat(std::move(system), std::move(user), options));
  // Braced initialisers are evaluated left to right, so the stripping reads out.raw before the
  // last initialiser moves it away. Listing the raw text first would break that.
  co_return LocalGenerateResult{strip_model_output(out.family, out.raw),
                                std::string(model_family_label(out.family)), std::move(out.raw)};
}

asio::awaitable<Result<LocalGenerateResult>> run_local_generation(std::shared_ptr<app::AppHandle> app,
                                                                  std::string system, std::string user,
                                                                  GenerateOptions options) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  co_return co_await generate_chat(LocalEngine::global(), models_dir(*app), std::move(system),
                                   std::move(user), options);
}

}  // namespace tressival::local_ai
