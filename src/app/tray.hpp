#pragma once

// The tray entry: its menu shows the hidden window again or ends the program.

#include <memory>
#include <string>

#include "app/app_handle.hpp"
#include "deskshell/desktop.hpp"

namespace tressival::app {

deskshell::TrayEntry tray_entry();

void on_tray_menu_event(const std::shared_ptr<AppHandle>& app, const std::string& id);

// Shows the main window and gives it the focus; errors are ignored.
void show_main_window(const AppHandle& app);

}  // namespace tressival::app
