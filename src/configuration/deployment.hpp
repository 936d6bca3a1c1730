#pragma once

#include <string>

#include "app/state.hpp"

namespace tressival::configuration {

// The addresses and keys of this deployment that the compiled configuration names. Each has a compiled
// default and a TRESSIVAL_* environment override, read once at start-up before the context is built.
struct DeploymentSettings {
  app::BackendConfig backend;
  std::string map_tile_origin;       // with a wildcard sub-domain
  std::string map_dark_tile_origin;  // the dark theme's tiles, likewise
  std::string font_stylesheet_origin;
  std::string font_file_origin;
  std::string download_url;    // the download server's base address
  std::string push_alert_url;  // the push service of the admin page's phone alerts
  std::string updater_pubkey;  // base64 of the two-line minisign public-key file
};

DeploymentSettings deployment_settings(app::BackendConfig backend);

}  // namespace tressival::configuration
