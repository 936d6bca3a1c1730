/*
 * Parses a call from JSON text and decides who answers it. Router::invoke checks the caller's
 * frame and origin first, then looks at the command's prefix: `plugin:` calls pass a permission
 * check and a scope check before the plugin runs, and other names go to the program's handler.
 * Refusals travel through the same responder as results. Origins can be added while calls are
 * being checked, so a mutex guards their list.
 */
#include "deskshell/ipc.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "deskshell/scope.hpp"

namespace deskshell {

using tressival::err;

Result<IpcMessage> parse_ipc_message(std::string_view text) {
  auto parsed = tressival::support::parse_json_strict(text);
  if (!parsed) return err(fmt::format("invalid IPC message: {}", parsed.error()));
  Json& j = *parsed;
  if (!j.is_object()) return err("invalid IPC message: not an object");
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return err("invalid IPC message: `cmd` must be a non-empty string");
  IpcMessage m{cmd->get<std::string>(), Json::object()};
  // Missing or null `args` keep the empty object set above, so handlers can rely on getting an
  // object.
  if (auto args = j.find("args"); args != j.end() && !args->is_null()) {
    if (!args->is_object()) return err("invalid IPC message: `args` must be an object");
    m.args = std::move(*args);
  }
  return m;
}

std::string not_found_text(std::string_view cmd) {
  return fmt::format("Command {} not found", cmd);
}

std::string foreign_page_text(std::string_view cmd) {
  return fmt::format("Command {} refused: only the program's own page may call", cmd);
}

Router::Router(const Authority& authority, const PluginRegistry& plugins, ProgramHandler program,
               std::vector<std::string> own_origins)
    : m_authority(authority),
      m_plugins(plugins),
      m_program(std::move(program)),
      m_own_origins(std::move(own_origins)) {}

void Router::add_own_origin(std::string origin) {
  std::lock_guard lock(m_mutex);
  m_own_origins.push_back(std::move(origin));
}

bool Router::is_own_page(const Caller& caller) const {
  if (!caller.main_frame) return false;
  std::lock_guard lock(m_mutex);
  // Origins are compared as whole strings, so a different port or a trailing slash does not match.
  return std::find(m_own_origins.begin(), m_own_origins.end(), caller.origin) != m_own_origins.end();
}

void Router::invoke(const Caller& caller, IpcMessage message, const Responder& respond) const {
  if (!is_own_page(caller)) {
    respond(err(foreign_page_text(message.cmd)));
    return;
  }
  if (message.cmd.rfind("plugin:", 0) == 0) {
    invoke_plugin(caller, std::move(message), respond);
    return;
  }
  if (!m_program) {
    respond(err(not_found_text(message.cmd)));
    return;
  }
  const std::string name = message.cmd;
  // True means the handler has taken over the responder, so only false may be answered here.
  if (!m_program(name, std::move(message.args), caller.window, respond)) respond(err(not_found_text(name)));
}

void Router::invoke_plugin(const Caller& caller, IpcMessage message, const Responder& respond) const {
  const std::string& key = message.cmd;
  const std::size_t bar = key.find('|');
  // The prefix is 7 characters long. In `plugin:fs|read` the bar is at 9, giving `fs` and `read`;
  // a bar at 7 means an empty plugin name, and a bar at the end an empty command.
  if (bar == std::string::npos || bar == 7 || bar + 1 == key.size()) {
    respond(err(not_found_text(key)));
    return;
  }
  const std::string plugin_name = key.substr(7, bar - 7);
  Plugin* plugin = m_plugins.find(plugin_name);
  // A plugin that only the permission tables know still goes through the check, so a forbidden
  // call gets the refusal and an allowed one ends as not found below.
  const bool known = plugin || m_authority.knows_plugin(plugin_name);
  if (!known) {
    respond(err(not_found_text(key)));
    return;
  }
  if (auto allowed = m_authority.check(key, CallerInfo{caller.window, caller.webview, true}); !allowed) {
    respond(std::move(allowed).take_error());
    return;
  }
  const ScopeEntries* scope = m_authority.global_scope(plugin_name);
  PluginCall call{key.substr(bar + 1), std::move(message.args), caller, scope};
  if (auto in_scope = check_call_scope(plugin_name, call.command, call.args, scope); !in_scope) {
    respond(std::move(in_scope).take_error());
    return;
  }
  if (!plugin || !plugin->invoke(call, respond)) respond(err(not_found_text(key)));
}

}  // namespace deskshell
