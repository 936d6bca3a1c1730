/*
 * Defines the application menu and connects it to the desktop shell. build_menu sets the menu and
 * then registers two callbacks: a chosen item's id goes to on_menu_event, which emits an event or
 * opens the help page, and a quit request goes to quit_app.
 */
#include "app/menu.hpp"

#include <cstdlib>

#include "app/setup_steps.hpp"
#include "app/shutdown.hpp"
#include "app/window_state.hpp"
#include "configuration/app_config.hpp"
#include "deskshell/app.hpp"
#include "deskshell/services.hpp"

namespace tressival::app {
namespace {

inline constexpr const char* kDefaultHelpUrl = "https://github.com/tressival/tressival-desktop";

void emit_through_main_window(const AppHandle& app, const char* event) {
  if (main_window(app)) app.emit(event, nullptr);
}

}  // namespace

deskshell::Menu application_menu() {
  using S = deskshell::StandardItem;
  const deskshell::Separator sep;
  // The custom items' ids are matched as text in on_menu_event; an id changed here alone would
  // make its item do nothing.
  return deskshell::Menu{{
      {configuration::kProductName,
       {S::About, sep, S::Services, sep, S::Hide, S::HideOthers, S::ShowAll, sep, S::Quit}},
      {"Edit", {S::Undo, S::Redo, sep, S::Cut, S::Copy, S::Paste, S::SelectAll}},
      {"View",
       {deskshell::MenuItem{"reload_page", "Reload", true, "CmdOrCtrl+R"},
        deskshell::MenuItem{"dark_mode", "Toggle Dark Mode", true, "CmdOrCtrl+D"}, sep, S::Fullscreen}},
      {"Window", {S::Minimize, S::CloseWindow}},
      {"Help", {deskshell::MenuItem{"help_website", "Tressival Help", true, std::nullopt}}},
  }};
}

std::string help_page_url() {
  const char* v = std::getenv("TRESSIVAL_HELP_URL");
  // A variable that is set but empty counts as unset.
  return v && *v ? v : kDefaultHelpUrl;
}

void on_menu_event(const std::shared_ptr<AppHandle>& app, const std::string& id) {
  if (id == "reload_page") {
    emit_through_main_window(*app, "reload-page");
  } else if (id == "dark_mode") {
    emit_through_main_window(*app, "toggle-dark-mode");
  } else if (id == "help_website") {
    if (auto opener = app->service<deskshell::Opener>()) (void)opener->open_url(help_page_url());
  }
}

Result<void> build_menu(const std::shared_ptr<AppHandle>& app) {
  auto shell = app->service<deskshell::App>();
  deskshell::Desktop* desktop = shell ? shell->desktop() : nullptr;
  // A missing shell or desktop is answered as success, with no menu or callback set.
  if (!desktop) return {};
  TV_CHECK(desktop->set_menu(application_menu()));
  // The callbacks hold a weak pointer so that they do not keep the app handle alive; once it is
  // gone, lock gives null and the event is dropped.
  std::weak_ptr<AppHandle> weak = app;
  desktop->on_menu_event([weak](const std::string& id) {
    if (auto a = weak.lock()) on_menu_event(a, id);
  });
  desktop->on_quit_requested([weak] {
    if (auto a = weak.lock()) quit_app(a);
  });
  return {};
}

}  // namespace tressival::app
