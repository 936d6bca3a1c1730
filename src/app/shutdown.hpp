#pragma once

// The one way the program ends on the agent's request, from the tray's Quit and the menu's alike.

#include <memory>

#include "app/app_handle.hpp"

namespace tressival::app {

// Ends the program with exit code 0: pending store writes first (the page's outbox among them), then the
// same clean-up as when the main window is destroyed.
void quit_app(const std::shared_ptr<AppHandle>& app);

}  // namespace tressival::app
