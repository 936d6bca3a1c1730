#pragma once

// The key-value store: each store is one JSON object kept in a file of the application data folder.
// Changes are saved whole through an atomic replace, so a crash mid-save keeps the previous content.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "deskshell/plugins/desktop.hpp"
#include "deskshell/services.hpp"

namespace deskshell {

struct StoreOptions {
  Json defaults = Json::object();
  // Saved this long after the last change; none: only an explicit save (or flush) writes.
  std::optional<std::chrono::milliseconds> auto_save = std::chrono::milliseconds(100);
};

inline constexpr std::chrono::milliseconds kDefaultAutoSaveDelay{100};

class JsonStore final : public Store, public std::enable_shared_from_this<JsonStore> {
 public:
  // Value none: the key was removed.
  using ChangeListener = std::function<void(const std::string& key, const std::optional<Json>& value)>;

  // Loads `file` (empty defaults when it does not exist); fails when it cannot be read or is not a JSON
  // object, so a damaged file is never overwritten by an empty store.
  static Result<std::shared_ptr<JsonStore>> load(std::filesystem::path file, StoreOptions options,
                                                 std::shared_ptr<Scheduler> scheduler);

  std::optional<Json> get(const std::string& key) const override;
  void set(const std::string& key, Json value) override;
  bool remove(const std::string& key) override;
  Result<void> save() override;

  bool has(const std::string& key) const;
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t length() const;
  void clear();
  // Back to the defaults it was loaded with.
  void reset();
  // Reads the file again; a damaged file leaves the store as it was.
  Result<void> reload();
  // Saves when there are changes not yet on disk.
  Result<void> flush();
  bool dirty() const;

  void on_change(ChangeListener listener);
  const std::filesystem::path& file() const { return m_file; }

 private:
  JsonStore(std::filesystem::path file, StoreOptions options, std::shared_ptr<Scheduler> scheduler,
            Json data);

  // Replaces the whole content and reports every key whose value differs.
  void replace_all(Json next);
  void changed(std::vector<std::pair<std::string, std::optional<Json>>> changes);
  void schedule_save();

  const std::filesystem::path m_file;
  const StoreOptions m_options;
  const std::shared_ptr<Scheduler> m_scheduler;

  mutable std::mutex m_mutex;
  Json m_data;
  std::uint64_t m_generation = 0;
  std::uint64_t m_saved_generation = 0;
  bool m_save_scheduled = false;
  std::vector<ChangeListener> m_listeners;

  // Saves run one at a time, so an older snapshot never lands after a newer one.
  std::mutex m_save_mutex;
};

// Why a store name given by the page or a command is refused; none when it is a plain relative path
// that stays inside the data folder.
std::optional<std::string> store_name_problem(const std::string& name);

class FileStoreService final : public StoreService {
 public:
  FileStoreService(std::optional<std::filesystem::path> dir, std::shared_ptr<Scheduler> scheduler);

  // The open store of that name, or the one loaded now with `options`; a store stays open (and
  // shared by every caller) until the process ends, so flush_all reaches every change.
  Result<std::shared_ptr<JsonStore>> load(const std::string& name, StoreOptions options);
  std::shared_ptr<JsonStore> find(const std::string& name) const;

  Result<std::shared_ptr<Store>> open(const std::string& file_name) override;
  Result<void> flush_all() override;

 private:
  Result<std::filesystem::path> path_of(const std::string& name) const;

  const std::optional<std::filesystem::path> m_dir;
  const std::shared_ptr<Scheduler> m_scheduler;
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<JsonStore>> m_open;
};

}  // namespace deskshell
