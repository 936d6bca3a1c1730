// The windowed application on GTK 3 and WebKitGTK 4.1: one GtkWindow with one web view per configured
// window, the page served from the custom scheme, the command channel through a script message handler
// with reply that only the program's own page can reach, and events evaluated in the page.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <map>

#include "configuration/csp.hpp"
#include "deskshell/asset_response.hpp"
#include "deskshell/compositing.hpp"
#include "deskshell/gtk/desktop.hpp"
#include "deskshell/gtk/downloads.hpp"
#include "deskshell/gtk/gl_probe.hpp"
#include "deskshell/gtk/gobject_ptr.hpp"
#include "deskshell/gtk/main_loop.hpp"
#include "deskshell/gtk/printing.hpp"
#include "deskshell/navigation_policy.hpp"
#include "deskshell/page_scripts.hpp"
#include "deskshell/platform.hpp"
#include "deskshell/shell_core.hpp"

namespace deskshell {
namespace gtk {
namespace {

using tressival::err;
using tressival::configuration::WindowConfig;

bool is_own_address(const std::string& uri) {
  // Whole origins are compared rather than a prefix of the text, so an address that merely starts
  // with the same characters does not pass for that reason.
  return tressival::configuration::origin_of(uri) == kAssetOrigin;
}

class GtkApp;

// The page of one web view, as the event bus sees it.
class WebViewTarget final : public EventTarget {
 public:
  WebViewTarget(std::string label, WebKitWebView* view) : m_label(std::move(label)), m_view(view) {
    // GObject sets m_view to null when the view is finalized or disposed, so a target still held
    // after that drops its events instead of using a dead pointer.
    g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
  ~WebViewTarget() override {
    // Withdrawn while the view lives, or GObject would later write null into the memory of a
    // target already freed.
    if (m_view) g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
  const std::string& label() const override { return m_label; }
  void deliver(const std::string& event, const std::string& payload_json) override {
    const PageEvent one{event, payload_json};
    deliver_all(std::span(&one, 1));
  }
  // A burst of events costs one evaluation in the page, not one each; a long burst goes in parts.
  void deliver_all(std::span<const PageEvent> events) override {
    // The size is tested after each event is added, so events are never split and a part may
    // exceed the limit by up to one event. With scripts of 100000 bytes each, the third brings the
    // text to 300000, past 262144, and those three go out together; the fourth starts a new part.
    static constexpr std::size_t kScriptBytes = 256 * 1024;
    if (!m_view) return;
    std::string script;
    for (const auto& e : events) {
      script += event_delivery_script(e.event, e.payload_json);
      // The exchange hands over the collected text and leaves script empty, so the check after the
      // loop sends only what is left over.
      if (script.size() >= kScriptBytes) evaluate(std::exchange(script, {}));
    }
    if (!script.empty()) evaluate(script);
  }

 private:
  void evaluate(const std::string& script) {
    // Runs in the same script world as the bridge script added by the window's constructor. No
    // callback is passed, so the result of the script is not looked at.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }

  std::string m_label;
  WebKitWebView* m_view;
};

// A pending reply of the script message handler; gives its answer back on the main thread.
struct PendingReply {
  // Both references keep the reply and its script context alive after the signal handler has
  // returned, since the answer may come much later.
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::ref(c)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  void answer(const std::string& json) {
    // The JSON travels as one plain script string and is not parsed on this side.
    JSCValue* v = jsc_value_new_string(context.get(), json.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

// "rID\n" and the answer's JSON text: the bridge hands it to the page as it is.
std::string reply_text(std::string_view id, const Reply& r) {
  std::string out = "r";
  out += id;
  out += '\n';
  if (!r) {
    // With the replace handler, bytes in the error text that are not valid UTF-8 become
    // replacement characters. The default handler would throw, and the page would get no answer.
    out += tressival::Json{{"ok", false}, {"error", r.error()}}.dump(
        -1, ' ', false, tressival::Json::error_handler_t::replace);
    return out;
  }
  // The value is already JSON text, so it is spliced in without being parsed or escaped and must
  // be valid as it stands. For id "7" and value [1] the result is "r7", a line break, then
  // {"ok":true,"value":[1]}.
  static constexpr std::string_view kOk = "{\"ok\":true,\"value\":";
  out.reserve(out.size() + kOk.size() + r->size() + 1);
  out += kOk;
  out += *r;
  out += '}';
  return out;
}

// One native window with its web view. GtkApp owns it through a unique_ptr until GTK destroys the
// window; on_destroy then takes over and deletes the object itself. The methods that act on the
// window test m_window first and return an error once it is gone.
class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkApp& app, const WindowConfig& config);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return m_config.label; }
  Result<void> show() override {
    if (!m_window) return err("the window is gone");
    gtk_widget_show_all(m_window);
    return {};
  }
  Result<void> hide() override {
    if (!m_window) return err("the window is gone");
    gtk_widget_hide(m_window);
    return {};
  }
  Result<void> set_focus() override {
    if (!m_window) return err("the window is gone");
    gtk_window_present(GTK_WINDOW(m_window));
    return {};
  }
  Result<void> set_size(LogicalSize size) override {
    if (!m_window) return err("the window is gone");
    // GTK accepts only sizes above zero. The fraction is cut off before the floor is applied, so a
    // width of 0.6 becomes 0 and then 1.
    gtk_window_resize(GTK_WINDOW(m_window), std::max(1, static_cast<int>(size.width)),
                      std::max(1, static_cast<int>(size.height)));
    return {};
  }
  Result<void> set_position(LogicalPosition p) override {
    if (!m_window) return err("the window is gone");
    gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(p.x), static_cast<int>(p.y));
    return {};
  }
  bool is_visible() const override { return m_window && gtk_widget_get_visible(m_window); }
  double scale_factor() const override { return m_window ? gtk_widget_get_scale_factor(m_window) : 1.0; }
  Result<std::optional<Monitor>> current_monitor() const override;
  void on_window_event(std::function<void(WindowEvent&)> handler) override {
    m_handlers.push_back(std::move(handler));
  }

  WebKitWebView* view() const { return m_view; }
  // The pointers are borrowed and hold only while the window lives, so callers should ask again
  // rather than keep them.
  std::optional<gtk::MainWindowParts> parts() const {
    if (!m_window || !m_view) return std::nullopt;
    return gtk::MainWindowParts{GTK_WINDOW(m_window), GTK_BOX(m_box), m_view};
  }

 private:
  // The handlers run in the order they were added and share one event object, so what one of them
  // sets, such as close_prevented, is seen by the next and by the caller afterwards.
  void fire(WindowEvent& e) {
    for (auto& h : m_handlers) h(e);
  }
  void configure();
  void hold_view_until_commit();
  void reveal_view();
  void message(JSCValue* value, WebKitScriptMessageReply* reply);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer self);

  GtkApp& m_app;
  WindowConfig m_config;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_box = nullptr;  // the menu bar, if any, then the web view
  WebKitWebView* m_view = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  std::shared_ptr<WebViewTarget> m_target;
  std::vector<std::function<void(WindowEvent&)>> m_handlers;
  // Both stay empty until the first configure event, which therefore reports a move and a resize.
  std::optional<PhysicalPosition> m_last_position;
  std::optional<PhysicalSize> m_last_size;
  guint m_reveal_timer = 0;  // while the view waits for its first document
};

// Owns the shell core, the web context and the windows. The calls come in a fixed order: the
// constructor connects the event bus to the main loop, create() makes the web context and then the
// windows that depend on it, and run() enters the loop.
class GtkApp final : public App {
 public:
  GtkApp(std::unique_ptr<ShellCore> core, SetupHook setup, WindowAppOptions options)
      : m_core(std::move(core)), m_setup(std::move(setup)), m_options(std::move(options)) {
    m_core->events->set_poster(post_to_main);
  }
  ~GtkApp() override {
    // The poster is taken away before anything is torn down. The windows go next, while the core,
    // the web context and the desktop still exist. The download saver follows them; its lookup
    // walks m_windows and skips the slots that are now null.
    m_core->events->set_poster(nullptr);
    for (auto& w : m_windows) w.reset();
    m_downloads.reset();
  }

