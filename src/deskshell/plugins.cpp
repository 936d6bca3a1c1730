/*
 * The "fs" and "global-shortcut" plugins both come from `make_pending_plugin`, which is given only
 * the name.
 */
#include "deskshell/plugins.hpp"

#include "deskshell/builtin_plugins.hpp"

namespace deskshell {

std::unique_ptr<Plugin> make_fs_plugin() {
  return make_pending_plugin("fs");
}
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShortcutHandler) {
  return make_pending_plugin("global-shortcut");
}

}  // namespace deskshell
