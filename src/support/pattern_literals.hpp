#pragma once

// What a pattern's matches must hold, read from the pattern's source: the literal texts a gate looks for
// (see pattern_gate.hpp), and the anchors a search starts from.

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tressival::support {

// Texts, ASCII-lowercased, of which every match of the pattern contains at least one; none when the
// pattern's form gives no such set (the pattern then always runs). Only the regex syntax the program's
// patterns use is read; anything else gives none.
std::optional<std::vector<std::string>> required_literals(std::string_view pattern);

// The fewest of `literals` that a text holds one of exactly when it holds one of them all: no repeats,
// and no literal that holds another.
std::vector<std::string> fewest_literals(const std::vector<std::string>& literals);

// A literal, ASCII-lowercased, and how far before it a match holding it can start: at most `reach`
// bytes, and only over bytes of `before`, each where known (one of them always is). Both hold for a
// text in which no caseless ASCII letter can match a character outside ASCII.
struct MatchAnchor {
  std::string literal;
  std::optional<std::size_t> reach;
  std::optional<std::bitset<256>> before;
};

// Anchors of which every match of the pattern holds one; none when the pattern's form gives no such set.
std::optional<std::vector<MatchAnchor>> match_anchors(std::string_view pattern);

}  // namespace tressival::support
