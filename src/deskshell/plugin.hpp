#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "deskshell/acl.hpp"
#include "deskshell/responder.hpp"
#include "support/json.hpp"

namespace deskshell {

class EventTarget;

// Who sent a call from a page.
struct Caller {
  std::string window = "main";
  std::string webview = "main";
  std::string origin;             // origin of the page's address
  bool main_frame = true;         // false for a sub-frame
  EventTarget* target = nullptr;  // the page itself, for event listeners
};

struct PluginCall {
  std::string command;
  Json args;
  Caller caller;
  const ScopeEntries* global_scope = nullptr;
};

// A plugin offers `plugin:NAME|CMD` operations to the page. Its calls arrive already checked against the
// permission tables and its global scope.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Takes the call and answers it exactly once (from any thread); false when it has no such command.
  virtual bool invoke(PluginCall& call, const Responder& respond) = 0;
  // Script injected into every page at document start, before the page's own scripts.
  virtual std::string init_script() const { return {}; }
  // Whether the web view's own context menu stays closed.
  virtual bool suppresses_context_menu() const { return false; }
  // The plugin's member of the configuration's plugin settings (null when it has none), once the
  // application is built.
  virtual void configure(const Json& settings) { (void)settings; }
};

// The plugins in the order they were registered.
class PluginRegistry {
 public:
  Result<void> add(std::unique_ptr<Plugin> plugin);
  // Takes the place of the plugin of the same name when that one is a built-in group without a body
  // (`resources`); otherwise the same as `add`.
  Result<void> replace_builtin(std::unique_ptr<Plugin> plugin);
  Plugin* find(std::string_view name) const;
  const std::vector<std::unique_ptr<Plugin>>& all() const { return m_plugins; }

 private:
  std::vector<std::unique_ptr<Plugin>> m_plugins;
};

}  // namespace deskshell
