/*
 * Gathers the parts an application is built from: plugins accumulate in call order, while a second
 * handler, setup hook or event bus replaces the first. Each call returns the builder for chaining.
 */
#include "deskshell/app.hpp"

#include <fmt/format.h>

namespace deskshell {

std::string setup_failure_text(std::string_view error) {
  return fmt::format("Failed to setup app: error encountered during setup hook: {}", error);
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  m_plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(ProgramHandler handler) {
  m_program = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  m_setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::events(std::shared_ptr<EventBus> bus) {
  m_events = std::move(bus);
  return *this;
}

}  // namespace deskshell
