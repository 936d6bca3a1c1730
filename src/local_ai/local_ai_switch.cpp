#include "local_ai/local_ai_switch.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/app_handle.hpp"
#include "support/utf8.hpp"
#include "support/json.hpp"

namespace tressival::local_ai {
namespace {

constexpr std::string_view kStoreFile = "local-ai-settings.json";

// Unicode White_Space in UTF-8, longest encodings first where one is a prefix of none.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::string_view trim_white_space(std::string_view s) {
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (auto w : kWhiteSpace) {
      if (s.starts_with(w)) {
        s.remove_prefix(w.size());
        changed = true;
      }
      if (s.ends_with(w)) {
        s.remove_suffix(w.size());
        changed = true;
      }
    }
  }
  return s;
}

}  // namespace

std::optional<bool> native_switch_from_env(const char* value) {
  if (!value || !support::is_valid_utf8(value)) return std::nullopt;
  std::string v(trim_white_space(value));
  for (auto& ch : v)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (v == "1" || v == "yes" || v == "on" || v == "true") return true;
  if (v == "0" || v == "no" || v == "off" || v == "false") return false;
  return std::nullopt;
}

// The shell's key-value store keeps each store as one JSON object in a file of the application data folder.
std::optional<bool> native_switch_from_store(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) return std::nullopt;
  std::ifstream in(*app_data_dir / kStoreFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = support::parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find("use_native");
  if (it == doc->end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

bool local_ai_enabled(const app::AppHandle& app) {
  if (auto env = native_switch_from_env(std::getenv("LOCAL_AI_USE_NATIVE"))) return *env;
  if (auto stored = native_switch_from_store(app.app_data_dir())) return *stored;
  return true;
}

std::string feature_disabled_message() {
  return "feature flag disabled \u2014 use the sidecar path. To enable the in-process Native local-AI path, set "
         "LOCAL_AI_USE_NATIVE=1 or store `use_native: true` in local-ai-settings.json.";
}

}  // namespace tressival::local_ai
