// Rewrites one of the program's files through the program's own code, over and over, with new content
// each time, until it is killed: the crash-safety test kills it at random moments and checks the file.
//
//   tressival-crash-writer KIND DIR FIRST [COUNT]
//
// DIR is the application data folder (and the home folder); write k holds the content of version k
// (crash_writer/file_kinds.hpp), for k = FIRST, FIRST + 1, ... (COUNT writes, or without end). After each
// completed write the line "k" goes to stdout, so the test knows what the file held when it was killed.

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/state.hpp"
#include "app/window_state.hpp"
#include "commands/cross_brokerage_permissions.hpp"
#include "crash_writer/file_kinds.hpp"
#include "deskshell/plugins/json_store.hpp"
#include "extension_bridge/bridge_files.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/run_sync.hpp"
#include "local_ai/model_download.hpp"
#include "support/runtime.hpp"

using namespace tressival;
using namespace tressival::crash_writer;
namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: tressival-crash-writer KIND DIR FIRST [COUNT]\nkinds:");
  for (const auto& k : kFileKinds)
    std::fprintf(stderr, " %.*s", static_cast<int>(k.name.size()), k.name.data());
  std::fprintf(stderr, "\n");
  return 2;
}

std::optional<std::uint64_t> parse_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (!*text || *end || errno != 0 || *text == '-') return std::nullopt;
  return v;
}

// Straight to the descriptor: nothing may sit in a buffer when the kill comes.
void report(std::uint64_t k) {
  const std::string line = std::to_string(k) + "\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tressival-crash-writer: %s\n", what.c_str());
  std::exit(1);
}

class Writer {
 public:
  Writer(FileKind kind, fs::path dir) : m_kind(kind), m_dir(std::move(dir)) {
    m_app = std::make_shared<app::AppHandle>(m_runtime, [](const std::string&, const Json&) {});
    m_app->set_app_data_dir(m_dir);
    // No scheduler: nothing saves behind the writer's back, each write is one explicit flush.
    m_stores = std::make_shared<deskshell::FileStoreService>(m_dir, nullptr);
    m_app->provide<deskshell::StoreService>(m_stores);
    m_state = app::app_state_new();
    m_app->manage_app_state(m_state);
    if (kind == FileKind::Model) {
      m_server = std::make_unique<fakes::FakeHttpServer>();
      m_server->route("GET", "/public/model", [this](const fakes::RecordedRequest&) {
        fakes::FakeReply reply;
        reply.body = model_body(m_serving.load());
        reply.chunk_size = 64 * 1024;
        return std::optional<fakes::FakeReply>(std::move(reply));
      });
    }
  }

  void write(std::uint64_t k) {
    switch (m_kind) {
      case FileKind::WindowState:
        return write_window_state(k);
      case FileKind::Outbox:
        return write_outbox(k);
      case FileKind::BridgePid:
        return extension_bridge::write_pid_file(m_app.get());
      case FileKind::ExtensionConfig: {
        auto r = extension_bridge::write_extension_config(extension_bridge::extension_config_path(),
                                                          extension_secret(k), extension_port(k));
        if (!r) fail(r.error());
        return;
      }
      case FileKind::PermissionsLog: {
        auto r = commands::write_permissions_csv(m_app, permissions_log_content(k));
        if (!r) fail(r.error());
        return;
      }
      case FileKind::Evidence:
      case FileKind::LongEvidence: {
        auto r = commands::write_evidence_file(m_app, evidence_file_name(m_kind), evidence_content(k));
        if (!r) fail(r.error());
        return;
      }
      case FileKind::Model:
        return write_model(k);
    }
  }

 private:
  void write_window_state(std::uint64_t k) {
    if (k == 0) {
      auto store = m_stores->open(app::kWindowStateStore);
      if (!store) fail(store.error());
      (*store)->set("padding", window_state_padding());
    }
    deskshell::WindowEvent resized{};
    resized.kind = deskshell::WindowEvent::Kind::Resized;
    resized.size = {static_cast<std::uint32_t>(window_width(k)),
                    static_cast<std::uint32_t>(window_height(k))};
    app::save_window_state(m_app, 1.0, resized);
    deskshell::WindowEvent moved{};
    moved.kind = deskshell::WindowEvent::Kind::Moved;
    moved.position = {static_cast<std::int32_t>(window_x(k)), static_cast<std::int32_t>(window_y(k))};
    app::save_window_state(m_app, 1.0, moved);
    if (auto r = m_stores->flush_all(); !r) fail(r.error());
  }

  void write_outbox(std::uint64_t k) {
    auto store = m_stores->open("outbox.json");
    if (!store) fail(store.error());
    const Json content = outbox_content(k);
    for (auto it = content.begin(); it != content.end(); ++it) (*store)->set(it.key(), it.value());
    if (auto r = (*store)->save(); !r) fail(r.error());
  }

  // A fresh download each time: the previous model goes first, as if the user had removed it.
  void write_model(std::uint64_t k) {
    const fs::path model = file_path(FileKind::Model, m_dir);
    std::error_code ec;
    fs::remove(model, ec);
    m_serving = k;
    local_ai::DownloadSettings settings;
    settings.base_url = m_server->base_url();
    auto answer = fakes::run_sync(m_runtime, local_ai::download_model(m_app, m_state, settings));
    if (!answer) fail(answer.error());
    if (answer->alreadyExists) fail("the model was still in place after it was removed");
  }

  FileKind m_kind;
  fs::path m_dir;
  support::Runtime m_runtime{2, 2};
  std::shared_ptr<app::AppHandle> m_app;
  std::shared_ptr<deskshell::FileStoreService> m_stores;
  std::shared_ptr<app::AppState> m_state;
  std::atomic<std::uint64_t> m_serving{0};
  std::unique_ptr<fakes::FakeHttpServer> m_server;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return usage();
  const auto kind = file_kind_named(argv[1]);
  const auto first = parse_count(argv[3]);
  const auto count = argc == 5 ? parse_count(argv[4])
                               : std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
  if (!kind || !first || !count) return usage();
  const fs::path dir = argv[2];
  // The bridge finds its browser profile folder under the home folder.
  ::setenv("HOME", dir.c_str(), 1);
  ::unsetenv("LOCAL_AI_MODELS_DIR");
  spdlog::set_level(spdlog::level::off);

  Writer writer(*kind, dir);
  for (std::uint64_t i = 0; i < *count; ++i) {
    writer.write(*first + i);
    report(*first + i);
  }
  return 0;
}
