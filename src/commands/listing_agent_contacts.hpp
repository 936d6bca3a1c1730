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

struct LookupQuery {};
TV_RECORD(LookupQuery)

CommandResult lookup_listing_agent_contacts(std::vector<LookupQuery> queries);
CommandResult get_listing_agent_contacts_stats();

}  // namespace tressival::commands
