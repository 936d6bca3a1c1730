#include "deskshell/plugins/process_control.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <spdlog/spdlog.h>

#include <system_error>

#include "support/atomic_file.hpp"

extern char** environ;

namespace deskshell {

using tressival::err;

Result<std::filesystem::path> running_program_file() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(tressival::support::os_error_text(ec.value()));
  return p;
}

SystemProcessControl::SystemProcessControl(std::shared_ptr<StoreService> stores, ProcessHooks hooks)
    : m_stores(std::move(stores)), m_hooks(std::move(hooks)) {
  if (!m_hooks.current_exe) m_hooks.current_exe = running_program_file;
}

void SystemProcessControl::flush_stores() {
  if (!m_stores) return;
  // Ending anyway: the agent asked for it, and a store that cannot be written now could not be later.
  if (auto r = m_stores->flush_all(); !r)
    spdlog::warn("[shutdown] Pending store writes failed: {}", r.error());
}

void SystemProcessControl::exit(int code) {
  flush_stores();
  if (m_hooks.end) m_hooks.end(code);
}

Result<void> SystemProcessControl::restart() {
  auto exe = m_hooks.current_exe();
  if (!exe) return err(fmt::format("Failed to resolve current exe for relaunch: {}", exe.error()));
  // Written before the new instance starts, so it reads what this one kept.
  flush_stores();
  const std::string path = exe->string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ); rc != 0)
    return err(
        fmt::format("Failed to spawn new instance for relaunch: {}", tressival::support::os_error_text(rc)));
  if (m_hooks.end) m_hooks.end(0);
  return {};
}

}  // namespace deskshell
