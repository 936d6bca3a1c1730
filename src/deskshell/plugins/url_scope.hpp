#pragma once

// Which addresses the program hands to the system launcher: only web, mail and telephone addresses.
// A file: address or another program's custom scheme could start anything, so it never leaves here.

#include <memory>
#include <string>
#include <string_view>

#include "deskshell/plugins/desktop.hpp"
#include "deskshell/services.hpp"

namespace deskshell {

// "http://*", "https://*", "mailto:*", "tel:*".
bool is_openable_url(std::string_view url);
std::string refused_url_text(std::string_view url);

// The opener every caller goes through (the opener and shell plugins, `open_external`): it checks the
// scope before the launcher sees the address.
class ScopedOpener final : public Opener {
 public:
  explicit ScopedOpener(std::shared_ptr<Launcher> launcher) : m_launcher(std::move(launcher)) {}
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;

 private:
  std::shared_ptr<Launcher> m_launcher;
};

}  // namespace deskshell
