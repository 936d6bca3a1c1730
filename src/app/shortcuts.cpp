/*
 * Registers the fixed list of system-wide shortcuts with the desktop and turns each press into an
 * action. A press is matched by its parsed key combination: two of them send an event to the page,
 * the third shows the main window. Without a shell or a desktop, registration does nothing.
 */
#include "app/shortcuts.hpp"

#include <spdlog/spdlog.h>

#include "app/setup_steps.hpp"
#include "app/tray.hpp"
#include "app/window_state.hpp"
#include "deskshell/accelerator.hpp"
#include "deskshell/app.hpp"

namespace tressival::app {
namespace {

// Compares the parsed forms, so two spellings that parse alike match. Text that does not parse
// matches nothing.
bool same_combination(const deskshell::Shortcut& shortcut, std::string_view accelerator) {
  auto a = deskshell::parse_accelerator(shortcut.accelerator);
  auto b = deskshell::parse_accelerator(accelerator);
  return a && b && *a == *b;
}

}  // namespace

void on_global_shortcut(const std::shared_ptr<AppHandle>& app, const deskshell::Shortcut& shortcut,
                        deskshell::ShortcutState state) {
  // Only the press acts; any other state reported for the keystroke is dropped, so it cannot
  // repeat the action.
  if (state != deskshell::ShortcutState::Pressed) return;
  if (same_combination(shortcut, "Super+Comma")) {
    if (main_window(*app)) app->emit("open-settings", nullptr);
  } else if (same_combination(shortcut, "Super+K")) {
    if (main_window(*app)) app->emit("open-command-palette", nullptr);
  } else if (same_combination(shortcut, "Shift+Super+L")) {
    show_main_window(*app);
  }
}

void register_shortcut(const std::shared_ptr<AppHandle>& app, std::string_view label,
                       const deskshell::Shortcut& shortcut) {
  auto shell = app->service<deskshell::App>();
  deskshell::Desktop* desktop = shell ? shell->desktop() : nullptr;
  if (!desktop) return;
  // The desktop keeps the callback, so it holds the handle weakly and does nothing once the handle
  // is gone.
  std::weak_ptr<AppHandle> weak = app;
  auto registered = desktop->register_shortcut(
      shortcut, [weak](const deskshell::Shortcut& s, deskshell::ShortcutState state) {
        if (auto a = weak.lock()) on_global_shortcut(a, s, state);
      });
  if (!registered)
    spdlog::warn("[shortcut] Failed to register '{}' (likely OS-reserved on this platform): {}", label,
                 registered.error());
}

void register_shortcuts(const std::shared_ptr<AppHandle>& app) {
  for (const auto& s : kGlobalShortcuts)
    register_shortcut(app, s.label, deskshell::Shortcut{std::string(s.accelerator)});
}

}  // namespace tressival::app
