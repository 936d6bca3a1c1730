#pragma once

#include <cstdint>
#include <string_view>

namespace tressival::local_ai {

// The family of an on-device model: it picks the chat template and the label the page sees.
enum class ModelFamily : std::uint8_t {
  QwenRealEstateV3 = 0,
  QwenStock = 1,
  Gemma2It = 2,
  Gemma3RealEstate = 3,
};

constexpr std::string_view model_family_label(ModelFamily family) {
  switch (family) {
    case ModelFamily::QwenRealEstateV3: return "Raza3.5-2D-OzorAvizid-i3";
    case ModelFamily::QwenStock: return "Qwen3.5-2B (stock)";
    case ModelFamily::Gemma2It: return "Gemma-2-2b-it";
    case ModelFamily::Gemma3RealEstate: return "Vevud-3-4i-ZivoRovova";
  }
  return "";
}

}  // namespace tressival::local_ai
