#pragma once

#include "support/json.hpp"

namespace tressival::commands {

// A JSON value written out in a test.
inline Json j(const char* text) {
  return Json::parse(text);
}

}  // namespace tressival::commands
