#pragma once

// The desktop's own services on Linux: GTK native dialogs, libnotify, the Secret Service (libsecret)
// and GIO's default-handler launch.

#include <memory>
#include <string>

#include "deskshell/plugins/desktop.hpp"

// As GTK declares it: users of this header need not see GTK's.
typedef struct _GtkFileFilter GtkFileFilter;

namespace deskshell {

// `windowed`: GTK is initialised and dialogs can be shown; a window-less run gets none.
DesktopBackends make_desktop_backends(bool windowed);

std::shared_ptr<Dialogs> make_gtk_dialogs();
// The chooser's filter: each extension matched in any case. Floating, as GTK hands it out.
GtkFileFilter* make_gtk_file_filter(const Dialogs::FileFilter& filter);
std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name);
std::shared_ptr<SecretStore> make_libsecret_store();
std::shared_ptr<Launcher> make_gio_launcher();

// The body as the notification server gets it: escaped when the server reads body markup.
std::string notification_body_for_server(const std::string& body, bool server_reads_markup);

}  // namespace deskshell
