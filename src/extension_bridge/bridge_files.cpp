/*
 * Locates, writes and removes the bridge's pid file, and writes the configuration the extension
 * reads. The pid file belongs in the application data folder when a handle can name one, otherwise
 * in the profile folder under the home folder; cleaning and removal look in both places, while
 * writing uses just the first. Both files go through write_file_atomic. Pid file failures are
 * logged or skipped, whereas a configuration failure is returned to the caller.
 */
#include "extension_bridge/bridge_files.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/app_handle.hpp"
#include "extension_bridge/unicode_space.hpp"
#include "support/atomic_file.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace tressival::extension_bridge {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !support::is_valid_utf8(v)) return std::nullopt;
  return fs::path(v);
}

std::uint32_t current_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

// The location for this handle comes first, which remove_pid_files relies on to choose its log
// text. The fallback is added only when it differs, so a null handle gives a single entry.
std::vector<fs::path> pid_file_locations(const app::AppHandle* app) {
  std::vector<fs::path> paths{pid_file_path(app)};
  fs::path legacy = pid_file_path(nullptr);
  if (legacy != paths.front()) paths.push_back(std::move(legacy));
  return paths;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file sets the fail bit on s, not on in, so it is returned as empty text rather than
  // as none.
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = env_path("HOME")) return home;
  return env_path("USERPROFILE");
}

fs::path browser_profile_dir() {
  return home_dir().value_or(fs::path(".")) / ".tressival-chrome-profile";
}

fs::path extension_config_path() {
  return browser_profile_dir() / "extension-config.json";
}

fs::path pid_file_path(const app::AppHandle* app) {
  if (app)
    if (auto dir = app->app_data_dir()) return *dir / "bridge.pid";
  return browser_profile_dir() / "bridge.pid";
}

std::optional<std::uint32_t> parse_pid_text(std::string_view text) {
  text = trim_unicode_space(text);
  // One plus sign is dropped, so "+42" gives 42, while "++42" and "-42" fail at the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit arithmetic cannot wrap; "4294967296" is refused.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void clean_stale_pid_files(const app::AppHandle* app) {
  const std::uint32_t own = current_pid();
  for (const auto& path : pid_file_locations(app)) {
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    auto text = read_text(path);
    if (!text) continue;
    auto pid = parse_pid_text(*text);
    // A file whose text is not a pid is left in place, and so is one with our own pid, so a file
    // this process has already written survives the call.
    if (!pid || *pid == own) continue;
    spdlog::info("[bridge] Found stale PID file (pid={}, path={}), killing...", *pid, path.string());
    fs::remove(path, ec);
  }
}

void write_pid_file(const app::AppHandle* app) {
  const std::uint32_t pid = current_pid();
  const fs::path path = pid_file_path(app);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // The text is the bare decimal number without a line break, which parse_pid_text reads back.
  auto written = support::write_file_atomic(path, std::to_string(pid), 0644);
  if (!written) {
    spdlog::warn("[bridge] Failed to write PID file: {}", written.error());
    return;
  }
  spdlog::info("[bridge] PID file written: {} (pid={})", path.string(), pid);
}

void remove_pid_files(const app::AppHandle* app) {
  auto paths = pid_file_locations(app);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    if (!fs::exists(paths[i], ec)) continue;
    fs::remove(paths[i], ec);
    if (i == 0)
      spdlog::info("[bridge] PID file removed: {}", paths[i].string());
    else
      spdlog::info("[bridge] Legacy PID file scrubbed: {}", paths[i].string());
  }
}

std::string format_last_started(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns_total / 1'000'000'000;
  std::int64_t frac = ns_total % 1'000'000'000;
  // Division rounds toward zero, so times before 1970 leave a negative remainder: -1 ns splits
  // into secs 0 and frac -1, which becomes secs -1 and frac 999999999, shown as 23:59:59.999999999
  // on the day before.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    // The coarsest unit that divides exactly sets the width: 500000000 gives ".500", 1500000 gives
    // ".001500" and 1 gives ".000000001". The zero padding keeps the place value.
    if (frac % 1'000'000 == 0)
      out += fmt::format(".{:03}", frac / 1'000'000);
    else if (frac % 1'000 == 0)
      out += fmt::format(".{:06}", frac / 1'000);
    else
      out += fmt::format(".{:09}", frac);
  }
  return out + "+00:00";
}

std::string extension_config_text(std::string_view secret, std::uint16_t port,
                                  std::chrono::system_clock::time_point written_at) {
  Json config = {{"bridgeSecret", std::string(secret)},
                 {"httpUrl", fmt::format("http://127.0.0.1:{}", port)},
                 {"lastStarted", format_last_started(written_at)},
                 {"wsUrl", fmt::format("ws://127.0.0.1:{}", port)}};
  return config.dump(2);
}

Result<void> write_extension_config(const fs::path& path, std::string_view secret, std::uint16_t port) {
  // A bare file name has no parent path and is refused here, before anything is created.
  if (!path.has_parent_path()) return err("Config path has no parent directory");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return err(fmt::format("Failed to create config dir: {}", ec.message()));
  auto written = support::write_file_atomic(
      path, extension_config_text(secret, port, std::chrono::system_clock::now()), 0600);
  if (!written) return err(fmt::format("Failed to write config: {}", written.error()));
  return {};
}

std::string quoted_path(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    // The backslash goes in front of the escaped character, so a"b is shown as "a\"b".
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace tressival::extension_bridge
