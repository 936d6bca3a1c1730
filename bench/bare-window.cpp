// The bench-shell peer: a bare GTK window with one WebKitGTK web view that loads a blank page, and the
// plainest channel WebKit offers (a script message handler with reply in the page's world, events
// evaluated in the page). What the program measures beyond this is what the shell itself costs.
// `--text-each-second` loads a page that changes one text each second instead, and `--cpu-painted` paints
// the view on the CPU: the floor of the program's idle reading while its Listings counts seconds.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "shell_bench_child.hpp"

namespace {

using Json = nlohmann::json;

constexpr const char* kBlankPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>blank</title></head><body>.</body></html>";

// The least a page that counts seconds can change: one text node, once a second on the second of the
// document's clock, as the program's Listings counts its rows' age.
constexpr const char* kTextEachSecondPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>blank</title></head><body>"
    "<span id=\"age\">Updated 0s ago</span><script>"
    "const text = document.getElementById('age').firstChild; let n = 0;"
    "const next = () => 1000 - (performance.now() % 1000);"
    "const tick = () => { text.nodeValue = `Updated ${++n % 60}s ago`; setTimeout(tick, next()); };"
    "setTimeout(tick, next());"
    "</script></body></html>";

const char* const kCall =
    "(cmd, args) => window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ cmd, args }))"
    ".then((t) => { const r = JSON.parse(t); if (r.ok) return r.value; throw new Error(r.error); })";
const char* const kListen =
    "async (event, handler) => { (window.__bareListeners = window.__bareListeners || {})[event] = handler; }";

struct Bare {
  WebKitWebView* view = nullptr;
  std::string payload_text;
};

void post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void deliver(WebKitWebView* view, const std::string& event, const std::string& payload) {
  const std::string script = "window.__bareListeners && window.__bareListeners[" + Json(event).dump() +
                             "] && window.__bareListeners[" + Json(event).dump() + "](" + payload + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::string answer(Bare& bare, const std::string& text) {
  const Json message = Json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("cmd")) return R"({"ok":false,"error":"unreadable message"})";
  const std::string cmd = message.value("cmd", "");
  const Json args = message.value("args", Json::object());
  if (cmd == "bench_payload") return "{\"ok\":true,\"value\":" + bare.payload_text + "}";
  if (cmd == "bench_ping") return Json{{"ok", true}, {"value", args}}.dump();
  if (cmd == "bench_emit") {
    const std::string event = args.value("event", "bench-event");
    const int count = args.value("count", 0);
    // From another thread, as the program's background work emits.
    std::thread([view = bare.view, event, count] {
      for (int i = 0; i < count; ++i)
        post_to_main([view, event, payload = Json{{"seq", i}, {"total", count}}.dump()] {
          deliver(view, event, payload);
        });
    }).detach();
    return R"({"ok":true,"value":null})";
  }
  return Json{{"ok", false}, {"error", "unknown command " + cmd}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  shell_bench::mark_start_step("main");
  bool paint_only = false, cpu_painted = false, text_each_second = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--paint-only") {
      paint_only = true;
    } else if (arg == "--cpu-painted") {
      cpu_painted = true;
    } else if (arg == "--text-each-second") {
      text_each_second = true;
    } else {
      std::fprintf(stderr,
                   "usage: shell-bench-bare-window [--paint-only] [--cpu-painted] [--text-each-second]\n");
      return 2;
    }
  }
  shell_bench::mark_start_step("window_build_start");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "shell-bench-bare-window: cannot open the display\n");
    return 1;
  }
  Bare bare;
  bare.payload_text = shell_bench::make_payload<nlohmann::ordered_json>().dump();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     gchar* raw = jsc_value_to_string(value);
                     const std::string text = answer(*static_cast<Bare*>(data), raw ? raw : "");
                     g_free(raw);
                     JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
                     webkit_script_message_reply_return_value(reply, v);
                     g_object_unref(v);
                     return TRUE;
                   }),
                   &bare);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);

  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  // Painted as the program paints on this machine, where the driver asks for it.
  if (cpu_painted)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(bare.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);  // the program's main window
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(bare.view, text_each_second ? kTextEachSecondPage : kBlankPage, nullptr);
  gtk_widget_show_all(window);
  shell_bench::mark_start_step("window_build_end");

  int code = 0;
  shell_bench::start_child_run(
      {bare.view, shell_bench::page_script(kCall, kListen), {}, paint_only, [&code](int c) {
         code = c;
         gtk_main_quit();
       }});
  gtk_main();
  return code;
}
