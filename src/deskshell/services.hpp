#pragma once

// Platform services that commands reach through the application handle (`app->service<T>()`). The shell
// provides them; a window-less run (tests, tressival-invoke) has none.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace deskshell {

using tressival::Json;
using tressival::Result;

// Native pickers and message boxes. Answers arrive once, on any thread; none when the user cancels.
class Dialogs {
 public:
  struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
  };
  virtual ~Dialogs() = default;
  virtual void pick_folder(std::string title,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void pick_file(std::string title, std::optional<FileFilter> filter,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void confirm(std::string title, std::string message, std::function<void(bool)> done) = 0;

  // A message box: OkCancel and YesNo answer which button was taken, Ok always answers true.
  enum class Buttons { Ok, OkCancel, YesNo };
  enum class Kind { Info, Warning, Error };
  struct MessageBox {
    std::string title;
    std::string message;
    Kind kind = Kind::Info;
    Buttons buttons = Buttons::OkCancel;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
  };
  virtual void message_box(MessageBox box, std::function<void(bool)> done) {
    if (box.buttons == Buttons::Ok) {
      done(true);
      return;
    }
    confirm(std::move(box.title), std::move(box.message), std::move(done));
  }
  virtual void pick_save(std::string title, std::optional<FileFilter> filter,
                         std::optional<std::filesystem::path> default_path,
                         std::function<void(std::optional<std::filesystem::path>)> done) {
    (void)title, (void)filter, (void)default_path;
    done(std::nullopt);
  }
};

// One store file of the key-value store: a JSON object kept in a file of the application data folder.
class Store {
 public:
  virtual ~Store() = default;
  virtual std::optional<Json> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, Json value) = 0;
  virtual bool remove(const std::string& key) = 0;
  virtual Result<void> save() = 0;
};

class StoreService {
 public:
  virtual ~StoreService() = default;
  // The store kept in `file_name` (e.g. "window-state.json"); fails when the file cannot be read or is
  // not a JSON object.
  virtual Result<std::shared_ptr<Store>> open(const std::string& file_name) = 0;
  // Writes every store with changes not yet saved; quitting and relaunching call it before the process
  // ends, so the page's outbox is never lost.
  virtual Result<void> flush_all() = 0;
};

// The system's default handler for addresses and files; never a shell.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_url(const std::string& url) = 0;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

// Ending and restarting the process.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual void exit(int code) = 0;
  virtual Result<void> restart() = 0;
};

}  // namespace deskshell
