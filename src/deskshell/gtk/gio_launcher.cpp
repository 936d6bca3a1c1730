// Addresses go to the desktop's default handler through GIO, never through a shell.

#include <gio/gio.h>

#include <fmt/format.h>

#include "deskshell/gtk/desktop_backends.hpp"

namespace deskshell {
namespace {

class GioLauncher final : public Launcher {
 public:
  Result<void> launch(const std::string& uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::string reason = error ? error->message : "no handler";
      if (error) g_error_free(error);
      return tressival::err(reason);
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Launcher> make_gio_launcher() {
  return std::make_shared<GioLauncher>();
}

}  // namespace deskshell
