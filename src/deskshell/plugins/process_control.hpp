#pragma once

// Ending and restarting the program. Both write the stores' pending changes first: a change the page
// made a moment ago (an outbox row) must survive the process.

#include <filesystem>
#include <functional>
#include <memory>

#include "deskshell/services.hpp"

namespace deskshell {

struct ProcessHooks {
  // The program's file as it was at start-up; none: read now.
  std::function<Result<std::filesystem::path>()> current_exe;
  // Ends this process with the code (the event loop's exit in the program).
  std::function<void(int)> end;
};

// Read once at start-up, before an update can rename a new file over it: afterwards the running
// image's link names the old file "(deleted)", and a relaunch or a second install would follow it.
Result<std::filesystem::path> running_program_file();

class SystemProcessControl final : public ProcessControl {
 public:
  SystemProcessControl(std::shared_ptr<StoreService> stores, ProcessHooks hooks);

  void exit(int code) override;
  // Starts the program file anew (no arguments, this environment and working folder), then ends this
  // process with code 0. Fails with "Failed to resolve current exe for relaunch: …" or
  // "Failed to spawn new instance for relaunch: …"; this process then keeps running.
  Result<void> restart() override;

 private:
  void flush_stores();

  std::shared_ptr<StoreService> m_stores;
  ProcessHooks m_hooks;
};

}  // namespace deskshell
