#pragma once

#include <future>

#include "configuration/app_config.hpp"
#include "configuration/deployment.hpp"
#include "configuration/icons.hpp"
#include "deskshell/acl.hpp"
#include "deskshell/assets.hpp"

namespace tressival::configuration {

// Everything the shell is built from; owned by the shell once handed over and never changed.
struct Context {
  AppConfig config;
  deskshell::AssetTable assets;
  Image default_window_icon;
  // Drawn on a thread of its own from the start: only the tray, set up after the first window, waits for it.
  std::shared_future<Image> tray_icon;
  PackageInfo package_info;
  deskshell::Authority authority;
};

// Builds the whole context from constants, the asset table and the deployment settings read at start.
// Throws only when a compiled constant is broken (the version text, a window pattern).
Context build_app_context(deskshell::AssetTable assets, const DeploymentSettings& settings);

// The body of the start-up thread.
Context create_context_closure(deskshell::AssetTable assets, const DeploymentSettings& settings);

}  // namespace tressival::configuration
