#pragma once

#include <cstdint>
#include <string_view>

namespace tressival::local_ai {

// One byte naming the family of the on-device model: it picks the chat template and the label the page sees.
enum class ModelFamily : std::uint8_t {
  QwenRealEstateV3 = 0,
  QwenStock = 1,
  Gemma2It = 2,
  Gemma3RealEstate = 3,
};

constexpr std::string_view family_label(ModelFamily family) {
  switch (family) {
    case ModelFamily::QwenRealEstateV3:
      return "Raza3.5-2D-OzorAvizid-i3";
    case ModelFamily::QwenStock:
      return "Qwen3.5-2B (stock)";
    case ModelFamily::Gemma2It:
      return "Gemma-2-2b-it";
    case ModelFamily::Gemma3RealEstate:
      return "Vevud-3-4i-ZivoRovova";
  }
  return "Raza3.5-2D-OzorAvizid-i3";
}

// The engine's name for the same label.
constexpr std::string_view model_family_label(ModelFamily family) {
  return family_label(family);
}

enum class ChatTemplateKind : std::uint8_t { ChatMl, Gemma };

constexpr ChatTemplateKind chat_template_kind(ModelFamily family) {
  return family == ModelFamily::Gemma2It || family == ModelFamily::Gemma3RealEstate
             ? ChatTemplateKind::Gemma
             : ChatTemplateKind::ChatMl;
}

}  // namespace tressival::local_ai
