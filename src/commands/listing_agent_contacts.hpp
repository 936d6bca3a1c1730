/*
 * Declares the records and the two commands for looking up listing agents' contacts. A list of
 * LookupQuery goes in, and a ContactLookupResult comes out for each.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

// The command hands both parts to the index unchanged.
struct LookupQuery {
  std::string normalized_name{};
  std::string normalized_brokerage{};
};
TV_RECORD(LookupQuery, TV_FIELD(normalized_name), TV_FIELD(normalized_brokerage))

struct AgentContact {
  std::string license_number{};
  std::string first_name{};
  std::string last_name{};
  std::string brokerage_name{};
  std::string brokerage_domain{};
  std::string email{};
  std::string email_source{};
  std::string email_tier{};
};
TV_RECORD(AgentContact, TV_FIELD(license_number), TV_FIELD(first_name), TV_FIELD(last_name),
          TV_FIELD(brokerage_name), TV_FIELD(brokerage_domain), TV_FIELD(email), TV_FIELD(email_source),
          TV_FIELD(email_tier))

struct ContactLookupResult {
  std::string status{};  // "matched", "collision" or "no_match"
  // Optional, so that having no contact to give stays distinct from a contact whose fields are
  // empty strings.
  std::optional<AgentContact> contact{};
};
TV_RECORD(ContactLookupResult, TV_FIELD(status), TV_FIELD(contact))

struct AgentContactsStats {
  std::uint64_t total_keys = 0;
  std::uint64_t collision_keys = 0;
};
TV_RECORD(AgentContactsStats, TV_FIELD(total_keys), TV_FIELD(collision_keys))

CommandResult lookup_listing_agent_contacts(std::vector<LookupQuery> queries);
// Like the lookup, a plain function and not a coroutine: it runs to its end on the calling thread.
CommandResult get_listing_agent_contacts_stats();

}  // namespace tressival::commands