  Result<void> create() {
    const auto renderer = gl_renderer();
    // Decided before any window is made, because the window constructor reads it for its scripts,
    // its settings and the delayed showing of the view.
    m_compositing = choose_compositing(renderer);
    spdlog::info("[window] GL renderer: {}; the page is {}", renderer.value_or("none"),
                 m_compositing == Compositing::Gpu ? "composited on the GPU" : "painted on the CPU");
    WebKitWebsiteDataManager* data = nullptr;
    if (m_options.data_dir) {
      const std::string base = m_options.data_dir->string();
      const std::string cache = (*m_options.data_dir / "cache").string();
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
    } else {
      // Without a data folder the session is ephemeral: cookies, storage and cache stay in memory
      // and end with the process.
      data = webkit_website_data_manager_new_ephemeral();
    }
    m_web_context =
        GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data));
    // The context holds its own reference to the data manager, so ours can go.
    g_object_unref(data);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
    // The scheme's properties and its handler are set before the first window exists, because a
    // window starts loading its page from this scheme in its own constructor. Secure makes WebKit
    // treat the scheme like https, and CORS-enabled lets cross-origin requests to it take part in
    // CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    webkit_web_context_register_uri_scheme(m_web_context.get(), kAssetScheme, &GtkApp::on_scheme_request,
                                           this, nullptr);
    // Made before the windows, so it is in place for their first load. The lookup maps a view to
    // its window's label and gives nothing for a view that no window holds.
    m_downloads = std::make_unique<DownloadSaver>(m_web_context.get(), *m_core->events,
                                                  [this](WebKitWebView* view) -> std::optional<std::string> {
                                                    for (auto& w : m_windows)
                                                      if (w && w->view() == view) return w->label();
                                                    return std::nullopt;
                                                  });

