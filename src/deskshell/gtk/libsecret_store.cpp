// The page's secrets in the Secret Service (the desktop's keyring), one item per key. Every failure is
// reported: there is no plain-file fallback.

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/plugins.hpp"

namespace deskshell {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema schema{};
    schema.name = "com.tressival.desktop.ProtectedStorage";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &s;
}

tressival::Err failure(GError* error) {
  std::string reason = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return tressival::err(fmt::format("{}: {}", kProtectedStorageUnavailable, reason));
}

// What the keyring held at start, for each key's first read. The page's first screen waits for its stored
// session: one search with the secrets loaded, made beside the start-up, answers it before the page asks.
// An early answer is used once, soon after the start, and never after the key was written here.
class EarlyReads {
 public:
  struct Found {
    std::map<std::string, std::string> values;
    // Two items under one key, or one whose secret is not text: the lookup decides, as it would without this.
    std::set<std::string> unclear;
  };

  // What the search found, or nothing when it failed.
  void fill(std::optional<Found> found) {
    std::lock_guard lock(m_mutex);
    m_loading = false;
    m_found = std::move(found);
    m_done.notify_all();
  }

  // The value the search found for `key` (empty when the key had no item), or nothing to go on. Only
  // `may_wait` waits for a search still running.
  std::optional<std::optional<std::string>> take(const std::string& key, bool may_wait) {
    std::unique_lock lock(m_mutex);
    if (std::chrono::steady_clock::now() - m_started > kUsableFor || m_spent.count(key)) return {};
    if (m_loading && !may_wait) return {};
    m_spent.insert(key);
    // A search held up, as by a keyring asking for its password, holds the caller up a second at most.
    if (!m_done.wait_for(lock, kLongestWait, [this] { return !m_loading; }) || !m_found) return {};
    if (m_found->unclear.count(key)) return {};
    if (auto it = m_found->values.find(key); it != m_found->values.end())
      return std::optional<std::string>(it->second);
    return std::optional<std::string>();
  }

  void forget(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_spent.insert(key);
  }

 private:
  static constexpr std::chrono::seconds kUsableFor{10};
  static constexpr std::chrono::seconds kLongestWait{1};

  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_loading = true;
  std::optional<Found> m_found;  // empty until the search ends, and after a failed one
  std::set<std::string> m_spent;
  const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

class LibsecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& key) override {
    if (auto early = m_early.take(key, true)) return *early;
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return failure(error);
    if (!value) return std::optional<std::string>();
    std::string out = value;
    secret_password_free(value);
    return std::optional<std::string>(std::move(out));
  }

  std::optional<std::optional<std::string>> known_now(const std::string& key) override {
    return m_early.take(key, false);
  }

  Result<void> set(const std::string& key, const std::string& value) override {
    m_early.forget(key);
    GError* error = nullptr;
    const std::string label = fmt::format("Tressival: {}", key);
    if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                    nullptr, &error, "key", key.c_str(), nullptr))
      return failure(error);
    return {};
  }

  Result<void> remove(const std::string& key) override {
    m_early.forget(key);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return failure(error);
    return {};
  }

  // Opens the keyring's connection and encrypted session, which later calls share, and reads every item.
  // The search runs on a main context of this thread's own: dropping the items it found queues their
  // signal subscriptions' clean-up there, and a context that is never iterated again would leak it.
  void read_early() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct Search {
      GList* items = nullptr;
      GError* error = nullptr;
      bool done = false;
    } search;
    secret_password_search(
        schema(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Search*>(data);
          s->items = secret_password_search_finish(result, &s->error);
          s->done = true;
        },
        &search, nullptr);
    while (!search.done) g_main_context_iteration(context, TRUE);
    fill_early(search.items, search.error);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

 private:
  void fill_early(GList* items, GError* error) {
    if (error) {
      g_error_free(error);
      return m_early.fill(std::nullopt);
    }
    EarlyReads::Found found;
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretRetrievable*>(l->data);
      GHashTable* attributes = secret_retrievable_get_attributes(item);
      const auto* key =
          attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "key")) : nullptr;
      SecretValue* secret = SECRET_IS_ITEM(item) ? secret_item_get_secret(SECRET_ITEM(item)) : nullptr;
      const gchar* text = secret ? secret_value_get_text(secret) : nullptr;
      if (key && (!text || !found.values.emplace(key, text).second)) found.unclear.insert(key);
      if (secret) secret_value_unref(secret);
      if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    m_early.fill(std::move(found));
  }

  EarlyReads m_early;
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() {
  auto store = std::make_shared<LibsecretStore>();
  std::thread([store] { store->read_early(); }).detach();
  return store;
}

}  // namespace deskshell
