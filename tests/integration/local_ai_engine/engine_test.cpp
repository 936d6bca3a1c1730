// The engine on the real llama.cpp with tiny generated models.

#include "local_ai/engine.hpp"

#include <gtest/gtest.h>
#include <llama.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "local_ai/generation.hpp"
#include "local_ai/model_loader.hpp"
#include "support/utf8.hpp"
#include "integration/fakes/log_capture.hpp"
#include "test_models.hpp"

namespace tressival::local_ai {
namespace {
using tools::TestModelVariant;
namespace fs = std::filesystem;

// Runs the engine's coroutines to completion from plain test code and compares texts, error
// strings, log lines and the loaded family exactly, which works because each generated model has a
// known output. In the fixture, load fills the engine's single model slot, generate sends a raw
// prompt to whatever sits there, and snapshot reads the slot back. Tests that go through
// generate_chat also cover the folder search and the family it reports. Where arrival order
// matters, jobs are spawned on a separate one-thread runtime. The last test leaves the engine out
// and checks the vocabulary behind the bench model.
DiscoveredModel model_of(TestModelVariant v, ModelFamily family = ModelFamily::QwenStock) {
  const auto p = testing::test_model(v);
  return DiscoveredModel{p, fs::file_size(p), family};
}

// An empty optional is passed on as it is, so the engine's default applies; for the context size
// that is the 4096 tokens PromptBudget calculates with.
GenerateOptions opts(std::optional<std::uint32_t> max_tokens, std::optional<std::uint32_t> seed = {},
                     std::optional<std::uint32_t> context_size = {}) {
  GenerateOptions o;
  o.max_tokens = max_tokens;
  o.seed = seed;
  o.context_size = context_size;
  return o;
}

std::string repeat(std::string_view word, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += word;
  return s;
}

// Taken before any test runs, so before the engine has touched the library.
const ggml_log_callback kLibraryLogAtStart = [] {
  ggml_log_callback cb = nullptr;
  void* user = nullptr;
  llama_log_get(&cb, &user);
  return cb;
}();

// GoogleTest builds a new fixture for each test, so every test starts with an empty slot and no
// context left by another.
class Engine : public ::testing::Test {
 protected:
  LocalResult<ModelFamily> load(const DiscoveredModel& m) { return testing::run_sync(runtime, load_into_engine(engine, m)); }
  // Takes the prompt as the model will see it and never loads a model, so callers write the chat
  // markers themselves and call load first.
  LocalResult<std::string> generate(std::string prompt, GenerateOptions o = {}) {
    return testing::run_sync(runtime, generate_locked(engine, std::move(prompt), o));
  }
  EngineSnapshot snapshot() { return testing::run_sync(runtime, engine_snapshot(engine)); }

  // Declared before the engine so that it is destroyed after it.
  support::Runtime runtime{2};
  LocalEngine engine;
};

// Generating does not trigger a load by itself here; the empty slot is reported as an error and
// stays empty.
TEST_F(Engine, EmptySlotGivesModelNotLoaded) {
  auto r = generate("hi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Failed to create context: model not loaded");
  EXPECT_FALSE(snapshot().model_loaded);
}

TEST_F(Engine, LoadsOnceAndKeepsTheSameModel) {
  testing::LogCapture log;
  auto m = model_of(TestModelVariant::Repeat);
  ASSERT_TRUE(load(m));
  auto again = m;
  // The two paths compare unequal as fs::path values, because "." is an element of its own, so the
  // engine has to see that they mean one file.
  again.path = m.path.parent_path() / "." / m.path.filename();  // the same path written differently
  auto r = load(again);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ModelFamily::QwenStock);
  // Still one after two loads: the second was answered from the slot.
  EXPECT_EQ(log.count_containing("[local_ai] Loaded "), 1u);
  EXPECT_EQ(log.count_containing("info [local_ai] Loaded repeat.gguf (Qwen3.5-2B (stock)) \u2014 n_vocab=151936, "
                                 "n_ctx_train=32768"),
            1u);
  EXPECT_EQ(snapshot().family, ModelFamily::QwenStock);
}

TEST_F(Engine, TheLibraryKeepsItsOwnLogOutput) {
  ::testing::internal::CaptureStderr();
  auto r = load(model_of(TestModelVariant::Repeat));
  // The capture ends before the first assertion, so a failed load cannot leave standard error
  // redirected for later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  ggml_log_callback cb = nullptr;
  void* user = nullptr;
  llama_log_get(&cb, &user);
  // Loading must not install a callback of the engine's own, since that setting is global to the
  // process.
  EXPECT_EQ(cb, kLibraryLogAtStart);
  EXPECT_NE(err.find("llama"), std::string::npos) << "the loader's own lines reach standard error";
}

// The path alone does not identify what is loaded: with the same file under another family the
// model is loaded anew, and the new family is reported.
TEST_F(Engine, SameFileOfAnotherFamilyIsLoadedAgain) {
  testing::LogCapture log;
  ASSERT_TRUE(load(model_of(TestModelVariant::Repeat, ModelFamily::QwenStock)));
  auto r = load(model_of(TestModelVariant::Repeat, ModelFamily::Gemma2It));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ModelFamily::Gemma2It);
  EXPECT_EQ(log.count_containing("[local_ai] Loaded "), 2u);
}

