/*
 * Builds the core in a fixed order: context and event bus, built-in groups, the caller's plugins,
 * then the router, which works on the finished registry. A plugin that cannot be registered ends
 * the assembly with its error, and the partly built core is discarded. The other methods walk the
 * registered plugins to gather their scripts or find one that suppresses the context menu.
 */
#include "deskshell/shell_core.hpp"

#include "deskshell/builtin_plugins.hpp"

namespace deskshell {

Result<std::unique_ptr<ShellCore>> ShellCore::assemble(tressival::configuration::Context context,
                                                       std::vector<std::unique_ptr<Plugin>> plugins,
                                                       ProgramHandler program,
                                                       std::shared_ptr<EventBus> events,
                                                       std::vector<std::string> own_origins) {
  // The router starts null because the context must first be moved to its final place on the heap;
  // one built earlier would refer to tables that then move away.
  auto core = std::make_unique<ShellCore>(ShellCore{std::move(context), {}, std::move(events), nullptr});
  if (!core->events) core->events = std::make_shared<EventBus>();
  const auto& config = core->context.config;
  add_builtin_groups(core->plugins, core->events, config.product_name, config.version, config.identifier);
  const Json& settings = config.plugins;
  for (auto& p : plugins) {
    const std::string name(p->name());
    // Runs before registration, as the next step gives p away. A plugin without a settings entry
    // gets a null Json.
    p->configure(settings.is_object() && settings.contains(name) ? settings[name] : Json());
    // A registered plugin may take the place of a built-in group that has no body of its own.
    if (auto added = core->plugins.replace_builtin(std::move(p)); !added)
      return std::move(added).take_error();
  }
  core->router = std::make_unique<Router>(core->context.authority, core->plugins, std::move(program),
                                          std::move(own_origins));
  return core;
}

std::string ShellCore::init_scripts() const {
  std::string out;
  for (const auto& p : plugins.all()) {
    std::string s = p->init_script();
    if (s.empty()) continue;
    out += s;
    // Without this line break, a script ending in a line comment would swallow the start of the
    // next one.
    out += '\n';
  }
  return out;
}

bool ShellCore::suppresses_context_menu() const {
  for (const auto& p : plugins.all())
    if (p->suppresses_context_menu()) return true;
  return false;
}

}  // namespace deskshell
