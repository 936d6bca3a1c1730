/*
 * Fills the deployment settings from the environment, with a compiled default behind each one
 * except the backend part, which the caller passes in. The values are taken as they are found;
 * nothing here checks that an address is well formed.
 */
#include "configuration/deployment.hpp"

#include <cstdlib>

namespace tressival::configuration {
namespace {

// The map origins carry a wildcard because they end up as sources in the page's security policy,
// not as addresses to fetch from.
constexpr const char* kMapTileOrigin = "https://*.tile.openstreetmap.org";
constexpr const char* kMapDarkTileOrigin = "https://*.basemaps.cartocdn.com";
constexpr const char* kFontStylesheetOrigin = "https://fonts.googleapis.com";
constexpr const char* kFontFileOrigin = "https://fonts.gstatic.com";
constexpr const char* kDownloadUrl = "https://downloads.tressival.com";
constexpr const char* kPushAlertUrl = "https://ntfy.sh";
// The public half of the release signing key; only the release machine holds the secret half.
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDBBMDJEN0EzODhCMkU4OQpSV1NKTG9zNGVpMmdRRnFKYnFSWTBQ"
    "WTdF"
    "MGJrb0FYNm9QU05KV2JrWGhMd2hrcmIrd2Vqd3FBMAo=";

std::string setting(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  // A variable set to empty text counts as unset, so an override can replace a default but cannot
  // blank it.
  return (v && *v) ? std::string(v) : std::string(fallback);
}

}  // namespace

// Takes the backend by value and moves it in, so the caller may give up its copy.
DeploymentSettings deployment_settings(app::BackendConfig backend) {
  return DeploymentSettings{
      .backend = std::move(backend),
      .map_tile_origin = setting("TRESSIVAL_MAP_TILE_ORIGIN", kMapTileOrigin),
      .map_dark_tile_origin = setting("TRESSIVAL_MAP_DARK_TILE_ORIGIN", kMapDarkTileOrigin),
      .font_stylesheet_origin = setting("TRESSIVAL_FONT_STYLESHEET_ORIGIN", kFontStylesheetOrigin),
      .font_file_origin = setting("TRESSIVAL_FONT_FILE_ORIGIN", kFontFileOrigin),
      .download_url = setting("TRESSIVAL_DOWNLOAD_URL", kDownloadUrl),
      .push_alert_url = setting("TRESSIVAL_PUSH_ALERT_URL", kPushAlertUrl),
      .updater_pubkey = setting("TRESSIVAL_UPDATER_PUBKEY", kUpdaterPubkey),
  };
}

}  // namespace tressival::configuration
