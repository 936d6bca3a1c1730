/*
 * Fetches the model file over HTTP into the data folder and keeps the AI mode record and the
 * progress events in step with it. download_model first takes the process-wide gate, answers at
 * once if the file is there, and otherwise gives the HTTP client callbacks that share one
 * Transfer: the head decides whether the body counts, chunks are written and hashed, and progress
 * becomes percentage events. When the client returns, the coroutine flushes the file, checks
 * length and hash, and renames it. The record says "ready" only after that rename; download
 * failures on the way go through one lambda that sets "error".
 */
#include "local_ai/model_download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app/app_handle.hpp"
#include "app/state.hpp"
#include "local_ai/discovery.hpp"
#include "support/http_client.hpp"
#include "support/http_status.hpp"

namespace tressival::local_ai {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";
constexpr std::string_view kEvent = "ai-download-progress";

// One download at a time in the process: a second caller waits its turn (and then finds the file in
// place), so two downloads never write one partial file. Waiters are served in arrival order.
class DownloadGate {
 public:
  asio::awaitable<void> acquire() {
    auto ex = co_await asio::this_coro::executor;
    // Named, not a temporary of the co_await expression: g++ 12 would destroy its captures twice.
    auto initiation = [this, ex](auto handler) {
      // The test and the queueing happen under one lock, so a release cannot slip in between and
      // leave a new waiter with nobody to wake it.
      std::unique_lock lock(m_mutex);
      if (!m_busy) {
        m_busy = true;
        lock.unlock();
        asio::post(ex, std::move(handler));
        return;
      }
      // std::function needs a copyable callable and the handler can only be moved, so it sits
      // behind a shared_ptr and is moved out on its single call.
      auto shared = std::make_shared<decltype(handler)>(std::move(handler));
      m_waiters.push_back([ex, shared] { asio::post(ex, std::move(*shared)); });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation),
                                                                         asio::use_awaitable);
  }

  // With A holding the gate and B and C queued, A's release takes out B's entry and leaves m_busy
  // true; a caller D arriving meanwhile queues behind C and cannot overtake.
  void release() {
    std::function<void()> next;
    {
      std::lock_guard lock(m_mutex);
      if (m_waiters.empty()) {
        m_busy = false;
        return;
      }
      next = std::move(m_waiters.front());
      m_waiters.pop_front();
    }
    next();  // the turn passes on without the gate ever being free
  }

 private:
  std::mutex m_mutex;
  bool m_busy = false;
  std::deque<std::function<void()>> m_waiters;
};

DownloadGate& download_gate() {
  static DownloadGate gate;
  return gate;
}

// Create it only after acquire() has completed: the destructor releases on every exit from the
// scope, and without a held turn that would let a second download in.
struct GateTurn {
  ~GateTurn() { download_gate().release(); }
};

Json progress_event(std::string_view status, std::uint64_t percent, std::uint64_t downloaded,
                    std::uint64_t total) {
  return Json{
      {"status", status}, {"percent", percent}, {"downloadedBytes", downloaded}, {"totalBytes", total}};
}

// High half first: 0xA7 splits into 10 and 7 and gives "a7". A 32-byte SHA-256 becomes 64
// characters.
std::string lower_hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// What the body sink sees and does, on the HTTP client's thread.
struct Transfer {
  fs::path partial;
  std::shared_ptr<app::AppHandle> app;
  int fd = -1;
  bool model_reply = true;  // a success status: the body is the model, not an error page
  std::string failure;      // why the sink stopped the transfer
  std::uint64_t written = 0;
  std::optional<DownloadProgress> progress;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha{nullptr, &EVP_MD_CTX_free};

