// The desktop shell as a whole: the program's real start-up, window, web view and embedded page under the
// X server of the run, beside a bare WebKitGTK window of our own (shell-bench-bare-window) in the same
// run. Figures: a 1 MiB answer's round trip, 1,000 small round trips, 1,000 events to the page, idle
// resident memory and idle CPU (window shown, nothing happening) of each process tree, the program's
// signed out and again signed in on Listings against the loopback stand-ins of its services (beside the
// latter, a bare window whose page changes one text a second), and the time from process start to the
// page's first paint. Both windows stay open while the round trips and
// events are timed: they take turns, five runs each, and each figure is the median of its runs.
//
// `bench-shell --program` is the program itself plus three commands only this binary has
// (bench_payload, bench_ping, bench_emit); the page's measuring script reaches them through the page's
// own channel like any other command. `bench-shell --starts-only [COUNT]` times COUNT fresh starts of each
// window (3 when not given) and prints only the start figures: what a change to the start is read with.

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "bench_figures.hpp"
#include "deskshell/compositing.hpp"
#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/gtk/gl_probe.hpp"
#include "deskshell/platform.hpp"
#include "shell_bench_child.hpp"
#include "support/json_text.hpp"
#include "support/known_folders.hpp"

namespace fs = std::filesystem;
using namespace tressival;

namespace {

// ---- The program's side ----------------------------------------------------------------------------

// The agent the stand-ins are seeded with.
const char* const kAgentEmail = "agent@example.com";
const char* const kAgentPassword = "tressival-demo";

const char* const kPageCall = "(cmd, args) => window.__DESKSHELL__.invoke(cmd, args)";
const char* const kPageListen = "(event, handler) => window.__DESKSHELL__.listen(event, handler)";

// The commands only the benchmark binary registers, answered the way the dispatcher answers its own.
deskshell::ProgramHandler with_bench_commands(deskshell::ProgramHandler program,
                                              std::shared_ptr<deskshell::EventBus> bus) {
  auto payload = std::make_shared<const OrderedJson>(shell_bench::make_payload<OrderedJson>());
  auto entries = std::make_shared<std::vector<app::CommandEntry>>();
  entries->push_back({"bench_payload",
                      app::CommandKind::Sync,
                      [payload](app::CommandCall&) -> app::CommandResult { return *payload; },
                      {}});
  entries->push_back({"bench_ping",
                      app::CommandKind::Sync,
                      [](app::CommandCall& call) -> app::CommandResult { return OrderedJson(call.args); },
                      {}});
  entries->push_back({"bench_emit",
                      app::CommandKind::Sync,
                      [bus](app::CommandCall& call) -> app::CommandResult {
                        const std::string event = call.args.value("event", "bench-event");
                        const int count = call.args.value("count", 0);
                        // From another thread, as the program's background work emits.
                        std::thread([bus, event, count] {
                          for (int i = 0; i < count; ++i)
                            bus->emit(event, Json{{"seq", i}, {"total", count}});
                        }).detach();
                        return OrderedJson(nullptr);
                      },
                      {}});
  return [program = std::move(program), entries](std::string name, Json args, std::string window,
                                                 deskshell::Responder respond) {
    for (const auto& entry : *entries) {
      if (entry.name != name) continue;
      app::run_entry(entry, app::CommandCall{std::move(name), std::move(args), nullptr, std::move(window)},
                     [respond](app::CommandResult r) {
                       if (!r) return respond(err(r.error()));
                       respond(support::json_text(*r));
                     });
      return true;
    }
    return program ? program(std::move(name), std::move(args), std::move(window), std::move(respond)) : false;
  };
}

// The real window builder, given the benchmark's commands and, once the program's own setup is done,
// the measuring child run in the main window's web view.
class BenchBuilder final : public deskshell::AppBuilder {
 public:
  explicit BenchBuilder(bool paint_only) : m_paint_only(paint_only) {}

