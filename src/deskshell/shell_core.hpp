#pragma once

#include <memory>
#include <string>
#include <vector>

#include "configuration/context.hpp"
#include "deskshell/event_bus.hpp"
#include "deskshell/ipc.hpp"
#include "deskshell/plugin.hpp"

namespace deskshell {

// What every platform builds the same way: the context, the plugins (the built-in groups first, then the
// registered plugins in their order), the event bus and the router. Kept in one place in memory, since
// the router refers to the context's tables.
struct ShellCore {
  tressival::configuration::Context context;
  PluginRegistry plugins;
  std::shared_ptr<EventBus> events;
  std::unique_ptr<Router> router;

  static Result<std::unique_ptr<ShellCore>> assemble(tressival::configuration::Context context,
                                                     std::vector<std::unique_ptr<Plugin>> plugins,
                                                     ProgramHandler program, std::shared_ptr<EventBus> events,
                                                     std::vector<std::string> own_origins);

  // The plugins' document-start scripts, in plugin order.
  std::string init_scripts() const;
  bool suppresses_context_menu() const;
};

}  // namespace deskshell
