#pragma once

#include <optional>
#include <string>

namespace deskshell::gtk {

// The name of the renderer the machine's GL would draw with, or none when the machine has no GPU device
// or no GL context can be made. Made once; later calls answer the first probe's finding.
std::optional<std::string> gl_renderer();

}  // namespace deskshell::gtk
