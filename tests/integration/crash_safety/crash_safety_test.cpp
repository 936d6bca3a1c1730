// Kills tressival-crash-writer with SIGKILL at random moments while it rewrites one of the program's files
// through the program's own code, and checks after each kill that the file holds the last write the writer
// finished or the one it was busy with: never torn, never empty, never gone, and that what is left beside
// it is nothing the program would read as data.
//
// TRESSIVAL_CRASH_KILLS sets the kills per file (10 by default), TRESSIVAL_CRASH_SEED repeats a run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/state.hpp"
#include "app/window_state.hpp"
#include "commands/cross_brokerage_permissions.hpp"
#include "crash_writer/file_kinds.hpp"
#include "deskshell/plugins/json_store.hpp"
#include "extension_bridge/bridge_files.hpp"
#include "integration/fakes/fake_download_server.hpp"
#include "integration/fakes/run_sync.hpp"
#include "local_ai/model_download.hpp"
#include "support/atomic_file.hpp"
#include "support/runtime.hpp"

extern char** environ;

namespace tressival::crash_writer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kWriter = TRESSIVAL_BINARY_DIR "/bin/tressival-crash-writer";

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

std::uint64_t run_seed() {
  static const std::uint64_t seed = [] {
    const std::uint64_t s = env_number("TRESSIVAL_CRASH_SEED", std::random_device{}());
    std::printf("crash-safety seed: %llu (TRESSIVAL_CRASH_SEED=%llu repeats this run)\n",
                static_cast<unsigned long long>(s), static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

std::optional<std::string> read_bytes(const fs::path& p) {
  auto r = support::read_file(p);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// A temporary of the atomic write: hidden, named after its file (the name's end cut where the whole
// would not fit), never opened by a reader.
bool is_write_temporary(const std::string& entry, const std::string& file) {
  static const std::regex kForm("\\.(.+)\\.tmp-[0-9a-f]{12}");
  std::smatch m;
  if (!std::regex_match(entry, m, kForm)) return false;
  const std::string head = m[1].str();
  return head == file || (file.starts_with(head) && entry.size() == 255);
}

// Prints the kills of the whole run as a figure of `make bench`.
class KillTally : public ::testing::Environment {
 public:
  static std::uint64_t& total() {
    static std::uint64_t n = 0;
    return n;
  }
  void TearDown() override {
    if (total() > 0)
      std::printf("bench: crash_safety_kills %llu count\n", static_cast<unsigned long long>(total()));
  }
};
[[maybe_unused]] const auto* const kTally = ::testing::AddGlobalTestEnvironment(new KillTally);

// How a writer ended, for a failure message.
std::string how_it_ended(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// One run of the writer, its reports read from a pipe.
class WriterProcess {
 public:
  WriterProcess(FileKind kind, const fs::path& dir, std::uint64_t first, std::optional<std::uint64_t> count) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    m_read = fds[0];
    std::vector<std::string> args{kWriter, std::string(file_kind_name(kind)), dir.string(),
                                  std::to_string(first)};
    if (count) args.push_back(std::to_string(*count));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    if (::posix_spawn(&m_pid, kWriter, &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
  }
  ~WriterProcess() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      wait();
    }
    if (m_read >= 0) ::close(m_read);
  }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  const std::vector<std::uint64_t>& reports() const { return m_reports; }

  // Reads until `n` writes have been reported or the output ends; false when they were not.
  bool wait_for_reports(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto give_up = Clock::now() + limit;
    while (m_reports.size() < n && !m_eof && Clock::now() < give_up) read_some(500);
    return m_reports.size() >= n;
  }
  void kill_now() { ::kill(m_pid, SIGKILL); }
  // Reaps the process after reading what it still reported; its wait status.
  int finish() {
    while (!m_eof) read_some(-1);
    return wait();
  }

 private:
  void read_some(int timeout_ms) {
    pollfd p{m_read, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(m_read, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      m_eof = true;
      return;
    }
    m_pending.append(buf, static_cast<std::size_t>(n));
    for (auto nl = m_pending.find('\n'); nl != std::string::npos; nl = m_pending.find('\n')) {
      m_reports.push_back(std::stoull(m_pending.substr(0, nl)));
      m_pending.erase(0, nl + 1);
    }
  }
  int wait() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    return status;
  }

  pid_t m_pid = -1;
  int m_read = -1;
  bool m_eof = false;
  bool m_reaped = false;
  std::string m_pending;
  std::vector<std::uint64_t> m_reports;
};

// What is wrong with `text` as write v of `kind`; none when it is exactly that write.
std::optional<std::string> content_problem(FileKind kind, const std::string& text, std::uint64_t v) {
  auto json_problem = [&](const Json& want) -> std::optional<std::string> {
    Json got = Json::parse(text, nullptr, false);
    if (got.is_discarded()) return "not JSON";
    if (got != want) return "JSON that differs from the write it names";
    return std::nullopt;
  };
  switch (kind) {
    case FileKind::WindowState:
      return json_problem(window_state_content(v));
    case FileKind::Outbox:
      return json_problem(outbox_content(v));
    case FileKind::ExtensionConfig: {
      Json got = Json::parse(text, nullptr, false);
      if (got.is_discarded() || !got.is_object()) return "not a JSON object";
      const std::string port = std::to_string(extension_port(v));
      if (got.size() != 4 || got.value("bridgeSecret", "") != extension_secret(v) ||
          got.value("httpUrl", "") != "http://127.0.0.1:" + port ||
          got.value("wsUrl", "") != "ws://127.0.0.1:" + port || !got["lastStarted"].is_string())
        return "a configuration that differs from the write it names";
      return std::nullopt;
    }
    case FileKind::PermissionsLog:
      if (text != permissions_log_content(v)) return "a log that differs from the write it names";
      return std::nullopt;
    case FileKind::Evidence:
    case FileKind::LongEvidence:
      if (text != evidence_content(v)) return "evidence that differs from the write it names";
      return std::nullopt;
    case FileKind::Model:
      if (text != model_body(v)) return "a model that differs from the download it names";
      return std::nullopt;
    case FileKind::BridgePid:
      return "not versioned";
  }
  return "unknown kind";
}

// What is wrong with the folder after a writer was killed with `last` its last reported write (and
// `pid` its process id); none when the file is sound.
std::optional<std::string> file_problem(FileKind kind, const fs::path& dir, std::uint64_t last, pid_t pid) {
  const fs::path path = file_path(kind, dir);
  auto text = read_bytes(path);
  if (!text) {
    // A fresh download removes the previous model first: no model is sound, a wrong one is not.
    if (kind == FileKind::Model) return std::nullopt;
    return "the file is gone";
  }
  if (text->empty()) return "the file is empty";
  if (kind == FileKind::BridgePid) {
    if (*text != std::to_string(pid)) return "the pid file holds \"" + text->substr(0, 40) + "\"";
    if (extension_bridge::parse_pid_text(*text) != static_cast<std::uint32_t>(pid)) return "unreadable pid";
    return std::nullopt;
  }
  auto v = version_of(kind, *text);
  if (!v) return "the file is none of the writes (" + std::to_string(text->size()) + " bytes)";
  if (*v != last && *v != last + 1)
    return "the file holds write " + std::to_string(*v) + " after write " + std::to_string(last) +
           " was reported";
  if (auto p = content_problem(kind, *text, *v)) return "the file holds " + *p;
  if (kind == FileKind::ExtensionConfig) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) return "the configuration is not 0600";
  }
  return std::nullopt;
}

// The folder's other entries: temporaries of the atomic write and the partial download are allowed, as
// long as nothing else is there. Answers how many were left behind.
Result<int> leftovers(FileKind kind, const fs::path& dir) {
  const fs::path path = file_path(kind, dir);
  const std::string file = path.filename().string();
  int left = 0;
  for (const auto& e : fs::directory_iterator(path.parent_path())) {
    const std::string name = e.path().filename().string();
    if (e.is_directory() || name == file) continue;
    if (is_write_temporary(name, file) || (kind == FileKind::Model && name == file + ".downloading")) {
      ++left;
      continue;
    }
    return err("unexpected file beside it: " + name);
  }
  return left;
}

class ProgramReaders {
 public:
  explicit ProgramReaders(const fs::path& dir) : m_dir(dir) {
    spdlog::set_level(spdlog::level::warn);  // one line per download is only noise here
    m_app = std::make_shared<app::AppHandle>(m_runtime, [](const std::string&, const Json&) {});
    m_app->set_app_data_dir(dir);
    m_state = app::app_state_new();
    m_app->manage_app_state(m_state);
  }

  // The program's own readers take the file for what it is; none when they do. Writes the model
  // `next` when the download has to fetch it again.
  std::optional<std::string> problem(FileKind kind, std::uint64_t next) {
    const fs::path path = file_path(kind, m_dir);
    auto text = read_bytes(path);
    // The content itself was checked before; this is only which write it is.
    std::uint64_t v = 0;
    if (text)
      if (auto found = version_of(kind, *text)) v = *found;
    switch (kind) {
      case FileKind::WindowState: {
        auto store = deskshell::JsonStore::load(path, {}, nullptr);
        if (!store) return store.error();
        auto s = app::read_window_state(**store);
        if (s.width != window_width(v) || s.x != window_x(v)) return "the width read back is wrong";
        return std::nullopt;
      }
      case FileKind::Outbox: {
        auto store = deskshell::JsonStore::load(path, {}, nullptr);
        if (!store) return store.error();
        if ((*store)->get("version") != Json(v)) return "the store reads back another version";
        return std::nullopt;
      }
      case FileKind::PermissionsLog: {
        auto r = commands::read_permissions_csv(m_app);
        if (!r) return r.error();
        if (*r != OrderedJson(*text)) return "the log reads back differently";
        return std::nullopt;
      }
      case FileKind::Evidence:
      case FileKind::LongEvidence: {
        auto r = commands::read_evidence_file(m_app, evidence_file_name(kind));
        if (!r) return r.error();
        if (*r != OrderedJson(*text)) return "the evidence reads back differently";
        return std::nullopt;
      }
      case FileKind::Model:
        return model_problem(text.has_value(), next);
      case FileKind::BridgePid:
      case FileKind::ExtensionConfig:
        return std::nullopt;  // checked with the content
    }
    return std::nullopt;
  }

 private:
  // Whatever the partial file holds, the download neither takes it for the model nor trips on it.
  std::optional<std::string> model_problem(bool model_present, std::uint64_t next) {
    fakes::FakeDownloadServer server(model_body(next));
    local_ai::DownloadSettings settings;
    settings.base_url = server.base_url();
    auto answer = fakes::run_sync(m_runtime, local_ai::download_model(m_app, m_state, settings));
    if (!answer) return "the download after the kill failed: " + answer.error();
    if (answer->alreadyExists != model_present) return "the download misjudged whether the model was there";
    if (!model_present && read_bytes(file_path(FileKind::Model, m_dir)) != model_body(next))
      return "the download after the kill did not put the whole model in place";
    return std::nullopt;
  }

  fs::path m_dir;
  support::Runtime m_runtime{2, 2};
  std::shared_ptr<app::AppHandle> m_app;
  std::shared_ptr<app::AppState> m_state;
};

class CrashSafety : public ::testing::TestWithParam<FileKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kWriter)) << kWriter;
    dir = fs::temp_directory_path() /
          ("tv-crash-" + std::string(file_kind_name(GetParam())) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
};

