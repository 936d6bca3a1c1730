// Both cleaning pipelines over a corpus of 1,000 generated descriptions and invitations: throughput with the
// JIT-compiled patterns, the same with the PCRE2 interpreter as the comparison, and each step's share of
// time.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "local_ai/post_process.hpp"
#include "support/regex.hpp"
#include "unit/local_ai_text/text_corpus.hpp"

using namespace tressival;
using namespace tressival::local_ai;
using Clock = std::chrono::steady_clock;

namespace {

using Sample = CorpusText;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the steps one by one over the corpus; adds each step's time to `per_step`.
double run_pipeline(std::span<const CleaningStep> steps, const std::vector<Sample>& corpus, int rounds,
                    std::map<std::string_view, double>* per_step, std::size_t& sink) {
  // Timing covers the string copies and the loop itself as well as the steps, so a throughput
  // figure drawn from it is slightly lower than that of the steps alone.
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& s : corpus) {
      // Each round starts again from the original text; feeding a cleaned text back in would leave
      // later rounds with less to clean.
      std::string text = s.text;
      for (const auto& step : steps) {
        // The clock is read around a step only when a breakdown is wanted, so the throughput runs
        // don't pay two clock reads a step.
        const auto t0 = per_step ? Clock::now() : Clock::time_point{};
        // Each step works on the output of the one before it, so the order of `steps` affects both
        // the result and the time of the later steps.
        text = step.run(text, s.listing, s.invite);
        if (per_step) (*per_step)[step.name] += seconds_since(t0);
      }
      // Summing the output sizes gives the cleaned texts a use that main checks at its end, so the
      // work cannot be dropped as unused.
      sink += text.size();
    }
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus_path = argc > 1 ? std::filesystem::path(argv[1])
                                                     : std::filesystem::path(TRESSIVAL_SOURCE_DIR) / "bench" /
                                                           "data" / "text-pipeline-corpus.jsonl";
  const auto corpus = load_text_corpus(corpus_path);
  if (corpus.empty()) {
    std::fprintf(stderr, "no corpus at %s\n", corpus_path.c_str());
    return 1;
  }
  std::size_t bytes = 0;
  for (const auto& s : corpus) bytes += s.text.size();
  const int rounds = 5;
  // The volume of all the rounds together: a corpus of 400,000 bytes over 5 rounds counts as 2.0
  // MB.
  const double megabytes = static_cast<double>(bytes) * rounds / 1e6;
  std::size_t sink = 0;

  std::printf("bench: text_pipeline.corpus_texts %zu count\n", corpus.size());
  std::printf("bench: text_pipeline.corpus_size %.3f MB\n", static_cast<double>(bytes) / 1e6);

  const struct {
    const char* name;
    std::span<const CleaningStep> steps;
  } pipelines[] = {{"description", description_cleaning_steps()}, {"invitation", invite_cleaning_steps()}};

  for (const auto& p : pipelines) {
    run_pipeline(p.steps, corpus, 1, nullptr, sink);  // compiles the patterns and warms the caches
    const double jit = run_pipeline(p.steps, corpus, rounds, nullptr, sink);
    // The interpreter is far slower; one round is enough for its figure.
    support::set_regex_jit_enabled(false);
    // Scaled up to the same number of rounds as `jit`, so that both divide the same `megabytes`:
    // one round of 0.8 s counts as 4 s, and against a `jit` of 1 s the speedup is 4.
    const double interpreted = run_pipeline(p.steps, corpus, 1, nullptr, sink) * rounds;
    // Switched back on before the per-step run below and the next pipeline's warm-up, which would
    // otherwise run with the interpreter setting.
    support::set_regex_jit_enabled(true);

    std::printf("bench: text_pipeline.%s.throughput %.2f MB/s\n", p.name, megabytes / jit);
    std::printf("bench: text_pipeline.%s.throughput_interpreter %.2f MB/s\n", p.name,
                megabytes / interpreted);
    std::printf("bench: text_pipeline.%s.jit_speedup ratio=%.2f\n", p.name, interpreted / jit);
    std::printf("bench: text_pipeline.%s.per_text %.1f us\n", p.name, jit / (rounds * corpus.size()) * 1e6);

    std::map<std::string_view, double> per_step;
    // A run of its own, since the clock reads around each step would slow the throughput figure.
    run_pipeline(p.steps, corpus, rounds, &per_step, sink);
    double total = 0;
    for (const auto& [name, t] : per_step) total += t;
    // Walks the steps rather than the map, which is sorted by name, so the shares print in the
    // order the steps run. Steps with the same name would share one sum.
    for (const auto& step : p.steps)
      std::printf("bench: text_pipeline.%s.step.%.*s %.1f %%\n", p.name, static_cast<int>(step.name.size()),
                  step.name.data(), 100.0 * per_step[step.name] / total);
  }
  return sink == 0 ? 1 : 0;
}
