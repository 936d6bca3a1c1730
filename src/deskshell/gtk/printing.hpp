#pragma once

#include <webkit2/webkit2.h>

namespace deskshell::gtk {

// What the page prints goes through WebKit's print operation: the GTK print dialog, or, when test runs
// fix the dialogs' answer, no dialog at all: "cancel"/"no" prints nothing, "ok"/"yes" prints with the
// default settings and an absolute path prints to that PDF file.
void handle_printing(WebKitWebView* view);

}  // namespace deskshell::gtk