    if (m_options.automation) {
      webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
      g_signal_connect(m_web_context.get(), "automation-started", G_CALLBACK(&GtkApp::on_automation_started),
                       this);
    }

    // Each constructor finishes before its window enters m_windows, so lookups by label or view
    // cannot find a window that is still being built.
    for (const auto& config : m_core->context.config.windows)
      m_windows.push_back(std::make_unique<GtkWindowImpl>(*this, config));

    const auto& ctx = m_core->context;
    m_desktop =
        gtk::make_gtk_desktop(gtk::DesktopHost{[this]() -> std::optional<gtk::MainWindowParts> {
                                                 // The main window is looked up at each call instead
                                                 // of being stored, since it can be destroyed while
                                                 // the desktop object lives on.
                                                 for (auto& w : m_windows)
                                                   if (w && w->label() == "main") return w->parts();
                                                 return std::nullopt;
                                               },
                                               [this](int code) { exit(code); }, ctx.config.product_name,
                                               ctx.config.version, ctx.config.identifier, ctx.tray_icon});
    return {};
  }

  Window* window(std::string_view label) override {
    for (auto& w : m_windows)
      if (w && w->label() == label) return w.get();
    return nullptr;
  }
  Desktop* desktop() override { return m_desktop.get(); }
  // From any thread: the loop is ended on the main thread.
  void exit(int code) override {
    post_to_main([this, code] {
      m_exit_code = code;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  EventBus& events() override { return *m_core->events; }
  Router& router() override { return *m_core->router; }
  const tressival::configuration::Context& context() const override { return m_core->context; }

  int run() override {
    post_to_main([this] {
      if (!m_setup) return;
      if (auto r = m_setup(*this); !r) {
        std::fprintf(stderr, "%s\n", setup_failure_text(r.error()).c_str());
        exit(101);
      }
    });
    gtk_main();
    return m_exit_code;
  }

  ShellCore& core() { return *m_core; }
  const WindowAppOptions& options() const { return m_options; }
  Compositing compositing() const { return m_compositing; }
  WebKitWebContext* web_context() const { return m_web_context.get(); }

  void window_destroyed(GtkWindowImpl* w) {
    // Ownership passes from the vector to on_destroy, which deletes the window after this call;
    // without the release it would be freed twice. The slot stays behind as null, which is why the
    // loops over m_windows test w first.
    for (auto& p : m_windows)
      if (p.get() == w) p.release();  // the window's own destroy handler frees it
    bool any = false;
    for (auto& p : m_windows) any = any || p;
    // Closing the last window ends the program. With two windows, closing the first leaves one
    // slot filled and the loop goes on. Passing m_exit_code keeps a code set earlier, and it is 0
    // if none was.
    if (!any) exit(m_exit_code);
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  // Members are destroyed in reverse order, so the core, declared first, goes last. The windows
  // reach its event bus even in their destructors.
  std::unique_ptr<ShellCore> m_core;
  SetupHook m_setup;
  WindowAppOptions m_options;
  GObjectPtr<WebKitWebContext> m_web_context;
  std::unique_ptr<DownloadSaver> m_downloads;
  std::vector<std::unique_ptr<GtkWindowImpl>> m_windows;
  std::unique_ptr<Desktop> m_desktop;
  Compositing m_compositing = Compositing::Cpu;
  int m_exit_code = 0;
};

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse asset;
  // An address of another origin under the same scheme is answered with 404 and never reaches the
  // asset lookup.
  if (!is_own_address(uri)) {
    asset = AssetResponse{404, "text/plain", "not found", std::nullopt};
  } else {
    const auto& ctx = app->context();
    asset = serve_asset(ctx.assets, ctx.config.csp, webkit_uri_scheme_request_get_path(request));
  }
  // g_bytes_new copies the body, so WebKit can go on reading the stream after asset has gone out
  // of scope.
  GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status),
                                        asset.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  // Once headers are given WebKit takes the content type from them alone.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  if (asset.content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
  // The response takes ownership of the headers, so they are not freed below; the response, stream
  // and bytes are our own references and are.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const auto& package = app->context().package_info;
  WebKitApplicationInfo* info = webkit_application_info_new();
  // A WebDriver client can ask for a browser by name and version, and these are the values it is
  // matched against.
  webkit_application_info_set_name(info, package.name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(package.version.major),
                                      static_cast<guint64>(package.version.minor),
                                      static_cast<guint64>(package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_create_web_view), self);
  spdlog::info("[window] automation session started");
}

// WebDriver drives the main window's own web view; it never gets a second one.
WebKitWebView* GtkApp::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The view handed out must have been created as controlled by automation, which the window
  // constructor does under the same option. If the main window is gone, the session gets no view.
  auto* app = static_cast<GtkApp*>(self);
  for (auto& w : app->m_windows)
    if (w && w->label() == "main") return w->view();
  return nullptr;
}

GtkWindowImpl::GtkWindowImpl(GtkApp& app, const WindowConfig& config) : m_app(app), m_config(config) {
  ShellCore& core = app.core();
  m_content = webkit_user_content_manager_new();
  // The allow list limits the bridge and the page API to the program's own address; a page from
  // elsewhere loaded into the view gets neither.
  const gchar* const own_page[] = {"tressival://localhost/*", nullptr};
  const std::string bridge = bridge_world_script();
  // The page's API and, where the view is painted on the CPU, the mark that tells the page so.
  const std::string api = page_api_script() + compositing_mark_script(app.compositing());
  // The bridge lives in a script world of its own: it shares the document with the page but not
  // its global variables, so page scripts cannot reach its objects directly.
  WebKitUserScript* s = webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                         kBridgeWorld, own_page, nullptr);
  webkit_user_content_manager_add_script(m_content, s);
  webkit_user_script_unref(s);
  // This one goes into the page's normal world, since page scripts call the API. Injection at
  // document start puts it ahead of the page's own scripts.
  s = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_page, nullptr);
  webkit_user_content_manager_add_script(m_content, s);
  webkit_user_script_unref(s);
  if (const std::string plugin_scripts = core.init_scripts(); !plugin_scripts.empty()) {
    // Unlike the two scripts above, the plugin scripts run in every frame and have no allow list,
    // so they must cope with being loaded into other pages too.
    s = webkit_user_script_new(plugin_scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, s);
    webkit_user_script_unref(s);
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  // Connected before the handler is registered, so that no message can arrive while nobody
  // listens.
  g_signal_connect(m_content, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<GtkWindowImpl*>(self)->message(value, reply);
                     // TRUE tells WebKit that the reply is taken care of, even when the answer
                     // comes only later.
                     return TRUE;
                   }),
                   this);
  // Registered for the bridge world alone: scripts in the page's normal world do not see the
  // handler and have to go through the bridge.
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content, kMessageHandler,
                                                                         kBridgeWorld);

  // These three properties can be set only at construction, so the content manager has to be made
  // first. The new view has a floating reference, which the box takes over when the view is
  // packed.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                        "user-content-manager", m_content, "is-controlled-by-automation",
                                        app.options().automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_caret_browsing(settings, FALSE);
  // Compositing through a software GL repaints the whole view on the CPU for every moving pixel.
  if (app.compositing() == Compositing::Cpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (app.options().automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  g_signal_connect(m_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                  gpointer self) -> gboolean {
                     return static_cast<GtkWindowImpl*>(self)->decide_policy(d, t) ? TRUE : FALSE;
                   }),
                   this);
  if (core.suppresses_context_menu())
    g_signal_connect(m_view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  handle_printing(m_view, *core.events, config.label);
  // Returning no widget refuses the request for a second web view, so window.open in the page
  // yields no window.
  g_signal_connect(
      m_view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     auto* w = static_cast<GtkWindowImpl*>(self);
                     // A new document has no listeners yet, whatever the old one had.
                     if (e != WEBKIT_LOAD_COMMITTED) return;
                     // Commit is the moment the new document replaces the old one. Clearing the
                     // listeners later could drop those the new page has just registered.
                     w->m_app.events().forget_listeners(w->m_target.get());
                     w->reveal_view();
                   }),
                   this);
  g_signal_connect(m_view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) -> gboolean {
                     // A failed load may never commit, so the view is revealed here as well. FALSE
                     // leaves WebKit to show its own error page.
                     static_cast<GtkWindowImpl*>(self)->reveal_view();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(m_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     spdlog::warn("[window] the page's process ended ({}), reloading",
                                  static_cast<int>(reason));
                     // The view outlives its web process, and a reload starts a new one. The
                     // commit that follows passes through load-changed again and clears the
                     // listeners of the lost page.
                     webkit_web_view_reload(view);
                   }),
                   nullptr);

  // The target is made and attached before the load below starts, because the load-changed handler
  // passes it to the event bus.
  m_target = std::make_shared<WebViewTarget>(config.label, m_view);
  app.events().attach(m_target, Delivery::Listened);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  GtkWindow* win = GTK_WINDOW(m_window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(config.width), static_cast<int>(config.height));
  GdkGeometry geometry{};
  int hints = 0;
  // A hint flag covers width and height together, so the side that is not configured needs a value
  // that limits nothing: 0 for the minimum, G_MAXINT16 for the maximum. With only max_width 1200
  // set, the limit becomes 1200x32767.
  if (config.min_width || config.min_height) {
    geometry.min_width = static_cast<int>(config.min_width.value_or(0));
    geometry.min_height = static_cast<int>(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXINT16));
    geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXINT16));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_decorated(win, config.decorations);
  gtk_window_set_deletable(win, config.closable);
  gtk_window_set_keep_above(win, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // The coordinates count only as a pair; with just one of them set, neither is used.
  if (config.x && config.y) gtk_window_move(win, static_cast<int>(*config.x), static_cast<int>(*config.y));
  const auto& icon = app.context().default_window_icon;
  if (!icon.rgba.empty()) {
    // The pixels are tightly packed RGBA with four bytes each, so a row of a 32 pixel wide icon
    // takes 128 bytes. The pixbuf and then the window hold their own references, so ours are
    // dropped at once.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end, the view fills the space that is left, and a widget packed from the start
  // lands above it.
  gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), m_box);
  // The data pointer of these five handlers is this, which is what the destructor uses to
  // disconnect them all at once.
  g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(&GtkWindowImpl::on_configure), this);
  g_signal_connect(m_window, "focus-in-event", G_CALLBACK(&GtkWindowImpl::on_focus), this);
  g_signal_connect(m_window, "focus-out-event", G_CALLBACK(&GtkWindowImpl::on_focus), this);

  const std::string url = std::string(kAssetOrigin) + "/" + config.url;
  // The load only begins here; its signals arrive later through the main loop, by which time the
  // rest of the constructor has run.
  webkit_web_view_load_uri(m_view, url.c_str());
  if (config.fullscreen) gtk_window_fullscreen(win);
  if (config.maximized) gtk_window_maximize(win);
  if (config.visible) gtk_widget_show_all(m_window);
  // Must follow gtk_widget_show_all, which would make the hidden view visible again.
  if (app.compositing() == Compositing::Cpu) hold_view_until_commit();
  if (config.focus && config.visible) gtk_window_present(win);
}

