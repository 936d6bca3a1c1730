// The crash path. A fatal signal may arrive inside malloc or with any lock held, so the handler itself
// only records the stack and wakes a watcher thread through a pipe; the watcher builds and sends the
// report while the handler waits a bounded time, then the signal takes its usual course.

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "app/error_reporting.hpp"

namespace tressival::app {
namespace {

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;
// A little beyond the reporter's own flush limit, so the watcher's flush decides.
constexpr int kHandlerWaitMs = static_cast<int>(ErrorReporter::kShutdownTimeout.count()) + 500;

struct CrashRecord {
  int signo = 0;
  int frame_count = 0;
  void* frames[kMaxFrames];
};

CrashRecord g_crash;
std::atomic<bool> g_reported{false};
std::atomic<bool> g_handling{false};
int g_wake_pipe[2] = {-1, -1};
int g_done_pipe[2] = {-1, -1};
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;

const char* signal_name(int signo) {
  switch (signo) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

void send_crash_report(Json event) {
  auto reporter = current_error_reporter();
  if (!reporter) return;
  reporter->capture(std::move(event));
  reporter->flush(ErrorReporter::kShutdownTimeout);
}

void watcher_main() {
  for (;;) {
    char b = 0;
    ssize_t n = read(g_wake_pipe[0], &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    Json event = crash_event(signal_name(g_crash.signo), strsignal(g_crash.signo), "signalhandler",
                             stacktrace_json(std::span<void* const>(g_crash.frames, g_crash.frame_count)));
    event["exception"]["values"][0]["mechanism"]["meta"] = {
        {"signal", {{"number", g_crash.signo}, {"name", signal_name(g_crash.signo)}}}};
    send_crash_report(std::move(event));
    char done = 1;
    [[maybe_unused]] auto w = write(g_done_pipe[1], &done, 1);
  }
}

void on_fatal_signal(int signo, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (!g_handling.exchange(true)) {
    if (!g_reported.exchange(true)) {
      g_crash.signo = signo;
      g_crash.frame_count = backtrace(g_crash.frames, kMaxFrames);
      char b = 1;
      if (write(g_wake_pipe[1], &b, 1) == 1) {
        pollfd p{g_done_pipe[0], POLLIN, 0};
        poll(&p, 1, kHandlerWaitMs);
      }
    }
  } else {
    // Another thread is sending the report: give it its time before this one ends the process.
    poll(nullptr, 0, kHandlerWaitMs);
  }
  sigaction(signo, &g_previous[signo], nullptr);
  errno = saved_errno;
  raise(signo);  // delivered once this handler returns, with the previous disposition
}

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

[[noreturn]] void on_terminate() {
  if (!g_reported.exchange(true)) {
    std::string type = "std::terminate";
    std::string value = "terminate called without an active exception";
    if (auto e = std::current_exception()) {
      if (const std::type_info* t = abi::__cxa_current_exception_type()) type = demangled(t->name());
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        value = ex.what();
      } catch (...) {
        value = "uncaught exception";
      }
    }
    send_crash_report(crash_event(type, value, "terminate", current_stacktrace(1)));
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void install_crash_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_wake_pipe, O_CLOEXEC) != 0 || pipe2(g_done_pipe, O_CLOEXEC) != 0) return;
    // Loads the unwinder now: the first backtrace() may allocate, which a signal handler must not.
    void* warm[1];
    backtrace(warm, 1);
    std::thread(watcher_main).detach();

    // Room to run the handler when the crash is a stack overflow of the installing thread.
    static std::array<char, 64 * 1024> alt_stack;
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals) sigaction(s, &sa, &g_previous[s]);
    g_previous_terminate = std::set_terminate(on_terminate);
  });
}

}  // namespace tressival::app
