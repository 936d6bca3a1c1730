/*
 * Gathers configuration, icons, package data and resolved permissions into one context.
 */
#include "configuration/context.hpp"

#include <stdexcept>

#include "configuration/permission_tables.hpp"

namespace tressival::configuration {

Context build_app_context(deskshell::AssetTable assets, const DeploymentSettings& settings) {
  auto authority = deskshell::resolve_authority(capabilities(), permission_manifests());
  // Permissions are resolved first, so a broken table throws before the tray drawing starts.
  if (!authority) throw std::logic_error(authority.error());
  // Members are initialised in the order written; the future is shared so that the context stays
  // copyable.
  return Context{
      .config = app_config(settings),
      .assets = assets,
      .default_window_icon = default_window_icon(),
      .tray_icon = std::async(std::launch::async, tray_image).share(),
      .package_info = package_info(),
      .authority = std::move(*authority),
  };
}

Context create_context_closure(deskshell::AssetTable assets, const DeploymentSettings& settings) {
  return build_app_context(assets, settings);
}

}  // namespace tressival::configuration
