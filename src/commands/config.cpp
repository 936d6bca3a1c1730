/*
 * Answers three questions from the page without touching the network: the backend addresses and
 * key, the identity of this build, and where the extension's folder lies. Each awaitable command
 * only fetches its input from the shared state or the app handle and passes it to a plain function
 * that builds the JSON, so the answers can be worked out without a running app.
 */
#include "commands/config.hpp"

#include "support/utf8.hpp"

namespace tressival::commands {

namespace {

constexpr const char* kAppVersion = "1.2.84";
constexpr const char* kProductName = "Tressival";

// The platform the program is really built for, not the one it was first written for.
#if defined(__linux__)
constexpr const char* kPlatform = "linux";
#elif defined(_WIN32)
constexpr const char* kPlatform = "windows";
#elif defined(__APPLE__)
constexpr const char* kPlatform = "macos";
#else
constexpr const char* kPlatform = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

}  // namespace

OrderedJson config_answer(const app::BackendConfig& config) {
  // Built as Json and only then converted, so the keys go out in byte order, backendUrl first, not
  // in the order written here.
  Json o = {{"supabaseUrl", config.supabase_url},
            {"supabaseAnonKey", config.supabase_anon_key},
            {"backendUrl", config.backend_url},
            {"r2PublicUrl", config.r2_public_url}};
  return OrderedJson(o);
}

OrderedJson app_info_answer() {
  Json o = {{"version", kAppVersion}, {"name", kProductName}, {"platform", kPlatform}, {"arch", kArch}};
  return OrderedJson(o);
}

Result<OrderedJson> extension_path_answer(const std::optional<std::filesystem::path>& app_data_dir) {
  // The folder is not looked up on disk: a data folder of /home/a/data gives
  // /home/a/data/extension even when nothing is there.
  if (!app_data_dir) return err("unknown path");
  return OrderedJson(support::utf8_lossy((*app_data_dir / "extension").native()));
}

asio::awaitable<CommandResult> get_config(std::shared_ptr<app::AppState> state) {
  co_return config_answer(state->config);
}

asio::awaitable<CommandResult> get_app_info() {
  co_return app_info_answer();
}

asio::awaitable<CommandResult> get_extension_path(std::shared_ptr<app::AppHandle> app) {
  co_return extension_path_answer(app->app_data_dir());
}

}  // namespace tressival::commands