  // Closes the file on paths that never reach finish(), such as a network error or an aborted
  // body.
  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  bool write(std::string_view chunk) {
    if (!model_reply) return true;  // read to its end for the status, kept nowhere
    if (fd < 0) {
      // Created with the first bytes, so that a reply that never gets that far leaves no file behind.
      fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        failure = fmt::format("File create error: {}", std::strerror(errno));
        return false;
      }
    }
    // write(2) may take fewer bytes than asked, so the loop resumes at the offset reached: 3000 of
    // 8192 taken leaves 5192 for the next call. An interrupting signal only causes a retry.
    for (std::size_t off = 0; off < chunk.size();) {
      const auto n = ::write(fd, chunk.data() + off, chunk.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = fmt::format("Write error: {}", std::strerror(errno));
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    if (sha) EVP_DigestUpdate(sha.get(), chunk.data(), chunk.size());
    written += chunk.size();
    return true;
  }

  void report(std::optional<std::uint64_t> announced) {
    if (!model_reply) return;
    if (!progress) progress.emplace(announced.value_or(kAssumedModelBytes));
    if (auto percent = progress->update(written))
      app->emit(std::string(kEvent), progress_event("downloading", *percent, written, progress->total()));
  }

  // fsync comes before the rename in download_model, so the final name does not appear ahead of
  // its data. Its errno is saved because close() may overwrite it, and fd is reset even on failure
  // so that the destructor does not close the same number again.
  Result<void> finish() {
    if (fd < 0) return {};
    const int synced = ::fsync(fd);
    const int saved = errno;
    const int closed = ::close(fd);
    fd = -1;
    if (synced != 0 || closed != 0)
      return err(fmt::format("Flush error: {}", std::strerror(synced != 0 ? saved : errno)));
    return {};
  }
};

Result<void> set_model_status(app::AppState& state, std::string_view status) {
  auto r = state.ai_mode.with([&](app::AiModeState& m) { m.model_status = std::string(status); });
  if (!r) return err(std::string(kPoisoned));
  return {};
}

Result<void> set_model_ready(app::AppState& state, const std::string& path) {
  auto r = state.ai_mode.with([&](app::AiModeState& m) {
    m.mode = "local";
    m.model_status = "ready";
    m.model_path = path;
  });
  if (!r) return err(std::string(kPoisoned));
  return {};
}

}  // namespace

DownloadSettings download_settings_from_env() {
  DownloadSettings s;
  const char* url = std::getenv("TRESSIVAL_DOWNLOAD_URL");
  // An empty variable counts as unset. Trailing slashes are stripped below because the fixed path
  // begins with one.
  s.base_url = url && *url ? url : "https://downloads.tressival.com";
  while (s.base_url.ends_with('/')) s.base_url.pop_back();
  if (const char* sha = std::getenv("TRESSIVAL_MODEL_SHA256"); sha && *sha) s.sha256 = sha;
  return s;
}

std::optional<std::uint64_t> DownloadProgress::update(std::uint64_t downloaded) {
  // Integer division rounds down: of 986048512 bytes, 9860485 still give 0 and 9860486 give 1. The
  // result can pass 100 when the assumed total is too small; a total of zero counts as done.
  const std::uint64_t percent = m_total == 0 ? 100 : downloaded * 100 / m_total;
  // The last value starts at 0, so 0 is not reported from here; download_model emits that event
  // itself.
  if (percent == m_last_percent) return std::nullopt;
  m_last_percent = percent;
  return percent;
}

