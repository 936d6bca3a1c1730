/*
 * Pins the exact wording of the local AI errors and of the reasons given for failed decode calls.
 * Each error is built through its factory function and its text compared in full, so any change of
 * wording has to be made here too.
 */
#include "local_ai/local_ai_error.hpp"

#include <gtest/gtest.h>

#include "local_ai/token_loop.hpp"

namespace tressival::local_ai {
namespace {

TEST(LocalAiError, DisplayTexts) {
  struct Case {
    LocalAiError error;
    const char* text;
  };
  // The decode row carries a reason as decode_error_reason words it, with the failing step put in
  // front. The budget is signed: when it falls below zero, the message shows -904 as it is.
  const Case cases[] = {
      {LocalAiError::no_model("/m"),
       "No supported GGUF model found in /m. Expected Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve (current) or "
       "Raza3.5-2D-OzorAvizid-i3-Q4_K_M.gguf."},
      {LocalAiError::backend_init("x"), "llama.cpp backend init failed: x"},
      {LocalAiError::model_load("/m/a.gguf: null result from llama cpp"),
       "Failed to load model: /m/a.gguf: null result from llama cpp"},
      {LocalAiError::context_create("model not loaded"), "Failed to create context: model not loaded"},
      {LocalAiError::tokenize("r"), "Tokenization failed: r"},
      {LocalAiError::decode("gen decode: Decode Error 1: NoKvCacheSlot"),
       "Decode failed: gen decode: Decode Error 1: NoKvCacheSlot"},
      {LocalAiError::prompt_too_long(3497, 3496), "Prompt too long: ~3497 tokens > 3496 budget. Reduce listing data."},
      {LocalAiError::prompt_too_long(10, -904), "Prompt too long: ~10 tokens > -904 budget. Reduce listing data."},
      {LocalAiError::io("count"), "IO error: count"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(DecodeErrorReason, NamesTheLibraryResult) {
  EXPECT_EQ(decode_error_reason(1), "Decode Error 1: NoKvCacheSlot");
  EXPECT_EQ(decode_error_reason(-1), "Decode Error -1: n_tokens == 0");
  // A code without a known name still keeps its number in the text, whether positive or negative.
  EXPECT_EQ(decode_error_reason(2), "Decode Error 2: unknown");
  EXPECT_EQ(decode_error_reason(-3), "Decode Error -3: unknown");
}

}  // namespace
}  // namespace tressival::local_ai
