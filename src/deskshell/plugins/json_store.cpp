/*
 * Keeps JSON objects in memory and mirrors each to a file. A change updates the data and raises a
 * generation counter under the store's mutex; with the mutex released, listeners are told and a
 * delayed save is queued. A save writes a snapshot and records its generation, so unequal counters
 * mean unsaved changes. The service maps resolved paths to open stores, so callers asking for the
 * same path share one store and one set of counters.
 */
#include "deskshell/plugins/json_store.hpp"

#include <fmt/format.h>

#include <system_error>

#include "support/atomic_file.hpp"

namespace deskshell {

using tressival::err;

namespace {

Result<Json> read_store_file(const std::filesystem::path& file, const Json& defaults) {
  std::error_code ec;
  // Defaults stand in for a missing file and are not merged into an existing one: with {"a":1} on
  // disk and defaults {"b":2}, the store holds only "a".
  if (!std::filesystem::exists(file, ec)) return defaults.is_object() ? defaults : Json::object();
  auto text = tressival::support::read_file(file);
  if (!text) return err(fmt::format("failed to read store {}: {}", file.string(), text.error()));
  auto parsed = tressival::support::parse_json(*text);
  if (!parsed) return err(fmt::format("failed to read store {}: {}", file.string(), parsed.error()));
  // The other methods rely on an object at the top level; m_data[key] would throw on an array or a
  // number.
  if (!parsed->is_object())
    return err(fmt::format("failed to read store {}: not a JSON object", file.string()));
  return std::move(*parsed);
}

}  // namespace

Result<std::shared_ptr<JsonStore>> JsonStore::load(std::filesystem::path file, StoreOptions options,
                                                   std::shared_ptr<Scheduler> scheduler) {
  // reset() later puts the defaults into m_data, which must stay an object, so any other type is
  // replaced here.
  if (!options.defaults.is_object()) options.defaults = Json::object();
  TV_TRY(Json data, read_store_file(file, options.defaults));
  // The constructor is private, which rules out make_shared. The store must still be owned by a
  // shared_ptr, because schedule_save calls weak_from_this.
  return std::shared_ptr<JsonStore>(
      new JsonStore(std::move(file), std::move(options), std::move(scheduler), std::move(data)));
}

JsonStore::JsonStore(std::filesystem::path file, StoreOptions options, std::shared_ptr<Scheduler> scheduler,
                     Json data)
    : m_file(std::move(file)),
      m_options(std::move(options)),
      m_scheduler(std::move(scheduler)),
      m_data(std::move(data)) {}

std::optional<Json> JsonStore::get(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_data.find(key);
  if (it == m_data.end()) return std::nullopt;
  return *it;
}

void JsonStore::set(const std::string& key, Json value) {
  {
    std::lock_guard lock(m_mutex);
    // Copied rather than moved, because the listeners still need the value below. Setting an equal
    // value also counts as a change here, unlike in replace_all.
    m_data[key] = value;
    ++m_generation;
  }
  // Runs after the lock is released: changed() takes m_mutex again, and that mutex is not
  // recursive.
  changed({{key, std::move(value)}});
}

bool JsonStore::remove(const std::string& key) {
  {
    std::lock_guard lock(m_mutex);
    // Removing an absent key leaves the generation alone, so no listener runs and no save is
    // queued.
    if (m_data.erase(key) == 0) return false;
    ++m_generation;
  }
  changed({{key, std::nullopt}});
  return true;
}

bool JsonStore::has(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  return m_data.contains(key);
}

std::vector<std::string> JsonStore::keys() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (auto it = m_data.begin(); it != m_data.end(); ++it) out.push_back(it.key());
  return out;
}

std::vector<Json> JsonStore::values() const {
  std::lock_guard lock(m_mutex);
  std::vector<Json> out;
  for (const auto& v : m_data) out.push_back(v);
  return out;
}

std::vector<std::pair<std::string, Json>> JsonStore::entries() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::pair<std::string, Json>> out;
  for (auto it = m_data.begin(); it != m_data.end(); ++it) out.emplace_back(it.key(), it.value());
  return out;
}

