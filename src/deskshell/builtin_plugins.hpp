#pragma once

#include <memory>
#include <string>

#include "deskshell/event_bus.hpp"
#include "deskshell/plugin.hpp"

namespace deskshell {

// `plugin:event|…`: listeners of the page and the page-to-page fan-out ("post-progress" and the like).
std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus);

// `plugin:app|…`: the application's name, version and identifier.
std::unique_ptr<Plugin> make_app_plugin(std::string name, std::string version, std::string identifier);

// A plugin whose operations are granted but not built yet: each answers "not supported yet: plugin:NAME|CMD".
std::unique_ptr<Plugin> make_pending_plugin(std::string name);
std::string not_supported_text(std::string_view plugin, std::string_view command);

// Keeps the web view's own context menu closed and its browser keys (reload, find, print, view source,
// developer tools, caret browsing, downloads) from doing anything.
std::unique_ptr<Plugin> make_suppression_plugin();
inline constexpr std::string_view kSuppressionPluginName = "suppress-defaults";

// The nine built-in groups of the shell, in their order: app, event, image, menu, path, resources,
// tray, webview, window.
void add_builtin_groups(PluginRegistry& registry, std::shared_ptr<EventBus> bus, const std::string& name,
                        const std::string& version, const std::string& identifier);

}  // namespace deskshell
