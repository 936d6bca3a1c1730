#pragma once

// The files the crash writer rewrites, where they live under its data folder, and the content each one
// holds after the writer's k-th completed write. The writer and the test that kills it share this, so
// the test can tell exactly which write a file holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace tressival::crash_writer {

enum class FileKind {
  WindowState,
  Outbox,
  BridgePid,
  ExtensionConfig,
  PermissionsLog,
  Evidence,
  LongEvidence,
  Model
};

struct FileKindInfo {
  FileKind kind;
  std::string_view name;  // as given on the writer's command line
};

inline constexpr FileKindInfo kFileKinds[] = {
    {FileKind::WindowState, "window-state"},       {FileKind::Outbox, "outbox"},
    {FileKind::BridgePid, "bridge-pid"},           {FileKind::ExtensionConfig, "extension-config"},
    {FileKind::PermissionsLog, "permissions-log"}, {FileKind::Evidence, "evidence"},
    {FileKind::LongEvidence, "long-evidence"},     {FileKind::Model, "model"},
};

std::optional<FileKind> file_kind_named(std::string_view name);
std::string_view file_kind_name(FileKind kind);

// The written file, for a writer whose application data folder (and home folder) is `dir`.
std::filesystem::path file_path(FileKind kind, const std::filesystem::path& dir);

inline constexpr const char* kEvidenceFileName = "listing-4417-permission-email.eml";
// The longest name a folder takes (255 bytes), so the write's temporary has to be cut to fit.
std::string long_evidence_file_name();
// The evidence name that `kind` writes (Evidence or LongEvidence).
std::string evidence_file_name(FileKind kind);

// Contents of write k. Each is large enough that a write takes a while, so that kills land inside one.
Json window_state_padding();
// The store after write k, which records a resize and a move.
Json window_state_content(std::uint64_t k);
double window_width(std::uint64_t k);
double window_height(std::uint64_t k);
double window_x(std::uint64_t k);
double window_y(std::uint64_t k);

Json outbox_content(std::uint64_t k);

std::string extension_secret(std::uint64_t k);
std::uint16_t extension_port(std::uint64_t k);

// The log only grows: write k holds the header and the first kPermissionsLogBaseRows + k records.
inline constexpr std::uint64_t kPermissionsLogBaseRows = 2000;
inline constexpr std::string_view kPermissionsLogHeader =
    "timestamp,listing_id,agent_email,brokerage,status,note\n";
std::string permissions_log_row(std::uint64_t row);
std::string permissions_log_content(std::uint64_t k);

std::string evidence_content(std::uint64_t k);

std::string model_body(std::uint64_t k);

// Which write a file's text is, read from the text alone; none when the text is not one of them.
// Only the version is read here: callers compare the whole text with the expected one.
std::optional<std::uint64_t> version_of(FileKind kind, std::string_view text);

}  // namespace tressival::crash_writer