// Shown before its first document commits, a view painted on the CPU draws an empty page first, and
// drawing that frame holds the main loop while the page's own first requests wait on it. The window
// shows at once; its view follows when the document is there, or after a while whatever happened.
void GtkWindowImpl::hold_view_until_commit() {
  constexpr guint kLongestHoldMs = 2000;
  gtk_widget_hide(GTK_WIDGET(m_view));
  m_reveal_timer = g_timeout_add(kLongestHoldMs,
                                 +[](gpointer self) -> gboolean {
                                   auto* w = static_cast<GtkWindowImpl*>(self);
                                   // The id is cleared first so that reveal_view does not try to
                                   // remove the source it is being called from; the return value
                                   // ends that source.
                                   w->m_reveal_timer = 0;
                                   w->reveal_view();
                                   return G_SOURCE_REMOVE;
                                 },
                                 this);
}

void GtkWindowImpl::reveal_view() {
  // Reached from a commit, a failed load or the timer, whichever comes first, and again at each
  // later navigation. Stopping the timer and testing the visibility make repeated calls harmless.
  if (m_reveal_timer) g_source_remove(m_reveal_timer);
  m_reveal_timer = 0;
  if (m_view && !gtk_widget_get_visible(GTK_WIDGET(m_view))) gtk_widget_show(GTK_WIDGET(m_view));
}