  Result<std::unique_ptr<deskshell::App>> build(configuration::Context context) override {
    shell_bench::mark_start_step("window_build_start");
    deskshell::WindowAppOptions window;
    if (auto dir = support::app_data_dir()) window.data_dir = *dir / "webview";
    auto inner = deskshell::make_window_app_builder(window);
    for (auto& p : m_plugins) inner->plugin(std::move(p));
    inner->events(m_events);
    inner->invoke_handler(with_bench_commands(std::move(m_program), m_events));
    inner->setup(
        [setup = std::move(m_setup), paint_only = m_paint_only](deskshell::App& shell) -> Result<void> {
          shell_bench::mark_start_step("setup_start");
          if (setup)
            if (auto r = setup(shell); !r) return r;
          shell_bench::mark_start_step("setup_end");
          WebKitWebView* view = shell_bench::find_any_web_view();
          if (!view) return err("the benchmark finds no web view");
          shell_bench::start_child_run({view, shell_bench::page_script(kPageCall, kPageListen),
                                        shell_bench::sign_in_script(kAgentEmail, kAgentPassword), paint_only,
                                        [&shell](int code) { shell.exit(code); }});
          return {};
        });
    auto built = inner->build(std::move(context));
    shell_bench::mark_start_step("window_build_end");
    return built;
  }

 private:
  bool m_paint_only;
};

int run_program(bool paint_only) {
  app::StartOptions options;
  app::StartPlatform platform;
  platform.make_builder = [paint_only](const app::StartOptions&) -> std::unique_ptr<deskshell::AppBuilder> {
    return std::make_unique<BenchBuilder>(paint_only);
  };
  platform.make_backends = [](const app::StartOptions&) { return deskshell::make_desktop_backends(true); };
  platform.end_process_on_exit = true;
  return app::run_startup(options, platform);
}

// ---- The driver ------------------------------------------------------------------------------------

constexpr int kStarts = 5;
// The two windows take turns running the measuring script this many times, and each figure is the
// median of its runs: a machine busy with other work swings one run by more than the gap it measures.
constexpr int kRounds = 5;
constexpr int kLineTimeoutMs = 180'000;
constexpr int kMemorySamples = 5;

// Every outside address of the program points at a closed loopback port: nothing leaves the machine.
const std::vector<std::pair<const char*, const char*>> kLoopbackOnly = {
    {"TRESSIVAL_SUPABASE_URL", "http://127.0.0.1:9"},
    {"TRESSIVAL_SUPABASE_ANON_KEY", "bench-anon-key"},
    {"TRESSIVAL_BACKEND_URL", "http://127.0.0.1:9"},
    {"TRESSIVAL_R2_PUBLIC_URL", "http://127.0.0.1:9"},
    {"TRESSIVAL_DOWNLOAD_URL", "http://127.0.0.1:9"},
    {"TRESSIVAL_MAP_TILE_ORIGIN", "http://127.0.0.1:9"},
    {"TRESSIVAL_FONT_STYLESHEET_ORIGIN", "http://127.0.0.1:9"},
    {"TRESSIVAL_FONT_FILE_ORIGIN", "http://127.0.0.1:9"},
    {"SENTRY_DSN_NATIVE", ""},
    {"HONEYCOMB_API_KEY", ""},
    {"GSETTINGS_BACKEND", "memory"},
    {"NO_AT_BRIDGE", "1"},
};

// The children running now and the scratch folder: a failed run leaves none of them behind.
std::vector<pid_t> g_children;
fs::path g_scratch;

void stop_services();

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench-shell: %s\n", why.c_str());
  for (const pid_t child : g_children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  stop_services();
  std::error_code ignored;
  if (!g_scratch.empty()) fs::remove_all(g_scratch, ignored);
  std::exit(1);
}

using tressival::bench::median;

// A process and all its descendants (the web view's helper processes).
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The command name may hold spaces and parentheses: the fields follow its last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    parent[static_cast<pid_t>(std::stol(name))] = ppid;
  }
  std::vector<pid_t> tree;
  for (const auto& [pid, ppid] : parent) {
    bool inside = false;
    for (pid_t p = pid; p > 1 && !inside; p = parent.count(p) ? parent[p] : 0) inside = p == root;
    if (inside) tree.push_back(pid);
  }
  return tree;
}

