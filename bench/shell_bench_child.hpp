#pragma once

// What the two windows of the shell benchmark share: the program's window and the bare WebKitGTK window
// each run as a child of bench-shell, report their first paint and the steps of their start that led to
// it, wait idle while their memory is read, then run the same script in their page and print its
// figures; the program's window then signs in when told to and waits idle again. Lines to the driver
// start with "shell-bench: "; the driver's orders ("run", "sign-in", "quit") come one a line on standard
// input.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace shell_bench {

inline constexpr const char* kLinePrefix = "shell-bench: ";
inline constexpr int kPayloadTrips = 20;
inline constexpr int kSmallCommands = 1000;
inline constexpr int kEvents = 1000;
// The page keeps loading its fonts and first data for a while after its first paint.
inline constexpr guint kSettleMs = 4000;

// Wall-clock milliseconds: the driver's clock, and the page's performance.timeOrigin, are on the same one.
inline double realtime_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The native steps of the start so far, each with the wall-clock time it was reached.
inline std::vector<std::pair<std::string, double>>& start_marks() {
  static std::vector<std::pair<std::string, double>> marks;
  return marks;
}
inline void mark_start_step(const char* name) { start_marks().emplace_back(name, realtime_ms()); }

inline void report(const std::string& line) {
  std::printf("%s%s\n", kLinePrefix, line.c_str());
  std::fflush(stdout);
}

// About 1 MiB of JSON text: an array of listing-like records.
template <typename JsonT>
JsonT make_payload(std::size_t bytes = 1u << 20) {
  JsonT list = JsonT::array();
  std::size_t size = 2;
  for (int i = 0; size < bytes; ++i) {
    JsonT record = {
        {"id", "listing-" + std::to_string(i)},
        {"address", std::to_string(100 + i) + " Harbour View Road, Unit " + std::to_string(i % 40)},
        {"price", 350000 + (i * 7919) % 900000},
        {"bedrooms", 1 + i % 5},
        {"status", i % 3 == 0 ? "active" : "sold"},
        {"description", std::string(320, static_cast<char>('a' + i % 26))}};
    size += record.dump().size() + 1;
    list.push_back(std::move(record));
  }
  return list;
}

// The measuring script, run in the page as an async function; `call` and `listen` are the page's way
// of reaching its program. Answers the figures as JSON text.
inline std::string page_script(const std::string& call, const std::string& listen) {
  return "const call = " + call + ";\nconst listen = " + listen + ";\n" +
         "const PAYLOAD_TRIPS = " + std::to_string(kPayloadTrips) +
         ", SMALL = " + std::to_string(kSmallCommands) + ", EVENTS = " + std::to_string(kEvents) + ";\n" +
         R"JS(
const now = () => performance.now();
const out = {};
const payload = async () => {
  const v = await call('bench_payload', {});
  if (!Array.isArray(v) || v.length === 0) throw new Error('bench_payload answered no records');
};
for (let i = 0; i < 3; i++) await payload();
let t = now();
for (let i = 0; i < PAYLOAD_TRIPS; i++) await payload();
out.payload_trip_ms = (now() - t) / PAYLOAD_TRIPS;

for (let i = 0; i < 100; i++) await call('bench_ping', { seq: i });
t = now();
for (let i = 0; i < SMALL; i++) {
  const v = await call('bench_ping', { seq: i, note: 'small' });
  if (!v || v.seq !== i) throw new Error('bench_ping answered ' + JSON.stringify(v));
}
out.small_total_ms = now() - t;

const events = async (name, count) => {
  let got = 0;
  let outOfOrder = 0;
  let arrived;
  const all = new Promise((resolve) => (arrived = resolve));
  await listen(name, (p) => {
    if (!p || p.seq !== got) outOfOrder++;
    if (++got === count) arrived();
  });
  const start = now();
  await call('bench_emit', { event: name, count });
  await all;
  return { ms: now() - start, outOfOrder };
};
// Each run listens under names of its own, so that no run's events reach an earlier run's handlers.
const run = (globalThis.__benchRuns = (globalThis.__benchRuns || 0) + 1);
await events('bench-warm-up-' + run, 100);
const e = await events('bench-event-' + run, EVENTS);
out.events_total_ms = e.ms;
out.events_out_of_order = e.outOfOrder;
return JSON.stringify(out);
)JS";
}

inline WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The first web view of any top-level window of the process.
inline WebKitWebView* find_any_web_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) found = find_web_view(GTK_WIDGET(w->data));
  g_list_free(windows);
  return found;
}

