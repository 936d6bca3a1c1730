#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tressival::app {
class AppHandle;
}

namespace tressival::local_ai {

// What LOCAL_AI_USE_NATIVE says on its own: on, off, or nothing (unset, empty or another value).
std::optional<bool> native_switch_from_env(const char* value);
// What the store file "local-ai-settings.json" says under `use_native`: only a JSON boolean counts.
std::optional<bool> native_switch_from_store(const std::optional<std::filesystem::path>& app_data_dir);

// Whether the in-process path may run: the environment decides first, then the store; on otherwise.
// Read afresh on every call; never fails.
bool local_ai_enabled(const app::AppHandle& app);

std::string feature_disabled_message();

}  // namespace tressival::local_ai
