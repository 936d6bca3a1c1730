/*
 * Gives a test process its own D-Bus daemon and home folders. The constructor writes a bus
 * configuration, starts `dbus-daemon`, reads the address it prints and then redirects the process
 * environment to it. Services started later inherit that environment, and `wait_for_name` tells
 * when one is ready. The environment variables are process-wide and are not put back, so one bus
 * is meant to serve a whole test program and must exist before a library looks up the session bus.
 */
#pragma once

// A D-Bus session bus of the test's own, with nothing that starts on demand: the desktop services a
// test needs (a keyring, a notification server) are started by the test itself.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Passing it to the spawn call gives children the
// variables as they stand then, including those the constructor below has set.
extern char** environ;

namespace tressival::plugin_tests {

// Starts `argv` with stdin and stdout on pipes; answers the pid.
inline pid_t spawn_with_pipes(const std::vector<std::string>& argv, int* stdin_fd, int* stdout_fd) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, where a stray write end would
  // hide end of file. The `dup2` copies onto 0 and 1 do not carry the flag and stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  // The spawn call wants `char*` but does not write to the strings; they still belong to `argv`,
  // which outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Searches `PATH` and returns the error number directly instead of setting `errno`.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  *stdin_fd = in[1];
  *stdout_fd = out[0];
  // The caller now owns both descriptors and the child: it has to close the first two and wait for
  // the last.
  return pid;
}

class PrivateBus {
 public:
  PrivateBus() {
    m_dir = std::filesystem::temp_directory_path() / ("tv-bus-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "data");
    std::filesystem::create_directories(m_dir / "runtime");
    // The runtime folder is for its owner alone, as the XDG rules for `XDG_RUNTIME_DIR` ask.
    std::filesystem::permissions(m_dir / "runtime", std::filesystem::perms::owner_all);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(m_dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << m_dir.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    int in = -1, out = -1;
    m_pid = spawn_with_pipes(
        {"dbus-daemon", "--config-file=" + (m_dir / "bus.conf").string(), "--nofork", "--print-address=1"},
        &in, &out);
    ::close(in);
    // The address is read a byte at a time up to the newline. If the daemon exits first, the read
    // meets end of file and the line stays empty.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    if (line.empty()) throw std::runtime_error("dbus-daemon gave no address");
    m_address = line;
    // Everything the process talks to from now on is on this bus and in these folders.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_dir / "runtime").c_str(), 1);
    ::setenv("HOME", m_dir.c_str(), 1);
  }
  // Services stop before the bus they are connected to, and the folder goes last, when none of
  // these processes uses it any more.
  ~PrivateBus() {
    for (pid_t p : m_children) stop(p);
    stop(m_pid);
    std::filesystem::remove_all(m_dir);
  }

  const std::string& address() const { return m_address; }
  const std::filesystem::path& dir() const { return m_dir; }

  // A real keyring daemon on this bus, its login keyring unlocked with a password of the test's.
  void start_keyring() {
    int in = -1, out = -1;
    pid_t pid = spawn_with_pipes({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
                                 &in, &out);
    // Noted before the wait below, so that the destructor stops the daemon even if its name never
    // appears.
    m_children.push_back(pid);
    // Sent without a newline; closing the pipe marks the end of the password.
    const std::string password = "test-password";
    (void)!::write(in, password.data(), password.size());
    ::close(in);
    ::close(out);
    wait_for_name("org.freedesktop.secrets");
  }

  // Bounded wait for a service to take its name on the bus (it starts in the background).
  void wait_for_name(const char* name) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) throw std::runtime_error("cannot reach the private bus");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < give_up) {
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      // A failed call gives null and counts as not owned yet, so it is tried again until the 30
      // seconds are over.
      if (r) {
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
        owned = has;
      }
      if (!owned) std::this_thread::yield();
    }
    g_object_unref(bus);
    if (!owned) throw std::runtime_error(std::string(name) + " never appeared on the bus");
  }

 private:
  static void stop(pid_t pid) {
    // To `kill`, zero and negative numbers mean process groups or every reachable process, so a
    // pid that was never set must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  std::filesystem::path m_dir;
  std::string m_address;
  pid_t m_pid = -1;
  std::vector<pid_t> m_children;
};

}  // namespace tressival::plugin_tests