// Resident memory of a process tree, in KiB.
long tree_rss_kib(pid_t root) {
  long total = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) total += std::stol(line.substr(6));
  }
  return total;
}

// The command name of a process, as /proc shows it.
std::string process_name(pid_t pid) {
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(comm, name);
  return name.empty() ? fmt::format("pid {}", pid) : name;
}

// The name and the user and system time so far, in clock ticks, of the process or thread whose
// /proc/PID/stat or /proc/PID/task/TID/stat this is; nothing once it has gone.
std::optional<std::pair<std::string, long>> stat_ticks(const fs::path& stat_file) {
  std::ifstream stat(stat_file);
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  // After the name: state is field 3, utime and stime are fields 14 and 15.
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return std::pair{text.substr(open + 1, close - open - 1), utime + stime};
}

// User and system time of each process of a tree so far, in clock ticks.
std::map<pid_t, long> tree_cpu_ticks(pid_t root) {
  std::map<pid_t, long> ticks;
  for (pid_t pid : process_tree(root))
    if (const auto t = stat_ticks(fmt::format("/proc/{}/stat", pid))) ticks[pid] = t->second;
  return ticks;
}

// User and system time of each thread of a tree so far, in clock ticks, by "process/thread" name and id.
std::map<std::string, long> tree_thread_ticks(pid_t root) {
  std::map<std::string, long> ticks;
  for (pid_t pid : process_tree(root)) {
    const std::string process = process_name(pid);
    std::error_code failed;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), failed))
      if (const auto t = stat_ticks(task.path() / "stat"))
        ticks[fmt::format("{}[{}]/{}[{}]", process, pid, t->first, task.path().filename().string())] =
            t->second;
  }
  return ticks;
}

// Ticks a process or thread used since an earlier reading; one that started since counts from zero.
template <class Key>
long ticks_since(const std::map<Key, long>& before, const Key& key, long now) {
  const auto was = before.find(key);
  return now - (was == before.end() ? 0 : was->second);
}

// CPU of a process tree over `seconds` of doing nothing, in per cent of one core. A process that started
// during the span counts from zero; one that ended counts up to its last reading. Each process's share,
// and that of each thread that ran, goes to standard error under `label`: which of them wakes is the
// first question when the figure grows.
double idle_cpu_percent(pid_t root, double seconds, const std::string& label) {
  const auto before = tree_cpu_ticks(root);
  const auto threads_before = tree_thread_ticks(root);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = tree_cpu_ticks(root);
  const auto threads_after = tree_thread_ticks(root);
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double per_tick = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / span;
  long used = 0;
  for (const auto& [pid, t] : after) {
    const long own = ticks_since(before, pid, t);
    used += own;
    std::fprintf(stderr, "bench-shell: idle %s: %s %.1f %%\n", label.c_str(), process_name(pid).c_str(),
                 static_cast<double>(own) * per_tick);
  }
  for (const auto& [name, t] : threads_after) {
    const long own = ticks_since(threads_before, name, t);
    if (own > 0)
      std::fprintf(stderr, "bench-shell: idle %s: thread %s %.1f %%\n", label.c_str(), name.c_str(),
                   static_cast<double>(own) * per_tick);
  }
  return static_cast<double>(used) * per_tick;
}