GtkWindowImpl::~GtkWindowImpl() {
  // A timer still pending would call back into the freed object.
  if (m_reveal_timer) g_source_remove(m_reveal_timer);
  // The bus lets go of the page before the window is taken down, so no further events are sent to
  // it from there.
  m_app.events().detach(m_target.get());
  if (m_content) g_object_unref(m_content);
  if (m_window) {
    // Disconnected before the destroy call: otherwise on_destroy would run from inside this
    // destructor and delete the same object again.
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    gtk_widget_destroy(m_window);
  }
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const {
  if (!m_window) return std::optional<Monitor>();
  GdkDisplay* display = gtk_widget_get_display(m_window);
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  // A window not yet realized has no GdkWindow, so the primary monitor is asked for instead. Some
  // displays name no primary, in which case the first monitor serves. With no monitor at all the
  // result is an empty optional, not an error.
  GdkMonitor* monitor =
      gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>();
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  // GDK reports monitor geometry in application pixels, so everything is multiplied by the scale:
  // 1920x1080 at scale 2 is reported as 3840x2160.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return std::optional<Monitor>(Monitor{
      PhysicalSize{static_cast<std::uint32_t>(r.width * scale), static_cast<std::uint32_t>(r.height * scale)},
      PhysicalPosition{r.x * scale, r.y * scale}, static_cast<double>(scale)});
}

