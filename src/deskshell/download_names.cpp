/*
 * Turns a name suggested by a page into a single file name that is free to use. Cleaning comes
 * first and works on the text alone; the search for a free name then asks the caller's `taken`
 * about one candidate after another. Both split off the extension and shorten the stem in
 * preference to it, counting bytes and not characters.
 */
#include "deskshell/download_names.hpp"

#include <fmt/format.h>

namespace deskshell {
namespace {

bool is_blank_or_dot(char c) {
  return c == ' ' || c == '.' || c == '\t';
}

// Cuts `s` to at most `limit` bytes on a character boundary.
std::string fit(std::string s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // s[end] is the first byte to go; while it is a UTF-8 continuation byte (10xxxxxx) the cut would
  // split a character, so it moves back to that character's lead byte.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

// Splits "report.csv" into "report" and ".csv"; a leading dot does not start an extension.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// Keeps the extension whole when the name has to be shortened.
std::string fit_name(const std::string& stem, const std::string& ext) {
  // An extension of 127 bytes or more has no claim to be kept whole, so the name is simply cut at
  // its end. A shorter one is kept: ".csv" leaves 251 bytes for the stem.
  if (ext.size() >= kMaxFileNameBytes / 2) return fit(stem + ext, kMaxFileNameBytes);
  return fit(stem, kMaxFileNameBytes - ext.size()) + ext;
}

}  // namespace

std::string clean_download_name(std::string_view suggested) {
  std::string out;
  out.reserve(suggested.size());
  for (std::size_t i = 0; i < suggested.size(); ++i) {
    const auto c = static_cast<unsigned char>(suggested[i]);
    if (c == '/' || c == '\\') {
      out += '_';
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else if (c == 0xC2 && i + 1 < suggested.size() &&
               static_cast<unsigned char>(suggested[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(suggested[i + 1]) <= 0x9F) {
      ++i;  // a C1 control character
    } else {
      out += static_cast<char>(c);
    }
  }
  std::size_t begin = 0, end = out.size();
  while (begin < end && is_blank_or_dot(out[begin])) ++begin;
  while (end > begin && is_blank_or_dot(out[end - 1])) --end;
  // Trimming comes after the replacements, so "../a.csv" first becomes ".._a.csv" and then
  // "_a.csv".
  out = out.substr(begin, end - begin);
  if (out.empty()) return "download";
  const auto [stem, ext] = split_extension(out);
  return fit_name(stem, ext);
}

tressival::Result<std::string> free_download_name(const std::string& name,
                                                  const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  const auto [stem, ext] = split_extension(name);
  for (int n = 1; n <= 1000; ++n) {
    const std::string suffix = fmt::format(" ({})", n);
    const std::size_t used = ext.size() + suffix.size();
    // The stem gives way to the counter: for a 255-byte name ending in ".csv", " (1)" and the
    // extension use 8 bytes, the stem keeps 247, and the candidate is 255 again.
    const std::size_t room = used < kMaxFileNameBytes ? kMaxFileNameBytes - used : 0;
    std::string candidate = fit_name(fit(stem, room) + suffix, ext);
    if (!taken(candidate)) return candidate;
  }
  return tressival::err(fmt::format("no free file name for {} in the downloads folder", name));
}

}  // namespace deskshell
