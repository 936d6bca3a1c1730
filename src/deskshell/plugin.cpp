/*
 * Keeps the plugins in one vector searched by name, so registration order is kept and a repeated
 * name is refused.
 */
#include "deskshell/plugin.hpp"

#include <fmt/format.h>

namespace deskshell {

Result<void> PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
  if (find(plugin->name()))
    return tressival::err(fmt::format("plugin {} is registered twice", plugin->name()));
  m_plugins.push_back(std::move(plugin));
  return {};
}

// Swaps in place, so the order holds, but a pointer `find` gave for the old plugin dangles
// afterwards.
Result<void> PluginRegistry::replace_builtin(std::unique_ptr<Plugin> plugin) {
  for (auto& p : m_plugins) {
    if (p->name() == plugin->name() && p->name() == "resources") {
      p = std::move(plugin);
      return {};
    }
  }
  return add(std::move(plugin));
}

Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& p : m_plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

}  // namespace deskshell
