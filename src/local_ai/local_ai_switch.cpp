/*
 * Decides whether the in-process path may run, by asking two sources in turn. Each source answers
 * on, off or nothing, and nothing passes the question on, so an unreadable file or an unknown word
 * never counts as "off".
 */
#include "local_ai/local_ai_switch.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/app_handle.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::local_ai {
namespace {

constexpr std::string_view kStoreFile = "local-ai-settings.json";

}  // namespace

std::optional<bool> native_switch_from_env(const char* value) {
  // The null test has to come first, as getenv returns null for an unset variable.
  if (!value || !support::is_valid_utf8(value)) return std::nullopt;
  // Case and surrounding blanks do not matter: " ON " gives true, while "2" gives no answer.
  const std::string v = support::ascii_lower(support::trim(value));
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
  // A string such as "true" is no answer either; get<bool> is reached only for a real boolean.
  if (it == doc->end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

bool local_ai_enabled(const app::AppHandle& app) {
  // The condition tests whether there is an answer, not what it is, so an explicit "off" returns
  // false here and the store is not consulted.
  if (auto env = native_switch_from_env(std::getenv("LOCAL_AI_USE_NATIVE"))) return *env;
  if (auto stored = native_switch_from_store(app.app_data_dir())) return *stored;
  return true;
}

std::string feature_disabled_message() {
  return "feature flag disabled \u2014 use the sidecar path. To enable the in-process Native local-AI path, "
         "set "
         "LOCAL_AI_USE_NATIVE=1 or store `use_native: true` in local-ai-settings.json.";
}

}  // namespace tressival::local_ai
