#pragma once

#include <string_view>

namespace tressival::extension_bridge {

// Unicode white space (not only ASCII) trimmed from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tressival::extension_bridge
