// Prompt processing and generation speed of the on-device engine against llama.cpp's own llama-bench, on
// the same generated model (about 0.5B parameters, Q4_K, random weights), threads and prompt length, in
// the same run. Prints `bench:` lines; the ratios are ours over llama-bench's. The model never draws an end
// token, and the benchmark fails when the engine stops before the tokens it was asked for. Both sides run
// in this process's environment (the same CPU set and OpenMP settings).

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_figures.hpp"
#include "local_ai/engine.hpp"
#include "local_ai/token_loop.hpp"
#include "support/json.hpp"

using namespace tressival;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kGenerate = 128;
// Rounds of each side, taken in turn (ours, then llama-bench) so that a busy spell of the machine weighs
// on both; each speed is the median of its rounds, and each ratio the median of the rounds' own ratios, which
// a spell that slows one round of both sides leaves alone. On a shared machine one side's round swings by
// a tenth, more than the gap measured: hence nine rounds.
constexpr int kRounds = 9;

fs::path self_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// Runs a command through the shell and answers its standard output, or none when it fails.
std::optional<std::string> capture(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf{};
  while (auto n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

std::optional<fs::path> find_up(fs::path from, const fs::path& relative) {
  for (; !from.empty(); from = from.parent_path()) {
    if (fs::exists(from / relative)) return from / relative;
    if (from == from.parent_path()) break;
  }
  return std::nullopt;
}

// llama-bench built from the same cached llama.cpp source as the engine's libraries.
std::optional<fs::path> llama_bench() {
  if (const char* p = std::getenv("TRESSIVAL_LLAMA_BENCH")) return fs::path(p);
  auto script = find_up(self_dir(), "scripts/fetch-llama.sh");
  if (!script) return std::nullopt;
  auto out = capture("bash " + quoted(*script) + " --tools");
  if (!out) return std::nullopt;
  while (!out->empty() && out->back() == '\n') out->pop_back();
  const auto nl = out->rfind('\n');
  return fs::path(nl == std::string::npos ? *out : out->substr(nl + 1)) / "bin" / "llama-bench";
}

std::optional<fs::path> bench_model() {
  const fs::path model = self_dir().parent_path() / "bench-models" / "bench-q4k-r2.gguf";
  if (fs::exists(model)) return model;
  fs::create_directories(model.parent_path());
  std::fprintf(stderr, "bench-llama: generating %s\n", model.c_str());
  if (!capture(quoted(self_dir() / "tressival-make-test-model") + " " + quoted(model) + " bench"))
    return std::nullopt;
  return model;
}

using tressival::bench::median;

// A prompt of plain text long enough for about 512 tokens.
std::string prompt_text() {
  const std::string sentence =
      " The three bedroom home sits on a quiet street near the park, with a renovated kitchen, a large "
      "backyard and a two car garage.";
  std::string s = "<|im_start|>user\nWrite a listing description.";
  for (int i = 0; i < 21; ++i) s += sentence;
  s += "<|im_end|>\n<|im_start|>assistant\n";
  return s;
}

struct RoundFigures {
  std::uint32_t prompt_tokens = 0;
  std::int32_t threads = 0;
  double prompt_tps = 0, generate_tps = 0;
};

// One generation of the engine on the loaded model; fails when it stops before the tokens asked for.
std::optional<RoundFigures> engine_round(local_ai::LocalEngine& engine, const std::string& prompt) {
  local_ai::GenerationStats stats;
  local_ai::GenerateOptions options;
  // One token more than llama-bench decodes: its -n run decodes kGenerate tokens and samples none, ours
  // then makes kGenerate steps of sampling, turning into text and decoding, plus the first sample.
  options.max_tokens = kGenerate + 1;
  auto text = engine.run_blocking([&](local_ai::EngineSlot& slot) {
    return local_ai::run_token_loop(*slot.model, prompt, options, &stats);
  });
  if (!text) {
    std::fprintf(stderr, "bench-llama: %s\n", text.error().text().c_str());
    return std::nullopt;
  }
  if (stats.generated_tokens != kGenerate + 1) {
    std::fprintf(stderr, "bench-llama: the engine stopped after %u of %u tokens\n", stats.generated_tokens,
                 kGenerate + 1);
    return std::nullopt;
  }
  return RoundFigures{stats.prompt_tokens, stats.threads, stats.prompt_tokens / stats.prompt_seconds,
                      kGenerate / stats.generate_seconds};
}

// llama-bench's tokens per second for one test, one repetition after its warm-up.
std::optional<double> run_llama_bench(const fs::path& tool, const fs::path& model,
                                      const std::string& test_args, std::int32_t threads) {
  const std::string cmd = fmt::format("{} -m {} -t {} -r 1 -o json {} 2>/dev/null", quoted(tool),
                                      quoted(model), threads, test_args);
  auto out = capture(cmd);
  if (!out) return std::nullopt;
  auto doc = support::parse_json(*out);
  if (!doc || !doc->is_array() || doc->empty()) return std::nullopt;
  return (*doc)[0].value("avg_ts", 0.0);
}

}  // namespace

int main() {
  spdlog::set_level(spdlog::level::warn);
  auto tool = llama_bench();
  if (!tool || !fs::exists(*tool)) {
    std::fprintf(stderr, "bench-llama: llama-bench could not be built\n");
    return 1;
  }
  auto model = bench_model();
  if (!model) {
    std::fprintf(stderr, "bench-llama: the benchmark model could not be generated\n");
    return 1;
  }
  local_ai::LocalEngine engine;
  local_ai::DiscoveredModel found{*model, fs::file_size(*model), local_ai::ModelFamily::QwenStock};
  auto loaded =
      engine.run_blocking([&](local_ai::EngineSlot& slot) { return local_ai::load_into_slot(slot, found); });
  if (!loaded) {
    std::fprintf(stderr, "bench-llama: %s\n", loaded.error().text().c_str());
    return 1;
  }
  const std::string prompt = prompt_text();
  auto warm = engine_round(engine, prompt);
  if (!warm) return 1;
  std::vector<double> our_pp, our_tg, their_pp, their_tg, pp_ratios, tg_ratios;
  for (int round = 0; round < kRounds; ++round) {
    auto ours = engine_round(engine, prompt);
    if (!ours) return 1;
    // The same prompt length, threads and generation length; generation at the depth the prompt leaves.
    auto pp = run_llama_bench(*tool, *model, fmt::format("-p {} -n 0", warm->prompt_tokens), warm->threads);
    auto tg = run_llama_bench(*tool, *model, fmt::format("-p 0 -n {} -d {}", kGenerate, warm->prompt_tokens),
                              warm->threads);
    if (!pp || !tg) {
      std::fprintf(stderr, "bench-llama: llama-bench failed\n");
      return 1;
    }
    std::fprintf(stderr, "bench-llama: round %d: engine %.1f / %.1f tok/s, llama-bench %.1f / %.1f tok/s\n",
                 round + 1, ours->prompt_tps, ours->generate_tps, *pp, *tg);
    our_pp.push_back(ours->prompt_tps);
    our_tg.push_back(ours->generate_tps);
    their_pp.push_back(*pp);
    their_tg.push_back(*tg);
    pp_ratios.push_back(ours->prompt_tps / *pp);
    tg_ratios.push_back(ours->generate_tps / *tg);
  }
  const double pp = median(our_pp), tg = median(our_tg), lpp = median(their_pp), ltg = median(their_tg);
  std::printf("bench: llama_prompt_tokens %u tokens\n", warm->prompt_tokens);
  std::printf("bench: llama_generated_tokens %u tokens\n", kGenerate);
  std::printf("bench: llama_threads %d threads\n", warm->threads);
  std::printf("bench: engine_prompt_processing %.1f tok/s\n", pp);
  std::printf("bench: engine_generation %.1f tok/s\n", tg);
  std::printf("bench: llama_bench_prompt_processing %.1f tok/s\n", lpp);
  std::printf("bench: llama_bench_generation %.1f tok/s\n", ltg);
  std::printf("bench: prompt_processing_vs_llama_bench ratio=%.3f\n", median(pp_ratios));
  std::printf("bench: generation_vs_llama_bench ratio=%.3f\n", median(tg_ratios));
  return 0;
}