// Signs the seeded agent in through the sign-in screen as the agent would, past the terms and the profile
// prompt, and opens Listings once its rows have arrived. Answers the page's path.
inline std::string sign_in_script(const std::string& email, const std::string& password) {
  return "const EMAIL = " + nlohmann::json(email).dump() + ", PASSWORD = " + nlohmann::json(password).dump() +
         ";\n" + R"JS(
const wait = async (what, probe) => {
  for (let i = 0; i < 1200; i++) {
    const v = probe();
    if (v) return v;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('no ' + what + ' in time; the page shows ' + location.pathname + ': ' + document.body.innerText.slice(0, 400));
};
const type = (input, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const button = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
type(await wait('sign-in form', () => document.querySelector('input[name=email]')), EMAIL);
type(document.querySelector('input[name=password]'), PASSWORD);
document.querySelector('button[type=submit]').click();
await wait('signed-in frame', () => document.querySelector('nav[aria-label=Main]'));
const terms = await wait('terms', () => document.querySelector('[data-testid=terms-body]'));
terms.scrollTop = terms.scrollHeight;
terms.dispatchEvent(new Event('scroll'));
(await wait('terms tick', () => document.querySelector('[role=dialog] input[type=checkbox]'))).click();
(await wait('agree button', () => { const b = document.querySelector('[role=dialog] button.agree-button'); return b && !b.disabled && b; })).click();
(await wait('profile prompt', () => button("I'll do this later"))).click();
await wait('the prompts to close', () => !document.querySelector('[role=dialog]'));
(await wait('Listings tab', () => document.querySelector('nav[aria-label=Main] a[href="/listings"]'))).click();
await wait('listings rows', () => location.pathname === '/listings' && /\b260 Fresh\b/.test(document.body.innerText));
return location.pathname;
)JS";
}

struct ChildRun {
  WebKitWebView* view = nullptr;
  std::string script;
  std::string sign_in;  // the script of the "sign-in" order; none for a window with nothing to sign in to
  bool paint_only = false;
  std::function<void(int)> exit;
};

namespace detail {

struct RunState {
  ChildRun run;
  guint polls = 0;
  GIOChannel* input = nullptr;
};

inline void finish(RunState* s, int code) {
  auto exit = s->run.exit;
  if (s->input) g_io_channel_unref(s->input);
  delete s;
  exit(code);
}

inline void fail(RunState* s, const std::string& why) {
  std::fprintf(stderr, "shell-bench child: %s\n", why.c_str());
  report("failed");
  finish(s, 1);
}

// What a call in the page answers: its text, or the page's error.
using PageAnswer = void (*)(RunState*, const std::string* text, const std::string* error);

// Calls `body` in the page's world.
inline void call_in_page(RunState* s, const std::string& body, PageAnswer then) {
  struct Call {
    RunState* s;
    PageAnswer then;
  };
  webkit_web_view_call_async_javascript_function(
      s->run.view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          const std::string why = error ? error->message : "no answer";
          if (error) g_error_free(error);
          c->then(c->s, nullptr, &why);
        } else {
          gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          const std::string text = raw ? raw : "";
          g_free(raw);
          g_object_unref(value);
          c->then(c->s, &text, nullptr);
        }
        delete c;
      },
      new Call{s, then});
}

inline void on_figures(RunState* s, const std::string* text, const std::string* error) {
  if (error) return fail(s, "the page's run failed: " + *error);
  report("figures " + *text);
}

// The endless animations running in the page now, as a JSON array of "name on element" texts: each
// costs a repaint a frame where the view is painted on the CPU. TRESSIVAL_BENCH_PAGE_CSS, when set, is
// a style sheet added to the page first, so that a suspect can be stilled and the idle figure read again
// without building another page.
inline std::string endless_animations_probe() {
  const char* css = std::getenv("TRESSIVAL_BENCH_PAGE_CSS");
  return "const EXTRA_CSS = " + nlohmann::json(css ? css : "").dump() + ";\n" + R"JS(
if (EXTRA_CSS && !document.getElementById('bench-page-css')) {
  const style = document.createElement('style');
  style.id = 'bench-page-css';
  style.textContent = EXTRA_CSS;
  document.head.appendChild(style);
}
if (typeof document.getAnimations !== 'function') return '[]';
const describe = (node) => {
  if (!node || !node.tagName) return 'nothing';
  const classes = typeof node.className === 'string' && node.className ? '.' + node.className.trim().split(/\s+/).join('.') : '';
  return node.tagName.toLowerCase() + classes;
};
return JSON.stringify(
  document
    .getAnimations()
    .filter((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().iterations === Infinity)
    .map((a) => (a.animationName || a.transitionProperty || a.id || 'script') + ' on ' + describe(a.effect.target)),
);)JS";
}

