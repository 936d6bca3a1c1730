/*
 * Assembles the compiled constants and the deployment settings into the configuration the shell
 * starts from, and the package description beside it. The version text goes into the configuration
 * as it stands, while package_info parses it into numbers and throws if that fails.
 */
#include "configuration/app_config.hpp"

#include <fmt/format.h>

#include <cctype>
#include <stdexcept>

#include "configuration/csp.hpp"

namespace tressival::configuration {

// Reads three digit runs in one pass, with i moving on over the text: "1.2.84" gives 1, 2 and 84.
Result<SemVer> parse_semver(std::string_view text) {
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int n = 0; n < 3; ++n) {
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Checked before the digit is added, so a part has at most 18 digits and stays below 10^18,
      // which fits 64 bits without overflow.
      if (i - start >= 18) return err(fmt::format("version part too long in \"{}\"", text));
      parts[n] = parts[n] * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    if (i == start) return err(fmt::format("invalid version \"{}\"", text));
    // A lone "0" is a valid part; "01" is not.
    if (i - start > 1 && text[start] == '0') return err(fmt::format("leading zero in version \"{}\"", text));
    if (n < 2) {
      if (i >= text.size() || text[i] != '.') return err(fmt::format("invalid version \"{}\"", text));
      ++i;
    }
  }
  if (i != text.size()) return err(fmt::format("invalid version \"{}\"", text));
  return SemVer{parts[0], parts[1], parts[2]};
}

AppConfig app_config(const DeploymentSettings& settings) {
  WindowConfig main{
      .label = "main",
      .url = "index.html",
      .title = kProductName,
      .width = 1400,
      .height = 900,
      .min_width = 900,
      .min_height = 600,
      .max_width = std::nullopt,
      .max_height = std::nullopt,
      .x = std::nullopt,
      .y = std::nullopt,
      .center = true,
  };
  // The manifest path is appended directly, so the download address is expected without a trailing
  // slash.
  Json plugins = {
      {"updater",
       {{"endpoints", Json::array({settings.download_url + "/update/latest.json"})},
        {"pubkey", settings.updater_pubkey}}},
      {"shell", {{"open", "^https?://"}}},
  };
  return AppConfig{
      .product_name = kProductName,
      .version = kVersion,
      .identifier = kIdentifier,
      .windows = {main},
      .csp = build_csp(settings),
      .tray_icon = TrayIconConfig{.id = std::nullopt,
                                  .icon_path = "icons/icon.png",
                                  .tooltip = kProductName,
                                  .title = std::nullopt},
      .dev_url = "http://localhost:1420/",
      .frontend_dist = "../dist",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
      .plugins = std::move(plugins),
  };
}

PackageInfo package_info() {
  auto version = parse_semver(kVersion);
  if (!version) throw std::logic_error(version.error());
  std::string package;
  // Spaces become hyphens and the rest is lower-cased: "My App" would give "my-app".
  for (char c : std::string_view(kProductName))
    package += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return PackageInfo{
      .name = kProductName,
      .version = *version,
      .authors = "Tressival",
      .description = "Post listings to Facebook Marketplace automatically",
      .package_name = package,
  };
}

}  // namespace tressival::configuration