TEST_P(CrashSafety, AKilledWriterLeavesTheLastWriteOrTheNextWhole) {
  const FileKind kind = GetParam();
  const std::uint64_t kills = env_number("TRESSIVAL_CRASH_KILLS", 10);
  std::mt19937_64 random(run_seed() ^ (static_cast<std::uint64_t>(kind) * 0x9e3779b97f4a7c15ULL));

  // The file exists before the first kill.
  {
    WriterProcess seed(kind, dir, 0, 3);
    ASSERT_TRUE(seed.started());
    const int status = seed.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the writer failed while seeding: " << how_it_ended(status);
    ASSERT_EQ(seed.reports().size(), 3u);
  }

  ProgramReaders readers(dir);
  std::uint64_t first = 3;
  std::uint64_t inside_a_write = 0;
  int left_before = 0;
  for (std::uint64_t round = 0; round < kills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1) + ", seed " + std::to_string(run_seed()));
    WriterProcess writer(kind, dir, first, std::nullopt);
    ASSERT_TRUE(writer.started());
    // Killed once it writes in earnest, not while it starts: at a random point of one more write (as
    // long as the last one took), or just after a write has opened its file.
    ASSERT_TRUE(writer.wait_for_reports(1)) << "the writer reported no write";
    const auto one_done = Clock::now();
    ASSERT_TRUE(writer.wait_for_reports(2)) << "the writer reported one write only";
    const auto write_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - one_done);
    if (round % 2 == 0) {
      std::uniform_int_distribution<std::int64_t> delay(0, write_time.count());
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    } else {
      // Every other kill waits until a write has its file open, then strikes while it fills it.
      const auto give_up = Clock::now() + 4 * write_time + std::chrono::seconds(2);
      while (Clock::now() < give_up) {
        auto l = leftovers(kind, dir);
        if (l && *l > left_before) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::uniform_int_distribution<std::int64_t> jitter(0, 500);
      std::this_thread::sleep_for(std::chrono::microseconds(jitter(random)));
    }
    writer.kill_now();
    const int status = writer.finish();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped on its own: " << how_it_ended(status);
    const std::uint64_t last = writer.reports().back();

    if (auto p = file_problem(kind, dir, last, writer.pid())) FAIL() << *p;
    // Each kill inside a write leaves one more temporary (or the partial download) behind.
    auto left = leftovers(kind, dir);
    ASSERT_TRUE(left) << left.error();
    if (*left > left_before) ++inside_a_write;
    if (auto p = readers.problem(kind, last + 2)) FAIL() << "read back: " << *p;
    auto left_after = leftovers(kind, dir);
    ASSERT_TRUE(left_after) << left_after.error();
    left_before = *left_after;
    first = last + 3;
    ++KillTally::total();
  }
  std::string figure(file_kind_name(kind));
  std::replace(figure.begin(), figure.end(), '-', '_');
  std::printf("crash-safety: %s: %llu kills, %llu inside a write\n",
              std::string(file_kind_name(kind)).c_str(), static_cast<unsigned long long>(kills),
              static_cast<unsigned long long>(inside_a_write));
  std::printf("bench: crash_safety_kills_%s %llu count\n", figure.c_str(),
              static_cast<unsigned long long>(kills));
  std::printf("bench: crash_safety_kills_inside_write_%s %llu count\n", figure.c_str(),
              static_cast<unsigned long long>(inside_a_write));
}

