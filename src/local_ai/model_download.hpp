#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/record.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::app {
class AppHandle;
struct AppState;
}  // namespace tressival::app

namespace tressival::local_ai {

// The total assumed when the reply announces no length.
inline constexpr std::uint64_t kAssumedModelBytes = 986'048'512;

struct DownloadSettings {
  std::string base_url;               // the download server; the path "/public/model" is fixed
  std::optional<std::string> sha256;  // hex; when set, the file must match it before it is moved into place
  std::chrono::seconds timeout{3600};
};

// TRESSIVAL_DOWNLOAD_URL (default "https://downloads.tressival.com") and TRESSIVAL_MODEL_SHA256 (unset or
// empty: no check).
DownloadSettings download_settings_from_env();

// The whole percentage of a download, reported only when it changes.
class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t total) : m_total(total) {}
  // The new percentage after `downloaded` bytes in all, or none when it is unchanged.
  std::optional<std::uint64_t> update(std::uint64_t downloaded);
  std::uint64_t total() const { return m_total; }

 private:
  std::uint64_t m_total;
  std::uint64_t m_last_percent = 0;
};

struct DownloadAnswer {
  bool success = true;
  std::string path;
  bool alreadyExists = false;
};
TV_RECORD(DownloadAnswer, TV_FIELD(success), TV_FIELD(path), TV_FIELD(alreadyExists))

// Puts the default model into the models folder (the one discovery searches) unless it is there already,
// through a partial file that is moved into place only when the body is complete (and matches the
// configured hash); reports "ai-download-progress" and keeps the AI mode record up to date. A second call
// while one runs waits for it, so two downloads never write one partial file.
asio::awaitable<Result<DownloadAnswer>> download_model(std::shared_ptr<app::AppHandle> app,
                                                       std::shared_ptr<app::AppState> state,
                                                       DownloadSettings settings);

}  // namespace tressival::local_ai
