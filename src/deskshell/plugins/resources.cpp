/*
 * Lets the page drop its handle on a shell object: the close command reads a resource id, and the
 * table then gives up its share of that object.
 */
#include "deskshell/plugins/resources.hpp"

#include "deskshell/plugins/plugin_kit.hpp"

namespace deskshell {

bool ResourceTable::close(Rid rid) {
  std::lock_guard lock(m_mutex);
  // False for an unknown or already closed id. If the table held the last share, the object is
  // destroyed here with the mutex held, so its destructor must not call back into the table.
  return m_items.erase(rid) > 0;
}

namespace {

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> resources) : m_resources(std::move(resources)) {}
  std::string_view name() const override { return "resources"; }
  bool invoke(PluginCall& call, const Responder& respond) override {
    if (call.command != "close") {
      respond(tressival::err(unsupported_text("resources", call.command)));
      return true;
    }
    auto rid = uint_arg(call.args, "rid");
    if (!rid) {
      respond(tressival::err(missing_arg_text("close", "rid", "a resource id")));
      return true;
    }
    // Closing twice is harmless: the page closes on unmount whatever happened before.
    m_resources->close(*rid);
    respond(json_reply(nullptr));
    return true;
  }

 private:
  std::shared_ptr<ResourceTable> m_resources;
};

}  // namespace

std::unique_ptr<Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> resources) {
  return std::make_unique<ResourcesPlugin>(std::move(resources));
}

}  // namespace deskshell
