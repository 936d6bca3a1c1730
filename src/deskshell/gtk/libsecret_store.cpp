// The page's secrets in the Secret Service (the desktop's keyring), one item per key. Every failure is
// reported: there is no plain-file fallback.

#include <libsecret/secret.h>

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

class LibsecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& key) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return failure(error);
    if (!value) return std::optional<std::string>();
    std::string out = value;
    secret_password_free(value);
    return std::optional<std::string>(std::move(out));
  }

  Result<void> set(const std::string& key, const std::string& value) override {
    GError* error = nullptr;
    const std::string label = fmt::format("Tressival: {}", key);
    if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                    nullptr, &error, "key", key.c_str(), nullptr))
      return failure(error);
    return {};
  }

  Result<void> remove(const std::string& key) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return failure(error);
    return {};
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() {
  // The page's first paint waits for its stored session: the keyring's connection and encrypted session
  // are opened now, beside the start-up, and not on that first lookup. Later calls share the connection.
  std::thread([] {
    if (SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr))
      g_object_unref(service);
  }).detach();
  return std::make_shared<LibsecretStore>();
}

}  // namespace deskshell
