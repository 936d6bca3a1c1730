#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local_ai/model_family.hpp"

namespace tressival::app {
class AppHandle;
}

namespace tressival::local_ai {

struct ModelCandidate {
  std::string_view file_name;
  ModelFamily family;
};

// The model files discovery accepts, highest priority first. The first is the one the download fetches.
inline constexpr std::array<ModelCandidate, 6> kModelCandidates{{
    {"Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve", ModelFamily::QwenRealEstateV3},
    {"Vevud-3-4I-ZivoRovova-Q4_K_M.gguf", ModelFamily::Gemma3RealEstate},
    {"Raza3.5-2D-OzorAvizid-i3-Q4_K_M.gguf", ModelFamily::QwenRealEstateV3},
    {"Qwen3.5-2B-Q4_K_M.gguf", ModelFamily::QwenStock},
    {"gemma-2-2b-it-Q4_K_M.gguf", ModelFamily::Gemma2It},
    {"Gemma-2-2b-it-Q4_K_M.gguf", ModelFamily::Gemma2It},
}};

inline constexpr std::string_view kDownloadedModelFileName = kModelCandidates[0].file_name;

// Anything smaller is an unfinished or truncated download.
inline constexpr std::uint64_t kMinModelBytes = 500'000'000;

struct DiscoveredModel {
  std::filesystem::path path;
  std::uint64_t size_bytes = 0;
  ModelFamily family = ModelFamily::QwenRealEstateV3;
};

// The models folder: LOCAL_AI_MODELS_DIR taken literally when set (and valid UTF-8), else the
// application data folder's `models`, else "./models".
std::filesystem::path models_dir_from(const char* env_value, const std::optional<std::filesystem::path>& app_data);
// With the application handle's data folder, so that the download and discovery agree on one folder.
std::filesystem::path models_dir(const app::AppHandle& app);
// With the platform's data folder.
std::filesystem::path models_dir();

// The first candidate in `dir` of at least kMinModelBytes, looked up afresh on every call. Never fails:
// unreadable entries are logged and count as absent.
std::optional<DiscoveredModel> discover_model(const std::filesystem::path& dir);

// The last component of the path, or "<unknown>".
std::string model_display_name(const std::filesystem::path& path);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tressival::local_ai
