#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tressival::support {

// Writes the whole file or nothing: a temporary file in the same folder, fsync, rename, fsync of the
// folder. Readers never see a half-written file, and a crash keeps the previous content.
// `mode` 0600 for files that hold secrets; it is applied as given, whatever the umask.
// The error text is the system's reason, as os_error_text gives it.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                               mode_t mode = 0644);

// Reads a whole file. A missing file is an error too; callers that treat it as empty check first.
Result<std::string> read_file(const std::filesystem::path& path);

// The system's reason for an errno value, with its number: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace tressival::support
