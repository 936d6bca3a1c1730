#include "commands/listing_agent_contacts.hpp"

namespace tressival::commands {

CommandResult lookup_listing_agent_contacts(std::vector<LookupQuery> queries) {
  (void)queries;
  return app::not_implemented("lookup_listing_agent_contacts");
}

CommandResult get_listing_agent_contacts_stats() {
  return app::not_implemented("get_listing_agent_contacts_stats");
}

}  // namespace tressival::commands
