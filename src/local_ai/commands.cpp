#include "local_ai/commands.hpp"

#include <exception>

#include "local_ai/discovery.hpp"
#include "local_ai/engine.hpp"
#include "local_ai/generation.hpp"
#include "local_ai/local_ai_switch.hpp"
#include "local_ai/results.hpp"

namespace tressival::local_ai {
namespace {

// The engine's jobs only throw when memory runs out; that must still reach the page as a text.
std::string engine_failure(const std::exception& e) { return std::string("on-device engine failed: ") + e.what(); }

}  // namespace

asio::awaitable<CommandResult> load_model_v2(std::shared_ptr<app::AppHandle> app) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  const auto dir = models_dir(*app);
  auto found = discover_model(dir);
  if (!found) co_return err(LocalAiError::no_model(path_text(dir)).text());
  LocalModelInfo info{{}, model_display_name(found->path), found->size_bytes};
  std::optional<LocalResult<ModelFamily>> family;
  try {
    family.emplace(co_await load_into_engine(LocalEngine::global(), std::move(*found)));
  } catch (const std::exception& e) {
    co_return err(engine_failure(e));
  }
  if (!*family) co_return err((*family).error().text());
  info.family = std::string(model_family_label(**family));
  co_return records::encode(info);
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
  LocalAiStatus status;
  status.flag_enabled = local_ai_enabled(*app);
  status.build_supports_native = true;
  EngineSnapshot engine;
  try {
    engine = co_await engine_snapshot(LocalEngine::global());
  } catch (const std::exception& e) {
    co_return err(engine_failure(e));
  }
  status.model_loaded = engine.model_loaded;
  if (engine.family) status.model_family = std::string(model_family_label(*engine.family));
  if (auto found = discover_model(models_dir(*app))) status.discovered_model_path = path_text(found->path);
  co_return records::encode(status);
}

asio::awaitable<CommandResult> unload_model_v2(std::shared_ptr<app::AppHandle> app) {
  if (!local_ai_enabled(*app)) co_return err(feature_disabled_message());
  try {
    co_await unload_model(LocalEngine::global());
  } catch (const std::exception& e) {
    co_return err(engine_failure(e));
  }
  co_return OrderedJson(nullptr);
}

asio::awaitable<CommandResult> generate_v2(std::shared_ptr<app::AppHandle> app, GenerateRequestV2 req) {
  TV_CO_TRY(auto result,
            co_await run_local_generation(std::move(app), std::move(req.system), std::move(req.user), req.options()));
  co_return records::encode(result);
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
