/*
 * Keeps a permissions log and its evidence files as text under the application data folder. Each
 * command first resolves the folders and creates them if needed; the evidence commands then reduce
 * the caller's filename to a plain name before joining it to the evidence folder. Reads look for
 * the file first, to tell a missing one from an unreadable one, and writes replace the whole file.
 * Nothing is held in memory between calls, so each command works from what is on disk.
 */
#include "commands/cross_brokerage_permissions.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

#include "support/atomic_file.hpp"
#include "support/utf8.hpp"

namespace tressival::commands {

namespace fs = std::filesystem;

namespace {

// Ranges are spelled out so that the answer does not depend on the locale. Each byte of a
// multi-byte UTF-8 character fails the test, so such a character disappears whole.
bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::string traversal_text(std::string_view name) {
  return fmt::format("Invalid filename '{}' (path traversal attempt)", name);
}

// Creates the folders as well as naming them, so even a read leaves them in place and
// get_permissions_dir names a folder that exists.
Result<PermissionsDirs> resolve(const app::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir)
    return err(
        "Could not resolve app data directory: no application data folder (neither XDG_DATA_HOME nor "
        "HOME is set)");
  return ensure_permissions_dirs(*dir);
}

enum class Presence { Present, Missing };

// Only a file that is not there is missing; a failure to look (permissions, I/O) is an error, so that
// the page never takes an unreadable file for an empty one and overwrites it.
Result<Presence> presence_of(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing. errno has to be read before any
  // other call can change it.
  if (::stat(path.c_str(), &st) == 0) return Presence::Present;
  if (errno == ENOENT) return Presence::Missing;
  return err(support::os_error_text(errno));
}

Result<std::string> read_utf8(const fs::path& path) {
  TV_TRY(std::string text, support::read_file(path));
  // The text ends up in a JSON string, which has to be UTF-8. A file in another encoding is
  // refused whole rather than altered, since the page might write the altered text back.
  if (!support::is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

std::string path_text(const fs::path& path) {
  // Bytes that are not UTF-8 are replaced, so the text is for showing; for such a path it may not
  // open the same file.
  return support::utf8_lossy(path.native());
}

PermissionsDirs permissions_dirs_in(const fs::path& app_data_dir) {
  fs::path root = app_data_dir / "permissions";
  return PermissionsDirs{root, root / "evidence"};
}

Result<PermissionsDirs> ensure_permissions_dirs(const fs::path& app_data_dir) {
  PermissionsDirs dirs = permissions_dirs_in(app_data_dir);
  std::error_code ec;
  // The root is made in a step of its own so that a failure there gets its own message; creating
  // the evidence folder alone would make both.
  fs::create_directories(dirs.root, ec);
  if (ec)
    return err(fmt::format("Failed to create permissions directory: {}", support::os_error_text(ec.value())));
  fs::create_directories(dirs.evidence, ec);
  if (ec)
    return err(fmt::format("Failed to create evidence directory: {}", support::os_error_text(ec.value())));
  return dirs;
}

Result<std::string> sanitize_evidence_filename(std::string_view name) {
  if (name.empty()) return err("Filename cannot be empty");
  // Refused rather than cleaned: dropping the separator would turn "a/b.txt" into "ab.txt", a
  // different plain name. The test for ".." also refuses a harmless-looking "a..b".
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return err(traversal_text(name));
  std::string clean;
  // Reading and writing clean a name the same way, so "my file.txt" is stored as "myfile.txt" and
  // found again under either spelling.
  for (char c : name)
    if (kept(c)) clean.push_back(c);
  if (clean.empty()) return err(fmt::format("Filename '{}' has no safe characters", name));
  // Dropped characters can leave a name that means a folder (".é." becomes "..").
  if (clean == "." || clean.find("..") != std::string::npos) return err(traversal_text(name));
  return clean;
}

CommandResult read_permissions_csv(std::shared_ptr<app::AppHandle> app) {
  TV_TRY(PermissionsDirs dirs, resolve(*app));
  auto presence = presence_of(dirs.log());
  if (!presence) return err(fmt::format("Failed to read CSV: {}", presence.error()));
  // No log yet is an ordinary state and reads as empty text, unlike a missing evidence file, which
  // is an error.
  if (*presence == Presence::Missing) return OrderedJson("");
  auto text = read_utf8(dirs.log());
  if (!text) return err(fmt::format("Failed to read CSV: {}", text.error()));
  return OrderedJson(std::move(*text));
}

CommandResult write_permissions_csv(std::shared_ptr<app::AppHandle> app, std::string content) {
  TV_TRY(PermissionsDirs dirs, resolve(*app));
  // Whole or not at all: a crash part-way keeps the previous log.
  if (auto w = support::write_file_atomic(dirs.log(), content); !w)
    return err(fmt::format("Failed to write CSV: {}", w.error()));
  return OrderedJson(path_text(dirs.log()));
}

CommandResult read_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename) {
  TV_TRY(PermissionsDirs dirs, resolve(*app));
  TV_TRY(std::string clean, sanitize_evidence_filename(filename));
  fs::path path = dirs.evidence / clean;
  auto presence = presence_of(path);
  if (!presence) return err(fmt::format("Failed to read evidence: {}", presence.error()));
  // Quotes the name as the caller gave it, not the cleaned one that was looked up.
  if (*presence == Presence::Missing) return err(fmt::format("Evidence file not found: {}", filename));
  auto text = read_utf8(path);
  if (!text) return err(fmt::format("Failed to read evidence: {}", text.error()));
  return OrderedJson(std::move(*text));
}

CommandResult write_evidence_file(std::shared_ptr<app::AppHandle> app, std::string filename,
                                  std::string content) {
  TV_TRY(PermissionsDirs dirs, resolve(*app));
  TV_TRY(std::string clean, sanitize_evidence_filename(filename));
  fs::path path = dirs.evidence / clean;
  if (auto w = support::write_file_atomic(path, content); !w)
    return err(fmt::format("Failed to write evidence file: {}", w.error()));
  // The path ends in the cleaned name, so the caller learns what the file is really called.
  return OrderedJson(path_text(path));
}

CommandResult get_permissions_dir(std::shared_ptr<app::AppHandle> app) {
  TV_TRY(PermissionsDirs dirs, resolve(*app));
  return OrderedJson(path_text(dirs.root));
}

}  // namespace tressival::commands
