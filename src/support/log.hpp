#pragma once

namespace tressival::support {

// The program's log sink: plain lines opened by their area label, on standard error, level information
// unless NATIVE_LOG asks otherwise.
void init_logging();

}  // namespace tressival::support
