#pragma once

// What the shell's plugins are built with: the event bus, the shared resource table and the platform
// services. A member left empty makes the plugins that need it answer with a clear error.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "deskshell/event_bus.hpp"
#include "deskshell/plugins/desktop.hpp"
#include "deskshell/plugins/json_store.hpp"
#include "deskshell/plugins/resources.hpp"
#include "deskshell/services.hpp"
#include "support/runtime.hpp"

namespace deskshell {

struct PluginServices {
  std::shared_ptr<EventBus> events;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<FileStoreService> stores;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<ProcessControl> process;
  // Where blocking work (keyring calls, file writes, D-Bus round trips) runs; none: in place.
  tressival::asio::thread_pool* blocking_pool = nullptr;
  // Where the updater's downloads run.
  std::optional<tressival::asio::any_io_executor> executor;
  // The program file an update replaces; none: the running program's own file.
  std::optional<std::filesystem::path> update_target;
  std::string current_version;

  void blocking(std::function<void()> fn) const {
    if (blocking_pool)
      tressival::asio::post(*blocking_pool, std::move(fn));
    else
      fn();
  }
};

}  // namespace deskshell
