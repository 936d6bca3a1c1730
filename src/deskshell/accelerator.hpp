#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace deskshell {

using tressival::Result;

// A key combination as the program writes it ("Shift+Super+L", "CmdOrCtrl+R"): modifiers in any order,
// then one key. CmdOrCtrl is Control on this platform.
struct Accelerator {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  std::string key;  // GDK key name: "l", "comma", "F5"

  bool operator==(const Accelerator&) const = default;
};

Result<Accelerator> parse_accelerator(std::string_view text);

// The form GTK's accelerator parser and keybinder take: "<Shift><Super>l".
std::string gtk_accelerator(const Accelerator& accelerator);

}  // namespace deskshell