// Waits, up to `limit` seconds, for a process tree to use under kQuietPercent of one core over each of
// kQuietSpanSeconds; answers the seconds it waited. The screens a sign-in opens keep loading for a few
// seconds, a while longer on a loaded machine: an idle reading starts once that work has ended.
constexpr double kQuietPercent = 5;
constexpr double kQuietSpanSeconds = 2;
double wait_until_quiet(pid_t root, double limit) {
  const auto start = std::chrono::steady_clock::now();
  const double per_tick = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / kQuietSpanSeconds;
  auto waited = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (waited() < limit) {
    const auto before = tree_cpu_ticks(root);
    std::this_thread::sleep_for(std::chrono::duration<double>(kQuietSpanSeconds));
    long used = 0;
    for (const auto& [pid, t] : tree_cpu_ticks(root)) used += ticks_since(before, pid, t);
    if (static_cast<double>(used) * per_tick < kQuietPercent) break;
  }
  return waited();
}

// Seconds after the rows arrive by which Listings no longer counts their age in seconds, with a margin.
constexpr double kAgeCountsSecondsFor = 62;

// Seconds of each idle CPU reading: TRESSIVAL_BENCH_IDLE_SECONDS, 30 when unset.
double idle_span_seconds() {
  const char* text = std::getenv("TRESSIVAL_BENCH_IDLE_SECONDS");
  if (!text || !*text) return 30;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (*end != '\0' || !(v > 0))
    die(fmt::format("TRESSIVAL_BENCH_IDLE_SECONDS is not a positive number: {}", text));
  return v;
}

struct Child {
  pid_t pid = -1;
  int to_child = -1;
  int from_child = -1;
  std::string pending;  // read but not yet taken
  fs::path home;
  fs::path log;
  double started_ms = 0;
};

using Env = std::vector<std::pair<std::string, std::string>>;

