#pragma once

// The application menu: five submenus of the shell's standard entries and the program's own items, whose
// choice emits an event to the page or opens the help page.

#include <memory>
#include <string>

#include "app/app_handle.hpp"
#include "deskshell/desktop.hpp"

namespace tressival::app {

deskshell::Menu application_menu();

// The help page's address: TRESSIVAL_HELP_URL, else the project's page.
std::string help_page_url();

void on_menu_event(const std::shared_ptr<AppHandle>& app, const std::string& id);

}  // namespace tressival::app
