#include "deskshell/plugin.hpp"

#include <fmt/format.h>

namespace deskshell {

Result<void> PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
  if (find(plugin->name()))
    return tressival::err(fmt::format("plugin {} is registered twice", plugin->name()));
  m_plugins.push_back(std::move(plugin));
  return {};
}

Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& p : m_plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

}  // namespace deskshell
