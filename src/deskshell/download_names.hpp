#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace deskshell {

// The longest file name most Linux file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The page's suggested name, made safe to join to the downloads folder: separators become '_', control
// characters go, leading and trailing blanks and dots go (so never "." or ".."), and it fits the file
// system's limit without splitting a character. An empty result is "download".
std::string clean_download_name(std::string_view suggested);

// `name` when it is not taken, else the first free "stem (n).ext"; an error when a thousand are taken.
tressival::Result<std::string> free_download_name(const std::string& name,
                                                  const std::function<bool(const std::string&)>& taken);

}  // namespace deskshell