std::size_t JsonStore::length() const {
  std::lock_guard lock(m_mutex);
  return m_data.size();
}

void JsonStore::clear() {
  replace_all(Json::object());
}

void JsonStore::reset() {
  replace_all(m_options.defaults);
}

Result<void> JsonStore::reload() {
  // Read before the lock is taken, so a failure returns with the content and counters untouched.
  TV_TRY(Json data, read_store_file(m_file, m_options.defaults));
  std::vector<std::pair<std::string, std::optional<Json>>> changes;
  {
    std::lock_guard lock(m_mutex);
    // The first pass finds keys that vanished, the second those that are new or differ. Going from
    // {"a":1,"b":2} to {"b":3,"c":4} reports a as removed, b as 3 and c as 4.
    for (auto it = m_data.begin(); it != m_data.end(); ++it)
      if (!data.contains(it.key())) changes.emplace_back(it.key(), std::nullopt);
    for (auto it = data.begin(); it != data.end(); ++it) {
      auto old = m_data.find(it.key());
      if (old == m_data.end() || *old != it.value()) changes.emplace_back(it.key(), it.value());
    }
    m_data = std::move(data);
    // What was just read is what the file holds.
    m_saved_generation = ++m_generation;
  }
  // Listeners are called here rather than through changed(), which would also queue a save of
  // content just read from the file.
  std::vector<ChangeListener> listeners;
  {
    std::lock_guard lock(m_mutex);
    listeners = m_listeners;
  }
  for (const auto& [key, value] : changes)
    for (const auto& l : listeners) l(key, value);
  return {};
}

void JsonStore::replace_all(Json next) {
  std::vector<std::pair<std::string, std::optional<Json>>> changes;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_data.begin(); it != m_data.end(); ++it)
      if (!next.contains(it.key())) changes.emplace_back(it.key(), std::nullopt);
    for (auto it = next.begin(); it != next.end(); ++it) {
      auto old = m_data.find(it.key());
      if (old == m_data.end() || *old != it.value()) changes.emplace_back(it.key(), it.value());
    }
    // Equal content keeps the generation, so clearing an empty store neither notifies nor writes.
    if (changes.empty()) return;
    m_data = std::move(next);
    ++m_generation;
  }
  changed(std::move(changes));
}

void JsonStore::changed(std::vector<std::pair<std::string, std::optional<Json>>> changes) {
  std::vector<ChangeListener> listeners;
  {
    std::lock_guard lock(m_mutex);
    // Listeners run from a copy with the lock released, so one may read or change the store, or
    // register another, without deadlock. A listener added meanwhile first hears a later change.
    listeners = m_listeners;
  }
  for (const auto& [key, value] : changes)
    for (const auto& l : listeners) l(key, value);
  schedule_save();
}

void JsonStore::schedule_save() {
  if (!m_options.auto_save || !m_scheduler) return;
  {
    std::lock_guard lock(m_mutex);
    // One pending save covers every change made before it fires, and later changes do not restart
    // the delay. With 100 ms, changes at 0, 40 and 90 ms share the save due at 100.
    if (m_save_scheduled) return;
    m_save_scheduled = true;
  }
  // A weak pointer keeps a queued task from prolonging the store's life; if the store is gone by
  // then, the task does nothing.
  std::weak_ptr<JsonStore> weak = weak_from_this();
  m_scheduler->after(*m_options.auto_save, [weak] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->m_mutex);
      // Cleared before the flush, so a change arriving during the write can queue a save of its
      // own.
      self->m_save_scheduled = false;
    }
    // An automatic save that fails stays dirty: the next change or flush tries again.
    (void)self->flush();
  });
}