Child spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& scratch,
            const std::string& tag, const Env& env = {}) {
  Child c;
  c.home = scratch / tag;
  c.log = scratch / (tag + ".log");
  fs::create_directories(c.home);
  // The keyring outlives the home folders: without this every start after the first that signed in would
  // restore that session and time the signed-in frame instead of a fresh start.
  if (std::system("secret-tool clear xdg:schema com.tressival.desktop.ProtectedStorage >/dev/null 2>&1") ==
      -1)
    die("cannot run secret-tool");
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) die("cannot make pipes");
  c.started_ms = shell_bench::realtime_ms();
  c.pid = fork();
  if (c.pid < 0) die("cannot fork");
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    FILE* log = std::fopen(c.log.c_str(), "w");
    if (log) dup2(fileno(log), 2);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    // A fresh home each start: no web view cache or stored state from an earlier one.
    setenv("HOME", c.home.c_str(), 1);
    setenv("XDG_DATA_HOME", (c.home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (c.home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (c.home / "cache").c_str(), 1);
    for (const auto& [k, v] : kLoopbackOnly) setenv(k, v, 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  g_children.push_back(c.pid);
  close(in[0]);
  close(out[1]);
  c.to_child = in[1];
  c.from_child = out[0];
  return c;
}

std::string log_of(const Child& c) {
  std::ifstream f(c.log);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The next line from the child with the benchmark's prefix; its other output is skipped.
std::string next_line(Child& c, const std::string& tag) {
  const std::string prefix = shell_bench::kLinePrefix;
  while (true) {
    const auto end = c.pending.find('\n');
    if (end == std::string::npos) {
      pollfd p{c.from_child, POLLIN, 0};
      if (poll(&p, 1, kLineTimeoutMs) <= 0)
        die(fmt::format("{} did not answer in time:\n{}", tag, log_of(c)));
      char buf[4096];
      const ssize_t n = read(c.from_child, buf, sizeof buf);
      if (n <= 0) die(fmt::format("{} ended early:\n{}", tag, log_of(c)));
      c.pending.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    std::string line = c.pending.substr(0, end);
    c.pending.erase(0, end + 1);
    if (line.rfind(prefix, 0) != 0) continue;
    line = line.substr(prefix.size());
    if (line == "failed") die(fmt::format("{} failed:\n{}", tag, log_of(c)));
    return line;
  }
}

std::string expect(Child& c, const std::string& tag, const std::string& word) {
  const std::string line = next_line(c, tag);
  if (line.rfind(word, 0) != 0) die(fmt::format("{} said '{}' where '{}' was due", tag, line, word));
  return line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
}

void order(Child& c, const char* word) {
  const std::string line = std::string(word) + "\n";
  if (write(c.to_child, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    die("cannot reach a child");
}

void reap(Child& c, const std::string& tag) {
  std::erase(g_children, c.pid);
  close(c.to_child);
  // Give it a while to end on its own, then make sure.
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (c.pid > 0) {
    std::fprintf(stderr, "bench-shell: %s did not end, killing it\n", tag.c_str());
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
  }
  close(c.from_child);
}

// A free loopback port, as the system would pick one.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    die("cannot find a free port");
  close(fd);
  return ntohs(a.sin_port);
}

// The loopback stand-ins of the hosted backend, the application server and the download server, and the
// settings that point the program at them.
struct Services {
  pid_t pid = -1;
  Env env;
};
Services g_services;

void stop_services() {
  if (g_services.pid <= 0) return;
  kill(g_services.pid, SIGTERM);
  waitpid(g_services.pid, nullptr, 0);
  g_services.pid = -1;
}

Services start_services(const fs::path& program) {
  std::vector<std::string> args = {program.string(),
                                   "--backend-port",
                                   std::to_string(free_port()),
                                   "--app-server-port",
                                   std::to_string(free_port()),
                                   "--download-port",
                                   std::to_string(free_port())};
  Services s;
  // The settings first, from the stand-ins' own --print-env.
  {
    std::string command;
    for (const auto& a : args) command += "'" + a + "' ";
    FILE* out = popen((command + "--print-env").c_str(), "r");
    if (!out) die("cannot ask the stand-ins for their settings");
    char line[1024];
    while (std::fgets(line, sizeof line, out)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const std::string prefix = "export ";
      const auto eq = text.find('=');
      if (text.rfind(prefix, 0) != 0 || eq == std::string::npos) continue;
      s.env.emplace_back(text.substr(prefix.size(), eq - prefix.size()), text.substr(eq + 1));
    }
    if (pclose(out) != 0 || s.env.empty()) die("the stand-ins printed no settings");
  }
  s.pid = fork();
  if (s.pid < 0) die("cannot fork");
  if (s.pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return s;
}

struct Side {
  std::vector<double> first_paint_ms;
  // Each start's steps (the child's "steps" report) and the time its process was started.
  std::vector<std::pair<Json, double>> start_steps;
  double idle_rss_mib = 0;
  double idle_cpu_percent = 0;
  double idle_cpu_signed_in_percent = 0;
  double idle_cpu_signed_in_later_percent = 0;
  // From the signed-in frame to the start of the signed-in reading.
  double signed_in_settle_seconds = 0;
  std::vector<std::string> animations_signed_out;
  std::vector<std::string> animations_signed_in;
  std::vector<Json> runs;  // the measuring script's figures, one object a run
};

// Starts a window and waits through its first paint and its idle spell signed out.
Child start_idle(const fs::path& program, const std::vector<std::string>& args, const fs::path& scratch,
                 const std::string& tag, Side& side, const Env& env = {}) {
  Child c = spawn(program, args, scratch, tag, env);
  side.first_paint_ms.push_back(std::stod(expect(c, tag, "paint")) - c.started_ms);
  side.start_steps.emplace_back(Json::parse(expect(c, tag, "steps")), c.started_ms);
  side.animations_signed_out = Json::parse(expect(c, tag, "idle")).get<std::vector<std::string>>();
  std::vector<double> samples;
  for (int i = 0; i < kMemorySamples; ++i) {
    samples.push_back(static_cast<double>(tree_rss_kib(c.pid)) / 1024.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  side.idle_rss_mib = median(samples);
  side.idle_cpu_percent = idle_cpu_percent(c.pid, idle_span_seconds(), tag);
  return c;
}

void run_script(Child& c, const std::string& tag, Side& side) {
  order(c, "run");
  side.runs.push_back(Json::parse(expect(c, tag, "figures")));
}

// A figure of the measuring script: its median over the runs.
double figure(const Side& side, const char* name) {
  std::vector<double> values;
  for (const auto& run : side.runs) values.push_back(run.at(name).get<double>());
  return median(values);
}

void paint_run(const fs::path& program, std::vector<std::string> args, const fs::path& scratch,
               const std::string& tag, Side& side) {
  args.push_back("--paint-only");
  Child c = spawn(program, args, scratch, tag);
  side.first_paint_ms.push_back(std::stod(expect(c, tag, "paint")) - c.started_ms);
  side.start_steps.emplace_back(Json::parse(expect(c, tag, "steps")), c.started_ms);
  reap(c, tag);
}

void print_pair(const std::string& name, double shell, double bare, const char* unit, const char* format) {
  std::printf("bench: shell_%s %s %s\n", name.c_str(), fmt::format(fmt::runtime(format), shell).c_str(),
              unit);
  std::printf("bench: bare_webview_%s %s %s\n", name.c_str(), fmt::format(fmt::runtime(format), bare).c_str(),
              unit);
  std::printf("bench: shell_vs_bare_webview_%s ratio=%.2f\n", name.c_str(), shell / bare);
}

// Where a start's time goes: each step's time from process start, the median over the starts, in the
// order the steps came.
void print_start_steps(const std::string& side_name, const Side& side) {
  std::map<std::string, std::vector<double>> at;
  for (const auto& [report, started] : side.start_steps)
    for (const char* part : {"native", "page"}) {
      const Json steps = report.value(part, Json::object());
      for (const auto& [name, ms] : steps.items())
        if (ms.is_number()) at[name].push_back(ms.get<double>() - started);
    }
  std::vector<std::pair<double, std::string>> ordered;
  for (const auto& [name, times] : at) ordered.emplace_back(median(times), name);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [ms, name] : ordered)
    std::printf("bench: %s_start_at_%s %.0f ms\n", side_name.c_str(), name.c_str(), ms);
}

// How many endless animations ran while the idle CPU was read, and which: the first thing to look at
// when an idle figure grows.
void print_animations(const std::string& name, const std::vector<std::string>& animations) {
  std::printf("bench: shell_endless_animations_%s %zu\n", name.c_str(), animations.size());
  for (const auto& a : animations) std::printf("bench-shell: %s: %s\n", name.c_str(), a.c_str());
}

fs::path prepare_scratch() {
  const fs::path scratch = fs::temp_directory_path() / fmt::format("bench-shell-{}", ::getpid());
  fs::create_directories(scratch);
  g_scratch = scratch;
  // A child that ends early must fail the run with its log, not end the driver silently.
  signal(SIGPIPE, SIG_IGN);
  return scratch;
}

fs::path bare_window_beside(const fs::path& self) {
  if (!std::getenv("DISPLAY")) die("needs an X display (scripts/run-bench.sh starts one)");
  const fs::path bare = self.parent_path() / "shell-bench-bare-window";
  if (!fs::exists(bare)) die(fmt::format("{} is missing", bare.string()));
  return bare;
}

// Fresh starts `first` to `last` of each window, taking turns.
void time_starts(const fs::path& self, const fs::path& bare, const fs::path& scratch, int first, int last,
                 Side& shell, Side& peer) {
  for (int i = first; i <= last; ++i) {
    paint_run(self, {"--program"}, scratch, fmt::format("program-{}", i), shell);
    paint_run(bare, {}, scratch, fmt::format("bare-{}", i), peer);
  }
}

void print_start_figures(const Side& shell, const Side& peer) {
  print_pair("cold_start_to_first_paint", median(shell.first_paint_ms), median(peer.first_paint_ms), "ms",
             "{:.0f}");
  print_start_steps("shell", shell);
  print_start_steps("bare_webview", peer);
}

void print_idle_cpu(const Side& shell) {
  std::printf("bench: shell_idle_cpu_signed_out %.1f %%\n", shell.idle_cpu_percent);
  std::printf("bench: shell_signed_in_work_ends_after %.1f s\n", shell.signed_in_settle_seconds);
  std::printf("bench: shell_idle_cpu_signed_in_listings %.1f %%\n", shell.idle_cpu_signed_in_percent);
  std::printf("bench: shell_idle_cpu_signed_in_listings_after_first_minute %.1f %%\n",
              shell.idle_cpu_signed_in_later_percent);
}

// The floor under the signed-in reading: a bare window, painted as the program paints on this machine,
// whose page changes one text each second as Listings does while its rows' age counts seconds.
double text_each_second_floor(const fs::path& bare, const fs::path& scratch) {
  std::vector<std::string> args = {"--text-each-second"};
  if (deskshell::choose_compositing(deskshell::gtk::gl_renderer()) == deskshell::Compositing::Cpu)
    args.emplace_back("--cpu-painted");
  Side ticking;
  Child window = start_idle(bare, args, scratch, "bare-ticking", ticking);
  reap(window, "bare-ticking");
  return ticking.idle_cpu_percent;
}

void print_idle_floor(const Side& shell, double floor) {
  std::printf("bench: bare_webview_idle_cpu_text_each_second %.1f %%\n", floor);
  std::printf("bench: shell_idle_cpu_signed_in_listings_over_bare_text_each_second %.1f %%\n",
              shell.idle_cpu_signed_in_percent - floor);
}

// The start figures alone: `starts` fresh starts of each window, one after the other, and nothing else.
int drive_starts(const fs::path& self, int starts) {
  const fs::path bare = bare_window_beside(self);
  const fs::path scratch = prepare_scratch();
  Side shell, peer;
  time_starts(self, bare, scratch, 1, starts, shell, peer);
  fs::remove_all(scratch);
  print_start_figures(shell, peer);
  return 0;
}

int drive(const fs::path& self) {
  const fs::path bare = bare_window_beside(self);
  const fs::path scratch = prepare_scratch();

  const fs::path stand_ins = self.parent_path() / "tressival-fake-services";
  if (!fs::exists(stand_ins)) die(fmt::format("{} is missing", stand_ins.string()));
  g_services = start_services(stand_ins);

  // The idle readings alone (the program's and their floor), a minute or two instead of several, while
  // idle work is tuned.
  const char* only = std::getenv("TRESSIVAL_BENCH_IDLE_ONLY");
  const bool idle_only = only && *only && std::strcmp(only, "0") != 0;

  Side shell, peer;
  Child program = start_idle(self, {"--program"}, scratch, "program-1", shell, g_services.env);
  if (!idle_only) {
    Child window = start_idle(bare, {}, scratch, "bare-1", peer);
    for (int i = 0; i < kRounds; ++i) {
      run_script(program, "program-1", shell);
      run_script(window, "bare-1", peer);
    }
    reap(window, "bare-1");
  }
  order(program, "sign-in");
  shell.animations_signed_in =
      Json::parse(expect(program, "program-1", "signed-in")).get<std::vector<std::string>>();
  // The reading stays inside the rows' first minute, which leaves it at most this long to begin.
  const double quiet_after = wait_until_quiet(
      program.pid, kAgeCountsSecondsFor - 2 - idle_span_seconds() - shell_bench::kSettleMs / 1000.0);
  shell.signed_in_settle_seconds = shell_bench::kSettleMs / 1000.0 + quiet_after;
  shell.idle_cpu_signed_in_percent =
      idle_cpu_percent(program.pid, idle_span_seconds(), "program-1 signed in");
  // Listings counts the age of its rows in seconds for their first minute; past it, only the endless
  // indicators and the page's slow polls remain.
  const double since_rows = shell.signed_in_settle_seconds + idle_span_seconds();
  if (since_rows < kAgeCountsSecondsFor)
    std::this_thread::sleep_for(std::chrono::duration<double>(kAgeCountsSecondsFor - since_rows));
  shell.idle_cpu_signed_in_later_percent =
      idle_cpu_percent(program.pid, idle_span_seconds(), "program-1 signed in, after the first minute");
  reap(program, "program-1");
  stop_services();
  const double floor = text_each_second_floor(bare, scratch);
  if (idle_only) {
    fs::remove_all(scratch);
    print_idle_cpu(shell);
    print_idle_floor(shell, floor);
    print_animations("signed_out", shell.animations_signed_out);
    print_animations("signed_in_listings", shell.animations_signed_in);
    return 0;
  }
  // The first start of each was the one above.
  time_starts(self, bare, scratch, 2, kStarts, shell, peer);
  fs::remove_all(scratch);

  for (const auto* side : {&shell, &peer})
    for (const auto& run : side->runs)
      if (run.value("events_out_of_order", 0) != 0) die("events reached a page out of order");

  const double mib = static_cast<double>(shell_bench::make_payload<OrderedJson>().dump().size()) / (1 << 20);
  print_pair("payload_round_trip_per_mib", figure(shell, "payload_trip_ms") / mib,
             figure(peer, "payload_trip_ms") / mib, "ms/MiB", "{:.2f}");
  const double small_shell = figure(shell, "small_total_ms");
  const double small_peer = figure(peer, "small_total_ms");
  print_pair("small_command_round_trip", small_shell * 1000 / shell_bench::kSmallCommands,
             small_peer * 1000 / shell_bench::kSmallCommands, "us", "{:.1f}");
  print_pair("small_commands_1000_total", small_shell, small_peer, "ms", "{:.1f}");
  const double events_shell = figure(shell, "events_total_ms");
  const double events_peer = figure(peer, "events_total_ms");
  print_pair("event_to_page", events_shell * 1000 / shell_bench::kEvents,
             events_peer * 1000 / shell_bench::kEvents, "us", "{:.1f}");
  print_pair("events_1000_total", events_shell, events_peer, "ms", "{:.1f}");
  std::printf("bench: shell_idle_rss %.1f MiB\n", shell.idle_rss_mib);
  std::printf("bench: bare_webview_idle_rss %.1f MiB\n", peer.idle_rss_mib);
  std::printf("bench: shell_idle_rss_over_bare_webview %.1f MiB\n", shell.idle_rss_mib - peer.idle_rss_mib);
  print_idle_cpu(shell);
  std::printf("bench: bare_webview_idle_cpu %.1f %%\n", peer.idle_cpu_percent);
  print_idle_floor(shell, floor);
  print_animations("signed_out", shell.animations_signed_out);
  print_animations("signed_in_listings", shell.animations_signed_in);
  print_start_figures(shell, peer);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  shell_bench::mark_start_step("main");
  if (argc > 1 && std::strcmp(argv[1], "--program") == 0)
    return run_program(argc > 2 && std::strcmp(argv[2], "--paint-only") == 0);
  if (argc > 1 && std::strcmp(argv[1], "--starts-only") == 0) {
    int starts = kStarts;
    if (argc > 2) {
      char* end = nullptr;
      const long n = std::strtol(argv[2], &end, 10);
      if (*end != '\0' || n < 1 || n > 100) {
        std::fprintf(stderr, "bench-shell: --starts-only takes a count from 1 to 100\n");
        return 2;
      }
      starts = static_cast<int>(n);
    }
    return drive_starts(fs::canonical("/proc/self/exe"), starts);
  }
  if (argc > 1) {
    std::fprintf(stderr, "usage: bench-shell [--starts-only [COUNT]]\n");
    return 2;
  }
  return drive(fs::canonical("/proc/self/exe"));
}
