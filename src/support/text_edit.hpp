#pragma once

// What a pass changed in a text. A pass that rewrites a text at a few places hands these to the text's
// grams (see pattern_gate.hpp), which are brought up to date there instead of found again by comparing
// the texts: two rewrites far apart made that comparison see one span as long as the text.

#include <cstddef>
#include <string>
#include <vector>

namespace tressival::support {

// [at, at + removed) of the text before became `inserted` bytes.
struct TextEdit {
  std::size_t at = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
};

// A rewritten text and its edits, left to right, none overlapping another; no edit when the text is as
// it was.
struct Rewrite {
  std::string text;
  std::vector<TextEdit> edits;
};

}  // namespace tressival::support