TEST_F(Engine, FailedLoadKeepsThePreviousModel) {
  ASSERT_TRUE(load(model_of(TestModelVariant::Repeat)));
  // The broken file gets a different family from the loaded one, so a slot that was partly
  // overwritten would show up in the snapshot.
  const auto bad = model_of(TestModelVariant::Truncated, ModelFamily::Gemma2It);
  auto r = load(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Failed to load model: " + bad.path.string() + ": null result from llama cpp");
  EXPECT_EQ(snapshot().family, ModelFamily::QwenStock);
  // The family alone could survive a lost model, so a real generation proves that the old one
  // still works.
  auto text = generate("<|im_start|>user\nhi<|im_end|>\n<|im_start|>assistant\n", opts(3));
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, repeat(tools::kRepeatWord, 3));
}

TEST_F(Engine, UnloadEmptiesTheSlot) {
  ASSERT_TRUE(load(model_of(TestModelVariant::Repeat)));
  // The result tells whether there was something to unload: true for the loaded model, false for
  // the slot it left empty.
  EXPECT_TRUE(testing::run_sync(runtime, unload_model(engine)));
  EXPECT_FALSE(testing::run_sync(runtime, unload_model(engine)));
  EXPECT_FALSE(snapshot().model_loaded);
  EXPECT_EQ(generate("hi").error().text(), "Failed to create context: model not loaded");
}

TEST_F(Engine, GenerationLengths) {
  struct Case {
    TestModelVariant model;
    GenerateOptions options;
    std::string text;
  };
  const Case cases[] = {
      {TestModelVariant::Repeat, opts(0), ""},                      // nothing sampled
      {TestModelVariant::Repeat, opts(1), repeat(tools::kRepeatWord, 1)},
      {TestModelVariant::Repeat, opts(7), repeat(tools::kRepeatWord, 7)},  // the limit is no error
      {TestModelVariant::Eog, GenerateOptions{}, ""},                                         // end of generation at once
      // The emoji's bytes arrive in four tokens; the two bytes of an unfinished character at the end are dropped.
      {TestModelVariant::Script, GenerateOptions{}, std::string(tools::kScriptText)},
  };
  for (const auto& c : cases) {
    // The first three cases find their model already in the slot; the later ones replace it, so
    // this also covers generating after a swap.
    ASSERT_TRUE(load(model_of(c.model)));
    auto r = generate("<|im_start|>user\nhi<|im_end|>\n<|im_start|>assistant\n", c.options);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.text) << testing::variant_name(c.model);
    EXPECT_TRUE(support::is_valid_utf8(*r));
  }
}

TEST_F(Engine, RepetitionPenaltyRemembersTheLast32SampledTokens) {
  // The alphabet has to be longer than 65 characters, or a window of 64 distinct tokens could not
  // be told from one of 32.
  static_assert(tools::kPenaltyAlphabet.size() == 80);
  ASSERT_TRUE(load(model_of(TestModelVariant::Penalty)));
  GenerateOptions o = opts(70);
  o.temperature = 0.0f;  // greedy
  // Strong enough that a character still in the window loses to any that is not.
  o.repeat_penalty = 100.0f;
  auto r = generate("<|im_start|>user\nhi<|im_end|>\n<|im_start|>assistant\n", o);
  ASSERT_TRUE(r) << r.error().text();
  // Every sampled token fills two of the 64 history entries, so a character is penalised while it is among
  // the last 32 sampled tokens: the first one comes back as the 34th (counted once it would be the 66th).
  const auto a = tools::kPenaltyAlphabet;
  // When the 34th token is chosen, the last 32 are the 2nd to the 33rd, so the first character is
  // free again. The cycle is therefore 33 long, and 70 tokens make 33 + 33 + 4.
  EXPECT_EQ(*r, std::string(a.substr(0, 33)) + std::string(a.substr(0, 33)) + std::string(a.substr(0, 4)));
}