Result<void> JsonStore::save() {
  std::lock_guard save_lock(m_save_mutex);
  std::string text;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m_mutex);
    // The replace handler turns invalid UTF-8 into the replacement character; the default handler
    // would throw.
    text = m_data.dump(2, ' ', false, Json::error_handler_t::replace);
    // Taken under the same lock as the text, so the number describes exactly that snapshot. The
    // lock is then dropped, and readers do not wait for the disk.
    generation = m_generation;
  }
  std::error_code ec;
  if (!m_file.parent_path().empty()) std::filesystem::create_directories(m_file.parent_path(), ec);
  if (auto written = tressival::support::write_file_atomic(m_file, text); !written)
    return err(fmt::format("failed to save store {}: {}", m_file.string(), written.error()));
  std::lock_guard lock(m_mutex);
  // Records the snapshot's generation, not the current one: if 5 was written while a change made
  // it 6, the store stays dirty. The comparison stops the mark from moving back when a reload has
  // raised it in the meantime.
  if (generation > m_saved_generation) m_saved_generation = generation;
  return {};
}

Result<void> JsonStore::flush() {
  if (!dirty()) return {};
  return save();
}

bool JsonStore::dirty() const {
  std::lock_guard lock(m_mutex);
  return m_generation != m_saved_generation;
}

void JsonStore::on_change(ChangeListener listener) {
  std::lock_guard lock(m_mutex);
  m_listeners.push_back(std::move(listener));
}

std::optional<std::string> store_name_problem(const std::string& name) {
  if (name.empty()) return "the store path is empty";
  if (name.find('\0') != std::string::npos) return "the store path contains a NUL character";
  const std::filesystem::path p(name);
  if (p.is_absolute() || name.front() == '/') return "the store path must be relative to the data folder";
  if (name.back() == '/') return "the store path names a folder";
  // Compared part by part, so "a..b" passes while "a/../b" is refused even though it would resolve
  // inside the folder.
  for (const auto& part : p)
    if (part == ".." || part == ".") return "the store path must stay inside the data folder";
  return std::nullopt;
}

FileStoreService::FileStoreService(std::optional<std::filesystem::path> dir,
                                   std::shared_ptr<Scheduler> scheduler)
    : m_dir(std::move(dir)), m_scheduler(std::move(scheduler)) {}

Result<std::filesystem::path> FileStoreService::path_of(const std::string& name) const {
  if (auto problem = store_name_problem(name))
    return err(fmt::format("invalid store path {}: {}", name, *problem));
  if (!m_dir) return err("the application data folder cannot be determined");
  return *m_dir / name;
}

Result<std::shared_ptr<JsonStore>> FileStoreService::load(const std::string& name, StoreOptions options) {
  TV_TRY(auto path, path_of(name));
  std::lock_guard lock(m_mutex);
  // An already open store is returned as it is and the options passed now are ignored. The lock
  // stays held through the load below, so two simultaneous callers cannot open separate stores for
  // one path.
  if (auto it = m_open.find(path.string()); it != m_open.end()) return it->second;
  TV_TRY(auto store, JsonStore::load(path, std::move(options), m_scheduler));
  m_open.emplace(path.string(), store);
  return store;
}

std::shared_ptr<JsonStore> FileStoreService::find(const std::string& name) const {
  auto path = path_of(name);
  if (!path) return nullptr;
  std::lock_guard lock(m_mutex);
  auto it = m_open.find(path->string());
  return it == m_open.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Store>> FileStoreService::open(const std::string& file_name) {
  TV_TRY(auto store, load(file_name, StoreOptions{}));
  return std::static_pointer_cast<Store>(store);
}

Result<void> FileStoreService::flush_all() {
  // Copied out so that slow writes do not hold up load and find.
  std::vector<std::shared_ptr<JsonStore>> stores;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [_, s] : m_open) stores.push_back(s);
  }
  std::string failures;
  for (const auto& s : stores) {
    // A failed store does not stop the rest; the messages are joined with "; " into one error.
    if (auto r = s->flush(); !r) {
      if (!failures.empty()) failures += "; ";
      failures += r.error();
    }
  }
  if (!failures.empty()) return err(failures);
  return {};
}

}  // namespace deskshell
