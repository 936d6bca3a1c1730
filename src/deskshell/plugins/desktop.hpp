#pragma once

// The desktop's own services that the plugins hand their work to. The GTK build supplies the real ones
// (libnotify, libsecret, GIO); a run without them answers each call with a clear error instead.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "deskshell/services.hpp"

namespace deskshell {

struct Notification {
  std::string title;
  std::string body;  // plain text, never markup
  std::optional<std::string> icon;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Result<void> show(const Notification& notification) = 0;
};

// Secrets of the signed-in user, encrypted at rest by the desktop's keyring.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(const std::string& key) = 0;
  // What `get` would answer, when that is known without waiting on the keyring; nothing otherwise.
  virtual std::optional<std::optional<std::string>> known_now(const std::string& /*key*/) {
    return std::nullopt;
  }
  virtual Result<void> set(const std::string& key, const std::string& value) = 0;
  // Removing an absent key is not an error.
  virtual Result<void> remove(const std::string& key) = 0;
};

// The system's default handler for an address.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual Result<void> launch(const std::string& uri) = 0;
};

// Runs work later, off the caller's stack; tests run it by hand.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

struct DesktopBackends {
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<Launcher> launcher;
};

}  // namespace deskshell
