/*
 * Pins down the text on both sides of a model call: the prompt built from a system and a user
 * text, and the answer left once the raw output is stripped. The model family selects the
 * template, and with it the turn markers written and the markup removed.
 */
#include <gtest/gtest.h>

#include "local_ai/chat_template.hpp"

namespace tressival::local_ai {
namespace {

constexpr auto kQwen = ModelFamily::QwenRealEstateV3;
constexpr auto kGemma = ModelFamily::Gemma2It;

TEST(ModelFamilyLabels, NameEachFamily) {
  EXPECT_EQ(family_label(ModelFamily::QwenRealEstateV3), "Raza3.5-2D-OzorAvizid-i3");
  EXPECT_EQ(family_label(ModelFamily::QwenStock), "Qwen3.5-2B (stock)");
  EXPECT_EQ(family_label(ModelFamily::Gemma2It), "Gemma-2-2b-it");
  EXPECT_EQ(family_label(ModelFamily::Gemma3RealEstate), "Vevud-3-4i-ZivoRovova");
  EXPECT_EQ(chat_template_kind(ModelFamily::QwenStock), ChatTemplateKind::ChatMl);
  EXPECT_EQ(chat_template_kind(ModelFamily::Gemma3RealEstate), ChatTemplateKind::Gemma);
}

// ChatML gives the system text a turn of its own and trims both texts. The Gemma form puts it at
// the head of the user turn with a blank line after it, and keeps its leading spaces. A blank
// system text leaves nothing behind, while an empty user turn is still written. The prompt ends in
// an opened turn for the model to continue.
TEST(BuildChatPrompt, WrapsTurnsPerTemplate) {
  struct Case {
    const char* name;
    ModelFamily family;
    std::string system, user, prompt;
  };
  const std::vector<Case> cases{
      {"chatml with system", kQwen, "Be brief.", "Hi",
       "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n"},
      {"chatml blank system", ModelFamily::QwenStock, " \n\t ", "Hi",
       "<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n"},
      {"chatml trims both texts", kQwen, "  Be brief.  ", "  Hi  ",
       "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n"},
      {"gemma keeps the system's leading spaces", kGemma, "  Be brief.  ", "  Hi  ",
       "<start_of_turn>user\n  Be brief.\n\nHi<end_of_turn>\n<start_of_turn>model\n"},
      {"gemma blank system", ModelFamily::Gemma3RealEstate, "\n \n", "Hi",
       "<start_of_turn>user\nHi<end_of_turn>\n<start_of_turn>model\n"},
      {"gemma empty everything", kGemma, "", "", "<start_of_turn>user\n<end_of_turn>\n<start_of_turn>model\n"},
      {"chatml empty user still written", kQwen, "", "", "<|im_start|>user\n<|im_end|>\n<|im_start|>assistant\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_chat_prompt(c.family, c.system, c.user), c.prompt) << c.name;
}

TEST(StripModelOutput, RemovesMarkupAndReasoning) {
  struct Case {
    const char* name;
    ModelFamily family;
    std::string raw, out;
  };
  // A reasoning block ends at its nearest closing tag; reaching for the last one would lose "Keep"
  // in the case of two blocks. A tag without its partner goes alone and the words around it stay.
  // The role name "model" is plain text, not markup, so it survives when the Gemma markers go.
  const std::vector<Case> cases{
      {"reasoning block then greeting", kQwen, "<think>\nplan\nmore\n</think>\nHello there<|im_end|>", "Hello there"},
      {"tags in capitals", kQwen, "<THINK>plan</Think>Hello", "Hello"},
      {"unclosed tag loses only the tag", kQwen, "Hello <think>and more", "Hello and more"},
      {"two blocks", kQwen, "<think>a</think>Keep<think>b</think> this", "Keep this"},
      {"stray closing tag and end of text", kQwen, "Hi</think><|endoftext|><|im_start|>", "Hi"},
      {"gemma keeps reasoning blocks", kGemma, "<think>x</think>Hi<end_of_turn><eos>", "<think>x</think>Hi"},
      {"gemma markup", ModelFamily::Gemma3RealEstate, "<bos><start_of_turn>model\nHi<end_of_turn>", "model\nHi"},
      {"only markup and white space", kQwen, "  <|im_end|>\n <|im_start|> ", ""},
      {"leading reasoning header", kQwen, "Thinking Process:\n1. Read\n2. Write\n\nLovely home.", "Lovely home."},
      {"chatml tags untouched in gemma", kGemma, "a<|im_end|>", "a<|im_end|>"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_model_output(c.family, c.raw), c.out) << c.name;
}

}  // namespace
}  // namespace tressival::local_ai
