#pragma once

// The user prompt and the system text of open-house invitations.

#include <string>
#include <string_view>

#include "local_ai/description_prompt.hpp"
#include "local_ai/records.hpp"

namespace tressival::local_ai {

std::string_view invite_system_prompt();

std::string build_invite_prompt(const ListingInput& listing, const InviteInput& invite);

}  // namespace tressival::local_ai