// The checks above must see a torn file: each kind's file cut in half, and an empty one, are refused.
TEST_P(CrashSafety, ATornFileIsRefused) {
  const FileKind kind = GetParam();
  WriterProcess seed(kind, dir, 0, 5);
  ASSERT_TRUE(seed.started());
  const int status = seed.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed: " << how_it_ended(status);
  const fs::path path = file_path(kind, dir);
  auto whole = read_bytes(path);
  ASSERT_TRUE(whole);
  ASSERT_EQ(file_problem(kind, dir, 4, seed.pid()), std::nullopt);

  for (std::size_t size : {whole->size() / 2, whole->size() - 1, std::size_t{0}}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(whole->data(), static_cast<std::streamsize>(size));
    EXPECT_NE(file_problem(kind, dir, 4, seed.pid()), std::nullopt)
        << size << " of " << whole->size() << " bytes";
  }
  std::ofstream(path.parent_path() / ("." + path.filename().string().substr(0, 200) + ".tmp")) << "stray";
  EXPECT_FALSE(leftovers(kind, dir)) << "a stray file beside it";
}

}  // namespace

// Failures name the file kind, not its bytes.
void PrintTo(FileKind kind, std::ostream* os) {
  *os << file_kind_name(kind);
}

namespace {

std::string kind_name(const ::testing::TestParamInfo<FileKind>& info) {
  std::string n(file_kind_name(info.param));
  for (auto& c : n)
    if (c == '-') c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, CrashSafety,
                         ::testing::Values(FileKind::WindowState, FileKind::Outbox, FileKind::BridgePid,
                                           FileKind::ExtensionConfig, FileKind::PermissionsLog,
                                           FileKind::Evidence, FileKind::LongEvidence, FileKind::Model),
                         kind_name);

}  // namespace
}  // namespace tressival::crash_writer
