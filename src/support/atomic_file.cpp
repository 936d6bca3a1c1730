#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/random.hpp"
#include "support/utf8.hpp"

namespace tressival::support {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

// Owns one descriptor; closing twice is what loses errors, so close() reports and forgets it.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int close() {
    int r = ::close(std::exchange(m_fd, -1));
    return r == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The longest file name the folder's file system takes.
std::size_t name_max(const std::filesystem::path& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// "." + name + ".tmp-" + 12 hex digits, with the name's end cut where that would not fit: a target whose
// name fits always gets a temporary that fits beside it.
std::string temporary_name(std::string_view name, std::size_t limit) {
  constexpr std::string_view kTail = ".tmp-";
  const std::string suffix = std::string(kTail) + random_hex(6);
  const std::size_t room = limit > suffix.size() + 1 ? limit - suffix.size() - 1 : 0;
  return "." + std::string(utf8_cut(name, room)) + suffix;
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = path.filename().string();
  const std::size_t limit = name_max(dir);
  if (name.size() > limit) return err(os_error_text(ENAMETOOLONG));
  const std::filesystem::path tmp = dir / temporary_name(name, limit);

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return err(os_error_text(errno));
  auto fail = [&](int error_number) -> Result<void> {
    ::unlink(tmp.c_str());
    return err(os_error_text(error_number));
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (int e = write_all(fd.get(), content)) return fail(e);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int e = fd.close()) return fail(e);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);

  // The new content is in place; a folder that cannot be synced (some file systems refuse) changes
  // nothing for readers, so it is not reported as a failed write.
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tressival::support