TEST_F(Engine, SameSeedSameText) {
  ASSERT_TRUE(load(model_of(TestModelVariant::Random)));
  const std::string prompt = "<|im_start|>user\nWrite something.<|im_end|>\n<|im_start|>assistant\n";
  auto a = generate(prompt, opts(24, 7));
  // Running the same seed twice on one engine also shows that the sampler's random state starts
  // over with each generation.
  auto b = generate(prompt, opts(24, 7));
  auto c = generate(prompt, opts(24, 8));
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(a->empty());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

// The model keeps its context between generations: whatever ran on it before, a generation sees what it
// would see on a newly loaded model.
TEST_F(Engine, AKeptContextGivesTheTextOfAFreshOne) {
  const std::string prompt = "<|im_start|>user\nWrite something.<|im_end|>\n<|im_start|>assistant\n";
  ASSERT_TRUE(load(model_of(TestModelVariant::Random)));
  // The reference text comes from the first generation after the load, before anything else has
  // used the context.
  auto fresh = generate(prompt, opts(24, 7));
  ASSERT_TRUE(fresh) << fresh.error().text();
  ASSERT_FALSE(fresh->empty());

  // The runs in between differ in length and seed, and the second asks for a 512-token context,
  // after which the repeat asks for the default size again.
  const GenerateOptions before[] = {opts(40, 3), opts(8, 7, 512), opts(24, 7)};
  for (const auto& o : before) {
    ASSERT_TRUE(generate(repeat(" hello", 300), o));  // a longer prompt leaves more of the cache written
    ASSERT_FALSE(generate("", o));                    // a failed decode leaves the context as it is
    auto again = generate(prompt, opts(24, 7));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *fresh);
  }
}

TEST_F(Engine, PromptBudget) {
  ASSERT_TRUE(load(model_of(TestModelVariant::Repeat)));
  const std::string prompt = "<|im_start|>user\nhi there<|im_end|>\n<|im_start|>assistant\n";
  // A context of 256 tokens (llama.cpp rounds the size up to a multiple of 256); learn the prompt's length
  // from the error of a budget of zero.
  auto zero = generate(prompt, opts(256, {}, 256));
  ASSERT_FALSE(zero);
  const std::string t = zero.error().text();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  ASSERT_EQ(t.rfind("Prompt too long: ~", 0), 0u) << t;
  // Parsing stops at the first character that is not a digit, so the rest of the message does no
  // harm.
  const auto n_prompt = static_cast<std::uint32_t>(std::stoul(t.substr(std::string("Prompt too long: ~").size())));
  EXPECT_EQ(t, "Prompt too long: ~" + std::to_string(n_prompt) + " tokens > 0 budget. Reduce listing data.");

  // The budget is the context size minus max_tokens, here 256 - (256 - n_prompt) = n_prompt. A
  // prompt of 14 tokens would leave room for 242, and all of them must be generated.
  auto exact = generate(prompt, opts(256 - n_prompt, {}, 256));  // equality passes
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(*exact, repeat(tools::kRepeatWord, 256 - n_prompt));

  // One token more to generate lowers the budget to 256 - (257 - n_prompt) = n_prompt - 1, one
  // short of the prompt.
  auto over = generate(prompt, opts(257 - n_prompt, {}, 256));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Prompt too long: ~" + std::to_string(n_prompt) + " tokens > " +
                                     std::to_string(n_prompt - 1) + " budget. Reduce listing data.");

  struct Case {
    std::uint32_t max_tokens;
    // Signed and 64 bits wide, because the budget in the message goes far below zero.
    std::int64_t budget;
  };
  // With the default context the budgets are -904 and -4294963199. In unsigned 32-bit arithmetic
  // the second would wrap to 4097 and let the prompt through.
  for (const Case c : {Case{5000, 4096 - 5000}, Case{4294967295u, 4096 - 4294967295ll}}) {
    auto r = generate(prompt, opts(c.max_tokens));
    ASSERT_FALSE(r) << c.max_tokens;  // never an empty text from a wrapped sum
    EXPECT_EQ(r.error().text(), "Prompt too long: ~" + std::to_string(n_prompt) + " tokens > " +
                                    std::to_string(c.budget) + " budget. Reduce listing data.");
  }
}

// The default context of 4096 less 4 tokens to generate leaves a budget of 4092, so the prompt
// passes that check and the batch limit is what gets tested.
TEST_F(Engine, PromptLongerThanTheBatchIsDecodedInSlices) {
  ASSERT_TRUE(load(model_of(TestModelVariant::Repeat)));
  // About 3,000 tokens: more than the 2,048 that llama.cpp takes in one decode call.
  auto r = generate(repeat(" hello", 3000), opts(4));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, repeat(tools::kRepeatWord, 4));
}