asio::awaitable<Result<DownloadAnswer>> download_model(std::shared_ptr<app::AppHandle> app,
                                                       std::shared_ptr<app::AppState> state,
                                                       DownloadSettings settings) {
  co_await download_gate().acquire();
  GateTurn turn;

  // Always the data folder's own models folder: the start-up check looks there, whatever
  // LOCAL_AI_MODELS_DIR points discovery at.
  const auto data_dir = app->app_data_dir();
  if (!data_dir) co_return err("Path error: the application data folder cannot be determined");
  const fs::path dir = *data_dir / "models";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) co_return err(fmt::format("Dir error: {}", ec.message()));

  const fs::path model = dir / std::string(kDownloadedModelFileName);
  const std::string model_text = path_text(model);
  // The link itself is tested, not its target, so an entry of this name that links elsewhere is
  // kept and not replaced.
  if (fs::exists(fs::symlink_status(model, ec))) {
    auto r = state->ai_mode.with([&](app::AiModeState& m) {
      m.mode = "local";
      m.model_status = "ready";
      m.model_path = model_text;
      app->emit(std::string(kEvent), progress_event("ready", 100, 0, 0));
    });
    if (!r) co_return err(std::string(kPoisoned));
    co_return DownloadAnswer{true, model_text, true};
  }

  {
    auto r = set_model_status(*state, "downloading");
    if (!r) co_return std::move(r).take_error();
  }
  app->emit(std::string(kEvent), progress_event("downloading", 0, 0, 0));

  // From here on every failure leaves the status "error" (unless the record itself is unusable).
  auto fail = [&](std::string text) -> Result<DownloadAnswer> {
    // The record is updated first; if that fails, the lock error replaces the download error in
    // the answer.
    if (!set_model_status(*state, "error")) return err(std::string(kPoisoned));
    spdlog::warn("[ai] Model download failed: {}", text);
    return err(std::move(text));
  };

  // Shared because the client's callbacks hold it as well as this coroutine, which reads the
  // results only after send() has finished.
  auto transfer = std::make_shared<Transfer>();
  transfer->partial = dir / (std::string(kDownloadedModelFileName) + ".downloading");
  transfer->app = app;
  if (settings.sha256) {
    transfer->sha.reset(EVP_MD_CTX_new());
    if (!transfer->sha || EVP_DigestInit_ex(transfer->sha.get(), EVP_sha256(), nullptr) != 1)
      co_return fail("Client error: SHA-256 is not available");
  }

  support::HttpRequest request;
  request.url = settings.base_url + "/public/model";
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(settings.timeout);
  request.on_response_head = [transfer](long status, const std::map<std::string, std::string>&) {
    transfer->model_reply = status >= 200 && status < 300;
    return true;
  };
  request.on_body_chunk = [transfer](std::string_view chunk) { return transfer->write(chunk); };
  request.on_progress = [transfer](std::uint64_t, std::optional<std::uint64_t> total) {
    transfer->report(total);
  };
  support::HttpClient client;
  support::HttpOutcome outcome = co_await client.send(std::move(request));

  if (!outcome) {
    const auto& e = outcome.error();
    switch (e.kind) {
      case support::HttpErrorKind::Network:
        co_return fail(fmt::format("Download error: {}", e.message));
      case support::HttpErrorKind::Body:
        co_return fail(fmt::format("Stream error: {}", e.message));
      // The sink's own text, such as a full disk, says more than the client's abort message, which
      // serves when the sink gave none.
      case support::HttpErrorKind::Aborted:
        co_return fail(transfer->failure.empty() ? fmt::format("Stream error: {}", e.message)
                                                 : transfer->failure);
    }
    co_return fail(fmt::format("Download error: {}", e.message));
  }
  const auto& response = outcome.response();
  if (!response.success()) {
    co_return fail(fmt::format("Download failed: HTTP {}", support::http_status_text(response.status)));
  }
  const std::uint64_t total = transfer->progress ? transfer->progress->total() : kAssumedModelBytes;
  std::optional<std::uint64_t> announced;
  if (auto len = response.header("content-length")) {
    // A length that does not parse or does not fit leaves announced empty, and the length check
    // below is skipped.
    try {
      announced = std::stoull(*len);
    } catch (...) {
    }
  }
  if (auto r = transfer->finish(); !r) co_return fail(std::move(r).take_error().text);

  // A reply that ends early or carries nothing is no model: it stays a partial file.
  if (transfer->written == 0) co_return fail("Stream error: the download server sent an empty body");
  if (announced && transfer->written != *announced)
    co_return fail(
        fmt::format("Stream error: the body ended after {} of {} bytes", transfer->written, *announced));
  if (settings.sha256) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(transfer->sha.get(), digest, &n);
    const std::string got = lower_hex(digest, n);
    // The configured hash may be in upper case while lower_hex never is, so A to F are folded: 'B'
    // becomes 'b' (66 - 65 + 97 = 98).
    std::string want = *settings.sha256;
    for (auto& c : want)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (got != want) co_return fail(fmt::format("Checksum error: expected SHA-256 {}, got {}", want, got));
  }

  // Both names are in one folder, so this is a plain rename and not a copy: the model appears
  // whole or not at all. After a failure the partial file stays, and the next attempt truncates it
  // and starts from the first byte.
  fs::rename(transfer->partial, model, ec);
  if (ec) co_return fail(fmt::format("Rename error: {}", ec.message()));
  // The record is set before the event goes out, so whoever reacts to "ready" finds the path in
  // it.
  if (auto r = set_model_ready(*state, model_text); !r) co_return std::move(r).take_error();
  app->emit(std::string(kEvent), progress_event("ready", 100, total, total));
  spdlog::info("[ai] Model downloaded to {}", model_text);
  co_return DownloadAnswer{true, model_text, false};
}

}  // namespace tressival::local_ai
