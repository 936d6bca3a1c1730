#include <gdk/gdkx.h>
#include <keybinder.h>

#include "deskshell/accelerator.hpp"
#include "deskshell/gtk/desktop.hpp"

namespace deskshell::gtk {

using tressival::err;

struct KeyGrabs::Binding {
  Shortcut shortcut;
  std::string keystring;
  ShortcutHandler handler;
};

KeyGrabs::KeyGrabs() {
  // Key grabs exist only on an X11 display; elsewhere every registration fails and says why.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    keybinder_init();
    m_ready = true;
  }
}

KeyGrabs::~KeyGrabs() {
  for (auto& b : m_bindings) keybinder_unbind_all(b->keystring.c_str());
}

Result<void> KeyGrabs::grab(const Shortcut& shortcut, ShortcutHandler handler) {
  if (!m_ready) return err("global shortcuts need an X11 display");
  auto parsed = parse_accelerator(shortcut.accelerator);
  if (!parsed) return std::move(parsed).take_error();
  auto binding = std::make_unique<Binding>(Binding{shortcut, gtk_accelerator(*parsed), std::move(handler)});
  // keybinder reports presses only, so every call is a press.
  const gboolean bound = keybinder_bind(
      binding->keystring.c_str(),
      [](const char*, void* data) {
        auto* b = static_cast<Binding*>(data);
        b->handler(b->shortcut, ShortcutState::Pressed);
      },
      binding.get());
  if (!bound) return err(shortcut.accelerator + " is already taken by another program");
  m_bindings.push_back(std::move(binding));
  return {};
}

}  // namespace deskshell::gtk
