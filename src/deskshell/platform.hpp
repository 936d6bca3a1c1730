#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "deskshell/app.hpp"

namespace deskshell {

// The custom secure scheme the page is served from; its origin is the page's 'self'.
inline constexpr const char* kAssetScheme = "tressival";
inline constexpr const char* kAssetOrigin = "tressival://localhost";

struct WindowAppOptions {
  // Lets WebKit's WebDriver drive the main web view (test runs only).
  bool automation = false;
  // Where the web view keeps its storage between runs; none: nothing is kept.
  std::optional<std::filesystem::path> data_dir;
};

// The real windowed application (GTK and WebKitGTK).
std::unique_ptr<AppBuilder> make_window_app_builder(const WindowAppOptions& options);

}  // namespace deskshell
