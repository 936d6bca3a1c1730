// `plugin:store|…`: the page's key-value stores (the outbox's "outbox.json" among them). A store is
// opened by `load` and then addressed by its resource id; each change is announced as "store://change".

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

using tressival::err;

namespace {

constexpr const char* kChangeEvent = "store://change";

// `autoSave`: true (the default delay), false (explicit saves only) or a delay in milliseconds.
Result<std::optional<std::chrono::milliseconds>> auto_save_option(const Json& options) {
  auto it = options.find("autoSave");
  // Absent, null and true all mean the default delay, so only false is left for the next boolean
  // test.
  if (it == options.end() || it->is_null() || (it->is_boolean() && it->get<bool>()))
    return {kDefaultAutoSaveDelay};
  if (it->is_boolean()) return std::optional<std::chrono::milliseconds>();
  // 250 gives a delay of 250 ms and 0 is accepted as well; -1, 1.5 or a string falls through to
  // the error.
  if (auto ms = uint_arg(options, "autoSave")) return {std::chrono::milliseconds(*ms)};
  return err(missing_arg_text("load", "autoSave", "a boolean or a whole number of milliseconds"));
}

// Opens stores through the shared store service and hands the page a resource id for each. Every
// later command finds its store by that id; only `save` may be answered from another thread, the
// rest reply before invoke returns.
class StorePlugin final : public Plugin {
 public:
  explicit StorePlugin(PluginServices services) : m_s(std::move(services)) {}
  std::string_view name() const override { return "store"; }

  bool invoke(PluginCall& call, const Responder& respond) override {
    if (!m_s.stores) {
      respond(err(unsupported_text("store", call.command)));
      return true;
    }
    const std::string& cmd = call.command;
    if (cmd == "load") {
      respond(load(call.args));
    } else if (cmd == "get_store") {
      respond(get_store(call.args));
    } else if (cmd == "set" || cmd == "get" || cmd == "has" || cmd == "delete" || cmd == "clear" ||
               cmd == "reset" || cmd == "keys" || cmd == "values" || cmd == "entries" || cmd == "length" ||
               cmd == "reload" || cmd == "save") {
      auto rid = uint_arg(call.args, "rid");
      // The lookup gives null for an unknown id, a closed one and one that names another kind of
      // resource, so all three get the same "not open" answer.
      auto store = rid ? m_s.resources->get<JsonStore>(*rid) : nullptr;
      if (!store) {
        respond(err(rid ? fmt::format("store resource {} is not open", *rid)
                        : missing_arg_text(cmd, "rid", "a resource id")));
        return true;
      }
      // Handled apart from on_store because its answer may come after invoke has returned. The
      // lambda shares the store, so closing the id in the meantime does not destroy it.
      if (cmd == "save") {
        // The write and its fsync stay off the page's thread.
        m_s.blocking([store, respond] {
          auto saved = store->save();
          respond(saved ? json_reply(nullptr) : Reply(std::move(saved).take_error()));
        });
        return true;
      }
      respond(on_store(cmd, *store, call.args));
    } else {
      return false;
    }
    return true;
  }

 private:
  Reply load(const Json& args) {
    auto path = string_arg(args, "path");
    if (!path) return err(missing_arg_text("load", "path", "a store file name"));
    // The options come flat or under `options`.
    const Json& options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    StoreOptions o;
    if (auto d = options.find("defaults"); d != options.end() && !d->is_null()) {
      if (!d->is_object()) return err(missing_arg_text("load", "defaults", "an object"));
      o.defaults = *d;
    }
    // The options are checked before the store is opened, so a bad `autoSave` opens nothing and
    // uses up no resource id.
    TV_TRY(o.auto_save, auto_save_option(options));
    TV_TRY(auto store, m_s.stores->load(*path, std::move(o)));
    // Each load takes a new id, even for a path loaded before: two loads need two closes.
    const auto rid = m_s.resources->add(store);
    watch(store, *path, rid);
    return json_reply(rid);
  }

  Reply get_store(const Json& args) {
    auto path = string_arg(args, "path");
    if (!path) return err(missing_arg_text("get_store", "path", "a store file name"));
    auto store = m_s.stores->find(*path);
    // No store under that path is a normal answer here, null, and not an error. Unlike load, this
    // command registers no change listener.
    if (!store) return json_reply(nullptr);
    return json_reply(m_s.resources->add(store));
  }

  // Once per store, whoever opened it first (a command may have, before the page).
  void watch(const std::shared_ptr<JsonStore>& store, const std::string& path, ResourceTable::Rid rid) {
    {
      // The insert tells whether this store object is new to the set. A second load of it stops
      // here; otherwise each change would be emitted twice. The lock ends with the block, so
      // on_change is not called under it.
      std::lock_guard lock(m_mutex);
      if (!m_watched.insert(store.get()).second) return;
    }
    // Held weakly so that a listener kept by a store does not keep the event bus alive; once the
    // bus is gone, changes are dropped silently.
    std::weak_ptr<EventBus> weak = m_s.events;
    // The id sent is that of the load that registered the listener: if the first load got 3 and a
    // second got 5, both see 3, and `path` is what they share. `exists` tells a removed key from
    // one that holds null, since `value` is null for both.
    store->on_change([weak, path, rid](const std::string& key, const std::optional<Json>& value) {
      if (auto bus = weak.lock())
        bus->emit(kChangeEvent, Json{{"path", path},
                                     {"resourceId", rid},
                                     {"key", key},
                                     {"value", value.value_or(Json())},
                                     {"exists", value.has_value()}});
    });
  }

  // Runs the commands that answer at once. Whatever matches no branch ends in the reload at the
  // bottom, so a command added to invoke's list needs a branch of its own here.
  static Reply on_store(const std::string& cmd, JsonStore& store, const Json& args) {
    const auto key = string_arg(args, "key");
    const bool needs_key = cmd == "set" || cmd == "get" || cmd == "has" || cmd == "delete";
    if (needs_key && !key) return err(missing_arg_text(cmd, "key", "a string"));
    if (cmd == "set") {
      // Tested by presence and not by type, because null is a value the page may store.
      if (!args.contains("value")) return err(missing_arg_text(cmd, "value", "a JSON value"));
      store.set(*key, args["value"]);
      return json_reply(nullptr);
    }
    if (cmd == "get") {
      auto v = store.get(*key);
      // A pair of value and presence: a stored null gives [null, true], a missing key [null,
      // false].
      return json_reply(Json::array({v.value_or(Json()), v.has_value()}));
    }
    if (cmd == "has") return json_reply(store.has(*key));
    if (cmd == "delete") return json_reply(store.remove(*key));
    if (cmd == "clear") {
      store.clear();
      return json_reply(nullptr);
    }
    if (cmd == "reset") {
      store.reset();
      return json_reply(nullptr);
    }
    if (cmd == "keys") return json_reply(store.keys());
    if (cmd == "values") return json_reply(store.values());
    if (cmd == "entries") {
      Json out = Json::array();
      for (auto& [k, v] : store.entries()) out.push_back(Json::array({k, v}));
      return json_reply(out);
    }
    if (cmd == "length") return json_reply(store.length());
    // reload
    if (auto r = store.reload(); !r) return std::move(r).take_error();
    return json_reply(nullptr);
  }

  PluginServices m_s;
  std::mutex m_mutex;
  // Guarded by m_mutex. The pointers serve only as identities and are not dereferenced.
  std::set<const JsonStore*> m_watched;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin(PluginServices services) {
  return std::make_unique<StorePlugin>(std::move(services));
}

}  // namespace deskshell
