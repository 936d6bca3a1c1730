/*
 * Brings the application up in a fixed order and handles the main window's events. Tracing and the
 * log sink come first, so later steps can log. A menu or tray error ends the setup before the
 * bridge starts, while a failed permission migration is only logged. Background tasks start last,
 * after the window's handler is in place.
 */
#include "app/setup.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "app/background_tasks.hpp"
#include "app/otel.hpp"
#include "app/setup_steps.hpp"
#include "app/state.hpp"
#include "app/window_state.hpp"
#include "deskshell/app.hpp"

namespace tressival::app {
namespace {

// Path bytes that are not UTF-8 become U+FFFD, so the path can be shown and sent as JSON text.
std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The lead byte's top bits give the sequence length. A stray continuation byte or an
    // impossible lead byte gives 0 and is replaced below.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (ok && len > 1) {
      // The mask keeps the lead byte's own value bits, 0x1f for a length of 2. Bytes 0xc3 0xa9
      // give (3 << 6) | 0x29 = 0xe9.
      std::uint32_t cp = c & (0x7f >> len);
      for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
      // The smallest code point that needs this length. Anything lower is an overlong form, such
      // as 0xc0 0x80 for zero, and is refused like surrogates and values above 0x10ffff.
      const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      ok = cp >= min && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so reading resumes at the next one. A three-byte character cut
      // to its first two bytes at the end yields two replacement characters.
      ++i;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path default_model_path(const std::optional<std::filesystem::path>& app_data_dir) {
  return app_data_dir.value_or(std::filesystem::path()) / "models" / kDefaultModelFile;
}

void switch_to_local_model_if_present(AppHandle& app) {
  const auto path = default_model_path(app.app_data_dir());
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be checked counts as no model.
  if (!std::filesystem::exists(path, ec)) return;
  auto state = app.app_state();
  if (!state) return;
  const std::string text = lossy_utf8(path.string());
  auto switched = state->ai_mode.with([&](AiModeState& s) {
    s.mode = "local";
    s.model_status = "ready";
    s.model_path = text;
  });
  if (switched) spdlog::info("[ai] Model found on disk, switching to local mode: {}", text);
}

void on_main_window_event(const std::shared_ptr<AppHandle>& app, deskshell::WindowEvent& event) {
  switch (event.kind) {
    case deskshell::WindowEvent::Kind::CloseRequested:
      // Cancelled before the window is looked up, so the close is held back even if hiding fails.
      event.prevent_close();
      if (auto* w = main_window(*app)) (void)w->hide();
      break;
    case deskshell::WindowEvent::Kind::Destroyed:
      spdlog::info("[shutdown] Window destroyed, cleaning up bridge...");
      remove_pid_files(app);
      // Comes after the files are removed because it may wait up to its default of 2000 ms for
      // queued exports.
      shutdown_otel();
      break;
    default:
      break;
  }
}

Result<void> setup_app(const std::shared_ptr<AppHandle>& app) {
  init_otel();
  restore_window_state(app);
  TV_CHECK(build_menu(app));
  TV_CHECK(build_tray(app));
  register_shortcuts(app);
  start_bridge(app);
  switch_to_local_model_if_present(*app);

  if (auto migrated = migrate_permissions(app); !migrated) {
    spdlog::warn("[permissions-migration] Migration failed (boot continues; new path will be used fresh): {}",
                 migrated.error());
  } else if (*migrated == MigrationOutcome::Copied) {
    spdlog::info("[permissions-migration] Legacy permissions data copied to sandbox-safe app_data_dir.");
  } else {
    spdlog::debug("[permissions-migration] Nothing to migrate (already on new path, or no legacy data).");
  }

  if (auto* w = main_window(*app)) {
    // The handler holds the application weakly, so it does not keep it alive by itself, and an
    // event that arrives after the application is gone is ignored.
    std::weak_ptr<AppHandle> weak = app;
    w->on_window_event([weak](deskshell::WindowEvent& e) {
      if (auto a = weak.lock()) on_main_window_event(a, e);
    });
  }
  start_background_tasks(app);
  return {};
}

}  // namespace tressival::app