void GtkWindowImpl::configure() {
  int x = 0, y = 0, w = 0, h = 0;
  // GTK gives position and size in application pixels, while the events carry physical ones: a
  // window of 800x600 at scale 2 is reported as 1600x1200.
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  const int scale = gtk_widget_get_scale_factor(m_window);
  const PhysicalPosition pos{x * scale, y * scale};
  const PhysicalSize size{static_cast<std::uint32_t>(std::max(0, w * scale)),
                          static_cast<std::uint32_t>(std::max(0, h * scale))};
  // One configure event stands for moves and resizes alike and may repeat old values, so each half
  // is compared with what was last reported. The new value is stored before the handlers run, so a
  // configure event that a handler sets off is compared with the current state.
  if (!m_last_position || m_last_position->x != pos.x || m_last_position->y != pos.y) {
    m_last_position = pos;
    WindowEvent e{WindowEvent::Kind::Moved, pos, {}, false};
    fire(e);
  }
  if (!m_last_size || m_last_size->width != size.width || m_last_size->height != size.height) {
    m_last_size = size;
    WindowEvent e{WindowEvent::Kind::Resized, {}, size, false};
    fire(e);
  }
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // The handlers answer through close_prevented. TRUE stops the close; FALSE lets GTK's default
  // handling destroy the window, which leads on to on_destroy.
  WindowEvent e{WindowEvent::Kind::CloseRequested, {}, {}, false};
  w->fire(e);
  return e.close_prevented ? TRUE : FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // The handlers hear of the end first, while the object is still complete.
  WindowEvent e{WindowEvent::Kind::Destroyed, {}, {}, false};
  w->fire(e);
  w->m_window = nullptr;
  w->m_box = nullptr;
  w->m_view = nullptr;
  GtkApp& app = w->m_app;
  // Has to come before the delete, since it looks for the pointer in the vector and releases it
  // there. After the delete nothing may touch w.
  app.window_destroyed(w);
  delete w;
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->configure();
  // FALSE passes the event on to GTK's own handler, which needs it to lay out the window at its
  // new size.
  return FALSE;
}

