#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_handle.hpp"
#include "deskshell/window.hpp"
#include "support/result.hpp"

namespace tressival::app {

inline constexpr const char* kDefaultModelFile = "Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve";

// The setup step: runs once on the main thread when the event loop is ready and the main window exists.
// The shell's application is reachable as `app->service<deskshell::App>()`. An error stops the start.
Result<void> setup_app(const std::shared_ptr<AppHandle>& app);

// The default model file: <application data>/models/<file>, or models/<file> relative to the working
// folder when the application data folder is unknown.
std::filesystem::path default_model_path(const std::optional<std::filesystem::path>& app_data_dir);

// With the default model already on disk, the AI mode starts local and ready.
void switch_to_local_model_if_present(AppHandle& app);

// The main window's handler: closing only hides it; its destruction cleans up after the bridge.
void on_main_window_event(const std::shared_ptr<AppHandle>& app, deskshell::WindowEvent& event);

}  // namespace tressival::app
