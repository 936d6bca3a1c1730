#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configuration/deployment.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::configuration {

inline constexpr const char* kProductName = "Tressival";
inline constexpr const char* kVersion = "1.2.84";
inline constexpr const char* kIdentifier = "com.tressival.desktop";

// One window, by the shell's window-setting names; what is not listed keeps the shell's default.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  bool devtools = false;
};

struct TrayIconConfig {
  std::optional<std::string> id;
  std::string icon_path;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;
  TrayIconConfig tray_icon;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  Json plugins;  // settings handed to the plugins by name ("updater", "shell")
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool operator==(const SemVer&) const = default;
};

// "MAJOR.MINOR.PATCH" without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;  // the product name in lower-case kebab form
};

AppConfig app_config(const DeploymentSettings& settings);
// Throws when the compiled version text is not a semantic version.
PackageInfo package_info();

}  // namespace tressival::configuration