// Once the page has settled, reads its endless animations and hands them to `then`.
inline void probe_animations_when_settled(RunState* s, PageAnswer then) {
  struct Probe {
    RunState* s;
    PageAnswer then;
  };
  g_timeout_add(
      kSettleMs,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        call_in_page(p->s, endless_animations_probe(), p->then);
        delete p;
        return G_SOURCE_REMOVE;
      },
      new Probe{s, then});
}

inline std::string animations_text(const std::string* text) {
  return text && !text->empty() ? *text : "[]";
}

inline void on_signed_in(RunState* s, const std::string*, const std::string* error) {
  if (error) return fail(s, "signing in failed: " + *error);
  // The page keeps loading what the signed-in screens show for a while.
  probe_animations_when_settled(s, [](RunState*, const std::string* text, const std::string*) {
    report("signed-in " + animations_text(text));
  });
}

inline gboolean on_order(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* s = static_cast<RunState*>(data);
  gchar* line = nullptr;
  if (!(condition & G_IO_IN) ||
      g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    finish(s, 0);  // the driver is gone
    return G_SOURCE_REMOVE;
  }
  const std::string order = g_strstrip(line);
  g_free(line);
  if (order == "run") {
    call_in_page(s, s->run.script, &on_figures);
  } else if (order == "sign-in" && !s->run.sign_in.empty()) {
    call_in_page(s, s->run.sign_in, &on_signed_in);
  } else {
    finish(s, 0);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

inline void on_paint(RunState* s, const std::string* text, const std::string* error);

inline void poll_paint(RunState* s) {
  // Paint timing holds the first paint of the document now shown; empty until there is one.
  // Without paint timing: once the page is complete and has drawn a frame.
  static const std::string kProbe = R"JS(
if (typeof PerformancePaintTiming === 'undefined') {
  if (document.readyState !== 'complete' || !document.title) return '';
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return String(performance.timeOrigin + performance.now());
}
const e = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByType('paint')[0];
return e ? String(performance.timeOrigin + e.startTime) : '';)JS";
  call_in_page(s, kProbe, &on_paint);
}

// The page's own steps up to its first contentful paint, as wall-clock times: its navigation's start, the
// document's arrival, the end of its parsing, the end of its deferred and module scripts, and the paint.
inline constexpr const char* kPageStepsProbe = R"JS(
const at = (ms) => (ms > 0 ? performance.timeOrigin + ms : null);
const nav = performance.getEntriesByType('navigation')[0];
const paint = performance.getEntriesByName('first-contentful-paint')[0];
const steps = { navigation_start: performance.timeOrigin };
if (nav) {
  steps.document_response_end = at(nav.responseEnd);
  steps.dom_interactive = at(nav.domInteractive);
  steps.dom_content_loaded = at(nav.domContentLoadedEventStart);
}
if (paint) steps.first_contentful_paint = at(paint.startTime);
return JSON.stringify(steps);)JS";

// Reports the native steps (start_marks) and the page's, then goes on as after the paint.
inline void on_page_steps(RunState* s, const std::string* text, const std::string* error) {
  nlohmann::json out = {{"native", nlohmann::json::object()}, {"page", nlohmann::json::object()}};
  for (const auto& [name, ms] : start_marks()) out["native"][name] = ms;
  if (!error && text) out["page"] = nlohmann::json::parse(*text, nullptr, false);
  report("steps " + out.dump());
  if (s->run.paint_only) return finish(s, 0);
  s->input = g_io_channel_unix_new(0);
  g_io_add_watch(s->input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_order, s);
  probe_animations_when_settled(s, [](RunState*, const std::string* text, const std::string*) {
    report("idle " + animations_text(text));
  });
}

inline void on_paint(RunState* s, const std::string* text, const std::string* error) {
  if (!error && !text->empty()) {
    report("paint " + *text);
    return call_in_page(s, kPageStepsProbe, &on_page_steps);
  }
  // 50 ms a poll, for at most two minutes.
  if (++s->polls > 2400) return fail(s, "the page never reported a first paint");
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        poll_paint(static_cast<RunState*>(data));
        return G_SOURCE_REMOVE;
      },
      s);
}

}  // namespace detail

// Starts the child's part on the main loop; `run.exit` ends the process when it is over.
inline void start_child_run(ChildRun run) {
  auto* s = new detail::RunState{std::move(run)};
  detail::poll_paint(s);
}

}  // namespace shell_bench
