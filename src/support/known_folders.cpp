/*
 * Finds the user's folders from environment variables and the XDG user-dirs.dirs file. Paths are
 * only computed: nothing here creates a folder or checks that one exists. Without HOME, the
 * documents and downloads lookups give none, even if the file names an absolute path.
 */
#include "support/known_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace tressival::support {
namespace fs = std::filesystem;

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so callers move on to their fallback.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::optional<fs::path> home_dir() {
  auto h = env("HOME");
  if (!h) return std::nullopt;
  return fs::path(*h);
}

std::optional<fs::path> data_home() {
  // A relative XDG_DATA_HOME is ignored in favour of the home folder.
  if (auto x = env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x);
  auto h = home_dir();
  if (!h) return std::nullopt;
  return *h / ".local" / "share";
}

std::optional<fs::path> app_data_dir() {
  auto d = data_home();
  if (!d) return std::nullopt;
  return *d / kAppIdentifier;
}

namespace {
// user-dirs.dirs holds lines like XDG_DOCUMENTS_DIR="$HOME/Documents"; a folder it does not name is the
// usual one under the home folder.
std::optional<fs::path> user_dir(const std::string& name, const char* fallback) {
  auto h = home_dir();
  if (!h) return std::nullopt;
  fs::path config = env("XDG_CONFIG_HOME") ? fs::path(*env("XDG_CONFIG_HOME")) : *h / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = name + "=";
  // A missing file ends the loop at once and leaves the fallback. The first line giving an
  // absolute path wins; an empty or relative value lets the search go on.
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = h->string() + v.substr(5);
    if (!v.empty() && fs::path(v).is_absolute()) return fs::path(v);
  }
  return *h / fallback;
}
}  // namespace

std::optional<fs::path> documents_dir() {
  return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<fs::path> downloads_dir() {
  return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

}  // namespace tressival::support
