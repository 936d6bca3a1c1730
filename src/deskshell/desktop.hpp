#pragma once

// The native surfaces beside the windows: the application menu, the tray entry and system-wide keyboard
// shortcuts. A window-less run has none (`App::desktop()` answers null).

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "deskshell/plugins.hpp"
#include "deskshell/window.hpp"
#include "support/result.hpp"

namespace deskshell {

using tressival::Result;

// Entries whose text and action are the shell's own. Those the desktop has no notion of (services, hide
// others, show all) are left out of the menu.
enum class StandardItem {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  CloseWindow,
};

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+R"
  bool operator==(const MenuItem&) const = default;
};
struct Separator {
  bool operator==(const Separator&) const = default;
};
using MenuEntry = std::variant<MenuItem, StandardItem, Separator>;

struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
};
struct Menu {
  std::vector<Submenu> submenus;
};

struct TrayEntry {
  std::vector<MenuItem> items;
  std::string tooltip;
};

// Receives the identifier of the program's own item that was chosen; runs on the main thread.
using MenuHandler = std::function<void(const std::string& id)>;
// Takes over the shell's standard Quit, so that the program ends the one way it always ends.
using QuitHandler = std::function<void()>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Makes `menu` the application's menu; an entry that cannot be built fails the whole menu.
  virtual Result<void> set_menu(const Menu& menu) = 0;
  virtual void on_menu_event(MenuHandler handler) = 0;
  // Without one, the standard Quit just ends the event loop with code 0.
  virtual void on_quit_requested(QuitHandler handler) = 0;
  // A desktop without a tray host still succeeds: the entry then simply is not shown.
  virtual Result<void> add_tray(const TrayEntry& entry, MenuHandler handler) = 0;
  // Fails when the system or another program already holds the combination.
  virtual Result<void> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  // Every monitor of the desktop; empty when none can be told.
  virtual std::vector<Monitor> monitors() const = 0;
};

}  // namespace deskshell
