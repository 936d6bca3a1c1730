/*
 * Checks what decides whether the native local AI path is used: an environment value or a settings
 * file in a given folder. Both readers answer with true, false or no value, and no value means
 * that the source doesn't decide. Keeping that apart from false matters, since an unreadable
 * setting must not count as switched off.
 */
#include "local_ai/local_ai_switch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tressival::local_ai {
namespace {
namespace fs = std::filesystem;

TEST(NativeSwitch, EnvironmentValues) {
  struct Case {
    const char* value;
    std::optional<bool> decides;
  };
  // Case and surrounding white space don't matter, but the word must be a listed one: "2" and
  // "enabled" decide nothing.
  const Case cases[] = {
      {nullptr, std::nullopt}, {"1", true},  {"yes", true},  {" Yes ", true},     {"TRUE", true},
      {"on", true},            {"0", false}, {"no", false},  {"Off", false},      {"false", false},
      {"2", std::nullopt},     {"", std::nullopt},           {"\xC2\xA0on\t", true},  // Unicode white space trims
      {"enabled", std::nullopt}, {"\xFF", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(native_switch_from_env(c.value), c.decides) << (c.value ? c.value : "(unset)");
}

TEST(NativeSwitch, StoreValues) {
  const fs::path dir = fs::temp_directory_path() / ("tv-switch-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    std::optional<std::string> file;  // none: no store file
    std::optional<bool> decides;
  };
  // Only a JSON boolean in a top-level object decides; the string "false" and the number 0 do not.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {R"({"use_native": false})", false},
      {R"({"use_native": true, "other": 1})", true},
      {R"({"use_native": "false"})", std::nullopt},
      {R"({"use_native": 0})", std::nullopt},
      {R"({"other": false})", std::nullopt},
      {"not json", std::nullopt},
      {"[false]", std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file, which would otherwise answer for the case without one.
    fs::remove(dir / "local-ai-settings.json");
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // next line reads it.
    if (c.file) std::ofstream(dir / "local-ai-settings.json") << *c.file;
    EXPECT_EQ(native_switch_from_store(dir), c.decides) << c.file.value_or("(none)");
  }
  EXPECT_EQ(native_switch_from_store(std::nullopt), std::nullopt);
  fs::remove_all(dir);
}

TEST(NativeSwitch, DisabledText) {
  EXPECT_EQ(feature_disabled_message(),
            "feature flag disabled \u2014 use the sidecar path. To enable the in-process Native local-AI path, set "
            "LOCAL_AI_USE_NATIVE=1 or store `use_native: true` in local-ai-settings.json.");
}

}  // namespace
}  // namespace tressival::local_ai
