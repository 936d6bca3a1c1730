#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tressival::extension_bridge {

// Lower-case hexadecimal, two digits a byte, in input order.
std::string hex_encode(std::span<const unsigned char> bytes);

// 32 bytes from the secure random source, as 64 lower-case hexadecimal characters. Made anew at every
// start of the process; held only in memory and in the extension's configuration file.
std::string generate_bridge_secret();

// Looks at every byte position up to the longer length whatever the outcome, so the time taken does not
// tell how much of a guess was right. Texts of different lengths never match.
bool secrets_equal(std::string_view presented, std::string_view secret);

}  // namespace tressival::extension_bridge
