/*
 * Holds the shell's permission tables: which commands exist in each namespace, and which of them
 * the main window's page is granted. A helper generates the regular allow and deny pairs from
 * plain command lists, and the builder adds the few permissions that carry scopes or several
 * commands. The two public functions build their table on the first call and return the same
 * object afterwards. Manifests and capability are tied together only by text identifiers, so
 * renaming a command or namespace means changing the names in the capability as well.
 */
#include "configuration/permission_tables.hpp"

#include <algorithm>
#include <string>

namespace tressival::configuration {
namespace {

using deskshell::Capability;
using deskshell::Manifest;
using deskshell::Permission;
using deskshell::PermissionSet;
using Strings = std::vector<std::string>;

// Commands are spelled with underscores and permission identifiers with hyphens; this is the one
// place that converts between them.
std::string kebab(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// A namespace with an allow-X and a deny-X permission per command and a default set of allow-X.
Manifest group(std::string ns, std::string plugin, const Strings& commands, const Strings& defaults) {
  // The sets stay empty here, and so does the scoped flag's default; callers that need more change
  // the returned manifest.
  Manifest m{
      .ns = std::move(ns), .plugin = std::move(plugin), .default_members = {}, .permissions = {}, .sets = {}};
  for (const auto& c : commands) {
    // Only the identifier is converted; the command keeps its own spelling. "set_title" gives
    // "allow-set-title", which allows "set_title".
    m.permissions.push_back(
        Permission{.identifier = "allow-" + kebab(c), .allow = {c}, .deny = {}, .scope = {}});
    m.permissions.push_back(
        Permission{.identifier = "deny-" + kebab(c), .allow = {}, .deny = {c}, .scope = {}});
  }
  // Defaults are not checked against the commands, so a name that is only in the default list
  // would refer to a permission that was never made.
  for (const auto& c : defaults) m.default_members.push_back("allow-" + kebab(c));
  return m;
}

// The first list is taken by value and extended, so the shared constants passed in stay unchanged.
Strings concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// This list is also the default set of core:window, so a command added here is open by default. It
// includes internal_toggle_maximize, whereas toggle_maximize stands with the actions.
const Strings kWindowQueries{"available_monitors",
                             "current_monitor",
                             "cursor_position",
                             "get_all_windows",
                             "inner_position",
                             "inner_size",
                             "internal_toggle_maximize",
                             "is_always_on_top",
                             "is_closable",
                             "is_decorated",
                             "is_enabled",
                             "is_focused",
                             "is_fullscreen",
                             "is_maximizable",
                             "is_maximized",
                             "is_minimizable",
                             "is_minimized",
                             "is_resizable",
                             "is_visible",
                             "monitor_from_point",
                             "outer_position",
                             "outer_size",
                             "primary_monitor",
                             "scale_factor",
                             "theme",
                             "title"};
// These get permissions but stay out of the default set; the capability has to name each one it
// wants.
const Strings kWindowActions{"center",
                             "close",
                             "create",
                             "destroy",
                             "hide",
                             "maximize",
                             "minimize",
                             "request_user_attention",
                             "set_always_on_top",
                             "set_decorations",
                             "set_focus",
                             "set_fullscreen",
                             "set_icon",
                             "set_max_size",
                             "set_min_size",
                             "set_position",
                             "set_resizable",
                             "set_size",
                             "set_skip_taskbar",
                             "set_title",
                             "show",
                             "start_dragging",
                             "toggle_maximize",
                             "unmaximize"};

// Used both as the command list and as the default set, like the path, tray, notification and
// store lists: an added command becomes a default one at once.
const Strings kMenu{"append",
                    "create_default",
                    "get",
                    "insert",
                    "is_checked",
                    "is_enabled",
                    "items",
                    "new",
                    "popup",
                    "prepend",
                    "remove",
                    "remove_at",
                    "set_accelerator",
                    "set_as_app_menu",
                    "set_as_help_menu_for_nsapp",
                    "set_as_window_menu",
                    "set_as_windows_menu_for_nsapp",
                    "set_checked",
                    "set_enabled",
                    "set_icon",
                    "set_text",
                    "text"};
const Strings kPath{"basename", "dirname",   "extname", "is_absolute",
                    "join",     "normalize", "resolve", "resolve_directory"};
const Strings kTray{"get_by_id",
                    "new",
                    "remove_by_id",
                    "set_icon",
                    "set_icon_as_template",
                    "set_menu",
                    "set_show_menu_on_left_click",
                    "set_temp_dir_path",
                    "set_title",
                    "set_tooltip",
                    "set_visible"};
const Strings kNotification{"batch",
                            "cancel",
                            "check_permissions",
                            "create_channel",
                            "delete_channel",
                            "get_active",
                            "get_pending",
                            "is_permission_granted",
                            "list_channels",
                            "notify",
                            "permission_state",
                            "register_action_types",
                            "register_listener",
                            "remove_active",
                            "request_permission",
                            "show"};
const Strings kStore{"clear",  "delete", "entries", "get",   "get_store", "has", "keys",
                     "length", "load",   "reload",  "reset", "save",      "set", "values"};
// Used twice: for the single permissions and for the recursive read permission in the fs default
// set, so an addition here widens that default too.
const Strings kFsRead{
    "exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next"};
// None of these joins the fs default set through this list; mkdir gets in through a permission of
// its own below.
const Strings kFsWrite{"copy_file",  "create",          "mkdir", "remove",  "rename", "truncate",
                       "write_file", "write_text_file", "watch", "unwatch", "stat",   "lstat"};

std::vector<Manifest> build_manifests() {
  std::vector<Manifest> m;
  // The umbrella namespace has no commands. Its members are the default sets of the other core
  // namespaces, written with their full names, while the groups below list bare identifiers of
  // their own. A new core namespace has to be added here to be part of core:default.
  m.push_back(
      Manifest{.ns = "core",
               .plugin = "",
               .default_members = {"core:app:default", "core:event:default", "core:image:default",
                                   "core:menu:default", "core:path:default", "core:resources:default",
                                   "core:tray:default", "core:webview:default", "core:window:default"},
               .permissions = {},
               .sets = {}});
  const Strings app{"bundle_type",     "identifier",        "name",   "register_listener",
                    "remove_listener", "deskshell_version", "version"};
  // Ten commands give twenty permissions, but only the seven in the first list are defaults; show,
  // hide and set_theme must be granted by name.
  m.push_back(group("core:app", "app", concat(app, {"show", "hide", "set_theme"}), app));
  const Strings event{"emit", "emit_to", "listen", "unlisten"};
  m.push_back(group("core:event", "event", event, event));
  const Strings image{"from_bytes", "from_path", "new", "rgba", "size"};
  m.push_back(group("core:image", "image", image, image));
  m.push_back(group("core:menu", "menu", kMenu, kMenu));
  m.push_back(group("core:path", "path", kPath, kPath));
  m.push_back(group("core:resources", "resources", {"close"}, {"close"}));
  m.push_back(group("core:tray", "tray", kTray, kTray));
  const Strings webview{"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
  // The four queries are the defaults; creating, moving, resizing, zooming, focusing and closing a
  // webview are not.
  m.push_back(group("core:webview", "webview",
                    concat(webview, {"create_webview", "set_webview_focus", "set_webview_position",
                                     "set_webview_size", "set_webview_zoom", "webview_close"}),
                    webview));
  // The commands are both lists joined, the defaults the first alone.
  m.push_back(group("core:window", "window", concat(kWindowQueries, kWindowActions), kWindowQueries));

  const Strings dialog{"ask", "confirm", "message", "open", "save"};
  m.push_back(group("dialog", "dialog", dialog, dialog));

  // No defaults are passed because they are not plain allow-X entries; they are set below, once
  // the permissions they name have been added.
  Manifest fs = group("fs", "fs", concat(kFsRead, kFsWrite), {});
  fs.scoped = true;
  // These two list pseudo-commands that only name their scopes; that is how the scope names become keys.
  fs.permissions.push_back(Permission{.identifier = "create-app-specific-dirs",
                                      .allow = {"mkdir", "scope-app-index"},
                                      .deny = {},
                                      .scope = {}});
  // Covers the six read commands in one permission, next to the separate allow-X for each.
  fs.permissions.push_back(Permission{.identifier = "read-app-specific-dirs-recursive",
                                      .allow = concat(kFsRead, {"scope-app-recursive"}),
                                      .deny = {},
                                      .scope = {}});
  // By default the page gets directory creation and reading; writing, renaming and removing files
  // are left out.
  fs.default_members = {"create-app-specific-dirs", "read-app-specific-dirs-recursive"};
  m.push_back(std::move(fs));

  // An empty default set: the capability grants register alone, by name.
  m.push_back(group("global-shortcut", "global-shortcut",
                    {"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}));
  m.push_back(group("log", "log", {"log"}, {"log"}));
  m.push_back(group("notification", "notification", kNotification, kNotification));

  // Starts without defaults, as its default set mixes generated permissions with the one added
  // below.
  Manifest opener = group("opener", "opener", {"open_path", "open_url", "reveal_item_in_dir"}, {});
  opener.scoped = true;
  // Names no command, only address patterns: it says which URLs are meant, while allow-open-url
  // supplies the command.
  opener.permissions.push_back(
      Permission{.identifier = "allow-default-urls",
                 .allow = {},
                 .deny = {},
                 .scope = {.allow = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                     Json{{"url", "http://*"}}, Json{{"url", "https://*"}}},
                           .deny = {}}});
  // open_path has its permissions but is not among the defaults.
  opener.default_members = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
  m.push_back(std::move(opener));

  m.push_back(group("process", "process", {"exit", "restart"}, {"exit", "restart"}));
  m.push_back(group("sentry", "sentry", {"breadcrumb", "envelope"}, {"breadcrumb", "envelope"}));
  // Of the five commands only open is a default. Running, feeding and killing processes would need
  // an explicit grant, and the capability has none.
  m.push_back(group("shell", "shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"open"}));
  m.push_back(group("store", "store", kStore, kStore));
  const Strings updater{"check", "download", "download_and_install", "install"};
  m.push_back(group("updater", "updater", updater, updater));
  // Our own: the page's session secrets in the desktop's keyring.
  const Strings secrets{"delete", "get", "set"};
  m.push_back(group("protected-storage", "protected-storage", secrets, secrets));
  return m;
}

}  // namespace

// Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
// references may be held. The builder reads the lists above, so it must not be called from another
// file's static initialiser, which could run before they are filled.
const std::vector<Manifest>& permission_manifests() {
  static const std::vector<Manifest> manifests = build_manifests();
  return manifests;
}

const std::vector<Capability>& capabilities() {
  // A grant is the namespace, a colon and then "default" or an identifier:
  // "core:window:allow-set-size" is allow-set-size of core:window, made from set_size. Nine of the
  // window actions are granted this way. Some entries, such as "dialog:allow-open" and
  // "process:allow-exit", are already in the default set listed beside them; they keep the grant
  // explicit should that default shrink.
  static const std::vector<Capability> caps{Capability{
      .identifier = "main-capability",
      .description = "What the page of the main window may call of the shell",
      .context = deskshell::ExecutionContext::Local,
      .windows = {"main"},
      .webviews = {},
      .permissions = {"core:default",
                      "core:window:default",
                      "core:window:allow-close",
                      "core:window:allow-hide",
                      "core:window:allow-maximize",
                      "core:window:allow-minimize",
                      "core:window:allow-set-focus",
                      "core:window:allow-set-position",
                      "core:window:allow-set-size",
                      "core:window:allow-show",
                      "core:window:allow-unmaximize",
                      "dialog:default",
                      "dialog:allow-open",
                      "fs:default",
                      "global-shortcut:allow-register",
                      "log:default",
                      "notification:default",
                      "notification:allow-notify",
                      "opener:default",
                      "process:default",
                      "process:allow-exit",
                      "process:allow-restart",
                      "sentry:default",
                      "shell:default",
                      "shell:allow-open",
                      "store:default",
                      "updater:default",
                      "protected-storage:default"},
  }};
  return caps;
}

}  // namespace tressival::configuration
