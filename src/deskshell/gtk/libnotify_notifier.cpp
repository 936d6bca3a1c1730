// Desktop notifications through libnotify. A buyer's message may hold '<' and '&': servers that read
// body markup get it escaped, so the text shows as written and is never taken for markup.

#include <glib.h>
#include <libnotify/notify.h>

#include <mutex>

#include "deskshell/gtk/desktop_backends.hpp"

namespace deskshell {

// For a server that reads markup, "a & b" becomes "a &amp; b"; any other server would show the
// entity literally, so it gets the text unchanged.
std::string notification_body_for_server(const std::string& body, bool server_reads_markup) {
  if (!server_reads_markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

namespace {

bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  // The capabilities are plain strings in a list the caller owns, so both the list and its strings
  // are freed below.
  for (GList* c = caps; c; c = c->next)
    if (c->data && std::string(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : m_app_name(std::move(app_name)) {}

  Result<void> show(const Notification& n) override {
    // Held for the whole call, so that two threads neither initialise libnotify twice nor talk to
    // the server at once through this object.
    std::lock_guard lock(m_mutex);
    // Initialisation waits for the first notification, and a failed attempt is tried again on the
    // next one.
    if (!notify_is_initted() && !notify_init(m_app_name.c_str()))
      return tressival::err("Failed to show notification: the notification service cannot be reached");
    // The capabilities are asked for on each call, so a notification server replaced during the
    // run is judged by its own answer.
    const std::string body = notification_body_for_server(n.body, server_reads_markup());
    // An empty body is passed as null, meaning a notification with a title only.
    NotifyNotification* note = notify_notification_new(n.title.c_str(), body.empty() ? nullptr : body.c_str(),
                                                       n.icon ? n.icon->c_str() : nullptr);
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(note, &error);
    // The notification is released whether or not it was shown; the error is separate and is still
    // readable below.
    g_object_unref(note);
    if (!shown) {
      std::string reason = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return tressival::err("Failed to show notification: " + reason);
    }
    return {};
  }

 private:
  std::string m_app_name;
  std::mutex m_mutex;
};

}  // namespace

std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name) {
  return std::make_shared<LibnotifyNotifier>(std::move(app_name));
}

}  // namespace deskshell
