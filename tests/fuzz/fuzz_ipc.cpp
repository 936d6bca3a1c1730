// One message from a page as the shell receives it, parsed and routed through the permission tables and
// scopes: from the program's own page, from a sub-frame of it and from a foreign page. No plugin is
// registered, so nothing that passes the checks has an effect.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "configuration/permission_tables.hpp"
#include "deskshell/acl.hpp"
#include "deskshell/ipc.hpp"
#include "deskshell/plugin.hpp"

namespace {

struct Shell {
  deskshell::Authority authority = [] {
    auto a = deskshell::resolve_authority(tressival::configuration::capabilities(),
                                          tressival::configuration::permission_manifests());
    if (!a) std::abort();
    return std::move(*a);
  }();
  deskshell::PluginRegistry plugins;
  deskshell::Router router{
      authority,
      plugins,
      [](std::string, tressival::Json, std::string, deskshell::Responder) { return false; },
      {"tressival://localhost"}};
};

void route(const Shell& shell, const deskshell::Caller& caller, const deskshell::IpcMessage& message) {
  int answers = 0;
  {
    deskshell::Responder respond([&answers](deskshell::Reply) { ++answers; });
    shell.router.invoke(caller, message, respond);
  }
  if (answers != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Shell shell;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = deskshell::parse_ipc_message(text);
  if (!message) return 0;
  route(shell, deskshell::Caller{"main", "main", "tressival://localhost", true, nullptr}, *message);
  route(shell, deskshell::Caller{"main", "main", "tressival://localhost", false, nullptr}, *message);
  route(shell, deskshell::Caller{"other", "other", "https://example.com", true, nullptr}, *message);
  // The permission check on its own, for a window the tables do not name.
  (void)shell.authority.check(message->cmd, deskshell::CallerInfo{"popup", "popup", true});
  return 0;
}
