/*
 * Finds the model file to load: the models directory comes from the environment, the app data
 * folder or a relative default, and the candidates are tried there in table order. The first one
 * that exists and is large enough wins. Failures are logged and give an empty result instead of an
 * exception.
 */
#include "local_ai/discovery.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app_handle.hpp"
#include "support/utf8.hpp"
#include "support/known_folders.hpp"

namespace tressival::local_ai {
namespace fs = std::filesystem;

namespace {

struct Metadata {
  bool ok;
  std::uint64_t size;
  std::string error;
};

Metadata stat_path(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {false, 0, std::strerror(errno)};
  return {true, static_cast<std::uint64_t>(st.st_size), {}};
}

}  // namespace

// An environment value that is not valid UTF-8 is ignored, and the app data folder is tried as if
// the variable were unset.
fs::path models_dir_from(const char* env_value, const std::optional<fs::path>& app_data) {
  if (env_value && support::is_valid_utf8(env_value)) return fs::path(env_value);
  if (app_data) return *app_data / "models";
  return fs::path("./models");
}

fs::path models_dir(const app::AppHandle& app) {
  return models_dir_from(std::getenv("LOCAL_AI_MODELS_DIR"), app.app_data_dir());
}

fs::path models_dir() { return models_dir_from(std::getenv("LOCAL_AI_MODELS_DIR"), support::app_data_dir()); }

std::optional<DiscoveredModel> discover_model(const fs::path& dir) {
  if (!stat_path(dir).ok) {
    spdlog::info("[local_ai] Models dir does not exist yet: {}", path_text(dir));
    return std::nullopt;
  }
  // Table order is the order of preference; a rejected file only moves the search on to the next
  // name.
  for (const auto& c : kModelCandidates) {
    const fs::path p = dir / c.file_name;
    if (!stat_path(p).ok) continue;
    // Asked twice on purpose: the file may change in between, and that case is logged.
    const Metadata m = stat_path(p);
    if (!m.ok) {
      spdlog::warn("[local_ai] Found {} but couldn't stat it: {}", path_text(p), m.error);
      continue;
    }
    if (m.size < kMinModelBytes) {
      spdlog::warn("[local_ai] Skipping {} \u2014 size {} bytes < 500 MB floor (likely truncated)", path_text(p),
                   m.size);
      continue;
    }
    spdlog::info("[local_ai] Selected model: {} ({} \u2014 {} bytes)", c.file_name, model_family_label(c.family),
                 m.size);
    return DiscoveredModel{p, m.size, c.family};
  }
  return std::nullopt;
}

std::string model_display_name(const fs::path& path) {
  // "/m/a.gguf/." loses its dot, then its slash, and gives "a.gguf". A lone "/" is kept by the
  // size check and ends as "<unknown>".
  std::string s = path.native();
  // A trailing separator or "." names no component of its own.
  for (;;) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s == "." || (s.size() >= 2 && s.ends_with("/."))) {
      s.pop_back();
    } else {
      break;
    }
  }
  const auto slash = s.rfind('/');
  const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == ".." || last == "." || !support::is_valid_utf8(last)) return "<unknown>";
  return last;
}

// For messages and records only; the path itself must be used to open the file.
std::string path_text(const fs::path& path) { return support::utf8_lossy(path.native()); }

}  // namespace tressival::local_ai
