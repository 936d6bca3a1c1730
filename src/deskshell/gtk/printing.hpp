#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "deskshell/event_bus.hpp"

namespace deskshell::gtk {

// What the page prints goes through WebKit's print operation: the GTK print dialog, or, when a test run
// fixes the answer (print_answer.hpp), no dialog at all. However it ends, the page of window `label` hears
// it: "print-finished" or "print-failed", so a print never vanishes without a word.
void handle_printing(WebKitWebView* view, EventBus& events, std::string label);

}  // namespace deskshell::gtk
