#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "deskshell/acl.hpp"
#include "deskshell/plugin.hpp"
#include "deskshell/responder.hpp"

namespace deskshell {

// One call as a page sends it: {"cmd": "name", "args": {...}}.
struct IpcMessage {
  std::string cmd;
  Json args = Json::object();
};

Result<IpcMessage> parse_ipc_message(std::string_view text);

// The program's own commands: answers false when the name is not registered (the call is then not taken).
using ProgramHandler =
    std::function<bool(std::string name, Json args, std::string window, Responder respond)>;

std::string not_found_text(std::string_view cmd);
std::string foreign_page_text(std::string_view cmd);

// Routes every call from a page: only the program's own page in a main frame may call at all; shell
// operations (`plugin:NAME|CMD`) pass the permission tables and scopes before their plugin runs; everything
// else goes to the program's dispatcher. Every call is answered exactly once.
class Router {
 public:
  Router(const Authority& authority, const PluginRegistry& plugins, ProgramHandler program,
         std::vector<std::string> own_origins);

  void add_own_origin(std::string origin);
  bool is_own_page(const Caller& caller) const;

  void invoke(const Caller& caller, IpcMessage message, const Responder& respond) const;

 private:
  void invoke_plugin(const Caller& caller, IpcMessage message, const Responder& respond) const;

  const Authority& m_authority;
  const PluginRegistry& m_plugins;
  ProgramHandler m_program;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_own_origins;
};

}  // namespace deskshell
