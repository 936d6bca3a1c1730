/*
 * Gathers the desktop services into one set; a run without windows gets no dialogs, since those
 * need GTK initialised.
 */
#include "deskshell/gtk/desktop_backends.hpp"

#include "configuration/app_config.hpp"

namespace deskshell {

DesktopBackends make_desktop_backends(bool windowed) {
  DesktopBackends b;
  if (windowed) b.dialogs = make_gtk_dialogs();
  b.notifier = make_libnotify_notifier(tressival::configuration::kProductName);
  b.secrets = make_libsecret_store();
  b.launcher = make_gio_launcher();
  return b;
}

}  // namespace deskshell
