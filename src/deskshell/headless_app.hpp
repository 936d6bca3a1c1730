#pragma once

#include <memory>

#include "deskshell/app.hpp"

namespace deskshell {

// An application without windows: its main thread runs a plain event loop. Used by the loopback test
// transport (the page then lives in a browser) and by tests of the start-up.
std::unique_ptr<AppBuilder> make_headless_app_builder();

}  // namespace deskshell
