#pragma once

// Turning a model's answer into text an agent can paste into a marketplace post: two fixed pipelines of pure
// passes, one for descriptions and one for open-house invitations. No pass fails; empty text gives empty
// text.

#include <span>
#include <string>
#include <string_view>

#include "local_ai/fact_correction.hpp"
#include "local_ai/records.hpp"
#include "local_ai/wording_filters.hpp"

namespace tressival::local_ai {

std::string clean_description_output(std::string_view text, const ListingInput& listing);
std::string clean_invite_output(std::string_view text, const ListingInput& listing,
                                const InviteInput& invite);

// One pass of a pipeline, under its own name, so the steps can be run and measured one by one.
struct CleaningStep {
  std::string_view name;
  std::string (*run)(std::string_view text, const ListingInput& listing, const InviteInput& invite);
};
std::span<const CleaningStep> description_cleaning_steps();
std::span<const CleaningStep> invite_cleaning_steps();

// Drops a block of planning lines (a reasoning header, then numbered or bulleted notes) at the start.
std::string strip_leading_reasoning(std::string_view text);
std::string clean_markdown(std::string_view text);
// Drops leading "Title:", "Agent:", "Brokerage:" ... lines.
std::string strip_label_lines(std::string_view text);
// Cuts a closing block that repeats the address, or a closing price line with a beds/baths line.
std::string strip_trailing_footer(std::string_view text, const ListingInput& listing);
// One paragraph of more than three sentences becomes paragraphs of two; existing paragraphs stay.
std::string layout_paragraphs(std::string_view text);
// The invitation opens with "OPEN HOUSE {when} · {ADDRESS}" and a blank line.
std::string enforce_open_house_header(std::string_view text, const ListingInput& listing,
                                      const InviteInput& invite);
// True when the text reads like the model's reasoning rather than the answer.
bool looks_like_reasoning_leak(std::string_view text);
// Drops an opening line that announces the translation ("Here is the translation:").
std::string strip_translation_preamble(std::string_view text);

}  // namespace tressival::local_ai
