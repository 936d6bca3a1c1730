/*
 * Builds the text that each kind of file holds after write k, and reads k back out of such a text.
 * The content is a pure function of k: the builders mix the number with filler cut from one fixed
 * block, so separate processes get identical bytes without exchanging anything. The builders and
 * version_of are a pair: where a builder puts its number, version_of looks for it, so a change to
 * one format has to be made on both sides.
 */
#include "crash_writer/file_kinds.hpp"

#include <fmt/format.h>

#include <charconv>

#include "app/window_state.hpp"
#include "commands/cross_brokerage_permissions.hpp"
#include "local_ai/discovery.hpp"

namespace tressival::crash_writer {

namespace fs = std::filesystem;

namespace {

// Advances the caller's state on each call, so repeated calls on one variable walk through a
// sequence; the unsigned arithmetic wraps by design.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Printable bytes that differ from one seed to the next, so no two writes hold the same text: a window
// into one fixed random block, cheap enough that the writer spends its time writing.
std::string filler(std::uint64_t seed, std::size_t size) {
  static const std::string block = [] {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out(1u << 20, ' ');
    std::uint64_t state = 0x7472657373ULL;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // One 64-bit draw serves 12 characters at 5 bits each, 60 bits in all; a 13th would have
      // only 4 bits left.
      if (i % 12 == 0) bits = splitmix(state);
      out[i] = kAlphabet[bits & 31];
      bits >>= 5;
    }
    return out;
  }();
  std::string out;
  out.reserve(size);
  // The seed was passed by value, so only this local copy is advanced and equal seeds start at the
  // same offset.
  std::size_t at = splitmix(seed) % block.size();
  while (out.size() < size) {
    const std::size_t n = std::min(size - out.size(), block.size() - at);
    out.append(block, at, n);
    // Past the end of the block the text goes on from its start, so a size larger than the block
    // works too.
    at = 0;
  }
  return out;
}

std::optional<std::uint64_t> number_in(std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be digits: "12x" stops early, an empty text or a sign fails, and a
  // number over 64 bits reports an error.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> number_after(std::string_view text, std::string_view prefix, char end) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  auto stop = text.find(end);
  // Without the end mark the number may be cut short: "version 12" could be the start of "version
  // 123", so it counts as no version.
  if (stop == std::string_view::npos) return std::nullopt;
  return number_in(text.substr(0, stop));
}

std::optional<Json> parsed(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<std::uint64_t> whole_number(const Json& j, double offset) {
  if (!j.is_number()) return std::nullopt;
  const double v = j.get<double>() - offset;
  // Negative values are turned away before the cast, which is undefined for them; the round trip
  // then rejects fractions. With offset 1000, a width of 1007 gives 7 and 1007.5 gives none.
  if (v < 0 || v != static_cast<double>(static_cast<std::uint64_t>(v))) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

constexpr std::string_view kModelHeader = "tressival-crash-model ";
constexpr std::size_t kModelBytes = 2u << 20;

}  // namespace

std::optional<FileKind> file_kind_named(std::string_view name) {
  for (const auto& k : kFileKinds)
    if (k.name == name) return k.kind;
  return std::nullopt;
}

std::string_view file_kind_name(FileKind kind) {
  for (const auto& k : kFileKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

fs::path file_path(FileKind kind, const fs::path& dir) {
  switch (kind) {
    case FileKind::WindowState:
      return dir / app::kWindowStateStore;
    case FileKind::Outbox:
      return dir / "outbox.json";
    case FileKind::BridgePid:
      return dir / "bridge.pid";
    case FileKind::ExtensionConfig:
      return dir / ".tressival-chrome-profile" / "extension-config.json";
    case FileKind::PermissionsLog:
      return commands::permissions_dirs_in(dir).log();
    case FileKind::Evidence:
    case FileKind::LongEvidence:
      return commands::permissions_dirs_in(dir).evidence / evidence_file_name(kind);
    case FileKind::Model:
      return dir / "models" / std::string(local_ai::kDownloadedModelFileName);
  }
  return dir;
}

Json window_state_padding() {
  // Kept by the store beside the geometry, so that every save rewrites half a megabyte.
  return filler(0x77696e646f77ULL, 512u << 10);
}

// The width grows without wrapping, which lets version_of recover k from it, while height and y
// repeat. For k = 1234 the window is 2234 by 934 at (1234, 434).
double window_width(std::uint64_t k) {
  return 1000.0 + static_cast<double>(k);
}
double window_height(std::uint64_t k) {
  return 700.0 + static_cast<double>(k % 500);
}
double window_x(std::uint64_t k) {
  return static_cast<double>(k);
}
double window_y(std::uint64_t k) {
  return static_cast<double>(k % 800);
}

Json window_state_content(std::uint64_t k) {
  return Json{{"padding", window_state_padding()},
              {"width", window_width(k)},
              {"height", window_height(k)},
              {"x", window_x(k)},
              {"y", window_y(k)}};
}

Json outbox_content(std::uint64_t k) {
  Json items = Json::array();
  // Since i stays below 4096, the seeds of one version never run into those of the next: version 2
  // uses 8192 to 9191, version 3 starts at 12288.
  for (std::uint64_t i = 0; i < 1000; ++i)
    items.push_back(Json{{"id", fmt::format("{}-{}", k, i)},
                         {"status", i % 3 == 0 ? "pending" : "sent"},
                         {"body", filler(k * 4096 + i, 400)}});
  return Json{{"version", k}, {"items", std::move(items)}};
}

std::string extension_secret(std::uint64_t k) {
  return fmt::format("{}-{}", k, filler(k, 256u << 10));
}

std::uint16_t extension_port(std::uint64_t k) {
  // Stays within 1024 to 61023, so the cast loses nothing.
  return static_cast<std::uint16_t>(1024 + k % 60000);
}

// Each row ends in its only line break, which version_of relies on when it counts rows. The time
// repeats after 3600 rows, but the row number in the listing and agent keeps rows distinct.
std::string permissions_log_row(std::uint64_t row) {
  return fmt::format("2026-12-16T02:{:02}:{:02}Z,listing-{},agent{}@example.com,Brokerage {},granted,{}\n",
                     row / 60 % 60, row % 60, row, row, row % 97, filler(row, 400));
}

std::string permissions_log_content(std::uint64_t k) {
  std::string out(kPermissionsLogHeader);
  for (std::uint64_t r = 0; r < kPermissionsLogBaseRows + k; ++r) out += permissions_log_row(r);
  return out;
}

std::string long_evidence_file_name() {
  // 30 characters before the padding, 221 of padding and 4 of extension make 255.
  return "listing-4417-permission-email-" + std::string(221, 'x') + ".eml";
}

std::string evidence_file_name(FileKind kind) {
  return kind == FileKind::LongEvidence ? long_evidence_file_name() : std::string(kEvidenceFileName);
}

std::string evidence_content(std::uint64_t k) {
  return fmt::format("version {}\nSubject: Permission to advertise listing 4417\n\n{}\n", k,
                     filler(k, 1u << 20));
}

std::string model_body(std::uint64_t k) {
  std::string header = fmt::format("{}{}\n", kModelHeader, k);
  // The filler shrinks as the header grows, so every version has exactly kModelBytes bytes: for k
  // = 7 the header takes 24 and the filler 2097128.
  return header + filler(k, kModelBytes - header.size());
}

std::optional<std::uint64_t> version_of(FileKind kind, std::string_view text) {
  switch (kind) {
    case FileKind::WindowState: {
      auto j = parsed(text);
      if (!j || !j->is_object() || !j->contains("width")) return std::nullopt;
      return whole_number((*j)["width"], 1000.0);
    }
    case FileKind::Outbox: {
      auto j = parsed(text);
      if (!j || !j->is_object() || !j->contains("version")) return std::nullopt;
      return whole_number((*j)["version"], 0.0);
    }
    case FileKind::BridgePid:
      // The pid file is written without k, so its text cannot tell one write from another.
      return std::nullopt;
    case FileKind::ExtensionConfig: {
      auto j = parsed(text);
      // A missing key needs no check of its own: the lookup on this mutable object inserts null,
      // which is not a string.
      if (!j || !j->is_object() || !(*j)["bridgeSecret"].is_string()) return std::nullopt;
      return number_after((*j)["bridgeSecret"].get<std::string>(), "", '-');
    }
    case FileKind::PermissionsLog: {
      if (!text.starts_with(kPermissionsLogHeader)) return std::nullopt;
      std::uint64_t lines = 0;
      for (char c : text) lines += c == '\n';
      // Keeps the unsigned subtraction below from wrapping. The header is one line, so 2004 line
      // breaks mean version 3; a last row cut before its line break is not counted.
      if (lines < 1 + kPermissionsLogBaseRows) return std::nullopt;
      return lines - 1 - kPermissionsLogBaseRows;
    }
    case FileKind::Evidence:
    case FileKind::LongEvidence:
      return number_after(text, "version ", '\n');
    case FileKind::Model:
      return number_after(text, kModelHeader, '\n');
  }
  return std::nullopt;
}

}  // namespace tressival::crash_writer
