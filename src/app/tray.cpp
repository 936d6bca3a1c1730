/*
 * Builds the tray entry and carries out its menu choices. The desktop reports a chosen item by its
 * id, which leads either to showing the main window or to the orderly quit.
 */
#include "app/tray.hpp"

#include "app/setup_steps.hpp"
#include "app/shutdown.hpp"
#include "app/window_state.hpp"
#include "configuration/app_config.hpp"
#include "deskshell/app.hpp"
#include "deskshell/services.hpp"

namespace tressival::app {

deskshell::TrayEntry tray_entry() {
  // The ids "show" and "quit" are what `on_tray_menu_event` compares with; change them in both
  // places.
  return deskshell::TrayEntry{{deskshell::MenuItem{"show", "Show Window", true, std::nullopt},
                               deskshell::MenuItem{"quit", "Quit", true, std::nullopt}},
                              configuration::kProductName};
}

void show_main_window(const AppHandle& app) {
  if (auto* w = main_window(app)) {
    (void)w->show();
    (void)w->set_focus();
  }
}

void on_tray_menu_event(const std::shared_ptr<AppHandle>& app, const std::string& id) {
  if (id == "show") {
    show_main_window(*app);
  } else if (id == "quit") {
    quit_app(app);
  }
}

Result<void> build_tray(const std::shared_ptr<AppHandle>& app) {
  auto shell = app->service<deskshell::App>();
  deskshell::Desktop* desktop = shell ? shell->desktop() : nullptr;
  // A run without a desktop is a success without a tray, not an error.
  if (!desktop) return {};
  std::weak_ptr<AppHandle> weak = app;
  return desktop->add_tray(tray_entry(), [weak](const std::string& id) {
    if (auto a = weak.lock()) on_tray_menu_event(a, id);
  });
}

}  // namespace tressival::app
