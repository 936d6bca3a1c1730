#pragma once

#include <spdlog/common.h>

namespace tressival::support {

struct LogOptions {
  // The telemetry set-up takes the colours from NO_COLOR; the level stays information.
  spdlog::level::level_enum level = spdlog::level::info;
  bool color = true;
};

// The program's log sink: plain lines opened by their area label ("[bridge] ..."), each after its
// level, on standard error. Calling it again replaces the sink.
void init_logging(const LogOptions& options = {});

}  // namespace tressival::support