gboolean GtkWindowImpl::on_focus(GtkWidget*, GdkEventFocus* e, gpointer self) {
  // Serves both focus signals; the event's in field tells gaining the focus from losing it.
  WindowEvent ev{WindowEvent::Kind::Focused, {}, {}, e->in != 0};
  static_cast<GtkWindowImpl*>(self)->fire(ev);
  return FALSE;
}

void GtkWindowImpl::message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Shared because both the responder and the task it posts hold the pending reply, and the last
  // of them releases it.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // The bridge sends "ID\nCALL"; the reply names the same ID.
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    if (raw) text = raw;
    g_free(raw);
  }
  // For "7", a line break and a call, cut is 1, the id is "7" and the call starts at index 2.
  // Without a line break the whole text is taken as the call and the id is empty. The call is only
  // a view into text, which must stay unchanged while it is used.
  const std::size_t cut = text.find('\n');
  const std::string_view call =
      cut == std::string::npos ? std::string_view(text) : std::string_view(text).substr(cut + 1);
  Responder respond([pending, id = cut == std::string::npos ? std::string() : text.substr(0, cut)](Reply r) {
    // A responder may be called on another thread. The reply text is put together there, and only
    // the handing over to WebKit, which has to happen on the main thread, is posted.
    post_to_main([pending, text = reply_text(id, r)] { pending->answer(text); });
  });
  if (!jsc_value_is_string(value)) {
    // Tested only now so that the refusal can go through the responder like any other answer. The
    // text was left empty in this case, so the reply carries an empty id.
    respond(err("invalid IPC message: not a string"));
    return;
  }
  auto parsed = parse_ipc_message(call);
  if (!parsed) {
    respond(std::move(parsed).take_error());
    return;
  }
  // The address is read at the time of the call. A view that is gone or has no address gives an
  // empty origin.
  const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
  // Only scripts of the bridge world reach this handler, and that world exists only in the main frame of
  // the program's own page; the address is checked again all the same.
  Caller caller{m_config.label, m_config.label,
                uri ? tressival::configuration::origin_of(uri) : std::string(), true, m_target.get()};
  m_app.router().invoke(caller, std::move(*parsed), respond);
}

bool GtkWindowImpl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Other decisions, such as those about a response, are left to WebKit's default handling by
  // returning false.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  // A link that asks for a new window is judged as its own kind, apart from a navigation within
  // this view.
  const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                  ? NavigationKind::NewWindow
                                  : NavigationKind::SameView;
  switch (navigation_verdict(uri, kind, kAssetOrigin)) {
    case NavigationVerdict::Load:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::Download:
      // The request turns into a download of the web context, the one the download saver was
      // created with, and the page in the view stays.
      webkit_policy_decision_download(decision);
      break;
    case NavigationVerdict::Block:
      spdlog::warn("[window] Blocked navigation to {}", uri);
      webkit_policy_decision_ignore(decision);
      break;
  }
  // True tells WebKit that the decision has been made; each verdict above settles it through
  // exactly one call.
  return true;
}

class WindowAppBuilder final : public AppBuilder {
 public:
  explicit WindowAppBuilder(WindowAppOptions options) : m_options(std::move(options)) {}

  Result<std::unique_ptr<App>> build(tressival::configuration::Context context) override {
    // Comes before anything else that needs GTK. Unlike gtk_init, which ends the process when no
    // display can be opened, the check lets the caller receive an error.
    if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
    // The context and the plugins are moved into the core, so a builder is meant for a single
    // build.
    auto core =
        ShellCore::assemble(std::move(context), std::move(m_plugins), m_program, m_events, {kAssetOrigin});
    if (!core) return std::move(core).take_error();
    auto app = std::make_unique<GtkApp>(std::move(*core), m_setup, m_options);
    // Creation is a step of its own because a constructor cannot return an error. If it fails, app
    // is destroyed on return, and its destructor also handles an application that is only partly
    // set up.
    if (auto created = app->create(); !created) return std::move(created).take_error();
    return std::unique_ptr<App>(std::move(app));
  }

 private:
  WindowAppOptions m_options;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<AppBuilder> make_window_app_builder(const WindowAppOptions& options) {
  return std::make_unique<gtk::WindowAppBuilder>(options);
}

}  // namespace deskshell
