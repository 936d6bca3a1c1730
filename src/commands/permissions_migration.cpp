#include "commands/permissions_migration.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

#include "commands/cross_brokerage_permissions.hpp"
#include "support/atomic_file.hpp"
#include "support/known_folders.hpp"

namespace tressival::commands {

namespace fs = std::filesystem;

namespace {

bool has_metadata(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A copy that is whole or absent, so an interrupted run never leaves a file that a later run would
// take for done.
Result<void> copy_whole(const fs::path& from, const fs::path& to) {
  TV_TRY(std::string content, support::read_file(from));
  struct stat st {};
  mode_t mode = ::stat(from.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  return support::write_file_atomic(to, content, mode);
}

// Copies each legacy evidence file that the new folder lacks; one that cannot be copied is logged and
// the others go on. Answers the error when the folder itself cannot be listed.
std::optional<std::string> copy_legacy_evidence(const fs::path& legacy_evidence,
                                                const fs::path& new_evidence) {
  std::error_code ec;
  if (!fs::is_directory(legacy_evidence, ec)) return std::nullopt;
  const auto listing_error = [](const std::error_code& e) {
    return fmt::format("Failed to read legacy evidence dir: {}", support::os_error_text(e.value()));
  };
  fs::directory_iterator it(legacy_evidence, ec);
  if (ec) return listing_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;  // follows links
    fs::path name = it->path().filename();
    if (name.empty()) continue;
    fs::path target = new_evidence / name;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 || errno != ENOENT) continue;  // never overwritten
    if (auto copied = copy_whole(it->path(), target); !copied)
      spdlog::warn("[permissions-migration] Failed to copy evidence file {}: {}", path_text(name),
                   copied.error());
  }
  if (ec) return listing_error(ec);  // a failed step ends the listing
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> legacy_permissions_dir() {
  auto docs = support::documents_dir();
  if (!docs) return std::nullopt;
  return *docs / "Tressival" / "permissions";
}

Result<bool> copy_legacy_permissions(const std::optional<fs::path>& legacy_dir,
                                     const fs::path& app_data_dir) {
  const PermissionsDirs dirs = permissions_dirs_in(app_data_dir);
  if (has_metadata(dirs.log())) {
    spdlog::debug("[permissions-migration] New path already has CSV at {}; skipping", path_text(dirs.log()));
    return false;
  }
  if (!legacy_dir) {
    spdlog::debug("[permissions-migration] No legacy dir resolvable; skipping");
    return false;
  }
  const fs::path legacy_log = *legacy_dir / kPermissionsLogName;
  if (!has_metadata(legacy_log)) {
    spdlog::debug("[permissions-migration] Legacy CSV not found at {}; skipping", path_text(legacy_log));
    return false;
  }
  spdlog::info("[permissions-migration] Copying legacy data from {} → {}", path_text(*legacy_dir),
               path_text(dirs.root));
  TV_CHECK(ensure_permissions_dirs(app_data_dir));

  // Evidence that cannot be copied must not keep the log behind: a start without the log lets the page
  // write a fresh one, and from then on the old log is never moved.
  const std::optional<std::string> listing_failure =
      copy_legacy_evidence(*legacy_dir / "evidence", dirs.evidence);

  if (auto copied = copy_whole(legacy_log, dirs.log()); !copied)
    return err(fmt::format("Failed to copy permissions CSV: {}", copied.error()));
  if (listing_failure) return err(*listing_failure);
  spdlog::info("[permissions-migration] Done. Legacy copy preserved at {} as 30-day backup.",
               path_text(*legacy_dir));
  return true;
}

Result<bool> migrate_legacy_permissions(const std::shared_ptr<app::AppHandle>& app) {
  auto dir = app->app_data_dir();
  if (!dir)
    return err(
        "Could not resolve app data directory: no application data folder (neither XDG_DATA_HOME nor "
        "HOME is set)");
  return copy_legacy_permissions(legacy_permissions_dir(), *dir);
}

}  // namespace tressival::commands
