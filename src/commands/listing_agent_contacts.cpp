/*
 * Answers contact lookups and index statistics from the one index that agent_contacts_index
 * returns, encoding each record as JSON.
 */
#include "commands/listing_agent_contacts.hpp"

#include "commands/agent_contacts_index.hpp"

namespace tressival::commands {

CommandResult lookup_listing_agent_contacts(std::vector<LookupQuery> queries) {
  const auto& index = agent_contacts_index();
  OrderedJson answers = OrderedJson::array();
  // One answer for each query, in the same order and with duplicates kept, so the page can pair
  // them by position.
  for (const auto& q : queries) answers.push_back(records::encode(index.resolve(q)));
  return answers;
}

CommandResult get_listing_agent_contacts_stats() {
  return records::encode(agent_contacts_index().stats());
}

}  // namespace tressival::commands
