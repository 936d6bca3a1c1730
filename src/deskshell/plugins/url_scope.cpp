#include "deskshell/plugins/url_scope.hpp"

#include <fmt/format.h>

#include <array>

namespace deskshell {

using tressival::err;

bool is_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://", "mailto:", "tel:"};
  // A line break or other control character is no part of an address the page means to open.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  for (auto prefix : kPrefixes)
    if (url.substr(0, prefix.size()) == prefix) return true;
  return false;
}

std::string refused_url_text(std::string_view url) {
  return fmt::format("Not allowed to open url {}", url);
}

Result<void> ScopedOpener::open_url(const std::string& url) {
  if (!is_openable_url(url)) return err(refused_url_text(url));
  if (!m_launcher) return err("no launcher for addresses on this desktop");
  return m_launcher->launch(url);
}

Result<void> ScopedOpener::open_path(const std::filesystem::path& path) {
  return err(fmt::format("Not allowed to open path {}", path.string()));
}

}  // namespace deskshell
