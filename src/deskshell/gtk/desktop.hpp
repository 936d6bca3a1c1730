#pragma once

// The desktop surfaces on GTK: the menu bar at the top of the main window, the tray entry through
// AppIndicator and the global shortcuts as X11 key grabs (keybinder).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "configuration/icons.hpp"
#include "deskshell/desktop.hpp"

namespace deskshell::gtk {

struct MainWindowParts {
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;  // the menu bar goes above the web view in it
  WebKitWebView* view = nullptr;
};

// What the desktop needs of the application around it.
struct DesktopHost {
  std::function<std::optional<MainWindowParts>()> main_window;
  std::function<void(int)> exit;
  std::string product_name;
  std::string version;
  std::string identifier;
  std::shared_future<tressival::configuration::Image> tray_image;
};

std::unique_ptr<Desktop> make_gtk_desktop(DesktopHost host);

// One tray entry; it shows once a tray host appears and lives until the process ends.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};
Result<std::unique_ptr<TrayIcon>> make_tray_icon(const DesktopHost& host, const TrayEntry& entry,
                                                 MenuHandler handler);

// The process's X11 key grabs.
class KeyGrabs {
 public:
  KeyGrabs();
  ~KeyGrabs();
  Result<void> grab(const Shortcut& shortcut, ShortcutHandler handler);

 private:
  struct Binding;
  std::vector<std::unique_ptr<Binding>> m_bindings;
  bool m_ready = false;
};

}  // namespace deskshell::gtk
