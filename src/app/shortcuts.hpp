#pragma once

// The three system-wide shortcuts; they stay registered while the window is hidden, so the first brings
// it back.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "deskshell/plugins.hpp"

namespace tressival::app {

struct GlobalShortcut {
  std::string_view accelerator;
  std::string_view label;  // as the log names it
};
inline constexpr std::array<GlobalShortcut, 3> kGlobalShortcuts{{
    {"Shift+Super+L", "show_app (Shift+Super+L)"},
    {"Super+K", "cmd_palette (Super+K)"},
    {"Super+Comma", "settings (Super+,)"},
}};

// Registers one shortcut; one that is taken (by the system or another program) is logged and skipped.
void register_shortcut(const std::shared_ptr<AppHandle>& app, std::string_view label,
                       const deskshell::Shortcut& shortcut);

}  // namespace tressival::app
