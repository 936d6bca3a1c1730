/*
 * Builds the JSON of error and crash events and the newline-separated envelope text that carries
 * them. A command or crash event starts with only its own members; complete_event adds the shared
 * ones and event_envelope serialises the result. outgoing_page_envelope instead rewrites the
 * header of an envelope it is given. Stack traces start as raw return addresses and gain names
 * where the dynamic linker knows them.
 */
#include "app/error_report_event.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <memory>

namespace tressival::app {
namespace {

constexpr const char* kSdkName = "tressival.native";
constexpr const char* kSdkVersion = "1.2.84";

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter; when
  // demangling fails, the name is used as it stands.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

Json os_contexts() {
  Json contexts = Json::object();
  utsname u{};
  if (uname(&u) == 0) {
    contexts["os"] = {{"name", u.sysname}, {"version", u.release}, {"kernel_version", u.version}};
    contexts["device"] = {{"arch", u.machine}};
  }
  return contexts;
}

}  // namespace

Json command_error_event(std::string_view command, std::string_view error, const std::optional<Json>& extra) {
  Json event = {{"level", "error"},
                {"message", {{"formatted", fmt::format("{}: {}", command, error)}}},
                {"tags", {{"command", std::string(command)}, {"kind", "command_error"}}}};
  if (extra && extra->is_object() && !extra->empty()) event["extra"] = *extra;
  return event;
}

Json crash_event(std::string_view type, std::string_view value, std::string_view mechanism,
                 const Json& stacktrace) {
  Json exception = {{"type", std::string(type)},
                    {"value", std::string(value)},
                    {"mechanism", {{"type", std::string(mechanism)}, {"handled", false}}}};
  if (!stacktrace.is_null()) exception["stacktrace"] = stacktrace;
  return {{"level", "fatal"}, {"exception", {{"values", Json::array({exception})}}}};
}

void complete_event(Json& event, std::string_view event_id, double unix_seconds,
                    const EventDefaults& defaults) {
  // Works on whole top-level members: an event that brings its own "contexts" keeps it as it is,
  // with nothing merged in.
  auto set = [&](const char* key, Json value) {
    if (!event.contains(key)) event[key] = std::move(value);
  };
  set("event_id", std::string(event_id));
  set("timestamp", unix_seconds);
  set("platform", "native");
  set("release", defaults.release);
  set("environment", defaults.environment);
  set("sdk", {{"name", kSdkName}, {"version", kSdkVersion}});
  set("contexts", os_contexts());
}

std::string event_envelope(const Json& event) {
  std::string payload = event.dump();
  Json header = {{"event_id", event.value("event_id", "")}};
  // The length is taken from the very string appended below, so the two cannot disagree.
  Json item = {{"type", "event"}, {"length", payload.size()}};
  return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

Result<std::string> outgoing_page_envelope(std::string_view envelope) {
  auto nl = envelope.find('\n');
  std::string_view head = envelope.substr(0, nl);
  auto header = support::parse_json(head);
  if (!header || !header->is_object()) return err("invalid envelope: the header is not a JSON object");
  header->erase("dsn");
  std::string out = header->dump();
  // The rest is copied unchanged from the newline on, so item lengths stated there still hold;
  // without a newline the envelope is its header alone.
  if (nl != std::string_view::npos) out.append(envelope.substr(nl));
  return out;
}

Json stacktrace_json(std::span<void* const> addresses) {
  Json frames = Json::array();
  for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
    auto addr = reinterpret_cast<std::uintptr_t>(*it);
    Json frame = {{"instruction_addr", fmt::format("{:#x}", addr)}};
    Dl_info info{};
    // An address in no loaded object keeps just its instruction_addr; one without a known symbol
    // can still name its package.
    if (dladdr(*it, &info) != 0) {
      if (info.dli_sname) frame["function"] = demangle(info.dli_sname);
      if (info.dli_fname) frame["package"] = info.dli_fname;
    }
    frames.push_back(std::move(frame));
  }
  return {{"frames", std::move(frames)}};
}

Json current_stacktrace(int skip) {
  void* buffer[64];
  int n = backtrace(buffer, 64);
  // With 10 frames and skip 2, from is 3 and seven frames remain; the minimum keeps a shallower
  // stack from starting past its end.
  int from = std::min(n, skip + 1);  // this function's own frame too
  return stacktrace_json(std::span<void* const>(buffer + from, buffer + n));
}

}  // namespace tressival::app