TEST_F(Engine, EmptyPromptIsADecodeError) {
  // Needed to reach the decode step; with an empty slot the error would be about the missing
  // model.
  ASSERT_TRUE(load(model_of(TestModelVariant::Repeat)));
  auto r = generate("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Decode failed: prompt decode: Decode Error -1: n_tokens == 0");
}

TEST_F(Engine, JobsRunOneAtATimeInArrivalOrder) {
  ASSERT_TRUE(load(model_of(TestModelVariant::Random)));
  support::Runtime one_thread{1};  // spawn order is the order in which the jobs reach the engine
  std::mutex m;
  std::vector<std::string> events;
  auto note = [&](std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  };
  std::promise<void> a_done, b_done, c_done;
  // A coroutine lambda reaches its captures through the closure object, so job has to stay a named
  // variable that outlives the three runs. The name and options are copied into the coroutine; the
  // promise is only referenced.
  auto job = [&](std::string name, GenerateOptions o, std::promise<void>& done) -> asio::awaitable<void> {
    // The folder does not exist, so the job can succeed only by using the model already in the
    // slot.
    auto r = co_await generate_chat(engine, fs::path("/nonexistent"), "", "Write " + name, o);
    // Noted before the promise is set, so once the three waits return the list is complete and can
    // be read without the lock.
    note(name + (r ? " ok" : " " + r.error()));
    done.set_value();
  };
  // The first job may generate 48 tokens and the others one each, so if they overlapped, b or c
  // would likely finish first.
  asio::co_spawn(one_thread.io(), job("a", opts(48), a_done), asio::detached);
  asio::co_spawn(one_thread.io(), job("b", opts(1), b_done), asio::detached);
  asio::co_spawn(one_thread.io(), job("c", opts(1), c_done), asio::detached);
  a_done.get_future().wait();
  b_done.get_future().wait();
  c_done.get_future().wait();
  EXPECT_EQ(events, (std::vector<std::string>{"a ok", "b ok", "c ok"}));
}

