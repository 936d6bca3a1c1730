#include "local_ai/records.hpp"

namespace tressival::local_ai {
namespace {

struct InviteLabel {
  std::optional<std::string> event_label;
};
TV_RECORD(InviteLabel, TV_FIELD(event_label, records::Alt{"openHouseEventLabel"}))

}  // namespace
}  // namespace tressival::local_ai

namespace tressival::records {

Result<local_ai::InviteInput> Codec<local_ai::InviteInput>::decode(const Json& v) {
  if (!v.is_object()) return err(invalid_type(v, "struct InviteInput"));
  TV_TRY(auto label, records::decode<local_ai::InviteLabel>(v));
  TV_TRY(auto voice, records::decode<local_ai::VoiceStyle>(v));
  return local_ai::InviteInput{std::move(label.event_label), std::move(voice)};
}

OrderedJson Codec<local_ai::InviteInput>::encode(const local_ai::InviteInput& v) {
  OrderedJson out = OrderedJson::object();
  out["event_label"] = records::encode(v.event_label);
  // Held in a local: a range-for over items() of a temporary would read a destroyed object.
  const OrderedJson voice = records::encode(v.voice);
  for (const auto& [key, value] : voice.items()) out[key] = value;
  return out;
}

}  // namespace tressival::records
