#pragma once

// The benchmark's corpus of generated texts (bench/data/text-pipeline-corpus.jsonl), each with the listing
// and invitation it was written for, read the same way by the benchmark and by the test that pins the
// pipelines' output over it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local_ai/records.hpp"
#include "support/json.hpp"

namespace tressival::local_ai {

struct CorpusText {
  ListingInput listing;
  InviteInput invite;
  std::string text;
};

inline std::vector<CorpusText> load_text_corpus(const std::filesystem::path& path) {
  std::vector<CorpusText> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto j = support::parse_json(line);
    if (!j) continue;
    auto listing = records::decode<ListingInput>((*j)["listing"]);
    auto invite = records::decode<InviteInput>(j->contains("invite") ? (*j)["invite"]
                                                                     : Json{{"event_label", "Sat 11am-2pm"}});
    if (!listing || !invite) continue;
    out.push_back({*listing, *invite, (*j)["text"].get<std::string>()});
  }
  return out;
}

}  // namespace tressival::local_ai