TEST_F(Engine, GenerateChatLoadsWhenEmptyAndUsesTheFamilyOfTheModelThatGenerates) {
  testing::TempDir dir("chat");
  // The family follows from the candidate's file name, not from the contents, so a link with that
  // name makes the Repeat model count as Gemma.
  fs::create_symlink(testing::padded_test_model(TestModelVariant::Repeat),
                     dir.path() / std::string(kModelCandidates[4].file_name));  // a Gemma family file
  auto r = testing::run_sync(runtime, generate_chat(engine, dir.path(), "Be brief.", " Say hi ", opts(2)));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->model_family, "Gemma-2-2b-it");
  EXPECT_EQ(r->raw, repeat(tools::kRepeatWord, 2));
  // The text is a tidied form of the raw output: its 11 characters cannot be one word written
  // twice without a gap.
  EXPECT_EQ(r->text, "hello hello");

  // With a model in the slot, a more preferred file in the folder changes nothing until an unload.
  fs::create_symlink(testing::padded_test_model(TestModelVariant::Eog),
                     dir.path() / std::string(kModelCandidates[0].file_name));
  r = testing::run_sync(runtime, generate_chat(engine, dir.path(), "", "hi", opts(2)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->model_family, "Gemma-2-2b-it");
  EXPECT_TRUE(testing::run_sync(runtime, unload_model(engine)));
  // The slot is empty again, so the folder is searched and the lower candidate index wins.
  r = testing::run_sync(runtime, generate_chat(engine, dir.path(), "", "hi", opts(2)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->model_family, "Raza3.5-2D-OzorAvizid-i3");
  EXPECT_EQ(r->raw, "");
}

TEST_F(Engine, TheTemplateFamilyIsAlwaysTheGeneratingModels) {
  support::Runtime one_thread{1};  // spawn order is the order in which the jobs reach the engine
  // The two models differ in family and in output, so the checks can tell which template and which
  // model were used.
  const auto qwen = model_of(TestModelVariant::Repeat, ModelFamily::QwenStock);
  const auto gemma = model_of(TestModelVariant::Eog, ModelFamily::Gemma2It);
  struct Outcome {
    std::promise<LocalResult<ModelFamily>> loaded;
    std::promise<Result<LocalGenerateResult>> generated;
  };
  auto race = [&](bool load_first) {
    // Puts the Qwen model back, since the previous race leaves the Gemma one in the slot.
    ASSERT_TRUE(load(qwen));
    Outcome o;
    auto do_load = [&]() -> asio::awaitable<void> { o.loaded.set_value(co_await load_into_engine(engine, gemma)); };
    auto do_generate = [&]() -> asio::awaitable<void> {
      o.generated.set_value(co_await generate_chat(engine, fs::path("/nonexistent"), "", "hi", opts(2)));
    };
    // Exactly one of the two load spawns runs, either before or after the generation. Loading
    // first means the generation must see Gemma; loading second must not disturb a generation that
    // began on Qwen.
    if (load_first) asio::co_spawn(one_thread.io(), do_load(), asio::detached);
    asio::co_spawn(one_thread.io(), do_generate(), asio::detached);
    if (!load_first) asio::co_spawn(one_thread.io(), do_load(), asio::detached);
    ASSERT_TRUE(o.loaded.get_future().get());
    auto g = o.generated.get_future().get();
    ASSERT_TRUE(g) << g.error();
    if (load_first) {
      EXPECT_EQ(g->model_family, "Gemma-2-2b-it");
      EXPECT_EQ(g->raw, "");  // the Gemma-family model ends at once
    } else {
      EXPECT_EQ(g->model_family, "Qwen3.5-2B (stock)");
      EXPECT_EQ(g->raw, repeat(tools::kRepeatWord, 2));
    }
  };
  race(true);
  race(false);
}

TEST_F(Engine, GenerateChatWithoutAModelNamesTheFolder) {
  testing::TempDir dir("nomodel");
  auto r = testing::run_sync(runtime, generate_chat(engine, dir.path(), "", "hi", {}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No supported GGUF model found in " + dir.path().string() +
                           ". Expected Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve (current) or "
                           "Raza3.5-2D-OzorAvizid-i3-Q4_K_M.gguf.");
}

// Unlike generate_chat, ensure_model_loaded looks in the folder even when the slot is full: index
// 1 appears after index 3 was loaded and replaces it without an unload.
TEST_F(Engine, EnsureModelLoadedPicksUpANewlyPreferredFile) {
  testing::TempDir dir("ensure");
  fs::create_symlink(testing::padded_test_model(TestModelVariant::Repeat),
                     dir.path() / std::string(kModelCandidates[3].file_name));
  auto r = testing::run_sync(runtime, ensure_model_loaded(engine, dir.path()));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ModelFamily::QwenStock);
  fs::create_symlink(testing::padded_test_model(TestModelVariant::Eog),
                     dir.path() / std::string(kModelCandidates[1].file_name));
  r = testing::run_sync(runtime, ensure_model_loaded(engine, dir.path()));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ModelFamily::Gemma3RealEstate);
}

}  // namespace
}  // namespace tressival::local_ai

namespace tressival::local_ai {
namespace {

// The benchmark times a fixed number of generated tokens: every token llama.cpp ends a generation on must
// be one the bench model never draws, and plain text must stay drawable.
TEST(TestModels, TheBenchModelNeverDrawsATokenThatEndsAGeneration) {
  llama_backend_get();
  auto params = llama_model_default_params();
  // Only the tokenizer data is needed, so no weights are loaded.
  params.vocab_only = true;
  std::unique_ptr<llama_model, LlamaModelFree> model(
      llama_model_load_from_file(tools::default_vocab_path().c_str(), params));
  ASSERT_TRUE(model);
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  auto never = tools::bench_unsampled_tokens();
  ASSERT_TRUE(never) << never.error();
  // Duplicates collapse here, so the size checked below counts distinct tokens.
  const std::set<llama_token> floored(never->begin(), never->end());
  int ends = 0;
  for (llama_token t = 0; t < llama_vocab_n_tokens(vocab); ++t) {
    if (!llama_vocab_is_eog(vocab, t)) continue;
    ++ends;
    EXPECT_TRUE(floored.count(t)) << "token " << t << " ends a generation";
  }
  // Without a lower bound the loop would also pass if the vocabulary marked no token as an end.
  EXPECT_GE(ends, 2);  // <|endoftext|> and <|im_end|> at least
  EXPECT_LT(floored.size(), 5000u);
  for (std::string_view word : {" the", " house", "."}) {
    llama_token t = 0;
    // The buffer holds one token and llama_tokenize returns a negative count when more are needed,
    // so a result of 1 also proves that the word is a single token. Special tokens are neither
    // added nor parsed, as an added one would spoil the count.
    ASSERT_EQ(llama_tokenize(vocab, word.data(), static_cast<std::int32_t>(word.size()), &t, 1, false, false),
              1);
    EXPECT_FALSE(floored.count(t)) << word;
  }
}

}  // namespace
}  // namespace tressival::local_ai
